// Commands and result cursors as a host drives them: this level's built
// driver library (QUZ_DRIVER_LIB) loaded by the test host, every call through
// the slot tables, an embedded database holding the fixture schema behind
// each connection. Prepared and immediate SQL, parameters of every logical
// type, stored procedure calls by name with their output values, affected
// rows, result sets read column by column with blobs, and the failures a host
// sees. The column rules alone are in DbxColumnRulesTest.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Bcd.h"
#include "Convert.h"
#include "DbxHost.h"
#include "DriverUnderTest.h"
#include "FirebirdEnv.h"
#include "FixtureSchema.h"
#include "RealClientBinding.h"
#include "XoQuzConst.h"

namespace quz {
namespace {

// True when the client QUZ_FBCLIENT names serves this level's table.
bool ClientServesThisLevel() { return testing::ClientLoadsAtThisLevel(); }

using Connection = TDbxRef<ISQLConnection>;
using Command = TDbxRef<ISQLCommand>;
using Cursor = TDbxRef<ISQLCursor>;

// EncodeDate counts days from 1899-12-30, and the added 693594 moves that to a scale on which
// 0001-01-01 is day 1. So 1899-12-31 gives 1 + 693594 = 693595, the number the procedure output
// test expects as raw bytes.
int32_t DbxDay(int year, int month, int day) { return EncodeDate(year, month, day) + 693594; }

// A fixture database shared by the suite; tests that write use tables of
// their own, made here.
class DbxCommands : public ::testing::Test {
 protected:
  // Runs once for the suite. When the client does not fit this level it returns early and
  // database_ stays null, which is harmless because SetUp then skips each test before touching it.
  static void SetUpTestSuite() {
    if (!ClientServesThisLevel()) return;
    database_ = new test::TestDatabase(test::BuildFixtureDatabase());
    // The sink tables are separate from the fixture's own, so what the tests commit there leaves
    // ALL_TYPES untouched. SET TERM switches the statement end to ^ while P_OUTPUTS is defined,
    // because its body holds semicolons that would otherwise cut it short. The final COMMIT makes
    // the rows and tables visible to the connections the tests open later.
    database_->Run(
        "CREATE TABLE PARAM_SINK (ID INTEGER NOT NULL, C_TEXT VARCHAR(40), C_DATE DATE, "
        "C_BLOB BLOB SUB_TYPE BINARY, C_FLAG SMALLINT, C_SHORT SMALLINT, C_INT INTEGER, "
        "C_DOUBLE DOUBLE PRECISION, C_SMALL_NUM NUMERIC(9,2), C_BIG_NUM NUMERIC(18,4), "
        "C_FINE_NUM NUMERIC(18,10), C_TIME TIME, C_STAMP TIMESTAMP, C_WORD INTEGER, "
        "C_BIGINT BIGINT, C_STAMP2 TIMESTAMP);\n"
        "CREATE TABLE COUNTED (ID INTEGER, NAME VARCHAR(10));\n"
        "CREATE TABLE KEPT_WORK (ID INTEGER NOT NULL PRIMARY KEY);\n"
        "CREATE TABLE BCD_SINK (ID INTEGER, N18_4 NUMERIC(18,4), N18_10 NUMERIC(18,10), "
        "BIG BIGINT, N9_2 NUMERIC(9,2));\n"
        "INSERT INTO COUNTED VALUES (1, 'a');\nINSERT INTO COUNTED VALUES (2, 'b');\n"
        "INSERT INTO COUNTED VALUES (3, 'c');\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE P_OUTPUTS (X INTEGER) RETURNS (C CHAR(10), V VARCHAR(10), D DATE, "
        "T TIME, S SMALLINT, F DOUBLE PRECISION, N INTEGER, B BLOB SUB_TYPE TEXT) AS BEGIN "
        "C = 'abc'; V = 'vw'; D = '1899-12-31'; T = '01:02:03.4567'; S = -5; F = 0.25; "
        "N = NULL; B = 'blob'; END^\n"
        "SET TERM ; ^\n"
        "COMMIT;\n");
  }
  // Pairs with the new in SetUpTestSuite. If that returned early the pointer is null, and deleting
  // null does nothing.
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }

  // Each test gets its own driver and connection on the shared database, so a transaction left
  // open or a failed call in one test does not carry its connection state into the next.
  void SetUp() override {
    if (!ClientServesThisLevel())
      GTEST_SKIP() << "the Firebird 3 client lacks entries of this level's table";
    // LoadDriverUnderTest reports trouble through fatal assertions, which by themselves leave only
    // that helper. The wrapper makes SetUp stop too, before Connect would call through a driver_
    // that was not filled.
    ASSERT_NO_FATAL_FAILURE(test::LoadDriverUnderTest(library_, &driver_));
    connection_ = Connect();
  }
  // The connection came from the driver, so it is let go first. The library itself goes later
  // still, when the fixture's members are destroyed.
  void TearDown() override {
    connection_.Reset();
    driver_.Reset();
  }

  // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
  // returns a value. After a failed connect the connection is still returned, and the test goes on
  // to fail at its next call.
  Connection Connect() {
    Connection connection;
    EXPECT_EQ(driver_.Call(&ISQLDriverSlots::getSQLConnection, connection.Out()), DBXERR_NONE);
    EXPECT_EQ(connection.Call(&ISQLConnectionSlots::connect, database_->Path().c_str(),
                              test::kSysdbaUser, ""),
              DBXERR_NONE)
        << DbxErrorMessage(connection);
    return connection;
  }
  // Takes the command from the test's one connection_, so two commands made in a test share that
  // connection. Several tests use a second command as a reader of what the first one did.
  Command NewCommand() {
    Command command;
    EXPECT_EQ(connection_.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()), DBXERR_NONE);
    return command;
  }
  // Prepares and executes `sql`; the cursor it hands out.
  Cursor Run(const Command& command, const char* sql) {
    // The parameter count passed is zero, so this helper suits SQL without markers. Tests with
    // parameters call prepare, SetParam and execute themselves.
    EXPECT_EQ(command.Call(&ISQLCommandSlots::prepare, sql, uint16_t{0}), DBXERR_NONE)
        << DbxErrorMessage(command);
    Cursor cursor;
    // A failed execute is recorded but does not stop the test, so the cursor returned may be
    // empty. Callers that depend on it check it or let their next call report the failure.
    EXPECT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), DBXERR_NONE)
        << DbxErrorMessage(command);
    return cursor;
  }
  // Parameter numbers start at 1. Arguments the tests have no use for go in as zero. The slot
  // takes a pointer to non-const data, hence the const_cast. An is_null of 1 asks for a null
  // value, and then value may be a null pointer.
  static SQLResult SetParam(const Command& command, uint16_t number, uint16_t type,
                            const void* value, uint32_t length = 0, int32_t is_null = 0,
                            int32_t direction = paramIN) {
    return command.Call(&ISQLCommandSlots::setParameter, number, uint16_t{0}, direction, type,
                        uint16_t{0}, int32_t{0}, int32_t{0}, length, const_cast<void*>(value),
                        is_null);
  }

  // A raw pointer shared by the suite, made in SetUpTestSuite and deleted in TearDownTestSuite. It
  // is null outside that span and when the client does not fit.
  static test::TestDatabase* database_;
  // Declared ahead of driver_ and connection_ on purpose of order: members are destroyed last to
  // first, so the loaded library outlives the references whose slots point into its code.
  std::unique_ptr<TDbxDriverLibrary> library_;
  TDbxRef<ISQLDriver> driver_;
  Connection connection_;
};

// Starts as null, which is also the state a skipped suite keeps to its end.
test::TestDatabase* DbxCommands::database_ = nullptr;

// Two upper case digits for each byte, so the bytes DE AD BE EF become "DEADBEEF". The loop
// variable is unsigned because a signed char of 0xDE would be widened to a negative int and print
// as FFFFFFDE. Three chars hold the two digits and the terminating zero.
std::string Hex(const std::string& bytes) {
  std::string out;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", c);
    out += pair;
  }
  return out;
}

// The value of a result column as a host reads it, by the column's logical
// type, through `slot` (every get operation reads alike); "null" for blank.
std::string ReadColumn(const Cursor& cursor, uint16_t column,
                       SQLResult (*ISQLCursorSlots::*slot)(ISQLCursor*, uint16_t, void*, int32_t*) =
                           &ISQLCursorSlots::getString) {
  uint16_t type = 0, sub_type = 0;
  // A failed call comes back as "!" and the driver's message. Comparing that with the expected
  // text fails the test and shows the reason in the same output.
  if (cursor.Call(&ISQLCursorSlots::getColumnType, column, &type, &sub_type) != DBXERR_NONE)
    return "!" + DbxErrorMessage(cursor);
  // 7 is neither of the two answers a column read gives, 0 for a value and -1 for null. If the
  // driver left the indicator unwritten, the check for 0 further down would catch it.
  int32_t blank = 7;
  // Blobs are read by asking for the size first and then for the bytes, through slots of their
  // own. The slot argument plays no part for them.
  if (type == fldBLOB) {
    // A start value that no fixture blob has as its length, so the null branch can tell an
    // untouched size from one set to zero.
    uint32_t size = 12345;
    EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getBlobSize, column, &size, &blank), DBXERR_NONE);
    if (blank == -1) {
      EXPECT_EQ(size, 12345u) << "the size of a null blob was written";
      return "null";
    }
    // Four bytes more than the blob needs, all filled with 'Z' (0x5A). The driver is told the true
    // size, so the last four must still read "ZZZZ" afterwards; they are cut off before the value
    // is returned.
    std::string bytes(size + 4, '\x5A');
    EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getBlob, column, static_cast<void*>(bytes.data()),
                          &blank, size),
              DBXERR_NONE);
    EXPECT_EQ(bytes.substr(size), "ZZZZ") << "a blob wrote past its size";
    bytes.resize(size);
    // Memo text is compared as it is. Other blobs may hold zeros and unprintable bytes, so they
    // are turned into hex: the five bytes 01 to 05 become "0102030405".
    return sub_type == fldstMEMO ? bytes : Hex(bytes);
  }
  // Larger than any non-blob column of the fixture, whose widest form here is 51 bytes. The fill
  // pattern lets the null check below see whether the driver wrote anything.
  char buffer[512];
  std::memset(buffer, 0x5A, sizeof buffer);
  if (cursor.Call(slot, column, static_cast<void*>(buffer), &blank) != DBXERR_NONE)
    return "!" + DbxErrorMessage(cursor);
  if (blank == -1) {
    // For a null column the driver must report through the indicator alone. The first byte stands
    // for the buffer here, as a value of any form would start there.
    EXPECT_EQ(buffer[0], 0x5A) << "a null column wrote into the buffer";
    return "null";
  }
  EXPECT_EQ(blank, 0);
  char text[64];
  switch (type) {
    case fldZSTRING:
      // The driver has to end the text with a zero byte, since the buffer behind it is full of
      // 0x5A and the string is built up to the first zero.
      return buffer;
    case fldINT16:
    case fldBOOL: {
      // Copied out with memcpy, here and in the cases below, because a char array need not be
      // aligned for the wider type and may not be read through a pointer to it.
      int16_t n;
      std::memcpy(&n, buffer, sizeof n);
      return std::to_string(n);
    }
    case fldINT32:
    case fldDATE: {
      int32_t n;
      std::memcpy(&n, buffer, sizeof n);
      return std::to_string(n);
    }
    // Milliseconds since midnight, read as unsigned. The fixture's 13:14:15.123 is (46800 + 840 +
    // 15) * 1000 + 123 = 47655123.
    case fldTIME: {
      uint32_t n;
      std::memcpy(&n, buffer, sizeof n);
      return std::to_string(n);
    }
    // Single and double precision columns both arrive as an 8-byte double. Fifteen digits are what
    // a double keeps reliably in decimal, so pi is compared as 3.14159265358979 without noise in
    // the last places.
    case fldFLOAT: {
      double d;
      std::memcpy(&d, buffer, sizeof d);
      std::snprintf(text, sizeof text, "%.15g", d);
      return text;
    }
    // The decimal is compared as text, so digits lost by a detour through floating point would
    // show. NUMERIC(18,4) needs all 18 of them in 12345678901234.5678.
    case fldBCD: {
      TBcd bcd;
      std::memcpy(&bcd, buffer, sizeof bcd);
      return BcdToStr(bcd);
    }
    // The fractions field is in milliseconds, padded to three digits so that 5 ms reads as .005
    // and not as .5.
    case fldDATETIME: {
      TSQLTimeStamp t;
      std::memcpy(&t, buffer, sizeof t);
      std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day,
                    t.hour, t.minute, t.second, t.fractions);
      return text;
    }
    // An unknown logical type yields a text no test expects, so the comparison fails and names the
    // type number.
    default:
      return "?type " + std::to_string(type);
  }
}

// "name type/subtype length precision scale nullable readonly searchable".
std::string DescribeColumn(const Cursor& cursor, uint16_t column) {
  // Zeroed before the call, so the name has an end even if the driver wrote nothing, and strlen
  // below stays inside the array.
  char name[40] = {};
  uint16_t name_length = 0, type = 0, sub_type = 0;
  uint32_t length = 0;
  int16_t precision = 0, scale = 0;
  int32_t nullable = 0, read_only = 0, searchable = 0;
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnName, column, name), DBXERR_NONE);
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnNameLength, column, &name_length), DBXERR_NONE);
  // The length slot counts characters without the terminating zero, and must agree with the name
  // handed out by getColumnName.
  EXPECT_EQ(name_length, std::strlen(name));
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnType, column, &type, &sub_type), DBXERR_NONE);
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnLength, column, &length), DBXERR_NONE);
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnPrecision, column, &precision), DBXERR_NONE);
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnScale, column, &scale), DBXERR_NONE);
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::isNullable, column, &nullable), DBXERR_NONE);
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::isReadOnly, column, &read_only), DBXERR_NONE);
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::isSearchable, column, &searchable), DBXERR_NONE);
  // The driver's true is -1, as in the host's long booleans, and anything else is shown as false.
  // For the ID column the result is "ID 6/0 4 0 0 notnull rw search": type 6, subtype 0, length 4,
  // no precision or scale.
  return std::string(name) + " " + std::to_string(type) + "/" + std::to_string(sub_type) + " " +
         std::to_string(length) + " " + std::to_string(precision) + " " + std::to_string(scale) +
         (nullable == -1 ? " null" : " notnull") + (read_only == -1 ? " ro" : " rw") +
         (searchable == -1 ? " search" : " nosearch");
}

// ---- result sets --------------------------------------------------------------------

TEST_F(DbxCommands, SelectDescribesAndReadsEveryColumnTypeOfTheFixture) {
  // One entry for each selected column, in select order. The SELECT is built from this table, so a
  // column added here is selected and checked at once. The direct column numbers used for rows 2
  // and 3 do not follow such a change by themselves.
  const struct {
    const char* column;
    std::string description;  // without the name
    std::string row1;
  } cases[] = {
      {"ID", "6/0 4 0 0 notnull rw search", "1"},
      {"C_SMALLINT", "5/0 2 0 0 null rw search", "12"},
      {"C_INTEGER", "6/0 4 0 0 null rw search", "123456"},
      {"C_BIGINT", "8/0 34 15 0 null rw search", "1234567890123"},
      {"C_FLOAT", "7/0 8 0 0 null rw search", "1.5"},
      {"C_DOUBLE", "7/0 8 0 0 null rw search", "3.14159265358979"},
      {"C_NUMERIC_4_2", "8/0 34 4 2 null rw search", "12.34"},
      {"C_NUMERIC_9_3", "8/0 34 9 3 null rw search", "123456.789"},
      {"C_NUMERIC_18_4", "8/0 34 18 4 null rw search", "12345678901234.5678"},
      {"C_NUMERIC_18_18", "8/0 34 19 18 null rw search", "0.123456789012345678"},
      {"C_DECIMAL_5", "6/0 4 0 0 null rw search", "12345"},
      {"C_DECIMAL_10_5", "8/0 34 18 5 null rw search", "12345.67891"},
      {"C_DATE", "2/0 4 0 0 null rw search", std::to_string(DbxDay(2024, 2, 29))},
      {"C_TIME", "10/0 4 0 0 null rw search",
       std::to_string((13 * 3600 + 14 * 60 + 15) * 1000 + 123)},
      {"C_TIMESTAMP", "24/0 16 0 0 null rw search", "2024-02-29 13:14:15.123"},
      {"C_CHAR", "1/31 11 10 0 null rw search", "abc       "},
      {"C_VARCHAR", "1/0 51 50 0 null rw search", "hello"},
      {"C_BLOB_TEXT", "3/22 0 0 0 null rw nosearch", "A text blob"},
      {"C_BLOB_BINARY", "3/26 0 0 0 null rw nosearch", "DEADBEEF"},
      {"C_BLOB_SEGMENT", "3/26 0 0 0 null rw nosearch", "0102030405"},
      // The server keeps a text blob's character set where the scale goes.
      {"C_DOMAIN_MEMO", "3/22 0 0 0 null rw nosearch", "Memo text"},
      {"C_COMPUTED_INT", "8/0 34 15 0 null rw search", "246912"},
      // An expression has no relation: read-only, not searchable.
      {"CAST(C_INTEGER - 1 AS INTEGER) AS LESS", "6/0 4 0 0 null ro nosearch", "123455"},
  };
  std::string sql = "SELECT ";
  // The last entry is found by comparing addresses, which works because c is a reference into the
  // array and not a copy. It gets no comma after it.
  for (const auto& c : cases)
    sql += std::string(c.column) + (&c == std::end(cases) - 1 ? "" : ", ");
  sql += " FROM ALL_TYPES ORDER BY ID";
  const Command command = NewCommand();
  const Cursor cursor = Run(command, sql.c_str());
  ASSERT_TRUE(cursor);
  uint16_t count = 0;
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::getColumnCount, &count), DBXERR_NONE);
  // Fatal, because the loop below runs up to the driver's count and uses it to index cases. A
  // larger count would read past the table.
  ASSERT_EQ(count, std::size(cases));
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_NONE) << DbxErrorMessage(cursor);
  for (uint16_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].column);
    const std::string name = cases[i].column;
    // The expected name is what follows the last space: "CAST(C_INTEGER - 1 AS INTEGER) AS LESS"
    // gives "LESS". A plain column has no space, so rfind returns npos, and npos + 1 wraps to 0
    // and keeps the whole name. Driver columns count from 1, the table from 0.
    EXPECT_EQ(DescribeColumn(cursor, static_cast<uint16_t>(i + 1)),
              name.substr(name.rfind(' ') + 1) + " " + cases[i].description);
    EXPECT_EQ(ReadColumn(cursor, static_cast<uint16_t>(i + 1)), cases[i].row1);
  }
  // Row 2 holds extremes; row 3 nulls wherever allowed.
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  // Column 4 is C_BIGINT, which travels as a decimal: the lowest 64-bit value has to survive that
  // with all 19 digits. Columns 9 and 10 do the same for NUMERIC with 4 and 18 places.
  EXPECT_EQ(ReadColumn(cursor, 4), "-9223372036854775808");
  EXPECT_EQ(ReadColumn(cursor, 9), "922337203685477.5807");
  EXPECT_EQ(ReadColumn(cursor, 10), "-0.999999999999999999");
  EXPECT_EQ(ReadColumn(cursor, 13), "1");  // 0001-01-01
  EXPECT_EQ(ReadColumn(cursor, 15), "9999-12-31 23:59:59.999");
  // C_CHAR holds ten blanks in this row. They are a value, not a null, and CHAR padding is not
  // trimmed by the driver.
  EXPECT_EQ(ReadColumn(cursor, 16), "          ");
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  EXPECT_EQ(ReadColumn(cursor, 1), "3");
  // Starts at 2 because ID is NOT NULL. The computed column and the CAST expression are in the
  // range too, since arithmetic on a null gives null.
  for (uint16_t i = 2; i <= count; ++i) EXPECT_EQ(ReadColumn(cursor, i), "null") << i;
  // The end, reported again, leaves the last row readable.
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_EOF) << DbxErrorMessage(cursor);
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_EOF);
  EXPECT_EQ(ReadColumn(cursor, 1), "3");
}

// The nine get operations are tried on the same row without a fetch between them, so this also
// shows that reading a column does not use it up. An integer asked for through getString is still
// written as a 4-byte integer, and ReadColumn decodes it by the column's type.
TEST_F(DbxCommands, WhicheverGetOperationIsCalledEachColumnIsWrittenInItsOwnForm) {
  const Command command = NewCommand();
  const Cursor cursor =
      Run(command, "SELECT C_VARCHAR, C_INTEGER, C_NUMERIC_9_3 FROM ALL_TYPES WHERE ID = 1");
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  for (auto slot :
       {&ISQLCursorSlots::getString, &ISQLCursorSlots::getShort, &ISQLCursorSlots::getLong,
        &ISQLCursorSlots::getDouble, &ISQLCursorSlots::getBcd, &ISQLCursorSlots::getTimeStamp,
        &ISQLCursorSlots::getTime, &ISQLCursorSlots::getDate, &ISQLCursorSlots::getBytes}) {
    EXPECT_EQ(ReadColumn(cursor, 1, slot), "hello");
    EXPECT_EQ(ReadColumn(cursor, 2, slot), "123456");
    EXPECT_EQ(ReadColumn(cursor, 3, slot), "123456.789");
  }
  // Each get operation has a shortcut for the column types it is made for:
  // on every column type of the fixture, in rows of values, extremes and
  // nulls, each one writes what getString writes.
  const Command all = NewCommand();
  const Cursor rows = Run(all, "SELECT * FROM ALL_TYPES ORDER BY ID");
  uint16_t count = 0;
  ASSERT_EQ(rows.Call(&ISQLCursorSlots::getColumnCount, &count), DBXERR_NONE);
  int row = 0;
  while (rows.Call(&ISQLCursorSlots::next) == DBXERR_NONE) {
    ++row;
    for (uint16_t column = 1; column <= count; ++column) {
      // What getString gives is the yardstick for the other eight. Blob columns are part of the
      // loop, but ReadColumn takes them through the blob slots whichever operation is passed.
      const std::string expected = ReadColumn(rows, column);
      for (auto slot :
           {&ISQLCursorSlots::getShort, &ISQLCursorSlots::getLong, &ISQLCursorSlots::getDouble,
            &ISQLCursorSlots::getBcd, &ISQLCursorSlots::getTimeStamp, &ISQLCursorSlots::getTime,
            &ISQLCursorSlots::getDate, &ISQLCursorSlots::getBytes})
        EXPECT_EQ(ReadColumn(rows, column, slot), expected)
            << "row " << row << " column " << column;
    }
  }
  // The loop above ends on any result other than success. Counting the rows makes sure it ended at
  // the end of the data and not at a failure that left rows uncompared.
  EXPECT_EQ(row, 3);
}

TEST_F(DbxCommands, CursorFollowsItsCommandAndReportsBadColumns) {
  const Command command = NewCommand();
  Cursor cursor = Run(command, "SELECT ID AS A_NAME_OF_THIRTY_ONE_CHARACTERS FROM COUNTED");
  char name[40];
  // Filled with '#' rather than zeros, so the string comparison passes only if the driver writes
  // the terminating zero after the 31 characters itself.
  std::memset(name, '#', sizeof name);
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::getColumnName, uint16_t{1}, name), DBXERR_NONE);
  EXPECT_STREQ(name, "A_NAME_OF_THIRTY_ONE_CHARACTERS");
  uint16_t type = 0, sub_type = 0;
  // The select has one column, so number 2 is the first one out of range. The message counts from
  // zero, which is why it speaks of field 1.
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnType, uint16_t{2}, &type, &sub_type),
            kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(cursor), "Field num: 1 not found.");
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::SetOption, TSQLCursorOption{}, intptr_t{0}),
            DBXERR_NOTSUPPORTED);
  // After the command's close the cursor has nothing to read; a new prepare
  // on the command is what the cursor describes next.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::close), DBXERR_NONE);
  uint16_t count = 0;
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnCount, &count), kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(cursor), "Query not open.");
  ASSERT_EQ(command.Call(&ISQLCommandSlots::prepare, "SELECT ID, NAME FROM COUNTED", uint16_t{0}),
            DBXERR_NONE);
  // The cursor was obtained for the earlier statement and no execute has followed the new prepare.
  // It still reports two columns, so it looks at the command's present statement and holds no copy
  // of the old description.
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnCount, &count), DBXERR_NONE);
  EXPECT_EQ(count, 2);
  // A prepared statement can be described but not fetched from. The fetch is refused until the
  // command is executed.
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::next), kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(cursor), "The query must be opened first.");
  // Releasing the cursor leaves the command's statement as it was.
  cursor.Reset();
  // Executed without another prepare. If releasing the cursor had closed or dropped the statement,
  // this call would fail.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), DBXERR_NONE);
  int rows = 0;
  while (cursor.Call(&ISQLCursorSlots::next) == DBXERR_NONE) ++rows;
  // The three rows put in by SetUpTestSuite. Tests that insert into or delete from COUNTED do it
  // in a transaction they roll back, and this number depends on that.
  EXPECT_EQ(rows, 3);
}

// ---- parameters ---------------------------------------------------------------------

TEST_F(DbxCommands, EveryLogicalParameterTypeReachesTheServer) {
  // The length 3 is given because the literal starts with a zero byte, which would otherwise end
  // it at once. With the 70000 letters the blob has 70003 bytes, more than a 16-bit length can
  // express, so it cannot pass in one 64 KB piece.
  const std::string blob = std::string("\x00\x01\xFF", 3) + std::string(70000, 'q');
  TBcd small_bcd = StrToBcd("12.5");
  TBcd big_bcd = StrToBcd("12345678901234.5678");
  TBcd fine_bcd = StrToBcd("-0.1234567891");
  const char* text = "hello world";
  int32_t date = DbxDay(1899, 12, 31);
  // Neither 0 nor 1, to show that a boolean is normalised on its way: the row read back below
  // holds 1 in C_FLAG.
  uint16_t flag = 2;
  // The lowest 16-bit and the highest 32-bit value, where a wrong width or sign would change the
  // number stored.
  int16_t short_value = -32768;
  int32_t int_value = 2147483647;
  double double_value = -0.125;
  // 3723 seconds and 456 ms make 3723456. The server keeps four decimal places of a second, so it
  // comes back as 01:02:03.4560.
  uint32_t time = (1 * 3600 + 2 * 60 + 3) * 1000 + 456;
  // 2004-02-29 13:45:07.5 on the day scale of fldDATE, in milliseconds.
  double stamp_ms = (DbxDay(2004, 2, 29) * 86400.0 + 13 * 3600 + 45 * 60 + 7) * 1000 + 500;
  // Read as a signed 16-bit number this would be -1. The INTEGER column has room for the unsigned
  // value, and the test expects 65535 in it.
  uint16_t word = 65535;
  // Written as a subtraction because the literal 9223372036854775808 does not fit a signed 64-bit
  // integer, even with a minus sign in front.
  int64_t big = -9223372036854775807LL - 1;
  TSQLTimeStamp stamp2{2024, 12, 24, 18, 30, 5, 250};

  const Command command = NewCommand();
  ASSERT_EQ(command.Call(&ISQLCommandSlots::prepare,
                         "INSERT INTO PARAM_SINK VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                         "?, ?)",
                         uint16_t{15}),
            DBXERR_NONE)
      << DbxErrorMessage(command);
  int32_t param_count = 0;
  // The count covers the markers of the prepared text. The out length is passed as null, which the
  // driver must accept.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::GetOption, eCommParamCount,
                         static_cast<void*>(&param_count), int16_t{4}, nullptr),
            DBXERR_NONE);
  EXPECT_EQ(param_count, 15);
  // In the order of the markers, which is the column order of PARAM_SINK after ID. The text goes
  // in with length 0, so its end is taken from the terminating zero, while the blob's length has
  // to be given because it contains zeros.
  const struct {
    uint16_t type;
    const void* value;
    uint32_t length;
  } params[] = {
      {fldZSTRING, text, 0},        {fldDATE, &date, 4},         {fldBLOB, blob.data(), 70003},
      {fldBOOL, &flag, 2},          {fldINT16, &short_value, 2}, {fldINT32, &int_value, 4},
      {fldFLOAT, &double_value, 8}, {fldBCD, &small_bcd, 34},    {fldBCD, &big_bcd, 34},
      {fldBCD, &fine_bcd, 34},      {fldTIME, &time, 4},         {fldTIMESTAMP, &stamp_ms, 8},
      {fldUINT16, &word, 2},        {fldINT64, &big, 8},         {fldDATETIME, &stamp2, 16},
  };
  for (uint16_t i = 0; i < std::size(params); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(SetParam(command, static_cast<uint16_t>(i + 1), params[i].type, params[i].value,
                       params[i].length),
              DBXERR_NONE)
        << DbxErrorMessage(command);
  }
  Cursor cursor;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), DBXERR_NONE)
      << DbxErrorMessage(command);
  EXPECT_TRUE(cursor) << "every statement kind gets a cursor";
  // Starts at 99 so that the 0 expected below must have been written by the driver.
  uint16_t columns = 99;
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::getColumnCount, &columns), DBXERR_NONE);
  EXPECT_EQ(columns, 0) << "an insert has no result columns";
  uint32_t rows = 0;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::getRowsAffected, &rows), DBXERR_NONE);
  EXPECT_EQ(rows, 1u);
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE);  // commits

  // All values are joined into one text, where a single null would make the whole result null. A
  // parameter that was lost on the way therefore cannot go unnoticed. Of the blob this part shows
  // just the length.
  const auto row = database_->QueryColumn(
      "SELECT C_TEXT || '|' || C_DATE || '|' || OCTET_LENGTH(C_BLOB) || '|' || C_FLAG || '|' || "
      "C_SHORT || '|' || C_INT || '|' || C_DOUBLE || '|' || C_SMALL_NUM || '|' || C_BIG_NUM || "
      "'|' || C_FINE_NUM || '|' || C_TIME || '|' || C_STAMP || '|' || C_WORD || '|' || C_BIGINT "
      "|| '|' || C_STAMP2 FROM PARAM_SINK WHERE ID = 1");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0],
            "hello world|1899-12-31|70003|1|-32768|2147483647|-0.1250000000000000|12.50|"
            "12345678901234.5678|-0.1234567891|01:02:03.4560|2004-02-29 13:45:07.5000|65535|"
            "-9223372036854775808|2024-12-24 18:30:05.2500");
  // Looks at the start of the blob, where the zero byte sits. The OCTETS character set makes the
  // four bytes come back as hex: 00 01 FF and then 71, the first 'q'.
  const auto head = database_->QueryColumn(
      "SELECT CAST(SUBSTRING(C_BLOB FROM 1 FOR 4) AS VARCHAR(8) CHARACTER SET OCTETS) "
      "FROM PARAM_SINK WHERE ID = 1");
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head[0], "0001FF71");
}

TEST_F(DbxCommands, DecimalParametersKeepEveryDigitTheColumnHolds) {
  // The host's currency holds four places and fifteen integer digits; values
  // beyond it travel as exact text.
  const struct {
    // Each value goes into the one column named here. 922337203685477.5807 and its negative
    // neighbour are the ends of a 64-bit integer scaled by 10000, the very limits of a currency.
    // 12345678.0000000001 fits its integer digits but would lose its only fraction digit at four
    // places.
    const char* column;
    const char* value;
    const char* stored;  // as isql shows it
  } cases[] = {
      {"N9_2", "12.5", "12.50"},
      {"N9_2", "-0.07", "-0.07"},
      {"N18_4", "12345678901234.5678", "12345678901234.5678"},
      {"N18_4", "922337203685477.5807", "922337203685477.5807"},
      {"N18_4", "-922337203685477.5808", "-922337203685477.5808"},
      {"N18_10", "-0.1234567891", "-0.1234567891"},
      {"N18_10", "12345678.0000000001", "12345678.0000000001"},
      {"BIG", "123456789012345678", "123456789012345678"},
      {"BIG", "-9223372036854775808", "-9223372036854775808"},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.value);
    // A fresh command for each case, since the SQL names a different column each time. The row
    // number is written into the text and keeps the order of the table.
    const Command command = NewCommand();
    const std::string sql = "INSERT INTO BCD_SINK (ID, " + std::string(c.column) + ") VALUES (" +
                            std::to_string(++id) + ", ?)";
    ASSERT_EQ(command.Call(&ISQLCommandSlots::prepare, sql.c_str(), uint16_t{1}), DBXERR_NONE);
    const TBcd bcd = StrToBcd(c.value);
    ASSERT_EQ(SetParam(command, 1, fldBCD, &bcd, sizeof bcd), DBXERR_NONE)
        << DbxErrorMessage(command);
    Cursor cursor;
    ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), DBXERR_NONE)
        << DbxErrorMessage(command);
  }
  // The query below reads through the test database, outside this connection, so the rows have to
  // be committed first. Disconnecting does that.
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE);
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.stored);
  // In each row one of the four columns has a value and the others are null, so COALESCE picks the
  // one that was written. The casts give all of them one type and show the places the column
  // keeps, such as 12.50 for 12.5.
  EXPECT_EQ(database_->QueryColumn(
                "SELECT COALESCE(CAST(N9_2 AS VARCHAR(30)), CAST(N18_4 AS VARCHAR(30)), "
                "CAST(N18_10 AS VARCHAR(30)), CAST(BIG AS VARCHAR(30))) FROM BCD_SINK ORDER BY ID"),
            expected);
}

TEST_F(DbxCommands, NullIndicatorOutputDirectionAndUnmanagedTypes) {
  const Command command = NewCommand();
  ASSERT_EQ(
      command.Call(&ISQLCommandSlots::prepare,
                   "INSERT INTO PARAM_SINK (ID, C_INT, C_TEXT) VALUES (2, ?, ?)", uint16_t{2}),
      DBXERR_NONE);
  const int32_t five = 5;
  // Output parameters are not the driver's to bind: accepted, nothing set.
  EXPECT_EQ(SetParam(command, 1, fldINT32, &five, 4, 0, 2), DBXERR_NONE);
  // A null indicator of 1 makes the parameter null whatever the type says.
  EXPECT_EQ(SetParam(command, 1, 999, nullptr, 0, 1), DBXERR_NONE);
  const uint8_t bytes[4] = {};
  // Type numbers the driver has no binding for. Each must be refused by setParameter itself,
  // before anything is executed, with the same message.
  for (uint16_t unmanaged : {uint16_t{0}, uint16_t{13}, uint16_t{19}, uint16_t{25}}) {
    EXPECT_EQ(SetParam(command, 2, unmanaged, bytes, 4), kDbxDriverError) << unmanaged;
    EXPECT_EQ(DbxErrorMessage(command), "Unmanaged datatype.");
  }
  // The refusals leave the command usable: the same parameter is now given a type the driver
  // knows, and the execute goes through.
  EXPECT_EQ(SetParam(command, 2, fldZSTRING, "x"), DBXERR_NONE);
  Cursor cursor;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), DBXERR_NONE)
      << DbxErrorMessage(command);
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE);
  // C_INT was sent as null, so COALESCE puts the word null in its place and the text parameter
  // follows, giving <nullx>. The brackets would show stray blanks.
  EXPECT_EQ(database_->QueryColumn("SELECT '<' || COALESCE(C_INT, 'null') || C_TEXT || '>' "
                                   "FROM PARAM_SINK WHERE ID = 2"),
            std::vector<std::string>{"<nullx>"});
}

// ---- affected rows, immediate execution, options ----------------------------------

TEST_F(DbxCommands, AffectedRowsCountWhatTheLastStatementTouched) {
  const Command command = NewCommand();
  // 77 would remain if the driver returned success without writing the count.
  uint32_t rows = 77;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::getRowsAffected, &rows), DBXERR_NONE);
  EXPECT_EQ(rows, 0u) << "a fresh command touched nothing";
  // In a transaction of its own, rolled back, so the rows stay for the others.
  TTransactionDesc desc{3, 0, xilREADCOMMITTED, 0};
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::beginTransaction, &desc), DBXERR_NONE);
  // The command is moved into transaction 3 before its first prepare, so all the statements below
  // belong to what is rolled back at the end.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::SetOption, eCommTransactionID, intptr_t{3}),
            DBXERR_NONE);
  // The order matters, since each statement sees what the ones before it did. IDs 2 and 3 match
  // the first update, giving 2. After ID 3 is deleted two rows are left, so the INSERT from SELECT
  // adds 2 and not 3. A select counts as 0, whatever it would return.
  const struct {
    const char* sql;
    uint32_t rows;
  } cases[] = {
      {"UPDATE COUNTED SET NAME = NAME || 'x' WHERE ID >= 2", 2},
      {"UPDATE COUNTED SET NAME = 'z' WHERE ID > 100", 0},
      {"DELETE FROM COUNTED WHERE ID = 3", 1},
      {"INSERT INTO COUNTED SELECT ID + 10, NAME FROM COUNTED", 2},
      {"SELECT ID FROM COUNTED", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // The cursor is dropped at once. The count is asked from the command, so it does not depend on
    // a cursor still being held.
    Run(command, c.sql);
    ASSERT_EQ(command.Call(&ISQLCommandSlots::getRowsAffected, &rows), DBXERR_NONE);
    EXPECT_EQ(rows, c.rows);
  }
  // Closed while its transaction is still active. The count asked for next must then be 0 and not
  // the value of the last statement.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::close), DBXERR_NONE);
  ASSERT_EQ(command.Call(&ISQLCommandSlots::getRowsAffected, &rows), DBXERR_NONE);
  EXPECT_EQ(rows, 0u) << "a closed command has no statement to ask";
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::rollback, &desc), DBXERR_NONE);
}

TEST_F(DbxCommands, ExecuteImmediateRunsTextAndClearsTheCursorVariable) {
  const Command command = NewCommand();
  Cursor held = Run(command, "SELECT ID FROM COUNTED");
  ASSERT_TRUE(held);
  // Detach gives up ownership, because executeImmediate is going to release the cursor. Had held
  // kept its reference, the same cursor would be released a second time when held goes out of
  // scope.
  ISQLCursor* variable = held.Detach();
  ASSERT_EQ(command.Call(&ISQLCommandSlots::executeImmediate,
                         "UPDATE COUNTED SET NAME = 'imm' WHERE ID = 1", &variable),
            DBXERR_NONE)
      << DbxErrorMessage(command);
  EXPECT_EQ(variable, nullptr) << "the cursor it held was released";
  // A second command on the same connection, with no transaction chosen for either. Nothing has
  // been committed, so the new name is visible only from within the same transaction.
  const Command reader = NewCommand();
  const Cursor cursor = Run(reader, "SELECT NAME FROM COUNTED WHERE ID = 1");
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  EXPECT_EQ(ReadColumn(cursor, 1), "imm") << "same transaction, so the change is seen";
}

TEST_F(DbxCommands, ExecuteKeepsACursorTheHostAlreadyHolds) {
  const Command command = NewCommand();
  Cursor first = Run(command, "SELECT ID FROM COUNTED ORDER BY ID");
  // Get lends the pointer and leaves ownership with first, unlike Detach. The variable is passed
  // as a host passes the cursor it already has.
  ISQLCursor* variable = first.Get();
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, &variable), DBXERR_NONE);
  // With a cursor already in the variable, execute must neither replace nor clear it. A changed
  // pointer would leave the host with a cursor it does not know of.
  EXPECT_EQ(variable, first.Get());
  // Executing again reopened the select from its first row.
  ASSERT_EQ(first.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  EXPECT_EQ(ReadColumn(first, 1), "1");
  // getNextCursor fetches a row and hands out a cursor when there is none.
  Cursor next;
  // The row with ID 1 was taken through first, so this fetch moves to the next one, and the new
  // cursor reads 2. Both cursors share the command's single position.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::getNextCursor, next.Out()), DBXERR_NONE);
  ASSERT_TRUE(next);
  EXPECT_EQ(ReadColumn(next, 1), "2");
}

// Past the end, getNextCursor answers the end again without a fetch: the
// server's refusal would roll back the transaction's uncommitted work.
TEST_F(DbxCommands, NextCursorPastTheEndKeepsTheTransactionsWork) {
  const Command writer = NewCommand();
  // The cursor variable may be null when the host wants no cursor. The update stays uncommitted on
  // purpose, as it is the work that could be lost below.
  ASSERT_EQ(writer.Call(&ISQLCommandSlots::executeImmediate,
                        "UPDATE COUNTED SET NAME = 'kept' WHERE ID = 1", nullptr),
            DBXERR_NONE)
      << DbxErrorMessage(writer);
  const Command command = NewCommand();
  Cursor cursor = Run(command, "SELECT ID FROM COUNTED");
  // Brings the select to its end, the state in which the next two calls are made.
  while (cursor.Call(&ISQLCursorSlots::next) == DBXERR_NONE) {
  }
  // Twice, because the answer at the end must be repeatable. Success is expected both times, and
  // the end of the data does not show in the return value.
  for (int call = 0; call < 2; ++call) {
    Cursor next;
    EXPECT_EQ(command.Call(&ISQLCommandSlots::getNextCursor, next.Out()), DBXERR_NONE)
        << DbxErrorMessage(command);
  }
  // Works in the same default transaction as the writer, so it sees the uncommitted name as long
  // as nothing has rolled it back.
  const Command reader = NewCommand();
  const Cursor check = Run(reader, "SELECT NAME FROM COUNTED WHERE ID = 1");
  ASSERT_EQ(check.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  EXPECT_EQ(ReadColumn(check, 1), "kept") << "the update was rolled back";
}

TEST_F(DbxCommands, OptionsAndTheTransactionACommandRunsIn) {
  const Command command = NewCommand();
  uint32_t handle = 0;
  // 9 and 99 are values the options do not have here, so the zeros expected below must come from
  // the driver.
  uint8_t stored = 9;
  uint32_t transaction = 99;
  // Reads one option of command and checks that the length argument keeps its 321. A host
  // therefore cannot learn the size from it and must know each option's width.
  auto get = [&](TSQLCommandOption option, void* value) {
    int16_t length = 321;
    const SQLResult result =
        command.Call(&ISQLCommandSlots::GetOption, option, value, int16_t{4}, &length);
    EXPECT_EQ(length, 321) << "the out length is never written";
    return result;
  };
  EXPECT_EQ(get(eCommTransactionID, &transaction), DBXERR_NONE);
  EXPECT_EQ(transaction, 0u) << "the default transaction";
  // The native handle exists once a statement has been prepared. Run drops its cursor, yet the
  // handle is still there, and it turns to 0 with the close below.
  Run(command, "SELECT ID FROM COUNTED");
  EXPECT_EQ(get(eCommNativeHandle, &handle), DBXERR_NONE);
  EXPECT_NE(handle, 0u);
  ASSERT_EQ(command.Call(&ISQLCommandSlots::close), DBXERR_NONE);
  EXPECT_EQ(get(eCommNativeHandle, &handle), DBXERR_NONE);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(get(eCommStoredProc, &stored), DBXERR_NONE);
  EXPECT_EQ(stored, 0);
  // The option is a flag, so the value set is not kept: 0x101, which is 257, reads back as 1 in a
  // single byte.
  EXPECT_EQ(command.Call(&ISQLCommandSlots::SetOption, eCommStoredProc, intptr_t{0x101}),
            DBXERR_NONE);
  EXPECT_EQ(get(eCommStoredProc, &stored), DBXERR_NONE);
  EXPECT_EQ(stored, 1);
  // Accepted and without effect as far as the host can tell, whereas the parameter count below is
  // refused because it can be read but not set.
  for (auto ignored : {eCommRowsetSize, eCommPackageName})
    EXPECT_EQ(command.Call(&ISQLCommandSlots::SetOption, ignored, intptr_t{5}), DBXERR_NONE);
  EXPECT_EQ(command.Call(&ISQLCommandSlots::SetOption, eCommParamCount, intptr_t{5}),
            DBXERR_NOTSUPPORTED);
  // The rowset size is the opposite of the parameter count: setting it succeeds, reading it is not
  // supported.
  EXPECT_EQ(get(eCommRowsetSize, &handle), DBXERR_NOTSUPPORTED);

  // A begun transaction is chosen by its identifier; the default one cannot be.
  EXPECT_EQ(command.Call(&ISQLCommandSlots::SetOption, eCommTransactionID, intptr_t{7}),
            kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(command), "Transaction ID 7 not found");
  TTransactionDesc desc{7, 0, xilREADCOMMITTED, 0};
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::beginTransaction, &desc), DBXERR_NONE);
  const Command other = NewCommand();
  ASSERT_EQ(other.Call(&ISQLCommandSlots::SetOption, eCommTransactionID, intptr_t{7}), DBXERR_NONE);
  int16_t length = 0;
  // Called directly and not through get, because that lambda is tied to command and the
  // transaction was set on other.
  ASSERT_EQ(other.Call(&ISQLCommandSlots::GetOption, eCommTransactionID,
                       static_cast<void*>(&transaction), int16_t{4}, &length),
            DBXERR_NONE);
  EXPECT_EQ(transaction, 7u);
  Run(other, "INSERT INTO COUNTED VALUES (70, 'seven')");
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::rollback, &desc), DBXERR_NONE);
  const Command reader = NewCommand();
  // Read by a new command after the rollback, outside transaction 7. A count of 0 shows that the
  // insert had really run in the transaction chosen by the option.
  const Cursor cursor = Run(reader, "SELECT COUNT(*) FROM COUNTED WHERE ID = 70");
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  EXPECT_EQ(ReadColumn(cursor, 1), "0") << "the insert went with transaction 7";
}

TEST_F(DbxCommands, FailuresReachTheHostWithTheirMessages) {
  const Command command = NewCommand();
  Cursor cursor;
  // The first calls go through the states in which a command is used too early, each with a
  // message of its own: execute before prepare, a fetch before execute, and an output read with no
  // open query.
  EXPECT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(command), "The query must be prepared first.");
  EXPECT_EQ(command.Call(&ISQLCommandSlots::getNextCursor, cursor.Out()), kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(command), "The query must be opened first.");
  int32_t blank = 0;
  int32_t value = 0;
  EXPECT_EQ(command.Call(&ISQLCommandSlots::getParameter, uint16_t{1}, uint16_t{0},
                         static_cast<void*>(&value), int32_t{4}, &blank),
            kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(command), "Query not open.");
  EXPECT_EQ(command.Call(&ISQLCommandSlots::prepare, "SELEC ID FROM COUNTED", uint16_t{0}),
            kDbxDriverError);
  // The server's message holds more than this, such as the position in the text, so only the
  // telling part is looked for.
  EXPECT_NE(DbxErrorMessage(command).find("Token unknown"), std::string::npos)
      << DbxErrorMessage(command);
  EXPECT_EQ(command.Call(&ISQLCommandSlots::prepare, "SELECT * FROM NO_SUCH_TABLE", uint16_t{0}),
            kDbxDriverError);
  EXPECT_NE(DbxErrorMessage(command).find("NO_SUCH_TABLE"), std::string::npos);
  // The command is usable again after a failure.
  cursor = Run(command, "SELECT ID FROM COUNTED");
  // Five refused calls and two failed prepares lie behind this command. Its next prepare, execute
  // and fetch still work.
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_NONE);
}

// A failing statement under eCommQuzKeepTransactionOnError leaves only itself:
// the transaction's earlier uncommitted insert stays, the transaction goes
// on, and the server has undone what the failing statement had done. Without
// the option the whole transaction is rolled back, as before.
TEST_F(DbxCommands, KeepTransactionOnErrorLeavesOnlyTheFailingStatement) {
  // Runs sql as a command of transaction `id`; the command is released at once.
  auto run_in = [&](uint32_t id, const char* sql, bool keep) {
    // The command lives for one statement, so nothing but the transaction itself connects the
    // calls made with the same id. The option is set anew on each command, as it belongs to the
    // command and not to the transaction.
    const Command command = NewCommand();
    EXPECT_EQ(command.Call(&ISQLCommandSlots::SetOption, eCommTransactionID, intptr_t{id}),
              DBXERR_NONE);
    EXPECT_EQ(command.Call(&ISQLCommandSlots::SetOption, eCommQuzKeepTransactionOnError,
                           intptr_t{keep ? 1 : 0}),
              DBXERR_NONE);
    // Read back to be sure the option took effect. Without this, a driver that ignored it would
    // show up later as a confusing difference in rows.
    uint8_t kept = 9;
    int16_t length = 0;
    EXPECT_EQ(command.Call(&ISQLCommandSlots::GetOption, eCommQuzKeepTransactionOnError,
                           static_cast<void*>(&kept), int16_t{1}, &length),
              DBXERR_NONE);
    EXPECT_EQ(kept, keep ? 1 : 0);
    // The result is returned and not asserted, since some statements are meant to fail. It may
    // come from either step: an unknown table is refused at prepare, a duplicate key at execute.
    SQLResult result = command.Call(&ISQLCommandSlots::prepare, sql, uint16_t{0});
    if (result == DBXERR_NONE) {
      Cursor cursor;
      result = command.Call(&ISQLCommandSlots::execute, cursor.Out());
    }
    return result;
  };
  // The rows transaction `id` sees (0: the default transaction's view).
  auto ids_seen = [&](uint32_t id) {
    // Joins the IDs with commas, so rows 1 and 3 give "1,3" and an empty table gives an empty
    // text. One comparison then checks both which rows are there and how many.
    const Command reader = NewCommand();
    if (id != 0) {
      EXPECT_EQ(reader.Call(&ISQLCommandSlots::SetOption, eCommTransactionID, intptr_t{id}),
                DBXERR_NONE);
    }
    const Cursor cursor = Run(reader, "SELECT ID FROM KEPT_WORK ORDER BY ID");
    std::string ids;
    while (cursor && cursor.Call(&ISQLCursorSlots::next) == DBXERR_NONE)
      ids += (ids.empty() ? "" : ",") + ReadColumn(cursor, 1);
    return ids;
  };
  struct Case {
    const char* what;
    const char* failing;
  } cases[] = {
      {"refused at prepare", "INSERT INTO NO_SUCH_TABLE VALUES (5)"},
      {"refused at execute", "INSERT INTO KEPT_WORK VALUES (1)"},
      // Its first insert was done before its second one failed.
      {"failing after work of its own",
       "EXECUTE BLOCK AS BEGIN INSERT INTO KEPT_WORK VALUES (2); "
       "INSERT INTO KEPT_WORK VALUES (1); END"},
  };
  // Each round begins two transactions, one for the work and one for the cleanup, and each takes a
  // number of its own. Three cases in two modes use 40 to 51.
  uint32_t next_id = 40;
  for (const Case& c : cases) {
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (keep ? ", kept" : ", default"));
      TTransactionDesc desc{next_id++, 0, xilREADCOMMITTED, 0};
      ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::beginTransaction, &desc), DBXERR_NONE);
      // This insert is the earlier work whose fate is tested. It also occupies key 1, which is
      // what makes the second and third failing statements break the primary key.
      ASSERT_EQ(run_in(desc.TransactionID, "INSERT INTO KEPT_WORK VALUES (1)", keep), DBXERR_NONE);
      ASSERT_EQ(run_in(desc.TransactionID, c.failing, keep), kDbxDriverError);
      if (keep) {
        // Another insert in the same transaction shows it is still alive after the failure, not
        // merely left unreported.
        ASSERT_EQ(run_in(desc.TransactionID, "INSERT INTO KEPT_WORK VALUES (3)", keep),
                  DBXERR_NONE);
        // A 2 in this list would be the first insert of the EXECUTE BLOCK. Its absence shows that
        // the server undid the whole block, while the 1 from before it stayed.
        EXPECT_EQ(ids_seen(desc.TransactionID), "1,3");
        ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::commit, &desc), DBXERR_NONE)
            << DbxErrorMessage(connection_);
        // Looked at from the default transaction, which can see rows of another one only after
        // their commit.
        EXPECT_EQ(ids_seen(0), "1,3") << "the commit kept both inserts";
      } else {
        // The statement has rolled the transaction back; the connection
        // lists it until the host ends it.
        connection_.Call(&ISQLConnectionSlots::rollback, &desc);
        EXPECT_EQ(ids_seen(0), "") << "the earlier insert went with the transaction";
      }
      // Empties the table and commits, so that the next round can insert key 1 again. When the
      // work was rolled back the DELETE simply finds no rows.
      TTransactionDesc cleanup{next_id++, 0, xilREADCOMMITTED, 0};
      ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::beginTransaction, &cleanup), DBXERR_NONE);
      ASSERT_EQ(run_in(cleanup.TransactionID, "DELETE FROM KEPT_WORK", false), DBXERR_NONE);
      ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::commit, &cleanup), DBXERR_NONE);
    }
  }
}

// ---- stored procedures --------------------------------------------------------------

TEST_F(DbxCommands, ProceduresAreCalledByNameWithTheirOutputsReadAsParameters) {
  // In a transaction of its own, rolled back, so the orders stay as they are.
  TTransactionDesc desc{9, 0, xilREADCOMMITTED, 0};
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::beginTransaction, &desc), DBXERR_NONE);
  const Command command = NewCommand();
  // With this option the text given to prepare is a procedure name and not SQL, and the driver
  // makes the call from it.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::SetOption, eCommStoredProc, intptr_t{1}), DBXERR_NONE);
  // Three inputs (the last has a default, but the call passes all three).
  ASSERT_EQ(command.Call(&ISQLCommandSlots::prepare, "add_order", uint16_t{3}), DBXERR_NONE)
      << DbxErrorMessage(command);
  int32_t markers = 0;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::GetOption, eCommParamCount,
                         static_cast<void*>(&markers), int16_t{4}, nullptr),
            DBXERR_NONE);
  // The three markers stand for the inputs alone. Outputs are not counted, although the host
  // numbers them on from here.
  EXPECT_EQ(markers, 3);
  const int32_t customer = 101;
  const TBcd amount = StrToBcd("10.5");
  ASSERT_EQ(SetParam(command, 1, fldINT32, &customer, 4), DBXERR_NONE);
  ASSERT_EQ(SetParam(command, 2, fldBCD, &amount, 34), DBXERR_NONE);
  // The last input is sent as null through the indicator, so its pointer and length are not
  // needed.
  ASSERT_EQ(SetParam(command, 3, fldZSTRING, nullptr, 0, 1), DBXERR_NONE);
  Cursor cursor;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), DBXERR_NONE)
      << DbxErrorMessage(command);
  // The host numbers the outputs after the inputs.
  int32_t order_no = 0;
  // Starts at 5 so that the 0 checked afterwards is known to be written. The first output is
  // number 4, as it follows three inputs.
  int32_t blank = 5;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::getParameter, uint16_t{4}, uint16_t{0},
                         static_cast<void*>(&order_no), int32_t{4}, &blank),
            DBXERR_NONE)
      << DbxErrorMessage(command);
  EXPECT_EQ(blank, 0);
  const Command reader = NewCommand();
  // The order is looked up by the number the procedure returned, so a wrong output value and a
  // missing row would both be noticed here. The amount sent as 10.5 has to match as well.
  const Cursor check = Run(reader, ("SELECT AMOUNT FROM ORDERS WHERE CUSTOMER_ID = 101 AND "
                                    "ORDER_NO = " +
                                    std::to_string(order_no))
                                       .c_str());
  ASSERT_EQ(check.Call(&ISQLCursorSlots::next), DBXERR_NONE) << "order " << order_no;
  EXPECT_EQ(ReadColumn(check, 1), "10.5");

  // A procedure's own refusal reaches the host.
  const TBcd negative = StrToBcd("-1");
  // Replaces the amount alone. The other two parameters keep what was set before, and the
  // statement is executed again without a new prepare.
  ASSERT_EQ(SetParam(command, 2, fldBCD, &negative, 34), DBXERR_NONE);
  EXPECT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), kDbxDriverError);
  EXPECT_NE(DbxErrorMessage(command).find("E_NEGATIVE_AMOUNT"), std::string::npos)
      << DbxErrorMessage(command);

  // The name was given in lower case and the message has it in upper case: an unquoted name is
  // folded as the server would do it, which is also why add_order was found above.
  EXPECT_EQ(command.Call(&ISQLCommandSlots::prepare, "no_such_proc", uint16_t{0}), kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(command), "Procedure NO_SUCH_PROC not found");
  // The failed execute already rolled the transaction back by the
  // statement's OnError; ending it here only takes it off the list.
  connection_.Call(&ISQLConnectionSlots::rollback, &desc);
}

TEST_F(DbxCommands, ProcedureOutputsOfEveryTypeAreWrittenInTheirForms) {
  const Command command = NewCommand();
  ASSERT_EQ(command.Call(&ISQLCommandSlots::SetOption, eCommStoredProc, intptr_t{1}), DBXERR_NONE);
  ASSERT_EQ(command.Call(&ISQLCommandSlots::prepare, "P_OUTPUTS", uint16_t{1}), DBXERR_NONE)
      << DbxErrorMessage(command);
  const int32_t x = 1;
  ASSERT_EQ(SetParam(command, 1, fldINT32, &x, 4), DBXERR_NONE);
  Cursor cursor;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), DBXERR_NONE)
      << DbxErrorMessage(command);
  // The single input X is number 1, so the outputs C to B are numbers 2 to 9. Byte strings carry
  // an explicit length because they contain zeros, and numbers are lowest byte first: 693595 is
  // 0x0A955B, hence 5B 95 0A 00. The time 01:02:03.4567 is cut to 456 ms. A null output reports 1,
  // while a null column of a cursor reports -1.
  const struct {
    uint16_t number;
    int32_t length;
    std::string bytes;  // what was written, up to the first untouched byte
    int32_t blank;
    std::string failure;
  } cases[] = {
      // CHAR(10) into 5 bytes: four characters and a zero.
      {2, 5, std::string("abc \0", 5), 0, ""},
      {2, 12, std::string("abc       \0", 11), 0, ""},
      // VARCHAR outputs are served like CHAR ones, with their own length.
      {3, 12, std::string("vw\0", 3), 0, ""},
      {4, 4, std::string("\x5B\x95\x0A\x00", 4), 0, ""},  // 693595: 1899-12-31
      {5, 4, std::string("\xC0\xD0\x38\x00", 4), 0, ""},  // 3723456 ms
      {6, 2, std::string("\xFB\xFF", 2), 0, ""},
      {7, 8, std::string("\x00\x00\x00\x00\x00\x00\xD0\x3F", 8), 0, ""},
      {8, 4, "", 1, ""},
      {9, 8, "", 0, "Unmanaged datatype."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    char buffer[32];
    // The pattern makes the end of the written bytes visible. For the null output the expected
    // bytes are empty, so the check at the end of the loop demands that even the first byte is
    // untouched.
    std::memset(buffer, 0x5A, sizeof buffer);
    int32_t blank = 9;
    const SQLResult result = command.Call(&ISQLCommandSlots::getParameter, c.number, uint16_t{0},
                                          static_cast<void*>(buffer), c.length, &blank);
    // For a refused output just the result and the message are checked, and the loop moves on
    // before the indicator and buffer are compared.
    if (!c.failure.empty()) {
      EXPECT_EQ(result, kDbxDriverError);
      EXPECT_EQ(DbxErrorMessage(command), c.failure);
      continue;
    }
    ASSERT_EQ(result, DBXERR_NONE) << DbxErrorMessage(command);
    EXPECT_EQ(blank, c.blank);
    // Compares exactly the number of bytes expected, including the terminating zero. CHAR(10) read
    // into 5 bytes must give "abc", one blank and the zero, so the text is shortened to leave room
    // for its end.
    EXPECT_EQ(std::string(buffer, c.bytes.size()), c.bytes);
    EXPECT_EQ(buffer[c.bytes.size()], 0x5A) << "wrote past the value";
  }
}

TEST_F(DbxCommands, ProcedureWithoutInputsAndWithTimestampAndDecimalOutputs) {
  const Command command = NewCommand();
  ASSERT_EQ(command.Call(&ISQLCommandSlots::SetOption, eCommStoredProc, intptr_t{1}), DBXERR_NONE);
  Cursor cursor;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::prepare, "counts", uint16_t{0}), DBXERR_NONE)
      << DbxErrorMessage(command);
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), DBXERR_NONE)
      << DbxErrorMessage(command);
  int32_t customers = 0, blank = 0;
  TBcd total{}, next{};
  // With no inputs the outputs start at number 1. The procedure's single row is read value by
  // value after one execute.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::getParameter, uint16_t{1}, uint16_t{0},
                         static_cast<void*>(&customers), int32_t{4}, &blank),
            DBXERR_NONE);
  EXPECT_EQ(customers, 4);
  // 34 is the size of a TBcd, the same length the decimal parameters are sent with. The host
  // passes the size of its buffer, not the number of digits.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::getParameter, uint16_t{2}, uint16_t{0},
                         static_cast<void*>(&total), int32_t{34}, &blank),
            DBXERR_NONE);
  EXPECT_EQ(BcdToStr(total), "1584.55");
  ASSERT_EQ(command.Call(&ISQLCommandSlots::getParameter, uint16_t{3}, uint16_t{0},
                         static_cast<void*>(&next), int32_t{34}, &blank),
            DBXERR_NONE);
  EXPECT_EQ(BcdToStr(next), "105");

  // A selectable procedure called by name gives its first row.
  const int32_t customer = 101;
  // The same command goes on to another procedure. The stored procedure option set at the top
  // still holds, so the text is again taken as a name.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::prepare, "GET_CUSTOMER_ORDERS", uint16_t{1}),
            DBXERR_NONE);
  ASSERT_EQ(SetParam(command, 1, fldINT32, &customer, 4), DBXERR_NONE);
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, cursor.Out()), DBXERR_NONE)
      << DbxErrorMessage(command);
  TSQLTimeStamp stamp{};
  // One input precedes the outputs, so number 4 is the third output. It needs the 16 bytes of a
  // TSQLTimeStamp.
  ASSERT_EQ(command.Call(&ISQLCommandSlots::getParameter, uint16_t{4}, uint16_t{0},
                         static_cast<void*>(&stamp), int32_t{16}, &blank),
            DBXERR_NONE)
      << DbxErrorMessage(command);
  // The fields are compared one by one with the customer's first order, 2024-01-15 10:30. No fetch
  // was made by the test, so the row was already there after execute.
  EXPECT_EQ(stamp.year, 2024);
  EXPECT_EQ(stamp.month, 1);
  EXPECT_EQ(stamp.day, 15);
  EXPECT_EQ(stamp.hour, 10);
  EXPECT_EQ(stamp.minute, 30);
}

}  // namespace
}  // namespace quz
