// The command line: every way of giving a value, the work kept in order, and
// the refusals that must come before anything is done.
#include <gtest/gtest.h>

#include "ToolOptions.h"

namespace quz::sql {
namespace {

// The list holds arguments only, without the program name: its first entry is already an option or
// the database.
TToolOptions Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

TEST(ToolOptions, ConnectionSettingsInEveryForm) {
  // Mixes a short option with its value in the next argument, a short one with the value attached
  // (-Dlibx.so), and long ones with "=" or a separate value. The bare last argument is the
  // database.
  const TToolOptions o = Parse({"-c",
                                "Quz Interbase65 Connection",
                                "--connection-file=/x/c.ini",
                                "-Dlibx.so",
                                "--client-lib",
                                "GDS32.DLL",
                                "-u",
                                "ann",
                                "--role=R",
                                "--charset",
                                "UTF8",
                                "--dialect=1",
                                "--isolation",
                                "RepeatableRead",
                                "--no-wait",
                                "--commit-retain",
                                "--password-env",
                                "MYPW",
                                "-W",
                                "/data/a.fdb"});
  const TConnectionArgs& c = o.Connection;
  EXPECT_EQ(c.ConnectionName, "Quz Interbase65 Connection");
  EXPECT_EQ(c.ConnectionFile, "/x/c.ini");
  EXPECT_EQ(c.Driver, "libx.so");
  EXPECT_EQ(c.ClientLibrary, "GDS32.DLL");
  EXPECT_EQ(c.User, "ann");
  EXPECT_EQ(c.Role, "R");
  EXPECT_EQ(c.CharSet, "UTF8");
  EXPECT_EQ(c.Dialect, 1);
  // The isolation name is stored as its number; RepeatableRead is 1, as in the ParseIsolation
  // table below.
  EXPECT_EQ(c.Isolation, 1);
  EXPECT_EQ(c.WaitOnLocks, false);
  EXPECT_EQ(c.CommitRetain, true);
  // The name given is kept as it stands, not replaced by the content of an environment variable.
  EXPECT_EQ(c.PasswordVariable, "MYPW");
  EXPECT_TRUE(c.PasswordPrompt);
  EXPECT_EQ(c.Database, "/data/a.fdb");
  EXPECT_TRUE(o.WantsPrompt());  // -W is no work: a database alone gives the prompt
}

TEST(ToolOptions, WorkKeptInCommandLineOrder) {
  // SQL texts and scripts share one list, so -e, -f and --execute keep their relative order.
  // Parameters and metadata requests go to lists of their own.
  const TToolOptions o =
      Parse({"db", "-e", "select 1 from rdb$database", "-f", "a.sql", "--execute=commit", "-p",
             "id=7", "--param-null", "note", "--tables", "--columns", "T1"});
  // ASSERT stops the test here, because the lines below index into the list.
  ASSERT_EQ(o.Work.size(), 3u);
  EXPECT_EQ(o.Work[0].Kind, TWorkItem::TKind::kSql);
  EXPECT_EQ(o.Work[1].Kind, TWorkItem::TKind::kScript);
  EXPECT_EQ(o.Work[1].Text, "a.sql");
  EXPECT_EQ(o.Work[2].Text, "commit");
  ASSERT_EQ(o.Params.size(), 2u);
  EXPECT_EQ(o.Params[0].Value, "7");
  // --param-null takes only a name and yields a parameter without a value, which is distinct from
  // one with an empty text.
  EXPECT_FALSE(o.Params[1].Value.has_value());
  ASSERT_EQ(o.Meta.size(), 2u);
  EXPECT_EQ(o.Meta[1].Kind, TMetaRequest::TKind::kColumns);
  EXPECT_EQ(o.Meta[1].Name, "T1");
  EXPECT_FALSE(o.WantsPrompt());
}

TEST(ToolOptions, PromptWhenNothingElseIsAskedOrWhenRequested) {
  EXPECT_TRUE(Parse({"db"}).WantsPrompt());
  // -i asks for the prompt even though -e has already given work to do.
  EXPECT_TRUE(Parse({"db", "-e", "x", "-i"}).WantsPrompt());
  // Creating a database counts as work, so no prompt follows.
  EXPECT_FALSE(Parse({"db", "--create"}).WantsPrompt());
  EXPECT_FALSE(Parse({"--print-tree", "t.bin"}).NeedsConnection());
  EXPECT_FALSE(Parse({"--help"}).NeedsConnection());
}

TEST(ToolOptions, BadCommandLinesRefused) {
  // The cases cover values out of range or not numeric, unknown names, missing or empty values, a
  // value given to a flag, a second database and options that do not go together. --page-size
  // appears both without --create and with it, so that its dependence on --create and the size
  // itself are each tried.
  const std::vector<std::vector<std::string>> bad = {
      {"--dialect", "4"},
      {"--dialect=x"},
      {"--isolation", "serial"},
      {"--format", "xml"},
      {"-e"},
      {"--no-such-option"},
      {"-Z"},
      {"--tables=1"},
      {"a.fdb", "b.fdb"},
      {"-p", "novalue"},
      {"--page-size", "4096"},
      {"--create", "--page-size", "3000"},
      {"--print-tree", "t", "--ddl", "-"},
      {"--password-env="},
  };
  for (const auto& args : bad) {
    std::string shown;
    // The arguments are joined for the failure message, since the loop would not otherwise show
    // which list was accepted.
    for (const auto& a : args) shown += a + " ";
    EXPECT_THROW(Parse(args), EUsageError) << shown;
  }
}

TEST(ToolOptions, DoubleDashEndsOptions) {
  // Without the "--", the leading dash would make this name read as an option, and unknown options
  // such as -Z are refused.
  EXPECT_EQ(Parse({"--", "-odd-name.fdb"}).Connection.Database, "-odd-name.fdb");
}

TEST(ToolOptions, IsolationNamesOfBothSources) {
  // Both the spelling with one "t" and the usual one give 0, and hyphens and lower case are
  // accepted. Unknown and empty names give no level instead of a default.
  struct Case {
    const char* name;
    std::optional<int> level;
  } cases[] = {{"ReadCommited", 0},   {"readcommitted", 0},       {"read-committed", 0},
               {"RepeatableRead", 1}, {"repeatable-read", 1},     {"DirtyRead", 2},
               {"dirty-read", 2},     {"Snapshot", std::nullopt}, {"", std::nullopt}};
  // The comparison is between optionals, so level 0 and no level stay different results.
  for (const Case& c : cases) EXPECT_EQ(ParseIsolation(c.name), c.level) << c.name;
}

}  // namespace
}  // namespace quz::sql
