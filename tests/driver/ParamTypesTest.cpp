// Parameters as a host binds them (this level's driver library through the
// slot tables, the real engine behind it), for the paths where the driver
// binds a value in the type the server described for its marker: every value
// reads back as the server's own conversion stores it, and every value that
// does not fit still fails with the message it always had. The values run in
// sequence on one prepared command, so a later value meets the type an
// earlier one fixed. Also the cursor an execute hands out, which the command
// reuses once the host has released it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Bcd.h"
#include "DbxHost.h"
#include "DriverUnderTest.h"
#include "FirebirdEnv.h"
#include "RealClientBinding.h"
#include "TestDatabase.h"

namespace quz {
namespace {

using Command = TDbxRef<ISQLCommand>;
using Cursor = TDbxRef<ISQLCursor>;

// One value as the host passes it: logical type and bytes (none for null).
struct THostValue {
  uint16_t Type = 0;
  std::vector<uint8_t> Bytes;
};

template <typename T>
THostValue Host(uint16_t type, const T& value) {
  THostValue v{type, std::vector<uint8_t>(sizeof value)};
  std::memcpy(v.Bytes.data(), &value, sizeof value);
  return v;
}
THostValue Bcd(const char* text) { return Host(fldBCD, StrToBcd(text)); }
THostValue Int16(int16_t value) { return Host(fldINT16, value); }
THostValue Int32(int32_t value) { return Host(fldINT32, value); }
THostValue Text(const std::string& text) {
  THostValue v{fldZSTRING, std::vector<uint8_t>(text.begin(), text.end())};
  v.Bytes.push_back(0);
  return v;
}
THostValue Stamp(int16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                 uint16_t second, uint32_t ms) {
  return Host(fldDATETIME, TSQLTimeStamp{year, month, day, hour, minute, second, ms});
}
THostValue Null() { return {fldINT32, {}}; }

class DbxParamTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::ClientLoadsAtThisLevel()) return;
    database_ = new test::TestDatabase();
    database_->Run(
        "CREATE TABLE PT (RUN INTEGER, STEP INTEGER, N NUMERIC(15,2), N4 NUMERIC(4,2), "
        "S SMALLINT, V VARCHAR(5), C CHAR(5), VU VARCHAR(3) CHARACTER SET UTF8, TS TIMESTAMP);\n"
        "COMMIT;\n");
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }

  void SetUp() override {
    if (!testing::ClientLoadsAtThisLevel())
      GTEST_SKIP() << "the Firebird 3 client lacks entries of this level's table";
    ASSERT_NO_FATAL_FAILURE(test::LoadDriverUnderTest(library_, &driver_));
    ASSERT_EQ(driver_.Call(&ISQLDriverSlots::getSQLConnection, connection_.Out()), DBXERR_NONE);
    ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::connect, database_->Path().c_str(),
                               test::kSysdbaUser, ""),
              DBXERR_NONE)
        << DbxErrorMessage(connection_);
  }
  void TearDown() override {
    connection_.Reset();
    driver_.Reset();
  }

  Command NewCommand() {
    Command command;
    EXPECT_EQ(connection_.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()), DBXERR_NONE);
    return command;
  }
  static SQLResult SetParam(const Command& command, uint16_t number, const THostValue& value) {
    const bool null = value.Bytes.empty();
    return command.Call(
        &ISQLCommandSlots::setParameter, number, uint16_t{0}, int32_t{paramIN}, value.Type,
        uint16_t{0}, int32_t{0}, int32_t{0}, static_cast<uint32_t>(value.Bytes.size()),
        null ? nullptr : const_cast<uint8_t*>(value.Bytes.data()), int32_t{null ? 1 : 0});
  }

  // Inserts the values in turn into `column` through one prepared command;
  // per value "ok" or "!" and the error text.
  std::vector<std::string> Insert(int run, const std::string& column,
                                  const std::vector<THostValue>& values) {
    std::vector<std::string> outcomes;
    const Command command = NewCommand();
    // A failing value must not take the transaction's earlier rows with it.
    EXPECT_EQ(
        command.Call(&ISQLCommandSlots::SetOption, eCommQuzKeepTransactionOnError, intptr_t{1}),
        DBXERR_NONE);
    const std::string sql =
        "INSERT INTO PT (RUN, STEP, " + column + ") VALUES (" + std::to_string(run) + ", ?, ?)";
    EXPECT_EQ(command.Call(&ISQLCommandSlots::prepare, sql.c_str(), uint16_t{2}), DBXERR_NONE)
        << DbxErrorMessage(command);
    for (size_t k = 0; k < values.size(); ++k) {
      std::string outcome = "ok";
      Cursor cursor;
      if (SetParam(command, 1, Int32(static_cast<int32_t>(k))) != DBXERR_NONE ||
          SetParam(command, 2, values[k]) != DBXERR_NONE ||
          command.Call(&ISQLCommandSlots::execute, cursor.Out()) != DBXERR_NONE)
        outcome = "!" + DbxErrorMessage(command);
      outcomes.push_back(outcome);
    }
    return outcomes;
  }

  // The stored values of a run, "step=value" ("<null>" for null), the value
  // between angle brackets so that blanks show.
  std::vector<std::string> Stored(int run, const std::string& column) {
    return database_->QueryColumn("SELECT STEP || '=<' || COALESCE(CAST(" + column +
                                  " AS VARCHAR(40)), 'null') || '>' FROM PT WHERE RUN = " +
                                  std::to_string(run) + " ORDER BY STEP");
  }

  static test::TestDatabase* database_;
  std::unique_ptr<TDbxDriverLibrary> library_;
  TDbxRef<ISQLDriver> driver_;
  TDbxRef<ISQLConnection> connection_;
};

test::TestDatabase* DbxParamTypes::database_ = nullptr;

const char* const kOverflow = "numeric value is out of range";
const char* const kTruncation = "string right truncation";

// Each run: the values for one column, then per value the text of the stored
// value ("=" prefix) or a part of the failure's message ("!" prefix).
TEST_F(DbxParamTypes, ValuesReadBackAsTheServersConversionStoresThem) {
  struct Run {
    const char* column;
    std::vector<THostValue> values;
    std::vector<std::string> expected;
  };
  TBcd bad_digit = StrToBcd("1.25");
  bad_digit.Fraction[0] = 0x1A;
  const std::vector<Run> runs = {
      // Two places go in the column's scale; four are rounded by the server;
      // a BCD beyond the currency goes as text into the currency the first
      // value fixed; an integer too.
      {"N",
       {Bcd("1.23"), Bcd("1.2345"), Bcd("1.235"), Bcd("-1.235"), Bcd("123456789012.34"),
        Bcd("0.125678"), Int32(7), Null(), Host(fldBCD, bad_digit), Bcd("-0.05")},
       {"=1.23", "=1.23", "=1.24", "=-1.24", "=123456789012.34", "=0.13", "=7.00", "=null",
        "!Invalid BCD value", "=-0.05"}},
      {"N4",
       {Bcd("327.67"), Bcd("327.68"), Bcd("9.9999"), Bcd("-327.68")},
       {"=327.67", std::string("!") + kOverflow, "=10.00", "=-327.68"}},
      {"S",
       {Int32(5), Int32(40000), Int16(-7), Int32(-32768), Null()},
       {"=5", std::string("!") + kOverflow, "=-7", "=-32768", "=null"}},
      {"V",
       {Text("abc"), Text("abcdef"), Text("abcde"), Text("abc   "), Bcd("12.5")},
       {"=abc", std::string("!") + kTruncation, "=abcde", "=abc  ", "=12.5"}},
      {"C",
       {Text("ab"), Text("abcdef"), Text("abcde")},
       {"=ab   ", std::string("!") + kTruncation, "=abcde"}},
      {"VU",
       {Text("abc"), Text("abcd"), Text("ab")},
       {"=abc", std::string("!") + kTruncation, "=ab"}},
      {"TS",
       {Stamp(2024, 2, 29, 13, 45, 56, 789), Stamp(2024, 2, 29, 24, 0, 0, 0),
        Stamp(2024, 13, 1, 0, 0, 0, 0), Stamp(2024, 1, 1, 0, 0, 0, 1000),
        Stamp(1, 1, 1, 0, 0, 0, 0), Stamp(9999, 12, 31, 23, 59, 59, 999),
        Stamp(1899, 12, 29, 12, 0, 0, 1)},
       {"=2024-02-29 13:45:56.7890", "!Invalid argument to time encode",
        "!Invalid argument to date encode", "!Invalid argument to time encode",
        "=0001-01-01 00:00:00.0000", "=9999-12-31 23:59:59.9990", "=1899-12-29 12:00:00.0010"}},
  };
  std::vector<std::vector<std::string>> outcomes_of_runs;
  for (size_t r = 0; r < runs.size(); ++r)
    outcomes_of_runs.push_back(Insert(static_cast<int>(r), runs[r].column, runs[r].values));
  // The work becomes visible to isql once the connection has ended it.
  ASSERT_EQ(connection_.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE);
  for (size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE(runs[r].column);
    const std::vector<std::string>& outcomes = outcomes_of_runs[r];
    std::vector<std::string> stored_expected;
    ASSERT_EQ(outcomes.size(), runs[r].expected.size());
    for (size_t k = 0; k < outcomes.size(); ++k) {
      const std::string& expected = runs[r].expected[k];
      if (expected[0] == '!') {
        EXPECT_NE(outcomes[k].find(expected.substr(1)), std::string::npos)
            << "value " << k << ": " << outcomes[k];
      } else {
        EXPECT_EQ(outcomes[k], "ok") << "value " << k;
        stored_expected.push_back(std::to_string(k) + "=<" + expected.substr(1) + ">");
      }
    }
    EXPECT_EQ(Stored(static_cast<int>(r), runs[r].column), stored_expected);
  }
}

// An execute hands out a cursor each time; one the host still holds is never
// handed out again, one it has released serves the next execute as a new
// one would (no error left from before, the new result read from its start).
TEST_F(DbxParamTypes, ExecuteReusesTheCursorOnlyOnceTheHostReleasedIt) {
  const Command command = NewCommand();
  ASSERT_EQ(command.Call(&ISQLCommandSlots::prepare,
                         "SELECT STEP FROM PT WHERE RUN = 100 UNION ALL SELECT 1 FROM "
                         "RDB$DATABASE UNION ALL SELECT 2 FROM RDB$DATABASE",
                         uint16_t{0}),
            DBXERR_NONE)
      << DbxErrorMessage(command);
  Cursor first, second;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, first.Out()), DBXERR_NONE);
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, second.Out()), DBXERR_NONE);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.Get(), second.Get());

  // A failure leaves its text on the cursor.
  char name[64] = {};
  EXPECT_NE(second.Call(&ISQLCursorSlots::getColumnName, uint16_t{9}, name), DBXERR_NONE);
  EXPECT_FALSE(DbxErrorMessage(second).empty());
  ISQLCursor* const released = second.Get();
  ASSERT_EQ(second.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  second.Reset();

  Cursor third;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, third.Out()), DBXERR_NONE);
  EXPECT_EQ(third.Get(), released);
  EXPECT_NE(third.Get(), first.Get());
  EXPECT_EQ(DbxErrorMessage(third), "");
  int32_t value = 0, blank = 1;
  ASSERT_EQ(third.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  ASSERT_EQ(third.Call(&ISQLCursorSlots::getLong, uint16_t{1}, &value, &blank), DBXERR_NONE);
  EXPECT_EQ(value, 1);

  // A variable that already holds a cursor keeps it.
  ISQLCursor* const held = third.Get();
  ISQLCursor* variable = held;
  ASSERT_EQ(command.Call(&ISQLCommandSlots::execute, &variable), DBXERR_NONE);
  EXPECT_EQ(variable, held);
}

}  // namespace
}  // namespace quz
