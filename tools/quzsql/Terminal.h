// The terminal: reading lines for the prompt with line editing, history and
// name completion (GNU readline when built with it, plain lines otherwise),
// Ctrl-C at the prompt, the terminal's width, and reading a password without
// echo. What the lines mean is Main's business; which names complete is the
// session's (it hands them over).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quz::sql {

class TLineReader {
 public:
  // History is kept in history_file (none when empty). The prompt and the
  // editing go to prompt_stream (standard error when standard output is no
  // terminal, so that redirected results stay clean).
  TLineReader(std::string history_file, FILE* prompt_stream);
  ~TLineReader();
  TLineReader(const TLineReader&) = delete;
  TLineReader& operator=(const TLineReader&) = delete;

  // One line without its line break; none at end of input. Ctrl-C while
  // typing clears the line and answers an empty line with Interrupted() true.
  std::optional<std::string> ReadLine(const std::string& prompt);
  bool Interrupted() const { return interrupted_; }
  void AddHistory(const std::string& entry);
  // The words Tab completes (table, view, procedure and column names).
  void SetCompletionWords(std::vector<std::string> words);

 private:
  std::string history_file_;
  FILE* prompt_stream_;
  bool interrupted_ = false;
};

// Columns of the terminal on standard output; 0 when it is no terminal.
int TerminalColumns();
// Rows of that terminal; 0 when it is no terminal.
int TerminalRows();

// Asks for a password on the controlling terminal with echo off. Throws
// EToolError when there is no terminal.
std::string ReadPassword(const std::string& prompt);

}  // namespace quz::sql
