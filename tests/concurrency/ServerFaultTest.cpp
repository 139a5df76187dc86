// The loopback test server killed at the three moments a host meets it:
// while rows are fetched, while an execute runs on the server, and at the
// commit of a begun transaction with rows in it. The call that meets the dead
// server answers with the client's network message, the database component's
// connection-lost event fires once, calls made while the server is down fail
// and reach no dead handle, and once the server is back the host reconnects
// and reads what was committed (nothing of the killed transaction).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "DbxThreads.h"
#include "FirebirdEnv.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "Watchdog.h"

namespace quz::test {
namespace {

// CPU time the process has used, in clock ticks (user and system).
long long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the parenthesised name: state is the 3rd, utime the 14th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoll(field);
    if (number == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

class ServerFault : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Start();
    path_ = server_.CreateDatabase("fault.fdb");
    RunScript(path_, kSchemaScript);  // before the server opens the file
    target_ = server_.ConnectionString(path_);
    connection_ = session_.Connect(target_, TestServer::User(), TestServer::Password());
    TDbxSession::Object(connection_).DataBase().OnConnectionLost = [this](TComponent*) { ++lost_; };
  }
  void TearDown() override {
    connection_.Reset();
    server_.Stop();
  }

  // What the failed call reported is the client's network message, and the
  // event fired once for it.
  void ExpectLostWithNetworkMessage(SQLResult result, const std::string& message) {
    EXPECT_EQ(result, kDbxDriverError) << message;
    EXPECT_TRUE(IsNetworkMessage(message)) << message;
    EXPECT_EQ(lost_.load(), 1) << "the connection-lost event fired " << lost_.load() << " times";
  }

  // While the server is down a new command cannot run: its prepare needs the
  // server, or a transaction the loss ended, and says so; no second
  // lost-connection event, since no connection was there to lose.
  void ExpectNothingRunsWhileDown() {
    Command command = NewCommand(connection_);
    ASSERT_TRUE(command);
    EXPECT_EQ(Prepare(command, "SELECT CAST(COUNT(*) AS INTEGER) FROM ROWS_T"), kDbxDriverError);
    EXPECT_TRUE(TellsOfLostConnection(DbxErrorMessage(command))) << DbxErrorMessage(command);
    EXPECT_EQ(lost_.load(), 1);
  }

  // Restarts the server, attaches again and returns the committed rows of
  // ROWS_T (-1 when it cannot be read).
  int ReconnectAndCountRows() {
    server_.Start();
    EXPECT_EQ(connection_.Call(&ISQLConnectionSlots::connect, target_.c_str(),
                               TestServer::User().c_str(), TestServer::Password().c_str()),
              DBXERR_NONE)
        << DbxErrorMessage(connection_);
    Command command = NewCommand(connection_);
    Cursor cursor;
    if (Prepare(command, "SELECT CAST(COUNT(*) AS INTEGER) FROM ROWS_T") != DBXERR_NONE ||
        Execute(command, cursor) != DBXERR_NONE || Next(cursor) != DBXERR_NONE) {
      ADD_FAILURE() << DbxErrorMessage(command) << DbxErrorMessage(cursor);
      return -1;
    }
    int32_t count = -1;
    std::string error;
    EXPECT_TRUE(ReadInteger(cursor, 1, count, error)) << error;
    EXPECT_EQ(lost_.load(), 1) << "a reconnect fired the connection-lost event";
    return count;
  }

  TDbxSession session_;
  TestServer server_;
  std::string path_;
  std::string target_;
  Connection connection_;
  std::atomic<int> lost_{0};
};

TEST_F(ServerFault, KilledWhileRowsAreFetched) {
  TWatchdog watchdog("a fetch from a killed server");
  Command command = NewCommand(connection_);
  Cursor cursor;
  ASSERT_EQ(Prepare(command, "SELECT N, TRIPLE FROM COUNT_TO(50000000)"), DBXERR_NONE)
      << DbxErrorMessage(command);
  ASSERT_EQ(Execute(command, cursor), DBXERR_NONE) << DbxErrorMessage(command);
  int32_t n = 0;
  SQLResult result = DBXERR_NONE;
  for (int32_t row = 1; row <= 1000000 && result == DBXERR_NONE; ++row) {
    if (row == 10) server_.Kill();
    result = Next(cursor);
    if (result != DBXERR_NONE) break;
    // Rows the client had already received keep coming, right.
    int32_t triple = 0;
    std::string error;
    ASSERT_TRUE(ReadInteger(cursor, 1, n, error) && ReadInteger(cursor, 2, triple, error)) << error;
    ASSERT_EQ(n, row);
    ASSERT_EQ(triple, 3 * row);
  }
  ExpectLostWithNetworkMessage(result, DbxErrorMessage(cursor));
  // The statement is gone with the connection: fetching again fails plainly.
  EXPECT_EQ(Next(cursor), kDbxDriverError);
  EXPECT_NE(DbxErrorMessage(cursor), "");
  ExpectNothingRunsWhileDown();
  cursor.Reset();
  command.Reset();
  EXPECT_EQ(ReconnectAndCountRows(), 0);
}

TEST_F(ServerFault, KilledWhileAnExecuteRunsOnTheServer) {
  TWatchdog watchdog("an execute on a killed server");
  Command command = NewCommand(connection_);
  ASSERT_EQ(Prepare(command, "EXECUTE PROCEDURE SPIN(?)"), DBXERR_NONE) << DbxErrorMessage(command);
  ASSERT_EQ(SetInteger(command, 1, 2147483647), DBXERR_NONE);
  // The killer waits until the server has spent a third of a second on the
  // execute, so the kill lands while it runs.
  std::atomic<bool> executing{false};
  const pid_t server_pid = server_.Pid();
  std::thread killer([&] {
    while (!executing.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long long start = CpuTicks(server_pid);
    const long long third_of_second = sysconf(_SC_CLK_TCK) / 3;
    while (CpuTicks(server_pid) - start < third_of_second)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server_.Kill();
  });
  Cursor cursor;
  executing = true;
  const SQLResult result = Execute(command, cursor);
  killer.join();
  ExpectLostWithNetworkMessage(result, DbxErrorMessage(command));
  EXPECT_FALSE(cursor) << "a failed execute handed out a cursor";
  // Executing again needs the server.
  EXPECT_EQ(Execute(command, cursor), kDbxDriverError);
  EXPECT_NE(DbxErrorMessage(command), "");
  ExpectNothingRunsWhileDown();
  command.Reset();
  EXPECT_EQ(ReconnectAndCountRows(), 0);
}

TEST_F(ServerFault, KilledBeforeTheCommitOfABegunTransaction) {
  TWatchdog watchdog("a commit on a killed server");
  TTransactionDesc desc{1, 0, 0, 0};
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::beginTransaction, &desc), DBXERR_NONE)
      << DbxErrorMessage(connection_);
  for (int32_t id = 1; id <= 3; ++id) {
    Command insert;
    ASSERT_EQ(InsertRow(connection_, insert, id, 0), "");
  }
  server_.Kill();
  const SQLResult result = connection_.Call(&ISQLConnectionSlots::commit, &desc);
  ExpectLostWithNetworkMessage(result, DbxErrorMessage(connection_));
  // A second commit cannot pretend the work was kept: it fails and says
  // why. Rolling back is what the host can still do; it takes the
  // transaction off the list, so new commands run in the default
  // transaction again.
  if (connection_.Call(&ISQLConnectionSlots::commit, &desc) == DBXERR_NONE) {
    ADD_FAILURE() << "a commit after the loss answered success";
  } else {
    EXPECT_TRUE(TellsOfLostConnection(DbxErrorMessage(connection_)))
        << DbxErrorMessage(connection_);
    EXPECT_EQ(connection_.Call(&ISQLConnectionSlots::rollback, &desc), DBXERR_NONE)
        << DbxErrorMessage(connection_);
  }
  ExpectNothingRunsWhileDown();
  EXPECT_EQ(ReconnectAndCountRows(), 0) << "rows of the killed transaction were kept";
}

}  // namespace
}  // namespace quz::test
