// Parameters bound in the types the server describes for their markers,
// against the real engine. Each case is a run of values for one marker,
// inserted twice: once by a statement as prepared (values that fit go in the
// described type) and once by a statement whose description was forgotten
// after the prepare (every value goes in the type its first setter fixed and
// the server converts it, as before the description was used). The rows
// stored and the failures reported must be the same, byte for byte; a few
// expectations pin what the server's own conversion does (rounding a
// four-place currency into NUMERIC(15,2)) and that the prepared side really
// bound the described type.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComponentFixture.h"
#include "Exception.h"
#include "XoQuz.h"
#include "XoQuzStatement.h"

namespace quz {
namespace {

using testing::UseEmbedded;

using TSet = std::function<void(TSQLParams&, uint16_t)>;

TSet Integer(int32_t value) {
  return [=](TSQLParams& p, uint16_t i) { p.SetAsInteger(i, value); };
}
TSet Smallint(int16_t value) {
  return [=](TSQLParams& p, uint16_t i) { p.SetAsSmallint(i, value); };
}
TSet Int64(int64_t value) {
  return [=](TSQLParams& p, uint16_t i) { p.SetAsInt64(i, value); };
}
TSet Currency(int64_t value) {
  return [=](TSQLParams& p, uint16_t i) { p.SetAsCurrency(i, value); };
}
TSet Text(std::string value) {
  return [=](TSQLParams& p, uint16_t i) { p.SetAsString(i, value); };
}
TSet Stamp(int32_t date, uint32_t time) {
  return [=](TSQLParams& p, uint16_t i) { p.SetAsTimeStamp(i, {date, time}); };
}
TSet DateTime(double value) {
  return [=](TSQLParams& p, uint16_t i) { p.SetAsDateTime(i, value); };
}
TSet Null() {
  return [](TSQLParams& p, uint16_t i) { p.SetNull(i, true); };
}

// What one side saw: per value "ok" or "!" and the message of the failure,
// the type the marker's descriptor was bound in (type:scale), and the rows
// stored ("step=value", one column after another).
struct TSide {
  std::vector<std::string> Outcomes;
  std::vector<std::string> Bound;
  std::vector<std::string> Rows;
};

class ParamsServerTypes : public testing::ConnectedSuite {
 protected:
  static void SetUpTestSuite() {
    if (!testing::ClientLoadsAtThisLevel()) return;
    file_ = new test::TestDatabase();
    file_->Run(
        "CREATE TABLE T (SIDE INTEGER, STEP INTEGER, I INTEGER, I2 INTEGER, S SMALLINT, "
        "S2 SMALLINT, B BIGINT, N NUMERIC(15,2), N4 NUMERIC(4,2), N18 NUMERIC(18,6), "
        "V VARCHAR(5), C CHAR(5), VU VARCHAR(3) CHARACTER SET UTF8, "
        "CU CHAR(3) CHARACTER SET UTF8, VW VARCHAR(5) CHARACTER SET WIN1252, TS TIMESTAMP);\n"
        "COMMIT;\n");
  }
  static void TearDownTestSuite() {
    delete file_;
    file_ = nullptr;
  }
  void SetUp() override {
    QUZ_NEEDS_ATTACHMENT();
    Connect(file_->Path());
  }

  std::unique_ptr<TXoQuzStatement> NewStatement(const std::string& sql) const {
    auto statement = ConnectedSuite::NewStatement(sql);
    // A failing insert must not take the other rows with it.
    statement->OnError = etmStayIn;
    return statement;
  }

  // Inserts one row per value into `columns` (markers `markers`, the first
  // of which takes the value) on side `side`; side 2 forgets the server's
  // description after the prepare.
  TSide Run(int side, const std::string& columns, const std::string& markers,
            const std::vector<TSet>& values) {
    TSide seen;
    auto insert =
        NewStatement("INSERT INTO T (SIDE, STEP, " + columns + ") VALUES (?, ?, " + markers + ")");
    insert->Prepare();
    TSQLParams& params = insert->Parameters();
    if (side == 2) params.MarkServerTypes({});
    for (size_t k = 0; k < values.size(); ++k) {
      params.SetAsInteger(0, side + 100 * serial_);
      params.SetAsInteger(1, static_cast<int32_t>(k));
      std::string outcome = "ok";
      try {
        // A setter that fails records no type.
        seen.Bound.push_back("-");
        values[k](params, 2);
        seen.Bound.pop_back();
        const XSQLVAR& v = params.GetXSQLDA()->sqlvar[2];
        seen.Bound.push_back(std::to_string(v.sqltype & ~1) + ":" + std::to_string(v.sqlscale));
        insert->Execute();
      } catch (const Exception& e) {
        outcome = "!" + e.Message();
      }
      seen.Outcomes.push_back(outcome);
    }
    insert.reset();
    auto select = NewStatement("SELECT STEP, " + columns + " FROM T WHERE SIDE = " +
                               std::to_string(side + 100 * serial_) + " ORDER BY STEP");
    select->Open(true);
    while (!select->Eof()) {
      const TSQLResult& row = select->CurrentResult();
      std::string line = std::to_string(row.GetAsInteger(0)) + "=";
      for (uint16_t c = 1; c < row.FieldCount(); ++c) {
        const TMetaFieldType type = row.GetFieldType(c);
        // Texts with every byte (a CHAR's blanks), other values as text.
        line += (c > 1 ? "|" : "") + (row.IsNull(c) ? std::string("<null>")
                                      : type == mftChar || type == mftVarchar ? row.RawText(c)
                                                                              : row.GetAsString(c));
      }
      seen.Rows.push_back(line);
      select->Next();
    }
    return seen;
  }

  // Both sides of one case; their outcomes and rows compared.
  std::pair<TSide, TSide> Compare(const std::string& columns, const std::string& markers,
                                  const std::vector<TSet>& values) {
    ++serial_;
    TSide described = Run(1, columns, markers, values);
    TSide forgotten = Run(2, columns, markers, values);
    EXPECT_EQ(described.Outcomes, forgotten.Outcomes);
    EXPECT_EQ(described.Rows, forgotten.Rows);
    return {described, forgotten};
  }

  static test::TestDatabase* file_;
  // Numbers the cases of the suite, which share one table.
  static int serial_;
};

test::TestDatabase* ParamsServerTypes::file_ = nullptr;
int ParamsServerTypes::serial_ = 0;

std::string Ok() { return "ok"; }

// Values that fit go in the described type; the ones that do not (more
// places than the column's scale, out of the storage's range, a later
// setter of another family) reach the server in the fixed type, which
// converts, rounds and refuses them as before.
TEST_F(ParamsServerTypes, NumbersStoreAndFailAlikeWithAndWithoutTheDescription) {
  struct Case {
    const char* column;
    std::vector<TSet> values;
  };
  const std::vector<Case> cases = {
      {"N",
       {Currency(12300), Currency(12345), Currency(12355), Currency(-12355), Integer(2),
        Currency(100), Null(), Currency(922337203685477), Currency(-9223372036854775807LL)}},
      {"N4", {Currency(3276700), Currency(3276800), Currency(99999), Currency(-3276800)}},
      {"N18", {Currency(-12345), Currency(9223372036854775807LL), Currency(1)}},
      {"S", {Integer(5), Integer(40000), Integer(-32768), Text("12"), Smallint(7)}},
      {"S", {Smallint(-3), Integer(70000), Null(), Smallint(32767)}},
      {"I", {Int64(7), Int64(3000000000LL), Int64(-2147483648LL), Integer(9)}},
      {"B", {Integer(-1), Int64(INT64_MIN), Currency(12345)}},
      {"N", {Int64(12), Int64(INT64_MAX), Smallint(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Compare(c.column, "?", c.values);
  }
}

// The server's rounding of a four-place currency into NUMERIC(15,2) is what
// the host keeps seeing; a two-place one goes in the column's own scale.
TEST_F(ParamsServerTypes, ACurrencyWithMorePlacesThanTheColumnIsRoundedByTheServer) {
  const auto [described, forgotten] =
      Compare("N", "?", {Currency(12300), Currency(12345), Currency(12355), Currency(-12355)});
  ASSERT_EQ(described.Rows.size(), 4u);
  EXPECT_EQ(described.Rows[0], "0=1.23");
  EXPECT_EQ(described.Rows[1], "1=1.23");
  EXPECT_EQ(described.Rows[2], "2=1.24");
  EXPECT_EQ(described.Rows[3], "3=-1.24");
  const std::string int64 = std::to_string(SQL_INT64);
  EXPECT_EQ(described.Bound,
            (std::vector<std::string>{int64 + ":-2", int64 + ":-4", int64 + ":-4", int64 + ":-4"}));
  EXPECT_EQ(forgotten.Bound[0], int64 + ":-4");
}

TEST_F(ParamsServerTypes, OutOfRangeNumbersFailWithTheServersMessage) {
  const auto [described, forgotten] = Compare("S", "?", {Integer(40000), Integer(5)});
  ASSERT_EQ(described.Outcomes.size(), 2u);
  EXPECT_NE(described.Outcomes[0].find("numeric overflow"), std::string::npos)
      << described.Outcomes[0];
  EXPECT_EQ(described.Outcomes[1], Ok());
  EXPECT_EQ(described.Bound[1], std::to_string(SQL_SHORT) + ":0");
  EXPECT_EQ(forgotten.Bound[1], std::to_string(SQL_LONG) + ":0");
}

// Texts: ASCII that the column holds goes in the described VARCHAR or CHAR;
// too long a text, an empty one, one with bytes above 127 and every text for
// a CHAR of a multi-byte character set go as before. Trailing blanks beyond
// the length are the server's to cut.
TEST_F(ParamsServerTypes, TextsStoreAndFailAlikeWithAndWithoutTheDescription) {
  struct Case {
    const char* column;
    std::vector<TSet> values;
  };
  const std::vector<Case> cases = {
      {"V",
       {Text("abc"), Text("abcde"), Text("abcdef"), Text("abc   "), Text(""), Text("a\xe9"), Null(),
        Text("z"), Integer(12345), Integer(123456)}},
      {"C", {Text("ab"), Text("abcde"), Text("abcdef"), Text("abcde  "), Text("")}},
      {"VU",
       {Text("abc"), Text("abcd"), Text("\xc3\xa9"), Text("\xc3\xa9\xc3\xa9\xc3\xa9"),
        Text("\xff")}},
      {"CU", {Text("ab"), Text("abcd")}},
      {"VW", {Text("abc"), Text("\xe9"), Text("abcdef")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Compare(c.column, "?", c.values);
  }
  const auto [described, forgotten] = Compare("C", "?", {Text("ab"), Text("abcdef")});
  EXPECT_EQ(described.Rows, (std::vector<std::string>{"0=ab   "}));
  EXPECT_NE(described.Outcomes[1].find("string right truncation"), std::string::npos)
      << described.Outcomes[1];
  EXPECT_EQ(described.Bound[0], std::to_string(SQL_TEXT) + ":0");
  const auto [varchar, plain] = Compare("V", "?", {Text("abc")});
  EXPECT_EQ(varchar.Bound[0], std::to_string(SQL_VARYING) + ":0");
  EXPECT_EQ(plain.Bound[0], std::to_string(SQL_TEXT) + ":0");
}

TEST_F(ParamsServerTypes, TimestampsStoreAlike) {
  Compare("TS", "?",
          {Stamp(51544, 0), Stamp(51544, 863999990), DateTime(36526.75), Integer(36527),
           Stamp(400, 1), Null()});
}

// Markers sharing a name share one value: alike columns take the described
// type together, unlike ones keep the fixed type; the rows agree either way.
TEST_F(ParamsServerTypes, NamedMarkersUsedTwiceStoreAlike) {
  Compare("S, S2", ":X, :X", {Integer(7), Integer(40000), Integer(-2)});
  Compare("I, S", ":X, :X", {Integer(7), Integer(40000), Integer(-2)});
  Compare("V, C", ":X, :X", {Text("ab"), Text("abcdef"), Text("xyz")});
}

}  // namespace
}  // namespace quz
