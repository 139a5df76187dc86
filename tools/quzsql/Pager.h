// The pager for long results on a terminal. While a TPagedOutput lives, what
// goes to its stream is held until it fills the screen; a result that fits
// is then written as it would have been, a longer one goes through a pipe to
// the pager program, which shows it and reads its keys from the terminal.
// The program is run directly (no shell), with its words split here. When
// to page (a terminal on standard output, not a script, not turned off) is
// Main's business. SIGPIPE must be ignored (Interrupt.h does that), so that
// a pager the user has left shows as a failed write to its pipe.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace quz::sql {

// Splits a command text into words as a shell splits plain words and
// quotes, expanding nothing: blanks separate words, '...' keeps everything,
// "..." keeps everything but \" and \\, and a backslash elsewhere takes the
// next character as it is. Throws EUsageError for a quote left open.
std::vector<std::string> SplitCommandWords(const std::string& text);

// The pager to run: the words of $PAGER when it is set (none when it is
// empty or blank, which turns paging off), else "less -FRX" when less is
// on $PATH, else none. A $PAGER with an open quote is taken as none, with a
// note on notes.
std::vector<std::string> DefaultPagerCommand(std::ostream& notes);

// Holds the output of one piece of work for the pager; see the file comment.
class TPagerBuffer final : public std::streambuf {
 public:
  // screen_lines: lines the output may take before it is paged (the
  // terminal's rows less the prompt's); columns: the terminal's width, for
  // long lines that wrap (0: unknown). Writes that fit go to target.
  TPagerBuffer(std::streambuf* target, std::vector<std::string> command, int screen_lines,
               int columns, std::ostream& notes);
  ~TPagerBuffer() override;
  TPagerBuffer(const TPagerBuffer&) = delete;
  TPagerBuffer& operator=(const TPagerBuffer&) = delete;

  // Writes what is still held, or ends the pager's input and waits until
  // the user has left the pager. Called by the destructor too.
  void Finish();
  bool Paged() const { return pid_ > 0; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  enum class TState { kHolding, kPaging, kGone, kDirect, kFinished };
  bool Take(const char* data, size_t count);
  bool WriteHeld();
  void Count(const char* data, size_t count);
  void StartPager();
  bool WriteToPager(const char* data, size_t count);
  bool FlushPending();

  std::streambuf* target_;
  std::vector<std::string> command_;
  int screen_lines_;
  int columns_;
  std::ostream& notes_;
  TState state_ = TState::kHolding;
  std::string held_;  // while holding: the output not yet written
  int lines_ = 0;
  int column_ = 0;
  std::string pending_;  // while paging: the next chunk for the pipe
  bool failed_ = false;  // writing what was held failed when the pager could not start
  int pipe_ = -1;
  pid_t pid_ = -1;
};

// Pages `stream` (std::cout) for its lifetime: its buffer is replaced by a
// TPagerBuffer over the old one, which comes back at the end.
class TPagedOutput {
 public:
  TPagedOutput(std::ostream& stream, std::vector<std::string> command, int screen_lines,
               int columns, std::ostream& notes);
  ~TPagedOutput();
  TPagedOutput(const TPagedOutput&) = delete;
  TPagedOutput& operator=(const TPagedOutput&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* saved_;
  TPagerBuffer buffer_;
};

}  // namespace quz::sql
