// The descriptor area's getters over every source type and scale, null
// columns, column description and lookup. Values are hand-made in the
// client's byte layouts; results are compared as printed text.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "DataAreaFixture.h"

namespace quz::test {
namespace {

// 2000-01-02: day number 36527, server date 36527 + 15018 = 51545.
constexpr int32_t kServerDay = 51545;
// Server times count ten-thousandths of a second since midnight: 12 * 3600 * 10000 = 432000000,
// and a full day is 864000000. A getter that returns a day number turns this into the fraction
// 432000000 / 864000000 = 0.5, which is where the .5 in 36527.5 comes from.
constexpr uint32_t kNoon = 432000000;
// 01:15:29.6789
constexpr uint32_t kTime = 45296789;

// One table row: the column to build, the getter to read it with, and the text the result must
// print as. Variants print with a tag for the type they hold, such as i16:-3 against i32:70000, so
// a right value in the wrong type still fails. A refusal is compared like a value, through kCast,
// kUnexpected or a text that starts with !parse.
struct GetterCase {
  const char* what;
  Column column;
  G getter;
  std::string expected;
};

// Builds a fresh one-column area for each row and reads column 0, so no row depends on an earlier
// one and rows can be added or reordered freely. EXPECT_EQ lets the run go on after a mismatch,
// and the message names both the source and the getter.
void RunTable(const std::vector<GetterCase>& cases) {
  for (const GetterCase& c : cases) {
    TTestArea area({c.column});
    EXPECT_EQ(Call(area, c.getter, 0), c.expected) << c.what << " read as " << Name(c.getter);
  }
}

TEST(SQLDAGetters, UnscaledSourcesConvertPerTypeAndGetter) {
  // Days before 1899-12-30 count their time away from zero: server day 15017 is day -1, and 06:00
  // adds a quarter, giving -1.25 and not -0.75. A double read as a quad shows its raw bits: 2.75
  // is 0x4006000000000000, so the words are 0 and 1074135040. The literals that end in two
  // question marks and a quote are split because those three characters together form a trigraph.
  const std::vector<GetterCase> cases = {
      // Text columns are parsed; CHAR keeps its blanks.
      {"varchar 12", Varying("12", 10), G::Double, "12"},
      {"varchar 12", Varying("12", 10), G::Integer, "12"},
      {"varchar 12", Varying("12", 10), G::Smallint, "12"},
      {"varchar 12", Varying("12", 10), G::Time, "12"},
      {"varchar 12", Varying("12", 10), G::Boolean, "true"},
      {"varchar 0", Varying("0", 10), G::Boolean, "false"},
      {"varchar 12", Varying("12", 10), G::String, "'12'"},
      {"varchar 12", Varying("12", 10), G::Variant, "str:'12'"},
      {"varchar 12", Varying("12", 10), G::Date, "!parse: '12' is not a valid date"},
      {"varchar date", Varying("2000-01-02", 10), G::Date, "36527"},
      {"varchar 7.9", Varying("7.9", 10), G::Integer, "!parse: '7.9' is not a valid integer value"},
      {"varchar 7.9", Varying("7.9", 10), G::Single, "7.9"},
      {"char(5) ab", Text("ab   "), G::String, "'ab   '"},
      {"char(5) 12", Text("12   "), G::Integer, "12"},
      {"char(5) ab", Text("ab   "), G::Wide,
       "2:'?"
       "?'"},  // bytes read as UTF-16
      {"char(5) ab", Text("ab   "), G::Quad, kUnexpected},
      // Floating point: truncation toward zero for the integer getters.
      {"double 2.75", Double(2.75), G::Double, "2.75"},
      {"double 2.75", Double(2.75), G::Integer, "2"},
      {"double -2.75", Double(-2.75), G::Integer, "-2"},
      {"double -2.75", Double(-2.75), G::Smallint, "-2"},
      {"double 2.75", Double(2.75), G::Date, "2"},
      {"double 2.75", Double(2.75), G::Time, "2"},
      {"double -2.75", Double(-2.75), G::Boolean, "true"},
      {"double 0.5", Double(0.5), G::Boolean, "false"},
      {"double 2.75", Double(2.75), G::String, "'2.75'"},
      {"double 2.75", Double(2.75), G::Variant, "dbl:2.75"},
      {"double 1e30", Double(1e30), G::Integer, kCast},
      {"double 2.75", Double(2.75), G::Quad, "q:0/1074135040"},  // bytes copied
      {"float 1.5", Float(1.5f), G::Double, "1.5"},
      {"float 1.5", Float(1.5f), G::Integer, "1"},
      {"float 0.1", Float(0.1f), G::String, "'0.100000001490116'"},
      {"float 1.5", Float(1.5f), G::Variant, "dbl:1.5"},
      {"d_float 2.5", DFloat(2.5f), G::Integer, "2"},
      {"d_float 2.5", DFloat(2.5f), G::Boolean, "true"},
      {"float", Float(1.5f), G::Quad, kUnexpected},
      // Integers: a value beyond the getter's type is a failed cast, never its
      // low bits.
      {"long 70000", Long(70000), G::Double, "70000"},
      {"long 70000", Long(70000), G::Integer, "70000"},
      {"long 70000", Long(70000), G::Smallint, kCast},
      {"long 70000", Long(70000), G::Date, "70000"},
      {"long 70000", Long(70000), G::Time, "70000"},
      {"long 70000", Long(70000), G::Boolean, "true"},
      {"long 70000", Long(70000), G::String, "'70000'"},
      {"long 70000", Long(70000), G::Wide, "5:'70000'"},
      {"long 70000", Long(70000), G::Variant, "i32:70000"},
      {"long", Long(1), G::Quad, kUnexpected},
      {"short -3", Short(-3), G::Double, "-3"},
      {"short -3", Short(-3), G::Integer, "-3"},
      {"short -3", Short(-3), G::Date, "-3"},
      {"short 0", Short(0), G::Boolean, "false"},
      {"short -3", Short(-3), G::String, "'-3'"},
      {"short -3", Short(-3), G::Variant, "i16:-3"},
      {"int64 2^32+5", Int64(4294967301LL), G::Double, "4294967301"},
      {"int64 2^32+5", Int64(4294967301LL), G::Integer, kCast},
      {"int64 2^32+5", Int64(4294967301LL), G::Smallint, kCast},
      {"double 3e9", Double(3e9), G::Integer, kCast},
      {"double -32769", Double(-32769), G::Smallint, kCast},
      {"double -32768.5", Double(-32768.5), G::Smallint, "-32768"},
      {"int64 2^31-1", Int64(2147483647LL), G::Integer, "2147483647"},
      {"int64 2^32+5", Int64(4294967301LL), G::Date, "5"},
      {"int64 2^32+5", Int64(4294967301LL), G::Time, "5"},
      {"int64 2^32", Int64(4294967296LL), G::Boolean, "true"},
      {"int64 2^32+5", Int64(4294967301LL), G::String, "'4294967301'"},
      {"int64 2^32+5", Int64(4294967301LL), G::Variant, "i64:4294967301"},
      {"int64 2^32+5", Int64(4294967301LL), G::Quad, "q:5/1"},
      // Dates and times.
      {"timestamp", TimeStamp(kServerDay, kNoon), G::Double, "36527.5"},
      {"timestamp", TimeStamp(kServerDay, kNoon), G::Single, "36527.5"},
      {"timestamp", TimeStamp(kServerDay, kNoon), G::Integer, "36527"},
      {"timestamp", TimeStamp(kServerDay, kNoon), G::Smallint, kCast},
      {"timestamp", TimeStamp(kServerDay, kNoon), G::Date, "36527"},
      {"timestamp", TimeStamp(kServerDay, kNoon), G::Time, "432000000"},
      {"timestamp", TimeStamp(kServerDay, kNoon), G::Boolean, kCast},
      {"timestamp", TimeStamp(kServerDay, kNoon), G::String, "'2000-01-02 12:00:00'"},
      {"timestamp", TimeStamp(kServerDay, 0), G::String, "'2000-01-02'"},
      {"timestamp", TimeStamp(kServerDay, kNoon), G::Variant, "date:36527.5"},
      {"timestamp 1899-12-29 06:00", TimeStamp(15017, kNoon / 2), G::Double, "-1.25"},
      {"timestamp", TimeStamp(kServerDay, kNoon), G::Quad, kUnexpected},
      {"date", Date(kServerDay), G::Double, "36527"},
      {"date", Date(kServerDay), G::Single, "36527"},
      {"date", Date(kServerDay), G::Integer, "36527"},
      {"date", Date(kServerDay), G::Date, "36527"},
      {"date", Date(kServerDay), G::Time, "0"},
      {"date", Date(kServerDay), G::Boolean, kCast},
      {"date", Date(kServerDay), G::String, "'2000-01-02'"},
      {"date", Date(kServerDay), G::Variant, "date:36527"},
      {"date 0001-01-01", Date(-678575), G::Date, "-693593"},
      {"time", Time(kTime), G::Double, "0.0524268391203704"},
      {"time", Time(kTime), G::Integer, "0"},
      {"time", Time(kTime), G::Date, "0"},
      {"time", Time(kTime), G::Time, "45296789"},
      {"time", Time(kTime), G::Boolean, kCast},
      {"time", Time(kTime), G::String, "'01:15:29'"},
      {"time", Time(kTime), G::Variant, "dbl:0.0524268391203704"},
      // Blob ids, arrays and quads convert to nothing but a quad.
      {"blob", Blob(1, 2), G::Double, kCast},
      {"blob", Blob(1, 2), G::Integer, kCast},
      {"blob", Blob(1, 2), G::Date, kCast},
      {"blob", Blob(1, 2), G::Time, kCast},
      {"blob", Blob(1, 2), G::Boolean, kCast},
      {"blob", Blob(1, 2), G::String, kCast},
      {"blob", Blob(1, 2), G::Variant, kCast},
      {"blob", Blob(1, 2), G::Quad, "q:1/2"},
      {"array", Array(3, 4), G::Single, kCast},
      {"array", Array(3, 4), G::Smallint, kCast},
      {"array", Array(3, 4), G::Quad, "q:3/4"},
      {"quad", Quad(7), G::Double, kCast},
      {"quad", Quad(7), G::Integer, kCast},
      {"quad", Quad(7), G::String, kCast},
      {"quad", Quad(7), G::Quad, "q:7/0"},
      // The remaining cells of the table.
      {"varchar hello", Varying("hello", 8), G::Wide,
       "2:'?"
       "?'"},
      {"char(2) 12", Text("12"), G::Variant, "str:'12'"},
      {"double 2.75", Double(2.75), G::Single, "2.75"},
      {"double 2.75", Double(2.75), G::Wide, "4:'2.75'"},
      {"float 1.5", Float(1.5f), G::Single, "1.5"},
      {"float -1.5", Float(-1.5f), G::Smallint, "-1"},
      {"float 3.5", Float(3.5f), G::Date, "3"},
      {"float 3.5", Float(3.5f), G::Time, "3"},
      {"float 0.5", Float(0.5f), G::Boolean, "false"},
      {"d_float 2.5", DFloat(2.5f), G::Double, "2.5"},
      {"d_float 2.5", DFloat(2.5f), G::String, "'2.5'"},
      {"d_float 2.5", DFloat(2.5f), G::Variant, "dbl:2.5"},
      {"long 70000", Long(70000), G::Single, "70000"},
      {"long 0", Long(0), G::Boolean, "false"},
      {"short -3", Short(-3), G::Single, "-3"},
      {"short -3", Short(-3), G::Smallint, "-3"},
      {"short -3", Short(-3), G::Time, "4294967293"},
      {"short -3", Short(-3), G::Wide, "2:'-3'"},
      {"short", Short(1), G::Quad, kUnexpected},
      {"int64 2^32+5", Int64(4294967301LL), G::Single, "4.294967e+09"},
      {"int64 2^32+5", Int64(4294967301LL), G::Wide, "10:'4294967301'"},
      {"timestamp", TimeStamp(kServerDay, kNoon), G::Wide, "19:'2000-01-02 12:00:00'"},
      {"date", Date(kServerDay), G::Smallint, kCast},
      {"date", Date(kServerDay), G::Wide, "10:'2000-01-02'"},
      {"date", Date(kServerDay), G::Quad, kUnexpected},
      {"time", Time(kTime), G::Single, "0.05242684"},
      {"time", Time(kTime), G::Smallint, "0"},
      {"time", Time(kTime), G::Wide, "8:'01:15:29'"},
      {"time", Time(kTime), G::Quad, kUnexpected},
      {"blob", Blob(1, 2), G::Single, kCast},
      {"blob", Blob(1, 2), G::Smallint, kCast},
      {"blob", Blob(1, 2), G::Wide, kCast},
      {"array", Array(3, 4), G::Double, kCast},
      {"array", Array(3, 4), G::Integer, kCast},
      {"array", Array(3, 4), G::Date, kCast},
      {"array", Array(3, 4), G::Time, kCast},
      {"array", Array(3, 4), G::Boolean, kCast},
      {"array", Array(3, 4), G::String, kCast},
      {"array", Array(3, 4), G::Variant, kCast},
      {"quad", Quad(7), G::Single, kCast},
      {"quad", Quad(7), G::Smallint, kCast},
      {"quad", Quad(7), G::Date, kCast},
      {"quad", Quad(7), G::Time, kCast},
      {"quad", Quad(7), G::Boolean, kCast},
      {"quad", Quad(7), G::Wide, kCast},
      {"quad", Quad(7), G::Variant, kCast},
  };
  RunTable(cases);
}

// The two-byte boolean depends on the level the tests are built for, the one-byte boolean of
// Firebird does not. Both refuse to be read as a quad where they are known.
TEST(SQLDAGetters, BooleanColumnsExistOnlyAtLevelsThatHaveThem) {
  // A plain if keeps both branches compiling at each level, so a table that no longer builds is
  // noticed even where it does not run.
  if (kHasBoolean) {
    // The value 2 shows that the getters judge differently: GetAsBoolean takes it as true, the
    // text and variant getters give False for it and True for 1, and the integer getter hands out
    // the stored 2.
    RunTable({
        {"boolean 2", Boolean(2), G::Boolean, "true"},
        {"boolean 2", Boolean(2), G::String, "'False'"},
        {"boolean 1", Boolean(1), G::String, "'True'"},
        {"boolean 2", Boolean(2), G::Variant, "bool:false"},
        {"boolean 1", Boolean(1), G::Variant, "bool:true"},
        {"boolean 2", Boolean(2), G::Integer, "2"},
        {"boolean 1", Boolean(1), G::Double, "1"},
        {"boolean 0", Boolean(0), G::Boolean, "false"},
        {"boolean", Boolean(1), G::Quad, kUnexpected},
    });
  } else {
    // Type 590 is unknown here.
    RunTable({
        {"type 590", Boolean(1), G::Boolean, kCast},
        {"type 590", Boolean(1), G::Integer, kCast},
        {"type 590", Boolean(1), G::String, kCast},
    });
  }
  // Firebird's one-byte boolean is read at every level.
  RunTable({
      {"firebird true", FirebirdBoolean(1), G::Boolean, "true"},
      {"firebird false", FirebirdBoolean(0), G::Boolean, "false"},
      {"firebird true", FirebirdBoolean(1), G::String, "'True'"},
      {"firebird false", FirebirdBoolean(0), G::String, "'False'"},
      {"firebird true", FirebirdBoolean(1), G::Variant, "bool:true"},
      {"firebird true", FirebirdBoolean(1), G::Integer, "1"},
      {"firebird true", FirebirdBoolean(1), G::Smallint, "1"},
      {"firebird true", FirebirdBoolean(1), G::Double, "1"},
      {"firebird", FirebirdBoolean(1), G::Quad, kUnexpected},
  });
}

// A scale of -n means the stored integer is divided by 10^n. The integer getters cut the quotient
// toward zero, so -159 at scale -1 is -15 and -50 at scale -2 is 0, which in turn reads as false.
// A quad, which converts to no number without a scale, is treated as a scaled integer here: 250 at
// -2 gives 2.5.
TEST(SQLDAGetters, NegativeScaleDividesIntegersAndLeavesDoublesAlone) {
  // The range is checked on the quotient, not on the stored value. 700000 * 65536 + 10000 divided
  // by 10^4 is 4587521, which is 70 * 65536 + 1: a getter that kept the low 16 bits would return a
  // harmless looking 1 instead of the cast error. -327680000 / 10^4 is -32768, the last value that
  // still fits. Reading an int64 as a quad skips the division and returns the stored 123456789.
  const std::vector<GetterCase> cases = {
      // NUMERIC(9,2) 123.45 held as LONG 12345.
      {"long 12345 /100", Long(12345).Scaled(-2), G::Double, "123.45"},
      {"long 12345 /100", Long(12345).Scaled(-2), G::Single, "123.45"},
      {"long 12345 /100", Long(12345).Scaled(-2), G::Integer, "123"},
      {"long 12345 /100", Long(12345).Scaled(-2), G::Smallint, "123"},
      {"long 12345 /100", Long(12345).Scaled(-2), G::Date, "123"},
      {"long 12345 /100", Long(12345).Scaled(-2), G::Time, "123"},
      {"long 12345 /100", Long(12345).Scaled(-2), G::Boolean, "true"},
      {"long 12345 /100", Long(12345).Scaled(-2), G::String, "'123.45'"},
      {"long 12345 /100", Long(12345).Scaled(-2), G::Wide, "6:'123.45'"},
      {"long 12345 /100", Long(12345).Scaled(-2), G::Variant, "dbl:123.45"},
      {"long 12345 /100", Long(12345).Scaled(-2), G::Quad, kUnexpected},
      // Truncation toward zero, also below zero.
      {"long -50 /100", Long(-50).Scaled(-2), G::Integer, "0"},
      {"long -50 /100", Long(-50).Scaled(-2), G::Double, "-0.5"},
      {"long -50 /100", Long(-50).Scaled(-2), G::Boolean, "false"},
      {"long -50 /100", Long(-50).Scaled(-2), G::String, "'-0.5'"},
      {"short -159 /10", Short(-159).Scaled(-1), G::Integer, "-15"},
      {"short -159 /10", Short(-159).Scaled(-1), G::Double, "-15.9"},
      {"int64 /10^4", Int64(-922337203685477580LL).Scaled(-4), G::Integer, kCast},
      {"int64 /10^4", Int64(700000LL * 65536 + 10000).Scaled(-4), G::Smallint, kCast},
      {"int64 /10^4", Int64(-327680000LL).Scaled(-4), G::Smallint, "-32768"},
      {"int64 /10^4", Int64(123456789).Scaled(-4), G::String, "'12345.6789'"},
      {"int64 /10^4", Int64(123456789).Scaled(-4), G::Quad, "q:123456789/0"},
      // Scales down to -18 (NUMERIC(18,18)).
      {"int64 /10^18", Int64(123456789012345678LL).Scaled(-18), G::Double, "0.123456789012346"},
      {"int64 /10^18", Int64(123456789012345678LL).Scaled(-18), G::Integer, "0"},
      {"int64 /10^18", Int64(-1000000000000000000LL).Scaled(-18), G::Integer, "-1"},
      {"int64 /10^16", Int64(250000000000000000LL).Scaled(-16), G::Integer, "25"},
      {"int64 /10^19", Int64(1).Scaled(-19), G::Double, kUnexpected},
      {"quad 250 /100", Quad(250).Scaled(-2), G::Double, "2.5"},
      {"quad 250 /100", Quad(250).Scaled(-2), G::Integer, "2"},
      {"quad 250 /100", Quad(250).Scaled(-2), G::Variant, "dbl:2.5"},
      // A double keeps its value; only the integer getters truncate it.
      {"double 1.5 scaled", Double(1.5).Scaled(-2), G::Integer, "1"},
      {"double 1.5 scaled", Double(1.5).Scaled(-2), G::Double, "1.5"},
      {"double 1.5 scaled", Double(1.5).Scaled(-2), G::Boolean, "true"},
      {"double -1.5 scaled", Double(-1.5).Scaled(-2), G::Boolean, "false"},
      {"double 1.5 scaled", Double(1.5).Scaled(-2), G::String, "'1.5'"},
      {"double 1.5 scaled", Double(1.5).Scaled(-2), G::Variant, "dbl:1.5"},
      {"double 1.5 scaled", Double(1.5).Scaled(-2), G::Quad, "q:0/1073217536"},
      // Any other type with a scale is refused by every getter.
      {"text scaled", Text("12").Scaled(-2), G::Double, kUnexpected},
      {"text scaled", Text("12").Scaled(-2), G::Integer, kUnexpected},
      {"text scaled", Text("12").Scaled(-2), G::String, kUnexpected},
      {"text scaled", Text("12").Scaled(-2), G::Wide, kUnexpected},
      {"float scaled", Float(1).Scaled(-1), G::Boolean, kUnexpected},
      {"float scaled", Float(1).Scaled(-1), G::Variant, kUnexpected},
      {"date scaled", Date(1).Scaled(-1), G::Time, kUnexpected},
  };
  RunTable(cases);
}

// The null check has to come before any look at type or scale. The list holds a scaled text, which
// the getters refuse when it has a value, and a boolean whose type is unknown at some levels; as
// nulls both must give the empty value and raise nothing.
TEST(SQLDAGetters, NullColumnGivesEmptyValueForEveryGetterAndType) {
  // The stored values are nonzero or nonempty on purpose: a getter that ignored the null indicator
  // would return something other than the empty value and be caught.
  const Column columns[] = {Varying("x", 4), Text("x"),  Double(1),          Float(1),
                            Long(1),         Short(1),   Int64(1),           TimeStamp(1, 1),
                            Date(1),         Time(1),    Blob(1, 1),         Array(1, 1),
                            Quad(1),         Boolean(1), Long(1).Scaled(-2), Text("1").Scaled(-2)};
  // The empty value per getter in printed form. The variant has a null of its own; the other
  // getters fall back to zero, false or an empty text, so a caller who must tell null from zero
  // has to ask IsNull.
  const std::pair<G, const char*> empty[] = {
      {G::Double, "0"},  {G::Single, "0"},     {G::Integer, "0"},     {G::Smallint, "0"},
      {G::Date, "0"},    {G::Time, "0"},       {G::Boolean, "false"}, {G::String, "''"},
      {G::Wide, "0:''"}, {G::Variant, "null"}, {G::Quad, "q:0/0"}};
  // Pairs each column with each getter on one area, which also shows that reading a null leaves it
  // null for the next getter.
  for (const Column& c : columns) {
    TTestArea area({c.Null()});
    EXPECT_TRUE(area.IsNull(0));
    for (const auto& [getter, value] : empty)
      EXPECT_EQ(Call(area, getter, 0), value) << "type " << c.type << " read as " << Name(getter);
  }
}

TEST(SQLDAText, RawTextKeepsBlanksAndStopsAtTheDeclaredLength) {
  // Varying takes the text, the declared length and optionally a false byte count. Column 2
  // declares 4 bytes but claims 200, and column 3 claims -3, so both hold counts that RawText must
  // not take at face value.
  TTestArea area({Text("ab   "), Varying("hello", 8), Varying("abcdef", 4, 200),
                  Varying("ab", 4, -3), Text("abcde")});
  EXPECT_EQ(area.RawText(0), "ab   ");
  EXPECT_EQ(area.RawText(1), "hello");
  // A count past the declared length must not read past the value.
  EXPECT_EQ(area.RawText(2), "abcd");
  // A negative count gives an empty text. Taken as unsigned it would be a huge length, and the
  // read would run far outside the value.
  EXPECT_EQ(area.RawText(3), "");
  // Five bytes read as UTF-16: two characters.
  EXPECT_EQ(area.RawWideText(4).size(), 2u);
  // Each pair of bytes forms one UTF-16 unit with the first byte low, so "ab" becomes 'a' | 'b' <<
  // 8. The fifth byte, 'e', has no partner and is dropped.
  EXPECT_EQ(area.RawWideText(4), std::u16string({u'a' | (u'b' << 8), u'c' | (u'd' << 8)}));
  EXPECT_EQ(area.GetAsWideString(4), area.RawWideText(4));
  // The view hands out the very same bytes, in the value block itself.
  for (uint16_t i = 0; i < area.FieldCount(); ++i) {
    SCOPED_TRACE(i);
    // The view borrows the value block and owns nothing, so it must not outlive the area or a
    // change of the value.
    const std::string_view view = area.RawTextView(i);
    EXPECT_EQ(std::string(view), area.RawText(i));
    // sqlvar is declared as an array with one element although the area holds more, so the code
    // takes the address of the first and steps on from there.
    const XSQLVAR& v = (&area.GetXSQLDA()->sqlvar[0])[i];
    // An empty view need not point into the block, so its address is not compared.
    if (!view.empty()) {
      EXPECT_GE(view.data(), v.sqldata);
      // The 2 allows for the byte count in front of a VARCHAR, which sqllen leaves out: the text
      // of column 1 starts at sqldata + 2 and may reach sqldata + 2 + sqllen.
      EXPECT_LE(view.data() + view.size(), v.sqldata + v.sqllen + 2);
    }
  }
}

// The scale is looked at before the type code: LONG and DOUBLE both become mftNumeric once they
// carry a negative scale. Being null changes nothing, and an unknown code such as 999 gives
// mftNone and raises no error.
TEST(SQLDADescription, FieldTypeFromTypeCodeWithScaleWinning) {
  struct Case {
    Column column;
    TMetaFieldType type;
  };
  // The same two-byte boolean column is mftBoolean or mftNone depending on the level, in line with
  // the getters, which refuse it where it is unknown.
  const Case cases[] = {
      {Text("a"), mftChar},
      {Varying("a", 2), mftVarchar},
      {Short(1), mftSmallint},
      {Long(1), mftInteger},
      {Quad(1), mftQuad},
      {Array(1, 1), mftQuad},
      {Float(1), mftFloat},
      {DFloat(1), mftFloat},
      {Double(1), mftDoublePrecision},
      {TimeStamp(1, 1), mftTimestamp},
      {Blob(1, 1), mftBlob},
      {Date(1), mftDate},
      {Time(1), mftTime},
      {Int64(1), mftInt64},
      {Boolean(1), kHasBoolean ? mftBoolean : mftNone},
      {FirebirdBoolean(1), mftBoolean},
      {Long(1).Scaled(-2), mftNumeric},
      {Double(1).Scaled(-1), mftNumeric},
      {Column{999, 0, 4, Bytes(int32_t{0})}, mftNone},
      {Long(1).Null(), mftInteger},
  };
  for (const Case& c : cases) {
    TTestArea area({c.column});
    EXPECT_EQ(area.GetFieldType(0), c.type) << "type " << c.column.type;
  }
}

// IsNullable and IsNull answer different questions: the first is about the column and the second
// about its current value. In this area both are true for column 1.
TEST(SQLDADescription, NullabilityBlobAndIndexChecks) {
  TTestArea area({Long(1), Long(1).Null(), Blob(0, 1)});
  EXPECT_EQ(area.FieldCount(), 3);
  EXPECT_FALSE(area.IsNullable(0));
  EXPECT_TRUE(area.IsNullable(1));
  EXPECT_TRUE(area.IsNull(1));
  EXPECT_FALSE(area.IsBlob(1));
  EXPECT_TRUE(area.IsBlob(2));
  // With three columns the valid indexes are 0 to 2. 3 is the first one outside and 65535 the
  // largest a uint16_t can hold, so a check that adds one to the index in 16 bits would wrap to 0
  // and let it pass.
  for (uint16_t bad : {3, 65535}) {
    try {
      area.GetAsInteger(bad);
      ADD_FAILURE();
    } catch (const EQuzConvertError&) {
      // A bad index must be reported as a plain Exception. The handler for conversion errors
      // stands first so that an error of that class is caught here and counted as a failure, not
      // accepted by the handler below.
      ADD_FAILURE() << "wrong class";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Field num: " + std::to_string(bad) + " not found.");
    }
    // The calls that describe a column check the index in the same way as those that read its
    // value.
    EXPECT_THROW(area.IsNull(bad), Exception);
    EXPECT_THROW(area.AliasName(bad), Exception);
    EXPECT_THROW(area.GetFieldType(bad), Exception);
  }
}

// Each getter checks the index itself (the shared conversions run on the
// descriptor, past the check), so every one must refuse a bad index.
TEST(SQLDADescription, EveryGetterRefusesAnIndexPastTheArea) {
  // 1250 at scale -2 is 12.5. A scaled column is used so that the final reads go through the scale
  // conversion as well.
  TTestArea area({Long(1250).Scaled(-2)});
  // The lambdas drop the results, which gives getters of different return types one common
  // signature. GetAsInteger is not in the list because the test above covers it.
  const std::pair<const char*, std::function<void(uint16_t)>> getters[] = {
      {"Double", [&](uint16_t i) { area.GetAsDouble(i); }},
      {"Single", [&](uint16_t i) { area.GetAsSingle(i); }},
      {"Int64", [&](uint16_t i) { area.GetAsInt64(i); }},
      {"Smallint", [&](uint16_t i) { area.GetAsSmallint(i); }},
      {"Date", [&](uint16_t i) { area.GetAsDate(i); }},
      {"Time", [&](uint16_t i) { area.GetAsTime(i); }},
      {"Boolean", [&](uint16_t i) { area.GetAsBoolean(i); }},
      {"Quad", [&](uint16_t i) { area.GetAsQuad(i); }},
      {"String", [&](uint16_t i) { area.GetAsString(i); }},
      {"WideString", [&](uint16_t i) { area.GetAsWideString(i); }},
      {"Variant", [&](uint16_t i) { area.GetAsVariant(i); }},
      {"RawText", [&](uint16_t i) { area.RawText(i); }},
      {"RawWideText", [&](uint16_t i) { area.RawWideText(i); }},
  };
  for (const auto& [name, get] : getters) {
    SCOPED_TRACE(name);
    try {
      get(1);
      // Reached when the getter returned normally; SCOPED_TRACE adds the name of the getter to the
      // message.
      ADD_FAILURE() << "no error";
    } catch (const EQuzConvertError&) {
      ADD_FAILURE() << "wrong class";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Field num: 1 not found.");
    }
  }
  // The refused calls must leave the area usable. The text has no trailing zero, 12.5 and not
  // 12.50, and 12.5 is exact in binary, so comparing the float for equality is sound.
  EXPECT_EQ(area.GetAsString(0), "12.5");
  EXPECT_EQ(area.GetAsWideString(0), u"12.5");
  EXPECT_EQ(area.GetAsSingle(0), 12.5f);
}

TEST(SQLDADescription, FieldIndexIgnoresCaseAndTakesTheFirstMatch) {
  // Two aliases differ only in case, and a third begins with the same letters. "name" matches
  // columns 1 and 2 and yields 1, so the later duplicate can be reached by index but not by name.
  TTestArea area(
      {Long(1).Alias("ID"), Long(2).Alias("Name"), Long(3).Alias("NAME"), Long(4).Alias("NAMES")});
  EXPECT_EQ(area.GetFieldIndex("id"), 0);
  EXPECT_EQ(area.GetFieldIndex("name"), 1);
  EXPECT_EQ(area.GetFieldIndex("NAMES"), 3);
  EXPECT_EQ(area.AliasName(2), "NAME");
  try {
    // A prefix is no match: "NAM" fails although three aliases start with it. The message quotes
    // the name as the caller wrote it.
    area.GetFieldIndex("NAM");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Field \"NAM\" not found.");
  }
  // An area without columns is valid, and looking up an empty name in it still raises an error; it
  // does not return 0.
  TTestArea none({});
  EXPECT_EQ(none.FieldCount(), 0);
  EXPECT_THROW(none.GetFieldIndex(""), Exception);
}

// The table and the function must agree for scales 0 to -18. The table is indexed by the number of
// places, while the function takes the negative scale as the descriptor stores it.
TEST(ScaleFactors, TenToTheMinusScaleUpToEighteen) {
  int64_t expected = 1;
  for (int s = 0; s <= 18; ++s) {
    EXPECT_EQ(ScaleFactors[s], expected) << s;
    EXPECT_EQ(ScaleFactorOf(static_cast<int16_t>(-s)), expected);
    // Stops at 10^18, because one more multiplication would give 10^19, past the int64_t limit of
    // about 9.22 * 10^18, and signed overflow is undefined.
    if (s < 18) expected *= 10;
  }
  // -19 is the first scale with no 64-bit factor. This is the error the getters show as
  // kUnexpected for an int64 column at that scale.
  EXPECT_THROW(ScaleFactorOf(-19), EQuzConvertError);
}

}  // namespace
}  // namespace quz::test
