// The script splitter: a single forward scan per statement. Bodies of
// procedures, triggers, functions, packages and EXECUTE BLOCK are recognised
// by their opening words; inside one, a ";" ends the statement only once the
// body's outermost BEGIN ... END has closed (CASE ... END nests too), or when
// no AS was seen at all (ALTER TRIGGER t INACTIVE;).
#include "XoQuzScript.h"

#include <cctype>
#include <utility>
#include <vector>

namespace quz {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// The closing delimiter of a q'<open> ... <close>' string.
char QClose(char open) {
  switch (open) {
    case '(':
      return ')';
    case '[':
      return ']';
    case '{':
      return '}';
    case '<':
      return '>';
    default:
      return open;
  }
}

}  // namespace

EScriptError::EScriptError(const std::string& message, int line)
    : Exception(message + " (line " + std::to_string(line) + ")"), line_(line) {}

TScriptSplitter::TScriptSplitter(std::string_view script, std::string terminator)
    : text_(script), terminator_(std::move(terminator)) {
  if (terminator_.empty()) terminator_ = ";";
  // A byte-order mark that an editor put before the first statement is no
  // part of it (the server would refuse the statement).
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = counted_ = 3;
}

int TScriptSplitter::LineOf(size_t offset) {
  if (offset < counted_) {  // never needed by the forward scan, but stay correct
    counted_ = 0;
    line_ = 1;
  }
  for (; counted_ < offset && counted_ < text_.size(); ++counted_) {
    const char c = text_[counted_];
    if (c == '\r' || (c == '\n' && (counted_ == 0 || text_[counted_ - 1] != '\r'))) ++line_;
  }
  return line_;
}

bool TScriptSplitter::IsCommentStart(size_t pos) const {
  if (pos + 1 >= text_.size()) return false;
  return (text_[pos] == '-' && text_[pos + 1] == '-') ||
         (text_[pos] == '/' && text_[pos + 1] == '*');
}

size_t TScriptSplitter::SkipComment(size_t pos) {
  if (text_[pos] == '-') {
    while (pos < text_.size() && text_[pos] != '\n' && text_[pos] != '\r') ++pos;
    return pos;
  }
  const size_t close = text_.find("*/", pos + 2);
  if (close == std::string_view::npos) {
    throw EScriptError("Comment not closed", LineOf(pos));
  }
  return close + 2;
}

size_t TScriptSplitter::SkipBlanksAndCommentsFrom(size_t pos) {
  while (pos < text_.size()) {
    if (IsBlank(text_[pos])) {
      ++pos;
    } else if (IsCommentStart(pos)) {
      pos = SkipComment(pos);
    } else {
      break;
    }
  }
  return pos;
}

void TScriptSplitter::SkipBlanksAndComments() { pos_ = SkipBlanksAndCommentsFrom(pos_); }

size_t TScriptSplitter::SkipQuoted(size_t pos, int line_of_start) const {
  char close = text_[pos];
  size_t i = pos + 1;
  bool q_string = false;
  if (close == 'q' || close == 'Q') {  // q'<open> text <close>'
    close = QClose(text_[pos + 2]);
    i = pos + 3;
    q_string = true;
  }
  for (; i < text_.size(); ++i) {
    if (q_string) {
      if (text_[i] == close && i + 1 < text_.size() && text_[i + 1] == '\'') return i + 2;
      continue;
    }
    if (text_[i] == close) {
      if (i + 1 < text_.size() && text_[i + 1] == close) {  // doubled: part of the text
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  throw EScriptError(close == '"' ? "Quoted identifier not closed" : "String not closed",
                     line_of_start);
}

bool TScriptSplitter::TerminatorAt(size_t pos) const {
  return text_.compare(pos, terminator_.size(), terminator_) == 0;
}

std::string TScriptSplitter::WordAt(size_t pos) const {
  std::string word;
  if (pos >= text_.size() || !std::isalpha(static_cast<unsigned char>(text_[pos]))) return word;
  if (pos > 0 && IsWordChar(text_[pos - 1])) return word;
  for (; pos < text_.size() && IsWordChar(text_[pos]); ++pos) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos])));
  }
  return word;
}

// SET TERM <new> <current>: read raw up to the current terminator, since the
// new one may be any characters (even a quote).
bool TScriptSplitter::TrySetTerm(size_t start) {
  if (WordAt(start) != "SET") return false;
  size_t pos = SkipBlanksAndCommentsFrom(start + 3);
  const std::string keyword = WordAt(pos);
  if (keyword != "TERM" && keyword != "TERMINATOR") return false;
  pos += keyword.size();
  const size_t end = text_.find(terminator_, pos);
  std::string_view value =
      text_.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
  if (value.empty()) throw EScriptError("SET TERM without a new terminator", LineOf(start));
  pos_ = end == std::string_view::npos ? text_.size() : end + terminator_.size();
  terminator_ = std::string(value);
  return true;
}

bool TScriptSplitter::StartsWithBody(size_t start) {
  auto next = [this](size_t& pos) {
    pos = SkipBlanksAndCommentsFrom(pos);
    std::string word = WordAt(pos);
    pos += word.size();
    return word;
  };
  size_t pos = start;
  std::string word = next(pos);
  if (word == "EXECUTE") return next(pos) == "BLOCK";
  if (word == "CREATE") {
    word = next(pos);
    if (word == "OR") {
      if (next(pos) != "ALTER") return false;
      word = next(pos);
    }
  } else if (word == "ALTER" || word == "RECREATE") {
    word = next(pos);
  } else {
    return false;
  }
  return word == "PROCEDURE" || word == "TRIGGER" || word == "FUNCTION" || word == "PACKAGE";
}

bool TScriptSplitter::Next(TScriptStatement& statement) {
  for (;;) {
    SkipBlanksAndComments();
    if (AtEnd()) return false;
    const size_t start = pos_;

    const int line = LineOf(start);
    if (TrySetTerm(start)) continue;

    // Body tracking matters only while ";" ends statements; under another
    // terminator a body's semicolons are plain text anyway.
    const bool body = terminator_ == ";" && StartsWithBody(start);
    bool saw_as = false;
    bool saw_begin = false;
    std::vector<char> blocks;  // 'B' for BEGIN, 'C' for CASE
    int parens = 0;

    size_t pos = start;
    size_t end = std::string_view::npos;
    while (pos < text_.size()) {
      const char c = text_[pos];
      if (c == '\'' || c == '"') {
        pos = SkipQuoted(pos, LineOf(pos));
        continue;
      }
      if ((c == 'q' || c == 'Q') && pos + 2 < text_.size() && text_[pos + 1] == '\'' &&
          (pos == 0 || !IsWordChar(text_[pos - 1]))) {
        pos = SkipQuoted(pos, LineOf(pos));
        continue;
      }
      if (IsCommentStart(pos)) {
        pos = SkipComment(pos);
        continue;
      }
      if (TerminatorAt(pos)) {
        const bool inside_body = body && saw_as && (!saw_begin || !blocks.empty());
        if (!inside_body) {
          end = pos;
          break;
        }
        pos += terminator_.size();
        continue;
      }
      if (c == '(') {
        ++parens;
      } else if (c == ')') {
        if (parens > 0) --parens;
      } else if (body && std::isalpha(static_cast<unsigned char>(c)) &&
                 (pos == 0 || !IsWordChar(text_[pos - 1]))) {
        const std::string word = WordAt(pos);
        if (word == "AS" && parens == 0 && !saw_begin && blocks.empty()) {
          saw_as = true;
        } else if (word == "BEGIN" && saw_as) {
          blocks.push_back('B');
          saw_begin = true;
        } else if (word == "CASE" && saw_as) {
          blocks.push_back('C');
        } else if (word == "END" && !blocks.empty()) {
          blocks.pop_back();
        }
        pos += word.size();
        continue;
      }
      ++pos;
    }

    const size_t stop = end == std::string_view::npos ? text_.size() : end;
    std::string_view body_text = text_.substr(start, stop - start);
    while (!body_text.empty() && IsBlank(body_text.back())) body_text.remove_suffix(1);
    pos_ = end == std::string_view::npos ? text_.size() : end + terminator_.size();
    if (body_text.empty()) continue;  // a stray terminator

    statement.Text = std::string(body_text);
    statement.Offset = start;
    statement.Line = line;
    statement.Terminated = end != std::string_view::npos;
    return true;
  }
}

std::vector<TScriptStatement> SplitScript(std::string_view script) {
  std::vector<TScriptStatement> statements;
  TScriptSplitter splitter(script);
  TScriptStatement statement;
  while (splitter.Next(statement)) statements.push_back(statement);
  return statements;
}

}  // namespace quz
