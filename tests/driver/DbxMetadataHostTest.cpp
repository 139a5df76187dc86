// The metadata lists over a real database, as a host reads them: this
// level's built driver library through the test host, the fixture schema in
// an embedded database, the tree the connection's database loads with the
// options every connection gives it. The list rules on hand-built trees are
// in DbxMetadataListTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

using Cursor = TDbxRef<ISQLCursor>;
using Rows = std::vector<std::vector<std::string>>;

// The suite shares one fixture database, while each test loads its own driver library, driver,
// connection and metadata object. The last test in this file adds a table to that shared database
// and the first one compares the table list with the fixture's names exactly, so the order of
// definition matters: a new test that creates objects belongs after the ones that compare whole
// lists.
class DbxMetadataHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Stays null when the client doesn't fit this level; SetUp then skips before Connect would
    // dereference it, and deleting null in TearDownTestSuite does nothing.
    if (ClientServesThisLevel()) database_ = new test::TestDatabase(test::BuildFixtureDatabase());
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body isn't run, but TearDown still is, so it has
    // to cope with references that were never filled.
    if (!ClientServesThisLevel())
      GTEST_SKIP() << "the Firebird 3 client lacks entries of this level's table";
    // A fatal assertion inside a helper returns only from that helper, so this wrapper is what
    // stops SetUp when the library doesn't load.
    ASSERT_NO_FATAL_FAILURE(test::LoadDriverUnderTest(library_, &driver_));
    ASSERT_EQ(driver_.Call(&ISQLDriverSlots::getSQLConnection, connection_.Out()), DBXERR_NONE);
    Connect();
    ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::getSQLMetaData, metadata_.Out()), DBXERR_NONE);
  }
  void TearDown() override {
    // Let go from the inside out: metadata comes from the connection and the connection from the
    // driver, and all three need the library still loaded.
    metadata_.Reset();
    connection_.Reset();
    driver_.Reset();
  }
  // Returns void because ASSERT_EQ needs that. It is kept apart from SetUp so that a test can
  // disconnect and connect the same connection object again.
  void Connect() {
    ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::connect, database_->Path().c_str(),
                               test::kSysdbaUser, ""),
              DBXERR_NONE)
        << DbxErrorMessage(connection_);
  }

  // Every row of a list, each column as text ("-" for blank).
  static Rows ReadAll(const Cursor& cursor) {
    uint16_t count = 0;
    EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnCount, &count), DBXERR_NONE);
    Rows rows;
    SQLResult result;
    // next runs before the row limit is tested. A list of 2000 rows still ends with DBXERR_EOF,
    // while a 2001st successful next leaves DBXERR_NONE in result, so an endless list fails the
    // check after the loop instead of hanging.
    while ((result = cursor.Call(&ISQLCursorSlots::next)) == DBXERR_NONE && rows.size() < 2000) {
      rows.emplace_back();
      for (uint16_t c = 1; c <= count; ++c) {
        uint16_t type = 0, sub_type = 0;
        EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnType, c, &type, &sub_type), DBXERR_NONE);
        uint32_t length = 0;
        EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnLength, c, &length), DBXERR_NONE);
        // The host sizes the buffer by the column length.
        std::vector<char> buffer(length + 1, '\x5A');
        // Only -1 marks a blank column; the buffer is then not looked at, since its content says
        // nothing about the value.
        int32_t blank = 0;
        EXPECT_EQ(
            cursor.Call(&ISQLCursorSlots::getString, c, static_cast<void*>(buffer.data()), &blank),
            DBXERR_NONE);
        // The buffer has one byte more than the reported length. For a 4-byte integer, buffer[4]
        // must still hold the fill value, which proves the driver kept to the size it told the
        // host.
        EXPECT_EQ(buffer[length], '\x5A') << "column " << c << " wrote past its length";
        if (blank == -1) {
          rows.back().push_back("-");
        } else if (type == fldZSTRING) {
          rows.back().push_back(buffer.data());
        } else if (type == fldINT16) {
          int16_t n;
          // The value sits in a plain char buffer, so it is copied out rather than read through a
          // cast pointer, which would break alignment and aliasing rules.
          std::memcpy(&n, buffer.data(), sizeof n);
          rows.back().push_back(std::to_string(n));
        } else {
          // Anything that is neither text nor 16-bit is read as a 32-bit integer, so a list that
          // gains a column of another type needs a branch of its own here.
          int32_t n;
          std::memcpy(&n, buffer.data(), sizeof n);
          rows.back().push_back(std::to_string(n));
        }
      }
    }
    EXPECT_EQ(result, DBXERR_EOF) << DbxErrorMessage(cursor);
    return rows;
  }
  // Columns are numbered from 1 as in the cursor calls, so column 4 is row[3]. A number outside
  // the row throws from at() instead of reading past it.
  static std::vector<std::string> Column(const Rows& rows, size_t column) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.at(column - 1));
    return out;
  }
  static Rows Pick(const Rows& rows, std::vector<size_t> columns) {
    Rows out;
    for (const auto& row : rows) {
      out.emplace_back();
      for (size_t c : columns) out.back().push_back(row.at(c - 1));
    }
    return out;
  }
  // Each call asks for a new list and reads it to the end, so calls in one test don't disturb each
  // other. The metadata object is the one SetUp fetched.
  Rows Tables(uint32_t flags) {
    Cursor cursor;
    EXPECT_EQ(metadata_.Call(&ISQLMetaDataSlots::getTables, "", flags, cursor.Out()), DBXERR_NONE);
    return ReadAll(cursor);
  }

  static test::TestDatabase* database_;
  // Declared before the references, so it is destroyed after them: their release calls run code
  // inside this library.
  std::unique_ptr<TDbxDriverLibrary> library_;
  TDbxRef<ISQLDriver> driver_;
  TDbxRef<ISQLConnection> connection_;
  TDbxRef<ISQLMetaData> metadata_;
};

test::TestDatabase* DbxMetadataHost::database_ = nullptr;

TEST_F(DbxMetadataHost, TablesOfEachKindAreListedInTreeOrder) {
  const Rows user = Tables(eSQLTable);
  EXPECT_EQ(Column(user, 4), test::fixture::kTables);
  // Direct indexing counts from 0, unlike Column: user[i][0] is column 1, the row number, and
  // user[i][4] is column 5, the table type. Row 0 must therefore carry "1".
  for (size_t i = 0; i < user.size(); ++i) {
    EXPECT_EQ(user[i][0], std::to_string(i + 1));
    EXPECT_EQ(user[i][4], "1");
  }
  EXPECT_EQ(Column(Tables(eSQLView), 4), test::fixture::kViews);
  EXPECT_EQ(Column(Tables(eSQLView), 5),
            std::vector<std::string>(test::fixture::kViews.size(), "2"));

  // The server's own tables, the monitoring and security ones among them.
  const std::vector<std::string> system = Column(Tables(eSQLSystemTable), 4);
  // The prefix loop below would pass on an empty list, so emptiness is ruled out first.
  ASSERT_FALSE(system.empty());
  for (const std::string& name : system)
    EXPECT_TRUE(name.starts_with("RDB$") || name.starts_with("MON$") || name.starts_with("SEC$"))
        << name;
  for (const char* expected : {"RDB$RELATIONS", "MON$ATTACHMENTS"})
    EXPECT_NE(std::find(system.begin(), system.end(), expected), system.end()) << expected;

  // All kinds: the tables in tree order, then the views.
  const Rows all = Tables(7);
  // The sum holds only if each relation falls under exactly one of the three kinds; one listed
  // twice or dropped would change the total.
  ASSERT_EQ(all.size(), system.size() + user.size() + test::fixture::kViews.size());
  std::vector<std::string> names = Column(all, 4);
  EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<long>(test::fixture::kViews.size()),
                                     names.end()),
            test::fixture::kViews);
}

TEST_F(DbxMetadataHost, ColumnsOfATableAndOfAViewWithTheirTypes) {
  Cursor cursor;
  ASSERT_EQ(metadata_.Call(&ISQLMetaDataSlots::getColumns, "all_types", "", 0u, cursor.Out()),
            DBXERR_NONE);
  const Rows rows = ReadAll(cursor);
  ASSERT_GT(rows.size(), 20u);
  // Returns a copy of the row. For a missing name it reports the failure and hands back 14 empty
  // strings, as many as the list has columns, so that begin() + 4 below stays valid and the other
  // cases are still checked.
  auto find = [&](const char* name) {
    for (const auto& row : rows)
      if (row[4] == name) return row;
    ADD_FAILURE() << name << " not listed";
    return std::vector<std::string>(14, "");
  };
  // COLUMN_NAME POSITION TYPE DATATYPE TYPENAME SUBTYPE PRECISION SCALE LENGTH NULLABLE
  const struct {
    // The expected values start at COLUMN_NAME. Note that C_BIGINT and C_NUMERIC_9_3 share data
    // type 8 and length 34; they differ in type name, precision and scale: 15 and 0 against 9 and
    // 3.
    const char* column;
    std::vector<std::string> row;
  } cases[] = {
      {"ID", {"ID", "0", "8", "6", "INTEGER", "0", "0", "0", "4", "0"}},
      {"C_CHAR", {"C_CHAR", "15", "8", "1", "CHAR(10)", "31", "0", "0", "10", "1"}},
      {"C_TIMESTAMP", {"C_TIMESTAMP", "14", "8", "11", "TIMESTAMP", "0", "0", "0", "16", "1"}},
      {"C_BIGINT", {"C_BIGINT", "3", "8", "8", "INT64", "0", "15", "0", "34", "1"}},
      {"C_NUMERIC_9_3", {"C_NUMERIC_9_3", "7", "8", "8", "NUMERIC(9,3)", "0", "9", "3", "34", "1"}},
      {"C_BLOB_TEXT", {"C_BLOB_TEXT", "21", "8", "3", "BLOB", "22", "0", "0", "8", "1"}},
      {"C_BLOB_BINARY", {"C_BLOB_BINARY", "23", "8", "3", "BLOB", "26", "0", "0", "8", "1"}},
      {"C_DEFAULT_INT", {"C_DEFAULT_INT", "31", "8", "6", "INTEGER", "0", "0", "0", "4", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    const auto row = find(c.column);
    // Skips the record number, catalog, schema and table name; the loop below checks the first and
    // last of these for every row.
    EXPECT_EQ(std::vector<std::string>(row.begin() + 4, row.end()), c.row);
  }
  // Record numbers count from 1 and column positions from 0, so the fourth row has "4" and "3",
  // which agrees with C_BIGINT above. The table was asked for in lower case and comes back in
  // upper case.
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], std::to_string(i + 1));
    EXPECT_EQ(rows[i][5], std::to_string(i));
    EXPECT_EQ(rows[i][3], "ALL_TYPES");
  }

  ASSERT_EQ(
      metadata_.Call(&ISQLMetaDataSlots::getColumns, "V_CUSTOMER_ORDERS", "", 0u, cursor.Out()),
      DBXERR_NONE);
  // Column 14 is the nullable flag; it is 1 for all four columns of the view.
  EXPECT_EQ(Pick(ReadAll(cursor), {4, 5, 14}), (Rows{{"V_CUSTOMER_ORDERS", "CUSTOMER_ID", "1"},
                                                     {"V_CUSTOMER_ORDERS", "FULL_NAME", "1"},
                                                     {"V_CUSTOMER_ORDERS", "ORDER_NO", "1"},
                                                     {"V_CUSTOMER_ORDERS", "AMOUNT", "1"}}));
}

TEST_F(DbxMetadataHost, IndicesOfATableByKind) {
  Cursor cursor;
  ASSERT_EQ(metadata_.Call(&ISQLMetaDataSlots::getIndices, "orders", 0u, cursor.Out()),
            DBXERR_NONE);
  // INDEX_NAME PKEY_NAME COLUMN_NAME COLUMN_POSITION INDEX_TYPE SORT_ORDER
  const Rows rows = Pick(ReadAll(cursor), {5, 6, 7, 8, 9, 10});
  // A key over two columns gives two rows with the same index name and positions 0 and 1. Type 6
  // is the primary key bit 4 together with the unique bit 2.
  const Rows primary = {{"PK_ORDERS", "PK_ORDERS", "CUSTOMER_ID", "0", "6", "A"},
                        {"PK_ORDERS", "PK_ORDERS", "ORDER_NO", "1", "6", "A"}};
  // Must be fatal, because the next line forms begin() + 2.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(Rows(rows.begin(), rows.begin() + 2), primary);
  // Foreign keys, then the plain descending index.
  std::vector<std::string> foreign;
  for (const auto& row : rows)
    if (row[0].starts_with("FK_")) {
      foreign.push_back(row[0]);
      EXPECT_EQ(row[4], "1");
      EXPECT_EQ(row[5], "A");
    }
  // The order among the foreign keys is not part of what is tested, so the names are sorted before
  // the comparison.
  std::sort(foreign.begin(), foreign.end());
  EXPECT_EQ(foreign, (std::vector<std::string>{"FK_ORDERS_CUSTOMER", "FK_ORDERS_SALESMAN",
                                               "FK_ORDERS_SHIP_COUNTRY", "FK_ORDERS_STATUS"}));
  // Plain indices come after the foreign keys, so the only one expected here is the last row. Its
  // key name is empty because it backs no primary key.
  EXPECT_EQ(rows.back(),
            (std::vector<std::string>{"IX_ORDERS_ORDERED_AT", "", "ORDERED_AT", "0", "1", "D"}));

  // Unique keys and unique indices.
  ASSERT_EQ(metadata_.Call(&ISQLMetaDataSlots::getIndices, "CUSTOMER", eSQLUnique, cursor.Out()),
            DBXERR_NONE);
  const Rows unique = Pick(ReadAll(cursor), {5, 7, 8, 9});
  // The unique flag takes the primary key as well, and that comes first.
  EXPECT_EQ(unique.front(), (std::vector<std::string>{"PK_CUSTOMER", "ID", "0", "6"}));
  EXPECT_NE(std::find(unique.begin(), unique.end(),
                      std::vector<std::string>{"UQ_CUSTOMER_NAME", "FIRST_NAME", "1", "2"}),
            unique.end());
  ASSERT_EQ(metadata_.Call(&ISQLMetaDataSlots::getIndices, "ORDER_LINE", eSQLUnique, cursor.Out()),
            DBXERR_NONE);
  const Rows line = Pick(ReadAll(cursor), {5, 7, 9, 10});
  EXPECT_NE(std::find(line.begin(), line.end(),
                      std::vector<std::string>{"UX_ORDER_LINE_PRODUCT", "PRODUCT", "2", "D"}),
            line.end());

  // An unknown table is no error: the call succeeds and the list has no rows.
  ASSERT_EQ(metadata_.Call(&ISQLMetaDataSlots::getIndices, "NO_SUCH", 7u, cursor.Out()),
            DBXERR_NONE);
  EXPECT_TRUE(ReadAll(cursor).empty());
}

TEST_F(DbxMetadataHost, ProceduresAndTheirParameters) {
  Cursor cursor;
  ASSERT_EQ(metadata_.Call(&ISQLMetaDataSlots::getProcedures, "", 0u, cursor.Out()), DBXERR_NONE);
  // The last two numbers count inputs and outputs, so LOG_EVENT has five inputs and returns
  // nothing, and COUNTS is the reverse kind with three outputs.
  EXPECT_EQ(Pick(ReadAll(cursor), {4, 5, 6, 7}), (Rows{{"ADD_ORDER", "0", "3", "1"},
                                                       {"CLEAR_AUDIT", "0", "0", "0"},
                                                       {"COUNTS", "0", "0", "3"},
                                                       {"FIRST_LANGUAGE", "0", "1", "1"},
                                                       {"GET_CUSTOMER_ORDERS", "0", "1", "3"},
                                                       {"LOG_EVENT", "0", "5", "0"}}));
  // Positions run on from inputs to outputs: ORDER_NO, of parameter type 2, is 4 after three
  // inputs. Lengths of text are in bytes, so the 100 characters of NOTE give 400 at four bytes
  // each.
  ASSERT_EQ(metadata_.Call(&ISQLMetaDataSlots::getProcedureParams, "add_order", "", cursor.Out()),
            DBXERR_NONE);
  // POSITION PROC NAME TYPE DATATYPE TYPENAME PRECISION SCALE LENGTH
  EXPECT_EQ(Pick(ReadAll(cursor), {4, 5, 6, 7, 8, 10, 11, 12, 13}),
            (Rows{{"1", "ADD_ORDER", "CUSTOMER_ID", "1", "6", "INTEGER", "0", "0", "4"},
                  {"2", "ADD_ORDER", "AMOUNT", "1", "8", "NUMERIC(15,2)", "15", "2", "34"},
                  {"3", "ADD_ORDER", "NOTE", "1", "1", "VARCHAR(100)", "0", "0", "400"},
                  {"4", "ADD_ORDER", "ORDER_NO", "2", "6", "INTEGER", "0", "0", "4"}}));
}

TEST_F(DbxMetadataHost, ListsShowTheDatabaseAsLoadedUntilTheNextConnect) {
  // Besides giving the count to compare with, this listing makes sure the tree has been read
  // before the new table exists.
  const size_t before = Tables(eSQLTable).size();
  TDbxRef<ISQLCommand> command;
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()), DBXERR_NONE);
  // The statement yields no rows, but the call still takes a place for a cursor.
  Cursor none;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::executeImmediate, "CREATE TABLE ZZ_LATE (ID INTEGER)",
                         none.Out()),
            DBXERR_NONE)
      << DbxErrorMessage(command);
  command.Reset();
  EXPECT_EQ(Tables(eSQLTable).size(), before) << "the tree was loaded before the table existed";
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE);  // commits
  Connect();
  // Still uses the metadata object obtained before the disconnect, so the test also shows that it
  // follows its connection to the newly loaded tree.
  const Rows after = Tables(eSQLTable);
  EXPECT_EQ(after.size(), before + 1);
  EXPECT_EQ(Column(after, 4).back(), "ZZ_LATE");
}

}  // namespace
}  // namespace quz
