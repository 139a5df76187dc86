// Threads using the driver at once, as a multi-threaded host does: each on a
// connection of its own (transactions begun, committed and rolled back by
// identifier); many on one shared connection with commands of their own,
// either in its default transaction, whose command releases commit
// retaining, or each in a transaction of its own begun on that connection;
// and many creating and releasing commands on one connection. Every row read
// back is checked against what its writer put there, and every case runs
// under a watchdog, so a deadlock fails with the stacks of all threads
// instead of hanging the run.
#include <gtest/gtest.h>

#include <atomic>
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

// Runs `work(worker)` on `threads` threads and waits for all of them.
template <typename F>
void RunWorkers(int threads, F work) {
  std::vector<std::thread> running;
  for (int worker = 0; worker < threads; ++worker) running.emplace_back(work, worker);
  for (std::thread& thread : running) thread.join();
}

// The cases attach through a loopback test server: the engine then runs in
// the server's process, and this one holds only the client, which is what a
// host holds. (An embedded engine in the test process nests more locks per
// thread than ThreadSanitizer can track.)
class SharedConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Start();
    const std::string path = server_.CreateDatabase("shared.fdb");
    // Made and set up locally, before the server opens the file.
    RunScript(path, kSchemaScript);
    WriteAsynchronously(path);
    target_ = server_.ConnectionString(path);
  }

  Connection Connect(bool retain = false) const {
    return session_.Connect(target_, TestServer::User(), TestServer::Password(), retain);
  }

  // The number of ROWS_T rows, read through a command of `connection`.
  static int RowCount(const Connection& connection, const std::string& where = "") {
    Command command = NewCommand(connection);
    Cursor cursor;
    if (Prepare(command, "SELECT CAST(COUNT(*) AS INTEGER) FROM ROWS_T" + where) != DBXERR_NONE ||
        Execute(command, cursor) != DBXERR_NONE || Next(cursor) != DBXERR_NONE) {
      ADD_FAILURE() << DbxErrorMessage(command) << DbxErrorMessage(cursor);
      return -1;
    }
    int32_t count = -1;
    std::string error;
    EXPECT_TRUE(ReadInteger(cursor, 1, count, error)) << error;
    return count;
  }
  // The committed rows, read through a new connection.
  int CommittedRows() const { return RowCount(Connect()); }

  TDbxSession session_;
  TestServer server_;
  std::string target_;
};

TEST_F(SharedConnection, ThreadsOnConnectionsOfTheirOwnCommitAndRollBackBegunTransactions) {
  constexpr int kThreads = 8;
  const int rounds = Scaled(250);
  TFailures failures;
  {
    TWatchdog watchdog("threads on connections of their own");
    RunWorkers(kThreads, [&](int worker) {
      Connection connection = Connect();
      Command select = NewCommand(connection);
      if (Prepare(select, "SELECT ID, TXT, B FROM ROWS_T WHERE ID = ?") != DBXERR_NONE) {
        failures.Add("worker " + std::to_string(worker) + ": " + DbxErrorMessage(select));
        return;
      }
      int committed = 0;
      for (int round = 0; round < rounds; ++round) {
        const std::string where =
            "worker " + std::to_string(worker) + " round " + std::to_string(round) + ": ";
        const int32_t id = worker * 100000 + round;
        TTransactionDesc desc{static_cast<uint32_t>(round + 1), 0, 0, 0};
        if (connection.Call(&ISQLConnectionSlots::beginTransaction, &desc) != DBXERR_NONE) {
          failures.Add(where + "begin: " + DbxErrorMessage(connection));
          return;
        }
        // Made after the begin, the command runs in the begun transaction.
        Command insert;
        std::string error = InsertRow(connection, insert, id, worker);
        if (error.empty()) {
          // The begun transaction sees its own row.
          Command check = NewCommand(connection);
          if (Prepare(check, "SELECT ID, TXT, B FROM ROWS_T WHERE ID = ?") != DBXERR_NONE)
            error = DbxErrorMessage(check);
          else
            error = CheckRow(check, id);
        }
        if (!error.empty()) {
          failures.Add(where + error);
          return;
        }
        insert.Reset();
        // Two rounds of three commit, the third rolls back.
        const bool commit = round % 3 != 2;
        if (connection.Call(commit ? &ISQLConnectionSlots::commit : &ISQLConnectionSlots::rollback,
                            &desc) != DBXERR_NONE) {
          failures.Add(where + (commit ? "commit: " : "rollback: ") + DbxErrorMessage(connection));
          return;
        }
        if (commit) ++committed;
        // The default transaction reads committed rows: the committed row
        // is there, the rolled back one is not.
        error = CheckRow(select, id);
        if (commit != error.empty()) {
          failures.Add(where + (commit ? error : "a rolled back row was read"));
          return;
        }
        if (round % 50 == 49 &&
            RowCount(connection, " WHERE WORKER = " + std::to_string(worker)) != committed) {
          failures.Add(where + "the committed rows do not add up");
          return;
        }
      }
      select.Reset();
      if (connection.Call(&ISQLConnectionSlots::disconnect) != DBXERR_NONE)
        failures.Add("worker " + std::to_string(worker) + ": " + DbxErrorMessage(connection));
    });
  }
  EXPECT_EQ(failures.Count(), 0) << failures.Text();
  int committed_per_worker = 0;
  for (int round = 0; round < rounds; ++round) committed_per_worker += round % 3 != 2;
  EXPECT_EQ(CommittedRows(), kThreads * committed_per_worker);
}

// Eight threads, one connection, the default transaction with commit
// retaining: each round a new insert command is released while the thread's
// select still holds its server statement, so the release commits retaining,
// and the row is read back at once. A release that took the open-statement
// count for zero while another thread held or was making a statement would
// commit fully and close that thread's statement under it, or leave it in an
// ended transaction.
TEST_F(SharedConnection, ThreadsShareOneConnectionWithCommitRetaining) {
  constexpr int kThreads = 8;
  // Two statements a round: the insert and the select of the row.
  const int rounds = Scaled(2000) / 2;
  Connection connection = Connect(/*retain=*/true);
  ASSERT_TRUE(TDbxSession::Object(connection).DefaultTransaction().AutoRetain());
  TFailures failures;
  {
    TWatchdog watchdog("threads sharing one connection");
    RunWorkers(kThreads, [&](int worker) {
      Command select;
      for (int round = 0; round < rounds; ++round) {
        const std::string where =
            "worker " + std::to_string(worker) + " round " + std::to_string(round) + ": ";
        const int32_t id = worker * 100000 + round;
        std::string error;
        // The select lives eight rounds; its release ends the transaction
        // too, fully when no other thread holds a statement at that moment.
        if (round % 8 == 0) {
          select = NewCommand(connection);
          if (Prepare(select, "SELECT ID, TXT, B FROM ROWS_T WHERE ID = ?") != DBXERR_NONE)
            error = "prepare: " + DbxErrorMessage(select);
        }
        Command insert;
        if (error.empty()) error = InsertRow(connection, insert, id, worker);
        if (error.empty()) {
          // Every fourth command is closed first: its release then ends
          // nothing. The others end the transaction as they go.
          if (round % 4 == 3 && insert.Call(&ISQLCommandSlots::close) != DBXERR_NONE)
            error = "close: " + DbxErrorMessage(insert);
          insert.Reset();
        }
        if (error.empty()) error = CheckRow(select, id);
        if (!error.empty()) {
          failures.Add(where + error);
          return;
        }
      }
    });
  }
  EXPECT_EQ(failures.Count(), 0) << failures.Text();
  EXPECT_EQ(TDbxSession::Object(connection).DefaultTransaction().OpenStatements(), 0)
      << "the count of open statements does not return to zero";
  EXPECT_EQ(RowCount(connection), kThreads * rounds);
  ASSERT_EQ(connection.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE)
      << DbxErrorMessage(connection);
  EXPECT_EQ(CommittedRows(), kThreads * rounds) << "committed rows were lost";
}

// Eight threads on one connection, each in a transaction of its own: the
// host begins them first (the connection's list of begun transactions is the
// host's to keep to one thread), each thread binds its commands to its
// transaction by identifier and writes and reads its rows while the others
// do the same, then the host commits half of the transactions and rolls back
// the others.
TEST_F(SharedConnection, ThreadsShareOneConnectionEachInABegunTransaction) {
  constexpr int kThreads = 8;
  const int rounds = Scaled(250);
  Connection connection = Connect();
  std::vector<TTransactionDesc> descs;
  for (int worker = 0; worker < kThreads; ++worker) {
    descs.push_back(TTransactionDesc{static_cast<uint32_t>(100 + worker), 0, 0, 0});
    ASSERT_EQ(connection.Call(&ISQLConnectionSlots::beginTransaction, &descs.back()), DBXERR_NONE)
        << DbxErrorMessage(connection);
  }
  TFailures failures;
  {
    TWatchdog watchdog("threads in begun transactions of one connection");
    RunWorkers(kThreads, [&](int worker) {
      const intptr_t transaction = descs[worker].TransactionID;
      Command insert = NewCommand(connection);
      Command select = NewCommand(connection);
      if (!insert || !select ||
          insert.Call(&ISQLCommandSlots::SetOption, eCommTransactionID, transaction) !=
              DBXERR_NONE ||
          select.Call(&ISQLCommandSlots::SetOption, eCommTransactionID, transaction) !=
              DBXERR_NONE ||
          Prepare(insert, "INSERT INTO ROWS_T (ID, WORKER, TXT, B) VALUES (?, ?, ?, ?)") !=
              DBXERR_NONE ||
          Prepare(select, "SELECT ID, TXT, B FROM ROWS_T WHERE ID = ?") != DBXERR_NONE) {
        failures.Add("worker " + std::to_string(worker) + ": " + DbxErrorMessage(insert) +
                     DbxErrorMessage(select));
        return;
      }
      for (int round = 0; round < rounds; ++round) {
        const int32_t id = worker * 100000 + round;
        // The prepared insert runs again with new values each round.
        Cursor cursor;
        std::string error;
        if (SetInteger(insert, 1, id) != DBXERR_NONE ||
            SetInteger(insert, 2, worker) != DBXERR_NONE ||
            SetText(insert, 3, RowText(id)) != DBXERR_NONE ||
            SetBlob(insert, 4, RowBlob(id)) != DBXERR_NONE ||
            Execute(insert, cursor) != DBXERR_NONE)
          error = "insert: " + DbxErrorMessage(insert);
        if (error.empty()) error = CheckRow(select, id);
        if (!error.empty()) {
          failures.Add("worker " + std::to_string(worker) + " round " + std::to_string(round) +
                       ": " + error);
          return;
        }
      }
    });
  }
  EXPECT_EQ(failures.Count(), 0) << failures.Text();
  for (int worker = 0; worker < kThreads; ++worker) {
    const bool commit = worker % 2 == 0;
    EXPECT_EQ(
        connection.Call(commit ? &ISQLConnectionSlots::commit : &ISQLConnectionSlots::rollback,
                        &descs[worker]),
        DBXERR_NONE)
        << DbxErrorMessage(connection);
  }
  Connection reader = Connect();
  for (int worker = 0; worker < kThreads; ++worker) {
    SCOPED_TRACE("worker " + std::to_string(worker));
    EXPECT_EQ(RowCount(reader, " WHERE WORKER = " + std::to_string(worker)),
              worker % 2 == 0 ? rounds : 0);
  }
}

// Sixteen threads make and release commands on one connection. Each command
// links its statement into the shared default transaction and out again;
// every thousandth also runs a query on the way.
TEST_F(SharedConnection, CommandsMadeAndReleasedOnOneConnectionFromSixteenThreads) {
  constexpr int kThreads = 16;
  const int rounds = Scaled(20000);
  Connection connection = Connect();
  TFailures failures;
  {
    TWatchdog watchdog("command churn on one connection");
    RunWorkers(kThreads, [&](int worker) {
      for (int round = 0; round < rounds; ++round) {
        Command command = NewCommand(connection);
        if (!command) {
          failures.Add("worker " + std::to_string(worker) + ": getSQLCommand failed");
          return;
        }
        if (round % 1000 != 999) continue;
        Cursor cursor;
        int32_t value = 0;
        std::string error;
        const int32_t expected = worker * 1000 + round / 1000;
        if (Prepare(command, "SELECT CAST(N + " + std::to_string(expected) +
                                 " AS INTEGER) FROM COUNT_TO(1)") != DBXERR_NONE ||
            Execute(command, cursor) != DBXERR_NONE || Next(cursor) != DBXERR_NONE) {
          error = DbxErrorMessage(command) + DbxErrorMessage(cursor);
        } else if (ReadInteger(cursor, 1, value, error) && value != expected + 1) {
          error = "read " + std::to_string(value);
        }
        if (!error.empty()) {
          failures.Add("worker " + std::to_string(worker) + " round " + std::to_string(round) +
                       ": " + error);
          return;
        }
      }
    });
  }
  EXPECT_EQ(failures.Count(), 0) << failures.Text();
  TQuzDbxTransaction& transaction = TDbxSession::Object(connection).DefaultTransaction();
  EXPECT_EQ(transaction.StatementCount(), 0) << "a released command's statement is still bound";
  EXPECT_EQ(transaction.OpenStatements(), 0);
  // The connection still serves.
  EXPECT_EQ(RowCount(connection), 0);
  EXPECT_EQ(connection.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE)
      << DbxErrorMessage(connection);
}

}  // namespace
}  // namespace quz::test
