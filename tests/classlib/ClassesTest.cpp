// Class groups, published properties, the registry wrapper and the clocks.
#include <gtest/gtest.h>

#include <QTest>

#include "Classes.h"
#include "Clock.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Registry.h"
#include "TRegistry.h"
#include "Tick.h"

namespace quz {
namespace {

// These tests drive process-wide services through their public functions and read the results
// back. The active class group, the installed registry and the application's exception handler are
// shared by the whole process, so a test that changes one puts it back or clears it before its
// locals go. Properties are looked up by name in a table that the component fills in its
// constructor. Timers run first on a clock the test moves by hand, then on the event loop.
const TClassInfo kVclRoot{"TControlVcl", nullptr};
const TClassInfo kClxRoot{"TControlClx", nullptr};
const TClassInfo kVclButton{"TButton", &kVclRoot};
const TClassInfo kClxButton{"TButton", &kClxRoot};
const TClassInfo kPlain{"TPlainThing", nullptr};

TEST(ClassGroupTest, LookupSeesTheActiveGroupAndUngroupedClasses) {
  StartClassGroup(&kVclRoot);
  StartClassGroup(&kClxRoot);
  RegisterClass(&kVclButton);
  RegisterClass(&kClxButton);
  RegisterClass(&kPlain);
  // The call returns the root that was active until now, which the end of the test needs to
  // restore the group.
  const TClass previous = ActivateClassGroup(&kVclRoot);
  // Two registered classes share the name TButton, so the active group decides which one is found.
  // The lower-case spelling shows that case doesn't matter.
  EXPECT_EQ(GetClass("tbutton"), &kVclButton);
  EXPECT_EQ(ActivateClassGroup(&kClxButton), &kVclRoot);  // a member names its group
  EXPECT_EQ(FindClass("TButton"), &kClxButton);
  EXPECT_EQ(GetClass("TPlainThing"), &kPlain);
  EXPECT_EQ(GetClass("TNothing"), nullptr);
  // GetClass answers an unknown name with null, while FindClass throws. Without the ADD_FAILURE a
  // FindClass that simply returned would pass unnoticed.
  try {
    FindClass("TNothing");
    ADD_FAILURE() << "no exception";
  } catch (const EClassNotFound& error) {
    EXPECT_STREQ(error.what(), "Class TNothing not found");
  }
  ActivateClassGroup(previous);
  UnregisterClass(&kVclButton);
  UnregisterClass(&kClxButton);
  UnregisterClass(&kPlain);
}

// Each entry gives a name, a kind and accessor slots, and an empty slot means that access isn't
// offered. The lambdas hold this, so the table is valid only while the palette lives.
class TPalette : public TComponent, public TPublished {
 public:
  explicit TPalette(TComponent* owner) : TComponent(owner) {
    Publish({"SelectedIndex",
             TTypeKind::tkInteger,
             [this] { return int64_t{selected_}; },
             [this](int64_t v) { selected_ = static_cast<int>(v); },
             {},
             {},
             {}});
    // The setter slot is empty, which makes the property read-only for the error case below.
    Publish({"PalToolCount", TTypeKind::tkInteger, [] { return int64_t{3}; }, {}, {}, {}, {}});
    Publish({"SelectedToolName",
             TTypeKind::tkString,
             {},
             {},
             [this] { return "T" + std::to_string(selected_); },
             {},
             {}});
    Publish({"Selector", TTypeKind::tkClass, {}, {}, {}, {}, [this] { return selector_; }});
  }
  int selected_ = -1;
  TComponent* selector_ = this;
};

TEST(PublishedTest, PropertiesByNameAndTheirErrors) {
  TPalette palette(nullptr);
  // The value goes through the setter into selected_, and the string property is built from the
  // same field, so 2 reads back as "T2".
  SetOrdProp(&palette, "selectedindex", 2);
  EXPECT_EQ(GetOrdProp(&palette, "SelectedIndex"), 2);
  EXPECT_EQ(GetStrProp(&palette, "SelectedToolName"), "T2");
  EXPECT_EQ(GetObjectProp(&palette, "Selector"), &palette);
  EXPECT_TRUE(IsPublishedProp(&palette, "PalToolCount"));
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // Four different mistakes must end in the same exception type. The last one uses a component
  // that doesn't derive from TPublished, so it has no table to search.
  const Case cases[] = {
      {"missing", [&] { GetOrdProp(&palette, "Nope"); }},
      {"read-only", [&] { SetOrdProp(&palette, "PalToolCount", 1); }},
      {"wrong kind", [&] { GetStrProp(&palette, "SelectedIndex"); }},
      {"not published",
       [&] {
         TComponent plain;
         GetOrdProp(&plain, "Tag");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.call(), EPropertyError);
  }
  // The message must name the property, since the type alone doesn't tell which lookup failed.
  try {
    GetOrdProp(&palette, "Nope");
  } catch (const EPropertyError& error) {
    EXPECT_NE(std::string(error.what()).find("Nope"), std::string::npos);
  }
  // Controls publish their geometry and caption.
  TForm form(nullptr);
  SetOrdProp(&form, "Width", 123);
  EXPECT_EQ(form.Width(), 123);
}

TEST(RegistryTest, ReadsAndWritesOnTheProcessRegistry) {
  MemoryRegistry memory;
  Registry* previous = SystemRegistry();
  // From here each TRegistry works on the in-memory store, so the test neither reads nor changes
  // the user's real settings.
  SetSystemRegistry(&memory);
  {
    TRegistry reg;
    // With false a missing key isn't created and the call reports failure. With true the same path
    // is created and becomes the current key.
    EXPECT_FALSE(reg.OpenKey("Software\\Quz\\Mirelo", false));
    ASSERT_TRUE(reg.OpenKey("Software\\Quz\\Mirelo", true));
    reg.WriteInteger("MUCount", 12);
    reg.WriteBool("LetterBox", false);
    reg.WriteString("Name", "x");
    EXPECT_EQ(reg.ReadInteger("MUCount"), 12);
    EXPECT_FALSE(reg.ReadBool("LetterBox"));
    // A missing value throws instead of giving a default, so callers must check ValueExists or
    // catch.
    EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
    try {
      // The value exists but was written as a string, which is a different error from a missing
      // one.
      reg.ReadInteger("Name");
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& error) {
      EXPECT_STREQ(error.what(), "Invalid data type for 'Name'");
    }
    EXPECT_TRUE(reg.DeleteValue("Name"));
    EXPECT_FALSE(reg.ValueExists("Name"));
    // MUCount is still stored, but without an open key there is nothing to read it from.
    reg.CloseKey();
    EXPECT_THROW(reg.ReadInteger("MUCount"), ERegistryException);
  }
  // The key outlives the TRegistry that made it. No root was chosen above, so this also shows that
  // the current user is the default, and that paths ignore case.
  EXPECT_TRUE(memory.KeyExists(RegRoot::kCurrentUser, "software\\quz\\mirelo"));
  // With no registry installed, opening fails with false even when creation is asked for.
  SetSystemRegistry(nullptr);
  TRegistry none;
  EXPECT_FALSE(none.OpenKey("Software", true));
  // The memory registry is a local, so the process must stop pointing to it before the test
  // returns.
  SetSystemRegistry(previous);
}

TEST(ClockTest, ManualClockFiresTimersAtTheirDueTimesInOrder) {
  // Constructing the clock is enough to make GetTickCount read from it.
  TManualClock clock(1000);
  EXPECT_EQ(GetTickCount(), 1000u);
  std::vector<std::pair<char, uint32_t>> fired;
  // The timers are declared after the clock, so they are destroyed before it.
  TTimer fast(nullptr), slow(nullptr);
  fast.SetInterval(300);
  slow.SetInterval(500);
  fast.OnTimer = [&](TComponent*) { fired.push_back({'f', GetTickCount()}); };
  slow.OnTimer = [&](TComponent*) {
    fired.push_back({'s', GetTickCount()});
    if (GetTickCount() >= 2000) slow.SetEnabled(false);
  };
  fast.SetEnabled(true);
  slow.SetEnabled(true);
  // One millisecond short of the first due time at 1300, so nothing may fire yet.
  clock.Advance(299);
  EXPECT_TRUE(fired.empty());
  // Time goes from 1299 to 2300 in one call, yet each handler sees its own due time in
  // GetTickCount. The fast timer fires at 1300, 1600, 1900 and 2200, the slow one at 1500 and
  // 2000, where it turns itself off.
  clock.Advance(1001);
  const std::vector<std::pair<char, uint32_t>> expected = {{'f', 1300}, {'s', 1500}, {'f', 1600},
                                                           {'f', 1900}, {'s', 2000}, {'f', 2200}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(clock.Ticks(), 2300u);
  EXPECT_FALSE(clock.Armed(&slow));
  // A handler that throws is reported, and the timer goes on.
  std::string reported;
  Application().OnException = [&](const std::exception& e) { reported = e.what(); };
  fast.OnTimer = [](TComponent*) { throw Exception("boom"); };
  // The fast timer is next due at 2500, so moving from 2300 to 2600 fires it once.
  clock.Advance(300);
  // The handler refers to a local string and must be gone before that string is.
  Application().OnException = nullptr;
  EXPECT_EQ(reported, "boom");
  EXPECT_TRUE(clock.Armed(&fast));
}

TEST(ClockTest, RealClockRunsTimersOnTheEventLoop) {
  TTimer timer(nullptr);
  timer.SetInterval(10);
  int fired = 0;
  timer.OnTimer = [&](TComponent*) {
    if (++fired == 2) timer.SetEnabled(false);  // stopped from its own handler
  };
  timer.SetEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 2; }, 2000));
  // Lets events that are still pending run, so a third tick after the stop would show up in the
  // count.
  QTest::qWait(0);
  EXPECT_EQ(fired, 2);
}

}  // namespace
}  // namespace quz
