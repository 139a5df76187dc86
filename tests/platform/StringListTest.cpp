// The string list: joined text and its splitting, name=value lookups with
// names compared without regard to case, and the change event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Exception.h"
#include "StringList.h"

namespace quz {
namespace {

TEST(StringList, SetTextSplitsAtEveryKindOfLineBreak) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"", {}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(list.Lines(), c.lines) << "text: " << testing::PrintToString(c.text);
  }
}

TEST(StringList, TextEndsEveryLineWithCarriageReturnAndLineFeed) {
  TStringList list{"sql_dialect=3", "lc_ctype=NONE", "sql_role_name="};
  EXPECT_EQ(list.Text(), "sql_dialect=3\r\nlc_ctype=NONE\r\nsql_role_name=\r\n");
  TStringList back;
  back.SetText(list.Text());
  EXPECT_EQ(back.Lines(), list.Lines());
}

TEST(StringList, NameLookupIgnoresCaseTakesTheFirstMatchAndNeedsAnEqualsSign) {
  TStringList list{"user_name", "LC_CTYPE=win1252", "lc_ctype=NONE", "password=a=b"};
  EXPECT_EQ(list.IndexOfName("user_name"), -1);
  EXPECT_EQ(list.IndexOfName("lc_ctype"), 1);
  EXPECT_EQ(list.Value("Lc_Ctype"), "win1252");
  EXPECT_EQ(list.Value("password"), "a=b");
  EXPECT_EQ(list.Value("missing"), "");
}

TEST(StringList, EveryChangeFiresTheEventButACopyDoesNotTakeIt) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&changes] { ++changes; };
  list.Add("a");
  list.Put(0, "b");
  list.Insert(0, "c");
  list.Delete(1);
  list.SetText("x\ry");
  list.Assign(TStringList{"z"});
  list.Clear();
  EXPECT_EQ(changes, 7);
  TStringList copy(list);
  copy.Add("w");
  EXPECT_EQ(changes, 7);
}

TEST(StringList, IndexOutsideTheLinesIsAListError) {
  TStringList list{"a"};
  EXPECT_THROW(list[1], EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
  EXPECT_THROW(list.Insert(2, "b"), EListError);
  list.Insert(1, "b");
  EXPECT_EQ(list[1], "b");
}

}  // namespace
}  // namespace quz
