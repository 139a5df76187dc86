// Statements out of typed lines: the prompt hands each line over and gets
// back the statements it completes. Terminators, SET TERM, strings, comments
// and procedure bodies are the script splitter's (source/XoQuzScript); this
// unit only keeps what is not complete yet. Running the statements is the
// prompt's business.
#pragma once

#include <string>
#include <vector>

namespace quz::sql {

class TLineAssembler {
 public:
  // Adds one line (without its line break); returns the statements it
  // completes, in order, without their terminators.
  std::vector<std::string> Add(const std::string& line);
  // An unfinished statement, string or comment waits for more lines.
  bool Pending() const { return !pending_.empty(); }
  // The terminator in force once the pending text is complete.
  const std::string& Terminator() const { return terminator_; }

 private:
  // The text since the last point where everything typed was complete,
  // split again from its start each time (with the terminator in force
  // there), so that a SET TERM inside it counts where it stands.
  std::string pending_;
  std::string terminator_ = ";";
  size_t handed_ = 0;  // statements of pending_ already handed out
};

}  // namespace quz::sql
