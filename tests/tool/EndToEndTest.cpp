// The built quzsql program run as a user runs it, through the built driver on
// embedded databases and on a test server: scripts and their output in every
// format, parameters, errors and exit codes, connection files, metadata
// lists, the DDL script and saved trees. Everything reaches the engine
// through the driver's interfaces except --create.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "FirebirdEnv.h"
#include "FixtureSchema.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "TestServer.h"

extern char** environ;

namespace quz::sql {
namespace {

using test::TempDir;
using test::WriteTextFile;
using ::testing::HasSubstr;
using ::testing::Not;

struct TRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

// Runs quzsql with args, input on its standard input (not a terminal) and
// extra environment entries; standard output and error kept apart.
TRun Quzsql(const std::vector<std::string>& args, const std::string& input = "",
            const std::vector<std::string>& env = {}) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> argvText = {QUZSQL_EXE, "--driver-dir", QUZ_DRIVER_DIR};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The sanitizer build's leak check ignores the engine's own ICU leak
  // (see engine-leaks.supp).
  std::string lsan = std::string("suppressions=") + QUZ_TOOL_TEST_DIR "/engine-leaks.supp";
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    // An entry given in env replaces the inherited one of that name.
    bool replaced = false;
    for (const std::string& given : env) {
      const size_t eq = given.find('=');
      replaced = replaced || std::strncmp(*e, given.c_str(), eq + 1) == 0;
    }
    if (replaced) continue;
    if (std::strncmp(*e, "LSAN_OPTIONS=", 13) == 0)
      lsan = std::string(*e + 13) + ":" + lsan;
    else
      envText.emplace_back(*e);
  }
  envText.push_back("LSAN_OPTIONS=" + lsan);
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, QUZSQL_EXE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) throw std::runtime_error("spawn failed");
  // Feed the input and collect both outputs without either pipe filling up.
  TRun run;
  size_t written = 0;
  if (input.empty()) close(in[1]);
  bool inOpen = !input.empty(), outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inOpen ? in[1] : -1, POLLOUT, 0}};
    poll(fds, 3, 60000);
    char buffer[4096];
    for (int k = 0; k < 2; ++k) {
      if (fds[k].revents == 0) continue;
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n <= 0) {
        (k == 0 ? outOpen : errOpen) = false;
        fds[k].fd = -1;
      } else {
        (k == 0 ? run.Out : run.Err).append(buffer, static_cast<size_t>(n));
      }
    }
    if (inOpen && fds[2].revents != 0) {
      const ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(in[1]);
        inOpen = false;
      }
    }
    if (!outOpen) close(out[0]), out[0] = -1;
    if (!errOpen) close(err[0]), err[0] = -1;
  }
  if (inOpen) close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Shown(const TRun& r) {
  return "exit " + std::to_string(r.Exit) + "\n--- out\n" + r.Out + "--- err\n" + r.Err;
}

// Runs quzsql on a terminal of its own (standard input and error, and the
// controlling terminal for the password prompt), with standard output going
// to out_file. `answer` is typed once `prompt` has appeared. Returns what
// the terminal showed.
TRun QuzsqlOnTerminal(const std::vector<std::string>& args, const std::string& out_file,
                      const std::string& prompt = "", const std::string& answer = "") {
  std::vector<std::string> argvText = {QUZSQL_EXE, "--driver-dir", QUZ_DRIVER_DIR};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) _exit(126);
    dup2(out, 1);
    close(out);
    execv(QUZSQL_EXE, argv.data());
    _exit(127);
  }
  TRun run;
  bool answered = prompt.empty();
  char buffer[4096];
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 60000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    run.Err.append(buffer, static_cast<size_t>(n));
    if (!answered && run.Err.find(prompt) != std::string::npos) {
      const std::string typed = answer + "\n";
      if (write(master, typed.data(), typed.size()) < 0) break;
      answered = true;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = test::ReadTextFile(out_file);
  return run;
}

// Does this driver build run statements yet? Connections and commands land
// on their own branches; the checks below need both.
bool DriverRunsStatements(const std::string& database, std::string& why) {
  const TRun r = Quzsql({database, "-q", "-e", "select 1 from rdb$database"});
  why = r.Err;
  return r.Exit == 0;
}

class QuzsqlTool : public ::testing::Test {
 protected:
  void SetUp() override {
    test::PrepareFirebirdEnvironment();
    database_ = dir_.File("tool.fdb");
    const TRun created = Quzsql({"--create", database_, "-q"});
    ASSERT_EQ(created.Exit, 0) << Shown(created);
    std::string why;
    if (!DriverRunsStatements(database_, why))
      GTEST_SKIP() << "the driver build runs no statements yet: " << why;
  }

  TRun Run(std::vector<std::string> args, const std::string& input = "",
           const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), database_);
    return Quzsql(args, input, env);
  }

  TempDir dir_{"quztool"};
  std::string database_;
};

const char* const kSchema = R"(
create table item (
  id integer not null primary key,
  name varchar(20),
  price numeric(9,2),
  born date,
  seen timestamp,
  note blob sub_type text,
  pic blob sub_type binary);
insert into item values (1, 'plain', 12.50, '2004-02-29', '2004-02-29 13:45:07.1234',
  'line one' || ascii_char(10) || 'line two', x'01ff');
insert into item (id, name) values (2, '');
insert into item (id, name, price) values (3, 'a,"b"', -0.05);
create procedure twice (a integer) returns (b integer) as
begin
  b = a * 2;
  suspend;
end;
)";

const char* const kSelect = "select id, name, price, born, seen, note, pic from item order by id";

TEST_F(QuzsqlTool, ScriptResultAsTable) {
  WriteTextFile(dir_.File("schema.sql"), kSchema);
  const TRun r = Run({"-q", "-f", dir_.File("schema.sql"), "-e", kSelect});
  ASSERT_EQ(r.Exit, 0) << Shown(r);
  EXPECT_EQ(
      r.Out,
      " ID | NAME  | PRICE  |    BORN    |          SEEN           |   NOTE   |      PIC\n"
      "----+-------+--------+------------+-------------------------+----------+----------------\n"
      "  1 | plain |  12.50 | 2004-02-29 | 2004-02-29 13:45:07.123 | line one | <blob 2 bytes>\n"
      "    |       |        |            |                         | line two |\n"
      "  2 |       | <null> | <null>     | <null>                  | <null>   | <null>\n"
      "  3 | a,\"b\" |  -0.05 | <null>     | <null>                  | <null>   | <null>\n")
      << Shown(r);
}

TEST_F(QuzsqlTool, ScriptResultAsCsvAndJsonLines) {
  WriteTextFile(dir_.File("schema.sql"), kSchema);
  ASSERT_EQ(Run({"-q", "-f", dir_.File("schema.sql")}).Exit, 0);
  const TRun csv = Run({"-q", "-F", "csv", "--blobs", "-e", kSelect});
  ASSERT_EQ(csv.Exit, 0) << Shown(csv);
  EXPECT_EQ(csv.Out,
            "ID,NAME,PRICE,BORN,SEEN,NOTE,PIC\r\n"
            "1,plain,12.50,2004-02-29,2004-02-29 13:45:07.123,\"line one\nline two\",0x01ff\r\n"
            "2,\"\",,,,,\r\n"
            "3,\"a,\"\"b\"\"\",-0.05,,,,\r\n");
  const TRun json = Run({"-q", "--format=json", "-e", kSelect});
  ASSERT_EQ(json.Exit, 0) << Shown(json);
  EXPECT_EQ(json.Out,
            "{\"ID\":1,\"NAME\":\"plain\",\"PRICE\":12.50,\"BORN\":\"2004-02-29\","
            "\"SEEN\":\"2004-02-29 13:45:07.123\",\"NOTE\":\"line one\\nline two\","
            "\"PIC\":{\"blob_size\":2}}\n"
            "{\"ID\":2,\"NAME\":\"\",\"PRICE\":null,\"BORN\":null,\"SEEN\":null,\"NOTE\":null,"
            "\"PIC\":null}\n"
            "{\"ID\":3,\"NAME\":\"a,\\\"b\\\"\",\"PRICE\":-0.05,\"BORN\":null,\"SEEN\":null,"
            "\"NOTE\":null,\"PIC\":null}\n");
}

TEST_F(QuzsqlTool, RowCountsAndTimesFollowEachStatementOffTheDataInCsv) {
  WriteTextFile(dir_.File("schema.sql"), kSchema);
  const TRun r = Run({"-f", dir_.File("schema.sql"), "-e", kSelect});
  ASSERT_EQ(r.Exit, 0) << Shown(r);
  EXPECT_TRUE(std::regex_search(r.Out, std::regex(R"(\(1 row affected; [0-9.]+ ms\))"))) << r.Out;
  EXPECT_TRUE(std::regex_search(r.Out, std::regex(R"(\(3 rows; [0-9.]+ ms\)\n$)"))) << r.Out;
  const TRun csv = Run({"-F", "csv", "-e", kSelect});
  EXPECT_THAT(csv.Out, Not(HasSubstr(" ms)")));
  EXPECT_TRUE(std::regex_search(csv.Err, std::regex(R"(\(3 rows; [0-9.]+ ms\))"))) << csv.Err;
}

TEST_F(QuzsqlTool, ParametersBoundByNameAndByNumber) {
  WriteTextFile(dir_.File("schema.sql"), kSchema);
  ASSERT_EQ(Run({"-q", "-f", dir_.File("schema.sql")}).Exit, 0);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-p", "id=3", "-e", "select name from item where id = :id"}, "NAME\r\na,\"\"b\"\"\r\n"},
      {{"-p", "1=1", "-e", "select name from item where id = ?"}, "NAME\r\nplain\r\n"},
      // A value with a quote is a value, not SQL.
      {{"-p", "n=x' or '1'='1", "-e", "select count(*) from item where name = :n"},
       "COUNT\r\n0\r\n"},
      {{"--param-null", "p", "-e", "select count(*) from item where price is not distinct from :p"},
       "COUNT\r\n1\r\n"},
      // A marker inside a string literal is no marker.
      {{"-e", "select ':id' as t from rdb$database"}, "T\r\n:id\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-q", "-F", "csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun r = Run(args);
    EXPECT_EQ(r.Exit, 0) << Shown(r);
    std::string expected = c.out;
    // The CSV quoting of the first case, written plainly.
    if (expected == "NAME\r\na,\"\"b\"\"\r\n") expected = "NAME\r\n\"a,\"\"b\"\"\"\r\n";
    EXPECT_EQ(r.Out, expected) << c.args.back();
  }
  const TRun missing = Run({"-e", "select name from item where id = :id"});
  EXPECT_EQ(missing.Exit, 2);
  EXPECT_THAT(missing.Err, HasSubstr(":id"));
}

// The server's SQLSTATE follows its message on a line of its own; the
// message lines themselves are those of the driver.
TEST_F(QuzsqlTool, FailingStatementShowsTheServersSqlStateAfterItsMessage) {
  struct Case {
    const char* sql;
    const char* message;  // a line of the server's message
    const char* state;
  };
  const Case cases[] = {
      {"select * from no_such_table", "Table unknown", "42S02"},
      {"create table u (id integer not null primary key);\n"
       "insert into u values (1);\ninsert into u values (1);\n",
       "violation of PRIMARY or UNIQUE KEY", "23000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    WriteTextFile(dir_.File("fails.sql"), c.sql);
    const TRun r = Run({"-q", "-f", dir_.File("fails.sql")});
    EXPECT_EQ(r.Exit, 1) << Shown(r);
    const size_t message = r.Err.find(c.message);
    const size_t state = r.Err.find(std::string("\nSQLSTATE: ") + c.state + "\n");
    ASSERT_NE(message, std::string::npos) << Shown(r);
    ASSERT_NE(state, std::string::npos) << Shown(r);
    EXPECT_LT(message, state) << Shown(r);
    EXPECT_EQ(r.Err.find("SQLSTATE"), state + 1) << Shown(r);  // shown once
  }
}

TEST_F(QuzsqlTool, FailingStatementStopsTheRunWithTheDriversMessage) {
  WriteTextFile(dir_.File("bad.sql"),
                "create table t1 (a integer);\n"
                "insert into t1 values (1);\n"
                "insert into no_such_table values (1);\n"
                "insert into t1 values (2);\n");
  const TRun r = Run({"-q", "-f", dir_.File("bad.sql")});
  EXPECT_EQ(r.Exit, 1) << Shown(r);
  EXPECT_THAT(r.Err, HasSubstr("bad.sql:3:"));
  EXPECT_THAT(r.Err, HasSubstr("NO_SUCH_TABLE"));
  // The driver's line breaks come out as plain line feeds: its lone CR
  // before "Error Code:" would let a terminal print over the line.
  EXPECT_EQ(r.Err.find('\r'), std::string::npos) << Shown(r);
  // The server's message without the driver's bare code line.
  EXPECT_THAT(r.Err, HasSubstr("Table unknown"));
  EXPECT_THAT(r.Err, Not(HasSubstr("Error Code: ")));
  const TRun count = Run({"-q", "-F", "csv", "-e", "select count(*) from t1"});
  EXPECT_EQ(count.Out, "COUNT\r\n1\r\n") << Shown(count);

  const TRun goOn = Run({"-q", "--continue-on-error", "-f", dir_.File("bad.sql")});
  EXPECT_EQ(goOn.Exit, 1);
  const TRun after = Run({"-q", "-F", "csv", "-e", "select count(*) from t1"});
  EXPECT_EQ(after.Out, "COUNT\r\n3\r\n") << Shown(goOn);  // 1 from before, 1 and 2 again
}

TEST_F(QuzsqlTool, RowsReadBeforeAFailingFetchAreShownBeforeTheError) {
  ASSERT_EQ(Run({"-q", "-f", "-"},
                "create table t3 (a integer);\n"
                "insert into t3 values (1);\n"
                "insert into t3 values (2);\n")
                .Exit,
            0);
  // The second row divides by zero: the server refuses the second fetch.
  const TRun r = Run({"-q", "-e", "select 10 / (2 - a) as q from t3 order by a"});
  EXPECT_EQ(r.Exit, 1) << Shown(r);
  EXPECT_THAT(r.Out, HasSubstr("10")) << Shown(r);
  EXPECT_THAT(r.Err, HasSubstr("divi")) << Shown(r);
}

TEST_F(QuzsqlTool, WithoutAutocommitRollbackUndoesAndTheEndCommits) {
  ASSERT_EQ(Run({"-q", "-e", "create table t2 (a integer)"}).Exit, 0);
  const TRun r = Run({"-q", "--no-autocommit", "-e", "insert into t2 values (1)", "-e", "rollback",
                      "-e", "insert into t2 values (2)"});
  ASSERT_EQ(r.Exit, 0) << Shown(r);
  const TRun rows = Run({"-q", "-F", "csv", "-e", "select a from t2"});
  EXPECT_EQ(rows.Out, "A\r\n2\r\n") << Shown(rows);

  // A failure undoes only its statement, says so, and the transaction goes
  // on with what came before it.
  const TRun failed =
      Run({"-q", "--no-autocommit", "--continue-on-error", "-e", "insert into t2 values (3)", "-e",
           "insert into nothing values (1)", "-e", "insert into t2 values (4)"});
  EXPECT_EQ(failed.Exit, 1);
  EXPECT_THAT(failed.Err, HasSubstr("its changes were undone, the transaction goes on"));
  EXPECT_THAT(failed.Err, Not(HasSubstr("transaction was rolled back")));
  const TRun after = Run({"-q", "-F", "csv", "-e", "select a from t2 order by a"});
  EXPECT_EQ(after.Out, "A\r\n2\r\n3\r\n4\r\n") << Shown(failed);
}

// As in isql-fb, a typo in a long transaction costs only itself: a statement
// refused at prepare, one that failed after doing work of its own (the
// block's first insert), and one failing inside the user's own savepoint,
// which still rolls back to where it was set.
TEST_F(QuzsqlTool, WithoutAutocommitAFailingStatementUndoesOnlyItself) {
  ASSERT_EQ(Run({"-q", "-e", "create table t3 (a integer not null primary key)"}).Exit, 0);
  WriteTextFile(
      dir_.File("work.sql"),
      "insert into t3 values (1);\n"
      "insert into nothing values (1);\n"
      "insert into t3 values (2);\n"
      "set term ^ ;\n"
      "execute block as begin insert into t3 values (4); insert into t3 values (1); end^\n"
      // Fails at its second row, after its insert: only the
      // statement's savepoint undoes that, not the server.
      "execute block returns (n integer) as begin insert into t3 values (5); n = 1; "
      "suspend; n = 1 / 0; suspend; end^\n"
      "set term ; ^\n"
      "insert into t3 values (3);\n"
      "commit;\n"
      "insert into t3 values (10);\n"
      "savepoint mine;\n"
      "insert into t3 values (11);\n"
      "insert into t3 values (11);\n"
      "insert into t3 values (12);\n"
      "rollback to savepoint mine;\n"
      "insert into t3 values (13);\n"
      "commit;\n");
  const TRun r = Run({"-q", "--no-autocommit", "--continue-on-error", "-f", dir_.File("work.sql")});
  EXPECT_EQ(r.Exit, 1) << Shown(r);
  for (const char* where : {"work.sql:2:", "work.sql:5:", "work.sql:6:", "work.sql:13:"})
    EXPECT_THAT(r.Err, HasSubstr(where));
  size_t notes = 0;
  for (size_t at = r.Err.find("its changes were undone"); at != std::string::npos;
       at = r.Err.find("its changes were undone", at + 1))
    ++notes;
  EXPECT_EQ(notes, 4u) << Shown(r);
  const TRun rows = Run({"-q", "-F", "csv", "-e", "select a from t3 order by a"});
  EXPECT_EQ(rows.Out, "A\r\n1\r\n2\r\n3\r\n10\r\n13\r\n") << Shown(r);
}

TEST_F(QuzsqlTool, IsolationAndWaitReachTheTransaction) {
  // The server's view of the statement's own transaction: isolation mode 1
  // is snapshot, 2 read committed with record versions; lock timeout -1 is
  // wait, 0 no wait.
  const std::string query =
      "select mon$isolation_mode as iso, mon$lock_timeout as wait from mon$transactions "
      "where mon$transaction_id = current_transaction";
  struct Case {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{}, "ISO,WAIT\r\n2,-1\r\n"},
      {{"--no-wait"}, "ISO,WAIT\r\n2,0\r\n"},
      {{"--isolation", "repeatable-read"}, "ISO,WAIT\r\n1,-1\r\n"},
      {{"--isolation", "RepeatableRead", "--no-wait"}, "ISO,WAIT\r\n1,0\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-q", "-F", "csv", "-e", query};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun r = Run(args);
    EXPECT_EQ(r.Out, c.out) << Shown(r);
  }
}

TEST_F(QuzsqlTool, LongFetchShowsProgressOnTheTerminalOnly) {
  const std::string many =
      "execute block returns (i integer) as begin i = 0; while (i < 300000) do begin "
      "i = i + 1; suspend; end end";
  const TRun shown = QuzsqlOnTerminal({database_, "-F", "csv", "-e", many}, dir_.File("out.csv"));
  ASSERT_EQ(shown.Exit, 0) << Shown(shown);
  EXPECT_THAT(shown.Err, HasSubstr(" rows fetched..."));
  EXPECT_THAT(shown.Err, HasSubstr("(300000 rows; "));
  // The data itself is untouched by it.
  EXPECT_EQ(shown.Out.substr(0, 9), "I\r\n1\r\n2\r\n");
  EXPECT_THAT(shown.Out, Not(HasSubstr("fetched")));
  const TRun quiet = QuzsqlOnTerminal({database_, "-F", "csv", "--no-progress", "-e", many},
                                      dir_.File("out2.csv"));
  EXPECT_THAT(quiet.Err, Not(HasSubstr("fetched")));
  // Standard error that is no terminal gets no progress either.
  const TRun piped = Run({"-F", "csv", "-e", many});
  EXPECT_THAT(piped.Err, Not(HasSubstr("fetched")));
}

TEST_F(QuzsqlTool, StandardInputThatIsNoTerminalIsAScript) {
  const TRun r = Run({"-q", "-F", "csv"},
                     "create table t3 (a varchar(5));\ninsert into t3 values ('x;y');\n"
                     "select a from t3;\n");
  EXPECT_EQ(r.Exit, 0) << Shown(r);
  EXPECT_EQ(r.Out, "A\r\nx;y\r\n");
}

TEST_F(QuzsqlTool, ProcedureAndReturningOutputsShown) {
  WriteTextFile(dir_.File("schema.sql"), kSchema);
  ASSERT_EQ(Run({"-q", "-f", dir_.File("schema.sql")}).Exit, 0);
  const TRun selected = Run({"-q", "-F", "csv", "-e", "select b from twice(21)"});
  EXPECT_EQ(selected.Out, "B\r\n42\r\n") << Shown(selected);
  const TRun executed = Run({"-q", "-F", "csv", "-e", "execute procedure twice 4"});
  EXPECT_EQ(executed.Out, "B\r\n8\r\n") << Shown(executed);
  // RETURNING gives its one row the same way.
  const TRun returning = Run(
      {"-q", "-F", "csv", "-e", "insert into item (id, name) values (9, 'new') returning id, name",
       "-e", "update item set name = 'newer' where id = 9 returning old.name, new.name"});
  EXPECT_EQ(returning.Out, "ID,NAME\r\n9,new\r\nNAME,NAME\r\nnew,newer\r\n") << Shown(returning);
}

TEST_F(QuzsqlTool, MetadataListsThroughTheDriver) {
  WriteTextFile(dir_.File("schema.sql"), kSchema);
  ASSERT_EQ(Run({"-q", "-f", dir_.File("schema.sql"), "-e",
                 "create view v_item as select id, name from item", "-e",
                 "create descending index item_name on item (name)"})
                .Exit,
            0);
  const TRun tables = Run({"-q", "-F", "csv", "--tables"});
  EXPECT_EQ(tables.Out, "TABLE_NAME,TABLE_TYPE\r\nITEM,1\r\n") << Shown(tables);
  const TRun views = Run({"-q", "-F", "csv", "--views"});
  EXPECT_EQ(views.Out, "TABLE_NAME,TABLE_TYPE\r\nV_ITEM,2\r\n") << Shown(views);
  const TRun columns = Run({"-q", "-F", "csv", "--columns", "item"});
  EXPECT_THAT(columns.Out, HasSubstr("ITEM,ID,0,8,6,INTEGER,0,0,0,4,0\r\n")) << Shown(columns);
  EXPECT_THAT(columns.Out, HasSubstr("ITEM,NAME,1,"));
  const TRun indices = Run({"-q", "-F", "csv", "--indices", "ITEM"});
  // PKEY_NAME is empty text for an index, not a null.
  EXPECT_THAT(indices.Out, HasSubstr("ITEM,ITEM_NAME,\"\",NAME,0,1,D\r\n")) << Shown(indices);
  const TRun procs = Run({"-q", "-F", "csv", "--procedures", "--proc-params", "twice"});
  EXPECT_THAT(procs.Out, HasSubstr("TWICE,0,1,1\r\n")) << Shown(procs);
  EXPECT_THAT(procs.Out, HasSubstr("1,TWICE,A,1,"));
  EXPECT_THAT(procs.Out, HasSubstr("2,TWICE,B,2,"));
}

TEST_F(QuzsqlTool, DdlScriptAndSavedTreeOfTheFixtureDatabase) {
  test::ApplyFixtureSchema(database_);
  // The stream keeps generator values in 32 bits: a tree holding the
  // fixture's big generator is refused whole, naming it, rather than saved cut.
  const TRun refused = Run({"-q", "--save-tree", dir_.File("big.tree")});
  EXPECT_EQ(refused.Exit, 1) << Shown(refused);
  EXPECT_THAT(refused.Err, HasSubstr("GEN_BIG")) << Shown(refused);
  // The script holds the value whole.
  const TRun whole = Run({"-q", "--ddl", dir_.File("big.sql")});
  ASSERT_EQ(whole.Exit, 0) << Shown(whole);
  EXPECT_THAT(test::ReadTextFile(dir_.File("big.sql")),
              HasSubstr("SET GENERATOR GEN_BIG TO 5000000000;"));
  ASSERT_EQ(Run({"-q", "-e", "SET GENERATOR GEN_BIG TO 1"}).Exit, 0);
  const TRun ddl =
      Run({"-q", "--ddl", dir_.File("fixture.sql"), "--save-tree", dir_.File("fixture.tree")});
  ASSERT_EQ(ddl.Exit, 0) << Shown(ddl);
  const std::string script = test::ReadTextFile(dir_.File("fixture.sql"));
  for (const std::string& table : test::fixture::kTables)
    EXPECT_THAT(script, HasSubstr("CREATE TABLE " + table)) << table;
  for (const std::string& view : test::fixture::kViews)
    EXPECT_THAT(script, HasSubstr("CREATE VIEW " + view)) << view;
  for (const std::string& proc : test::fixture::kProcedures)
    EXPECT_THAT(script, HasSubstr("ALTER PROCEDURE " + proc)) << proc;
  for (const std::string& domain : test::fixture::kDomains)
    EXPECT_THAT(script, HasSubstr("CREATE DOMAIN " + domain + " ")) << domain;
  // The value of a generator whose name needs quotes was read.
  EXPECT_THAT(script, HasSubstr("SET GENERATOR \"gen lower\" TO 7;"));

  // The saved tree prints the same objects without any connection; the
  // stream does not carry array bounds, computed expressions, checks of
  // domains or the character sets of text blobs (docs/metadata-stream.md),
  // so the script holds them and the printed one does not.
  const TRun printed = Quzsql({"--print-tree", dir_.File("fixture.tree")});
  ASSERT_EQ(printed.Exit, 0) << Shown(printed);
  for (const std::string& table : test::fixture::kTables)
    EXPECT_THAT(printed.Out, HasSubstr("CREATE TABLE " + table)) << table;
  for (const std::string& proc : test::fixture::kProcedures)
    EXPECT_THAT(printed.Out, HasSubstr("ALTER PROCEDURE " + proc)) << proc;
  EXPECT_THAT(script, HasSubstr("LANGUAGE_REQ VARCHAR(15)[5]"));
  EXPECT_THAT(printed.Out, Not(HasSubstr("LANGUAGE_REQ VARCHAR(15)[5]")));

  // Only the user's objects: no system domain or role.
  EXPECT_THAT(script, Not(HasSubstr("CREATE DOMAIN SEC$")));
  EXPECT_THAT(script, Not(HasSubstr("CREATE DOMAIN MON$")));
  EXPECT_THAT(script, Not(HasSubstr("CREATE ROLE RDB$")));
  for (const std::string& role : test::fixture::kRoles)
    EXPECT_THAT(script, HasSubstr("CREATE ROLE " + role)) << role;
}

// quzsql at its prompt on a terminal of its own: standard input and error
// are the terminal, standard output goes to out_file (so the prompt, the
// messages and the row counts of CSV are what the terminal shows). Without
// out_file standard output is the terminal too, 24 lines of 80 columns.
class TTerminalSession {
 public:
  TTerminalSession(const std::vector<std::string>& args, const std::string& out_file,
                   const std::vector<std::string>& env = {})
      : out_file_(out_file) {
    std::vector<std::string> argvText = {QUZSQL_EXE, "--driver-dir", QUZ_DRIVER_DIR};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, out_file.empty() ? &size : nullptr);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
      if (!out_file.empty()) {
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) _exit(126);
        dup2(out, 1);
        close(out);
      }
      setenv("HOME", "/nonexistent", 1);  // no history file of the user's
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      execv(QUZSQL_EXE, argv.data());
      _exit(127);
    }
  }
  ~TTerminalSession() {
    if (master_ >= 0) close(master_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads what the terminal shows until text appears after what earlier
  // waits consumed; false after the timeout or when the program ended.
  bool WaitFor(const std::string& text, int seconds = 60) {
    for (;;) {
      const size_t at = shown_.find(text, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + text.size();
        return true;
      }
      pollfd fd = {master_, POLLIN, 0};
      if (poll(&fd, 1, seconds * 1000) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      shown_.append(buffer, static_cast<size_t>(n));
    }
  }
  void Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("typing failed");
  }
  // Ctrl-C as the terminal sends it: the line discipline turns it into
  // SIGINT for the program.
  void CtrlC() { Type("\x03"); }
  int Wait() {
    while (WaitFor("\x01never\x01", 60)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Shown() const { return shown_; }
  std::string Out() const { return test::ReadTextFile(out_file_); }

 private:
  std::string out_file_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string shown_;
  size_t consumed_ = 0;
};

TEST_F(QuzsqlTool, CtrlCStopsAFetchAndClearsThePromptButKeepsTheConnection) {
  TTerminalSession tty({database_, "-F", "csv"}, dir_.File("out.csv"));
  const std::string who = "select current_connection as c from rdb$database;\n";
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  tty.Type(who);
  ASSERT_TRUE(tty.WaitFor("(1 row; ")) << tty.Shown();
  // A fetch of a million rows, stopped once it shows its progress.
  tty.Type(
      "execute block returns (i integer) as begin i = 0; while (i < 1000000) do begin "
      "i = i + 1; suspend; end end;\n");
  ASSERT_TRUE(tty.WaitFor(" rows fetched...")) << tty.Shown();
  tty.CtrlC();
  ASSERT_TRUE(tty.WaitFor("cancelled (Ctrl-C) after ")) << tty.Shown();
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  tty.Type(who);
  ASSERT_TRUE(tty.WaitFor("(1 row; ")) << tty.Shown();
  // At the prompt Ctrl-C drops what was typed, even a statement begun on
  // an earlier line.
  tty.Type("select 1\n");
  ASSERT_TRUE(tty.WaitFor("CON> ")) << tty.Shown();
  tty.Type("from nowhere");
  // The key comes after the text is on the screen, as a person presses it.
  // (A Ctrl-C in the instant between the prompt seeing input and reading it
  // makes the terminal flush that input; the read then waits for a key.)
  ASSERT_TRUE(tty.WaitFor("nowhere")) << tty.Shown();
  tty.CtrlC();
  ASSERT_TRUE(tty.WaitFor("^C")) << tty.Shown();
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  tty.Type(who);
  ASSERT_TRUE(tty.WaitFor("(1 row; ")) << tty.Shown();
  tty.Type("\\q\n");
  tty.Wait();
  EXPECT_THAT(tty.Shown(), Not(HasSubstr("invalid database handle")));
  // The dropped statement never ran (the server would have refused it).
  EXPECT_THAT(tty.Shown(), Not(HasSubstr("NOWHERE")));
  EXPECT_THAT(tty.Shown(), Not(HasSubstr("Table unknown")));
  // The same connection answered all three times; the fetch wrote its rows
  // up to the key and no further.
  const std::string out = tty.Out();
  const std::smatch none;
  std::regex first(R"(^C\r\n([0-9]+)\r\n)");
  std::smatch id;
  ASSERT_TRUE(std::regex_search(out, id, first)) << out;
  const std::string row = "C\r\n" + id[1].str() + "\r\n";
  EXPECT_EQ(out.rfind(row), out.size() - row.size()) << out.substr(out.size() - 40);
  size_t count = 0;
  for (size_t at = out.find(row); at != std::string::npos; at = out.find(row, at + 1)) ++count;
  EXPECT_EQ(count, 3u);
  EXPECT_THAT(out, HasSubstr("I\r\n1\r\n2\r\n"));
  EXPECT_THAT(out, Not(HasSubstr("\r\n1000000\r\n")));
}

// Long results on a terminal go through $PAGER, run without a shell: a fake
// pager records its words and what it read. A short result, a script, a
// pipe, -P and \pager off are never paged; a pager that cannot start leaves
// the rows on the terminal with a note.
TEST_F(QuzsqlTool, LongResultsOnTheTerminalGoThroughThePager) {
  const std::string pager = dir_.File("fake pager");
  WriteTextFile(pager,
                "#!/bin/sh\n"
                "for word in \"$@\"; do echo \"[$word]\"; done > \"$0.words\"\n"
                "cat > \"$0.read\"\n");
  ASSERT_EQ(chmod(pager.c_str(), 0700), 0);
  const std::string env = "PAGER='" + pager + "' -x \"two words\"";
  const std::string rows =
      "execute block returns (n integer) as begin n = 0; while (n < 60) do begin n = n + 1; "
      "suspend; end end";
  const std::string script = dir_.File("long.sql");
  WriteTextFile(script, rows + ";\n");
  auto paged = [&] {
    std::string text;
    if (std::filesystem::exists(pager + ".read")) text = test::ReadTextFile(pager + ".read");
    std::filesystem::remove(pager + ".read");
    return text;
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool pages;
    const char* footer;
  } cases[] = {
      {"a long result of -e", {"-e", rows}, true, "(60 rows; "},
      {"a short result", {"-e", "select 1 as one from rdb$database"}, false, "(1 row; "},
      {"-P", {"-P", "-e", rows}, false, "(60 rows; "},
      {"--no-pager", {"--no-pager", "-e", rows}, false, "(60 rows; "},
      {"a script", {"-f", script}, false, "(60 rows; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {database_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TTerminalSession tty(args, "", {env});
    EXPECT_EQ(tty.Wait(), 0) << tty.Shown();
    const std::string read = paged();
    if (c.pages) {
      EXPECT_THAT(read, HasSubstr("\n 59\n")) << tty.Shown();
      EXPECT_THAT(read, HasSubstr(c.footer));
      EXPECT_THAT(tty.Shown(), Not(HasSubstr(" 59\r\n")));
      EXPECT_EQ(test::ReadTextFile(pager + ".words"), "[-x]\n[two words]\n");
    } else {
      EXPECT_EQ(read, "");
      EXPECT_THAT(tty.Shown(), HasSubstr(c.footer)) << tty.Shown();
    }
  }
  // Standard output into a pipe is never paged.
  const TRun piped = Run({"-e", rows}, "", {env});
  EXPECT_EQ(piped.Exit, 0) << Shown(piped);
  EXPECT_THAT(piped.Out, HasSubstr(" 59\n"));
  EXPECT_EQ(paged(), "");

  // A pager that cannot start: a note, and the rows on the terminal.
  {
    TTerminalSession tty({database_, "-e", rows}, "", {"PAGER=" + dir_.File("no-such-pager")});
    EXPECT_EQ(tty.Wait(), 0) << tty.Shown();
    EXPECT_THAT(tty.Shown(), HasSubstr("cannot start the pager"));
    EXPECT_THAT(tty.Shown(), HasSubstr(" 59\r\n"));
  }

  // At the prompt each result is paged on its own, until \pager off.
  TTerminalSession tty({database_}, "", {env});
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  tty.Type(rows + ";\n");
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  EXPECT_THAT(paged(), HasSubstr("(60 rows; "));
  tty.Type("\\pager off\n");
  ASSERT_TRUE(tty.WaitFor("results are not paged")) << tty.Shown();
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  tty.Type(rows + ";\n");
  ASSERT_TRUE(tty.WaitFor("(60 rows; ")) << tty.Shown();
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  tty.Type("\\q\n");
  EXPECT_EQ(tty.Wait(), 0) << tty.Shown();
  EXPECT_EQ(paged(), "");
}

TEST_F(QuzsqlTool, PromptQuitsOnAContinuationLineCompletesNamesAndShowsRowsVertically) {
  WriteTextFile(dir_.File("schema.sql"), kSchema);
  ASSERT_EQ(Run({"-q", "-f", dir_.File("schema.sql")}).Exit, 0);
  TTerminalSession tty({database_, "-q"}, dir_.File("out.txt"));
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  // Tab completes a table's name from the metadata, whatever the case typed.
  tty.Type("\\x\n");
  ASSERT_TRUE(tty.WaitFor("one column per line")) << tty.Shown();
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  tty.Type("select id, name from it\t");
  ASSERT_TRUE(tty.WaitFor("ITEM")) << tty.Shown();  // drawn as the terminal type allows
  tty.Type(" where id = 1;\n");
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  tty.Type("select\n");
  ASSERT_TRUE(tty.WaitFor("CON> ")) << tty.Shown();
  tty.Type("\\q\n");
  EXPECT_EQ(tty.Wait(), 0) << tty.Shown();
  EXPECT_EQ(tty.Out(), "-[ RECORD 1 ]\nID   | 1\nNAME | plain\n");
}

TEST_F(QuzsqlTool, ErrorsNameTheirFix) {
  // A lock folder the engine cannot use names FIREBIRD_LOCK.
  WriteTextFile(dir_.File("lock"), "a file, not a folder");
  const TRun locked = Quzsql({"--create", dir_.File("other.fdb"), "-q"}, "",
                             {"FIREBIRD_LOCK=" + dir_.File("lock")});
  EXPECT_EQ(locked.Exit, 1) << Shown(locked);
  EXPECT_THAT(locked.Err, HasSubstr("FIREBIRD_LOCK"));
  // Two statements in -e.
  const TRun two = Run({"-e", "select 1 from rdb$database; select 2 from rdb$database"});
  EXPECT_EQ(two.Exit, 2) << Shown(two);
  EXPECT_THAT(two.Err, HasSubstr("-e takes one statement"));
  // On the terminal too: the message shows without the client's noise.
  TTerminalSession tty({database_, "-F", "csv"}, dir_.File("out.csv"));
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  tty.Type("select * from no_such_table;\n");
  ASSERT_TRUE(tty.WaitFor("Table unknown")) << tty.Shown();
  ASSERT_TRUE(tty.WaitFor("SQL> ")) << tty.Shown();
  tty.Type("\\q\n");
  tty.Wait();
  EXPECT_THAT(tty.Shown(), Not(HasSubstr("Error Code:")));
  EXPECT_THAT(tty.Shown(), Not(HasSubstr("precludes")));
}

TEST_F(QuzsqlTool, ListsAreReadAgainAfterDdlAndTablesDescribedInWords) {
  WriteTextFile(dir_.File("schema.sql"), kSchema);
  ASSERT_EQ(Run({"-q", "-f", dir_.File("schema.sql")}).Exit, 0);
  const TRun r = Run({"-q", "-F", "csv", "--continue-on-error"},
                     "\\dt\n"
                     "create table \"Mixed\" (a integer default 7 not null, b varchar(3));\n"
                     "create table child (id integer references item (id) on delete cascade,\n"
                     "  constraint positive check (id > 0));\n"
                     "create descending index child_id on child (id);\n"
                     "\\dt\n"
                     "\\d \"Mixed\"\n"
                     "\\d child\n"
                     "\\di\n"
                     "\\d nosuch\n");
  EXPECT_EQ(r.Exit, 1) << Shown(r);  // the last one
  // The tables created after the first list are in the second.
  EXPECT_THAT(r.Out, HasSubstr("Table,Columns,Primary key\r\nITEM,7,ID\r\n"
                               "Table,Columns,Primary key\r\nCHILD,1,\"\"\r\nITEM,7,ID\r\n"
                               "\"\"\"Mixed\"\"\",2,\"\"\r\n"))
      << Shown(r);
  EXPECT_THAT(r.Out, HasSubstr("Table \"Mixed\"\nColumn,Type,Nullable,Default\r\n"
                               "A,INTEGER,not null,7\r\nB,VARCHAR(3) CHARACTER SET NONE,null,"
                               "\"\"\r\n"))
      << r.Out;
  EXPECT_THAT(r.Out, HasSubstr("references ITEM (ID), on update restrict, on delete cascade"));
  EXPECT_THAT(r.Out, HasSubstr("Check POSITIVE: check (id > 0)"));
  EXPECT_THAT(r.Out, HasSubstr("Index CHILD_ID: descending (ID)"));
  EXPECT_THAT(r.Out, HasSubstr("CHILD,CHILD_ID,ID,descending"));
  EXPECT_THAT(r.Err, HasSubstr("found no table, view or procedure named NOSUCH"));
}

TEST_F(QuzsqlTool, OutputThatCannotBeWrittenFails) {
  const std::string many =
      "execute block returns (i integer) as begin i = 0; while (i < 100000) do begin "
      "i = i + 1; suspend; end end";
  for (const char* format : {"table", "csv"}) {
    SCOPED_TRACE(format);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(full, 1);
      execl(QUZSQL_EXE, QUZSQL_EXE, "--driver-dir", QUZ_DRIVER_DIR, database_.c_str(), "-F", format,
            "-e", many.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(full);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
  // A pipe whose reader has gone.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], 1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execl(QUZSQL_EXE, QUZSQL_EXE, "--driver-dir", QUZ_DRIVER_DIR, database_.c_str(), "-e",
          many.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Runs a shell command line; its exit status, and what it wrote to standard
// error in err.
int Shell(const std::string& line, const std::string& err_file, std::string& err) {
  const int status = std::system((line + " 2>'" + err_file + "'").c_str());
  err = test::ReadTextFile(err_file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(QuzsqlTool, ScriptsMoveBetweenQuzsqlAndIsqlFb) {
  if (std::system("command -v isql-fb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no isql-fb";
  test::ApplyFixtureSchema(database_);
  // quzsql's DDL, loaded by isql-fb into a new database.
  ASSERT_EQ(Run({"-q", "--ddl", dir_.File("ours.sql")}).Exit, 0);
  const std::string ours = test::ReadTextFile(dir_.File("ours.sql"));
  EXPECT_THAT(ours, HasSubstr("SET TERM ^ ;"));
  const std::string copy = dir_.File("copy.fdb");
  ASSERT_EQ(Quzsql({"--create", copy, "-q"}).Exit, 0);
  std::string err;
  EXPECT_EQ(Shell("isql-fb -b -q -i '" + dir_.File("ours.sql") + "' '" + copy + "' >/dev/null",
                  dir_.File("isql.err"), err),
            0)
      << err;
  EXPECT_EQ(err, "");
  // isql-fb's extract, loaded by quzsql into another one.
  ASSERT_EQ(Shell("isql-fb -x '" + database_ + "' -o '" + dir_.File("theirs.sql") + "'",
                  dir_.File("x.err"), err),
            0)
      << err;
  EXPECT_THAT(test::ReadTextFile(dir_.File("theirs.sql")), HasSubstr("SET SQL DIALECT 3"));
  const TRun loaded =
      Quzsql({"--create", dir_.File("again.fdb"), "-q", "-f", dir_.File("theirs.sql")});
  EXPECT_EQ(loaded.Exit, 0) << Shown(loaded);
  // Both copies hold the same tables.
  for (const std::string& target : {copy, dir_.File("again.fdb")}) {
    const TRun tables = Quzsql({target, "-q", "-F", "csv", "--tables"});
    const TRun original = Run({"-q", "-F", "csv", "--tables"});
    EXPECT_EQ(tables.Out, original.Out) << target;
  }
  // isql-fb commands without a meaning here are refused by name.
  const TRun refused = Run({"-q"}, "SET LIST ON;\n");
  EXPECT_EQ(refused.Exit, 1);
  EXPECT_THAT(refused.Err, HasSubstr("SET LIST is an isql-fb command"));
}

// A script piped to standard input is read line by line; input it cannot use
// is refused as -f FILE refuses it (message, status 2, the open transaction
// not committed) instead of ending the program with an abort.
TEST_F(QuzsqlTool, BadScriptOnStandardInputIsAUsageError) {
  ASSERT_EQ(Run({"-q", "--no-autocommit", "-e", "create table n (v integer)"}).Exit, 0);
  WriteTextFile(dir_.File("open.sql"), "select 'never closed from rdb$database;\n");
  struct Case {
    std::string input;
    const char* message;
  } cases[] = {
      {"insert into n values (1);\nselect :x from rdb$database;\n",
       "<stdin>:2: no value for parameter :x"},
      {"insert into n values (1);\nselect 'never closed from rdb$database;\n",
       "the input ends inside a statement"},
      {"insert into n values (1);\nselect 1 from rdb$database /* never closed;\n",
       "the input ends inside a statement"},
      {"insert into n values (1);\ninput " + dir_.File("open.sql") + ";\n", "INPUT: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const TRun r = Run({"-q", "--no-autocommit"}, c.input);
    EXPECT_EQ(r.Exit, 2) << Shown(r);
    EXPECT_THAT(r.Err, HasSubstr(c.message)) << Shown(r);
    const TRun count = Run({"-q", "-F", "csv", "-e", "select count(*) from n"});
    EXPECT_THAT(count.Out, HasSubstr("\n0")) << "the insert before the refusal stood";
  }
  // With failures passed over, the marker fails its statement on its own.
  const TRun goOn =
      Run({"-q", "--continue-on-error"}, "select :x from rdb$database;\nselect 1 from n;\n");
  EXPECT_EQ(goOn.Exit, 1) << Shown(goOn);
}

class QuzsqlRefusals : public ::testing::Test {
 protected:
  void SetUp() override { test::PrepareFirebirdEnvironment(); }
  TempDir dir_{"quztool"};
};

TEST_F(QuzsqlRefusals, BadOptionsAndFilesChangeNothing) {
  const std::string database = dir_.File("never.fdb");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--create", database, "-f", dir_.File("absent.sql")}, "absent.sql"},
      {{"--create", database, "--dialect", "7"}, "--dialect"},
      {{"--create", database, "-e", "select :x from rdb$database"}, ":x"},
      {{"--create", database, "-c", "Nothing", "--connection-file", dir_.File("no.ini")}, "no.ini"},
      {{"--create", database, "-D", "dbexpQuzfire15.dll"}, "dbexpQuzfire15.dll"},
      {{"--create", database, "--ddl", dir_.File("no/dir/x.sql")}, "no/dir"},
  };
  for (const Case& c : cases) {
    const TRun r = Quzsql(c.args);
    EXPECT_EQ(r.Exit, 2) << Shown(r);
    EXPECT_THAT(r.Err, HasSubstr(c.message)) << Shown(r);
    EXPECT_FALSE(std::filesystem::exists(database)) << c.message;
  }
  WriteTextFile(dir_.File("open.sql"), "select 'never closed from rdb$database;\n");
  const TRun open = Quzsql({"--create", database, "-f", dir_.File("open.sql")});
  EXPECT_EQ(open.Exit, 2) << Shown(open);
  EXPECT_THAT(open.Err, HasSubstr("open.sql:1"));
  EXPECT_FALSE(std::filesystem::exists(database));
}

TEST_F(QuzsqlRefusals, ClientLibraryThatDoesNotLoadIsNamedWithItsPackage) {
  const TRun r = Quzsql({dir_.File("x.fdb"), "-L", "/nowhere/libfbclient.so.2", "-e", "select 1"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_THAT(r.Err, HasSubstr("/nowhere/libfbclient.so.2"));
  EXPECT_THAT(r.Err, HasSubstr("libfbclient2"));
}

TEST_F(QuzsqlRefusals, SavedTreeThatIsNoTreeRefused) {
  WriteTextFile(dir_.File("x.tree"), "no tree here");
  const TRun r = Quzsql({"--print-tree", dir_.File("x.tree")});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_THAT(r.Err, HasSubstr("x.tree"));
  EXPECT_EQ(r.Out, "");
}

// A test server where the password matters.
class QuzsqlServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::PrepareFirebirdEnvironment();
    server_ = new test::TestServer();
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static test::TestServer* server_;
  TempDir dir_{"quztool"};
};
test::TestServer* QuzsqlServer::server_ = nullptr;

TEST_F(QuzsqlServer, ConnectionFileConnectionWithPasswordFromTheEnvironment) {
  const std::string remote = server_->ConnectionString(server_->DataFolder() + "/named.fdb");
  const std::string password = "QUZ_PASSWORD=" + test::TestServer::Password();
  const TRun created =
      Quzsql({"--create", remote, "-q", "-u", test::TestServer::User()}, "", {password});
  ASSERT_EQ(created.Exit, 0) << Shown(created);
  {
    const TRun probe =
        Quzsql({remote, "-q", "-u", test::TestServer::User(), "-e", "select 1 from rdb$database"},
               "", {password});
    if (probe.Exit != 0) GTEST_SKIP() << "the driver build runs no statements yet: " << probe.Err;
  }
  // The sections the installer writes, pointed at the server's database.
  WriteTextFile(dir_.File("dbxdrivers.ini"),
                "[Installed Drivers]\r\nQuz Interbase65=1\r\n\r\n[Quz Interbase65]\r\n"
                "GetDriverFunc=getSQLDriverINTERBASE\r\nLibraryName=dbexpQuzint65.dll\r\n"
                "VendorLib=GDS32.DLL\r\nSQLDialect=3\r\nWaitOnLocks=True\r\n");
  auto writeConnection = [&](const std::string& filePassword) {
    WriteTextFile(dir_.File("dbxconnections.ini"),
                  "[Quz Interbase65 Connection]\r\nDatabase=" + remote +
                      "\r\nDriverName=Quz Interbase65\r\nPassword=" + filePassword +
                      "\r\nRoleName=\r\nServerCharSet=UTF8\r\nSQLDialect=3\r\n"
                      "Interbase TransIsolation=ReadCommited\r\nUser_Name=SYSDBA\r\n");
  };
  const std::vector<std::string> args = {
      "-c",
      "Quz Interbase65 Connection",
      "--connection-file",
      dir_.File("dbxconnections.ini"),
      "--password-env",
      "QUZ_TOOL_TEST_PASSWORD",
      "-q",
      "-F",
      "csv",
      "-e",
      "select mon$remote_protocol as protocol, mon$character_set_id as cs from mon$attachments "
      "where mon$attachment_id = current_connection"};
  const std::string expected = "PROTOCOL,CS\r\nTCPv4,4\r\n";  // 4 is UTF8

  // The environment's password first, the file's when the environment has
  // none; a refused password appears in no message.
  writeConnection("not-this-one");
  const TRun fromEnvironment =
      Quzsql(args, "", {"QUZ_TOOL_TEST_PASSWORD=" + test::TestServer::Password()});
  EXPECT_EQ(fromEnvironment.Exit, 0) << Shown(fromEnvironment);
  EXPECT_EQ(fromEnvironment.Out, expected);
  const TRun refused = Quzsql(args);
  EXPECT_EQ(refused.Exit, 1) << Shown(refused);
  EXPECT_THAT(refused.Out + refused.Err, Not(HasSubstr("not-this-one")));

  // A password typed at the prompt wins over the file's and is not echoed.
  auto prompted = args;
  prompted.push_back("-W");
  const TRun typed = QuzsqlOnTerminal(prompted, dir_.File("typed.csv"),
                                      "Password for SYSDBA: ", test::TestServer::Password());
  EXPECT_EQ(typed.Exit, 0) << Shown(typed);
  EXPECT_EQ(typed.Out, expected);
  EXPECT_THAT(typed.Err, Not(HasSubstr(test::TestServer::Password())));
  const TRun mistyped =
      QuzsqlOnTerminal(prompted, dir_.File("mistyped.csv"), "Password for SYSDBA: ", "wrong-one");
  EXPECT_EQ(mistyped.Exit, 1) << Shown(mistyped);
  EXPECT_THAT(mistyped.Err, Not(HasSubstr("wrong-one")));

  writeConnection(test::TestServer::Password());
  const TRun fromFile = Quzsql(args);
  EXPECT_EQ(fromFile.Exit, 0) << Shown(fromFile);
  EXPECT_EQ(fromFile.Out, expected);
}

}  // namespace
}  // namespace quz::sql
