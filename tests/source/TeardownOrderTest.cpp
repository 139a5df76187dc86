// The teardown paths taken while other threads use the connection: a lost
// connection met by one of several fetching threads, a disconnect called
// while threads fetch, a commit that closes the statements of other threads,
// and the count of open statements that decides between a full and a
// retaining commit. Each threaded run is under a watchdog: a lock taken
// against the order (statement, transaction, database, client library)
// hangs it, and the watchdog turns the hang into a failure. Last, what a
// transaction rolled back by the lost-connection teardown answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ComponentFixture.h"
#include "ServedFixture.h"
#include "TestServer.h"
#include "XoQuz.h"
#include "XoQuzStatement.h"

namespace quz {
namespace {

using namespace std::chrono_literals;

// Far more rows than the client buffers ahead, so every fetching thread
// keeps going back to the server.
constexpr const char* kManyRows =
    "SELECT A.RDB$FIELD_NAME FROM RDB$FIELDS A CROSS JOIN RDB$FIELDS B CROSS JOIN RDB$FIELDS C";

// Runs every job on a thread of its own and waits for all of them. A job
// still running after `limit` is a deadlock: the process ends with a message
// (blocked threads cannot be joined), which fails the suite.
void RunUnderWatchdog(const char* what, std::vector<std::function<void()>> jobs,
                      std::chrono::seconds limit = 120s) {
  std::vector<std::future<void>> runs;
  for (auto& job : jobs) runs.push_back(std::async(std::launch::async, std::move(job)));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto& run : runs) {
    if (run.wait_until(deadline) != std::future_status::ready) {
      std::fprintf(stderr, "TeardownOrder: %s did not finish: deadlock\n", what);
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
  for (auto& run : runs) run.get();
}

// Waits, under the same kind of limit, until `condition` holds.
template <typename Condition>
void WaitUntil(const char* what, Condition condition, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "TeardownOrder: %s never happened: deadlock\n", what);
      std::fflush(stderr);
      std::_Exit(1);
    }
    std::this_thread::sleep_for(1ms);
  }
}

// What ended one fetching thread.
struct TOutcome {
  bool ended_by_error = false;
  bool connection_lost = false;  // a lost-line error, or the lost work reported
  std::string message;
};

// Fetches from its own statement on `tr` until an error ends it (or, which
// the tests count as a failure, `limit` rows came without one). `fetching`
// counts the threads that have got their first rows.
TOutcome FetchUntilStopped(TXoQuzTransaction& tr, std::atomic<int>& fetching, int limit) {
  TOutcome outcome;
  try {
    TXoQuzStatement statement;
    statement.SetTransaction(&tr);
    statement.CachedFetch = false;
    statement.SQL().SetText(kManyRows);
    statement.Open(true);
    for (int row = 1; row <= limit; ++row) {
      statement.Fetch();
      if (row == 20) ++fetching;
    }
  } catch (const EQuzError& error) {
    outcome.ended_by_error = true;
    outcome.connection_lost = isc_code::IsConnectionLoss(error.ErrorCode);
    outcome.message = error.Message();
  } catch (const Exception& error) {
    outcome.ended_by_error = true;
    outcome.connection_lost = error.Message() == msg::kConnectionLostRolledBack;
    outcome.message = error.Message();
  }
  return outcome;
}

class ServedTeardown : public testing::ServedTableT {
 protected:
  // The rows of T, read through the server by a connection of its own.
  std::vector<int> Rows() {
    TXoQuzDataBase db;
    Attach(db);
    TXoQuzTransaction tr;
    tr.SetDataBase(&db);
    std::vector<int> rows;
    {
      TXoQuzStatement select;
      select.SetTransaction(&tr);
      select.SQL().SetText("SELECT A FROM T ORDER BY A");
      for (select.Open(true); !select.Eof(); select.Fetch())
        rows.push_back(select.CurrentResult().GetAsInteger(0));
    }
    tr.Commit();
    return rows;
  }
};

TEST_F(ServedTeardown, ALossUnderFourFetchingThreadsTearsDownOnceWithoutHanging) {
  TXoQuzDataBase db;
  Attach(db);
  std::atomic<int> lost{0};
  std::atomic<bool> connected_at_event{true};
  db.OnConnectionLost = [&](TComponent*) {
    connected_at_event = db.Connected();
    ++lost;
  };
  TXoQuzTransaction tr;
  tr.SetDataBase(&db);

  constexpr int kThreads = 4;
  constexpr int kLimit = 5000000;
  std::atomic<int> fetching{0};
  std::vector<TOutcome> outcomes(kThreads);
  std::vector<std::function<void()>> jobs;
  for (int i = 0; i < kThreads; ++i)
    jobs.push_back([&, i] { outcomes[i] = FetchUntilStopped(tr, fetching, kLimit); });
  jobs.push_back([&] {
    WaitUntil("every thread fetching", [&] { return fetching == kThreads; });
    server_.Kill();
  });
  RunUnderWatchdog("fetching threads meeting a lost connection", std::move(jobs));

  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(::testing::Message() << "thread " << i << ": " << outcomes[i].message);
    EXPECT_TRUE(outcomes[i].ended_by_error) << "fetched to the limit over a dead line";
    EXPECT_TRUE(outcomes[i].connection_lost);
  }
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(connected_at_event);
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(tr.TrHandle(), 0u);
  EXPECT_EQ(tr.OpenStatements(), 0);
  EXPECT_TRUE(db.Library().RaiseOnFailure);
  EXPECT_TRUE(tr.LostConnection());
}

// A commit whose work went with the connection: met first by another call,
// the loss rolls the transaction back; the commit must say so, and the next
// statement must not reconnect and start it again as if it were the same
// transaction, until the host reconnects or starts it itself.
TEST_F(ServedTeardown, ACommitAfterTheLossReportsTheWorkRolledBack) {
  enum Resume { kReconnect, kExplicitStart };
  for (Resume resume : {kReconnect, kExplicitStart}) {
    SCOPED_TRACE(resume == kReconnect ? "the host reconnects" : "the host starts it again");
    if (!server_.Running()) server_.Start();
    test::RunScript(
        server_.ConnectionString(path_), "DELETE FROM T;\nCOMMIT;\n",
        test::IsqlOptions().WithLogin(test::TestServer::User(), test::TestServer::Password()));
    TXoQuzDataBase db;
    Attach(db);
    int lost = 0;
    db.OnConnectionLost = [&lost](TComponent*) { ++lost; };
    TXoQuzTransaction tr;
    tr.SetDataBase(&db);
    TXoQuzStatement insert;
    insert.SetTransaction(&tr);
    insert.SQL().SetText("INSERT INTO T VALUES (?)");
    insert.Parameters().SetAsInteger(0, 1);
    insert.Execute();
    TXoQuzStatement probe;
    probe.SetTransaction(&tr);
    probe.SQL().SetText("SELECT COUNT(*) FROM T");

    server_.Kill();
    EXPECT_THROW(probe.Open(true), EQuzError);
    ASSERT_EQ(lost, 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        tr.Commit();
        ADD_FAILURE() << "the commit answered success for rolled-back work";
      } catch (const EQuzError& error) {
        ADD_FAILURE() << "a server error instead of the lost work: " << error.Message();
      } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), msg::kConnectionLostRolledBack);
      }
    }

    // The server is back, but nobody asked to reconnect: the statement's
    // automatic start is refused, and the database stays disconnected.
    server_.Start();
    db.SetDatabaseName(server_.ConnectionString(path_));
    insert.Parameters().SetAsInteger(0, 2);
    try {
      insert.Execute();
      ADD_FAILURE() << "the statement reconnected and started the transaction again";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), msg::kConnectionLostRolledBack);
    }
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(tr.TrHandle(), 0u);

    if (resume == kReconnect)
      db.SetConnected(true);
    else
      tr.Start();
    EXPECT_TRUE(db.Connected());
    insert.Parameters().SetAsInteger(0, 3);
    insert.Execute();
    EXPECT_FALSE(tr.LostConnection());
    tr.Commit();
    // Only the work after the host resumed is kept.
    EXPECT_EQ(Rows(), std::vector<int>{3});
    EXPECT_EQ(lost, 1);
  }
}

// ---- on an embedded database ------------------------------------------------------

class EmbeddedTeardown : public ::testing::Test {
 protected:
  void SetUp() override {
    QUZ_NEEDS_ATTACHMENT();
    file_ = std::make_unique<test::TestDatabase>();
    file_->Run(
        "CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY);\n"
        "SET TERM ^;\n"
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
        "  WHILE (I < 200) DO BEGIN INSERT INTO R VALUES (:I); I = I + 1; END END^\n"
        "SET TERM ;^\n"
        "COMMIT;\n");
    testing::UseEmbedded(db_, file_->Path());
    db_.SetConnected(true);
    tr_.SetDataBase(&db_);
  }

  std::unique_ptr<test::TestDatabase> file_;
  TXoQuzDataBase db_;
  TXoQuzTransaction tr_;
};

TEST_F(EmbeddedTeardown, DisconnectWhileFourThreadsFetchEndsWithoutHanging) {
  int before = 0, after = 0;
  db_.BeforeDisconnect = [&before](TComponent*) { ++before; };
  db_.AfterDisconnect = [&after](TComponent*) { ++after; };
  constexpr int kThreads = 4;
  std::atomic<int> fetching{0};
  std::vector<TOutcome> outcomes(kThreads);
  std::vector<std::function<void()>> jobs;
  for (int i = 0; i < kThreads; ++i)
    jobs.push_back([&, i] { outcomes[i] = FetchUntilStopped(tr_, fetching, 5000000); });
  jobs.push_back([&] {
    WaitUntil("every thread fetching", [&] { return fetching == kThreads; });
    db_.SetConnected(false);
  });
  RunUnderWatchdog("a disconnect under fetching threads", std::move(jobs));

  // The disconnect closed every statement under its thread: the next fetch
  // reports it, and nothing reconnected.
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(::testing::Message() << "thread " << i);
    EXPECT_TRUE(outcomes[i].ended_by_error);
    EXPECT_EQ(outcomes[i].message, msg::kQueryMustBeOpened);
  }
  EXPECT_FALSE(db_.Connected());
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(tr_.TrHandle(), 0u);
  EXPECT_EQ(tr_.OpenStatements(), 0);
  EXPECT_FALSE(tr_.LostConnection());
}

// A full commit closes the other threads' statements; it must not hold the
// transaction's lock while it takes theirs.
TEST_F(EmbeddedTeardown, CommitsClosingOtherThreadsStatementsEndWithoutHanging) {
  constexpr int kThreads = 3;
  constexpr int kRounds = 60;
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::vector<std::function<void()>> jobs;
  for (int i = 0; i < kThreads; ++i) {
    jobs.push_back([&] {
      TXoQuzStatement select;
      select.SetTransaction(&tr_);
      select.SQL().SetText("SELECT ID FROM R");
      while (!stop) {
        try {
          for (select.Open(true); !select.Eof(); select.Fetch()) {
          }
        } catch (const Exception&) {
          // Closed under the fetch by the commit: expected now and then.
        }
        ++rounds;
      }
    });
  }
  jobs.push_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      WaitUntil("a fetching round", [&] { return rounds > round; });
      tr_.Commit();
    }
    stop = true;
  });
  RunUnderWatchdog("commits closing other threads' statements", std::move(jobs));
  EXPECT_EQ(tr_.OpenStatements(), 0);
}

// The client's statement allocation, slowed down so that another thread's
// transaction end is likely to wait for the locks while it runs and to get
// them the moment it returns.
void* g_allocate = nullptr;
ISC_STATUS QUZ_ISC_CALL SlowAllocate(ISC_STATUS* status, isc_handle* db, isc_handle* stmt) {
  const ISC_STATUS result =
      reinterpret_cast<isc_dsql_allocate_statement_t>(g_allocate)(status, db, stmt);
  std::this_thread::sleep_for(1ms);
  return result;
}

// With AutoRetain, a statement's release commits fully only when no other
// statement holds a server statement. Threads that open and release their
// statements over and over must never see their cursor or transaction
// ended under them by another thread's release: a statement handle is
// counted in the same hold of the locks as it is made.
TEST_F(EmbeddedTeardown, ReleasesUnderAutoRetainNeverEndTheTransactionUnderAnOpenCursor) {
  g_allocate = db_.Library().ReplaceEntry("isc_dsql_allocate_statement",
                                          reinterpret_cast<void*>(&SlowAllocate));
  tr_.SetAutoRetain(true);
  constexpr int kThreads = 4;
  constexpr int kRounds = 80;
  std::atomic<int> failures{0};
  std::vector<std::function<void()>> jobs;
  for (int i = 0; i < kThreads; ++i) {
    jobs.push_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        try {
          auto select = std::make_unique<TXoQuzStatement>();
          select->SetTransaction(&tr_);
          select->CachedFetch = false;
          select->SQL().SetText("SELECT ID FROM R");
          int rows = 0;
          for (select->Open(true); !select->Eof(); select->Fetch()) ++rows;
          if (rows != 200) {
            std::fprintf(stderr, "thread %d: %d rows\n", i, rows);
            ++failures;
          }
          select.reset();  // the release: commits, retaining while others are open
        } catch (const std::exception& error) {
          std::fprintf(stderr, "thread %d, round %d: %s\n", i, round, error.what());
          ++failures;
        }
      }
    });
  }
  RunUnderWatchdog("releases under AutoRetain", std::move(jobs));
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(tr_.OpenStatements(), 0);
  EXPECT_FALSE(tr_.Commit()) << "the last release left the transaction running";
}

}  // namespace
}  // namespace quz
