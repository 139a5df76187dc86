// A connection torn down while four threads fetch on it, each through a
// command of its own: the server dies under them (a loopback test server
// killed), or the host disconnects. Whichever thread meets the loss first
// runs the teardown while the others hold or wait for their statements'
// locks; the run must end (the watchdog turns a deadlock into a failure with
// every thread's stack), every fetcher must get an error instead of rows or
// a crash, every row read before must hold the right values, and the
// connection must serve again afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DbxThreads.h"
#include "FirebirdEnv.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "Watchdog.h"

namespace quz::test {
namespace {

constexpr int kFetchers = 4;
// Rows a fetcher reads before the teardown may start.
constexpr int kRowsBeforeTeardown = 100;
// Far more rows than a fetcher reads before the teardown reaches it.
constexpr int kRowsOffered = 50000000;

// How one fetcher ended.
struct TFetchOutcome {
  SQLResult last = DBXERR_NONE;  // the first result that was not a row
  std::string message;           // its error text
  int rows = 0;                  // rows read and checked
  std::string wrong;             // a value that was not what it should be
};

// Reads COUNT_TO's rows through a command of its own until a call fails,
// checking each row; counts itself in `ready` once it has read
// kRowsBeforeTeardown rows (or failed before that). Releases its cursor and
// command after the failure, when the connection is already torn down.
void FetchUntilFailure(const Connection& connection, std::atomic<int>& ready,
                       TFetchOutcome& outcome) {
  bool counted = false;
  auto count_ready = [&] {
    if (!counted) ++ready;
    counted = true;
  };
  Command command = NewCommand(connection);
  Cursor cursor;
  if (!command) {
    outcome.last = kDbxDriverError;
    outcome.message = "getSQLCommand: " + DbxErrorMessage(connection);
    count_ready();
    return;
  }
  if (Prepare(command, "SELECT N, TRIPLE, LABEL FROM COUNT_TO(?)") != DBXERR_NONE ||
      SetInteger(command, 1, kRowsOffered) != DBXERR_NONE ||
      Execute(command, cursor) != DBXERR_NONE) {
    outcome.last = kDbxDriverError;
    outcome.message = "before the rows: " + DbxErrorMessage(command);
    count_ready();
    return;
  }
  for (;;) {
    const SQLResult result = Next(cursor);
    if (result != DBXERR_NONE) {
      outcome.last = result;
      outcome.message = DbxErrorMessage(cursor);
      break;
    }
    const int32_t n = outcome.rows + 1;
    int32_t read_n = 0, triple = 0;
    std::string label, error;
    if (!ReadInteger(cursor, 1, read_n, error) || !ReadInteger(cursor, 2, triple, error) ||
        !ReadText(cursor, 3, label, error)) {
      // A read may meet the teardown between next and the value: that is a
      // failure of the call, not a wrong value.
      outcome.last = kDbxDriverError;
      outcome.message = error;
      break;
    }
    if (read_n != n || triple != 3 * n || label != "row " + std::to_string(n)) {
      outcome.wrong = "row " + std::to_string(n) + " read as " + std::to_string(read_n) + ", " +
                      std::to_string(triple) + ", \"" + label + "\"";
      break;
    }
    if (++outcome.rows == kRowsBeforeTeardown) count_ready();
  }
  count_ready();
  cursor.Reset();
  command.Reset();
}

// Waits until every fetcher has read its first rows (or failed).
void WaitForFetchers(const std::atomic<int>& ready) {
  while (ready.load() < kFetchers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The first row of COUNT_TO(3) read through a new command: "" when it holds
// 1, 3, "row 1".
std::string ConnectionServes(const Connection& connection) {
  Command command = NewCommand(connection);
  Cursor cursor;
  if (Prepare(command, "SELECT N, TRIPLE, LABEL FROM COUNT_TO(3)") != DBXERR_NONE ||
      Execute(command, cursor) != DBXERR_NONE)
    return DbxErrorMessage(command);
  if (Next(cursor) != DBXERR_NONE) return "next: " + DbxErrorMessage(cursor);
  int32_t n = 0, triple = 0;
  std::string label, error;
  if (!ReadInteger(cursor, 1, n, error) || !ReadInteger(cursor, 2, triple, error) ||
      !ReadText(cursor, 3, label, error))
    return error;
  if (n != 1 || triple != 3 || label != "row 1") return "the first row is wrong";
  return {};
}

uint32_t NativeHandle(const Connection& connection) {
  uint32_t handle = 12345;
  int16_t length = 0;
  EXPECT_EQ(connection.Call(&ISQLConnectionSlots::GetOption, eConnNativeHandle,
                            static_cast<void*>(&handle), int16_t{4}, &length),
            DBXERR_NONE);
  return handle;
}

void ExpectEveryFetcherFailed(const std::vector<TFetchOutcome>& outcomes) {
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE("fetcher " + std::to_string(i));
    const TFetchOutcome& outcome = outcomes[i];
    EXPECT_EQ(outcome.wrong, "");
    EXPECT_GE(outcome.rows, kRowsBeforeTeardown) << outcome.message;
    EXPECT_EQ(outcome.last, kDbxDriverError)
        << "after " << outcome.rows << " rows: " << outcome.message;
    EXPECT_NE(outcome.message, "");
  }
}

TEST(TeardownWhileFetching, ServerLostWhileFourThreadsFetchOnOneConnection) {
  TDbxSession session;
  TestServer server;
  server.Start();
  const std::string path = server.CreateDatabase("fetch.fdb");
  RunScript(path, kSchemaScript);  // before the server opens the file
  const std::string target = server.ConnectionString(path);
  Connection connection = session.Connect(target, TestServer::User(), TestServer::Password());
  ASSERT_NE(NativeHandle(connection), 0u) << DbxErrorMessage(connection);
  std::atomic<int> lost{0};
  TDbxSession::Object(connection).DataBase().OnConnectionLost = [&](TComponent*) { ++lost; };

  std::vector<TFetchOutcome> outcomes(kFetchers);
  {
    TWatchdog watchdog("four fetchers meeting a lost server");
    std::atomic<int> ready{0};
    std::vector<std::thread> fetchers;
    for (TFetchOutcome& outcome : outcomes)
      fetchers.emplace_back([&] { FetchUntilFailure(connection, ready, outcome); });
    WaitForFetchers(ready);
    server.Kill();
    for (std::thread& fetcher : fetchers) fetcher.join();
  }
  ExpectEveryFetcherFailed(outcomes);
  int network = 0;
  for (const TFetchOutcome& outcome : outcomes) network += IsNetworkMessage(outcome.message);
  EXPECT_GE(network, 1) << "no fetcher was told of the network failure: " << outcomes[0].message;
  EXPECT_EQ(lost.load(), 1) << "the connection-lost event fired " << lost.load() << " times";
  EXPECT_EQ(NativeHandle(connection), 0u) << "the lost attachment is still held";

  // The host ends the connection and attaches again once the server is back.
  EXPECT_EQ(connection.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE)
      << DbxErrorMessage(connection);
  server.Start();
  ASSERT_EQ(connection.Call(&ISQLConnectionSlots::connect, target.c_str(),
                            TestServer::User().c_str(), TestServer::Password().c_str()),
            DBXERR_NONE)
      << DbxErrorMessage(connection);
  EXPECT_EQ(ConnectionServes(connection), "");
  EXPECT_EQ(lost.load(), 1);
  EXPECT_EQ(connection.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE)
      << DbxErrorMessage(connection);
}

TEST(TeardownWhileFetching, DisconnectWhileFourThreadsFetchOnTheConnection) {
  TDbxSession session;
  TestServer server;
  server.Start();
  const std::string path = server.CreateDatabase("fetch.fdb");
  RunScript(path, kSchemaScript);  // before the server opens the file
  const std::string target = server.ConnectionString(path);
  Connection connection = session.Connect(target, TestServer::User(), TestServer::Password());
  ASSERT_NE(NativeHandle(connection), 0u) << DbxErrorMessage(connection);

  std::vector<TFetchOutcome> outcomes(kFetchers);
  SQLResult disconnected = kDbxDriverError;
  {
    TWatchdog watchdog("disconnect under four fetchers");
    std::atomic<int> ready{0};
    std::vector<std::thread> fetchers;
    for (TFetchOutcome& outcome : outcomes)
      fetchers.emplace_back([&] { FetchUntilFailure(connection, ready, outcome); });
    WaitForFetchers(ready);
    disconnected = connection.Call(&ISQLConnectionSlots::disconnect);
    for (std::thread& fetcher : fetchers) fetcher.join();
  }
  EXPECT_EQ(disconnected, DBXERR_NONE) << DbxErrorMessage(connection);
  ExpectEveryFetcherFailed(outcomes);
  EXPECT_EQ(NativeHandle(connection), 0u);

  ASSERT_EQ(connection.Call(&ISQLConnectionSlots::connect, target.c_str(),
                            TestServer::User().c_str(), TestServer::Password().c_str()),
            DBXERR_NONE)
      << DbxErrorMessage(connection);
  EXPECT_EQ(ConnectionServes(connection), "");
  EXPECT_EQ(connection.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE)
      << DbxErrorMessage(connection);
}

}  // namespace
}  // namespace quz::test
