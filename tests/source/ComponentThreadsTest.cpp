// The components used from several threads at once: statements of their own
// on one transaction and one database, while another thread ends the
// transaction (retaining) and reads the metadata tree. Every path takes the
// locks in one order (statement, transaction, database, client library), so
// the run ends; a lock taken out of order would hang it (the watchdog fails
// the test then) and an unbalanced release would fail it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ComponentFixture.h"
#include "XoQuz.h"
#include "XoQuzStatement.h"

namespace quz {
namespace {

using testing::UseEmbedded;

TEST(ComponentThreads, StatementsOnOneTransactionRunConcurrentlyWithoutDeadlock) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  file.Run(
      "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, WORKER INTEGER);\n"
      "INSERT INTO T VALUES (0, -1);\n"
      "COMMIT;\n");
  TXoQuzDataBase db;
  UseEmbedded(db, file.Path());
  db.SetConnected(true);
  TXoQuzTransaction tr;
  tr.SetDataBase(&db);
  // Ends with open statements commit retaining, so no thread's statement is
  // closed under it.
  tr.SetAutoRetain(true);

  constexpr int kWorkers = 4;
  constexpr int kRounds = 40;
  std::atomic<bool> stop{false};
  // The ending thread starts once every worker holds a server statement:
  // before that, an end would be a full commit under a worker's climb.
  std::atomic<int> holding{0};
  std::atomic<int> failures{0};
  std::vector<std::future<void>> runs;
  for (int worker = 0; worker < kWorkers; ++worker) {
    runs.push_back(std::async(std::launch::async, [&, worker] {
      try {
        TXoQuzStatement insert;
        insert.SetTransaction(&tr);
        insert.SQL().SetText("INSERT INTO T (ID, WORKER) VALUES (?, ?)");
        TXoQuzStatement count;
        count.SetTransaction(&tr);
        count.SQL().SetText("SELECT COUNT(*) FROM T WHERE WORKER = ?");
        for (int round = 1; round <= kRounds; ++round) {
          insert.Parameters().SetAsInteger(0, worker * 1000 + round);
          insert.Parameters().SetAsInteger(1, worker);
          insert.Execute();
          if (round == 1) ++holding;
          count.Parameters().SetAsInteger(0, worker);
          count.Open(true);
          if (count.CurrentResult().GetAsInteger(0) != round) ++failures;
        }
      } catch (const std::exception& error) {
        std::fprintf(stderr, "worker %d: %s\n", worker, error.what());
        ++failures;
      }
    }));
  }
  auto ender = std::async(std::launch::async, [&] {
    try {
      while (holding < kWorkers && !stop) std::this_thread::yield();
      while (!stop) {
        tr.Commit();  // retaining while statements are open
        db.MetadataTree(true);
        std::this_thread::yield();
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "ender: %s\n", error.what());
      ++failures;
    }
  });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (auto& run : runs) {
    if (run.wait_until(deadline) != std::future_status::ready) {
      std::fprintf(stderr, "ComponentThreads: the workers did not finish: deadlock\n");
      std::_Exit(1);  // the blocked threads cannot be joined
    }
  }
  stop = true;
  if (ender.wait_until(deadline) != std::future_status::ready) {
    std::fprintf(stderr, "ComponentThreads: the ending thread did not finish: deadlock\n");
    std::_Exit(1);
  }
  EXPECT_EQ(failures, 0);
  tr.Commit();
  EXPECT_EQ(testing::RowCount(file, "T"), 1 + kWorkers * kRounds);
  db.SetConnected(false);
}

}  // namespace
}  // namespace quz
