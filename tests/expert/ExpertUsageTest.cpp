// The mostly and recently used lists and their files, byte for byte after
// each change: counting, the limits, locking and unlocking, removing and
// clearing; and the settings in the registry: defaults, wrong types, the
// limits trimming the lists loaded, damaged list files.
#include "ExpertFixture.h"

namespace quz::experttest {
namespace {

using idehost::TRootKind;
using Names = std::vector<std::string>;

// Each test seeds the registry and list files, calls Start, drives the expert through its actions
// or keys, and reads the files back. The IDE has to be restarted for newly written files or
// settings to count, so the table tests that seed each case stop it after every round.
class ExpertUsageTest : public TExpertTest {
 protected:
  // Settings and list files are put in place before the IDE starts.
  void Start() {
    StartIde(7, kKnownPalette);
    ASSERT_NE(Window(), nullptr);
    ShowExpert();
    // The add command creates nothing without an open module. The tick lets the designer watch do
    // its one reload for the first designer here, so that it cannot reset the view in the middle
    // of a test.
    Ide().OpenModule(TRootKind::kForm, "Form1");
    Ticks(1);
  }
  // One use of a tool, through the add command in the all view.
  void Use(const std::string& tool) {
    // Select needs the tool among the shown items, and a usage or tab view may lack it.
    if (MaskLabel() != "All Components") Run("actShowAll");
    Select(tool);
    const size_t before = Ide().Created().size();
    Run("actAddToForm");
    // ASSERT returns from this helper only. The calling test goes on, so a failed creation is
    // followed by failures of its own file checks.
    ASSERT_EQ(Ide().Created().size(), before + 1) << tool << " was not created";
  }
  // Selects in whatever view is shown, so the tool must be listed there. Locking has no flag of
  // its own: it shows in the file as the count 99999.
  void Lock(const std::string& tool) {
    Select(tool);
    Run("actLock");
  }
  void Unlock(const std::string& tool) {
    Select(tool);
    Run("actUnlock");
  }
  // What the options dialog shows: the four positions, the check box and
  // the selected order, read when it opens; the dialog is cancelled.
  struct TOptionsShown {
    // The -1 marks a position that was never read. No case expects it, so a dialog that did not
    // open fails the comparison.
    int mu = -1, ru = -1, ru_tabs = -1, delay = -1;
    bool autoscroll = false, by_name = false, original = false;
  };
  TOptionsShown OptionsShown() {
    TOptionsShown shown;
    // The hook runs while the dialog is up and writes into the local result by reference, so it is
    // cleared before the function returns.
    TForm::SetModalHook([&](TForm& dialog) {
      auto position = [&](const char* name) {
        // The cast gives null both for a missing control and for one of another class. The failure
        // is recorded and the remaining controls are still read.
        auto* updown = dynamic_cast<TUpDown*>(dialog.FindComponent(name));
        EXPECT_NE(updown, nullptr) << name;
        return updown ? updown->Position() : -1;
      };
      // Serves check boxes and radio buttons alike, trying one class after the other.
      auto checked = [&](const char* name) {
        TComponent* control = dialog.FindComponent(name);
        if (auto* box = dynamic_cast<TCheckBox*>(control)) return box->Checked();
        if (auto* radio = dynamic_cast<TRadioButton*>(control)) return radio->Checked();
        ADD_FAILURE() << "no " << name;
        return false;
      };
      // The values fill the struct by position, so their order must match the field order of
      // TOptionsShown.
      shown = {position("seMUCount"),
               position("seRUCount"),
               position("seRUTabsCount"),
               position("seMaskResetDelay"),
               checked("cbAutoscrollLetterBox"),
               checked("rbOrderByName"),
               checked("rbOriginalOrder")};
      // Closing with OK would apply the limits again and could trim the lists under test.
      return mrCancel;
    });
    Run("actOptions");
    TForm::SetModalHook(nullptr);
    return shown;
  }
};

TEST_F(ExpertUsageTest, UsesAreCountedSortedAndTrimmedAtTheLimits) {
  // Limits this small are passed within a few uses: the tools at the fourth, the tabs at the
  // third.
  PutSettings({{"MUCount", 3}, {"RUCount", 3}, {"RUTabsCount", 2}});
  Start();
  struct TStep {
    const char* tool;
    Names mu, ru, ru_tabs;
  };
  // The steps build on each other, so their order matters. A repeated tool moves to the front of
  // the recent list instead of appearing twice: after TButton, TEdit, TButton the list is TButton,
  // TEdit.
  const std::vector<TStep> steps = {
      {"TButton", {"TButton=1"}, {"TButton"}, {"Standard"}},
      // Equal counts go by name.
      {"TEdit", {"TButton=1", "TEdit=1"}, {"TEdit", "TButton"}, {"Standard"}},
      {"TButton", {"TButton=2", "TEdit=1"}, {"TButton", "TEdit"}, {"Standard"}},
      {"TLabel",
       {"TButton=2", "TEdit=1", "TLabel=1"},
       {"TLabel", "TButton", "TEdit"},
       {"Standard"}},
      // A fourth entry: the one at index 3 after sorting goes, here the new one.
      {"TPanel",
       {"TButton=2", "TEdit=1", "TLabel=1"},
       {"TPanel", "TLabel", "TButton"},
       {"Standard"}},
      {"TLabel",
       {"TButton=2", "TLabel=2", "TEdit=1"},
       {"TLabel", "TPanel", "TButton"},
       {"Standard"}},
      // TBitBtn=1 sorts before TEdit=1, which is then the entry past the limit.
      {"TBitBtn",
       {"TButton=2", "TLabel=2", "TBitBtn=1"},
       {"TBitBtn", "TLabel", "TPanel"},
       {"Additional", "Standard"}},
      {"TTabControl",
       {"TButton=2", "TLabel=2", "TBitBtn=1"},
       {"TTabControl", "TBitBtn", "TLabel"},
       {"Win32", "Additional"}},
  };
  // The files are compared after every use, which also shows that each use is written at once and
  // not only when the IDE closes.
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string("use of ") + step.tool);
    Use(step.tool);
    EXPECT_EQ(ReadFile(kMuFile), Lines(step.mu));
    EXPECT_EQ(ReadFile(kRuFile), Lines(step.ru));
    EXPECT_EQ(ReadFile(kRuTabsFile), Lines(step.ru_tabs));
  }
  // The views show the lists in their own order.
  Run("actShowMU");
  EXPECT_EQ(MaskLabel(), "Mostly used");
  EXPECT_EQ(ListItems(), (Names{"TButton", "TLabel", "TBitBtn"}));
  Run("actShowRU");
  EXPECT_EQ(MaskLabel(), "Recently used");
  EXPECT_EQ(ListItems(), (Names{"TTabControl", "TBitBtn", "TLabel"}));
}

TEST_F(ExpertUsageTest, LockingAddsBeyondTheLimitAndTheNextUseDropsOneEntry) {
  PutSettings({{"MUCount", 3}});
  // The list starts exactly at its limit of three, so each lock goes beyond it.
  WriteFile(kMuFile, Lines({"TButton=2", "TEdit=1", "TLabel=1"}));
  Start();
  Lock("TPanel");
  // The lock count sorts the entry to the top, and locking trims nothing: four entries now stand
  // against a limit of three.
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TPanel=99999", "TButton=2", "TEdit=1", "TLabel=1"}));
  // Ctrl+Insert locks as well.
  Select("TCheckBox");
  Key(Qt::Key_Insert, Qt::ControlModifier);
  // Two locked entries have equal counts and so go by name, TCheckBox before TPanel.
  EXPECT_EQ(ReadFile(kMuFile),
            Lines({"TCheckBox=99999", "TPanel=99999", "TButton=2", "TEdit=1", "TLabel=1"}));
  // The view was refreshed and keeps showing all components.
  EXPECT_EQ(MaskLabel(), "All Components");
  // TEdit=2 sorts to index 3, the one entry deleted.
  Use("TEdit");
  // TEdit rises from 1 to 2, ties with TButton and follows it by name, which puts it at index 3.
  // Only that entry goes, so TLabel=1 stays and the list is still one over the limit.
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TCheckBox=99999", "TPanel=99999", "TButton=2", "TLabel=1"}));
  // A limit set again trims to the limit.
  TForm::SetModalHook([](TForm&) { return mrOk; });
  // Accepting the dialog unchanged is enough to apply the limit of three again, which cuts the
  // fourth entry, TLabel.
  Run("actOptions");
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TCheckBox=99999", "TPanel=99999", "TButton=2"}));
}

TEST_F(ExpertUsageTest, UnlockingTakesTheFirstUnlockedCountOrOne) {
  struct TCase {
    const char* what;
    Names before;
    const char* tool;
    Names after;
  };
  // In the second case TEdit=3 is the first entry below the lock mark, so TPanel becomes 3 and
  // sorts after TEdit by name, while TLabel stays locked. With no unlocked entry to copy from, the
  // count becomes 1.
  const std::vector<TCase> cases = {
      {"an unlocked entry left",
       {"TPanel=99999", "TButton=2", "TEdit=1"},
       "TPanel",
       {"TButton=2", "TPanel=2", "TEdit=1"}},
      {"the first unlocked in list order",
       {"TLabel=99999", "TPanel=99999", "TEdit=3", "TButton=1"},
       "TPanel",
       {"TLabel=99999", "TEdit=3", "TPanel=3", "TButton=1"}},
      {"all locked", {"TButton=99999", "TEdit=99999"}, "TEdit", {"TButton=99999", "TEdit=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(kMuFile, Lines(c.before));
    Start();
    Unlock(c.tool);
    EXPECT_EQ(ReadFile(kMuFile), Lines(c.after));
    StopIde();
  }
}

TEST_F(ExpertUsageTest, ACountReachingTheLockMarkByUseReadsAsLocked) {
  // One below the lock mark: the first use makes it 99999, and the second must leave it there,
  // since a higher count would no longer equal the mark.
  WriteFile(kMuFile, Lines({"TButton=99998"}));
  Start();
  Use("TButton");
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=99999"}));
  Use("TButton");
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=99999"}));
  Select("TButton");
  // Update is called directly so that the enabled states are worked out for the present selection
  // before they are read.
  Act("actUnlock")->Update();
  Act("actLock")->Update();
  EXPECT_TRUE(Act("actUnlock")->Enabled());
  EXPECT_FALSE(Act("actLock")->Enabled());
}

TEST_F(ExpertUsageTest, RemoveAndClearWorkOnTheShownUsageListOnly) {
  WriteFile(kMuFile, Lines({"TButton=3", "TEdit=2", "TLabel=1"}));
  WriteFile(kRuFile, Lines({"TLabel", "TEdit"}));
  Start();
  Run("actShowMU");
  Select("TEdit");
  // The Delete key and actRemove further down are two ways to the same removal, one tried on each
  // usage list.
  Key(Qt::Key_Delete);
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=3", "TLabel=1"}));
  EXPECT_EQ(ListItems(), (Names{"TButton", "TLabel"}));
  Run("actShowRU");
  Select("TLabel");
  Run("actRemove");
  EXPECT_EQ(ReadFile(kRuFile), Lines({"TEdit"}));
  // Clear does nothing outside the two usage views.
  Run("actShowAll");
  Run("actClear");
  // TLabel=1 is still here although TLabel was just removed from the recent list: the two lists
  // are independent.
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=3", "TLabel=1"}));
  EXPECT_EQ(ReadFile(kRuFile), Lines({"TEdit"}));
  Run("actShowMU");
  // Ctrl+Space is the keyboard way to clear; the recent list below is cleared through the action.
  Key(Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(ReadFile(kMuFile), "");
  EXPECT_TRUE(ListItems().empty());
  Run("actShowRU");
  Run("actClear");
  EXPECT_EQ(ReadFile(kRuFile), "");
  EXPECT_EQ(StatusText(), "0 component(s)");
}

// Showing a view is enough to have the cleaned list in its file as well. In the recent list the
// unknown names stand at both ends, and the order of what remains is kept.
TEST_F(ExpertUsageTest, TheUsageViewsDropNamesThatAreNotOnThePalette) {
  WriteFile(kMuFile, Lines({"TGone=5", "TButton=1"}));
  WriteFile(kRuFile, Lines({"TGone", "TEdit", "TOld"}));
  Start();
  Run("actShowMU");
  EXPECT_EQ(ListItems(), (Names{"TButton"}));
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=1"}));
  Run("actShowRU");
  EXPECT_EQ(ListItems(), (Names{"TEdit"}));
  EXPECT_EQ(ReadFile(kRuFile), Lines({"TEdit"}));
}

TEST_F(ExpertUsageTest, LoadedListsAreSortedAndTrimmedToTheLimitsFromTheRegistry) {
  PutSettings({{"MUCount", 2}, {"RUCount", 2}, {"RUTabsCount", 1}});
  WriteFile(kMuFile, Lines({"TEdit=1", "TButton=5", "TLabel=3"}));
  WriteFile(kRuFile, Lines({"TEdit", "TButton", "TLabel"}));
  WriteFile(kRuTabsFile, Lines({"Win32", "Standard"}));
  Start();
  // Sorting comes before trimming: TEdit=1 is first in the file but lowest in count, so it is the
  // one dropped. The recent lists are not sorted, because their order is the recency, and lose
  // entries from the end. No tool was used, so loading alone rewrites the files.
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=5", "TLabel=3"}));
  EXPECT_EQ(ReadFile(kRuFile), Lines({"TEdit", "TButton"}));
  EXPECT_EQ(ReadFile(kRuTabsFile), Lines({"Win32"}));
}

TEST_F(ExpertUsageTest, SettingsFromTheRegistryWithDefaultsForMissingOrWrongTypedValues) {
  // Each case fills the registry, then states what the dialog shows, what the window itself shows,
  // and what is saved when the IDE stops.
  struct TCase {
    const char* what;
    std::function<void()> put;
    TOptionsShown options;
    bool letter_box, right, autoscroll;
    std::vector<std::pair<std::string, uint32_t>> saved;
  };
  const std::vector<std::pair<std::string, uint32_t>> defaults = {
      {"SortOrder", 0},    {"LetterBoxAlignment", 0}, {"MUCount", 30},  {"RUCount", 10},
      {"RUTabsCount", 10}, {"MaskResetDelay", 5},     {"LetterBox", 1}, {"AutoScrollLetterBox", 1}};
  const std::vector<TCase> cases = {
      {"no key", [] {}, {30, 10, 10, 5, true, true, false}, true, false, true, defaults},
      {"every value set",
       [this] {
         PutSettings({{"SortOrder", 1},
                      {"LetterBoxAlignment", 1},
                      {"MUCount", 7},
                      {"RUCount", 8},
                      {"RUTabsCount", 9},
                      {"MaskResetDelay", 12},
                      {"LetterBox", 0},
                      {"AutoScrollLetterBox", 0}});
       },
       {7, 8, 9, 12, false, false, true},
       false,
       true,
       false,
       {{"SortOrder", 1},
        {"LetterBoxAlignment", 1},
        {"MUCount", 7},
        {"RUCount", 8},
        {"RUTabsCount", 9},
        {"MaskResetDelay", 12},
        {"LetterBox", 0},
        {"AutoScrollLetterBox", 0}}},
      {"every value a string",
       [this, &defaults] {
         // The strings hold "1" so that a value read in spite of its type would show up, for
         // instance as a limit of 1 instead of 30.
         for (const auto& [name, value] : defaults) PutSetting(name, RegValue::String("1"));
       },
       {30, 10, 10, 5, true, true, false},
       true,
       false,
       true,
       defaults},
      {"alignment's low byte",
       [this] {
         // 256 is 0x100, whose low byte is 0, so the letter box stands on the left and 0 is saved
         // back.
         PutSettings({{"LetterBoxAlignment", 256}});
       },
       {30, 10, 10, 5, true, true, false},
       true,
       false,
       true,
       defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Stopping the IDE saves all eight values, so those of the previous case are deleted first.
    // The key may not exist yet, hence the test on the result.
    if (auto key = registry_.OpenKey(RegRoot::kCurrentUser, SettingsKey(), false))
      for (const auto& name : key->ValueNames()) key->DeleteValue(name);
    c.put();
    Start();
    const TOptionsShown shown = OptionsShown();
    EXPECT_EQ(shown.mu, c.options.mu);
    EXPECT_EQ(shown.ru, c.options.ru);
    EXPECT_EQ(shown.ru_tabs, c.options.ru_tabs);
    EXPECT_EQ(shown.delay, c.options.delay);
    EXPECT_EQ(shown.autoscroll, c.options.autoscroll);
    EXPECT_EQ(shown.by_name, c.options.by_name);
    EXPECT_EQ(shown.original, c.options.original);
    // The dialog is only one reader of the settings; these checks look at the window's own
    // controls and menu items.
    EXPECT_EQ(Act("actToggleLetters")->Checked(), c.letter_box);
    EXPECT_EQ(Part<TPanel>("pnlTool")->Visible(), c.letter_box);
    EXPECT_EQ(Part<TMenuItem>("mnuLBRight")->Checked(), c.right);
    EXPECT_EQ(Part<TMenuItem>("mnuLBLeft")->Checked(), !c.right);
    EXPECT_EQ(Part<TPanel>("pnlTool")->Align(), c.right ? TAlign::alRight : TAlign::alLeft);
    EXPECT_EQ(Part<TPageScroller>("PageScroller")->AutoScroll(), c.autoscroll);
    // The window saves what it runs with.
    StopIde();
    for (const auto& [name, value] : c.saved) {
      SCOPED_TRACE(name);
      // Comparing with a Dword checks the type too: values found as strings are replaced by
      // numbers, and missing ones are written with their defaults.
      EXPECT_EQ(Setting(name), RegValue::Dword(value));
    }
  }
}

TEST_F(ExpertUsageTest, TheMaskResetDelayComesFromTheRegistry) {
  PutSettings({{"MaskResetDelay", 2}});
  Start();
  Type("e");
  // The delay is in seconds: 2001 ms is just past the 2 set here but well within the default 5,
  // under which the l would have joined the e.
  Advance(2001);
  Type("l");
  EXPECT_EQ(MaskLabel(), "Mask: l...");
}

TEST_F(ExpertUsageTest, DamagedListFilesNeverStopTheLoad) {
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  // The next line pairs a real tool with a count that is no number.
  WriteFile(kMuFile, std::string("\x00\xff\xfe\x01", 4) + "\r\nTButton=abc\r\n\x02\x03=\r\n");
  WriteFile(kRuFile, std::string("\xff\x00\x01", 3) + "\nTEdit\r\r\n");
  // One long run of bytes without a line break, in the tab list.
  WriteFile(kRuTabsFile, std::string(300, '\xff'));
  std::vector<std::string> reported;
  // Collects what the application reports instead of letting it go to the default handler.
  Application().OnException = [&](const std::exception& error) {
    reported.push_back(error.what());
  };
  Start();
  EXPECT_EQ(ListItems(), kKnownAllView);
  Run("actShowMU");
  EXPECT_EQ(ListItems(), (Names{"TButton"}));
  // Showing the view drops the unreadable names but keeps the bad count exactly as it was.
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=abc"}));
  Run("actShowRU");
  EXPECT_EQ(ListItems(), (Names{"TEdit"}));
  EXPECT_EQ(ReadFile(kRuFile), Lines({"TEdit"}));
  // Recording a use of the name with a count that is no number raises, and
  // the IDE reports it; the component was created all the same.
  Run("actShowAll");
  Select("TButton");
  // Anything reported during the load or the view changes is discarded, so that the count below
  // covers the add command alone.
  reported.clear();
  Key(Qt::Key_Return);
  EXPECT_EQ(Ide().Created().size(), 1u);
  EXPECT_EQ(reported.size(), 1u);
  // The failed count leaves the stored entry untouched.
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=abc"}));
  // The handler refers to the local vector, so it must not outlive this test.
  Application().OnException = nullptr;
}

}  // namespace
}  // namespace quz::experttest
