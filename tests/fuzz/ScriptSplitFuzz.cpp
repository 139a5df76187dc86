// libFuzzer target for the script splitter (source/XoQuzScript). Splitting
// loses no byte: each statement is the script's own bytes at its offset, in
// order, and what lies between statements (and after the last) is only
// blanks, comments, terminators and SET TERM statements, so the statements
// and those separators give back the whole script. A statement's line is
// where its offset is, it neither starts nor ends with a blank, and a
// terminated one has its terminator right after its trailing blanks. The
// only failure allowed is EScriptError.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "XoQuzScript.h"

namespace {

using quz::TScriptSplitter;
using quz::TScriptStatement;

[[noreturn]] void Finding() { std::abort(); }

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool WordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// The word at pos in upper case, if a word starts there.
std::string Word(std::string_view text, size_t pos) {
  std::string word;
  if (pos >= text.size() || !std::isalpha(static_cast<unsigned char>(text[pos]))) return word;
  if (pos > 0 && WordChar(text[pos - 1])) return word;
  for (; pos < text.size() && WordChar(text[pos]); ++pos)
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos])));
  return word;
}

// Past blanks and closed comments from pos, but not past limit.
size_t SkipFiller(std::string_view text, size_t pos, size_t limit) {
  while (pos < limit) {
    if (Blank(text[pos])) {
      ++pos;
    } else if (pos + 1 < limit && text[pos] == '-' && text[pos + 1] == '-') {
      while (pos < limit && text[pos] != '\n' && text[pos] != '\r') ++pos;
    } else if (pos + 1 < limit && text[pos] == '/' && text[pos + 1] == '*') {
      const size_t close = text.find("*/", pos + 2);
      if (close == std::string_view::npos || close + 2 > limit) Finding();
      pos = close + 2;
    } else {
      break;
    }
  }
  return pos;
}

// Checks that text[from, to) holds only blanks, comments, terminators and SET
// TERM statements, starting under terminator; returns the terminator in force
// at its end.
std::string CheckGap(std::string_view text, size_t from, size_t to, std::string terminator) {
  size_t pos = from;
  for (;;) {
    pos = SkipFiller(text, pos, to);
    if (pos >= to) return terminator;
    if (Word(text, pos) == "SET") {
      const size_t at = SkipFiller(text, pos + 3, to);
      const std::string keyword = Word(text, at);
      if (keyword == "TERM" || keyword == "TERMINATOR") {
        const size_t start = at + keyword.size();
        const size_t end = text.find(terminator, start);
        std::string_view value = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        while (!value.empty() && Blank(value.front())) value.remove_prefix(1);
        while (!value.empty() && Blank(value.back())) value.remove_suffix(1);
        if (value.empty()) Finding();  // the splitter refuses that
        pos = end == std::string_view::npos ? text.size() : end + terminator.size();
        if (pos > to) Finding();
        terminator = std::string(value);
        continue;
      }
    }
    if (text.compare(pos, terminator.size(), terminator) == 0 && pos + terminator.size() <= to) {
      pos += terminator.size();
      continue;
    }
    Finding();  // a byte of the script that no statement holds
  }
}

int LineAt(std::string_view text, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset; ++i)
    if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) ++line;
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<TScriptStatement> statements;
  std::vector<std::string> terminators;  // in force at each statement
  bool failed = false;
  try {
    TScriptSplitter splitter(script);
    TScriptStatement statement;
    while (splitter.Next(statement)) {
      statements.push_back(statement);
      terminators.push_back(splitter.Terminator());
      if (statements.size() > script.size()) Finding();  // no progress
    }
  } catch (const quz::EScriptError& e) {
    if (e.Line() < 1 || e.Line() > LineAt(script, script.size())) Finding();
    failed = true;
  }

  size_t done = script.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  std::string terminator = ";";
  for (size_t s = 0; s < statements.size(); ++s) {
    const TScriptStatement& st = statements[s];
    if (st.Text.empty() || st.Offset < done || st.Offset + st.Text.size() > script.size())
      Finding();
    if (script.substr(st.Offset, st.Text.size()) != st.Text) Finding();
    if (Blank(st.Text.front()) || Blank(st.Text.back())) Finding();
    if (st.Line != LineAt(script, st.Offset)) Finding();
    if (CheckGap(script, done, st.Offset, terminator) != terminators[s]) Finding();
    terminator = terminators[s];
    size_t after = st.Offset + st.Text.size();
    const size_t next = s + 1 < statements.size() ? statements[s + 1].Offset : script.size();
    if (st.Terminated) {
      while (after < script.size() && Blank(script[after])) ++after;
      if (script.compare(after, terminator.size(), terminator) != 0) Finding();
      after += terminator.size();
      if (after > next) Finding();
    } else if (s + 1 == statements.size() && !failed) {
      // The last statement of a script without a final terminator, or a
      // role ended by its name.
      const size_t rest = SkipFiller(script, after, script.size());
      if (rest < script.size() && Word(st.Text, 0) != "CREATE") Finding();
    }
    done = after;
  }
  if (!failed) {
    CheckGap(script, done, script.size(), terminator);
    if (quz::SplitScript(script).size() != statements.size()) Finding();
  }
  return 0;
}
