// The terminal: reading lines for the prompt with line editing and history
// (GNU readline when built with it, plain lines otherwise), and reading a
// password without echo. What the lines mean is Main's business.
#pragma once

#include <optional>
#include <string>

namespace quz::sql {

class TLineReader {
 public:
  // History is kept in history_file (none when empty).
  explicit TLineReader(std::string history_file);
  ~TLineReader();
  TLineReader(const TLineReader&) = delete;
  TLineReader& operator=(const TLineReader&) = delete;

  // One line without its line break; none at end of input.
  std::optional<std::string> ReadLine(const std::string& prompt);
  void AddHistory(const std::string& entry);

 private:
  std::string history_file_;
};

// Asks for a password on the controlling terminal with echo off. Throws
// EToolError when there is no terminal.
std::string ReadPassword(const std::string& prompt);

}  // namespace quz::sql
