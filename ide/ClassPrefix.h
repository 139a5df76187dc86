// The class prefix of the IDE's framework: the letter (or letters) that
// every component class name begins with, "T" in the IDE's own class library
// and "Q" in Qt's. The expert strips it for display and puts it before typed
// masks and letters. Reached through IClassPrefix, an interface of our own
// making; an IDE that does not answer it has "T".
#pragma once

#include <string>

#include "Interface.h"
#include "ToolsAPI.h"

namespace quz::ide {

inline constexpr const char* kDefaultClassPrefix = "T";

class IClassPrefix : public IInterface {
 public:
  static constexpr TGUID IID{"{6D1B7A40-3E0C-4C6B-9A51-2F0B7E9C5A07}"};
  // Never empty.
  virtual std::string GetClassPrefix() = 0;
};

// The IDE's prefix, "T" when it does not say (or says nothing usable).
inline std::string ClassPrefix() {
  if (auto prefix = Supports<IClassPrefix>(BorlandIDEServices)) {
    std::string text = prefix->GetClassPrefix();
    if (!text.empty()) return text;
  }
  return kDefaultClassPrefix;
}

}  // namespace quz::ide
