// Command-line parameter values and the marker numbers they go to: the scan
// must agree with the driver's parameter area, or values land in the wrong
// marker.
#include <gtest/gtest.h>

#include "ParamBinding.h"
#include "ToolError.h"

namespace quz::sql {
namespace {

using Names = std::vector<std::string>;

TEST(ParamScan, MarkersFoundAsTheDriverFindsThem) {
  struct Case {
    const char* sql;
    Names markers;
  } cases[] = {
      {"select * from t where a = :a and b = ?", {"a", ""}},
      {"select ':x', \":y\" from t where c = :c", {"c"}},
      {"select 1 from t -- :not\nwhere d = :d", {"d"}},
      {"select /* :not ? */ :e from t", {"e"}},
      {"update t set a = :A, b = :a_2", {"A", "a_2"}},
      {"select 'it''s :no' from t where f = :f", {"f"}},
      {"select 1 from t where g = :", {""}},
      // A body keeps its variables: nothing after "begin" is a marker.
      {"execute block (x int = :x) as declare y int; begin y = :x; end", {"x"}},
      {"create procedure p as begin select 1 from t where a = :v into :v; end", {}},
      // "begin" inside a longer word is no body.
      {"select beginning from t where a = :a", {"a"}},
      {"select 1 from t where a = ? and b = ?", {"", ""}},
      // A colon right after a digit separates array bounds.
      {"select a[1:2] from t where x = :x", {"x"}},
      {"select 1 from t where a = 1:b", {}},
      // A line comment ends at a carriage return too; a block comment keeps
      // the tokens on its two sides apart.
      {"select 1 from t -- :no\rwhere e = :e", {"e"}},
      {"select 1 from t where a =/**/:a", {"a"}},
      {"/* c */ begin :x end", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanMarkers(c.sql), c.markers) << c.sql;
}

// The driver refuses these texts before the server sees them; the scan,
// being the driver's own, refuses them the same way and names why.
TEST(ParamScan, TextsTheDriverRefusesAreRefusedBeforeTheRun) {
  struct Case {
    std::string sql;
    const char* message;
  } cases[] = {
      {"select :a from t /* never closed", "/*"},
      {"select :" + std::string(300, 'n') + " from t", "too big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql.substr(0, 40));
    try {
      ScanMarkers(c.sql);
      ADD_FAILURE() << "accepted";
    } catch (const EUsageError& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
  }
}

TEST(ParamBinding, NameValueArgumentsParsed) {
  EXPECT_EQ(ParseParamBinding("id=5").Name, "id");
  EXPECT_EQ(ParseParamBinding("id=5").Value, "5");
  EXPECT_EQ(ParseParamBinding("note=a=b").Value, "a=b");
  EXPECT_EQ(ParseParamBinding("empty=").Value, "");
  EXPECT_FALSE(NullParamBinding("gone").Value.has_value());
  for (const char* bad : {"novalue", "=5", "bad-name=1", "sp ace=1"})
    EXPECT_THROW(ParseParamBinding(bad), EUsageError) << bad;
  EXPECT_THROW(NullParamBinding("no-way"), EUsageError);
}

TEST(ParamBinding, NamesBindEveryMarkerOfThatNameAndNumbersTheUnnamedOnes) {
  const std::vector<TParamBinding> bindings = {
      {"id", "1"}, {"2", "second"}, {"1", "first"}, {"NOTE", std::nullopt}};
  const auto bound = BindMarkers({"ID", "", "note", "", "id"}, bindings);
  ASSERT_EQ(bound.size(), 5u);
  EXPECT_EQ(bound[0].Number, 1);
  EXPECT_EQ(bound[0].Binding->Value, "1");
  EXPECT_EQ(bound[1].Binding->Value, "first");
  EXPECT_FALSE(bound[2].Binding->Value.has_value());
  EXPECT_EQ(bound[3].Number, 4);
  EXPECT_EQ(bound[3].Binding->Value, "second");
  EXPECT_EQ(bound[4].Binding->Value, "1");
}

TEST(ParamBinding, LaterBindingOfANameWins) {
  const std::vector<TParamBinding> bindings = {{"id", "1"}, {"id", "2"}};
  EXPECT_EQ(BindMarkers({"id"}, bindings)[0].Binding->Value, "2");
}

TEST(ParamBinding, MarkerWithoutValueNamedInTheError) {
  try {
    BindMarkers({"id", "missing"}, {{"id", "1"}});
    FAIL() << "no error";
  } catch (const EUsageError& e) {
    EXPECT_NE(e.Message().find(":missing"), std::string::npos) << e.Message();
  }
  EXPECT_THROW(BindMarkers({""}, {{"id", "1"}}), EUsageError);
}

}  // namespace
}  // namespace quz::sql
