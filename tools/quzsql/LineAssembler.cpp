// Re-splitting the pending text after every line.
#include "LineAssembler.h"

#include "XoQuzScript.h"

namespace quz::sql {

std::vector<std::string> TLineAssembler::Add(const std::string& line) {
  pending_ += line;
  pending_ += '\n';
  TScriptSplitter splitter(pending_, terminator_);
  std::vector<std::string> complete;
  bool open = false;
  try {
    TScriptStatement statement;
    while (splitter.Next(statement)) {
      if (!statement.Terminated) {
        open = true;
        break;
      }
      complete.push_back(statement.Text);
    }
  } catch (const EScriptError&) {
    open = true;  // a string or comment not closed yet
  }
  std::vector<std::string> fresh;
  // The whole pending text was split again, so the first handed_ statements went out earlier.
  // After "A; B" returns A, adding "C;" splits into A and B C, and only the second is returned.
  for (size_t i = handed_; i < complete.size(); ++i) fresh.push_back(complete[i]);
  handed_ = complete.size();
  // While something is open, terminator_ stays as it was, because the next split starts from the
  // beginning again.
  if (!open) {
    terminator_ = splitter.Terminator();
    pending_.clear();
    handed_ = 0;
  }
  return fresh;
}

}  // namespace quz::sql
