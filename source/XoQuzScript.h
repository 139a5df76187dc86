// Splitting SQL script text into statements: where each ends under the
// terminator in force (";" or one set by SET TERM), procedure, trigger and
// block bodies recognised without SET TERM, terminators inside strings,
// quoted identifiers and comments ignored. Running the statements is left to
// the callers; the client API level plays no part here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

namespace quz {

// One statement of a script.
struct TScriptStatement {
  // The statement as written, without its terminator, the blanks and
  // comments before it, and the blanks after it. Comments inside are kept.
  std::string Text;
  // 1-based line and byte offset of its first character in the script. LF,
  // CR LF and a lone CR each end one line.
  int Line = 0;
  size_t Offset = 0;
  // False only for a last statement that the script ends without a
  // terminator.
  bool Terminated = true;
};

// A script that cannot be split: a string, quoted identifier or comment that
// is never closed, or a SET TERM without a terminator. Line is where the
// offending construct starts.
class EScriptError : public Exception {
 public:
  EScriptError(const std::string& message, int line);
  int Line() const { return line_; }

 private:
  int line_;
};

// Hands out the statements of a script one by one. SET TERM statements are
// obeyed and not handed out. The script text must outlive the splitter.
class TScriptSplitter {
 public:
  explicit TScriptSplitter(std::string_view script, std::string terminator = ";");

  // Fills statement with the next statement; false when only blanks and
  // comments are left. Throws EScriptError.
  bool Next(TScriptStatement& statement);

  // The terminator in force at the current position.
  const std::string& Terminator() const { return terminator_; }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  void SkipBlanksAndComments();
  size_t SkipBlanksAndCommentsFrom(size_t pos);
  size_t SkipQuoted(size_t pos, int line_of_start) const;  // returns the position after it
  size_t SkipComment(size_t pos);                          // pos at "--" or "/*"
  bool IsCommentStart(size_t pos) const;
  bool TerminatorAt(size_t pos) const;
  // The upper-cased identifier-like word at pos, or empty.
  std::string WordAt(size_t pos) const;
  bool TrySetTerm(size_t start);
  bool StartsWithBody(size_t start);
  int LineOf(size_t offset);

  std::string_view text_;
  std::string terminator_;
  size_t pos_ = 0;
  // Line counting, incremental: line_ is the line of offset counted_.
  size_t counted_ = 0;
  int line_ = 1;
};

// Every statement of a script, in order. Throws EScriptError.
std::vector<TScriptStatement> SplitScript(std::string_view script);

}  // namespace quz
