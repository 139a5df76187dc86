// The result cursor's column rules on descriptor areas built by the test with
// the server's own value layouts: the description of every column type
// (logical type, subtype, length, precision, scale, flags), the bytes the one
// value read writes for each, nulls, and the failures of the types the
// driver does not serve. The cursor through a real statement is in
// DbxEndToEndTest.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../source/DataAreaFixture.h"
#include "Bcd.h"
#include "Convert.h"
#include "DbxCursor.h"
#include "XoQuzDateTime.h"
#include "XoQuzSQLResult.h"

namespace quz {
namespace {

using test::Column;
using test::Long;
using test::Short;
using test::TTestArea;

int32_t ServerDate(int year, int month, int day) {
  return EncodeSQLDate(EncodeDate(year, month, day));
}
constexpr uint32_t ServerTime(uint32_t h, uint32_t m, uint32_t s, uint32_t tenths_of_ms) {
  return h * 36000000 + m * 600000 + s * 10000 + tenths_of_ms;
}

Column Named(Column column, const char* alias) { return column.Alias(alias); }

// The description as one text: "type/subtype len precision scale", or the
// failure of the first operation that fails.
std::string Describe(const TSQLDA& area, uint16_t i) {
  std::string out;
  try {
    const auto type = dbxcolumn::ColumnType(area, i);
    out = std::to_string(type.Type) + "/" + std::to_string(type.SubType);
  } catch (const Exception& e) {
    out = "!" + e.Message();
  }
  try {
    out += " " + std::to_string(dbxcolumn::ColumnLength(area, i));
  } catch (const Exception& e) {
    out += " !" + e.Message();
  }
  try {
    out += " " + std::to_string(dbxcolumn::ColumnPrecision(area, i));
  } catch (const Exception& e) {
    out += " !" + e.Message();
  }
  return out + " " + std::to_string(dbxcolumn::ColumnScale(area, i));
}

// The bytes the value read wrote, up to the first untouched byte of a
// buffer filled with 0xA5 (every case below ends on a byte that differs).
struct TReadOutcome {
  bool blank = false;
  std::string bytes;
  std::string failure;
};

TReadOutcome Read(const TSQLDA& area, uint16_t i, size_t expected_size) {
  std::vector<char> buffer(expected_size + 8, static_cast<char>(0xA5));
  TReadOutcome out;
  try {
    out.blank = dbxcolumn::ReadValue(area, i, buffer.data(), [](uint16_t index, void* target) {
      const std::string blob = "blob of column " + std::to_string(index);
      std::memcpy(target, blob.data(), blob.size());
    });
  } catch (const Exception& e) {
    out.failure = e.Message();
  }
  out.bytes.assign(buffer.data(), expected_size);
  for (size_t k = expected_size; k < buffer.size(); ++k)
    EXPECT_EQ(static_cast<unsigned char>(buffer[k]), 0xA5) << "byte " << k << " written";
  return out;
}

std::string Bcd(const char* text) { return test::Bytes(StrToBcd(text)); }

// The same column in a result area whose row buffer is laid out, as a
// statement's cursor reads it: the value bytes as the client fetches them.
std::unique_ptr<TSQLResult> LaidOut(const Column& c) {
  auto result = std::make_unique<TSQLResult>(1, false, false, 1);
  XSQLVAR& v = result->GetXSQLDA()->sqlvar[0];
  v.sqltype = static_cast<int16_t>(c.type | (c.nullable ? 1 : 0));
  v.sqlscale = c.scale;
  v.sqllen = c.len;
  result->LayOutRowBuffer();
  std::memcpy(v.sqldata, c.value.data(), c.value.size());
  const int16_t indicator = c.null ? -1 : 0;
  if (v.sqlind != nullptr) std::memcpy(v.sqlind, &indicator, 2);
  return result;
}

TSQLTimeStamp Stamp(int16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s,
                    uint32_t ms) {
  return {y, mo, d, h, mi, s, ms};
}

TEST(DbxColumnRules, EachColumnTypeIsDescribedAndWrittenInItsOwnForm) {
  const struct {
    const char* what;
    Column column;
    std::string description;  // "type/subtype length precision scale"
    std::string written;      // the value bytes
  } cases[] = {
      {"NUMERIC(4,2) on SMALLINT", Short(1234).Scaled(-2), "8/0 34 4 2", Bcd("12.34")},
      {"NUMERIC(4,4) on SMALLINT", Short(-1).Scaled(-4), "8/0 34 5 4", Bcd("-0.0001")},
      {"NUMERIC(9,3) on INTEGER", Long(123456789).Scaled(-3), "8/0 34 9 3", Bcd("123456.789")},
      {"NUMERIC(9,9) on INTEGER", Long(5).Scaled(-9), "8/0 34 10 9", Bcd("0.000000005")},
      {"dialect 1 NUMERIC on DOUBLE", test::Double(1.5).Scaled(-2), "8/0 34 9 2", Bcd("1.5")},
      // Eighteen digits: more than a double holds, written exactly.
      {"NUMERIC(18,4) on INT64", test::Int64(123456789012345678).Scaled(-4), "8/0 34 18 4",
       Bcd("12345678901234.5678")},
      {"NUMERIC(18,18) on INT64", test::Int64(-999999999999999999).Scaled(-18), "8/0 34 19 18",
       Bcd("-0.999999999999999999")},
      {"NUMERIC smallest INT64", test::Int64(INT64_MIN).Scaled(-4), "8/0 34 18 4",
       Bcd("-922337203685477.5808")},
      {"trailing zeros of the fraction dropped", Long(150).Scaled(-2), "8/0 34 9 2", Bcd("1.5")},
      {"NUMERIC on QUAD", test::Quad(42).Scaled(-1), "8/0 34 18 1", Bcd("4.2")},
      {"BIGINT", test::Int64(-1234567890123), "8/0 34 15 0", Bcd("-1234567890123")},
      {"CHAR(5) holding two letters", test::Text("ab   "), "1/31 6 5 0", std::string("ab   \0", 6)},
      {"VARCHAR(5) holding two letters", test::Varying("ab", 5), "1/0 6 5 0",
       std::string("ab\0", 3)},
      {"empty VARCHAR", test::Varying("", 5), "1/0 6 5 0", std::string(1, '\0')},
      {"SMALLINT", Short(-32768), "5/0 2 0 0", test::Bytes<int16_t>(-32768)},
      {"INTEGER", Long(2147483647), "6/0 4 0 0", test::Bytes<int32_t>(2147483647)},
      {"FLOAT widened", test::Float(1.25f), "7/0 8 0 0", test::Bytes<double>(1.25)},
      {"D_FLOAT widened", test::DFloat(-0.5f), "7/0 8 0 0", test::Bytes<double>(-0.5)},
      {"DOUBLE PRECISION", test::Double(3.14159265358979), "7/0 8 0 0",
       test::Bytes<double>(3.14159265358979)},
      {"TIMESTAMP", test::TimeStamp(ServerDate(2004, 2, 29), ServerTime(13, 45, 7, 1234)),
       "24/0 16 0 0", test::Bytes(Stamp(2004, 2, 29, 13, 45, 7, 123))},
      {"TIMESTAMP at the last ten-thousandth",
       test::TimeStamp(ServerDate(9999, 12, 31), ServerTime(23, 59, 59, 9999)), "24/0 16 0 0",
       test::Bytes(Stamp(9999, 12, 31, 23, 59, 59, 999))},
      {"DATE 1899-12-31", test::Date(ServerDate(1899, 12, 31)), "2/0 4 0 0",
       test::Bytes<int32_t>(693595)},
      {"DATE 0001-01-01", test::Date(ServerDate(1, 1, 1)), "2/0 4 0 0", test::Bytes<int32_t>(1)},
      {"TIME", test::Time(ServerTime(1, 15, 29, 6789)), "10/0 4 0 0",
       test::Bytes<uint32_t>((3600 + 15 * 60 + 29) * 1000 + 678)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTestArea area({c.column});
    EXPECT_EQ(Describe(area, 0), c.description);
    const TReadOutcome read = Read(area, 0, c.written.size());
    EXPECT_EQ(read.failure, "");
    EXPECT_FALSE(read.blank);
    EXPECT_EQ(read.bytes, c.written);
    // A result area answers from the types of its layout: the same forms.
    const auto result = LaidOut(c.column);
    EXPECT_EQ(Describe(*result, 0), c.description);
    const TReadOutcome fetched = Read(*result, 0, c.written.size());
    EXPECT_EQ(fetched.failure, "");
    EXPECT_EQ(fetched.bytes, c.written);
    const auto null_result = LaidOut(c.column.Null());
    EXPECT_TRUE(Read(*null_result, 0, 0).blank);
  }
}

TEST(DbxColumnRules, BlobSubtypeChoosesMemoOrGraphicAndTheValueComesFromTheBlobReader) {
  const struct {
    int16_t sub_type;
    uint16_t expected;
  } cases[] = {{1, fldstMEMO}, {0, fldstGRAPHIC}, {2, fldstGRAPHIC}, {-5, fldstGRAPHIC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sub_type);
    // A text blob's character set (53: WIN1252) sits in the scale field.
    TTestArea area({Long(1), test::Blob(0, 1).Scaled(53)});
    area.GetXSQLDA()->sqlvar[0].sqlsubtype = 0;
    (&area.GetXSQLDA()->sqlvar[0])[1].sqlsubtype = c.sub_type;
    EXPECT_EQ(Describe(area, 1), "3/" + std::to_string(c.expected) + " 0 0 0");
    EXPECT_EQ(Read(area, 1, 16).bytes, "blob of column 1");
    // An area read without a blob reader (a procedure's output values) has
    // no form for a blob.
    char buffer[16];
    try {
      dbxcolumn::ReadValue(area, 1, buffer, nullptr);
      ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Unexpected error.");
    }
  }
}

TEST(DbxColumnRules, BooleanExistsOnlyAtLevelsThatKnowIt) {
  TTestArea area({Named(test::Boolean(1), "FLAG"), test::Boolean(0), test::Boolean(7)});
  if constexpr (kHasBoolean) {
    EXPECT_EQ(Describe(area, 0), "4/0 2 0 0");
    EXPECT_EQ(Read(area, 0, 2).bytes, test::Bytes<int16_t>(-1));
    EXPECT_EQ(Read(area, 1, 2).bytes, test::Bytes<int16_t>(0));
    EXPECT_EQ(Read(area, 2, 2).bytes, test::Bytes<int16_t>(-1));
  } else {
    EXPECT_EQ(Describe(area, 0),
              "!unsuported datatype, column FLAG !unsuported datatype, column FLAG 0 0");
    EXPECT_EQ(Read(area, 0, 0).failure, "Unexpected error.");
  }
}

// Firebird answers its own boolean to every level's client.
TEST(DbxColumnRules, FirebirdBooleanIsABooleanAtEveryLevel) {
  TTestArea area({Named(test::FirebirdBoolean(1), "FLAG"), test::FirebirdBoolean(0)});
  EXPECT_EQ(Describe(area, 0), "4/0 2 0 0");
  EXPECT_EQ(Read(area, 0, 2).bytes, test::Bytes<int16_t>(-1));
  EXPECT_EQ(Read(area, 1, 2).bytes, test::Bytes<int16_t>(0));
}

TEST(DbxColumnRules, TypesWithoutADbExpressFormFailWithTheColumnsAlias) {
  const struct {
    const char* what;
    Column column;
    std::string description;
    std::string failure;
  } cases[] = {
      {"QUAD", Named(test::Quad(1), "Q"),
       "!unsuported datatype, column Q !unsuported datatype, column Q 0 0", "Unexpected error."},
      {"ARRAY", Named(test::Array(0, 1), "ARR"),
       "!unsuported datatype, column ARR !unsuported datatype, column ARR 0 0",
       "Unexpected error."},
      {"unknown type code", Named(Column(602, 0, 4, std::string(4, '\0')), "ODD"),
       "!unsuported datatype, column ODD !unsuported datatype, column ODD 0 0",
       "Unexpected error."},
      // A scaled numeric in a storage the server never uses for one.
      {"scaled text", Named(test::Text("12").Scaled(-2), "N"), "8/0 34 !Unexpected error. 452 2",
       "Unexpected error.: Cast error."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTestArea area({c.column});
    EXPECT_EQ(Describe(area, 0), c.description);
    EXPECT_EQ(Read(area, 0, 0).failure, c.failure);
  }
}

TEST(DbxColumnRules, NullColumnsAreBlankAndLeaveTheBufferUntouched) {
  // Also the types whose value read would fail: a null is read before the type.
  for (const Column& c : {Long(5).Null(), test::Text("abc").Null(), test::Blob(0, 1).Null(),
                          test::Int64(7).Scaled(-2).Null(), test::Quad(1).Null()}) {
    TTestArea area({c});
    const TReadOutcome read = Read(area, 0, 0);
    EXPECT_TRUE(read.blank);
    EXPECT_EQ(read.failure, "");
  }
}

TEST(DbxColumnRules, FlagsFollowTheRelationNameAndTheType) {
  TTestArea area({Long(1), Long(2), test::Blob(0, 1), Long(3).Null()});
  auto set_relation = [&](uint16_t i, const char* name) {
    XSQLVAR& var = (&area.GetXSQLDA()->sqlvar[0])[i];
    var.relname_length = static_cast<int16_t>(std::strlen(name));
    std::memcpy(var.relname, name, std::strlen(name));
  };
  set_relation(0, "CUSTOMER");
  set_relation(2, "CUSTOMER");
  set_relation(3, "CUSTOMER");
  // column: read-only, searchable
  EXPECT_FALSE(dbxcolumn::ColumnReadOnly(area, 0));
  EXPECT_TRUE(dbxcolumn::ColumnSearchable(area, 0));
  EXPECT_TRUE(dbxcolumn::ColumnReadOnly(area, 1));  // computed
  EXPECT_FALSE(dbxcolumn::ColumnSearchable(area, 1));
  EXPECT_FALSE(dbxcolumn::ColumnReadOnly(area, 2));
  EXPECT_FALSE(dbxcolumn::ColumnSearchable(area, 2));  // a blob
  EXPECT_TRUE(dbxcolumn::ColumnSearchable(area, 3));
}

TEST(DbxColumnRules, ColumnNamesAreCutAtThirtyTwoBytes) {
  // Firebird 3 refuses aliases longer than 31 characters, so the longer
  // names exist only in areas built like these.
  const struct {
    std::string name;
    std::string copied;  // the bytes up to the first untouched one
  } cases[] = {
      {"ID", std::string("ID\0", 3)},
      {std::string(31, 'a'), std::string(31, 'a') + '\0'},
      {std::string(32, 'b'), std::string(32, 'b')},
      {std::string(40, 'c'), std::string(32, 'c')},
      {"", std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[48];
    std::memset(buffer, '#', sizeof buffer);
    CopyColumnName(c.name, buffer);
    EXPECT_EQ(std::string(buffer, c.copied.size()), c.copied);
    EXPECT_EQ(buffer[c.copied.size()], '#');
  }
}

TEST(DbxColumnRules, AColumnOutsideTheAreaFailsWithTheAreasRangeMessage) {
  TTestArea area({Long(1)});
  for (auto call : std::vector<std::function<void()>>{
           [&] { dbxcolumn::ColumnType(area, 1); }, [&] { dbxcolumn::ColumnLength(area, 1); },
           [&] { dbxcolumn::ColumnPrecision(area, 1); }, [&] { dbxcolumn::ColumnScale(area, 1); },
           [&] { dbxcolumn::ReadValue(area, 1, nullptr, nullptr); }}) {
    try {
      call();
      ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Field num: 1 not found.");
    }
  }
}

}  // namespace
}  // namespace quz
