// Calls that once failed after earlier work in the same transaction and so
// lost it to the rollback of the error handling, or crashed: fetching past
// the end, opening or executing an executed statement again, a blob
// parameter after a commit or with a failing write, and a transaction that
// outlived its main database. Each case runs an uncommitted INSERT first and
// checks that it is still there afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ComponentFixture.h"
#include "Exception.h"
#include "XoQuz.h"
#include "XoQuzStatement.h"

namespace quz {
namespace {

using testing::UseEmbedded;

constexpr const char* kSchema =
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), DATA BLOB SUB_TYPE 0);\n"
    "INSERT INTO T (ID, NAME) VALUES (1, 'one');\n"
    "INSERT INTO T (ID, NAME) VALUES (2, 'two');\n"
    "COMMIT;\n";

// Counts the fetches that reach the client.
int g_fetches = 0;
isc_dsql_fetch_t g_real_fetch = nullptr;
ISC_STATUS QUZ_ISC_CALL CountingFetch(ISC_STATUS* status, isc_handle* stmt, uint16_t dialect,
                                      XSQLDA* sqlda) {
  ++g_fetches;
  return g_real_fetch(status, stmt, dialect, sqlda);
}

// Writes the first segment, then fails as a server refusing the write.
int g_puts = 0;
isc_put_segment_t g_real_put = nullptr;
ISC_STATUS QUZ_ISC_CALL FailingSecondPut(ISC_STATUS* status, isc_handle* blob, uint16_t length,
                                         const char* buffer) {
  if (++g_puts == 1) return g_real_put(status, blob, length, buffer);
  status[0] = 1;
  status[1] = 335544344;  // I/O error
  status[2] = 0;
  return 335544344;
}

// Refuses to drop or close any statement.
ISC_STATUS QUZ_ISC_CALL FailingFree(ISC_STATUS* status, isc_handle*, uint16_t) {
  status[0] = 1;
  status[1] = 335544344;
  status[2] = 0;
  return 335544344;
}

class KeepsWork : public testing::ConnectedSuite {
 protected:
  void SetUp() override {
    QUZ_NEEDS_ATTACHMENT();
    file_ = std::make_unique<test::TestDatabase>();
    file_->Run(kSchema);
    Attach();
  }
  // New components on the fixture's file.
  void Attach() { Connect(file_->Path()); }

  // The uncommitted work every case must keep.
  void InsertUncommitted(int id) {
    auto insert =
        NewStatement("INSERT INTO T (ID, NAME) VALUES (" + std::to_string(id) + ", 'new')");
    insert->Execute();
  }

  // Rows of T with `id`, seen from inside tr_.
  int RowsWith(int id) {
    auto count = NewStatement("SELECT COUNT(*) FROM T WHERE ID = " + std::to_string(id));
    count->Open(true);
    return count->CurrentResult().GetAsInteger(0);
  }

  std::unique_ptr<test::TestDatabase> file_;
};

// ---- fetching past the end ------------------------------------------------------

TEST_F(KeepsWork, EveryWayOfFetchingPastTheEndAnswersTheEndAgainWithoutAskingTheServer) {
  struct Case {
    const char* what;
    bool cached;
    void (*past_end)(TXoQuzStatement&);
  };
  const Case cases[] = {
      {"Fetch", true, [](TXoQuzStatement& st) { st.Fetch(); }},
      {"Fetch, uncached", false, [](TXoQuzStatement& st) { st.Fetch(); }},
      {"Next", true, [](TXoQuzStatement& st) { st.Next(); }},
      {"FetchAll", false, [](TXoQuzStatement& st) { st.FetchAll(); }},
      {"cached walk back and forward again", true,
       [](TXoQuzStatement& st) {
         st.Prior();
         st.Next();
         st.Next();
         st.Next();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InsertUncommitted(10);
    auto select = NewStatement("SELECT ID FROM T ORDER BY ID");
    select->CachedFetch = c.cached;
    select->Open(true);
    select->FetchAll();
    ASSERT_TRUE(select->Eof());

    TQuzLibrary& library = db_->Library();
    g_real_fetch = library.isc_dsql_fetch();
    g_fetches = 0;
    library.ReplaceEntry("isc_dsql_fetch", reinterpret_cast<void*>(&CountingFetch));
    EXPECT_NO_THROW(c.past_end(*select));
    EXPECT_NO_THROW(select->Fetch());
    library.ReplaceEntry("isc_dsql_fetch", reinterpret_cast<void*>(g_real_fetch));

    EXPECT_EQ(g_fetches, 0);
    EXPECT_TRUE(select->Eof());
    EXPECT_EQ(select->State(), ssExecuted);
    select.reset();
    EXPECT_EQ(RowsWith(10), 1) << "the uncommitted insert was lost";
    tr_->RollBack();
  }
}

// ---- executing again ------------------------------------------------------------

TEST_F(KeepsWork, OpeningOrExecutingAnExecutedStatementAgainRunsItAgain) {
  struct Case {
    const char* what;
    const char* sql;
    bool open;  // Open(false), else Execute
    int rows_of_20;
  };
  const Case cases[] = {
      {"Open(false) on an executed INSERT", "INSERT INTO T (ID) VALUES (20 + ?)", true, 1},
      {"Open(false) on an executed UPDATE", "UPDATE T SET NAME = 'x' WHERE ID = 20 + ?", true, 0},
      {"Execute on an executed select", "SELECT ID FROM T WHERE ID > ? ORDER BY ID", false, 0},
      {"Open(false) on an executed select", "SELECT ID FROM T WHERE ID > ? ORDER BY ID", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InsertUncommitted(10);
    auto st = NewStatement(c.sql);
    st->Parameters().SetAsInteger(0, 0);
    st->Execute();
    ASSERT_EQ(st->State(), ssExecuted);
    // A second run of the insert with the same key would be refused.
    if (std::string(c.sql).rfind("INSERT", 0) == 0) st->Parameters().SetAsInteger(0, 1);
    if (c.open)
      EXPECT_NO_THROW(st->Open(false));
    else
      EXPECT_NO_THROW(st->Execute());
    EXPECT_EQ(st->State(), ssExecuted);
    if (st->GetStatementKind() == stSelect) {
      st->Next();
      EXPECT_FALSE(st->Eof()) << "the reopened cursor reads its rows";
      EXPECT_EQ(st->CurrentResult().GetAsInteger(0), 1);
    }
    st.reset();
    EXPECT_EQ(RowsWith(10), 1) << "the uncommitted insert was lost";
    EXPECT_EQ(RowsWith(20), c.rows_of_20);
    tr_->RollBack();
  }
}

// ---- blob parameters ------------------------------------------------------------

TEST_F(KeepsWork, BlobParameterAfterACommitStartsTheTransaction) {
  auto st = NewStatement("INSERT INTO T (ID, DATA) VALUES (30, :DATA)");
  st->Prepare();
  InsertUncommitted(10);
  tr_->Commit();
  ASSERT_EQ(tr_->TrHandle(), 0u);
  ASSERT_NE(st->State(), ssIdle);
  InsertUncommitted(11);

  const std::string value = "after the commit";
  EXPECT_NO_THROW(st->SetBlobParam(0, value.data(), static_cast<uint32_t>(value.size())));
  st->Execute();
  st.reset();
  tr_->Commit();
  EXPECT_EQ(testing::QueryValue(*file_,
                                "SELECT '<' || CAST(DATA AS VARCHAR(40)) || '>' FROM T "
                                "WHERE ID = 30"),
            value);
  EXPECT_EQ(testing::RowCount(*file_, "T WHERE ID IN (10, 11)"), 2);
}

TEST_F(KeepsWork, FailedBlobWriteCancelsTheBlobAndLeavesTheParameterUnset) {
  InsertUncommitted(10);
  auto st = NewStatement("INSERT INTO T (ID, DATA) VALUES (40, :DATA)");
  db_->SetSegmentSize(4);
  TQuzLibrary& library = db_->Library();
  g_real_put = library.isc_put_segment();
  g_puts = 0;
  library.ReplaceEntry("isc_put_segment", reinterpret_cast<void*>(&FailingSecondPut));
  const std::string value = "longer than one segment";
  EXPECT_THROW(st->SetBlobParam(0, value.data(), static_cast<uint32_t>(value.size())), EQuzError);
  library.ReplaceEntry("isc_put_segment", reinterpret_cast<void*>(g_real_put));
  EXPECT_EQ(g_puts, 2);
  EXPECT_TRUE(st->Parameters().IsNull(0)) << "the parameter points at the cancelled blob";

  // A caller that goes on stores no truncated value.
  st->Execute();
  st.reset();
  tr_->Commit();
  EXPECT_EQ(
      testing::QueryValue(*file_,
                          "SELECT '<' || COALESCE(CAST(DATA AS VARCHAR(40)), 'null') || '>' FROM T "
                          "WHERE ID = 40"),
      "null");
  EXPECT_EQ(testing::RowCount(*file_, "T WHERE ID = 10"), 1);
}

// ---- a transaction that outlived its main database -------------------------------

TEST_F(KeepsWork, TransactionWithoutItsMainDatabaseRaisesInsteadOfCrashing) {
  struct Case {
    const char* what;
    bool failing_close;  // else a handler turns every commit into commit-retaining
  };
  const Case cases[] = {
      {"end-transaction handler that retains", false},
      {"statement close that fails during a forced drop", true},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attach();
    // The retaining end commits the row; each case inserts its own.
    InsertUncommitted(++id);
    auto st = NewStatement("SELECT ID FROM T");
    st->Open(true);
    if (c.failing_close) {
      db_->Library().ReplaceEntry("isc_dsql_free_statement", reinterpret_cast<void*>(&FailingFree));
    } else {
      tr_->OnEndTransaction = [](TXoQuzTransaction*, TEndTransMode& mode) {
        if (mode == etmCommit) mode = etmCommitRetaining;
      };
    }
    if (c.failing_close) {
      db_.reset();  // the forced drop
    } else {
      tr_->SetDataBase(nullptr);
      db_.reset();
    }
    ASSERT_EQ(tr_->DataBase(), nullptr);
    ASSERT_NE(tr_->TrHandle(), 0u) << "the close was expected to leave it running";
    try {
      tr_->Commit();
      ADD_FAILURE() << "committed without a database";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), msg::kDatabaseNotAssigned);
    }
    st.reset();
    tr_.reset();  // the destructor must not crash either
    SUCCEED();
  }
}

}  // namespace
}  // namespace quz
