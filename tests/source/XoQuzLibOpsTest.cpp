// The typed client operations against real embedded databases made by isql:
// attaching with a built parameter block, transactions, statements and their
// kinds and counts, fetching, and blobs written in segments and read back.
// The descriptor areas are the data-area classes, whose own behaviour has
// suites of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DynLib.h"
#include "RealClientBinding.h"
#include "TestDatabase.h"
#include "XoQuzLib.h"
#include "XoQuzSQLParams.h"
#include "XoQuzSQLResult.h"

namespace quz {
namespace {

using testing::TRealClientBinding;

// Firebird 3 takes version 1 descriptor areas only ("SQLDA version expected
// between 1 and 1"), so at the version 2 levels the tests that fetch through an
// area cannot run against it.
#define QUZ_NEEDS_VERSION1_AREAS()                                                \
  do {                                                                            \
    if (kVersion2Descriptors && !testing::ClientLoadsAtThisLevel())               \
      GTEST_SKIP() << "the Firebird 3 client refuses version 2 descriptor areas"; \
  } while (0)

// Transaction parameters: version 3, write, concurrency, wait.
const std::string kTpb = "\x03\x09\x02\x06";

// Gives each test a fresh database file attached through the typed library, and the tests then
// drive whole statement lives through it: allocate, prepare, execute, fetch or count, drop. Tests
// share nothing but this fixture's members and the file-level counters and function pointers the
// replacement entries use. A test calls Start before any work that needs tr_. Work done in tr_ is
// visible to QueryInteger only once it has been committed, so tests commit first and count
// afterwards.
class ClientOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database has to exist and hold its committed rows before Attach, because the script runs
    // through isql and not through lib_.
    db_file_ = std::make_unique<test::TestDatabase>();
    // Later tests count on exactly these rows. Row 1 has a short blob, row 2 has a null blob, and
    // row 3 has a null name and a blob of 5 + 30000 = 30005 bytes, which is longer than one
    // default segment of 16384.
    db_file_->Run(
        "CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(20), DATA BLOB SUB_TYPE 0);\n"
        "CREATE GENERATOR G;\n"
        "CREATE PROCEDURE P AS BEGIN END;\n"
        "COMMIT;\n"
        "INSERT INTO T (ID, NAME) VALUES (1, 'one');\n"
        "INSERT INTO T (ID, NAME) VALUES (2, 'two');\n"
        "INSERT INTO T (ID, NAME) VALUES (3, NULL);\n"
        "UPDATE T SET DATA = 'blob one' WHERE ID = 1;\n"
        "UPDATE T SET DATA = 'third' || LPAD('', 30000, '*') WHERE ID = 3;\n"
        "COMMIT;\n");
    // The last argument is the character that separates parameters in the string before it.
    lib_.Attach(db_file_->Path(), db_, "user_name=SYSDBA", '\r');
    ASSERT_NE(db_, 0u);
  }
  void TearDown() override {
    // The rollback goes first because the client refuses to detach while a transaction is still
    // open on the attachment. Tests that ended their transaction or detached left a zero handle,
    // which skips the step.
    if (tr_ != 0) lib_.RollbackTransaction(tr_);
    if (db_ != 0) lib_.Detach(db_);
  }
  // There is one tr_, so a test that starts again must first have ended the earlier transaction.
  // Otherwise TearDown could no longer reach it.
  void Start() { lib_.StartTransaction(tr_, db_, kTpb); }
  // The value of a one-integer query in a transaction of its own.
  int32_t QueryInteger(const std::string& sql) {
    // Local handles keep this query apart from tr_, which may still be open. The concurrency mode
    // in kTpb gives a snapshot taken at the start, so uncommitted work in tr_ is not counted.
    isc_handle tr = 0, stmt = 0;
    lib_.StartTransaction(tr, db_, kTpb);
    // The area starts with no descriptors. PrepareStatement sizes it for the query's column, so it
    // has to be passed there before FetchRow can use it.
    TSQLResult out(0, false, false, 1000);
    lib_.AllocateStatement(stmt, db_);
    lib_.PrepareStatement(tr, stmt, sql, 3, &out);
    lib_.ExecuteStatement(tr, stmt, 3, nullptr);
    EXPECT_TRUE(lib_.FetchRow(stmt, 3, &out));
    const int32_t value = out.GetAsInteger(0);
    lib_.FreeStatement(stmt, DSQL_drop);
    lib_.CommitTransaction(tr);
    return value;
  }

  // Declared before binding_, which takes a reference to it. Members are destroyed in reverse
  // order, so the binding goes while the library object still exists.
  TQuzLibrary lib_;
  TRealClientBinding binding_{lib_};
  std::unique_ptr<test::TestDatabase> db_file_;
  isc_handle db_ = 0;
  isc_handle tr_ = 0;
};

TEST_F(ClientOps, DetachAndTransactionEndsClearTheirHandles) {
  Start();
  ASSERT_NE(tr_, 0u);
  lib_.CommitTransaction(tr_);
  EXPECT_EQ(tr_, 0u);
  // Starting again through the same variable relies on the commit having reset it to zero.
  Start();
  lib_.RollbackTransaction(tr_);
  EXPECT_EQ(tr_, 0u);
  lib_.Detach(db_);
  EXPECT_EQ(db_, 0u);
}

TEST_F(ClientOps, RetainingEndsKeepTheTransactionAndPublishOrDropItsWork) {
  // The skip has to stand in the test body because it returns from the enclosing function. This
  // test needs it because QueryInteger fetches through a descriptor area.
  QUZ_NEEDS_VERSION1_AREAS();
  Start();
  const isc_handle tr = tr_;
  lib_.ExecuteImmediate(db_, tr_, "INSERT INTO T (ID) VALUES (10)", 3, nullptr);
  lib_.CommitRetaining(tr_);
  EXPECT_EQ(tr_, tr);
  // Row 10 is counted from another transaction while tr_ is still open, so it can only be seen if
  // the retaining commit published it.
  EXPECT_EQ(QueryInteger("SELECT COUNT(*) FROM T WHERE ID = 10"), 1);

  lib_.ExecuteImmediate(db_, tr_, "INSERT INTO T (ID) VALUES (11)", 3, nullptr);
  lib_.RollbackRetaining(tr_);
  EXPECT_EQ(tr_, tr);
  // A real commit follows the retaining rollback on purpose. Had row 11 still been pending, this
  // would publish it and the count below would be 1.
  lib_.CommitTransaction(tr_);
  EXPECT_EQ(QueryInteger("SELECT COUNT(*) FROM T WHERE ID = 11"), 0);
}

TEST_F(ClientOps, EndingOperationsClearTheHandleEvenWhenAFailureIsNotRaised) {
  // With raising off, control returns normally from the failed call, so the handle can be checked
  // after the operation has run to its end.
  lib_.RaiseOnFailure = false;
  struct Row {
    const char* name;
    void (*end)(TQuzLibrary& lib, isc_handle& handle);
  };
  const Row rows[] = {
      {"Detach", [](TQuzLibrary& lib, isc_handle& h) { lib.Detach(h); }},
      {"CommitTransaction", [](TQuzLibrary& lib, isc_handle& h) { lib.CommitTransaction(h); }},
      {"RollbackTransaction", [](TQuzLibrary& lib, isc_handle& h) { lib.RollbackTransaction(h); }},
      {"FreeStatement drop",
       [](TQuzLibrary& lib, isc_handle& h) { lib.FreeStatement(h, DSQL_drop); }},
  };
  for (const Row& row : rows) {
    isc_handle stale = 0x7777;  // no such handle: the client fails the call
    EXPECT_NO_THROW(row.end(lib_, stale)) << row.name;
    // The second status word holds the error code. Checking it proves the client did reject the
    // call, so the cleared handle is not merely the result of a success.
    EXPECT_NE(lib_.StatusVector[1], 0) << row.name;
    EXPECT_EQ(stale, 0u) << row.name;
  }
  isc_handle stale = 0x7777;
  // DSQL_close ends only the cursor and the statement lives on, so the handle must keep its value
  // even when the call fails.
  EXPECT_NO_THROW(lib_.FreeStatement(stale, DSQL_close));
  EXPECT_EQ(stale, 0x7777u);
  // With raising on, the exception leaves before the handle is cleared, so the caller still holds
  // the old value. This is the opposite of the table above.
  lib_.RaiseOnFailure = true;
  EXPECT_THROW(lib_.CommitTransaction(stale), EQuzError);
  EXPECT_EQ(stale, 0x7777u);
}

TEST_F(ClientOps, OneTransactionSpansTwoDatabases) {
  QUZ_NEEDS_VERSION1_AREAS();
  test::TestDatabase other_file;
  other_file.Run("CREATE TABLE U (ID INTEGER);\nCOMMIT;\n");
  isc_handle other = 0;
  lib_.Attach(other_file.Path(), other, "user_name=SYSDBA", '\r');
  // Each entry holds the address of a database handle, not its value, together with that
  // database's own parameter block. Both handles must therefore be attached and stay alive until
  // StartMultiple has run.
  ISC_TEB tebs[2] = {{&db_, static_cast<int32_t>(kTpb.size()), kTpb.data()},
                     {&other, static_cast<int32_t>(kTpb.size()), kTpb.data()}};
  lib_.StartMultiple(tr_, 2, tebs);
  lib_.ExecuteImmediate(db_, tr_, "INSERT INTO T (ID) VALUES (20)", 3, nullptr);
  lib_.ExecuteImmediate(other, tr_, "INSERT INTO U (ID) VALUES (21)", 3, nullptr);
  // One commit ends the work in both files. Each is then checked separately: the first through
  // db_, the second through isql after it is detached.
  lib_.CommitTransaction(tr_);
  EXPECT_EQ(QueryInteger("SELECT COUNT(*) FROM T WHERE ID = 20"), 1);
  lib_.Detach(other);
  EXPECT_NE(other_file.Query("SELECT ID FROM U;").find("21"), std::string::npos);
}

TEST_F(ClientOps, AttachRefusesLengthsTheClientCannotTake) {
  isc_handle db = 0;
  // About 130 long parameters make a block past 32767 bytes; the client would
  // be handed a negative length.
  std::string params;
  // Each parameter takes a tag byte, a length byte and 250 characters, so 140 of them make 140 *
  // 252 = 35280 bytes.
  for (int i = 0; i < 140; ++i) params += "sql_role_name=" + std::string(250, 'r') + "\r";
  EXPECT_THROW(lib_.Attach(db_file_->Path(), db, params, '\r'), Exception);
  // Here the parameters are empty and the path alone is too long: 40000 in a signed 16-bit length
  // would read as -25536.
  EXPECT_THROW(lib_.Attach(std::string(40000, 'x'), db, "", '\r'), Exception);
  EXPECT_EQ(db, 0u);
}

TEST_F(ClientOps, AttachFailureRaisesUnlessRaisingIsOff) {
  // The folder exists and only the file is missing, so the failure concerns the file, and its full
  // path can be looked for in the message.
  const std::string missing = db_file_->Folder() + "/missing.fdb";
  isc_handle db = 0;
  try {
    lib_.Attach(missing, db, "user_name=SYSDBA", '\r');
    FAIL() << "no exception";
  } catch (const EQuzError& error) {
    EXPECT_EQ(error.SQLCode, -902);
    EXPECT_NE(error.Message().find(missing), std::string::npos);
  }
  EXPECT_EQ(db, 0u);
  lib_.RaiseOnFailure = false;
  EXPECT_NO_THROW(lib_.Attach(missing, db, "", '\r'));
  EXPECT_EQ(db, 0u);
}

TEST_F(ClientOps, RefusedStatementRaisesWithTheServersSqlCode) {
  Start();
  struct Row {
    const char* sql;
    int32_t sql_code;
  };
  const Row rows[] = {
      {"SELEC 1 FROM RDB$DATABASE", -104},
      {"INSERT INTO NO_SUCH_TABLE VALUES (1)", -204},
      {"INSERT INTO T (ID) VALUES (NULL)", -625},
  };
  // All rows share one transaction, since a refused statement does not end it. ADD_FAILURE, unlike
  // FAIL, lets the remaining rows run.
  for (const Row& row : rows) {
    try {
      lib_.ExecuteImmediate(db_, tr_, row.sql, 3, nullptr);
      ADD_FAILURE() << row.sql << ": no exception";
    } catch (const EQuzError& error) {
      EXPECT_EQ(error.SQLCode, row.sql_code) << row.sql << "\n" << error.Message();
    }
  }
}

// The SQLSTATE comes from Firebird's fb_sqlstate. The 7.1 client the IB7 and
// IB71 suites load has none (Load leaves the entry unbound there), so the
// test binds Firebird's own, which reads the same status vectors.
TEST_F(ClientOps, RefusedStatementCarriesTheSqlStateBesideAnUnchangedMessage) {
  // An entry that is already bound is left alone. Otherwise the environment variable names the
  // library, and an unset or empty one falls back to the usual library name. The module is not
  // freed here, so the bound address stays valid during the test.
  if (lib_.OptionalEntryAddress(kFbSqlStateSlot) == nullptr) {
    const char* real = std::getenv("QUZ_FBCLIENT_REAL");
    const ModuleHandle firebird = LoadModule(real != nullptr && *real ? real : "libfbclient.so.2");
    ASSERT_NE(firebird, kNoModule);
    lib_.ReplaceEntry("fb_sqlstate", FindSymbol(firebird, "fb_sqlstate"));
  }
  Start();
  // Table T has no key of its own. The unique index makes the second insert of ID 1 a duplicate,
  // and it is committed first so that it is in force for the statements below.
  lib_.ExecuteImmediate(db_, tr_, "CREATE UNIQUE INDEX T_ID ON T (ID)", 3, nullptr);
  lib_.CommitTransaction(tr_);
  Start();
  struct Row {
    const char* sql;
    const char* sql_state;
  };
  const Row rows[] = {
      {"SELECT * FROM NO_SUCH_TABLE", "42S02"},
      {"INSERT INTO T (ID) VALUES (1)", "23000"},
      {"INSERT INTO T (ID) VALUES (NULL)", "23000"},
      {"SELEC 1 FROM RDB$DATABASE", "42000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sql);
    try {
      lib_.ExecuteImmediate(db_, tr_, row.sql, 3, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (const EQuzError& error) {
      EXPECT_EQ(error.SQLState, row.sql_state) << error.Message();
      // The state must travel only in its own field. The next check pins the end of the message:
      // "Error Code: " is 12 characters, so with a three-digit code it has to begin 15 characters
      // before the end.
      EXPECT_EQ(error.Message().find(row.sql_state), std::string::npos) << error.Message();
      EXPECT_EQ(error.Message().rfind("Error Code: " + std::to_string(error.ErrorCode)),
                error.Message().size() - 12 - std::to_string(error.ErrorCode).size());
    }
  }
}

TEST_F(ClientOps, TextLongerThanSixtyFourKilobytesRunsWholeOrNotAtAll) {
  QUZ_NEEDS_VERSION1_AREAS();
  // Cut to its low 16 bits the length would leave "DELETE FROM T" and blanks.
  const std::string sql = "DELETE FROM T" + std::string(65536, ' ') + "WHERE ID = 1";
  // The text is 13 + 65536 + 12 = 65561 bytes long, whose low 16 bits are 25: the DELETE and 12
  // blanks, with no condition. Both ways of sending text are tried, since each passes its own
  // length.
  for (const bool prepared : {false, true}) {
    Start();
    try {
      if (prepared) {
        isc_handle stmt = 0;
        lib_.AllocateStatement(stmt, db_);
        lib_.PrepareStatement(tr_, stmt, sql, 3, nullptr);
        lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
        lib_.FreeStatement(stmt, DSQL_drop);
      } else {
        lib_.ExecuteImmediate(db_, tr_, sql, 3, nullptr);
      }
    } catch (const EQuzError&) {
      // Refusing the whole text is as good as running it whole.
    }
    lib_.CommitTransaction(tr_);
    // Rows 2 and 3 survive if the statement ran whole or was refused, while a shortened one would
    // have emptied the table and given 0. Row 1 is left out of the count because either outcome is
    // allowed for it.
    EXPECT_GE(QueryInteger("SELECT COUNT(*) FROM T WHERE ID IN (2, 3)"), 2) << prepared;
  }
}

TEST_F(ClientOps, PrepareReportsTheStatementKind) {
  Start();
  struct Row {
    const char* sql;
    TStatementType type;
  };
  const Row rows[] = {
      {"SELECT ID FROM T", stSelect},
      {"INSERT INTO T (ID) VALUES (4)", stInsert},
      {"UPDATE T SET ID = ID", stUpdate},
      {"DELETE FROM T WHERE ID = 0", stDelete},
      {"CREATE TABLE X (A INTEGER)", stDDL},
      {"EXECUTE PROCEDURE P", stExecProcedure},
      {"SELECT ID FROM T FOR UPDATE", stSelectForUpdate},
      {"SET GENERATOR G TO 5", stSetGenerator},
  };
  // The statements are prepared but not executed, so the table keeps its rows, X is not created
  // and the order of the list does not matter. P and G must exist because preparing looks them up.
  for (const Row& row : rows) {
    isc_handle stmt = 0;
    lib_.AllocateStatement(stmt, db_);
    ASSERT_NE(stmt, 0u);
    EXPECT_EQ(lib_.PrepareStatement(tr_, stmt, row.sql, 3, nullptr), row.type) << row.sql;
    lib_.FreeStatement(stmt, DSQL_drop);
    EXPECT_EQ(stmt, 0u);
  }
}

TEST_F(ClientOps, RowsAffectedCountsEachKindsRows) {
  Start();
  struct Row {
    const char* sql;
    TStatementType type;
    uint32_t rows;
  };
  // The rows build on each other and must keep their order. T starts with IDs 1 to 3, and the
  // first insert makes four rows. The second copies them as 11 to 14, the update touches those
  // four, and the delete removes 13 and 14. No row has ID 0, so the last count is 0.
  const Row rows[] = {
      {"INSERT INTO T (ID) VALUES (4)", stInsert, 1},
      {"INSERT INTO T (ID, NAME) SELECT ID + 10, NAME FROM T", stInsert, 4},
      {"UPDATE T SET NAME = 'x' WHERE ID > 10", stUpdate, 4},
      {"DELETE FROM T WHERE ID > 12", stDelete, 2},
      {"UPDATE T SET NAME = 'y' WHERE ID = 0", stUpdate, 0},
  };
  for (const Row& row : rows) {
    isc_handle stmt = 0;
    lib_.AllocateStatement(stmt, db_);
    ASSERT_EQ(lib_.PrepareStatement(tr_, stmt, row.sql, 3, nullptr), row.type);
    lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
    EXPECT_EQ(lib_.RowsAffected(stmt, row.type), row.rows) << row.sql;
    lib_.FreeStatement(stmt, DSQL_drop);
  }
}

int g_info_calls = 0;
// Takes the place of the client's statement information call. It counts the call, reports success
// and leaves the result buffer untouched, so only the number of calls means anything.
ISC_STATUS QUZ_ISC_CALL CountingInfo(ISC_STATUS* status, isc_handle*, int16_t, const char*, int16_t,
                                     char*) {
  ++g_info_calls;
  // A leading 1 followed by a zero code is how a status vector says that nothing failed.
  status[0] = 1;
  status[1] = 0;
  return 0;
}

TEST_F(ClientOps, RowsAffectedAsksTheClientOnlyForInsertUpdateAndDelete) {
  lib_.ReplaceEntry("isc_dsql_sql_info", reinterpret_cast<void*>(&CountingInfo));
  // Not a real statement. That is enough because the replacement entry ignores the handle and the
  // other kinds must not reach the client at all.
  isc_handle stmt = 1;
  for (const TStatementType type : {stSelect, stDDL, stExecProcedure, stSelectForUpdate}) {
    g_info_calls = 0;
    EXPECT_EQ(lib_.RowsAffected(stmt, type), 0u);
    EXPECT_EQ(g_info_calls, 0) << type;
  }
  for (const TStatementType type : {stInsert, stUpdate, stDelete}) {
    g_info_calls = 0;
    lib_.RowsAffected(stmt, type);
    EXPECT_EQ(g_info_calls, 1) << type;
  }
}

TEST_F(ClientOps, PrepareDescribesAndLaysOutTheResultForItsColumns) {
  QUZ_NEEDS_VERSION1_AREAS();
  Start();
  // Too few, just enough and too many descriptors: each ends with three.
  for (const int fields : {1, 3, 5}) {
    isc_handle stmt = 0;
    lib_.AllocateStatement(stmt, db_);
    // With one descriptor, Prepare has to enlarge the area before all three columns can be
    // described. With five, FieldCount must still give the columns found and not the descriptors
    // allocated.
    TSQLResult result(fields, false, false, 1000);
    ASSERT_EQ(lib_.PrepareStatement(tr_, stmt, "SELECT ID, NAME AS N, DATA FROM T", 3, &result),
              stSelect);
    ASSERT_EQ(result.FieldCount(), 3) << fields;
    EXPECT_EQ(result.SqlName(0), "ID");
    EXPECT_EQ(result.AliasName(1), "N");
    EXPECT_EQ(result.RelName(1), "T");
    EXPECT_TRUE(result.IsBlob(2));
    EXPECT_GT(result.RowBufferLength(), 0u);
    lib_.FreeStatement(stmt, DSQL_drop);
  }
}

isc_dsql_fetch_t g_real_fetch = nullptr;
const TSQLResult* g_watched = nullptr;
std::vector<bool> g_at_end_seen;
// Notes whether the result was marked as ended at the moment the client is called, then forwards
// to the real entry. g_real_fetch and g_watched must both be set before this is installed.
ISC_STATUS QUZ_ISC_CALL WatchingFetch(ISC_STATUS* status, isc_handle* stmt, uint16_t dialect,
                                      XSQLDA* sqlda) {
  g_at_end_seen.push_back(g_watched->AtEnd());
  return g_real_fetch(status, stmt, dialect, sqlda);
}

TEST_F(ClientOps, FetchReadsEveryRowThenReportsTheEnd) {
  QUZ_NEEDS_VERSION1_AREAS();
  Start();
  isc_handle stmt = 0;
  lib_.AllocateStatement(stmt, db_);
  TSQLResult result(0, false, false, 1000);
  lib_.PrepareStatement(tr_, stmt, "SELECT ID, NAME FROM T ORDER BY ID", 3, &result);
  lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
  std::vector<int32_t> ids;
  std::vector<bool> null_names;
  while (lib_.FetchRow(stmt, 3, &result)) {
    EXPECT_FALSE(result.AtEnd());
    ids.push_back(result.GetAsInteger(0));
    null_names.push_back(result.IsNull(1));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(null_names, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(result.AtEnd());
  // The result was built without caching, so reading three rows leaves none stored.
  EXPECT_EQ(result.StoredRowCount(), 0);

  // Closing keeps the prepared statement: it runs again, and the next fetch
  // clears the end mark before it asks the client.
  lib_.FreeStatement(stmt, DSQL_close);
  EXPECT_NE(stmt, 0u);
  lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
  // The real address has to be read before the entry is replaced, or the watcher would forward to
  // itself without end.
  g_real_fetch = lib_.isc_dsql_fetch();
  g_watched = &result;
  g_at_end_seen.clear();
  lib_.ReplaceEntry("isc_dsql_fetch", reinterpret_cast<void*>(&WatchingFetch));
  EXPECT_TRUE(lib_.FetchRow(stmt, 3, &result));
  // One element means one client call for one row, and false means the mark left by the earlier
  // run was gone by then.
  EXPECT_EQ(g_at_end_seen, std::vector<bool>{false});
  EXPECT_FALSE(result.AtEnd());
  EXPECT_EQ(result.GetAsInteger(0), 1);
  lib_.FreeStatement(stmt, DSQL_drop);
}

TEST_F(ClientOps, CachedFetchStoresEveryRow) {
  QUZ_NEEDS_VERSION1_AREAS();
  Start();
  isc_handle stmt = 0;
  lib_.AllocateStatement(stmt, db_);
  // The second argument turns caching on. FetchRow itself stores each row, which is why the loop
  // below has an empty body.
  TSQLResult result(0, true, false, 1000);
  lib_.PrepareStatement(tr_, stmt, "SELECT ID FROM T ORDER BY ID", 3, &result);
  lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
  while (lib_.FetchRow(stmt, 3, &result)) {
  }
  ASSERT_EQ(result.StoredRowCount(), 3);
  // The rows stay readable after the end of the cursor, and selecting one makes the getters answer
  // for it.
  result.SelectStoredRow(0);
  EXPECT_EQ(result.GetAsInteger(0), 1);
  lib_.FreeStatement(stmt, DSQL_drop);
}

TEST_F(ClientOps, ParametersReachTheServerAndOutputComesBackInOneCall) {
  QUZ_NEEDS_VERSION1_AREAS();
  Start();
  isc_handle stmt = 0;
  lib_.AllocateStatement(stmt, db_);
  TSQLParams params;
  // ParseSQL creates the parameters in the order the names appear, so index 0 is ID and 1 is NAME.
  // It must run before the setters, and its returned text, not the named form, goes to the server.
  const std::string sql = params.ParseSQL("INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)");
  lib_.PrepareStatement(tr_, stmt, sql, 3, nullptr);
  params.SetAsInteger(0, 42);
  params.SetAsString(1, "forty-two");
  lib_.ExecuteStatement(tr_, stmt, 3, &params);
  EXPECT_EQ(lib_.RowsAffected(stmt, stInsert), 1u);
  lib_.FreeStatement(stmt, DSQL_drop);

  // A singleton select answers straight into its output area.
  TSQLParams key;
  TSQLResult out(0, false, false, 1000);
  lib_.AllocateStatement(stmt, db_);
  lib_.PrepareStatement(tr_, stmt, key.ParseSQL("SELECT NAME FROM T WHERE ID = :ID"), 3, &out);
  key.SetAsInteger(0, 42);
  // Takes the input and output areas together, so no FetchRow follows. The output area must
  // already have been laid out by PrepareStatement.
  lib_.ExecuteStatement2(tr_, stmt, 3, &key, &out);
  EXPECT_EQ(out.GetAsString(0), "forty-two");
  lib_.FreeStatement(stmt, DSQL_drop);
}

TEST_F(ClientOps, NamedCursorServesAPositionedUpdate) {
  QUZ_NEEDS_VERSION1_AREAS();
  Start();
  isc_handle stmt = 0;
  lib_.AllocateStatement(stmt, db_);
  TSQLResult out(0, false, false, 1000);
  lib_.PrepareStatement(tr_, stmt, "SELECT ID FROM T WHERE ID = 2 FOR UPDATE", 3, &out);
  lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
  // The name is what the UPDATE below refers to. WHERE CURRENT OF also needs a current row, so the
  // fetch has to come before that UPDATE, in the same transaction.
  lib_.SetCursorName(stmt, "C1");
  ASSERT_TRUE(lib_.FetchRow(stmt, 3, &out));
  lib_.ExecuteImmediate(db_, tr_, "UPDATE T SET NAME = 'changed' WHERE CURRENT OF C1", 3, nullptr);
  lib_.FreeStatement(stmt, DSQL_drop);
  lib_.CommitTransaction(tr_);
  EXPECT_EQ(QueryInteger("SELECT COUNT(*) FROM T WHERE NAME = 'changed' AND ID = 2"), 1);
}

isc_put_segment_t g_real_put_segment = nullptr;
std::vector<uint16_t> g_put_lengths;
// Records each length and passes the piece on to the real entry, so the blob is really written and
// can be read back.
ISC_STATUS QUZ_ISC_CALL RecordingPutSegment(ISC_STATUS* status, isc_handle* blob, uint16_t length,
                                            const char* buffer) {
  g_put_lengths.push_back(length);
  return g_real_put_segment(status, blob, length, buffer);
}

// Adds blob helpers that work inside tr_, so a test must call Start first. The blobs are not
// stored in any table row; their ids are used within the transaction that created them.
class BlobOps : public ClientOps {
 protected:
  // A new blob with `content`, closed, and its id.
  ISC_QUAD WriteBlob(const std::string& content) {
    isc_handle blob = 0;
    ISC_QUAD id{};
    lib_.CreateBlob(db_, tr_, blob, id);
    EXPECT_NE(blob, 0u);
    lib_.PutSegments(blob, static_cast<uint32_t>(content.size()), content.data());
    // The blob is closed before its id is handed out, so the readers open a finished value.
    lib_.CloseBlob(blob);
    return id;
  }
  // The caller owns the returned handle and has to close it.
  isc_handle Open(ISC_QUAD id) {
    isc_handle blob = 0;
    lib_.OpenBlob(db_, tr_, blob, id);
    return blob;
  }
  static std::string Pattern(size_t length) {
    std::string text(length, '\0');
    // Each run of 26 starts one letter later than the one before, and the pattern repeats after 78
    // bytes. Neither 16384 nor 1000 is a multiple of 78, so a piece that is lost, repeated or
    // swapped shows up in the comparison.
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26 + (i / 26) % 3);
    return text;
  }
};

TEST_F(BlobOps, PutSegmentsCutsTheValueBySegmentSize) {
  Start();
  g_real_put_segment = lib_.isc_put_segment();
  lib_.ReplaceEntry("isc_put_segment", reinterpret_cast<void*>(&RecordingPutSegment));
  struct Row {
    uint16_t segment_size;
    size_t length;
    std::vector<uint16_t> pieces;
  };
  // A length of 32769 leaves a last piece of one byte, an exact 16384 adds no empty piece after
  // the full one, and an empty value makes no call at all.
  const Row rows[] = {
      {16384, 2 * 16384 + 1, {16384, 16384, 1}},
      {16384, 16384, {16384}},
      {1000, 2500, {1000, 1000, 500}},
      {16384, 0, {}},
  };
  for (const Row& row : rows) {
    lib_.SetSegmentSize(row.segment_size);
    g_put_lengths.clear();
    const std::string content = Pattern(row.length);
    const ISC_QUAD id = WriteBlob(content);
    EXPECT_EQ(g_put_lengths, row.pieces) << row.length;
    isc_handle blob = Open(id);
    std::string back;
    lib_.ReadBlobToString(blob, back);
    lib_.CloseBlob(blob);
    EXPECT_EQ(back, content) << row.length;
  }
}

TEST_F(BlobOps, ReadersAgreeOnContentAndSize) {
  Start();
  // The lengths cover an empty blob, a single byte, and 70000, which is beyond a 16-bit length and
  // is written as four segments of 16384 and one of 4464.
  for (const size_t length : {size_t{0}, size_t{1}, size_t{70000}}) {
    const std::string content = Pattern(length);
    const ISC_QUAD id = WriteBlob(content);

    isc_handle blob = Open(id);
    // The starting values here and below are deliberately wrong, so an empty blob passes only if
    // the readers really write 0 and a null pointer.
    uint32_t size = 12345;
    lib_.QueryBlobSize(blob, size);
    EXPECT_EQ(size, length);
    int32_t new_size = -1;
    char* buffer = reinterpret_cast<char*>(&new_size);
    lib_.ReadBlobToNewBuffer(blob, new_size, buffer);
    lib_.CloseBlob(blob);
    EXPECT_EQ(new_size, static_cast<int32_t>(length));
    if (length == 0) {
      EXPECT_EQ(buffer, nullptr);
    } else {
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(std::string(buffer, length), content);
    }
    // The buffer made by ReadBlobToNewBuffer belongs to the caller and is released through this
    // function, which also gets the null pointer of the empty case.
    TSQLResult::FreeBlobBuffer(buffer);

    blob = Open(id);
    // The extra byte is a guard: the reader must write exactly the blob's length, with no
    // terminator after it.
    std::string into(length + 1, '#');
    lib_.ReadBlobToBuffer(blob, into.data());
    lib_.CloseBlob(blob);
    EXPECT_EQ(into.substr(0, length), content);
    EXPECT_EQ(into[length], '#');
  }
}

TEST_F(BlobOps, GetSegmentHandsOutPartsOfASegmentThenTheEnd) {
  Start();
  const std::string content = Pattern(100);
  isc_handle blob = Open(WriteBlob(content));
  std::string read;
  char buffer[30];
  uint16_t length = 0;
  // The 100 bytes lie in one segment, so a buffer of 30 receives 30, 30, 30 and 10. A segment that
  // does not fit still counts as data, and only the end of the blob ends the loop.
  while (lib_.GetSegment(blob, length, sizeof buffer, buffer)) {
    EXPECT_LE(length, sizeof buffer);
    read.append(buffer, length);
  }
  EXPECT_EQ(read, content);
  lib_.CloseBlob(blob);
}

TEST_F(BlobOps, ReadingAClosedBlobRaises) {
  Start();
  isc_handle blob = Open(WriteBlob("abc"));
  // Closing resets the variable, so the old value is copied first and put back to give the client
  // a handle it no longer knows.
  const isc_handle stale = blob;
  lib_.CloseBlob(blob);
  blob = stale;
  char buffer[8];
  uint16_t length = 0;
  EXPECT_THROW(lib_.GetSegment(blob, length, sizeof buffer, buffer), EQuzError);
}

TEST_F(BlobOps, FetchWithBlobsFillsTheSlotsRowByRow) {
  QUZ_NEEDS_VERSION1_AREAS();
  const std::string third = "third" + std::string(30000, '*');
  for (const bool cached : {false, true}) {
    Start();
    isc_handle stmt = 0;
    lib_.AllocateStatement(stmt, db_);
    TSQLResult result(0, cached, true, 1000);
    lib_.PrepareStatement(tr_, stmt, "SELECT ID, DATA FROM T ORDER BY ID", 3, &result);
    // Blob slots are numbered separately from columns: slot 0 belongs to column 1. ReadCachedBlob
    // takes the column index, while BlobSlotSize takes the slot index.
    ASSERT_EQ(result.BlobColumns(), std::vector<uint16_t>{1});
    lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
    std::vector<std::string> seen;
    while (lib_.FetchRowWithBlobs(db_, tr_, stmt, 3, &result)) {
      std::string value;
      result.ReadCachedBlob(1, value);
      seen.push_back(result.IsNull(1) ? "<null>" : value);
      if (result.IsNull(1)) {
        // Row 2 comes right after "blob one", so a slot that was not emptied would still show the
        // 8 bytes of the row before.
        EXPECT_EQ(result.BlobSlotSize(0), 0u);
      }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"blob one", "<null>", third})) << cached;
    if (cached) {
      ASSERT_EQ(result.StoredRowCount(), 3);
      // The slot was last filled for row 3, so getting "blob one" back shows that each stored row
      // keeps its own blob content.
      result.SelectStoredRow(0);
      std::string first;
      result.ReadCachedBlob(1, first);
      EXPECT_EQ(first, "blob one");
    }
    lib_.FreeStatement(stmt, DSQL_drop);
    // Ends this pass's transaction so that Start can open a new one for the cached pass.
    lib_.CommitTransaction(tr_);
  }
}

int g_close_calls = 0;
isc_close_blob_t g_real_close = nullptr;
ISC_STATUS QUZ_ISC_CALL CountingClose(ISC_STATUS* status, isc_handle* blob) {
  ++g_close_calls;
  return g_real_close(status, blob);
}
ISC_STATUS QUZ_ISC_CALL FailingGetSegment(ISC_STATUS* status, isc_handle*, uint16_t*, uint16_t,
                                          char*) {
  // A network error, as a dropped connection reports it.
  status[0] = 1;
  // The code is repeated as the return value below, since callers see the failure there and read
  // the details from the vector.
  status[1] = 335544721;
  status[2] = 0;
  return 335544721;
}

TEST_F(BlobOps, FailedBlobReadStillClosesTheBlob) {
  QUZ_NEEDS_VERSION1_AREAS();
  Start();
  isc_handle stmt = 0;
  lib_.AllocateStatement(stmt, db_);
  TSQLResult result(0, false, true, 1000);
  lib_.PrepareStatement(tr_, stmt, "SELECT ID, DATA FROM T WHERE ID = 1", 3, &result);
  lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
  g_real_close = lib_.isc_close_blob();
  g_close_calls = 0;
  lib_.ReplaceEntry("isc_close_blob", reinterpret_cast<void*>(&CountingClose));
  // ReplaceEntry returns the address it displaced, which is kept so the real entry can be put
  // back. The swap comes after prepare and execute, so only the blob read inside the fetch fails.
  const void* real_get =
      lib_.ReplaceEntry("isc_get_segment", reinterpret_cast<void*>(&FailingGetSegment));
  EXPECT_THROW(lib_.FetchRowWithBlobs(db_, tr_, stmt, 3, &result), EQuzError);
  // Exactly one close is expected: none would leak the blob handle, and two would close it again
  // after the error.
  EXPECT_EQ(g_close_calls, 1);
  EXPECT_EQ(result.BlobSlotSize(0), 0u);
  lib_.ReplaceEntry("isc_get_segment", const_cast<void*>(real_get));
  lib_.FreeStatement(stmt, DSQL_drop);
}

TEST(ClientOpsUnbound, CallsBeforeTheClientIsBoundRaiseInsteadOfJumpingToNull) {
  // A bare library without the fixture, whose binding would fill the entries this test needs
  // empty.
  TQuzLibrary lib;
  isc_handle db = 0, tr = 0;
  // The more specific EQuzError is caught first, so an error built from a server status fails the
  // test, and only the plain exception reaches the message check.
  try {
    lib.Attach("x.fdb", db, "", '\r');
    FAIL() << "no exception";
  } catch (const EQuzError&) {
    FAIL() << "not a server error";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Client library not loaded.");
  }
  EXPECT_THROW(lib.CommitTransaction(tr), Exception);
  // A failed status met before binding raises the same way.
  EXPECT_THROW(lib.CheckStatus(335544344), Exception);
}

}  // namespace
}  // namespace quz
