// The typed client operations against real embedded databases made by isql:
// attaching with a built parameter block, transactions, statements and their
// kinds and counts, fetching, and blobs written in segments and read back.
// The descriptor areas here are bare client areas laid out by the test; the
// data-area classes have suites of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RealClientBinding.h"
#include "TestDatabase.h"
#include "XoQuzLib.h"

namespace quz {
namespace {

using testing::TRealClientBinding;

// A client descriptor area for n columns, each with room for its value and
// an indicator, laid out by hand.
class TBareArea {
 public:
  explicit TBareArea(int n) : memory_(XSQLDA_LENGTH(n)), values_(n) {
    Area()->version = SQLDA_CURRENT_VERSION;
    Area()->sqln = static_cast<int16_t>(n);
    Area()->sqld = static_cast<int16_t>(n);
  }
  XSQLDA* Area() { return reinterpret_cast<XSQLDA*>(memory_.data()); }
  XSQLVAR& Var(int i) { return Area()->sqlvar[i]; }
  // Points every described column at its own storage.
  void Bind() {
    for (int i = 0; i < Area()->sqld; ++i) {
      values_[i].data.assign(static_cast<size_t>(Var(i).sqllen) + 2, '\0');
      Var(i).sqldata = values_[i].data.data();
      Var(i).sqlind = &values_[i].indicator;
    }
  }
  int32_t Integer(int i) {
    int32_t value;
    std::memcpy(&value, Var(i).sqldata, 4);
    return value;
  }
  bool IsNull(int i) { return values_[i].indicator == -1; }

 private:
  struct Value {
    std::string data;
    int16_t indicator = 0;
  };
  std::vector<std::max_align_t> memory_;
  std::vector<Value> values_;
};

// Firebird 3 takes version 1 descriptor areas only ("SQLDA version expected
// between 1 and 1"), so at the version 2 levels the tests that fetch through an
// area cannot run against it.
#define QUZ_NEEDS_VERSION1_AREAS()                                                \
  do {                                                                            \
    if constexpr (kVersion2Descriptors)                                           \
      GTEST_SKIP() << "the Firebird 3 client refuses version 2 descriptor areas"; \
  } while (0)

// Transaction parameters: version 3, write, concurrency, wait.
const std::string kTpb = "\x03\x09\x02\x06";

class ClientOps : public ::testing::Test {
 protected:
  void SetUp() override {
    db_file_ = std::make_unique<test::TestDatabase>();
    db_file_->Run(
        "CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(20), DATA BLOB SUB_TYPE 0);\n"
        "CREATE GENERATOR G;\n"
        "CREATE PROCEDURE P AS BEGIN END;\n"
        "COMMIT;\n"
        "INSERT INTO T (ID, NAME) VALUES (1, 'one');\n"
        "INSERT INTO T (ID, NAME) VALUES (2, 'two');\n"
        "INSERT INTO T (ID, NAME) VALUES (3, NULL);\n"
        "COMMIT;\n");
    lib_.Attach(db_file_->Path(), db_, "user_name=SYSDBA", '\r');
    ASSERT_NE(db_, 0u);
  }
  void TearDown() override {
    if (tr_ != 0) lib_.RollbackTransaction(tr_);
    if (db_ != 0) lib_.Detach(db_);
  }
  void Start() { lib_.StartTransaction(tr_, db_, kTpb); }
  // The value of a one-integer query in a transaction of its own.
  int32_t QueryInteger(const std::string& sql) {
    isc_handle tr = 0, stmt = 0;
    lib_.StartTransaction(tr, db_, kTpb);
    TBareArea out(1);
    lib_.AllocateStatement(stmt, db_);
    lib_.PrepareStatement(tr, stmt, sql, 3, out.Area());
    out.Bind();
    lib_.ExecuteStatement(tr, stmt, 3, nullptr);
    EXPECT_TRUE(lib_.FetchRow(stmt, 3, out.Area()));
    const int32_t value = out.Integer(0);
    lib_.FreeStatement(stmt, DSQL_drop);
    lib_.CommitTransaction(tr);
    return value;
  }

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
  Start();
  lib_.RollbackTransaction(tr_);
  EXPECT_EQ(tr_, 0u);
  lib_.Detach(db_);
  EXPECT_EQ(db_, 0u);
}

TEST_F(ClientOps, RetainingEndsKeepTheTransactionAndPublishOrDropItsWork) {
  QUZ_NEEDS_VERSION1_AREAS();
  Start();
  const isc_handle tr = tr_;
  lib_.ExecuteImmediate(db_, tr_, "INSERT INTO T (ID) VALUES (10)", 3, nullptr);
  lib_.CommitRetaining(tr_);
  EXPECT_EQ(tr_, tr);
  EXPECT_EQ(QueryInteger("SELECT COUNT(*) FROM T WHERE ID = 10"), 1);

  lib_.ExecuteImmediate(db_, tr_, "INSERT INTO T (ID) VALUES (11)", 3, nullptr);
  lib_.RollbackRetaining(tr_);
  EXPECT_EQ(tr_, tr);
  lib_.CommitTransaction(tr_);
  EXPECT_EQ(QueryInteger("SELECT COUNT(*) FROM T WHERE ID = 11"), 0);
}

TEST_F(ClientOps, AttachFailureRaisesUnlessRaisingIsOff) {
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
  for (const Row& row : rows) {
    try {
      lib_.ExecuteImmediate(db_, tr_, row.sql, 3, nullptr);
      ADD_FAILURE() << row.sql << ": no exception";
    } catch (const EQuzError& error) {
      EXPECT_EQ(error.SQLCode, row.sql_code) << row.sql << "\n" << error.Message();
    }
  }
}

TEST_F(ClientOps, TextLongerThanSixtyFourKilobytesRunsWholeOrNotAtAll) {
  QUZ_NEEDS_VERSION1_AREAS();
  // Cut to its low 16 bits the length would leave "DELETE FROM T" and blanks.
  const std::string sql = "DELETE FROM T" + std::string(65536, ' ') + "WHERE ID = 1";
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
ISC_STATUS QUZ_ISC_CALL CountingInfo(ISC_STATUS* status, isc_handle*, int16_t, const char*, int16_t,
                                     char*) {
  ++g_info_calls;
  status[0] = 1;
  status[1] = 0;
  return 0;
}

TEST_F(ClientOps, RowsAffectedAsksTheClientOnlyForInsertUpdateAndDelete) {
  lib_.ReplaceEntry("isc_dsql_sql_info", reinterpret_cast<void*>(&CountingInfo));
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

TEST_F(ClientOps, FetchReadsEveryRowThenReportsTheEnd) {
  QUZ_NEEDS_VERSION1_AREAS();
  Start();
  isc_handle stmt = 0;
  lib_.AllocateStatement(stmt, db_);
  TBareArea out(1);
  // Too small an area: the prepare tells how many columns there are.
  ASSERT_EQ(
      lib_.PrepareStatement(tr_, stmt, "SELECT ID, NAME, DATA FROM T ORDER BY ID", 3, out.Area()),
      stSelect);
  EXPECT_EQ(out.Area()->sqld, 3);
  TBareArea full(3);
  lib_.DescribeOutput(stmt, 3, full.Area());
  EXPECT_EQ(std::string(full.Var(0).sqlname, full.Var(0).sqlname_length), "ID");
  EXPECT_EQ(std::string(full.Var(1).aliasname, full.Var(1).aliasname_length), "NAME");
  EXPECT_EQ(full.Var(2).sqltype & ~1, SQL_BLOB);
  full.Bind();
  lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
  std::vector<int32_t> ids;
  std::vector<bool> null_names;
  while (lib_.FetchRow(stmt, 3, full.Area())) {
    ids.push_back(full.Integer(0));
    null_names.push_back(full.IsNull(1));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(null_names, (std::vector<bool>{false, false, true}));

  // Closing keeps the prepared statement: it runs again.
  lib_.FreeStatement(stmt, DSQL_close);
  EXPECT_NE(stmt, 0u);
  lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
  EXPECT_TRUE(lib_.FetchRow(stmt, 3, full.Area()));
  EXPECT_EQ(full.Integer(0), 1);
  lib_.FreeStatement(stmt, DSQL_drop);
}

TEST_F(ClientOps, NamedCursorServesAPositionedUpdate) {
  QUZ_NEEDS_VERSION1_AREAS();
  Start();
  isc_handle stmt = 0;
  lib_.AllocateStatement(stmt, db_);
  TBareArea out(1);
  lib_.PrepareStatement(tr_, stmt, "SELECT ID FROM T WHERE ID = 2 FOR UPDATE", 3, out.Area());
  out.Bind();
  lib_.ExecuteStatement(tr_, stmt, 3, nullptr);
  lib_.SetCursorName(stmt, "C1");
  ASSERT_TRUE(lib_.FetchRow(stmt, 3, out.Area()));
  lib_.ExecuteImmediate(db_, tr_, "UPDATE T SET NAME = 'changed' WHERE CURRENT OF C1", 3, nullptr);
  lib_.FreeStatement(stmt, DSQL_drop);
  lib_.CommitTransaction(tr_);
  EXPECT_EQ(QueryInteger("SELECT COUNT(*) FROM T WHERE NAME = 'changed' AND ID = 2"), 1);
}

isc_put_segment_t g_real_put_segment = nullptr;
std::vector<uint16_t> g_put_lengths;
ISC_STATUS QUZ_ISC_CALL RecordingPutSegment(ISC_STATUS* status, isc_handle* blob, uint16_t length,
                                            const char* buffer) {
  g_put_lengths.push_back(length);
  return g_real_put_segment(status, blob, length, buffer);
}

class BlobOps : public ClientOps {
 protected:
  // A new blob with `content`, closed, and its id.
  ISC_QUAD WriteBlob(const std::string& content) {
    isc_handle blob = 0;
    ISC_QUAD id{};
    lib_.CreateBlob(db_, tr_, blob, id);
    EXPECT_NE(blob, 0u);
    lib_.PutSegments(blob, static_cast<uint32_t>(content.size()), content.data());
    lib_.CloseBlob(blob);
    return id;
  }
  isc_handle Open(ISC_QUAD id) {
    isc_handle blob = 0;
    lib_.OpenBlob(db_, tr_, blob, id);
    return blob;
  }
  static std::string Pattern(size_t length) {
    std::string text(length, '\0');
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
  for (const size_t length : {size_t{0}, size_t{1}, size_t{70000}}) {
    const std::string content = Pattern(length);
    const ISC_QUAD id = WriteBlob(content);

    isc_handle blob = Open(id);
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
    std::free(buffer);

    blob = Open(id);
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
  const isc_handle stale = blob;
  lib_.CloseBlob(blob);
  blob = stale;
  char buffer[8];
  uint16_t length = 0;
  EXPECT_THROW(lib_.GetSegment(blob, length, sizeof buffer, buffer), EQuzError);
}

TEST(ClientOpsUnbound, CallsBeforeTheClientIsBoundRaiseInsteadOfJumpingToNull) {
  TQuzLibrary lib;
  isc_handle db = 0, tr = 0;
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
