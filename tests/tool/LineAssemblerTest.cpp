// Typed lines to statements: what a line completes comes out at once and
// only once; unfinished statements, strings, comments and bodies wait.
#include <gtest/gtest.h>

#include "LineAssembler.h"

namespace quz::sql {
namespace {

using Lines = std::vector<std::string>;

// Feeds the lines and records, per line, the statements that came out.
std::vector<Lines> Feed(TLineAssembler& a, const Lines& lines) {
  // Lines that complete nothing still add an empty entry, so the index in the result shows which
  // typed line released a statement.
  std::vector<Lines> out;
  for (const std::string& line : lines) out.push_back(a.Add(line));
  return out;
}

TEST(LineAssembler, StatementsComeOutWhenTheirTerminatorIsTyped) {
  TLineAssembler a;
  // The third line does two things: it completes "select 2 from t" and starts "select 3", which
  // waits for the fourth. Joined lines keep a newline between them, while the terminator and the
  // space after it are dropped.
  const auto out =
      Feed(a, {"select 1", "from rdb$database;", "select 2 from t; select 3", "from u;"});
  EXPECT_EQ(out,
            (std::vector<Lines>{
                {}, {"select 1\nfrom rdb$database"}, {"select 2 from t"}, {"select 3\nfrom u"}}));
  EXPECT_FALSE(a.Pending());
}

TEST(LineAssembler, OpenStringsCommentsAndBodiesWait) {
  // A semicolon ends nothing inside a quoted string, a block comment or a begin/end body, so "x =
  // 1;" waits until "end;". A comment line and a blank line before a statement are left out of its
  // text.
  struct Case {
    Lines lines;
    std::vector<Lines> out;
  } cases[] = {
      {{"insert into t values ('a;", "b');"}, {{}, {"insert into t values ('a;\nb')"}}},
      {{"select /* ; still", "a comment */ 1 from t;"},
       {{}, {"select /* ; still\na comment */ 1 from t"}}},
      {{"create procedure p as", "begin", "  x = 1;", "end;"},
       {{}, {}, {}, {"create procedure p as\nbegin\n  x = 1;\nend"}}},
      {{"-- only a comment", "", "select 1 from t;"}, {{}, {}, {"select 1 from t"}}},
  };
  for (const Case& c : cases) {
    TLineAssembler a;
    EXPECT_EQ(Feed(a, c.lines), c.out) << c.lines.front();
    EXPECT_FALSE(a.Pending()) << c.lines.front();
  }
}

TEST(LineAssembler, SetTermChangesTheTerminatorForLaterLines) {
  TLineAssembler a;
  // Both "set term" lines give an empty entry, as they change the terminator and are no
  // statements. The second one must itself end in ^, the terminator then in force. Under ^ the
  // semicolon after "y = 1" is plain text.
  const auto out = Feed(a, {"set term ^ ;", "create trigger x for t as begin y = 1; end^",
                            "select 1 from t^", "set term ; ^", "select 2 from t;"});
  EXPECT_EQ(out, (std::vector<Lines>{{},
                                     {"create trigger x for t as begin y = 1; end"},
                                     {"select 1 from t"},
                                     {},
                                     {"select 2 from t"}}));
  EXPECT_EQ(a.Terminator(), ";");
}

TEST(LineAssembler, UnfinishedStatementIsPending) {
  TLineAssembler a;
  EXPECT_TRUE(a.Add("select 1").empty());
  EXPECT_TRUE(a.Pending());
  EXPECT_EQ(a.Add("from t;"), (Lines{"select 1\nfrom t"}));
  EXPECT_FALSE(a.Pending());
}

}  // namespace
}  // namespace quz::sql
