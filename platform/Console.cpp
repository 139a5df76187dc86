// The no-echo line read: termios on POSIX, the console mode on Windows.
#include "Console.h"

#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace quz {

namespace {

#if defined(_WIN32)
// Echo off for the console of standard input while the object lives.
class TEchoOff {
 public:
  TEchoOff() : handle_(::GetStdHandle(STD_INPUT_HANDLE)) {
    active_ = handle_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle_, &mode_) &&
              ::SetConsoleMode(handle_, mode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  ~TEchoOff() {
    if (active_) ::SetConsoleMode(handle_, mode_);
  }
  bool Active() const { return active_; }

 private:
  HANDLE handle_;
  DWORD mode_ = 0;
  bool active_ = false;
};
#else
// The terminal settings to give back when a signal ends the program while
// the echo is off. Written before the handlers are set, read only by them.
termios g_saved;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

void RestoreAndRaise(int signal_number) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Echo off for the terminal of standard input while the object lives.
class TEchoOff {
 public:
  TEchoOff() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    struct sigaction restore {};
    restore.sa_handler = RestoreAndRaise;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &restore, &old_[i]);
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the line break still shows
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    if (!active_) RestoreHandlers();
  }
  ~TEchoOff() {
    if (!active_) return;
    // What was typed after the line (the next answers) stays to be read.
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    RestoreHandlers();
  }
  bool Active() const { return active_; }

 private:
  void RestoreHandlers() {
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
  }

  struct sigaction old_[std::size(kSignals)]{};
  bool active_ = false;
};
#endif

}  // namespace

std::optional<std::string> ReadSecretLine(std::istream& in, std::ostream& prompt_out,
                                          const std::string& prompt) {
  std::string line;
  bool read = false;
  bool echo_was_off = false;
  {
    // The echo goes off before the prompt shows, so nothing typed after the
    // prompt can be seen.
    TEchoOff quiet;
    echo_was_off = quiet.Active();
    prompt_out << prompt;
    prompt_out.flush();
    read = static_cast<bool>(std::getline(in, line));
  }
  // Without echo the console shows no line break for the line typed (on
  // POSIX terminals ECHONL shows it); from a pipe nothing showed one either.
#if defined(_WIN32)
  prompt_out << '\n';
  (void)echo_was_off;
#else
  if (!echo_was_off) prompt_out << '\n';
#endif
  prompt_out.flush();
  if (!read) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace quz
