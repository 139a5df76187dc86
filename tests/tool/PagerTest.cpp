// The pager's pieces alone: $PAGER split into words without a shell, and the
// output held until it fills the screen, then handed to a real program over
// a pipe (a small sh command standing in for less), with the failures a
// pager can have. The program on a terminal is in EndToEndTest.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "Pager.h"
#include "TempDir.h"
#include "ToolError.h"
#include "ToolOptions.h"

namespace quz::sql {
namespace {

using ::testing::HasSubstr;

TEST(PagerWords, SplitLikeAShellWithoutExpandingAnything) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"less", {"less"}},
      {"  less   -FRX\t-S ", {"less", "-FRX", "-S"}},
      {"'/opt/my pager/bin/pg' -e", {"/opt/my pager/bin/pg", "-e"}},
      {"pg \"a \\\"b\\\" c\" d", {"pg", "a \"b\" c", "d"}},
      {"pg a\\ b", {"pg", "a b"}},
      // Nothing a shell would run or expand is run or expanded.
      {"less; rm -rf ~ $(id) `id` |cat", {"less;", "rm", "-rf", "~", "$(id)", "`id`", "|cat"}},
      {"pg ''", {"pg", ""}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitCommandWords(c.text), c.words);
  }
  EXPECT_THROW(SplitCommandWords("pg 'open"), EUsageError);
  EXPECT_THROW(SplitCommandWords("pg \"open"), EUsageError);
}

TEST(PagerWords, PagerTurnedOffOnTheCommandLine) {
  EXPECT_TRUE(ParseCommandLine({"db"}).Pager);
  EXPECT_FALSE(ParseCommandLine({"db", "-P"}).Pager);
  EXPECT_FALSE(ParseCommandLine({"db", "--no-pager"}).Pager);
  EXPECT_THROW(ParseCommandLine({"db", "--no-pager=1"}), EUsageError);
}

// Output written through a TPagedOutput on a string stream, the pager being
// `sh -c SCRIPT` (what it read lands in the folder's file "paged").
class PagedOutput : public ::testing::Test {
 protected:
  // As quzsql does (Interrupt.h): a pager that has gone shows as a failed
  // write, not as the end of the process.
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { signal(SIGPIPE, SIG_DFL); }
  struct TResult {
    std::string Direct;  // what reached the stream's own buffer
    std::string Paged;   // what the pager read
    std::string Notes;
    bool StreamGood = false;
  };
  TResult Write(const std::string& text, std::vector<std::string> command, int screen_lines = 5,
                int columns = 80) {
    test::WriteTextFile(dir_.File("paged"), "");
    std::ostringstream target, notes;
    {
      TPagedOutput paged(target, std::move(command), screen_lines, columns, notes);
      // In pieces, as the result writers write.
      for (size_t at = 0; at < text.size(); at += 7) target << text.substr(at, 7);
      target.flush();
    }
    TResult result;
    result.StreamGood = target.good();
    result.Direct = target.str();
    result.Notes = notes.str();
    result.Paged = test::ReadTextFile(dir_.File("paged"));
    return result;
  }
  std::vector<std::string> Pager(const std::string& script) {
    return {"sh", "-c", script + " > '" + dir_.File("paged") + "'"};
  }
  static std::string Lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "row " + std::to_string(i) + "\n";
    return text;
  }
  test::TempDir dir_{"quzpager"};
};

TEST_F(PagedOutput, WhatFitsTheScreenIsWrittenAndTheRestIsPaged) {
  const TResult fits = Write(Lines(5), Pager("cat"));
  EXPECT_EQ(fits.Direct, Lines(5));
  EXPECT_EQ(fits.Paged, "") << "a result that fits never starts the pager";
  EXPECT_TRUE(fits.StreamGood);

  const TResult long_result = Write(Lines(200), Pager("cat"));
  EXPECT_EQ(long_result.Direct, "");
  EXPECT_EQ(long_result.Paged, Lines(200));
  EXPECT_EQ(long_result.Notes, "");
  EXPECT_TRUE(long_result.StreamGood);

  // Three lines that each wrap twice on a 10-column screen take six lines.
  const TResult wrapped = Write(std::string(3, 'x') + std::string(3 * 25, 'y') + "\n" +
                                    std::string(25, 'z') + "\n" + std::string(25, 'w') + "\n",
                                Pager("cat"), 5, 10);
  EXPECT_EQ(wrapped.Direct, "");
  EXPECT_THAT(wrapped.Paged, HasSubstr("wwww\n"));
}

TEST_F(PagedOutput, PagerFailuresKeepTheOutput) {
  // A pager that cannot start: a note, and everything is written plainly.
  const TResult missing = Write(Lines(50), {dir_.File("no-such-pager"), "-x"});
  EXPECT_EQ(missing.Direct, Lines(50));
  EXPECT_THAT(missing.Notes, HasSubstr("cannot start the pager"));
  EXPECT_THAT(missing.Notes, HasSubstr("no-such-pager"));
  EXPECT_TRUE(missing.StreamGood);

  // Leaving the pager early (it reads one line and ends) is no failed write.
  const TResult left = Write(Lines(100000), Pager("head -n 1"));
  EXPECT_EQ(left.Paged, "row 1\n");
  EXPECT_EQ(left.Direct, "");
  EXPECT_TRUE(left.StreamGood) << "the session would take the output for broken";
  EXPECT_EQ(left.Notes, "");

  // A pager that fails says so.
  const TResult failing = Write(Lines(50), Pager("{ cat; exit 3; }"));
  EXPECT_THAT(failing.Notes, HasSubstr("ended with status 3"));
  EXPECT_EQ(failing.Paged, Lines(50));
}

TEST_F(PagedOutput, NoPagerCommandWritesEverythingAtOnce) {
  const TResult none = Write(Lines(50), {});
  EXPECT_EQ(none.Direct, Lines(50));
  EXPECT_EQ(none.Notes, "");
}

}  // namespace
}  // namespace quz::sql
