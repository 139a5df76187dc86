// Views of the list: masks typed into it (prefix and wildcard), the reset
// delay on the manual clock, refused keys, backspace and escape, the letter
// box, the categories menu with next and previous tab, the selection across
// views, and the sort order of category views.
#include "ExpertFixture.h"

namespace quz::experttest {
namespace {

using Names = std::vector<std::string>;

// The order ignores case, so "Frames" comes before the T names. In the b names used further down,
// TBX follows TButton, where a plain byte comparison would put it before TBitBtn.
const Names kStandardByName = {"Frames", "TButton",  "TCheckBox", "TEdit",
                               "TLabel", "TListBox", "TMainMenu", "TPanel"};
// This must repeat the tool order of the "Standard" tab in kKnownPalette, since that is the order
// the palette itself has.
const Names kStandardByPalette = {"Frames",  "TMainMenu", "TLabel",   "TEdit",
                                  "TButton", "TCheckBox", "TListBox", "TPanel"};

class ExpertFilterTest : public TExpertTest {
 protected:
  void SetUp() override {
    TExpertTest::SetUp();
    StartIde(7, kKnownPalette);
    ASSERT_NE(Window(), nullptr);
    ShowExpert();
  }
  static std::string Count(size_t n) { return std::to_string(n) + " component(s)"; }
  // Checks the caption, the list and the status bar together, because every view change has to
  // update all three. The expected count comes from `items`, so an empty view must read "0
  // component(s)".
  void ExpectView(const std::string& label, const Names& items) {
    EXPECT_EQ(MaskLabel(), label);
    EXPECT_EQ(ListItems(), items);
    EXPECT_EQ(StatusText(), Count(items.size()));
  }
};

TEST_F(ExpertFilterTest, TypedMasksShowPrefixOrWholeNameMatches) {
  struct TCase {
    const char* typed;
    const char* label;
    Names items;
  };
  // A mask without wildcards is a prefix of the name after its leading T, so "t" finds only
  // TTabControl. With a wildcard the whole rest of the name must match: "b?" needs exactly one
  // character after the B and leaves out TB, while "b*" accepts TB because the star may stand for
  // nothing. Case is ignored in matching but kept in the label.
  const std::vector<TCase> cases = {
      {"b", "Mask: b...", {"TB", "TBitBtn", "TButton", "TBX"}},
      {"B", "Mask: B...", {"TB", "TBitBtn", "TButton", "TBX"}},
      {"bu", "Mask: bu...", {"TButton"}},
      {"t", "Mask: t...", {"TTabControl"}},
      {"*", "Mask: *", kKnownAllView},
      {"?x", "Mask: ?x", {"TAX", "TBX"}},
      {"b?", "Mask: b?", {"TBX"}},
      {"*x", "Mask: *x", {"TAX", "TBX", "TCheckBox", "TListBox"}},
      {"*but*", "Mask: *but*", {"TButton", "TSpeedButton"}},
      {"?edit", "Mask: ?edit", {"TXEdit"}},
      {"*edit", "Mask: *edit", {"TEdit", "TMaskEdit", "TXEdit"}},
      {"b*", "Mask: b*", {"TB", "TBitBtn", "TButton", "TBX"}},
      {"*B*T*N", "Mask: *B*T*N", {"TBitBtn", "TButton", "TSpeedButton"}},
      // Wildcards are taken even when nothing matches.
      {"e?", "Mask: e?", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed ") + c.typed);
    // Without the pause the keys of this case would be added to the mask of the case before.
    PauseTyping();
    // The keys arrive one at a time, so unfinished masks are applied too. "*edit" passes through
    // "*e", "*ed" and "*edi", which match no name, and it can only be completed because keys of a
    // wildcard mask are not refused.
    Type(c.typed);
    ExpectView(c.label, c.items);
  }
}

TEST_F(ExpertFilterTest, KeysWithinTheDelayExtendTheMaskAndALongerPauseStartsOver) {
  Type("e");
  ExpectView("Mask: e...", {"TEdit"});
  Type("di");
  // Exactly the delay is not more than the delay.
  Advance(5000);
  // The pause since the "i" is exactly 5000 ms, so the "t" still joins "edi". The limit is
  // exclusive, and one more millisecond gives the other result below.
  Type("t");
  ExpectView("Mask: edit...", {"TEdit"});
  Advance(5001);
  // Had the mask been continued, "editl" would match nothing and the view would have stayed at
  // "edit...". The label "l..." therefore proves that a new mask was begun.
  Type("l");
  ExpectView("Mask: l...", {"TLabel", "TListBox"});
}

TEST_F(ExpertFilterTest, AKeyThatLeavesNoMatchIsDroppedAndTheViewStays) {
  Type("b");
  TListBox* list = List();
  // A selection other than the first item shows whether the refused key rebuilt the list or left
  // it alone.
  list->SetItemIndex(2);
  Type("q");
  ExpectView("Mask: b...", {"TB", "TBitBtn", "TButton", "TBX"});
  EXPECT_EQ(list->ItemIndex(), 2);
  // The refused key is not part of the mask.
  Type("u");
  ExpectView("Mask: bu...", {"TButton"});
}

TEST_F(ExpertFilterTest, BackspaceShortensTheMaskAndShowsAllWhenItIsEmpty) {
  Type("bu");
  Key(Qt::Key_Backspace);
  ExpectView("Mask: b...", {"TB", "TBitBtn", "TButton", "TBX"});
  Key(Qt::Key_Backspace);
  ExpectView("All Components", kKnownAllView);
  Key(Qt::Key_Backspace);
  ExpectView("All Components", kKnownAllView);
  // This view comes from a command and not from typing, so there is no mask to shorten and
  // backspace goes straight to all components.
  Run("actShowMU");
  Key(Qt::Key_Backspace);
  ExpectView("All Components", kKnownAllView);
}

TEST_F(ExpertFilterTest, EscapeShowsAllComponents) {
  for (const auto& show : std::vector<std::function<void()>>{
           [] { Type("*x"); }, [] { ClickCategory("Standard"); }, [] { Run("actShowRU"); }}) {
    PauseTyping();
    show();
    // Makes sure the view really changed, as otherwise the check after Escape would pass without
    // Escape doing anything.
    ASSERT_NE(MaskLabel(), "All Components");
    Key(Qt::Key_Escape);
    ExpectView("All Components", kKnownAllView);
  }
}

TEST_F(ExpertFilterTest, ShiftDownAndUpWalkTheCategoriesAndWrapAround) {
  struct TStep {
    Qt::Key key;
    const char* label;
  };
  // The walk follows the categories by name and skips "Servers", which has no tools. From the view
  // of all components, down enters at the first category and up at the last.
  const std::vector<std::pair<const char*, std::vector<TStep>>> walks = {
      {"down from all",
       {{Qt::Key_Down, "Additional"},
        {Qt::Key_Down, "Standard"},
        {Qt::Key_Down, "Win32"},
        {Qt::Key_Down, "Additional"}}},
      {"up from all",
       {{Qt::Key_Up, "Win32"},
        {Qt::Key_Up, "Standard"},
        {Qt::Key_Up, "Additional"},
        {Qt::Key_Up, "Win32"}}},
  };
  for (const auto& [what, steps] : walks) {
    SCOPED_TRACE(what);
    // Each walk has to start outside the categories, and the first one ends on "Additional".
    Key(Qt::Key_Escape);
    for (const auto& step : steps) {
      SCOPED_TRACE(step.label);
      Key(step.key, Qt::ShiftModifier);
      EXPECT_EQ(MaskLabel(), step.label);
    }
  }
  ClickCategory("Standard");
  ExpectView("Standard", kStandardByName);
  // The arrow buttons do the same; the palette is not switched by them.
  const int after_click = Ide().PaletteTabIndex();
  ShowExpert();
  QTest::mouseClick(Part<TSpeedButton>("SpeedButton2")->Handle(), Qt::LeftButton);
  ExpectView("Win32", {"TPageScroller", "TTabControl"});
  // Two steps back from "Win32" pass "Standard" and end at "Additional".
  QTest::mouseClick(Part<TSpeedButton>("SpeedButton1")->Handle(), Qt::LeftButton);
  QTest::mouseClick(Part<TSpeedButton>("SpeedButton1")->Handle(), Qt::LeftButton);
  ExpectView("Additional", {"TAX", "TB", "TBitBtn", "TBX", "TMaskEdit", "TSpeedButton", "TXEdit"});
  EXPECT_EQ(Ide().PaletteTabIndex(), after_click);
}

TEST_F(ExpertFilterTest, LetterButtonsAreEnabledBySecondLettersAndFilterOnClick) {
  ShowExpert();
  // The second letters of the names, Frames' "r" included.
  const std::string enabled = "abcelmprstx";
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    SCOPED_TRACE(std::string(1, letter));
    auto* button = Part<TSpeedButton>(std::string("LetterBox_") + letter);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Caption(), std::string(1, letter));
    EXPECT_EQ(button->Hint(), std::string("Mask: ") + letter + "...");
    EXPECT_EQ(button->Enabled(), enabled.find(letter) != std::string::npos);
  }
  auto* b = Part<TSpeedButton>("LetterBox_b");
  QTest::mouseClick(b->Handle(), Qt::LeftButton);
  ExpectView("Mask: b...", {"TB", "TBitBtn", "TButton", "TBX"});
  // The click must hand the focus back to the list so that typing can go on there. The focus may
  // arrive late, hence the wait.
  EXPECT_TRUE(QTest::qWaitFor([] { return List()->Focused(); }, 2000));
  // The click started no typed mask: "u" alone matches nothing.
  Type("u");
  ExpectView("Mask: b...", {"TB", "TBitBtn", "TButton", "TBX"});
  // No pause is needed before this key: the "u" was refused, so the typed mask is still empty and
  // "l" begins it.
  Type("l");
  ExpectView("Mask: l...", {"TLabel", "TListBox"});
}

TEST_F(ExpertFilterTest, CategoriesMenuListsTabsWithToolsThenThePaletteCommand) {
  WriteFile(kRuTabsFile, Lines({"Win32"}));
  StopIde();
  StartIde(7, kKnownPalette);
  auto* menu = Part<TPopupMenu>("CategoriesMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->AutoHotkeys(), TMenuAutoFlag::maManual);

  auto items = CaptureMenu([] { Part<TToolButton>("tbAll")->OpenDropdown(); });
  // Three tabs and the palette command; "Servers" is left out because it has no tools.
  ASSERT_EQ(items.size(), 4u);
  const Names captions = {"Additional", "Standard", "Win32"};
  for (size_t i = 0; i < captions.size(); ++i) {
    SCOPED_TRACE(captions[i]);
    EXPECT_EQ(items[i].caption, captions[i]);
    // Image 23 marks the tabs that the file lists, here only "Win32". The tag -1 below sets the
    // palette command apart from the categories.
    EXPECT_EQ(items[i].image_index, captions[i] == std::string("Win32") ? 23 : -1);
    EXPECT_NE(items[i].tag, -1);
  }
  EXPECT_EQ(items[3].action, Act("actConfigPalette"));
  EXPECT_EQ(items[3].tag, -1);
  EXPECT_EQ(items[3].caption, "Configure Palette ...");

  // A category click switches the palette and records the tab.
  ClickCategory("Standard");
  ExpectView("Standard", kStandardByName);
  EXPECT_EQ(Ide().PaletteTabs().at(static_cast<size_t>(Ide().PaletteTabIndex())), "Standard");
  // The tab just clicked goes to the front of the file, and the one recorded earlier moves down.
  EXPECT_EQ(ReadFile(kRuTabsFile), Lines({"Standard", "Win32"}));
  items = CaptureMenu([] { Part<TToolButton>("tbAll")->OpenDropdown(); });
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].image_index, -1);
  EXPECT_EQ(items[1].image_index, 23);
  EXPECT_EQ(items[2].image_index, 23);
  EXPECT_EQ(items[3].image_index, Act("actConfigPalette")->ImageIndex());
}

TEST_F(ExpertFilterTest, APressOnTheViewLabelPopsTheCategoriesUpNearThePress) {
  ShowExpert();
  auto* label = Part<TLabel>("lbMask");
  QPoint at;
  const auto items = CaptureMenu(
      [&] { QTest::mousePress(label->Handle(), Qt::LeftButton, {}, QPoint(8, 6)); }, &at);
  // The menu opens on the press, so only the press is captured. The release follows to complete
  // the click.
  QTest::mouseRelease(label->Handle(), Qt::LeftButton, {}, QPoint(8, 6));
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().caption, "Additional");
  const QPoint global = label->Handle()->mapToGlobal(QPoint(8, 6));
  // The menu's corner lies 5 pixels left of and above the press, which is the label's own point
  // (3, 1) in screen coordinates.
  EXPECT_EQ(at, global - QPoint(5, 5));
}

TEST_F(ExpertFilterTest, SeventyTabsMakeThreeMenuColumns) {
  TPaletteLayout palette;
  for (int i = 1; i <= 70; ++i) {
    // The leading zero makes the order by name equal the order by number, "Tab02" before "Tab10",
    // so that items[i] can be compared with palette[i].
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    palette.push_back({"Tab" + number, {"TTool" + number}});
  }
  StartIde(7, palette);
  const auto items = CaptureMenu([] { Part<TToolButton>("tbAll")->OpenDropdown(); });
  ASSERT_EQ(items.size(), 71u);
  for (size_t i = 0; i < 70; ++i) {
    SCOPED_TRACE(items[i].caption);
    EXPECT_EQ(items[i].caption, palette[i].caption);
    // Items 33 and 66, counted from 1, start the second and third columns.
    const bool breaks = i + 1 == 33 || i + 1 == 66;
    EXPECT_EQ(items[i].menu_break, breaks ? TMenuBreak::mbBarBreak : TMenuBreak::mbNone);
  }
  EXPECT_EQ(items[70].action, Act("actConfigPalette"));
  EXPECT_EQ(items[70].menu_break, TMenuBreak::mbNone);
}

TEST_F(ExpertFilterTest, TheSelectedIndexSurvivesViewChangesWithinTheList) {
  TListBox* list = List();
  list->SetItemIndex(3);  // TButton
  Type("b");
  EXPECT_EQ(list->ItemIndex(), 3);  // TBX: the index is kept, not the item
  Type("u");
  EXPECT_EQ(list->ItemIndex(), 0);  // one item: out of range, so the first
  Key(Qt::Key_Escape);
  EXPECT_EQ(list->ItemIndex(), 0);
  // The last of the 16 items, far outside the two that "Win32" holds, so the selection falls back
  // to the first.
  list->SetItemIndex(15);
  ClickCategory("Win32");
  EXPECT_EQ(list->ItemIndex(), 0);
  // An empty view selects nothing; the next view starts at its first item.
  PauseTyping();
  Type("e?");
  EXPECT_EQ(list->ItemIndex(), -1);
  Key(Qt::Key_Escape);
  EXPECT_EQ(list->ItemIndex(), 0);
}

TEST_F(ExpertFilterTest, TheOriginalSortOrderOrdersCategoryViewsAndTheMenuButNotMasks) {
  // The hook acts as the user of the options dialog: it picks the original order and closes with
  // OK. It must be in place before actOptions runs. The lambda returns a value, which rules out
  // ASSERT_NE, so the null case is handled by the `if`.
  TForm::SetModalHook([](TForm& dialog) {
    auto* original = dynamic_cast<TRadioButton*>(dialog.FindComponent("rbOriginalOrder"));
    EXPECT_NE(original, nullptr);
    if (original) original->SetChecked(true);
    return mrOk;
  });
  ClickCategory("Standard");
  ExpectView("Standard", kStandardByName);
  Run("actOptions");
  // The category on show is sorted again as soon as the dialog closes, without another click on
  // it.
  ExpectView("Standard", kStandardByPalette);
  Key(Qt::Key_Escape);
  ExpectView("All Components", kKnownAllView);
  Type("*");
  ExpectView("Mask: *", kKnownAllView);
  // The categories in palette order, for the menu and for next and previous.
  const auto items = CaptureMenu([] { Part<TToolButton>("tbAll")->OpenDropdown(); });
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].caption, "Standard");
  EXPECT_EQ(items[1].caption, "Additional");
  EXPECT_EQ(items[2].caption, "Win32");
  Key(Qt::Key_Escape);
  // From all components the first step now leads to "Standard", the first tab of the palette,
  // where the order by name would give "Additional".
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(MaskLabel(), "Standard");
  Key(Qt::Key_Down, Qt::ShiftModifier);
  ExpectView("Additional", {"TBitBtn", "TSpeedButton", "TMaskEdit", "TXEdit", "TAX", "TBX", "TB"});
}

TEST_F(ExpertFilterTest, TheViewLabelUnderlinesUnderTheMouseFromVersion6On) {
  for (const int version : {5, 6, 7}) {
    SCOPED_TRACE(version);
    StartIde(version, kKnownPalette);
    auto* label = Part<TLabel>("lbMask");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Font().Style(), fsBold);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // The enter and leave events are sent straight to the widget, so the result does not depend on
    // where the real mouse pointer is.
    QApplication::sendEvent(label->Handle(), &enter);
    EXPECT_EQ(label->Font().Style(), version >= 6 ? fsBold | fsUnderline : fsBold);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label->Handle(), &leave);
    EXPECT_EQ(label->Font().Style(), fsBold);
  }
}

}  // namespace
}  // namespace quz::experttest
