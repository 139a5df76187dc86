// The string list: joined text and its splitting, name=value lookups with
// names compared without regard to case, and the change event.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Exception.h"
#include "StringList.h"

namespace quz {
namespace {

// Covers the three break forms CR LF, LF and CR, alone and doubled. The break after the last line
// ends that line and opens no further one, so "a\rb\r" gives two lines, while "\r\n" gives one
// empty line and "" gives none.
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
  // The text ends in a line break, so reading it back must not add a fourth, empty line.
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
  // One call counts as one change however many lines it brings in: seven calls, seven events.
  list.SetText("x\ry");
  list.Assign(TStringList{"z"});
  list.Clear();
  EXPECT_EQ(changes, 7);
  TStringList copy(list);
  copy.Add("w");
  EXPECT_EQ(changes, 7);
}

TEST(StringList, IndexOutsideTheLinesIsAListError) {
  // Insert takes one index more than reading does. With one line, 1 appends and 2 is refused.
  TStringList list{"a"};
  EXPECT_THROW(list[1], EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
  EXPECT_THROW(list.Insert(2, "b"), EListError);
  list.Insert(1, "b");
  EXPECT_EQ(list[1], "b");
}

TEST(StringList, ObjectsTravelWithTheirLinesThroughSortsAndEdits) {
  int a = 0, b = 0, c = 0;
  TStringList list;
  list.AddObject("tEdit", &a);
  list.AddObject("TButton", &b);
  list.AddObject("tbutton", &c);
  list.Sort();
  // Case folded first; equal lines keep their order.
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"TButton", "tbutton", "tEdit"}));
  EXPECT_EQ(list.Objects(0), &b);
  EXPECT_EQ(list.Objects(1), &c);
  EXPECT_EQ(list.Objects(2), &a);
  // The comparison sees the indices of the list as it stood before the sort.
  std::vector<void*> order{&a, &c, &b};
  // The callback gets the list and two indices, and its sign decides the order. The ranks are &a
  // 0, &c 1 and &b 2, so tEdit comes first and TButton last.
  list.CustomSort([&](const TStringList& l, int x, int y) {
    auto rank = [&](int i) {
      return std::find(order.begin(), order.end(), l.Objects(i)) - order.begin();
    };
    return static_cast<int>(rank(x) - rank(y));
  });
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"tEdit", "tbutton", "TButton"}));
  list.InsertObject(1, "TLabel", &b);
  EXPECT_EQ(list.Objects(1), &b);
  list.Delete(0);
  EXPECT_EQ(list.Objects(0), &b);
  EXPECT_EQ(list.IndexOf("TBUTTON"), 1);
  EXPECT_EQ(list.IndexOf("TMemo"), -1);
  list.PutObject(0, nullptr);
  EXPECT_EQ(list.Objects(0), nullptr);
  EXPECT_THROW(list.Objects(7), EListError);
}

TEST(StringList, ValuesByNameAndByIndex) {
  TStringList list;
  list.SetValue("TButton", "3");
  list.SetValue("TEdit", "99999");
  // The line keeps its place at index 0 but takes the new spelling of the name.
  list.SetValue("tbutton", "4");  // the same line, rewritten with the name given
  list.Add("plain");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"tbutton=4", "TEdit=99999", "plain"}));
  EXPECT_EQ(list.Names(1), "TEdit");
  EXPECT_EQ(list.ValueFromIndex(1), "99999");
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  list.SetValue("TEdit", "");  // an empty value deletes the line
  EXPECT_EQ(list.IndexOfName("TEdit"), -1);
  EXPECT_EQ(list.Count(), 2);
}

TEST(StringList, UpdateBracketsNestAndFireOnceAtTheEnd) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("a");
  list.Sort();
  list.EndUpdate();
  EXPECT_EQ(changes, 0);
  // The inner EndUpdate only lowers the count from 2 to 1, so the event stays held back until the
  // outer one.
  EXPECT_EQ(list.UpdateCount(), 1);
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  list.EndUpdate();  // unbalanced: nothing happens
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(list.UpdateCount(), 0);
}

}  // namespace
}  // namespace quz
