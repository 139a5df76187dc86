// The two error classes of quzsql beyond the driver's own texts: a command
// line or input that cannot be used (nothing has been done), and a failure of
// the work itself (a file, a library, a driver call). Both carry the message
// the user sees; the exit codes are main's.
#pragma once

#include <string>

#include "Exception.h"

namespace quz::sql {

class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

class EToolError : public Exception {
 public:
  using Exception::Exception;
};

// A message for the terminal: the driver ends its lines with CR LF and puts
// a lone CR before "Error Code:", which a terminal would print over the line
// before it. Every line break becomes one line feed; none is left at the end.
inline std::string MessageLines(const std::string& message) {
  std::string text;
  text.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r') {
      text += '\n';
      if (i + 1 < message.size() && message[i + 1] == '\n') ++i;
    } else {
      text += message[i];
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A driver message as the user sees it: MessageLines, without the lines
// that only repeat that something failed (the client's "...precludes
// successful execution of subsequent statements" and the driver's bare
// "Error Code: N").
inline std::string UserMessage(const std::string& message) {
  const std::string lines = MessageLines(message);
  std::string text;
  size_t start = 0;
  while (start <= lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    start = end + 1;
    const bool noise =
        line.find("precludes successful execution of subsequent statements") != std::string::npos ||
        (line.rfind("Error Code: ", 0) == 0 &&
         line.find_first_not_of("0123456789-", 12) == std::string::npos);
    if (noise) continue;
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text.empty() ? lines : text;
}

}  // namespace quz::sql
