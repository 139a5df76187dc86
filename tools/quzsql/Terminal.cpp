// Line input and the password prompt.
#include "Terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "ToolError.h"

#if defined(QUZ_HAVE_READLINE)
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace quz::sql {

TLineReader::TLineReader(std::string history_file) : history_file_(std::move(history_file)) {
#if defined(QUZ_HAVE_READLINE)
  if (!history_file_.empty()) read_history(history_file_.c_str());
#endif
}

TLineReader::~TLineReader() {
#if defined(QUZ_HAVE_READLINE)
  if (!history_file_.empty()) {
    stifle_history(1000);
    write_history(history_file_.c_str());
  }
#endif
}

std::optional<std::string> TLineReader::ReadLine(const std::string& prompt) {
#if defined(QUZ_HAVE_READLINE)
  char* line = readline(prompt.c_str());
  if (line == nullptr) return std::nullopt;
  std::string text(line);
  std::free(line);
  return text;
#else
  std::cout << prompt << std::flush;
  std::string text;
  if (!std::getline(std::cin, text)) return std::nullopt;
  return text;
#endif
}

void TLineReader::AddHistory(const std::string& entry) {
#if defined(QUZ_HAVE_READLINE)
  if (!entry.empty()) add_history(entry.c_str());
#else
  (void)entry;
#endif
}

std::string ReadPassword(const std::string& prompt) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) throw EToolError("no terminal to ask for the password on");
  termios saved{};
  const bool haveTermios = tcgetattr(tty, &saved) == 0;
  if (haveTermios) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  if (write(tty, prompt.data(), prompt.size()) < 0) {
    // The prompt is only a courtesy; the password is read anyway.
  }
  std::string password;
  char c = 0;
  while (read(tty, &c, 1) == 1 && c != '\n') password += c;
  if (haveTermios) tcsetattr(tty, TCSAFLUSH, &saved);
  close(tty);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

}  // namespace quz::sql
