// The Quz 7.1 client against the real engine: what it exports, what a
// statement returns through its version-2 areas compared with what Firebird's
// client returns through version-1 areas for the same statement, booleans
// both ways, savepoints, the version answers, the second-version descriptors
// and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "Areas.h"
#include "ClientCalls.h"
#include "DynLib.h"
#include "FirebirdEnv.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "XoQuzBase.h"
#include "XoQuzLib.h"

namespace quz::client71::testing {
namespace {

// Gives an empty string when the variable is not set; callers assert on that first, so a missing
// setting fails with a clear message.
std::string ShimPath() {
  const char* path = std::getenv("QUZ_CLIENT71_LIB");
  return path != nullptr ? path : "";
}

// The script of the shared database: a column of each kind the areas carry,
// Firebird's boolean among them, a name of Firebird's full length, an array.
constexpr const char* kSchema =
    "CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(20), AMOUNT NUMERIC(9,2), FLAG BOOLEAN,\n"
    "  BIG BIGINT, D DATE, F DOUBLE PRECISION, MEMO BLOB SUB_TYPE TEXT SEGMENT SIZE 120,\n"
    "  ARR INTEGER[1:3], A_COLUMN_NAME_OF_THIRTY_ONE_CHS CHAR(3));\n"
    "CREATE TABLE B (ID INTEGER, FLAG BOOLEAN, S SMALLINT);\n"
    "SET TERM ^ ;\n"
    "CREATE PROCEDURE P (X INTEGER) RETURNS (POSITIVE BOOLEAN, TWICE INTEGER) AS\n"
    "BEGIN POSITIVE = X > 0; TWICE = X * 2; END^\n"
    "SET TERM ; ^\n"
    "COMMIT;\n"
    "INSERT INTO T VALUES (1, 'one', 12.34, TRUE, 5000000000, '2000-01-02', 0.25, 'memo',\n"
    "  NULL, 'abc');\n"
    "INSERT INTO T VALUES (2, '', -0.5, FALSE, -1, '1858-11-17', -1e10, '', NULL, NULL);\n"
    "INSERT INTO T (ID) VALUES (3);\n"
    "COMMIT;\n";

// Twelve columns: ten of the table, FLAG again under an alias, and an expression that belongs to
// no table. The order by ID lets rows from two clients be compared one by one.
constexpr const char* kSelect =
    "SELECT ID, NAME, AMOUNT, FLAG, BIG, D, F, MEMO, ARR, A_COLUMN_NAME_OF_THIRTY_ONE_CHS,\n"
    "  FLAG AS SECOND_FLAG, ID + 1 FROM T ORDER BY ID";

// Transaction parameters: version 3, write, concurrency, wait.
const std::string kTpb = "\x03\x09\x02\x06";

// Runs two clients side by side on one database: shim_ is the library under test, real_ is
// Firebird's own. Each has its own attachment and transaction, opened before a test and rolled
// back after it, so uncommitted work vanishes. What a test commits stays in the shared database
// and must be deleted by that test. Both clients write to the same status_, so an error text has
// to be read before the next call.
class Client71 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database_ = new test::TestDatabase();
    database_->Run(kSchema);
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(ShimPath().empty()) << "QUZ_CLIENT71_LIB is not set";
    // The libraries are loaded once per process and their call tables copied into each test's
    // fixture.
    static const TClientCalls shim = TClientCalls::From(ShimPath());
    static const TClientCalls real = TClientCalls::From(test::ClientLibraryPath());
    shim_ = shim;
    real_ = real;
    Open(shim_, shim_db_, shim_tr_);
    Open(real_, real_db_, real_tr_);
  }
  void TearDown() override {
    Close(shim_, shim_db_, shim_tr_);
    Close(real_, real_db_, real_tr_);
  }

  void Open(const TClientCalls& c, isc_handle& db, isc_handle& tr) {
    const std::string& path = database_->Path();
    // The length is given so that exactly nine bytes are taken: two leading bytes, the length 6
    // and the six letters of SYSDBA. The escape \x06 ends where it does because S is no hex digit;
    // a name starting with A to F would be swallowed by it.
    const std::string dpb = std::string("\x01\x1c\x06SYSDBA", 9);
    Check(c, c.Attach(status_, static_cast<int16_t>(path.size()), path.c_str(), &db,
                      static_cast<int16_t>(dpb.size()), dpb.data()));
    ISC_TEB teb{&db, static_cast<int32_t>(kTpb.size()), kTpb.data()};
    Check(c, c.StartMultiple(status_, &tr, 1, &teb));
  }
  void Close(const TClientCalls& c, isc_handle& db, isc_handle& tr) {
    // The transaction ends before the detach, as an attachment with open work cannot be detached.
    // Zero handles are skipped, which covers a SetUp that failed halfway.
    if (tr != 0) c.Rollback(status_, &tr);
    if (db != 0) c.Detach(status_, &db);
  }

  void Check(const TClientCalls& c, ISC_STATUS code) {
    // It throws instead of asserting so that helpers which return a value can use it too. The
    // client passed in has to be the one that made the call, since its text function reads the
    // status.
    if (code != 0) throw Exception("client failure: " + c.Text(status_));
  }

  // Prepares `sql` into `area` (resized and described again when it has
  // fewer descriptors than columns) and opens it.
  template <typename Area>
  isc_handle Open(const TClientCalls& c, isc_handle& db, isc_handle& tr, const std::string& sql,
                  Area& area, const void* in = nullptr) {
    // Allocation expects a zero handle and fills it in.
    isc_handle stmt = 0;
    Check(c, c.Allocate(status_, &db, &stmt));
    Check(c, c.Prepare(status_, &tr, &stmt, 0, sql.c_str(), 3, area.Get()));
    // sqln is the room in the area and sqld the number of columns found. An area made for 1 and a
    // statement of 12 columns gives 12 > 1, so the area grows and the statement is described a
    // second time.
    if (area.Get()->sqld > area.Get()->sqln) {
      area.Resize(area.Get()->sqld);
      Check(c, c.Describe(status_, &stmt, 3, area.Get()));
    }
    // The buffers depend on the described types and lengths, so they are laid out after the last
    // describe and before the execute.
    area.LayOut();
    Check(c, c.Execute(status_, &tr, &stmt, 3, in));
    return stmt;
  }

  // Reads the first column of a query through Firebird's own client, which makes it an independent
  // witness of what the shim stored. It knows booleans and 32-bit integers; any other type comes
  // out as "?", so a query must cast to INTEGER where needed.
  std::vector<std::string> Column(const std::string& sql) {
    TAreaV1 area(1);
    isc_handle stmt = Open(real_, real_db_, real_tr_, sql, area);
    std::vector<std::string> values;
    // Any nonzero status ends the loop, the end of the rows as well as an error, so a failed fetch
    // shows as missing values.
    while (real_.Fetch(status_, &stmt, 3, area.Get()) == 0) {
      const XSQLVAR_V1& var = area[0];
      if (*var.sqlind == -1) {
        values.push_back("null");
      } else if ((var.sqltype & ~1) == SQL_FB_BOOLEAN) {
        // Firebird's boolean is one byte; going through an unsigned type keeps a stray high bit
        // from printing as a negative number.
        values.push_back(std::to_string(static_cast<int>(static_cast<uint8_t>(var.sqldata[0]))));
      } else if ((var.sqltype & ~1) == SQL_LONG) {
        int32_t value;
        // The buffer is plain bytes with no promise of alignment, hence the copy.
        std::memcpy(&value, var.sqldata, sizeof value);
        values.push_back(std::to_string(value));
      } else {
        values.push_back("?");
      }
    }
    real_.FreeStatement(status_, &stmt, 2);
    return values;
  }

  // Commits the shim's work and starts over, so the real client sees it.
  void CommitShim() {
    Check(shim_, shim_.Commit(status_, &shim_tr_));
    // The real client's transaction sees the database as it was at its start, so it has to end and
    // start again too, or the newly committed rows would stay invisible to it. The commits leave
    // both handles zero, as the starts below need.
    real_.Commit(status_, &real_tr_);
    ISC_TEB shim_teb{&shim_db_, static_cast<int32_t>(kTpb.size()), kTpb.data()};
    Check(shim_, shim_.StartMultiple(status_, &shim_tr_, 1, &shim_teb));
    ISC_TEB real_teb{&real_db_, static_cast<int32_t>(kTpb.size()), kTpb.data()};
    Check(real_, real_.StartMultiple(status_, &real_tr_, 1, &real_teb));
  }

  template <typename F>
  F ShimEntry(const char* name) {
    // Nothing checks the signature given as F against the exported function, so it must match
    // exactly; a name that is not exported gives a null pointer.
    return reinterpret_cast<F>(FindSymbol(shim_.Module, name));
  }

  static test::TestDatabase* database_;
  TClientCalls shim_, real_;
  ISC_STATUS_ARRAY status_ = {};
  isc_handle shim_db_ = 0, shim_tr_ = 0, real_db_ = 0, real_tr_ = 0;
};

test::TestDatabase* Client71::database_ = nullptr;

// ---- the library's face ------------------------------------------------------

TEST(Client71Exports, EveryEntryOfTheIB71TableAndNothingElse) {
  ASSERT_FALSE(ShimPath().empty()) << "QUZ_CLIENT71_LIB is not set";
  // This test uses no fixture, since looking at the exports needs neither a database nor a
  // connection.
  ModuleHandle module = LoadModule(ShimPath());
  ASSERT_NE(module, kNoModule) << LastLoadError();
  // Two sets are filled, one from the table in the code and one from the library file, and
  // compared at the end; that catches a missing entry as well as an extra one.
  std::set<std::string> table;
  for (const TEntryPoint& entry : kAllEntryPoints) {
    SCOPED_TRACE(entry.Name);
    EXPECT_NE(FindSymbol(module, entry.Name), nullptr);
    table.insert(entry.Name);
  }
  // The dynamic symbol table holds the entries alone: no run-time or
  // platform symbol leaks out to interpose on the host's.
  const std::string command = "nm -D --defined-only '" + ShimPath() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The name is the last word of a line such as "0000000000001234 T isc_attach_database".
    // Trailing spaces and line ends were stripped first, or the last word would be empty.
    exported.insert(text.substr(text.rfind(' ') + 1));
  }
  // A failed nm prints little or nothing, so its exit status is checked before its output is
  // trusted.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(exported, table);
}

TEST(Client71Exports, TheIB71BindingAcceptsIt) {
  TQuzLibrary library;
  EXPECT_TRUE(library.Load(ShimPath()));
  EXPECT_TRUE(library.Loaded());
  // The binding is checked entry by entry as well, and the index is printed because it is the only
  // thing that tells which address is missing.
  for (size_t i = 0; i < kEntryCount; ++i) EXPECT_NE(library.EntryAddress(i), nullptr) << i;
}

TEST_F(Client71, VersionEntriesAnswerA71Client) {
  auto major = ShimEntry<int (*)()>("isc_get_client_major_version");
  auto minor = ShimEntry<int (*)()>("isc_get_client_minor_version");
  auto version = ShimEntry<void (*)(char*)>("isc_get_client_version");
  EXPECT_EQ(major(), 7);
  EXPECT_EQ(minor(), 1);
  char text[256];
  // The filler makes sure that the expected beginning can only have been written by the entry
  // itself.
  std::memset(text, '#', sizeof text);
  version(text);
  EXPECT_THAT(std::string(text), ::testing::StartsWith("LI-V7.1"));
}

// ---- descriptor areas ----------------------------------------------------------

// The same statement described by Firebird into a version-1 area and by this
// client into a version-2 area: every field agrees, booleans as 590 with two
// bytes, and a short version-2 area gets the column count to grow to.
TEST_F(Client71, DescribesWhatFirebirdDescribes) {
  // Both areas start with room for one descriptor, so each client goes through the growing step in
  // Open.
  TAreaV1 fb(1);
  TAreaV2 ours(1);
  isc_handle fb_stmt = Open(real_, real_db_, real_tr_, kSelect, fb);
  isc_handle our_stmt = Open(shim_, shim_db_, shim_tr_, kSelect, ours);
  // This is an assertion because the loop indexes both areas by one count; a difference would read
  // past the smaller one.
  ASSERT_EQ(ours.Get()->sqld, fb.Get()->sqld);
  ASSERT_EQ(ours.Get()->sqld, 12);
  for (int i = 0; i < fb.Get()->sqld; ++i) {
    const XSQLVAR_V1& f = fb[i];
    const XSQLVAR_V2& o = ours[i];
    SCOPED_TRACE(Name(f.aliasname_length, f.aliasname));
    // The low bit of sqltype says whether the column can be null. It is masked off to compare the
    // type and put back in the expected value, so it is compared as well.
    if ((f.sqltype & ~1) == SQL_FB_BOOLEAN) {
      EXPECT_EQ(o.sqltype, SQL_BOOLEAN | (f.sqltype & 1));
      // The caller sees a boolean as a 16-bit value, while Firebird's own takes one byte.
      EXPECT_EQ(o.sqllen, 2);
    } else {
      EXPECT_EQ(o.sqltype, f.sqltype);
      EXPECT_EQ(o.sqllen, f.sqllen);
    }
    EXPECT_EQ(o.sqlscale, f.sqlscale);
    EXPECT_EQ(o.sqlsubtype, f.sqlsubtype);
    // Names are compared by their stated length and not as terminated strings, since a name can
    // fill its whole field.
    EXPECT_EQ(Name(o.sqlname_length, o.sqlname), Name(f.sqlname_length, f.sqlname));
    EXPECT_EQ(Name(o.relname_length, o.relname), Name(f.relname_length, f.relname));
    EXPECT_EQ(Name(o.ownname_length, o.ownname), Name(f.ownname_length, f.ownname));
    EXPECT_EQ(Name(o.aliasname_length, o.aliasname), Name(f.aliasname_length, f.aliasname));
  }
  // Index 9 is the tenth column, whose name has 31 characters and must arrive uncut.
  EXPECT_EQ(Name(ours[9].aliasname_length, ours[9].aliasname), "A_COLUMN_NAME_OF_THIRTY_ONE_CHS");
  EXPECT_EQ(ours[3].sqltype, SQL_BOOLEAN | 1);
  // NUMERIC(9,2) keeps two decimals, which the scale gives as -2: 12.34 is stored as 1234.
  EXPECT_EQ(ours[2].sqlscale, -2);
  real_.FreeStatement(status_, &fb_stmt, 2);
  shim_.FreeStatement(status_, &our_stmt, 2);
}

// Every row fetched into version-2 areas holds the bytes Firebird fetched
// into version-1 areas, in the caller's own buffers; booleans widened to 16
// bits, nulls alike.
TEST_F(Client71, FetchesWhatFirebirdFetches) {
  // With room for all twelve columns the first prepare is enough, so this covers the path without
  // a second describe.
  TAreaV1 fb(12);
  TAreaV2 ours(12);
  isc_handle fb_stmt = Open(real_, real_db_, real_tr_, kSelect, fb);
  isc_handle our_stmt = Open(shim_, shim_db_, shim_tr_, kSelect, ours);
  // The buffer addresses are noted now so that each row can prove that the fetch wrote into the
  // caller's memory and did not swap the pointers.
  std::vector<char*> buffers;
  for (int i = 0; i < 12; ++i) buffers.push_back(ours[i].sqldata);
  int rows = 0;
  for (;;) {
    const ISC_STATUS fb_code = real_.Fetch(status_, &fb_stmt, 3, fb.Get());
    const ISC_STATUS our_code = shim_.Fetch(status_, &our_stmt, 3, ours.Get());
    // Comparing the codes at each step makes both clients end on the same row; one stopping early
    // fails here.
    ASSERT_EQ(our_code, fb_code);
    // Status 100 means that there are no more rows.
    if (fb_code == 100) break;
    ASSERT_EQ(fb_code, 0) << real_.Text(status_);
    ++rows;
    for (int i = 0; i < 12; ++i) {
      const XSQLVAR_V1& f = fb[i];
      const XSQLVAR_V2& o = ours[i];
      SCOPED_TRACE("row " + std::to_string(rows) + " " + Name(f.aliasname_length, f.aliasname));
      EXPECT_EQ(o.sqldata, buffers[static_cast<size_t>(i)]);
      ASSERT_EQ(*o.sqlind, *f.sqlind);
      // For a null the data bytes mean nothing, so only the indicators are compared.
      if (*f.sqlind == -1) continue;
      const int16_t type = static_cast<int16_t>(f.sqltype & ~1);
      if (type == SQL_FB_BOOLEAN) {
        int16_t value;
        std::memcpy(&value, o.sqldata, sizeof value);
        // The shim's 16-bit value must equal Firebird's single byte: TRUE is 1 in both.
        EXPECT_EQ(value, static_cast<uint8_t>(f.sqldata[0]));
      } else if (type == SQL_BLOB || type == SQL_ARRAY) {
        // Ids differ between attachments; both are present.
        EXPECT_EQ(f.sqllen, 8);
      } else {
        // A VARCHAR has a two-byte length in front of its text that sqllen leaves out, so a sqllen
        // of 20 means comparing 22 bytes. Other types take exactly sqllen.
        const size_t length = static_cast<size_t>(f.sqllen) + (type == SQL_VARYING ? 2 : 0);
        EXPECT_EQ(std::string(o.sqldata, length), std::string(f.sqldata, length));
      }
    }
  }
  // The script inserts three rows; the count keeps the test from passing on an empty result.
  EXPECT_EQ(rows, 3);
  real_.FreeStatement(status_, &fb_stmt, 2);
  shim_.FreeStatement(status_, &our_stmt, 2);
}

TEST_F(Client71, DescribesBooleanMarkersAs590) {
  TAreaV2 out(1), in(3);
  isc_handle stmt = 0;
  Check(shim_, shim_.Allocate(status_, &shim_db_, &stmt));
  const std::string sql = "SELECT ID FROM T WHERE FLAG = ? AND ID = ? AND NAME = ?";
  Check(shim_, shim_.Prepare(status_, &shim_tr_, &stmt, 0, sql.c_str(), 3, out.Get()));
  // Prepare describes the result columns, while the question marks are described by this separate
  // call into their own area.
  Check(shim_, shim_.DescribeBind(status_, &stmt, 3, in.Get()));
  ASSERT_EQ(in.Get()->sqld, 3);
  EXPECT_EQ(in[0].sqltype & ~1, SQL_BOOLEAN);
  EXPECT_EQ(in[0].sqllen, 2);
  EXPECT_EQ(in[1].sqltype & ~1, SQL_LONG);
  EXPECT_EQ(in[2].sqltype & ~1, SQL_VARYING);
  shim_.FreeStatement(status_, &stmt, 2);
}

// SQL_BOOLEAN parameters, 16 bits each, reach the engine as Firebird's
// boolean through execute and execute-immediate; any nonzero value is true.
TEST_F(Client71, BooleanParametersReachTheEngine) {
  // The id does double duty: it orders the rows for the final check and picks the route, even ids
  // through execute and odd ones through execute-immediate.
  struct Case {
    int32_t id;
    int16_t value;
    bool null;
    const char* stored;
  };
  const Case cases[] = {
      {1, 1, false, "1"},  {2, 0, false, "0"},   {3, 2, false, "1"},
      {4, -1, false, "1"}, {5, 1, true, "null"},
  };
  isc_handle stmt = 0;
  // An INSERT returns no columns; the area is only there because Prepare is given one.
  TAreaV2 none(1);
  Check(shim_, shim_.Allocate(status_, &shim_db_, &stmt));
  const std::string sql = "INSERT INTO B (ID, FLAG) VALUES (?, ?)";
  Check(shim_, shim_.Prepare(status_, &shim_tr_, &stmt, 0, sql.c_str(), 3, none.Get()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TAreaV2 in(2);
    // This area is filled by hand and not by a describe, so the number of parameters has to be set
    // here.
    in.Get()->sqld = 2;
    int32_t id = c.id;
    int16_t value = c.value, indicator = c.null ? -1 : 0, id_indicator = 0;
    in[0] = {};
    // The added low bit tells the client to look at the indicator. Without it the null of the last
    // case would have no way to get through.
    in[0].sqltype = SQL_LONG | 1;
    in[0].sqllen = 4;
    in[0].sqldata = reinterpret_cast<char*>(&id);
    in[0].sqlind = &id_indicator;
    in[1] = {};
    in[1].sqltype = SQL_BOOLEAN | 1;
    in[1].sqllen = 2;
    in[1].sqldata = reinterpret_cast<char*>(&value);
    in[1].sqlind = &indicator;
    if (c.id % 2 == 0) {
      Check(shim_, shim_.Execute(status_, &shim_tr_, &stmt, 3, in.Get()));
    } else {
      Check(shim_,
            shim_.ExecuteImmediate(status_, &shim_db_, &shim_tr_, 0, sql.c_str(), 3, in.Get()));
    }
    // The value has to be converted in a copy. Narrowing it in place would change the caller's
    // variable, for example turn 2 into 1.
    EXPECT_EQ(value, c.value) << "the caller's value is left as it was";
  }
  shim_.FreeStatement(status_, &stmt, 2);
  // Firebird's client reads through another transaction and sees only committed rows. That also
  // means the rows must be deleted again below, as other tests use the same table.
  CommitShim();
  // The values 2 and -1 both come back as 1, and the null stays a null.
  EXPECT_EQ(Column("SELECT FLAG FROM B ORDER BY ID"),
            (std::vector<std::string>{"1", "0", "1", "1", "null"}));
  Check(shim_,
        shim_.ExecuteImmediate(status_, &shim_db_, &shim_tr_, 0, "DELETE FROM B", 3, nullptr));
  CommitShim();
}

// Firebird converts no boolean to another type: bound to a prepared
// statement's SMALLINT marker, an SQL_BOOLEAN value goes as 0 or 1.
TEST_F(Client71, BooleanParameterOfANonBooleanMarkerGoesAsSmallint) {
  isc_handle stmt = 0;
  TAreaV2 none(1), in(2);
  Check(shim_, shim_.Allocate(status_, &shim_db_, &stmt));
  const std::string sql = "INSERT INTO B (ID, S) VALUES (7, ?)";
  Check(shim_, shim_.Prepare(status_, &shim_tr_, &stmt, 0, sql.c_str(), 3, none.Get()));
  // Any nonzero value would do, but 5 tells the two outcomes apart: copied as it stands it would
  // store 5, taken as a boolean it stores 1.
  int16_t value = 5;
  in.Get()->sqld = 1;
  // The low bit is left off, so this parameter cannot be null and needs no indicator.
  in[0].sqltype = SQL_BOOLEAN;
  in[0].sqllen = 2;
  in[0].sqldata = reinterpret_cast<char*>(&value);
  Check(shim_, shim_.Execute(status_, &shim_tr_, &stmt, 3, in.Get()));
  shim_.FreeStatement(status_, &stmt, 2);
  CommitShim();
  // The cast is needed because Column prints 32-bit integers but not SMALLINT.
  EXPECT_EQ(Column("SELECT CAST(S AS INTEGER) FROM B WHERE ID = 7"),
            (std::vector<std::string>{"1"}));
  Check(shim_,
        shim_.ExecuteImmediate(status_, &shim_db_, &shim_tr_, 0, "DELETE FROM B", 3, nullptr));
  CommitShim();
}

// A singleton result through execute2: the boolean output is widened.
TEST_F(Client71, ExecuteProcedureReturnsABooleanOutput) {
  // One value on each side of zero gives both booleans: 5 returns 1 and 10, -5 returns 0 and -10.
  for (const int32_t x : {5, -5}) {
    SCOPED_TRACE(x);
    TAreaV2 out(2), in(1);
    isc_handle stmt = 0;
    Check(shim_, shim_.Allocate(status_, &shim_db_, &stmt));
    const std::string sql = "EXECUTE PROCEDURE P ?";
    Check(shim_, shim_.Prepare(status_, &shim_tr_, &stmt, 0, sql.c_str(), 3, out.Get()));
    ASSERT_EQ(out.Get()->sqld, 2);
    EXPECT_EQ(out[0].sqltype & ~1, SQL_BOOLEAN);
    // The shared Open is not used because it would execute the statement without its result area,
    // so the buffers are laid out here.
    out.LayOut();
    int32_t value = x;
    in.Get()->sqld = 1;
    in[0].sqltype = SQL_LONG;
    in[0].sqllen = 4;
    in[0].sqldata = reinterpret_cast<char*>(&value);
    // The single result row comes straight back into the output area; there is no cursor and
    // nothing to fetch.
    Check(shim_, shim_.Execute2(status_, &shim_tr_, &stmt, 3, in.Get(), out.Get()));
    int16_t positive;
    int32_t twice;
    std::memcpy(&positive, out[0].sqldata, sizeof positive);
    std::memcpy(&twice, out[1].sqldata, sizeof twice);
    EXPECT_EQ(positive, x > 0 ? 1 : 0);
    EXPECT_EQ(twice, 2 * x);
    shim_.FreeStatement(status_, &stmt, 2);
  }
}

// Version-1 areas are Firebird's own and pass through unchanged.
TEST_F(Client71, PassesVersion1AreasThrough) {
  TAreaV1 area(1);
  isc_handle stmt = Open(shim_, shim_db_, shim_tr_, "SELECT FLAG FROM T WHERE ID = 1", area);
  // The type keeps Firebird's own code and the value its one byte. The widening applies to
  // version-2 areas alone.
  EXPECT_EQ(area[0].sqltype & ~1, SQL_FB_BOOLEAN);
  ASSERT_EQ(shim_.Fetch(status_, &stmt, 3, area.Get()), 0);
  EXPECT_EQ(area[0].sqldata[0], 1);
  shim_.FreeStatement(status_, &stmt, 2);
}

// The engine's failures come back as Firebird reports them.
TEST_F(Client71, ErrorsAreFirebirdsOwn) {
  // One statement fails on an unknown column, the other on its syntax.
  for (const char* sql : {"SELECT NOPE FROM T", "SELEC 1 FROM RDB$DATABASE"}) {
    SCOPED_TRACE(sql);
    TAreaV1 fb(1);
    TAreaV2 ours(1);
    isc_handle fb_stmt = 0, our_stmt = 0;
    Check(real_, real_.Allocate(status_, &real_db_, &fb_stmt));
    Check(shim_, shim_.Allocate(status_, &shim_db_, &our_stmt));
    // Prepare is called without Check, since a failure is what the test wants and Check would
    // throw.
    const ISC_STATUS fb_code = real_.Prepare(status_, &real_tr_, &fb_stmt, 0, sql, 3, fb.Get());
    // The text is copied at once because the next Prepare overwrites the shared status.
    const std::string fb_text = real_.Text(status_);
    const ISC_STATUS our_code = shim_.Prepare(status_, &shim_tr_, &our_stmt, 0, sql, 3, ours.Get());
    EXPECT_NE(our_code, 0);
    EXPECT_EQ(our_code, fb_code);
    EXPECT_EQ(shim_.Text(status_), fb_text);
    real_.FreeStatement(status_, &fb_stmt, 2);
    shim_.FreeStatement(status_, &our_stmt, 2);
  }
}

// ---- savepoints ------------------------------------------------------------------

TEST_F(Client71, SavepointsAreStatementsOnTheTransaction) {
  using Savepoint = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, const char*);
  using RollbackTo = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, const char*, uint16_t);
  auto start = ShimEntry<Savepoint>("isc_start_savepoint");
  auto release = ShimEntry<Savepoint>("isc_release_savepoint");
  auto rollback = ShimEntry<RollbackTo>("isc_rollback_savepoint");
  // The rows are inserted in the open transaction, uncommitted, so that the savepoints have
  // something to undo.
  auto insert = [&](int id) {
    const std::string sql = "INSERT INTO B (ID) VALUES (" + std::to_string(id) + ")";
    Check(shim_, shim_.ExecuteImmediate(status_, &shim_db_, &shim_tr_, 0, sql.c_str(), 3, nullptr));
  };
  insert(1);
  Check(shim_, start(status_, &shim_tr_, "S1"));
  insert(2);
  Check(shim_, start(status_, &shim_tr_, "S2"));
  insert(3);
  // Going back to S2 removes row 3 and keeps rows 1 and 2.
  Check(shim_, rollback(status_, &shim_tr_, "S2", 0));
  insert(4);
  // Going back to S1 removes rows 2 and 4 and leaves row 1. The small letter must find the same
  // savepoint, as plain SQL names ignore case.
  Check(shim_, rollback(status_, &shim_tr_, "s1", 0));
  insert(5);
  // A rollback to a savepoint keeps the savepoint itself, so S1 still exists here and can be
  // released.
  Check(shim_, release(status_, &shim_tr_, "S1"));
  // Released, the savepoint is gone: Firebird's own error answers.
  EXPECT_NE(rollback(status_, &shim_tr_, "S1", 0), 0);
  EXPECT_THAT(shim_.Text(status_), ::testing::HasSubstr("S1"));
  CommitShim();
  // Row 1 came before any savepoint and row 5 after the last rollback, so these two remain.
  EXPECT_EQ(Column("SELECT ID FROM B ORDER BY ID"), (std::vector<std::string>{"1", "5"}));
  Check(shim_,
        shim_.ExecuteImmediate(status_, &shim_db_, &shim_tr_, 0, "DELETE FROM B", 3, nullptr));
  CommitShim();
}

TEST_F(Client71, SavepointRefusals) {
  using Savepoint = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, const char*);
  auto start = ShimEntry<Savepoint>("isc_start_savepoint");
  struct Case {
    const char* name;
    const char* text;
  };
  // Each name breaks one rule: more text after the name, no characters, a digit in front, 32
  // characters where 31 is the limit, and a null pointer.
  const Case cases[] = {
      {"S1; DELETE FROM B", "must be an identifier"},
      {"", "must be an identifier"},
      {"1ST", "must be an identifier"},
      {"S234567890123456789012345678901X", "must be an identifier"},
      {nullptr, "must be an identifier"},
  };
  for (const Case& c : cases) {
    // The null case needs its own label, since a trace message cannot be built from a null
    // pointer.
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    EXPECT_NE(start(status_, &shim_tr_, c.name), 0);
    EXPECT_THAT(shim_.Text(status_), ::testing::HasSubstr(c.text));
  }
  // The savepoint entries take a transaction but no database handle, so the client must know the
  // transaction from its start; a handle it never saw is refused.
  isc_handle unknown = 4242;
  EXPECT_NE(start(status_, &unknown, "S1"), 0);
  EXPECT_THAT(shim_.Text(status_), ::testing::HasSubstr("not started through this client"));
  // A savepoint of the longest name works.
  Check(shim_, start(status_, &shim_tr_, "S234567890123456789012345678901"));
}

// ---- second-version descriptors ------------------------------------------------------

TEST_F(Client71, BlobDescriptorsOfTheSecondVersion) {
  using Lookup2 = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, const uint8_t*,
                                 const uint8_t*, ISC_BLOB_DESC_V2*, uint8_t*);
  using Lookup1 = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, const uint8_t*,
                                 const uint8_t*, ISC_BLOB_DESC_V1*, uint8_t*);
  using Set2 = ISC_STATUS (*)(ISC_STATUS*, const uint8_t*, const uint8_t*, int16_t, int16_t,
                              int16_t, ISC_BLOB_DESC_V2*);
  using GenBpb2 = ISC_STATUS (*)(ISC_STATUS*, const ISC_BLOB_DESC_V2*, const ISC_BLOB_DESC_V2*,
                                 uint16_t, uint8_t*, uint16_t*);
  auto lookup2 = ShimEntry<Lookup2>("isc_blob_lookup_desc2");
  // The first-version call is taken straight from Firebird's library, so the expected values come
  // from a source independent of the shim.
  auto lookup1 = reinterpret_cast<Lookup1>(FindSymbol(real_.Module, "isc_blob_lookup_desc"));
  const auto* table = reinterpret_cast<const uint8_t*>("T");
  const auto* column = reinterpret_cast<const uint8_t*>("MEMO");
  ISC_BLOB_DESC_V2 ours{};
  ISC_BLOB_DESC_V1 fb{};
  // Each lookup also returns the global name of the column; the two are compared at the end of
  // this block.
  uint8_t global[68] = {}, fb_global[68] = {};
  Check(shim_, lookup2(status_, &shim_db_, &shim_tr_, table, column, &ours, global));
  Check(real_, lookup1(status_, &real_db_, &real_tr_, table, column, &fb, fb_global));
  EXPECT_EQ(ours.blob_desc_version, 2);
  EXPECT_EQ(ours.blob_desc_subtype, fb.blob_desc_subtype);
  // The column is declared as a text blob, which is subtype 1. The fixed number is checked as
  // well, so two equal but wrong answers would not pass.
  EXPECT_EQ(ours.blob_desc_subtype, 1);
  EXPECT_EQ(ours.blob_desc_charset, fb.blob_desc_charset);
  EXPECT_EQ(ours.blob_desc_segment_size, fb.blob_desc_segment_size);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ours.blob_desc_field_name)), "MEMO");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ours.blob_desc_relation_name)), "T");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(global)),
            std::string(reinterpret_cast<char*>(fb_global)));

  auto set2 = ShimEntry<Set2>("isc_blob_set_desc2");
  // Forty characters are more than Firebird's 31-character names, so the call must fail rather
  // than shorten the name.
  const std::string long_name(40, 'N');
  EXPECT_NE(
      set2(status_, table, reinterpret_cast<const uint8_t*>(long_name.c_str()), 1, 0, 80, &ours),
      0);
  EXPECT_THAT(shim_.Text(status_), ::testing::HasSubstr("longer than Firebird's"));

  // A binary source to a text target makes a filter block; a descriptor of
  // another version is refused.
  auto gen_bpb2 = ShimEntry<GenBpb2>("isc_blob_gen_bpb2");
  // The copy differs from the target in its subtype only. The target is passed first and the
  // source second.
  ISC_BLOB_DESC_V2 from = ours;
  from.blob_desc_subtype = 0;
  uint8_t bpb[64];
  uint16_t bpb_length = 0;
  Check(shim_, gen_bpb2(status_, &ours, &from, sizeof bpb, bpb, &bpb_length));
  EXPECT_GT(bpb_length, 0);
  // Just the version changes here, so the refusal that follows can have no other cause.
  from.blob_desc_version = 1;
  EXPECT_NE(gen_bpb2(status_, &ours, &from, sizeof bpb, bpb, &bpb_length), 0);
  EXPECT_THAT(shim_.Text(status_), ::testing::HasSubstr("no Firebird form"));
}

TEST_F(Client71, ArrayDescriptorsOfTheSecondVersion) {
  using Lookup2 = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, const char*, const char*,
                                 ISC_ARRAY_DESC_V2*);
  using Lookup1 = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, const char*, const char*,
                                 ISC_ARRAY_DESC_V1*);
  using Slice2 = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, ISC_QUAD*,
                                const ISC_ARRAY_DESC_V2*, void*, int32_t*);
  using GenSdl2 = ISC_STATUS (*)(ISC_STATUS*, const ISC_ARRAY_DESC_V2*, int16_t*, char*, int16_t*);
  auto lookup2 = ShimEntry<Lookup2>("isc_array_lookup_bounds2");
  auto lookup1 = reinterpret_cast<Lookup1>(FindSymbol(real_.Module, "isc_array_lookup_bounds"));
  ISC_ARRAY_DESC_V2 ours{};
  ISC_ARRAY_DESC_V1 fb{};
  Check(shim_, lookup2(status_, &shim_db_, &shim_tr_, "T", "ARR", &ours));
  Check(real_, lookup1(status_, &real_db_, &real_tr_, "T", "ARR", &fb));
  EXPECT_EQ(ours.array_desc_version, 2);
  EXPECT_EQ(ours.array_desc_dtype, fb.array_desc_dtype);
  EXPECT_EQ(ours.array_desc_length, fb.array_desc_length);
  // The column is declared INTEGER[1:3], which makes one dimension with bounds 1 and 3.
  EXPECT_EQ(ours.array_desc_dimensions, 1);
  EXPECT_EQ(ours.array_desc_bounds[0].array_bound_lower, 1);
  EXPECT_EQ(ours.array_desc_bounds[0].array_bound_upper, 3);
  EXPECT_EQ(std::string(ours.array_desc_field_name), "ARR");

  // A slice written and read back through the second version.
  auto put2 = ShimEntry<Slice2>("isc_array_put_slice2");
  auto get2 = ShimEntry<Slice2>("isc_array_get_slice2");
  // A zero id asks for a new array; the call below fills in the id under which it was stored.
  ISC_QUAD id{};
  int32_t values[3] = {10, -20, 30};
  // The length counts bytes, not elements: three integers of 4 bytes make 12.
  int32_t length = sizeof values;
  Check(shim_, put2(status_, &shim_db_, &shim_tr_, &id, &ours, values, &length));
  // Stored in a row (rolled back with the transaction) and read from there.
  TAreaV2 in(1);
  in.Get()->sqld = 1;
  // An array parameter passes its id and not its elements, so the data pointer below goes to the
  // id.
  in[0].sqltype = SQL_ARRAY;
  in[0].sqllen = sizeof id;
  in[0].sqldata = reinterpret_cast<char*>(&id);
  const char* update = "UPDATE T SET ARR = ? WHERE ID = 3";
  Check(shim_, shim_.ExecuteImmediate(status_, &shim_db_, &shim_tr_, 0, update, 3, in.Get()));
  TAreaV2 out(1);
  // The id is read back from the row and not reused, because storing an array in a row gives it a
  // new id.
  isc_handle stmt = Open(shim_, shim_db_, shim_tr_, "SELECT ARR FROM T WHERE ID = 3", out);
  ASSERT_EQ(shim_.Fetch(status_, &stmt, 3, out.Get()), 0);
  ISC_QUAD stored;
  std::memcpy(&stored, out[0].sqldata, sizeof stored);
  shim_.FreeStatement(status_, &stmt, 2);
  int32_t back[3] = {};
  // The call takes the length by pointer and may change it, so it is set again before the second
  // use.
  length = sizeof back;
  Check(shim_, get2(status_, &shim_db_, &shim_tr_, &stored, &ours, back, &length));
  EXPECT_EQ(std::vector<int32_t>(back, back + 3), std::vector<int32_t>(values, values + 3));

  // Descriptors Firebird's form cannot carry are refused, not cut.
  auto gen_sdl2 = ShimEntry<GenSdl2>("isc_array_gen_sdl2");
  char sdl[512];
  int16_t sdl_buffer = sizeof sdl, sdl_length = 0;
  // The unchanged descriptor is accepted first, which shows that each refusal below comes from the
  // one field altered.
  Check(shim_, gen_sdl2(status_, &ours, &sdl_buffer, sdl, &sdl_length));
  EXPECT_GT(sdl_length, 0);
  // The three copies differ from the good descriptor in one thing each: a subtype that is set, a
  // name of 40 characters, and version 1.
  ISC_ARRAY_DESC_V2 subtype = ours;
  subtype.array_desc_subtype = 1;
  ISC_ARRAY_DESC_V2 long_name = ours;
  std::memset(long_name.array_desc_field_name, 'X', 40);
  ISC_ARRAY_DESC_V2 version1 = ours;
  version1.array_desc_version = 1;
  for (const ISC_ARRAY_DESC_V2* desc : {&subtype, &long_name, &version1}) {
    EXPECT_NE(gen_sdl2(status_, desc, &sdl_buffer, sdl, &sdl_length), 0);
    EXPECT_THAT(shim_.Text(status_), ::testing::HasSubstr("no Firebird form"));
  }
}

// ---- what the Firebird client cannot serve -------------------------------------

// A private copy of the library reads QUZ_FBCLIENT_REAL afresh (the loader
// shares one copy per file), so each case loads its own.
class Client71Unserved : public ::testing::Test {
 protected:
  // Loads a fresh copy of the client that is told to use the given library, and makes one attach
  // call so that it binds to it. The result stays in code_ and status_ for the test to look at.
  ModuleHandle LoadCopyOver(const std::string& real) {
    // Each copy gets a new file name, copy0.so, copy1.so and so on, because the loader would hand
    // back the library already loaded for a known file.
    const std::string copy = dir_.File("copy" + std::to_string(copies_++) + ".so");
    std::filesystem::copy_file(ShimPath(), copy);
    // The marker "<self>" stands for the path of the copy, which a test cannot know before the
    // copy exists.
    setenv("QUZ_FBCLIENT_REAL", real == "<self>" ? copy.c_str() : real.c_str(), 1);
    ModuleHandle module = LoadModule(copy);
    // The variable is read at the first call; make it.
    auto attach =
        reinterpret_cast<ISC_STATUS (*)(ISC_STATUS*, int16_t, const char*, isc_handle*, int16_t,
                                        const char*)>(FindSymbol(module, "isc_attach_database"));
    isc_handle db = 0;
    // The attach is expected to fail, so its status is kept and not checked here.
    code_ = attach(status_, 4, "none", &db, 0, nullptr);
    // The variable is removed only after the first call has read it, and then at once so that it
    // does not reach later tests.
    unsetenv("QUZ_FBCLIENT_REAL");
    return module;
  }
  // Joins all messages of the status vector with a bar after each. The entry moves the cursor
  // forward and returns 0 at the end, which stops the loop. It is taken from the copy itself, so
  // it must work even without a Firebird library behind it.
  std::string Text(ModuleHandle module) {
    auto interprete = reinterpret_cast<int32_t (*)(char*, const ISC_STATUS**)>(
        FindSymbol(module, "isc_interprete"));
    char buffer[2048];
    const ISC_STATUS* cursor = status_;
    std::string text;
    while (interprete(buffer, &cursor) > 0) text += std::string(buffer) + "|";
    return text;
  }

  test::TempDir dir_{"quz-client71"};
  int copies_ = 0;
  ISC_STATUS_ARRAY status_ = {};
  ISC_STATUS code_ = 0;
};

TEST_F(Client71Unserved, AFirebirdClientThatDoesNotLoadIsNamedByEveryEntry) {
  ModuleHandle module = LoadCopyOver("/nonexistent/libfbclient.so.2");
  // Loading the copy succeeds although the library behind it does not exist; the failure may only
  // show when an entry is called.
  ASSERT_NE(module, kNoModule) << LastLoadError();
  EXPECT_NE(code_, 0);
  EXPECT_THAT(Text(module), ::testing::HasSubstr(
                                "cannot load the Firebird client /nonexistent/libfbclient.so.2"));
  // Served entries answer the same.
  auto prepare =
      reinterpret_cast<ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, uint16_t, const char*,
                                      uint16_t, void*)>(FindSymbol(module, "isc_dsql_prepare"));
  // Zero handles are enough, as the call has to be refused before it would use them.
  isc_handle tr = 0, stmt = 0;
  EXPECT_NE(prepare(status_, &tr, &stmt, 0, "SELECT 1 FROM RDB$DATABASE", 3, nullptr), 0);
  EXPECT_THAT(Text(module), ::testing::HasSubstr("cannot load the Firebird client"));
}

TEST_F(Client71Unserved, ItRefusesToForwardToItself) {
  // A client that forwarded to its own entries would call itself without end, so the target has to
  // be recognised and refused.
  ModuleHandle module = LoadCopyOver("<self>");
  ASSERT_NE(module, kNoModule) << LastLoadError();
  EXPECT_NE(code_, 0);
  EXPECT_THAT(Text(module), ::testing::HasSubstr("is this client itself"));
}

// Over a library without any of the entries (the C library stands in), an
// entry with a status vector answers "feature is not supported" naming
// itself, and one without answers 0.
TEST_F(Client71Unserved, EntriesTheFirebirdClientLacksAnswerNotSupported) {
  ModuleHandle module = LoadCopyOver("libc.so.6");
  ASSERT_NE(module, kNoModule) << LastLoadError();
  // The attach entry has a status vector, so the numbers are checked there. The vector is made of
  // pairs: the second error code is at index 3 and the pointer to its text at index 5.
  EXPECT_EQ(code_, 335544378);
  EXPECT_EQ(status_[3], 335544382);
  EXPECT_THAT(reinterpret_cast<const char*>(status_[5]),
              ::testing::HasSubstr("isc_attach_database is not served"));
  auto vax =
      reinterpret_cast<int32_t (*)(const char*, int16_t)>(FindSymbol(module, "isc_vax_integer"));
  // A working conversion of these bytes, lowest first, would give 1 + 2 * 256 = 513, so 0 shows
  // that nothing was converted.
  EXPECT_EQ(vax("\x01\x02", 2), 0);
  using Savepoint = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, const char*);
  auto start = reinterpret_cast<Savepoint>(FindSymbol(module, "isc_start_savepoint"));
  isc_handle tr = 1;
  // The savepoint calls are this client's own addition, but they too must fail when the library
  // behind them cannot run a statement.
  EXPECT_NE(start(status_, &tr, "S1"), 0);
}

}  // namespace
}  // namespace quz::client71::testing
