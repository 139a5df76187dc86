// The data areas against the real Firebird client and an embedded database:
// the client writes rows into TSQLResult's row buffer and reads TSQLParams'
// values, so layouts, date encodings and scales are checked end to end. The
// client entry points are bound here by hand (the wrapper is another unit);
// Firebird speaks only version 1 descriptor areas, so the version 2 levels
// skip these tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DynLib.h"
#include "Exception.h"
#include "RealClientBinding.h"
#include "XoQuzSQLParams.h"
#include "XoQuzSQLResult.h"

namespace quz {
namespace {

using Status = ISC_STATUS*;
// Entry points of the client, each null until Bind finds its address in the loaded module. The
// signatures must match the library's own by hand, since the cast in Bind would accept a wrong one
// and the mistake would show only in the call.
struct Client {
  ModuleHandle module = kNoModule;
  ISC_STATUS(*execute_immediate)
  (Status, isc_handle*, isc_handle*, uint16_t, const char*, uint16_t, const XSQLDA*) = nullptr;
  ISC_STATUS (*attach)(Status, int16_t, const char*, isc_handle*, int16_t, const char*) = nullptr;
  ISC_STATUS (*start_multiple)(Status, isc_handle*, int16_t, ISC_TEB*) = nullptr;
  ISC_STATUS (*allocate)(Status, isc_handle*, isc_handle*) = nullptr;
  ISC_STATUS(*prepare)
  (Status, isc_handle*, isc_handle*, uint16_t, const char*, uint16_t, XSQLDA*) = nullptr;
  ISC_STATUS (*describe)(Status, isc_handle*, uint16_t, XSQLDA*) = nullptr;
  ISC_STATUS (*execute)(Status, isc_handle*, isc_handle*, uint16_t, const XSQLDA*) = nullptr;
  ISC_STATUS (*fetch)(Status, isc_handle*, uint16_t, const XSQLDA*) = nullptr;
  ISC_STATUS (*free_statement)(Status, isc_handle*, uint16_t) = nullptr;
  ISC_STATUS (*commit)(Status, isc_handle*) = nullptr;
  ISC_STATUS (*drop)(Status, isc_handle*) = nullptr;
  int32_t (*interpret)(char*, const ISC_STATUS**) = nullptr;

  template <typename F>
  void Bind(F& f, const char* name) {
    // The target pointer's own type drives the cast. A missing symbol throws here with its name,
    // so no test goes on to call through a null pointer.
    f = reinterpret_cast<F>(FindSymbol(module, name));
    if (f == nullptr) throw Exception(std::string("missing ") + name);
  }
};

// Gives each test its own database file, one attachment, one transaction and at most one open
// statement. GoogleTest builds a new fixture object per test and runs TearDown even after a failed
// SetUp, so the handles start at 0 and a nonzero handle is what tells TearDown there is something
// to release.
class DataAreaClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kVersion2Descriptors && !testing::ClientLoadsAtThisLevel())
      GTEST_SKIP() << "the Firebird 3 client refuses version 2 descriptor areas";
    // An empty QUZ_FBCLIENT counts as unset, so both cases load the default library name.
    const char* path = std::getenv("QUZ_FBCLIENT");
    // Loaded once and kept: unloading the client strands its character-set
    // library's caches, which the leak checker then reports.
    static const ModuleHandle module =
        LoadModule(path != nullptr && *path != '\0' ? path : "libfbclient.so.2");
    c_.module = module;
    ASSERT_NE(c_.module, kNoModule) << LastLoadError();
    c_.Bind(c_.execute_immediate, "isc_dsql_execute_immediate");
    c_.Bind(c_.attach, "isc_attach_database");
    c_.Bind(c_.start_multiple, "isc_start_multiple");
    c_.Bind(c_.allocate, "isc_dsql_allocate_statement");
    c_.Bind(c_.prepare, "isc_dsql_prepare");
    c_.Bind(c_.describe, "isc_dsql_describe");
    c_.Bind(c_.execute, "isc_dsql_execute");
    c_.Bind(c_.fetch, "isc_dsql_fetch");
    c_.Bind(c_.free_statement, "isc_dsql_free_statement");
    c_.Bind(c_.commit, "isc_commit_transaction");
    c_.Bind(c_.drop, "isc_drop_database");
    c_.Bind(c_.interpret, "isc_interprete");
    // The process id and the test name keep suites that run side by side off each other's files. A
    // leftover under the same name is removed first, because CREATE DATABASE refuses an existing
    // file.
    file_ = "/tmp/quz-data-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".fdb";
    std::remove(file_.c_str());
    // The database is made by isql in a child process: creating it in this
    // process would start the engine's collation library, whose caches the
    // leak checker reports at exit.
    const std::string script = file_ + ".sql";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "create database '%s' user 'SYSDBA';\nquit;\n", file_.c_str());
    std::fclose(f);
    const std::string command = "isql-fb -q -i '" + script + "' > /dev/null 2>&1";
    // A failed isql run stops SetUp here, before the attach, so that the failure shows the command
    // and not a later client error.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::remove(script.c_str());
    Check(c_.attach(status_, 0, file_.c_str(), &db_, 0, nullptr));
    ISC_TEB teb{&db_, 0, nullptr};
    Check(c_.start_multiple(status_, &tr_, 1, &teb));
  }

  void TearDown() override {
    // Releases in the reverse order of creation: the statement, then the transaction, then the
    // database. The results are ignored so that one failed step doesn't stop the next.
    if (stmt_ != 0) c_.free_statement(status_, &stmt_, 2);
    if (tr_ != 0) c_.commit(status_, &tr_);
    if (db_ != 0) c_.drop(status_, &db_);
    // Dropping the database normally deletes its file already; this covers a test that failed
    // before it had attached.
    std::remove(file_.c_str());
  }

  // Turns a nonzero return code into an exception. The text comes from status_, so the call being
  // checked must have been given status_, and no other client call may come between the two.
  void Check(ISC_STATUS code) {
    if (code == 0) return;
    char text[512];
    // The interpreting call moves this pointer forward by one message each time and returns 0 at
    // the end. A local copy is used so that status_ itself stays in place.
    const ISC_STATUS* vector = status_;
    std::string message;
    while (c_.interpret(text, &vector) > 0) message += std::string(text) + "; ";
    throw Exception("client failure: " + message);
  }

  // Prepares Sql with its output described into Result, the way the
  // statement component does, and executes it with Params.
  void Open(const std::string& sql, TSQLResult& result, const TSQLParams* params = nullptr) {
    // The fixture has a single statement handle and only TearDown frees it, so a test calls Open
    // once.
    Check(c_.allocate(status_, &db_, &stmt_));
    Check(c_.prepare(status_, &tr_, &stmt_, 0, sql.c_str(), 3, result.GetXSQLDA()));
    const XSQLDA* area = result.GetXSQLDA();
    // Prepare reports the real column count in sqld but fills no more than the sqln descriptors it
    // was given. With 1 descriptor and a select of 17 columns, the area is resized to 17 and
    // described again. The area is then asked for anew, as the old pointer may not outlive the
    // resize.
    if (area->sqld != area->sqln) {
      result.ResizeDescriptors(area->sqld);
      Check(c_.describe(status_, &stmt_, 1, result.GetXSQLDA()));
    }
    // Must follow the last describe, which settles the column types and lengths, and precede the
    // first fetch, which writes through the data pointers.
    result.LayOutRowBuffer();
    Check(c_.execute(status_, &tr_, &stmt_, 1, params != nullptr ? params->GetXSQLDA() : nullptr));
  }

  bool Fetch(TSQLResult& result) {
    const ISC_STATUS code = c_.fetch(status_, &stmt_, 1, result.GetXSQLDA());
    // End of rows is a normal result here, so it is taken out before Check, which would throw on
    // any nonzero code.
    if (code == 100) return false;
    Check(code);
    // A cached result keeps a row only if it is stored after its fetch, before the next fetch
    // overwrites the row buffer.
    if (result.CachedFetch()) result.StoreCurrentRow();
    return true;
  }

  Client c_;
  // Shared by every client call and overwritten by each.
  ISC_STATUS_ARRAY status_ = {};
  isc_handle db_ = 0, tr_ = 0, stmt_ = 0;
  std::string file_;
};

TEST_F(DataAreaClient, ServerValuesReadBackThroughTheGetters) {
  TSQLResult r(1, false, false, 100);
  Open(
      "select cast('2000-01-02' as date) d, cast('2000-01-02 12:00:00' as timestamp) ts,"
      " cast('01:15:29.6789' as time) t, cast(123.45 as numeric(9,2)) n92,"
      " cast(-0.5 as numeric(4,2)) n42, cast(12345678.1234 as numeric(18,4)) n184,"
      " cast('ab' as char(5)) c5, cast('hello' as varchar(10)) v10, cast(null as integer) nul,"
      " cast(2.5 as double precision) dbl, cast(1.5 as float) flt, 70000 lng,"
      " cast(-3 as smallint) sml, cast(4294967301 as bigint) big,"
      " cast(0.123456789012345678 as numeric(18,18)) n1818,"
      " cast('0001-01-01' as date) first_day, cast('9999-12-31' as date) last_day"
      " from rdb$database",
      r);
  ASSERT_EQ(r.FieldCount(), 17);
  ASSERT_TRUE(Fetch(r));
  struct Case {
    const char* alias;
    TMetaFieldType type;
    std::string text;
  };
  // Aliases are upper case because the server folds unquoted names. Some values sit on an edge:
  // 4294967301 is 2^32 + 5 and would read as 5 if cut to 32 bits, CHAR(5) keeps its padding
  // blanks, and the 18-digit numeric is printed with 15 significant digits.
  const Case cases[] = {
      {"D", mftDate, "2000-01-02"},
      {"TS", mftTimestamp, "2000-01-02 12:00:00"},
      {"T", mftTime, "01:15:29"},
      {"N92", mftNumeric, "123.45"},
      {"N42", mftNumeric, "-0.5"},
      {"N184", mftNumeric, "12345678.1234"},
      {"C5", mftChar, "ab   "},
      {"V10", mftVarchar, "hello"},
      {"NUL", mftInteger, ""},
      {"DBL", mftDoublePrecision, "2.5"},
      {"FLT", mftFloat, "1.5"},
      {"LNG", mftInteger, "70000"},
      {"SML", mftSmallint, "-3"},
      {"BIG", mftInt64, "4294967301"},
      {"N1818", mftNumeric, "0.123456789012346"},
      {"FIRST_DAY", mftDate, "0001-01-01"},
      {"LAST_DAY", mftDate, "9999-12-31"},
  };
  for (const Case& c : cases) {
    const uint16_t i = r.GetFieldIndex(c.alias);
    EXPECT_EQ(r.GetFieldType(i), c.type) << c.alias;
    EXPECT_EQ(r.GetAsString(i), c.text) << c.alias;
  }
  // Dates count days from 1899-12-30, so 2000-01-02 is 36527 and noon adds 0.5. Year 1 therefore
  // comes out negative, at -693593 below.
  EXPECT_EQ(r.GetAsDate(0), 36527);
  EXPECT_DOUBLE_EQ(r.GetAsDouble(1), 36527.5);
  // Ten-thousandths of a second since midnight: 01:15:29 is 4529 seconds, which gives 45290000,
  // and .6789 adds 6789. The text form above leaves this fraction out.
  EXPECT_EQ(r.GetAsTime(2), 45296789u);
  EXPECT_EQ(r.GetAsInteger(3), 123);
  // The fraction is dropped toward zero: -0.5 gives 0, where rounding down would give -1.
  EXPECT_EQ(r.GetAsInteger(4), 0);
  EXPECT_TRUE(r.IsNull(8));
  EXPECT_EQ(r.GetAsDate(15), -693593);
  EXPECT_FALSE(Fetch(r));
}

TEST_F(DataAreaClient, ParameterValuesReachTheServerInTheirFixedTypes) {
  TSQLParams p;
  const std::string sql = p.ParseSQL(
      "select cast(? as varchar(20)), cast(:n as numeric(18,4)), cast(:N as numeric(18,4)) * 2,"
      " cast(:d as date), cast(:ts as timestamp), cast(:t as time), cast(:s as varchar(10)),"
      " cast(:nul as integer), cast(:dbl as numeric(9,2)) from rdb$database /* :ignored */");
  // Each marker is a field of its own, the repeated :n and :N included, while the name inside the
  // SQL comment is not counted.
  ASSERT_EQ(p.FieldCount(), 9);
  p.SetAsInteger(0, 5);
  p.SetAsCurrency(p.GetFieldIndex("n"), 123456);  // 12.3456, both markers
  p.SetAsDate(p.GetFieldIndex("d"), 36527);
  p.SetAsDateTime(p.GetFieldIndex("ts"), 36527.25);
  p.SetAsTime(p.GetFieldIndex("t"), 45296789);
  p.SetAsString(p.GetFieldIndex("s"), "x'y");
  // 0.29 has no exact binary form, and 0.29 * 100 comes out just below 29. The expected "0.29"
  // shows that the value is rounded to the scale and not cut to 0.28.
  p.SetAsDouble(p.GetFieldIndex("dbl"), 0.29);
  TSQLResult r(1, false, false, 100);
  Open(sql, r, &p);
  ASSERT_TRUE(Fetch(r));
  EXPECT_EQ(r.GetAsString(0), "5");
  EXPECT_EQ(r.GetAsString(1), "12.3456");
  // The third column doubles :N, so 24.6912 proves that the one set by name reached the second
  // marker too.
  EXPECT_EQ(r.GetAsString(2), "24.6912");
  EXPECT_EQ(r.GetAsDate(3), 36527);
  EXPECT_EQ(r.GetAsString(4), "2000-01-02 06:00:00");
  EXPECT_EQ(r.GetAsTime(5), 45296789u);
  EXPECT_EQ(r.GetAsString(6), "x'y");
  // No setter was called for :nul, and an unset parameter arrives as null.
  EXPECT_TRUE(r.IsNull(7));
  EXPECT_EQ(r.GetAsString(8), "0.29");
}

TEST_F(DataAreaClient, CachedRowsMatchWhatWasFetched) {
  TSQLResult r(1, true, false, 3);
  Open("select rdb$relation_id, rdb$relation_name from rdb$relations order by 1", r);
  std::vector<std::pair<int32_t, std::string>> fetched;
  while (Fetch(r)) fetched.emplace_back(r.GetAsInteger(0), r.GetAsString(1));
  // Makes sure that the stored row 5 read below exists and that there are enough rows to jump
  // between.
  ASSERT_GT(fetched.size(), 10u);
  EXPECT_EQ(r.StoredRowCount(), static_cast<int32_t>(fetched.size()));
  // Rows are picked out of order, with a step back from the last row to row 1, so reading can't
  // depend on moving forward.
  for (int32_t row : {0, 5, static_cast<int32_t>(fetched.size()) - 1, 1}) {
    r.SelectStoredRow(row);
    EXPECT_EQ(r.GetAsInteger(0), fetched[static_cast<size_t>(row)].first);
    EXPECT_EQ(r.GetAsString(1), fetched[static_cast<size_t>(row)].second);
  }
}

}  // namespace
}  // namespace quz
