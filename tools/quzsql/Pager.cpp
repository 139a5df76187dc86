// Holding output, starting the pager with posix_spawnp over a pipe, and
// waiting for it.
#include "Pager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Interrupt.h"
#include "ToolError.h"

// The code holds a result's output in memory, counts the terminal lines it takes, and starts a
// pager once they pass the screen height. Characters reach TPagerBuffer through overflow and
// xsputn, both of which end in Take; its state decides whether they are held, queued for the pipe,
// passed to the target or dropped. StartPager moves from holding to paging, or to direct output
// when the pager cannot start, and a failed pipe write moves to gone. Finish must run last: it
// writes what is left, closes the pipe and waits. TPagedOutput ties this to a stream's lifetime.
extern char** environ;

namespace quz::sql {

namespace {

// The pipe is written in chunks of about this size.
constexpr size_t kPipeChunk = 8192;

// Empty entries of $PATH are skipped. The search ends after the last entry, the one with no colon
// behind it.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string dirs = path;
  size_t begin = 0;
  for (;;) {
    const size_t end = dirs.find(':', begin);
    const std::string dir = dirs.substr(begin, end == std::string::npos ? end : end - begin);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    begin = end + 1;
  }
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

}  // namespace

std::vector<std::string> SplitCommandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word at all: '' sets it without adding a character, so an
  // empty argument is still pushed. For example, a '' b gives three words.
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string::npos) throw EUsageError("a ' is left open in \"" + text + "\"");
      word.append(text, i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < text.size() && text[j] != '"'; ++j) {
        if (text[j] == '\\' && j + 1 < text.size() && (text[j + 1] == '"' || text[j + 1] == '\\'))
          ++j;
        word += text[j];
      }
      if (j >= text.size()) throw EUsageError("a \" is left open in \"" + text + "\"");
      i = j;
    } else if (c == '\\' && i + 1 < text.size()) {
      // A backslash that ends the text has nothing to take, so it falls to the branch below and is
      // kept as a character.
      word += text[++i];
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// An empty $PAGER gives no words, and thus no paging, without falling back to less; only an unset
// one does that.
std::vector<std::string> DefaultPagerCommand(std::ostream& notes) {
  if (const char* pager = std::getenv("PAGER"); pager != nullptr) {
    try {
      return SplitCommandWords(pager);
    } catch (const EUsageError& e) {
      notes << "quzsql: PAGER: " << e.Message() << "; results are not paged\n";
      return {};
    }
  }
  if (OnPath("less")) return {"less", "-FRX"};
  return {};
}

TPagerBuffer::TPagerBuffer(std::streambuf* target, std::vector<std::string> command,
                           int screen_lines, int columns, std::ostream& notes)
    : target_(target),
      command_(std::move(command)),
      screen_lines_(screen_lines),
      columns_(columns),
      notes_(notes) {
  if (command_.empty()) state_ = TState::kDirect;
}

TPagerBuffer::~TPagerBuffer() { Finish(); }

// No put area is ever set up, so single characters written to the stream arrive here one at a
// time.
TPagerBuffer::int_type TPagerBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return Take(&ch, 1) ? c : traits_type::eof();
}

std::streamsize TPagerBuffer::xsputn(const char* data, std::streamsize count) {
  return Take(data, static_cast<size_t>(count)) ? count : 0;
}

int TPagerBuffer::sync() {
  switch (state_) {
    case TState::kHolding:
      // A flush comes at the end of a result, and before a message on
      // standard error, which must not overtake the rows before it. What is
      // held goes out; the count goes on, so a long rest is still paged.
      if (!WriteHeld()) return -1;
      return target_->pubsync();
    case TState::kPaging:
      FlushPending();
      return 0;
    case TState::kDirect:
    case TState::kFinished:
      return target_->pubsync();
    case TState::kGone:
      return 0;
  }
  return 0;
}

// The held text is dropped even when the write fails, so a later call does not send the same rows
// twice.
bool TPagerBuffer::WriteHeld() {
  const auto size = static_cast<std::streamsize>(held_.size());
  const bool written = size == 0 || target_->sputn(held_.data(), size) == size;
  held_.clear();
  return written;
}

bool TPagerBuffer::Take(const char* data, size_t count) {
  switch (state_) {
    case TState::kHolding:
      held_.append(data, count);
      Count(data, count);
      // Output of exactly screen_lines_ lines is still held; the pager starts with the line that
      // goes beyond.
      if (lines_ > screen_lines_) StartPager();
      // StartPager can fail to write the held text after falling back to direct output. This hands
      // that failure to the caller once; later writes report the target's own result.
      return !std::exchange(failed_, false);
    case TState::kPaging:
      pending_.append(data, count);
      if (pending_.size() >= kPipeChunk) FlushPending();
      return true;
    case TState::kGone:
      // The user left the pager early: the rest has nowhere to go, and that
      // is no failure of the output.
      return true;
    case TState::kDirect:
    case TState::kFinished:
      return target_->sputn(data, static_cast<std::streamsize>(count)) ==
             static_cast<std::streamsize>(count);
  }
  return false;
}

// Counts screen lines, not just newlines. With 80 columns, a line of 200 characters wraps before
// its 81st and 161st, and its newline makes it three lines. A line of exactly 80 wraps nowhere and
// counts as one.
void TPagerBuffer::Count(const char* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '\n') {
      ++lines_;
      column_ = 0;
    } else if ((c & 0xC0) != 0x80) {  // a UTF-8 continuation byte adds no cell
      if (columns_ > 0 && column_ >= columns_) {
        ++lines_;
        column_ = 0;
      }
      ++column_;
    }
  }
}

void TPagerBuffer::StartPager() {
  int fds[2];
  // Both ends close on exec. If the pager inherited the write end, it would never see the end of
  // its input.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    notes_ << "quzsql: cannot start the pager: " << std::strerror(errno)
           << "; the output follows without it\n";
    state_ = TState::kDirect;
    if (!WriteHeld()) failed_ = true;
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  // quzsql ignores SIGPIPE; the pager starts with the usual dispositions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (std::string& word : command_) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns the error number instead of setting errno, which is why strerror gets the
  // result below.
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Only the pager may keep the read end. With a copy open here, writing after the pager has left
  // would fill the pipe and block instead of failing.
  close(fds[0]);
  if (failed != 0) {
    close(fds[1]);
    notes_ << "quzsql: cannot start the pager \"" << Joined(command_)
           << "\": " << std::strerror(failed) << "; the output follows without it\n";
    state_ = TState::kDirect;
    if (!WriteHeld()) failed_ = true;
    return;
  }
  // Whatever standard output still holds goes first.
  target_->pubsync();
  pid_ = pid;
  pipe_ = fds[1];
  state_ = TState::kPaging;
  pending_ = std::move(held_);
  held_.clear();
  FlushPending();
}

// A pipe may accept only part of the data, so the loop goes on from where the last write stopped.
// A pager that has left shows as EPIPE, since SIGPIPE is ignored.
bool TPagerBuffer::WriteToPager(const char* data, size_t count) {
  while (count > 0) {
    const ssize_t n = write(pipe_, data, count);
    if (n < 0 && errno == EINTR) continue;  // Ctrl-C; the fetch loop sees it
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool TPagerBuffer::FlushPending() {
  // Does nothing outside paging, so Finish can call it in whatever state it finds.
  if (state_ != TState::kPaging || pending_.empty()) return true;
  const bool written = WriteToPager(pending_.data(), pending_.size());
  pending_.clear();
  if (!written) state_ = TState::kGone;
  return written;
}

void TPagerBuffer::Finish() {
  // TPagedOutput's destructor calls this and the buffer's own destructor calls it again; the
  // second call must not wait for the process twice.
  if (state_ == TState::kFinished) return;
  if (state_ == TState::kHolding) {
    state_ = TState::kDirect;
    WriteHeld();
    target_->pubsync();
  }
  FlushPending();
  if (pipe_ >= 0) {
    // Closing the write end is what tells the pager that its input is over. It must come before
    // waitpid, or both processes could wait for each other.
    close(pipe_);
    pipe_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Ctrl-C typed in the pager was the pager's, not a request to stop the
    // next statement.
    TakeInterrupt();
    // Only a nonzero exit status is noted; a pager ended by a signal passes silently.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      notes_ << "quzsql: the pager \"" << Joined(command_) << "\" ended with status "
             << WEXITSTATUS(status) << "\n";
  }
  state_ = TState::kFinished;
}

TPagedOutput::TPagedOutput(std::ostream& stream, std::vector<std::string> command, int screen_lines,
                           int columns, std::ostream& notes)
    : stream_(stream),
      saved_(stream.rdbuf()),
      buffer_(saved_, std::move(command), screen_lines, columns, notes) {
  // From here the stream writes into buffer_, which in turn writes to the saved buffer. The stream
  // must therefore outlive this object.
  stream_.rdbuf(&buffer_);
}

TPagedOutput::~TPagedOutput() {
  // Flushing through the stream, before Finish, lets a failed write of held text set the stream's
  // error state; Finish itself returns nothing.
  stream_.flush();
  buffer_.Finish();
  // rdbuf() clears the state; a failed write must still show afterwards.
  const std::ios_base::iostate state = stream_.rdstate();
  stream_.rdbuf(saved_);
  stream_.setstate(state);
}

}  // namespace quz::sql
