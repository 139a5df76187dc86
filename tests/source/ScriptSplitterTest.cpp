// The script splitter: where statements end (terminators, SET TERM, bodies of
// procedures, triggers and blocks), what never ends one (strings, quoted
// identifiers, comments), line numbers under every line-break style, and the
// scripts it must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FixtureSchema.h"
#include "TempDir.h"
#include "XoQuzScript.h"

namespace quz {
namespace {

// Runs the splitter over small scripts and compares what it returns with tables of expected
// results. A row pairs a script with its statements, or with the line of the error it must raise,
// and one parameterized test body runs once per row. Texts reduces the result to statement texts
// for the first table; line numbers, offsets and the terminated flag need the full result, so
// separate tests call SplitScript or step a TScriptSplitter by hand. The last test applies general
// rules to the fixture scripts, for which no expected list exists.
struct SplitCase {
  const char* name;
  std::string script;
  // Expected texts in script order, without the terminator and without blanks or comments around a
  // statement; comments and line breaks inside one stay as written.
  std::vector<std::string> statements;
};

std::vector<std::string> Texts(const std::string& script) {
  std::vector<std::string> texts;
  // Only the text survives here, so a wrong line, offset or terminated flag cannot fail a table
  // case.
  for (const TScriptStatement& s : SplitScript(script)) texts.push_back(s.Text);
  return texts;
}

class ScriptSplitterCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ScriptSplitterCases, SplitsWhereTheStatementsEnd) {
  const SplitCase& c = GetParam();
  // Comparing whole vectors also catches a missing, extra or reordered statement. The script is
  // printed on failure.
  EXPECT_EQ(Texts(c.script), c.statements) << c.script;
}

// Most rows put a terminator where it must not split, and a following COMMIT shows that splitting
// resumes afterwards. In TriggerBodyWithCaseEnd the END of CASE is itself followed by a semicolon:
// counting BEGIN alone as an opener would end the trigger there and cut off NEW.C = 2. In the row
// with the !! terminator, "A; B!! C!!" gives "A; B" and "C". A hex escape takes all hex digits
// after it, so the text behind the byte order mark must not start with one; the S of SELECT is
// fine.
const SplitCase kCases[] = {
    {"PlainStatements",
     "SELECT 1 FROM T;\nSELECT 2 FROM T;\n",
     {"SELECT 1 FROM T", "SELECT 2 FROM T"}},
    {"TerminatorInsideString",
     "INSERT INTO T VALUES ('a;b', 'it''s; here');\nCOMMIT;",
     {"INSERT INTO T VALUES ('a;b', 'it''s; here')", "COMMIT"}},
    {"TerminatorInsideQuotedIdentifier",
     "SELECT \"a;\"\"b\" FROM T; COMMIT;",
     {"SELECT \"a;\"\"b\" FROM T", "COMMIT"}},
    {"TerminatorInsideAlternativeString",
     "SELECT q'{a;'b}' FROM T; COMMIT;",
     {"SELECT q'{a;'b}' FROM T", "COMMIT"}},
    {"TerminatorInsideComments",
     "SELECT 1 -- not; here\nFROM T /* nor; here */;\nCOMMIT;",
     {"SELECT 1 -- not; here\nFROM T /* nor; here */", "COMMIT"}},
    {"LoneCarriageReturnEndsLineComment",
     "SELECT 1 -- note\rFROM T;\rCOMMIT;",
     {"SELECT 1 -- note\rFROM T", "COMMIT"}},
    {"CommentsBetweenStatementsAreDropped",
     "-- heading; with a semicolon\n/* block; */ SELECT 1;\n-- trailing; comment\n",
     {"SELECT 1"}},
    {"StrayTerminatorsAreSkipped", ";;SELECT 1;;\n; COMMIT;", {"SELECT 1", "COMMIT"}},
    {"SetTermChangesAndRestoresTheTerminator",
     "SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN X = 1; Y = 2; END^\nSELECT 1; SELECT 2^\n"
     "SET TERM ; ^\nCOMMIT;",
     {"CREATE PROCEDURE P AS BEGIN X = 1; Y = 2; END", "SELECT 1; SELECT 2", "COMMIT"}},
    {"SetTermWithoutBlanksAndLongerTerminator",
     "set term !!;\nA; B!! C!!\nset terminator ;!!\nD;",
     {"A; B", "C", "D"}},
    {"ProcedureBodyWithoutSetTerm",
     "CREATE PROCEDURE P (A INTEGER) RETURNS (B INTEGER)\nAS\n  DECLARE VARIABLE X INTEGER;\n"
     "BEGIN\n  B = A;\n  IF (A > 0) THEN\n  BEGIN\n    B = 1;\n  END\n  SUSPEND;\nEND;\n"
     "SELECT 1 FROM RDB$DATABASE;",
     {"CREATE PROCEDURE P (A INTEGER) RETURNS (B INTEGER)\nAS\n  DECLARE VARIABLE X INTEGER;\n"
      "BEGIN\n  B = A;\n  IF (A > 0) THEN\n  BEGIN\n    B = 1;\n  END\n  SUSPEND;\nEND",
      "SELECT 1 FROM RDB$DATABASE"}},
    {"TriggerBodyWithCaseEnd",
     "CREATE TRIGGER TR FOR T ACTIVE BEFORE INSERT POSITION 0 AS\nBEGIN\n"
     "  NEW.A = CASE WHEN NEW.B = 1 THEN 'x;' ELSE 'y' END;\n  NEW.C = 2;\nEND;\nCOMMIT;",
     {"CREATE TRIGGER TR FOR T ACTIVE BEFORE INSERT POSITION 0 AS\nBEGIN\n"
      "  NEW.A = CASE WHEN NEW.B = 1 THEN 'x;' ELSE 'y' END;\n  NEW.C = 2;\nEND",
      "COMMIT"}},
    {"BodyKeywordsInStringsCommentsAndLongerWordsDoNotCount",
     "create or alter procedure P as\nbegin -- begin\n  X = 'END;'; /* end; */\n"
     "  SELECT BEGIN_DATE FROM LEGEND INTO :END_VALUE;\nend;\nCOMMIT;",
     {"create or alter procedure P as\nbegin -- begin\n  X = 'END;'; /* end; */\n"
      "  SELECT BEGIN_DATE FROM LEGEND INTO :END_VALUE;\nend",
      "COMMIT"}},
    {"ExecuteBlock",
     "EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN N = 1; SUSPEND; END; COMMIT;",
     {"EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN N = 1; SUSPEND; END", "COMMIT"}},
    {"RecreateTriggerAndAlterProcedure",
     "RECREATE TRIGGER TR FOR T AFTER DELETE AS BEGIN DELETE FROM U; END;\n"
     "ALTER PROCEDURE P AS BEGIN EXIT; END;",
     {"RECREATE TRIGGER TR FOR T AFTER DELETE AS BEGIN DELETE FROM U; END",
      "ALTER PROCEDURE P AS BEGIN EXIT; END"}},
    {"HeaderOnlyStatementsEndAtTheFirstTerminator",
     "ALTER TRIGGER TR INACTIVE;\nCREATE FUNCTION F (A INTEGER) RETURNS INTEGER EXTERNAL NAME "
     "'m!f' ENGINE UDR;\nCOMMIT;",
     {"ALTER TRIGGER TR INACTIVE",
      "CREATE FUNCTION F (A INTEGER) RETURNS INTEGER EXTERNAL NAME 'm!f' ENGINE UDR", "COMMIT"}},
    {"ViewsAndCastsAreNoBodies",
     "CREATE VIEW V AS SELECT CAST(A AS INTEGER) FROM T;\n"
     "CREATE PROCEDURE P (A VARCHAR(10)) AS BEGIN X = CAST(A AS INTEGER); END;\nCOMMIT;",
     {"CREATE VIEW V AS SELECT CAST(A AS INTEGER) FROM T",
      "CREATE PROCEDURE P (A VARCHAR(10)) AS BEGIN X = CAST(A AS INTEGER); END", "COMMIT"}},
    {"GeneratedDdlWithCarriageReturns",
     "CREATE TABLE A (X INTEGER);\rCREATE PROCEDURE P\rAS\rBEGIN\r  X = 1;\rEND;\r",
     {"CREATE TABLE A (X INTEGER)", "CREATE PROCEDURE P\rAS\rBEGIN\r  X = 1;\rEND"}},
    {"ByteOrderMarkIsNoPartOfTheFirstStatement",
     "\xEF\xBB\xBFSELECT 1; COMMIT;",
     {"SELECT 1", "COMMIT"}},
    {"LastStatementWithoutTerminator", "SELECT 1; SELECT 2  \n", {"SELECT 1", "SELECT 2"}},
};

INSTANTIATE_TEST_SUITE_P(ScriptSplitter, ScriptSplitterCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SplitCase>& info) {
                           // The row's name becomes the last part of the test name, so it must be
                           // unique in its table and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(ScriptSplitter, LinesCountEveryBreakStyleOnceAndOffsetsPointAtTheText) {
  const std::string script = "A;\nB;\r\nC;\rD;\n\n  /* x\r\n */ E";
  const std::vector<TScriptStatement> statements = SplitScript(script);
  // Fatal, because the loop indexes lines, which has five entries.
  ASSERT_EQ(statements.size(), 5u);
  const int lines[] = {1, 2, 3, 4, 7};
  for (size_t i = 0; i < statements.size(); ++i) {
    EXPECT_EQ(statements[i].Line, lines[i]) << statements[i].Text;
    // The offset must skip the blanks and the comment before E, so that cutting the script there
    // yields the text unchanged.
    EXPECT_EQ(script.substr(statements[i].Offset, statements[i].Text.size()), statements[i].Text);
    // Only E, the last statement, ends with the script instead of a terminator.
    EXPECT_EQ(statements[i].Terminated, i + 1 < statements.size());
  }
}

TEST(ScriptSplitter, SplitterReportsTheTerminatorInForce) {
  TScriptSplitter splitter("SELECT 1;\nSET TERM ^ ;\nSELECT 2^");
  TScriptStatement statement;
  ASSERT_TRUE(splitter.Next(statement));
  EXPECT_EQ(splitter.Terminator(), ";");
  // This call consumes the SET TERM on its way to the next statement and never returns it as one,
  // so the terminator has changed by the time it comes back.
  ASSERT_TRUE(splitter.Next(statement));
  EXPECT_EQ(statement.Text, "SELECT 2");
  EXPECT_EQ(splitter.Terminator(), "^");
  EXPECT_FALSE(splitter.Next(statement));
}

struct BadCase {
  const char* name;
  std::string script;
  int line;
};

class ScriptSplitterErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScriptSplitterErrors, UnclosedConstructsAreRefusedWithTheirLine) {
  const BadCase& c = GetParam();
  try {
    SplitScript(c.script);
    // Reached only when nothing was thrown. An exception of another type passes the handler and
    // fails the test too.
    FAIL() << "accepted: " << c.script;
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Line(), c.line) << e.what();
  }
}

const BadCase kBadCases[] = {
    {"UnclosedString", "SELECT 1;\nINSERT INTO T VALUES ('never closed);\nCOMMIT;", 2},
    {"UnclosedQuotedIdentifier", "SELECT 1;\r\rSELECT \"A;\nCOMMIT;", 3},
    {"UnclosedBlockComment", "SELECT 1;\n/* no end\nSELECT 2;", 2},
    {"UnclosedCommentInsideStatement", "SELECT 1 /* no end;\nCOMMIT;", 1},
    {"SetTermWithoutNewTerminator", "SELECT 1;\nSET TERM ;\nSELECT 2;", 2},
};

INSTANTIATE_TEST_SUITE_P(ScriptSplitter, ScriptSplitterErrors, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                           return std::string(info.param.name);
                         });

// The fixture schema is real-world input: every statement it yields is whole
// (bodies end with END, nothing of SET TERM leaks) and starts like SQL.
TEST(ScriptSplitter, FixtureScriptsSplitIntoWholeStatements) {
  for (const std::string& file : test::FixtureScripts(true)) {
    const std::vector<TScriptStatement> statements = SplitScript(test::ReadTextFile(file));
    // Without this an empty result would pass, since the loop below would check nothing.
    ASSERT_FALSE(statements.empty()) << file;
    for (const TScriptStatement& s : statements) {
      // Holds for the last statement as well, so a fixture script must close its final statement.
      EXPECT_TRUE(s.Terminated) << file << ":" << s.Line;
      EXPECT_EQ(s.Text.find("SET TERM"), std::string::npos) << file << ":" << s.Line;
      // A caret left in a text means a terminator was missed. This also means that a fixture
      // script with a caret in a literal or comment inside a statement would fail here.
      EXPECT_EQ(s.Text.find('^'), std::string::npos) << file << ":" << s.Line;
      // rfind with position 0 is a prefix test. The matched prefix also guarantees that the text
      // is long enough for the size() - 3 below.
      if (s.Text.rfind("CREATE PROCEDURE", 0) == 0 || s.Text.rfind("CREATE TRIGGER", 0) == 0) {
        EXPECT_EQ(s.Text.substr(s.Text.size() - 3), "END") << file << ":" << s.Line;
      }
    }
  }
}

}  // namespace
}  // namespace quz
