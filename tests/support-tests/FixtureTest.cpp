// The shared fixtures themselves: temporary folders, embedded databases made
// and filled by script, and test servers that really listen, check passwords,
// coexist and stop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "Exception.h"
#include "FirebirdEnv.h"
#include "TestDatabase.h"
#include "TestServer.h"

namespace quz::test {
namespace {

namespace fs = std::filesystem;

// Judges the fixtures by what they leave behind: folders on disk, environment variables, isql
// output, exit codes and process ids. The database tests run scripts on an embedded file of their
// own, while the server tests start a TestServer, take its connection string and run isql against
// it with a login. TestServerTest holds no state, so a value needed after a stop, such as the port
// or process id, is read while the server is up. Where destruction is under test, an inner block
// ends the object's life before the check.
TEST(TempDir, FolderAndItsContentsGoAwayWithTheObject) {
  std::string path;
  {
    TempDir dir("quz-fixture");
    path = dir.Path();
    ASSERT_TRUE(fs::is_directory(path));
    fs::create_directories(dir.File("sub/deeper"));
    WriteTextFile(dir.File("sub/deeper/file.txt"), "x");
    // From here two objects exist for one folder. The moved-from one must end with an empty path,
    // so that only the new owner has a folder to remove when the block closes.
    TempDir moved = std::move(dir);
    EXPECT_TRUE(dir.Path().empty());
    EXPECT_EQ(ReadTextFile(moved.File("sub/deeper/file.txt")), "x");
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(FirebirdEnvironment, ProcessGetsItsOwnConfigurationAndLockFolder) {
  const FirebirdHome& home = PrepareFirebirdEnvironment();
  EXPECT_EQ(std::string(getenv("FIREBIRD")), home.ConfigRoot);
  EXPECT_EQ(std::string(getenv("FIREBIRD_LOCK")), home.LockDir);
  EXPECT_TRUE(fs::is_directory(home.LockDir));
  // Firebird's usual lock folder on Linux; using it would share lock files with other Firebird
  // processes on the machine.
  EXPECT_NE(home.LockDir, "/tmp/firebird");
  EXPECT_TRUE(fs::exists(home.ConfigRoot + "/firebird.conf"));
}

TEST(TestDatabase, ScriptWritesRowsThatReadBack) {
  TestDatabase db;
  ASSERT_TRUE(fs::exists(db.Path()));
  db.Run(
      "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n"
      "COMMIT;\n"
      "INSERT INTO T VALUES (1, 'first');\n"
      "INSERT INTO T VALUES (2, 'it''s second');\n"
      "COMMIT;\n");
  const std::string out = db.Query("SELECT NAME FROM T ORDER BY ID;\n");
  const size_t first = out.find("first");
  const size_t second = out.find("it's second");
  // Both finds must succeed before the positions are compared: npos is the largest size_t, so a
  // missing second row would still pass the less-than check.
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
}

TEST(TestDatabase, OptionsReachTheNewDatabase) {
  // All three values differ from the defaults (8192, 3 and NONE), so an option lost on the way
  // shows up in the output.
  TestDatabase db(DatabaseOptions().WithPageSize(4096).WithDialect(1).WithCharacterSet("WIN1251"));
  const std::string out = db.Query(
      "SELECT 'PS=' || MON$PAGE_SIZE || ';D=' || MON$SQL_DIALECT FROM MON$DATABASE;\n"
      "SELECT 'CS=' || TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE;\n");
  EXPECT_NE(out.find("PS=4096;D=1"), std::string::npos) << out;
  EXPECT_NE(out.find("CS=WIN1251"), std::string::npos) << out;
}

TEST(TestDatabase, FailingStatementIsReportedWithTheServerText) {
  TestDatabase db;
  try {
    // The first statements are valid, so the script gets as far as the INSERT and fails there.
    db.Run("CREATE TABLE T (ID INTEGER);\nCOMMIT;\nINSERT INTO NO_SUCH_TABLE VALUES (1);\n");
    FAIL() << "a failing script passed";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
  }
}

TEST(TestDatabase, NonAsciiCharacterSetsWork) {
  // Character sets outside the engine's builtin few come from the intl
  // module, which only loads from a real file below the configuration root.
  TestDatabase db(DatabaseOptions().WithCharacterSet("UTF8"));
  // The literals are UTF-8 bytes, so the connection must be UTF8 for the engine to convert them to
  // the single-byte columns. The first name shrinks from 7 bytes to 6 and the second from 6 to 5,
  // hence 6/5 below; unconverted text would give 7/6.
  db.Run(
      "CREATE TABLE T (W VARCHAR(10) CHARACTER SET WIN1252, I VARCHAR(10) CHARACTER SET "
      "ISO8859_1);\n"
      "COMMIT;\n"
      "INSERT INTO T VALUES ('M\xC3\xBCller', 'na\xC3\xAFve');\n"
      "COMMIT;\n",
      IsqlOptions().WithCharacterSet("UTF8"));
  const std::string out =
      db.Query("SELECT OCTET_LENGTH(W) || '/' || OCTET_LENGTH(I) FROM T;\n", {});
  EXPECT_NE(out.find("6/5"), std::string::npos) << out;
}

class TestServerTest : public ::testing::Test {
 protected:
  // A database file the server (not this process) may open.
  std::string ServerDatabase(TestServer& server) {
    // The first call creates the file and later calls find it, so a test can ask again after a
    // restart and keep its database.
    const std::string path = server.DataFolder() + "/served.fdb";
    return fs::exists(path) ? path : server.CreateDatabase("served.fdb");
  }
  static IsqlOptions As(const std::string& password) {
    return IsqlOptions().WithLogin(TestServer::User(), password);
  }
};

TEST_F(TestServerTest, AcceptsTheTestPasswordAndRefusesAWrongOne) {
  TestServer server;
  server.Start();
  ASSERT_TRUE(server.Running());
  const std::string target = server.ConnectionString(ServerDatabase(server));
  EXPECT_EQ(target.rfind("127.0.0.1/" + std::to_string(server.Port()) + ":", 0), 0u);

  // The protocol column is null for an embedded attachment, and joining text to null gives null,
  // so the marker appears only when isql really came in over TCP.
  const ProcessResult good =
      RunIsql(target,
              "SELECT 'PROTO=' || TRIM(MON$REMOTE_PROTOCOL) FROM MON$ATTACHMENTS "
              "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION;\n",
              As(TestServer::Password()));
  EXPECT_EQ(good.ExitCode, 0) << good.Output;
  EXPECT_NE(good.Output.find("PROTO=TCPv4"), std::string::npos) << good.Output;

  // Same target as the login that just worked, so the password is the only difference that can
  // cause the refusal.
  const ProcessResult bad =
      RunIsql(target, "SELECT 1 FROM RDB$DATABASE;\n", As(TestServer::Password() + "x"));
  EXPECT_NE(bad.ExitCode, 0) << bad.Output;
  EXPECT_NE(bad.Output.find("password"), std::string::npos) << bad.Output;
}

TEST_F(TestServerTest, TwoServersOnDifferentPortsServeAtTheSameTime) {
  TestServer first;
  TestServer second;
  first.Start();
  second.Start();
  ASSERT_NE(first.Port(), second.Port());
  // Both servers are already up when the first is queried. Matching the reported process id shows
  // that each connection string reaches its own server and not the other one.
  for (TestServer* server : {&first, &second}) {
    const ProcessResult result = RunIsql(server->ConnectionString(ServerDatabase(*server)),
                                         "SELECT 'PID=' || MON$SERVER_PID FROM MON$ATTACHMENTS "
                                         "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION;\n",
                                         As(TestServer::Password()));
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_NE(result.Output.find("PID=" + std::to_string(server->Pid())), std::string::npos)
        << result.Output;
  }
}

TEST_F(TestServerTest, StopEndsTheProcessAndClosesThePort) {
  TestServer server;
  server.Start();
  const pid_t pid = server.Pid();
  const std::string target = server.ConnectionString(ServerDatabase(server));
  server.Stop();
  EXPECT_FALSE(server.Running());
  // Signal 0 delivers nothing and only asks whether the process exists. An ended child that has
  // not been reaped still counts as existing, so this also requires Stop to have collected it.
  EXPECT_NE(kill(pid, 0), 0) << "the server process is still there";
  const ProcessResult refused =
      RunIsql(target, "SELECT 1 FROM RDB$DATABASE;\n", As(TestServer::Password()));
  EXPECT_NE(refused.ExitCode, 0) << refused.Output;
}

TEST_F(TestServerTest, KillEndsTheServerAtOnceAndItStartsAgainOnTheSamePort) {
  TestServer server;
  server.Start();
  const pid_t pid = server.Pid();
  const std::string target = server.ConnectionString(ServerDatabase(server));
  server.Kill();
  EXPECT_FALSE(server.Running());
  EXPECT_NE(kill(pid, 0), 0);
  server.Start();
  // Equal strings mean that address, port and database path all survived the kill, so clients can
  // reuse the old target.
  EXPECT_EQ(server.ConnectionString(ServerDatabase(server)), target);
  const ProcessResult result =
      RunIsql(target, "SELECT 1 FROM RDB$DATABASE;\n", As(TestServer::Password()));
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
}

TEST_F(TestServerTest, RestartMovesToANewPortWhenTheOldOneWasTaken) {
  TestServer server;
  server.Start();
  const int old_port = server.Port();
  server.Kill();
  // Someone else listens on the old port now.
  const int squatter = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(squatter, 0);
  const int yes = 1;
  // Lets bind succeed even if old connections on this port linger in TIME_WAIT.
  setsockopt(squatter, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(old_port));
  ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Binding alone would not be enough: on Linux two sockets that both set SO_REUSEADDR may bind
  // the same port as long as neither is listening.
  ASSERT_EQ(listen(squatter, 1), 0);
  server.Start();
  // Closed only after Start, since the port must stay taken while the server settles on one.
  close(squatter);
  EXPECT_NE(server.Port(), old_port);
  const ProcessResult result = RunIsql(server.ConnectionString(ServerDatabase(server)),
                                       "SELECT 1 FROM RDB$DATABASE;\n", As(TestServer::Password()));
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
}

TEST_F(TestServerTest, DestructorStopsARunningServer) {
  pid_t pid = 0;
  {
    TestServer server;
    server.Start();
    pid = server.Pid();
  }
  EXPECT_NE(kill(pid, 0), 0);
}

}  // namespace
}  // namespace quz::test
