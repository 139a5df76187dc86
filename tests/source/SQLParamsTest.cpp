// The marker scanner, shared named markers, the bookkeeping in the name
// fields, and the setters: the type a first setter fixes and the conversion
// of every setter into every target type, with and without scale.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Convert.h"
#include "Exception.h"
#include "XoQuzErrors.h"
#include "XoQuzSQLParams.h"

namespace quz {
namespace {

// Checks how SQL text with markers becomes a bound descriptor area: ParseSQL replaces the markers
// and creates untyped null parameters, a setter then fixes a type and stores a value, and the
// tests read the resulting descriptors directly. Stored turns the bound bytes back into text and
// Failure turns an exception into text, so tables can list values and refusals side by side.
// RunTargets fixes a type before the setter runs, to test conversion by itself. Server
// descriptions are given through MarkServerTypes after ParseSQL, since a new parse forgets them.
const XSQLVAR& VarOf(const TSQLParams& p, uint16_t i) { return (&p.GetXSQLDA()->sqlvar[0])[i]; }

// The stored value of parameter i, decoded from its bytes by its type.
std::string Stored(const TSQLParams& p, uint16_t i) {
  const XSQLVAR& v = VarOf(p, i);
  // The null test comes first because a parameter that never got a value has no data block, and
  // sqldata would be a null pointer.
  if (v.sqlind != nullptr && *v.sqlind == -1) return "null";
  const char* d = v.sqldata;
  char buf[80];
  // The argument only selects the type to read; its value is overwritten. memcpy is used because
  // nothing promises that sqldata is aligned for an int64_t or a double.
  auto load = [d](auto value) {
    std::memcpy(&value, d, sizeof value);
    return value;
  };
  // The lowest bit of sqltype marks the column as nullable and is not part of the type. Parameters
  // carry it, so without the mask no case would match.
  switch (v.sqltype & ~1) {
    case SQL_SHORT:
    case SQL_BOOLEAN:
      return "s:" + std::to_string(load(int16_t{}));
    case SQL_FB_BOOLEAN:
      return "b:" + std::to_string(load(uint8_t{}));
    case SQL_LONG:
      return "l:" + std::to_string(load(int32_t{}));
    case SQL_INT64:
    case SQL_QUAD:
      return "q:" + std::to_string(load(int64_t{}));
    case SQL_DOUBLE:
      // Fifteen digits hide the rounding of the last bits, so 1.15 prints as 1.15. The price is
      // that 9007199254740993 prints as 9.00719925474099e+15.
      std::snprintf(buf, sizeof buf, "d:%.15g", load(double{}));
      return buf;
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      // Nine digits are enough to tell any two floats apart, so the rounding from double shows:
      // 0.1 stored as a float prints as 0.100000001.
      std::snprintf(buf, sizeof buf, "f:%.9g", static_cast<double>(load(float{})));
      return buf;
    case SQL_TYPE_DATE:
      return "date:" + std::to_string(load(int32_t{}));
    case SQL_TYPE_TIME:
      return "time:" + std::to_string(load(uint32_t{}));
    // The day number fills the first four bytes and the time of day the next four.
    case SQL_TIMESTAMP: {
      int32_t date;
      uint32_t time;
      std::memcpy(&date, d, 4);
      std::memcpy(&time, d + 4, 4);
      return "ts:" + std::to_string(date) + "," + std::to_string(time);
    }
    case SQL_TEXT:
      // The length comes from sqllen and not from a terminator, so padding blanks and a zero byte
      // stay visible in the result.
      return "text:'" + std::string(d, static_cast<size_t>(v.sqllen)) + "'";
    case SQL_VARYING: {
      // A VARCHAR value starts with a two-byte count, and the characters follow at offset 2.
      uint16_t n;
      std::memcpy(&n, d, 2);
      // A text the setter sized has sqllen n + 2; one bound in a described
      // VARCHAR keeps the described length, shown after the slash.
      if (n + 2 == v.sqllen) return "vary:'" + std::string(d + 2, n) + "'";
      // Records a failure if the text is longer than the described column, and still returns what
      // was stored. When adding rows, avoid a text exactly two bytes shorter than the described
      // length: 8 bytes in a length of 10 would meet the test above and print without the slash.
      EXPECT_LE(n, v.sqllen);
      return "vary/" + std::to_string(v.sqllen) + ":'" + std::string(d + 2, n) + "'";
    }
    default:
      return "type " + std::to_string(v.sqltype);
  }
}

// A descriptor as the server describes a marker.
XSQLVAR Described(int16_t type, int16_t scale = 0, int16_t length = 0, int16_t subtype = 0) {
  // Zeroing the descriptor leaves its data and indicator pointers null: a description carries a
  // type, not a value.
  XSQLVAR v{};
  // Sets the nullable bit, so the code under test has to ignore it when it compares types.
  v.sqltype = static_cast<int16_t>(type | 1);
  v.sqlscale = scale;
  v.sqllen = length;
  v.sqlsubtype = subtype;
  return v;
}

// Runs the call and tells the outcomes apart by prefix: an empty string for success, ! with the
// message for a conversion error of this library, !parse for a text or date that could not be
// read, and !! for any other Exception. A parse error drops its message, so the tables do not
// depend on its wording.
std::string Failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const EQuzConvertError& e) {
    return "!" + e.Message();
  } catch (const EConvertError& e) {
    return "!parse";
  } catch (const Exception& e) {
    return "!!" + e.Message();
  }
  return "";
}

// ---- the scanner ------------------------------------------------------------

TEST(ParamScanner, MarkersCommentsQuotesAndTheBeginRule) {
  // names lists the markers in order and repeats a shared name, while distinct counts separate
  // parameters. A positional marker counts as a new one each time.
  struct Case {
    const char* sql;
    const char* out;
    std::vector<std::string> names;  // one per marker, "" for positional
    int16_t distinct;
  };
  // A shared name keeps the spelling of its first use, so :A and :a both report A. The word begin,
  // met outside a comment before any marker, ends the scan: the rest is passed on untouched,
  // comments included, as a block uses colons for its own variables. It must be a whole word, so
  // beginning, xbegin and begin_ do not count, and after a marker it has no such effect.
  const Case cases[] = {
      {"select * from t where a = :A and b = :a",
       "select * from t where a = ? and b = ?",
       {"A", "A"},
       1},
      {"? :x ?", "? ? ?", {"", "x", ""}, 3},
      {"select ':a' from t where x = :b", "select ':a' from t where x = ?", {"b"}, 1},
      {"select \"col:x\" from t", "select \"col:x\" from t", {}, 0},
      {"select 'it''s :x', :y", "select 'it''s :x', ?", {"y"}, 1},
      {"select '12:30' from t", "select '12:30' from t", {}, 0},
      {"select 'abc :x", "select 'abc :x", {}, 0},
      {"select 1 -- :c here\nfrom t", "select 1 \nfrom t", {}, 0},
      {"a -- x\r\n:b", "a \r\n?", {"b"}, 1},
      {"select 1 --", "select 1 ", {}, 0},
      // A block comment leaves one blank, so the tokens beside it stay apart.
      {"select /* :c */ 1", "select   1", {}, 0},
      {"update t set n = n -/**/-1", "update t set n = n - -1", {}, 0},
      {"select a/**/from t where b=/**/:b", "select a from t where b= ?", {"b"}, 1},
      {"select 4-2/1 from t where a=:p_1", "select 4-2/1 from t where a=?", {"p_1"}, 1},
      {"select : from t", "select ? from t", {""}, 1},
      {"select :a1, :A1, :a2", "select ?, ?, ?", {"a1", "a1", "a2"}, 2},
      {"begin :x; end", "begin :x; end", {}, 0},
      {"execute block as BEGIN x = :y; /* c */ end",
       "execute block as BEGIN x = :y; /* c */ end",
       {},
       0},
      {"/*c*/begin :x end", " begin :x end", {}, 0},
      {"select :a from beginning", "select ? from beginning", {"a"}, 1},
      {"select xbegin, :a", "select xbegin, ?", {"a"}, 1},
      {"select begin_, :a", "select begin_, ?", {"a"}, 1},
      {"select :v from t where x = ? begin", "select ? from t where x = ? begin", {"v", ""}, 2},
      // Array bounds in DDL hold colons after digits, which mark nothing.
      {"create table j (g integer[0:3, 1:2], v varchar(5)[5])",
       "create table j (g integer[0:3, 1:2], v varchar(5)[5])",
       {},
       0},
      {"select g[1] from j where a = :p", "select g[1] from j where a = ?", {"p"}, 1},
      {"", "", {}, 0},
  };
  // One object parses all the texts in turn, so markers or names left over from the previous parse
  // would show up as wrong counts.
  TSQLParams p;
  for (const Case& c : cases) {
    EXPECT_EQ(p.ParseSQL(c.sql), c.out) << c.sql;
    // ASSERT ends the test here, because the loop below uses the expected names as its index range
    // and would ask for markers that do not exist.
    ASSERT_EQ(p.FieldCount(), c.names.size()) << c.sql;
    // sqld counts each marker, also the repeated ones, because the server expects one descriptor
    // for each question mark.
    EXPECT_EQ(p.GetXSQLDA()->sqld, static_cast<int16_t>(c.names.size()));
    EXPECT_EQ(p.ParamCount(), c.distinct) << c.sql;
    for (uint16_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(p.ParamName(i), c.names[i]) << c.sql << " marker " << i;
      EXPECT_TRUE(p.IsNull(i));
      EXPECT_TRUE(p.TypeUnset(i));
    }
  }
}

// Ids start at 1 and are given at first appearance. The second use of the name takes the id of the
// first whatever its case, so the four markers get 1, 2, 3 and 2.
TEST(ParamScanner, PositionalAndNamedMarkersGetIdsInOrder) {
  TSQLParams p;
  p.ParseSQL("? :name ? :NAME");
  EXPECT_EQ(p.NameId(0), 1);
  EXPECT_EQ(p.NameId(1), 2);
  EXPECT_EQ(p.NameId(2), 3);
  EXPECT_EQ(p.NameId(3), 2);
  EXPECT_EQ(p.GetFieldIndex("Name"), 1);
  EXPECT_EQ(p.GetFieldIndex(""), 0);  // the first positional marker
  // Without a positional marker there is nothing with an empty name, so looking up "" fails here,
  // where it found index 0 above.
  TSQLParams named;
  named.ParseSQL(":a");
  for (const char* missing : {"", "b"}) {
    try {
      named.GetFieldIndex(missing);
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), std::string("Parameter \"") + missing + "\" not found.");
    }
  }
}

TEST(ParamScanner, LongestNameFitsTheDescriptorWithoutTouchingItsNeighbour) {
  // The limit follows from the room in the descriptor's name fields, which are longer in version 2
  // descriptors.
  const size_t longest = kVersion2Descriptors ? 274 : 125;
  EXPECT_EQ(TSQLParams::kMaxNameLength, longest);
  const std::string a(longest, 'a'), b(longest, 'b');
  TSQLParams p;
  // The two long names sit in neighbouring descriptors, and the first is used again at the end, so
  // a name that was cut short or overwritten would no longer match itself.
  p.ParseSQL(":" + a + " = :" + b + " or ? = :" + a);
  ASSERT_EQ(p.FieldCount(), 4);
  EXPECT_EQ(p.ParamName(0), a);
  EXPECT_EQ(p.ParamName(1), b);
  EXPECT_EQ(p.ParamName(3), a);
  // A name written past its own fields would run into the next descriptor and damage its type.
  for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(VarOf(p, i).sqltype, SQL_TEXT | 1) << i;
  // The value set through marker 3 has to appear at marker 0 and not at marker 1, so sharing works
  // at full length and the two names are still told apart.
  p.SetAsInteger(3, 7);
  EXPECT_EQ(Stored(p, 0), "l:7");
  EXPECT_EQ(Stored(p, 1), "null");

  // One character more is refused. The name is not shortened, since two long names with the same
  // beginning would then silently share a value.
  const std::string tooLong(longest + 1, 'c');
  try {
    p.ParseSQL("select :" + tooLong);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Size name too big (" + tooLong + ")");
  }
}

TEST(ParamScanner, TextsBeyond65535CharactersAreScannedWhole) {
  // A 150,000-character literal, a long comment, then markers: a 16-bit
  // output position would wrap and write over the start of the text.
  const std::string literal = "'" + std::string(150000, 'x') + "'";
  // The comment is filled with colons, so a scanner that looked inside it would report thousands
  // of extra markers.
  const std::string comment = "/*" + std::string(30000, ':') + "*/";
  std::string sql = "select " + literal + " from t " + comment + " where a = :a";
  // Adds 2000 named and 2000 positional markers. k % 500 makes each name come back four times,
  // which exercises the name lookup over a long list.
  for (int k = 0; k < 2000; ++k) sql += " or b = :p" + std::to_string(k % 500) + " or c = ?";
  // Guards the test itself: if someone shortens the pieces, the text might no longer cross the
  // 16-bit limit.
  ASSERT_GT(sql.size(), 200000u);
  TSQLParams p;
  const std::string out = p.ParseSQL(sql);
  // 7 is the length of "select " with its blank. The start of the text is compared because a
  // wrapped position would write there.
  EXPECT_EQ(out.substr(0, 7 + literal.size()), "select " + literal);
  EXPECT_EQ(out.find("/*"), std::string::npos);
  // The tail of 17 characters shows that the scan reached the end of the text.
  EXPECT_EQ(out.substr(out.size() - 17), "or b = ? or c = ?");
  EXPECT_EQ(p.FieldCount(), 1 + 4000);
  // One for :a, 500 distinct names and 2000 positional markers, which are never shared.
  EXPECT_EQ(p.ParamCount(), 1 + 500 + 2000);
  // The lookup returns the first p499, at k = 499 and index 1 + 2 * 499 = 999. The check below
  // reads index 3999, from k = 1999, so the value must have reached the last of its four markers.
  p.SetAsInteger(p.GetFieldIndex("p499"), 42);
  EXPECT_EQ(Stored(p, 4000 - 1), "l:42");  // the last named marker, p499
}

// Sent on, an unterminated comment would make the server take the rest of
// the text for the comment and run only what comes before it.
TEST(ParamScanner, UnterminatedBlockCommentIsRefused) {
  // The position counts characters from 1 and points at the opening of the comment that is never
  // closed. In the third text the first comment is closed properly, so the reported place is 48,
  // where the second one starts.
  const struct {
    const char* sql;
    const char* position;
  } cases[] = {
      {"select 1 /* :x", "at character 10"},
      {"/*", "at character 1"},
      {"delete from t /* where id = :id */ where x = 1 /* end", "at character 48"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    TSQLParams p;
    try {
      p.ParseSQL(c.sql);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // Looks for parts of the message only, so its remaining wording can change without breaking
      // the test.
      EXPECT_NE(e.Message().find("Unterminated comment"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.position), std::string::npos) << e.Message();
    }
  }
  // A "/*" inside quotes or a line comment opens nothing.
  TSQLParams p;
  // The quoted text passes unchanged. The line comment is removed, but its line break stays, so
  // tokens on either side of it would not run together.
  EXPECT_EQ(p.ParseSQL("select '/*' from t -- /*\n"), "select '/*' from t \n");
}

TEST(ParamScanner, MoreMarkersThanTheAreaCanCountAreRefused) {
  std::string sql;
  // One marker more than allowed, to test the limit itself and not some far larger number.
  for (int k = 0; k < TSQLParams::kMaxMarkers + 1; ++k) sql += "?,";
  TSQLParams p;
  EXPECT_THROW(p.ParseSQL(sql), Exception);
  // A refused parse must not leave the object unusable: the next one starts from nothing and
  // counts a single marker.
  p.ParseSQL("?");
  EXPECT_EQ(p.FieldCount(), 1);
}

// ---- shared markers and bookkeeping ---------------------------------------------

TEST(ParamSharing, AValueSetThroughOneMarkerIsSeenThroughTheOthers) {
  TSQLParams p;
  // Markers 0 and 1 share one parameter despite the difference in case; marker 2 stands apart and
  // shows that changes do not spill over.
  p.ParseSQL("select * from t where a = :A or b = :a or c = :other");
  p.SetAsString(1, "short");
  EXPECT_EQ(Stored(p, 0), "text:'short'");
  // A longer text reallocates the block; both markers follow it.
  p.SetAsString(0, std::string(5000, 'L'));
  // Growing from 5 to 5000 bytes may move the block, so the pointer has to be renewed in each
  // descriptor that shares it. A forgotten one would point at freed memory.
  EXPECT_EQ(Stored(p, 1), "text:'" + std::string(5000, 'L') + "'");
  p.SetNull(1, true);
  EXPECT_EQ(Stored(p, 0), "null");
  EXPECT_EQ(Stored(p, 2), "null");
  // Sharing is done through the pointers: both descriptors refer to the same data and the same
  // indicator, so a change of value or null state needs no copying.
  EXPECT_EQ(VarOf(p, 0).sqldata, VarOf(p, 1).sqldata);
  EXPECT_EQ(VarOf(p, 0).sqlind, VarOf(p, 1).sqlind);
  EXPECT_NE(VarOf(p, 0).sqlind, VarOf(p, 2).sqlind);
  // Re-parsing frees every shared block exactly once.
  p.ParseSQL(":x, :x, :x");
  p.SetAsDouble(2, 1.5);
  EXPECT_EQ(Stored(p, 0), "d:1.5");
  // Clear drops the markers as well as the values; before the next use the object needs another
  // ParseSQL.
  p.Clear();
  EXPECT_EQ(p.FieldCount(), 0);
  EXPECT_EQ(p.ParamCount(), 0);
}

TEST(ParamSharing, FreshParametersAreUntypedNullText) {
  TSQLParams p;
  EXPECT_EQ(p.FieldCount(), 0);
  // The version tells the client library which descriptor layout the area uses, so it has to match
  // the layout the tests were built with.
  EXPECT_EQ(p.GetXSQLDA()->version, kVersion2Descriptors ? 2 : 1);
  p.ParseSQL("?");
  const XSQLVAR& v = VarOf(p, 0);
  // The descriptor needs some valid type even before a value is set, so a nullable text of length
  // 0 stands in. TypeUnset and a field type of mftNone show that this is not a real choice yet.
  EXPECT_EQ(v.sqltype, SQL_TEXT | 1);
  EXPECT_EQ(v.sqlscale, 0);
  EXPECT_EQ(v.sqlsubtype, 0);
  EXPECT_EQ(v.sqllen, 0);
  // No block is allocated until a value arrives, so code that reads sqldata must look at the null
  // indicator first.
  EXPECT_EQ(v.sqldata, nullptr);
  EXPECT_EQ(p.GetFieldType(0), mftNone);
  // Setting "not null" does not fix a type; the text type shows through.
  p.SetNull(0, false);
  // The field type changes from mftNone to mftChar once the parameter is not null, although
  // TypeUnset stays true. To learn whether a type is fixed, ask TypeUnset and not GetFieldType.
  EXPECT_EQ(p.GetFieldType(0), mftChar);
  EXPECT_TRUE(p.TypeUnset(0));
  // Going through null, a value and null again shows the difference from a fresh parameter: a null
  // set later keeps the integer type.
  p.SetNull(0, true);
  p.SetAsInteger(0, 5);
  p.SetNull(0, true);
  EXPECT_EQ(p.GetFieldType(0), mftInteger);  // null, but typed
  EXPECT_THROW(p.SetAsInteger(1, 0), Exception);
}

TEST(ParamSetters, FirstSetterFixesTheType) {
  // Besides the stored value, a row lists the raw descriptor fields and the field type, because
  // the server sees the former and callers the latter.
  struct Case {
    const char* what;
    std::function<void(TSQLParams&)> set;
    int16_t type, scale, len;
    TMetaFieldType field;
    std::string stored;
  };
  // The two words differ, so swapping them would show. Stored reads the eight bytes as one number
  // with the first word low: 2 * 2^32 + 1.
  ISC_QUAD quad{1, 2};
  // Currency is kept as an int64 of ten-thousandths with scale -4, so 123456 stands for 12.3456
  // and is stored unchanged. An empty string takes one zero byte and a length of 1, not a length
  // of 0. Dates move from the client's day count to the server's by adding 15018: 36527 becomes
  // 51545.
  const Case cases[] = {
      {"quad", [&](TSQLParams& p) { p.SetAsQuad(0, quad); }, SQL_QUAD | 1, 0, 8, mftQuad,
       "q:" + std::to_string((int64_t{2} << 32) | 1)},
      {"datetime", [](TSQLParams& p) { p.SetAsDateTime(0, 36527.5); }, SQL_TIMESTAMP | 1, 0, 8,
       mftTimestamp, "ts:51545,432000000"},
      {"date", [](TSQLParams& p) { p.SetAsDate(0, 36527); }, SQL_TYPE_DATE | 1, 0, 4, mftDate,
       "date:51545"},
      {"time", [](TSQLParams& p) { p.SetAsTime(0, 77); }, SQL_TYPE_TIME | 1, 0, 4, mftTime,
       "time:77"},
      // Without a boolean of the level's, a SMALLINT unless the server asked
      // for Firebird's (ServerBooleanMarkerBindsFirebirdsBoolean).
      {"boolean", [](TSQLParams& p) { p.SetAsBoolean(0, true); },
       static_cast<int16_t>((kHasBoolean ? SQL_BOOLEAN : SQL_SHORT) | 1), 0, 2,
       kHasBoolean ? mftBoolean : mftSmallint, "s:1"},
      {"integer", [](TSQLParams& p) { p.SetAsInteger(0, 5); }, SQL_LONG | 1, 0, 4, mftInteger,
       "l:5"},
      {"smallint", [](TSQLParams& p) { p.SetAsSmallint(0, -5); }, SQL_SHORT | 1, 0, 2, mftSmallint,
       "s:-5"},
      {"string", [](TSQLParams& p) { p.SetAsString(0, "abc"); }, SQL_TEXT | 1, 0, 3, mftChar,
       "text:'abc'"},
      {"empty string", [](TSQLParams& p) { p.SetAsString(0, ""); }, SQL_TEXT | 1, 0, 1, mftChar,
       std::string("text:'") + '\0' + "'"},
      {"int64", [](TSQLParams& p) { p.SetAsInt64(0, -9); }, SQL_INT64 | 1, 0, 8, mftInt64, "q:-9"},
      {"double", [](TSQLParams& p) { p.SetAsDouble(0, 2.5); }, SQL_DOUBLE | 1, 0, 8,
       mftDoublePrecision, "d:2.5"},
      {"currency", [](TSQLParams& p) { p.SetAsCurrency(0, 123456); }, SQL_INT64 | 1, -4, 8,
       mftNumeric, "q:123456"},
  };
  for (const Case& c : cases) {
    TSQLParams p;
    // Two markers with one name let the loop below check that type, scale and length reach both
    // descriptors, not just the one that was set.
    p.ParseSQL(":a = :a");
    c.set(p);
    for (uint16_t i : {0, 1}) {
      EXPECT_EQ(VarOf(p, i).sqltype, c.type) << c.what;
      EXPECT_EQ(VarOf(p, i).sqlscale, c.scale) << c.what;
      EXPECT_EQ(VarOf(p, i).sqllen, c.len) << c.what;
      EXPECT_EQ(p.GetFieldType(i), c.field) << c.what;
      EXPECT_EQ(Stored(p, i), c.stored) << c.what;
      EXPECT_FALSE(p.TypeUnset(i)) << c.what;
    }
  }
}

TEST(ParamSetters, QuadCopiesIdBytesAndAllZeroMeansNull) {
  TSQLParams p;
  p.ParseSQL("?, ?");
  // An id of two zero words stands for no blob or array, so it is stored as null. One nonzero word
  // is enough to make it a value, as the next call shows with 5 in the high word.
  p.SetAsQuad(0, ISC_QUAD{0, 0});
  EXPECT_EQ(Stored(p, 0), "null");
  p.SetAsQuad(0, ISC_QUAD{0, 5});
  EXPECT_EQ(Stored(p, 0), "q:" + std::to_string(int64_t{5} << 32));
  p.SetAsInteger(1, 1);
  // A quad is never converted: once the parameter is an integer the setter is refused, and the
  // earlier value 1 stays.
  EXPECT_EQ(Failure([&] { p.SetAsQuad(1, ISC_QUAD{1, 1}); }), "!Unexpected error.: Cast error.");
  EXPECT_EQ(Stored(p, 1), "l:1");
}

// ---- conversion into a fixed type -------------------------------------------------

struct TargetCase {
  int16_t type;  // the parameter's fixed type
  int16_t scale;
  const char* setter;
  // Run against a parameter whose type is already fixed, so the setter has to convert and cannot
  // choose its own type.
  std::function<void(TSQLParams&)> set;
  std::string stored;  // or "!" and the failure
};

// Fills two fields of a row at once: the call as text for failure messages and a lambda that makes
// the call on parameter 0. Being variadic, it also accepts arguments with commas in them.
#define SET(setter, ...) \
#setter "(" #__VA_ARGS__ ")", [](TSQLParams & p) { p.setter(0, __VA_ARGS__); }

// Each row gets a new object whose type is fixed before the setter runs. A failure text takes the
// place of the stored value, so a row that expects a refusal fails if the call succeeds, and the
// other way round.
void RunTargets(const std::vector<TargetCase>& cases) {
  for (const TargetCase& c : cases) {
    TSQLParams p;
    p.ParseSQL("?");
    p.FixParamType(0, 8, static_cast<int16_t>(c.type | 1), c.scale);
    const std::string failure = Failure([&] { c.set(p); });
    const std::string got = failure.empty() ? Stored(p, 0) : failure;
    EXPECT_EQ(got, c.stored) << "type " << c.type << " scale " << c.scale << ": " << c.setter;
  }
}

// A day number splits into date and time parts: 36527.5 gives server day 51545 and half of
// 864000000. A time put into a timestamp falls on day zero, server day 15018, while a whole number
// put into a time has no fraction and becomes 0. Currency is divided by 10000 first, so 2500 is a
// quarter day, 216000000.
TEST(ParamSetters, ConvertIntoTheFixedTypeAtScaleZero) {
  // Texts for integer targets are read as numbers and cut toward zero, so "7.9" gives 7 and "1e3"
  // gives 1000. A float target rounds: 16777217 is 2^24 + 1 and becomes 16777216. A text of 40000
  // bytes is refused because sqllen is a signed 16-bit field that ends at 32767. Blob, array and
  // unscaled quad targets refuse the setters tried on them here.
  RunTargets({
      {SQL_TIMESTAMP, 0, SET(SetAsDouble, 36527.5), "ts:51545,432000000"},
      {SQL_TIMESTAMP, 0, SET(SetAsDateTime, 36527.25), "ts:51545,216000000"},
      {SQL_TIMESTAMP, 0, SET(SetAsCurrency, 365275000), "ts:51545,432000000"},
      {SQL_TIMESTAMP, 0, SET(SetAsInteger, 36527), "ts:51545,0"},
      {SQL_TIMESTAMP, 0, SET(SetAsSmallint, 2), "ts:15020,0"},
      {SQL_TIMESTAMP, 0, SET(SetAsDate, 36527), "ts:51545,0"},
      {SQL_TIMESTAMP, 0, SET(SetAsInt64, 36527), "ts:51545,0"},
      {SQL_TIMESTAMP, 0, SET(SetAsTime, 36000000), "ts:15018,36000000"},
      {SQL_TIMESTAMP, 0, SET(SetAsBoolean, true), "!Cast error."},
      {SQL_TIMESTAMP, 0, SET(SetAsString, "2000-01-02 12:00:00"), "ts:51545,432000000"},
      {SQL_TIMESTAMP, 0, SET(SetAsString, "noon"), "!parse"},
      {SQL_TYPE_DATE, 0, SET(SetAsDouble, 36527.9), "date:51545"},
      {SQL_TYPE_DATE, 0, SET(SetAsDateTime, 36527.9), "date:51545"},
      {SQL_TYPE_DATE, 0, SET(SetAsInteger, 36527), "date:51545"},
      {SQL_TYPE_DATE, 0, SET(SetAsDate, 36527), "date:51545"},
      {SQL_TYPE_DATE, 0, SET(SetAsInt64, 36527), "date:51545"},
      {SQL_TYPE_DATE, 0, SET(SetAsTime, 36000000), "date:0"},
      {SQL_TYPE_DATE, 0, SET(SetAsBoolean, false), "!Cast error."},
      {SQL_TYPE_DATE, 0, SET(SetAsString, "2000-01-02"), "date:51545"},
      {SQL_TYPE_DATE, 0, SET(SetAsInt64, int64_t{1} << 40), "!parse"},  // no such day
      {SQL_TYPE_TIME, 0, SET(SetAsDouble, 0.5), "time:432000000"},
      {SQL_TYPE_TIME, 0, SET(SetAsDateTime, 36527.25), "time:216000000"},
      {SQL_TYPE_TIME, 0, SET(SetAsCurrency, 2500), "time:216000000"},
      {SQL_TYPE_TIME, 0, SET(SetAsInteger, 5), "time:0"},
      {SQL_TYPE_TIME, 0, SET(SetAsInt64, 5), "time:0"},
      {SQL_TYPE_TIME, 0, SET(SetAsTime, 77), "time:77"},
      {SQL_TYPE_TIME, 0, SET(SetAsBoolean, true), "!Cast error."},
      {SQL_TYPE_TIME, 0, SET(SetAsString, "12:00:00"), "time:432000000"},
      {SQL_TEXT, 0, SET(SetAsDouble, 1.5), "text:'1.5'"},
      {SQL_TEXT, 0, SET(SetAsCurrency, 15000), "text:'1.5'"},
      {SQL_TEXT, 0, SET(SetAsDateTime, 36527.5), "text:'2000-01-02 12:00:00'"},
      {SQL_TEXT, 0, SET(SetAsInteger, -42), "text:'-42'"},
      {SQL_TEXT, 0, SET(SetAsSmallint, 7), "text:'7'"},
      {SQL_TEXT, 0, SET(SetAsDate, 36527), "text:'2000-01-02'"},
      {SQL_TEXT, 0, SET(SetAsInt64, -9000000000LL), "text:'-9000000000'"},
      {SQL_TEXT, 0, SET(SetAsTime, 432000000), "text:'12:00:00'"},
      {SQL_TEXT, 0, SET(SetAsBoolean, true), "text:'1'"},
      {SQL_TEXT, 0, SET(SetAsString, "ab  "), "text:'ab  '"},
      {SQL_TEXT, 0, SET(SetAsString, std::string(40000, 'x')), "!Cast error."},
      {SQL_VARYING, 0, SET(SetAsString, "abc"), "vary:'abc'"},
      {SQL_VARYING, 0, SET(SetAsString, ""), std::string("vary:'") + '\0' + "'"},
      {SQL_VARYING, 0, SET(SetAsBoolean, false), "vary:'0'"},
      {SQL_VARYING, 0, SET(SetAsInteger, 12), "vary:'12'"},
      {SQL_VARYING, 0, SET(SetAsInt64, INT64_MIN), "vary:'-9223372036854775808'"},
      {SQL_DOUBLE, 0, SET(SetAsInteger, 5), "d:5"},
      {SQL_DOUBLE, 0, SET(SetAsTime, 10), "d:10"},
      {SQL_DOUBLE, 0, SET(SetAsBoolean, true), "d:1"},
      {SQL_DOUBLE, 0, SET(SetAsString, "2.5"), "d:2.5"},
      {SQL_DOUBLE, 0, SET(SetAsCurrency, 12345), "d:1.2345"},
      {SQL_DOUBLE, 0, SET(SetAsString, "x"), "!parse"},
      {SQL_FLOAT, 0, SET(SetAsDouble, 0.1), "f:0.100000001"},
      {SQL_FLOAT, 0, SET(SetAsInt64, 16777217), "f:16777216"},
      {SQL_FLOAT, 0, SET(SetAsString, "0.5"), "f:0.5"},
      {SQL_D_FLOAT, 0, SET(SetAsBoolean, true), "f:1"},
      {SQL_LONG, 0, SET(SetAsDouble, -7.9), "l:-7"},
      {SQL_LONG, 0, SET(SetAsDateTime, 36527.9), "l:36527"},
      {SQL_LONG, 0, SET(SetAsCurrency, -79000), "l:-7"},
      {SQL_LONG, 0, SET(SetAsInteger, -5), "l:-5"},
      // A value beyond the target's range is a failed cast, never its low bits.
      {SQL_LONG, 0, SET(SetAsInt64, 4294967301LL), "!Cast error."},
      {SQL_LONG, 0, SET(SetAsString, "3000000000"), "!Cast error."},
      {SQL_LONG, 0, SET(SetAsDouble, 3e9), "!Cast error."},
      {SQL_LONG, 0, SET(SetAsString, "2147483647"), "l:2147483647"},
      {SQL_LONG, 0, SET(SetAsTime, 4294967295u), "!Cast error."},
      {SQL_LONG, 0, SET(SetAsBoolean, true), "l:1"},
      {SQL_LONG, 0, SET(SetAsString, "7.9"), "l:7"},
      {SQL_LONG, 0, SET(SetAsDouble, 1e30), "!Cast error."},
      {SQL_SHORT, 0, SET(SetAsInteger, 70000), "!Cast error."},
      {SQL_SHORT, 0, SET(SetAsInteger, -32768), "s:-32768"},
      {SQL_SHORT, 0, SET(SetAsDouble, 70000.7), "!Cast error."},
      {SQL_SHORT, 0, SET(SetAsString, "-3.9"), "s:-3"},
      {SQL_SHORT, 0, SET(SetAsTime, 65537), "!Cast error."},
      {SQL_SHORT, 0, SET(SetAsBoolean, false), "s:0"},
      {SQL_INT64, 0, SET(SetAsInteger, -5), "q:-5"},
      {SQL_INT64, 0, SET(SetAsTime, 4294967295u), "q:4294967295"},
      {SQL_INT64, 0, SET(SetAsDouble, -2.5), "q:-2"},
      {SQL_INT64, 0, SET(SetAsCurrency, -25000), "q:-2"},
      {SQL_INT64, 0, SET(SetAsString, "1e3"), "q:1000"},
      {SQL_INT64, 0, SET(SetAsInt64, INT64_MIN), "q:" + std::to_string(INT64_MIN)},
      {SQL_BLOB, 0, SET(SetAsDouble, 1), "!Cast error."},
      {SQL_BLOB, 0, SET(SetAsInteger, 1), "!Cast error."},
      {SQL_BLOB, 0, SET(SetAsString, "x"), "!Cast error."},
      {SQL_ARRAY, 0, SET(SetAsTime, 1), "!Cast error."},
      {SQL_QUAD, 0, SET(SetAsInt64, 1), "!Cast error."},
      {SQL_QUAD, 0, SET(SetAsBoolean, true), "!Cast error."},
      // The remaining cells of the table.
      {SQL_TYPE_DATE, 0, SET(SetAsSmallint, 2), "date:15020"},
      {SQL_TYPE_DATE, 0, SET(SetAsCurrency, 365279000), "date:51545"},
      {SQL_TYPE_TIME, 0, SET(SetAsSmallint, 5), "time:0"},
      {SQL_TYPE_TIME, 0, SET(SetAsDate, 5), "time:0"},
      {SQL_VARYING, 0, SET(SetAsDouble, -0.25), "vary:'-0.25'"},
      {SQL_VARYING, 0, SET(SetAsDateTime, 36527.0), "vary:'2000-01-02'"},
      {SQL_VARYING, 0, SET(SetAsDate, 36527), "vary:'2000-01-02'"},
      {SQL_VARYING, 0, SET(SetAsTime, 0), "vary:'00:00:00'"},
      {SQL_DOUBLE, 0, SET(SetAsDouble, -0.125), "d:-0.125"},
      {SQL_DOUBLE, 0, SET(SetAsDateTime, 36527.5), "d:36527.5"},
      {SQL_DOUBLE, 0, SET(SetAsSmallint, -2), "d:-2"},
      {SQL_DOUBLE, 0, SET(SetAsDate, 36527), "d:36527"},
      {SQL_DOUBLE, 0, SET(SetAsInt64, 9007199254740993LL), "d:9.00719925474099e+15"},
      {SQL_FLOAT, 0, SET(SetAsCurrency, 5000), "f:0.5"},
      {SQL_FLOAT, 0, SET(SetAsTime, 3), "f:3"},
      {SQL_D_FLOAT, 0, SET(SetAsInteger, -4), "f:-4"},
      {SQL_LONG, 0, SET(SetAsSmallint, -2), "l:-2"},
      {SQL_LONG, 0, SET(SetAsDate, 36527), "l:36527"},
      {SQL_SHORT, 0, SET(SetAsCurrency, 700007000), "!Cast error."},
      {SQL_SHORT, 0, SET(SetAsInt64, 65541), "!Cast error."},
      {SQL_SHORT, 0, SET(SetAsDate, -1), "s:-1"},
      {SQL_SHORT, 0, SET(SetAsDateTime, 2.9), "s:2"},
      {SQL_INT64, 0, SET(SetAsSmallint, -2), "q:-2"},
      {SQL_INT64, 0, SET(SetAsDate, -693593), "q:-693593"},
      {SQL_INT64, 0, SET(SetAsBoolean, true), "q:1"},
      {SQL_INT64, 0, SET(SetAsDateTime, 36527.9), "q:36527"},
      {SQL_BLOB, 0, SET(SetAsDateTime, 1), "!Cast error."},
      {SQL_BLOB, 0, SET(SetAsCurrency, 1), "!Cast error."},
      {SQL_BLOB, 0, SET(SetAsSmallint, 1), "!Cast error."},
      {SQL_BLOB, 0, SET(SetAsDate, 1), "!Cast error."},
      {SQL_BLOB, 0, SET(SetAsInt64, 1), "!Cast error."},
      {SQL_BLOB, 0, SET(SetAsTime, 1), "!Cast error."},
      {SQL_BLOB, 0, SET(SetAsBoolean, true), "!Cast error."},
      {SQL_ARRAY, 0, SET(SetAsString, "1"), "!Cast error."},
  });
  if (kHasBoolean) {
    // A two-byte boolean keeps the low 16 bits of an integer: 70000 - 65536 = 4464. Firebird's
    // one-byte boolean, tested below, stores 1 for the nonzero 5.
    RunTargets({{SQL_BOOLEAN, 0, SET(SetAsInteger, 70000), "s:4464"},
                {SQL_BOOLEAN, 0, SET(SetAsBoolean, true), "s:1"}});
  } else {
    // Where the level has no boolean the type is unknown as a target, so even the value 1 is
    // refused.
    RunTargets({{SQL_BOOLEAN, 0, SET(SetAsInteger, 1), "!Cast error."}});
  }
  // Firebird's one-byte boolean, at every level.
  RunTargets({{SQL_FB_BOOLEAN, 0, SET(SetAsInteger, 5), "b:1"},
              {SQL_FB_BOOLEAN, 0, SET(SetAsInteger, 0), "b:0"},
              {SQL_FB_BOOLEAN, 0, SET(SetAsString, "TRUE"), "b:1"},
              {SQL_FB_BOOLEAN, 0, SET(SetAsString, "false"), "b:0"},
              {SQL_FB_BOOLEAN, 0, SET(SetAsBoolean, true), "b:1"},
              {SQL_FB_BOOLEAN, 0, SET(SetAsString, "maybe"), "!parse"}});
}

// Truncation must not be fooled by binary fractions: 1.15 * 100 comes out slightly below 115 and
// 0.29 * 100 slightly below 29, yet 115 and 29 are expected. A real remainder is still dropped, so
// -1.29 at scale -1 gives -12.
TEST(ParamSetters, NegativeScaleMultipliesAndTruncatesTowardZero) {
  // The range is checked after scaling: 9 * 10^18 fits 64 bits and 10 * 10^18 does not; 4000 * 10
  // is too large for a SMALLINT. Currency already carries four places, so the factor is the
  // difference: at -2 it is divided by 100, at -5 multiplied by 10, which lets 214748364 through
  // as 2147483640 and refuses 214748365. Double targets ignore the scale, and text, date,
  // timestamp, float and blob targets refuse it.
  RunTargets({
      {SQL_INT64, -4, SET(SetAsCurrency, 12345), "q:12345"},
      {SQL_INT64, -4, SET(SetAsInteger, 3), "q:30000"},
      {SQL_INT64, -4, SET(SetAsTime, 2), "q:20000"},
      {SQL_INT64, -4, SET(SetAsBoolean, true), "q:10000"},
      {SQL_INT64, -4, SET(SetAsDouble, 1.15), "q:11500"},
      {SQL_INT64, -4, SET(SetAsDouble, -0.00005), "q:0"},
      {SQL_INT64, -4, SET(SetAsDouble, -0.00019), "q:-1"},
      {SQL_INT64, -4, SET(SetAsString, "2.5"), "q:25000"},
      {SQL_INT64, -4, SET(SetAsString, "abc"), "!parse"},
      {SQL_INT64, -18, SET(SetAsDouble, 0.5), "q:500000000000000000"},
      {SQL_INT64, -18, SET(SetAsInteger, 9), "q:9000000000000000000"},
      {SQL_INT64, -18, SET(SetAsInteger, 10), "!Cast error."},  // past 64 bits
      {SQL_INT64, -2, SET(SetAsCurrency, INT64_MAX), "q:92233720368547758"},
      {SQL_QUAD, -2, SET(SetAsInteger, 1), "q:100"},
      {SQL_LONG, -2, SET(SetAsDouble, 1.15), "l:115"},
      {SQL_LONG, -2, SET(SetAsDouble, 0.29), "l:29"},
      {SQL_LONG, -2, SET(SetAsDouble, -0.005), "l:0"},
      {SQL_LONG, -2, SET(SetAsDateTime, 1.5), "l:150"},
      {SQL_LONG, -2, SET(SetAsInteger, 5), "l:500"},
      {SQL_LONG, -2, SET(SetAsCurrency, -12399), "l:-123"},
      {SQL_LONG, -2, SET(SetAsInteger, 30000000), "!Cast error."},  // past 32 bits
      {SQL_SHORT, -1, SET(SetAsSmallint, 7), "s:70"},
      {SQL_SHORT, -1, SET(SetAsDouble, -1.29), "s:-12"},
      {SQL_SHORT, -1, SET(SetAsInteger, 4000), "!Cast error."},
      {SQL_DOUBLE, -2, SET(SetAsInteger, 5), "d:5"},
      {SQL_DOUBLE, -2, SET(SetAsDouble, 1.15), "d:1.15"},
      {SQL_DOUBLE, -2, SET(SetAsCurrency, 15000), "d:1.5"},
      {SQL_DOUBLE, -2, SET(SetAsString, "-2.25"), "d:-2.25"},
      {SQL_TEXT, -2, SET(SetAsInteger, 1), "!Unexpected error.: Cast error."},
      {SQL_TYPE_DATE, -2, SET(SetAsDate, 1), "!Unexpected error.: Cast error."},
      {SQL_FLOAT, -2, SET(SetAsDouble, 1), "!Unexpected error.: Cast error."},
      {SQL_INT64, -19, SET(SetAsInteger, 1), "!Unexpected error.: Cast error."},
      {SQL_INT64, -2, SET(SetAsDate, 3), "q:300"},
      {SQL_INT64, -2, SET(SetAsSmallint, -3), "q:-300"},
      {SQL_INT64, -2, SET(SetAsInt64, -92233720368547758LL), "q:-9223372036854775800"},
      {SQL_INT64, -2, SET(SetAsDateTime, -1.999), "q:-199"},
      {SQL_QUAD, -2, SET(SetAsDouble, 2.5), "q:250"},
      {SQL_QUAD, -2, SET(SetAsCurrency, 25000), "q:250"},
      {SQL_SHORT, -1, SET(SetAsCurrency, 15500), "s:15"},
      {SQL_SHORT, -1, SET(SetAsBoolean, true), "s:10"},
      // Currency at scales finer than its own four places.
      {SQL_INT64, -6, SET(SetAsCurrency, -12345), "q:-1234500"},
      {SQL_INT64, -18, SET(SetAsCurrency, 92233), "q:9223300000000000000"},
      {SQL_INT64, -18, SET(SetAsCurrency, -92234), "!Cast error."},
      {SQL_INT64, -4, SET(SetAsCurrency, INT64_MIN), "q:-9223372036854775808"},
      {SQL_LONG, -3, SET(SetAsCurrency, -12399), "l:-1239"},
      {SQL_LONG, -5, SET(SetAsCurrency, 214748364), "l:2147483640"},
      {SQL_LONG, -5, SET(SetAsCurrency, 214748365), "!Cast error."},
      {SQL_LONG, -2, SET(SetAsTime, 7), "l:700"},
      {SQL_LONG, -2, SET(SetAsString, "-1.15"), "l:-115"},
      {SQL_DOUBLE, -2, SET(SetAsDateTime, 1.25), "d:1.25"},
      {SQL_DOUBLE, -2, SET(SetAsTime, 9), "d:9"},
      {SQL_BLOB, -2, SET(SetAsInteger, 1), "!Unexpected error.: Cast error."},
      {SQL_TIMESTAMP, -2, SET(SetAsDouble, 1), "!Unexpected error.: Cast error."},
  });
}

// Firebird converts neither a SMALLINT to a BOOLEAN column nor the other
// way, so a boolean takes the type the server described for its marker.
TEST(ParamSetters, ServerBooleanMarkerBindsFirebirdsBoolean) {
  TSQLParams p;
  p.ParseSQL("INSERT INTO T (S, B) VALUES (?, ?)");
  // One description per marker, in marker order. It has to follow ParseSQL, since it applies to
  // the markers that parse found.
  p.MarkServerTypes({Described(SQL_SHORT), Described(SQL_FB_BOOLEAN, 0, 1)});
  p.SetAsBoolean(0, true);
  p.SetAsBoolean(1, true);
  // Where the level has a boolean type of its own, that one is bound even though the server
  // described Firebird's; the description decides only at levels without one.
  const int16_t expected = kHasBoolean ? SQL_BOOLEAN : SQL_FB_BOOLEAN;
  EXPECT_EQ(VarOf(p, 0).sqltype, (kHasBoolean ? SQL_BOOLEAN : SQL_SHORT) | 1);
  EXPECT_EQ(VarOf(p, 1).sqltype, expected | 1);
  // The two types also differ in size, which the prefix shows: s is a two-byte value and b a
  // single byte.
  EXPECT_EQ(Stored(p, 1), kHasBoolean ? "s:1" : "b:1");
  EXPECT_EQ(p.GetFieldType(1), mftBoolean);
  // A new text forgets what the server said of the old one.
  p.ParseSQL("SELECT ? FROM RDB$DATABASE");
  p.SetAsBoolean(0, false);
  EXPECT_EQ(VarOf(p, 0).sqltype, (kHasBoolean ? SQL_BOOLEAN : SQL_SHORT) | 1);
}

TEST(ParamSetters, LaterSettersConvertIntoTheTypeTheFirstOneFixed) {
  TSQLParams p;
  p.ParseSQL(":a, :b");
  p.SetAsInteger(0, 5);
  // The integer type stays although a string is passed, so the text is parsed and cut to 7. The
  // order of the first calls therefore decides how later values are stored.
  p.SetAsString(0, "7.9");
  EXPECT_EQ(Stored(p, 0), "l:7");
  EXPECT_EQ(VarOf(p, 0).sqltype, SQL_LONG | 1);
  // A failed conversion keeps the type and the previous value.
  EXPECT_EQ(Failure([&] { p.SetAsString(0, "seven"); }), "!parse");
  EXPECT_EQ(Stored(p, 0), "l:7");
  p.SetAsDate(1, 36527);
  p.SetNull(1, true);
  // The null parameter is still a date, and a date takes no boolean. The failed call must not
  // clear the null state either, or the parameter would be sent with a value nobody set.
  EXPECT_EQ(Failure([&] { p.SetAsBoolean(1, true); }), "!Cast error.");
  EXPECT_EQ(Stored(p, 1), "null");
  EXPECT_EQ(VarOf(p, 1).sqltype, SQL_TYPE_DATE | 1);
  // A failure on a fresh parameter still fixes the type of that call.
  TSQLParams q;
  q.ParseSQL("?");
  // 10^12 days lies far outside the calendar, so the conversion fails. The type is fixed before
  // the value is converted, which is why the timestamp type remains while the value is still null.
  EXPECT_EQ(Failure([&] { q.SetAsDateTime(0, 1e12); }), "!parse");
  EXPECT_EQ(VarOf(q, 0).sqltype, SQL_TIMESTAMP | 1);
  EXPECT_EQ(Stored(q, 0), "null");
}

// With the server's description of a marker, a value of the setter's own
// type that the described type holds exactly is bound in the described type;
// any other value goes in the type the first setter fixed, as without a
// description. The described type never shows in GetFieldType.
TEST(ParamServerTypes, ExactValuesTakeTheDescribedTypeAndOthersTheFixedOne) {
  // Holds the server's description, one setter call and the outcome. The prefix in the stored text
  // shows which type was used, such as s for a described SMALLINT and l for the setter's own
  // INTEGER.
  struct Case {
    XSQLVAR described;
    const char* call;
    std::function<void(TSQLParams&)> set;
    std::string stored;
  };
  // The padding that fills "K1" up to the 20 bytes of the described CHAR.
  const std::string pad18(18, ' ');
  // A value takes the described type only if nothing is lost. Currency 12300 is 1.23 and fits two
  // places as 123, while 12345 is 1.2345 and stays currency. 30000000 at scale -2 would be
  // 3000000000, too large for 32 bits, so it goes as int64. With four bytes a character, a UTF8
  // length of 8 holds two characters, so "abc" is too long although it has three bytes.
  const std::vector<Case> cases = {
      // Integers into integer columns they fit, scaled or not.
      {Described(SQL_SHORT, 0, 2), SET(SetAsInteger, 1234), "s:1234"},
      {Described(SQL_SHORT, 0, 2), SET(SetAsInteger, 40000), "l:40000"},
      {Described(SQL_LONG, 0, 4), SET(SetAsSmallint, -7), "l:-7"},
      {Described(SQL_INT64, -2, 8), SET(SetAsInteger, -5), "q:-500"},
      {Described(SQL_LONG, -2, 4), SET(SetAsInt64, 30000000), "q:30000000"},
      {Described(SQL_INT64, 0, 8), SET(SetAsInt64, INT64_MIN), "q:-9223372036854775808"},
      // Currency: no more places than the column's scale, in its storage.
      {Described(SQL_INT64, -2, 8), SET(SetAsCurrency, 12300), "q:123"},
      {Described(SQL_INT64, -2, 8), SET(SetAsCurrency, 12345), "q:12345"},
      {Described(SQL_INT64, -6, 8), SET(SetAsCurrency, -12345), "q:-1234500"},
      {Described(SQL_SHORT, -2, 2), SET(SetAsCurrency, 3276700), "s:32767"},
      {Described(SQL_SHORT, -2, 2), SET(SetAsCurrency, 3276800), "q:3276800"},
      {Described(SQL_INT64, -18, 8), SET(SetAsCurrency, 10000000), "q:10000000"},
      {Described(SQL_DOUBLE, 0, 8), SET(SetAsCurrency, 10000), "q:10000"},
      // Text: ASCII that the column holds; CHAR blank padded.
      {Described(SQL_VARYING, 0, 10, 0), SET(SetAsString, "abc"), "vary/10:'abc'"},
      {Described(SQL_VARYING, 0, 3, 0), SET(SetAsString, "abcd"), "text:'abcd'"},
      {Described(SQL_TEXT, 0, 20, 0), SET(SetAsString, "K1"), "text:'K1" + pad18 + "'"},
      {Described(SQL_VARYING, 0, 10, 0), SET(SetAsString, ""),
       "text:'" + std::string(1, '\0') + "'"},
      {Described(SQL_VARYING, 0, 10, 0), SET(SetAsString, "\xc3\xa9"), "text:'\xc3\xa9'"},
      // UTF8 (4): sqllen counts four bytes a character.
      {Described(SQL_VARYING, 0, 8, 4), SET(SetAsString, "ab"), "vary/8:'ab'"},
      {Described(SQL_VARYING, 0, 8, 4), SET(SetAsString, "abc"), "text:'abc'"},
      {Described(SQL_TEXT, 0, 8, 4), SET(SetAsString, "ab"), "text:'ab'"},
      // OCTETS pads with zeros: its CHAR keeps the old way, its VARCHAR not.
      {Described(SQL_TEXT, 0, 4, 1), SET(SetAsString, "ab"), "text:'ab'"},
      {Described(SQL_VARYING, 0, 6, 1), SET(SetAsString, "ab"), "vary/6:'ab'"},
      // A text for a number column goes as text for the server to convert.
      {Described(SQL_LONG, 0, 4), SET(SetAsString, "12"), "text:'12'"},
      {Described(SQL_TIMESTAMP, 0, 8), SET(SetAsDateTime, 1.5), "ts:15019,432000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The same call runs with and without a description, because the field type callers see must
    // be equal in both cases even when the bound type differs.
    TSQLParams plain, described;
    plain.ParseSQL("?");
    described.ParseSQL("?");
    described.MarkServerTypes({c.described});
    c.set(plain);
    c.set(described);
    EXPECT_EQ(Stored(described, 0), c.stored);
    EXPECT_EQ(described.GetFieldType(0), plain.GetFieldType(0));
  }
}

// The type the first setter fixed stays what later values convert into when
// they do not fit the described type: a value of another setter, one with
// more places, one out of range; and a failing conversion leaves the value
// bound before it readable.
TEST(ParamServerTypes, ValuesThatDoNotFitGoInTheFixedTypeAsBefore) {
  TSQLParams p;
  p.ParseSQL("?, ?, ?");
  // Three columns for three kinds of misfit: too many decimal places, a number out of range and a
  // text that is too long.
  p.MarkServerTypes(
      {Described(SQL_INT64, -2, 8), Described(SQL_SHORT, 0, 2), Described(SQL_VARYING, 0, 4, 0)});
  p.SetAsCurrency(0, 12300);
  EXPECT_EQ(Stored(p, 0), "q:123");
  // The scale has to follow the stored number: 123 means 1.23 at scale -2, but at the currency
  // scale of -4 the server would read 0.0123.
  EXPECT_EQ(VarOf(p, 0).sqlscale, -2);
  p.SetAsCurrency(0, 12345);
  EXPECT_EQ(Stored(p, 0), "q:12345");
  // The value 1.2345 needs four places, so number and scale both go back to the currency form.
  EXPECT_EQ(VarOf(p, 0).sqlscale, -4);
  // A later integer converts into the fixed currency, not the column.
  p.SetAsInteger(0, 2);
  EXPECT_EQ(Stored(p, 0), "q:20000");
  EXPECT_EQ(VarOf(p, 0).sqlscale, -4);
  // 100 is 0.01 and fits two places again, stored as 1. The choice is made anew for each value, so
  // a parameter can switch back and forth between executions.
  p.SetAsCurrency(0, 100);
  EXPECT_EQ(Stored(p, 0), "q:1");
  EXPECT_EQ(VarOf(p, 0).sqlscale, -2);
  EXPECT_EQ(p.GetFieldType(0), mftNumeric);

  p.SetAsInteger(1, 5);
  EXPECT_EQ(Stored(p, 1), "s:5");
  EXPECT_EQ(p.GetFieldType(1), mftInteger);
  EXPECT_EQ(Failure([&] { p.SetAsString(1, "seven"); }), "!parse");
  EXPECT_EQ(Stored(p, 1), "s:5");
  EXPECT_EQ(p.GetFieldType(1), mftInteger);
  // A string is not the setter that fixed this type, so it is converted into the fixed INTEGER and
  // not into the described SMALLINT.
  p.SetAsString(1, "70000");
  EXPECT_EQ(Stored(p, 1), "l:70000");

  // Exactly four bytes still fit the described VARCHAR. Five do not and go as plain text, and
  // three go back into the column's type.
  p.SetAsString(2, "abcd");
  EXPECT_EQ(Stored(p, 2), "vary/4:'abcd'");
  p.SetAsString(2, "abcde");
  EXPECT_EQ(Stored(p, 2), "text:'abcde'");
  p.SetAsString(2, "xyz");
  EXPECT_EQ(Stored(p, 2), "vary/4:'xyz'");
  // A text read back from the parameter itself is copied the old way.
  p.SetAsString(2, p.RawTextView(2).substr(1));
  EXPECT_EQ(Stored(p, 2), "text:'yz'");
  // Null keeps the field type a string had fixed, whichever of the two bound types was used last.
  p.SetNull(2, true);
  EXPECT_EQ(Stored(p, 2), "null");
  EXPECT_EQ(p.GetFieldType(2), mftChar);
}

// Markers sharing a name share one value: they take the described type only
// when the server described every one of them alike.
TEST(ParamServerTypes, SharedNamesTakeTheDescribedTypeOnlyWhenAllAgree) {
  TSQLParams alike, unlike;
  alike.ParseSQL(":a, :b, :a");
  unlike.ParseSQL(":a, :b, :a");
  // Markers 0 and 2 share :a and are described alike, while :b between them has another type.
  // Agreement is thus judged per name and not over the whole statement.
  alike.MarkServerTypes(
      {Described(SQL_SHORT, 0, 2), Described(SQL_LONG, 0, 4), Described(SQL_SHORT, 0, 2)});
  unlike.MarkServerTypes(
      {Described(SQL_SHORT, 0, 2), Described(SQL_LONG, 0, 4), Described(SQL_VARYING, 0, 10)});
  // The value is set through the last marker, so the check at index 0 also shows that the chosen
  // type reached the first one.
  for (TSQLParams* p : {&alike, &unlike}) p->SetAsInteger(2, 9);
  EXPECT_EQ(Stored(alike, 0), "s:9");
  EXPECT_EQ(Stored(alike, 2), "s:9");
  EXPECT_EQ(Stored(unlike, 0), "l:9");
  EXPECT_EQ(Stored(unlike, 2), "l:9");
  // 100000 does not fit a SMALLINT, so both markers change to INTEGER together. They point at one
  // block, and a type changed in only one descriptor would make the other misread it.
  alike.SetAsInteger(0, 100000);
  EXPECT_EQ(Stored(alike, 2), "l:100000");
  alike.SetAsInteger(0, 1);
  EXPECT_EQ(Stored(alike, 2), "s:1");
  // After switching between two and four bytes the descriptors must still share one block.
  EXPECT_EQ(VarOf(alike, 2).sqldata, VarOf(alike, 0).sqldata);
}

// Text is stored straight from the caller's bytes; bytes that lie in the
// parameter's own block (its value read back as a view) must survive the
// block being resized under them.
TEST(ParamSetters, TextReadBackFromTheSameParameterIsStoredWhole) {
  // from and count cut a piece out of the stored text; that piece is then written back to the
  // parameter it came from.
  struct Case {
    const char* first;
    size_t from, count;
    const char* stored;
  };
  // The first row takes 30 of 36 characters from offset 3, so source and target overlap and the
  // block shrinks. The second writes back the whole text, where source and target are the same
  // bytes, and the third keeps just the last byte.
  for (const Case& c : {Case{"abcdefghijklmnopqrstuvwxyz0123456789", 3, 30,
                             "text:'defghijklmnopqrstuvwxyz0123456'"},
                        Case{"short", 0, 5, "text:'short'"}, Case{"xy", 1, 1, "text:'y'"}}) {
    SCOPED_TRACE(c.first);
    TSQLParams p;
    p.ParseSQL(":a = :a");
    p.SetAsString(0, c.first);
    // substr on a view copies nothing, so the argument points into the block about to be resized.
    // Going through marker 1 adds that the two markers share this block, so the overlap must be
    // noticed by address and not by parameter index.
    p.SetAsString(1, p.RawTextView(0).substr(c.from, c.count));
    EXPECT_EQ(Stored(p, 0), c.stored);
    EXPECT_EQ(Stored(p, 1), c.stored);
  }
}

}  // namespace
}  // namespace quz
