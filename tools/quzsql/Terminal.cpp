// Line input with Ctrl-C, completion, the terminal's size and the password
// prompt. With readline the prompt runs readline's callback interface over a
// poll of standard input, so that Ctrl-C (which interrupts the poll) can
// clear the line without any readline call inside a signal handler.
#include "Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Interrupt.h"
#include "ToolError.h"

#if defined(QUZ_HAVE_READLINE)
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace quz::sql {

namespace {

#if defined(QUZ_HAVE_READLINE)
// readline's callbacks take no context; one prompt runs at a time.
std::vector<std::string> completion_words;
std::optional<std::string> finished_line;
bool line_done = false;

void OnLine(char* line) {
  line_done = true;
  if (line == nullptr) {
    finished_line.reset();
  } else {
    finished_line = std::string(line);
    std::free(line);
  }
  rl_callback_handler_remove();
}

char* NextMatch(const char* text, int state) {
  static size_t next = 0;
  if (state == 0) next = 0;
  const size_t length = std::strlen(text);
  while (next < completion_words.size()) {
    const std::string& word = completion_words[next++];
    // Names match regardless of letter case, as unquoted names do in SQL.
    if (word.size() >= length && strncasecmp(word.c_str(), text, length) == 0)
      return strdup(word.c_str());
  }
  return nullptr;
}

char** Complete(const char* text, int, int) {
  rl_attempted_completion_over = 1;  // no file names
  return rl_completion_matches(text, NextMatch);
}
#endif

}  // namespace

TLineReader::TLineReader(std::string history_file, FILE* prompt_stream)
    : history_file_(std::move(history_file)), prompt_stream_(prompt_stream) {
#if defined(QUZ_HAVE_READLINE)
  rl_catch_signals = 0;  // SIGINT is ours (Interrupt.h)
  rl_outstream = prompt_stream_;
  rl_readline_name = "quzsql";
  rl_attempted_completion_function = Complete;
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
  interrupted_ = false;
  TakeInterrupt();
#if defined(QUZ_HAVE_READLINE)
  line_done = false;
  // SIGINT is let in only while the poll waits (ppoll swaps the masks at
  // once): a Ctrl-C that came between the look at the flag and the wait
  // would otherwise leave the poll waiting for a key, the typed keys being
  // flushed by the terminal with the signal.
  sigset_t sigint;
  sigset_t waiting;  // the mask the poll waits under: the caller's
  sigemptyset(&sigint);
  sigaddset(&sigint, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sigint, &waiting);
  struct TRestoreMask {
    const sigset_t& mask;
    ~TRestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{waiting};
  rl_callback_handler_install(prompt.c_str(), OnLine);
  while (!line_done) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = TakeInterrupt() ? -2 : ppoll(&input, 1, nullptr, &waiting);
    if (ready == -2 || (ready < 0 && errno == EINTR && TakeInterrupt())) {
      // Ctrl-C: the typed line goes, a fresh prompt comes.
      rl_free_line_state();
      rl_replace_line("", 0);
      rl_callback_handler_remove();
      std::fputs("^C\n", prompt_stream_);
      std::fflush(prompt_stream_);
      interrupted_ = true;
      return std::string();
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      rl_callback_handler_remove();
      return std::nullopt;
    }
    rl_callback_read_char();
  }
  return finished_line;
#else
  std::fputs(prompt.c_str(), prompt_stream_);
  std::fflush(prompt_stream_);
  std::string text;
  for (;;) {
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) {
      if (TakeInterrupt()) {
        std::fputs("^C\n", prompt_stream_);
        interrupted_ = true;
        return std::string();
      }
      continue;
    }
    if (n <= 0) {
      if (text.empty()) return std::nullopt;
      return text;
    }
    if (c == '\n') return text;
    text += c;
  }
#endif
}

void TLineReader::AddHistory(const std::string& entry) {
#if defined(QUZ_HAVE_READLINE)
  if (!entry.empty()) add_history(entry.c_str());
#else
  (void)entry;
#endif
}

void TLineReader::SetCompletionWords(std::vector<std::string> words) {
#if defined(QUZ_HAVE_READLINE)
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  completion_words = std::move(words);
#else
  (void)words;
#endif
}

int TerminalColumns() {
  winsize size{};
  if (isatty(STDOUT_FILENO) != 1 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int TerminalRows() {
  winsize size{};
  if (isatty(STDOUT_FILENO) != 1 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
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
