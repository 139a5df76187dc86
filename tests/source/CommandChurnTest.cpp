// Commands made and released from many threads on one shared transaction and
// database: each statement links to both in its construction and drops the
// links in its release, so the shared components' link lists change from
// every thread at once. Those changes once ran without a lock and broke the
// heap; the sanitizer build reports any such fault at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "ComponentFixture.h"
#include "XoQuz.h"
#include "XoQuzStatement.h"

namespace quz {
namespace {

using testing::UseEmbedded;

TEST(CommandChurn, StatementsMadeAndReleasedOnOneTransactionFromManyThreads) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  file.Run("CREATE TABLE T (ID INTEGER);\nINSERT INTO T VALUES (7);\nCOMMIT;\n");
  TXoQuzDataBase db;
  UseEmbedded(db, file.Path());
  db.SetConnected(true);
  TXoQuzTransaction tr;
  tr.SetDataBase(&db);

  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> failures{0};
  std::vector<std::future<void>> runs;
  for (int worker = 0; worker < kThreads; ++worker) {
    runs.push_back(std::async(std::launch::async, [&, worker] {
      try {
        for (int round = 0; round < kRounds; ++round) {
          if (round % 2 == 0) {
            // Owned by the transaction: its owner list changes too.
            auto* statement = new TXoQuzStatement(&tr);
            statement->SetDataBase(&db);
            delete statement;
          } else {
            TXoQuzStatement statement;
            statement.SetTransaction(&tr);
            statement.SetDataBase(&db);
            statement.SQL().SetText("SELECT ID FROM T");
          }
        }
      } catch (const std::exception& error) {
        std::fprintf(stderr, "worker %d: %s\n", worker, error.what());
        ++failures;
      }
    }));
  }
  for (auto& run : runs) run.get();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(tr.StatementCount(), 0) << "a released statement is still counted";
  EXPECT_EQ(tr.ComponentCount(), 0) << "a released statement is still owned";

  // The shared components still work: a statement made now runs on them,
  // and the transaction and database go without touching a freed statement.
  TXoQuzStatement last;
  last.SetTransaction(&tr);
  last.SQL().SetText("SELECT ID FROM T");
  last.Open(true);
  EXPECT_EQ(last.CurrentResult().GetAsInteger(0), 7);
  last.Close(etmCommit);
}

}  // namespace
}  // namespace quz
