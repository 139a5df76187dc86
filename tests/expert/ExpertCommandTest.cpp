// The window's commands as the user meets them: the list's pop-up menu and
// the help menu with the selected component's name filled in and disabled
// commands hidden, the options dialog (cancel and OK), the about box, the
// help file, help on a class, the palette configuration and refresh
// commands, jumping to a category and the letter box's toggling and place.
#include "ExpertFixture.h"

namespace quz::experttest {
namespace {

using idehost::TRootKind;
using Names = std::vector<std::string>;

// Adds start-up with the known palette and pop-up menu capture to the shared expert fixture. It
// keeps no state of its own, so each helper works on whatever IDE and window are running at the
// time of the call.
class ExpertCommandTest : public TExpertTest {
 protected:
  // The window has to exist before it can be shown, hence the check between the two steps. An
  // ASSERT in a helper returns from the helper only, so after a failure here the calling test
  // still goes on.
  void Start(int version = 7) {
    StartIde(version, kKnownPalette);
    ASSERT_NE(Window(), nullptr);
    ShowExpert();
    Ide().OpenModule(TRootKind::kForm, "Form1");
    Ticks(1);
  }
  // A point inside the list below its last item.
  static QPoint BelowTheItems() {
    // The point lies 10 pixels under the bottom edge of the last item, or at (10, 10) when the
    // list is empty. It must also stay within the client height, otherwise the click would miss
    // the list's free area.
    TListBox* list = List();
    const int bottom = list->Count() == 0 ? 0 : list->ItemRect(list->Count() - 1).Bottom;
    EXPECT_LT(bottom + 10, list->ClientHeight()) << "the list is too full to click below it";
    return QPoint(10, bottom + 10);
  }
  // Nothing is selected beforehand: the right click itself has to select the item, because the
  // menu's captions carry the selected component's name.
  std::vector<TShownItem> MenuOnItem(const std::string& tool) {
    const int index = IndexOf(tool);
    EXPECT_GE(index, 0) << tool;
    auto items = RightClickMenu(ItemCenter(index));
    EXPECT_EQ(Selected(), tool) << "the right click did not select the item";
    return items;
  }
  // Counterpart of MenuOnItem: the click has to clear the selection, leaving -1, so that the
  // commands which need a component are hidden.
  std::vector<TShownItem> MenuBelowItems() {
    auto items = RightClickMenu(BelowTheItems());
    EXPECT_EQ(List()->ItemIndex(), -1) << "a right click below the items keeps a selection";
    return items;
  }
  static std::vector<TShownItem> HelpMenu() {
    return CaptureMenuOf([] { Part<TToolButton>("ToolButton1")->OpenDropdown(); });
  }
  // Copies a menu's items at the moment it pops up while `show` runs. The copies let a test
  // inspect the menu afterwards, when captions and visibility may have changed. If no menu pops
  // up, the result is empty.
  static std::vector<TShownItem> CaptureMenuOf(const std::function<void()>& show) {
    std::vector<TShownItem> items;
    TPopupMenu::SetPopupHook([&](TPopupMenu& menu, int, int) {
      TMenuItem* root = menu.Items();
      for (int i = 0; i < root->Count(); ++i) {
        TMenuItem* item = root->Items(i);
        // Hidden items are recorded too, with their visible flag, so indexes into the result are
        // positions in the whole menu.
        items.push_back({item->Caption(), item->Visible(), item->IsLine(), item->ImageIndex(),
                         item->Break(), item->Tag(), item->Action()});
      }
    });
    show();
    // The hook refers to the local `items`, so it must be gone before this function returns.
    TPopupMenu::SetPopupHook(nullptr);
    return items;
  }
};

// The commands that stay visible in every view of the list menu, with or without a selection. They
// come last in the menu, which is why the cases below append them.
const Names kAlways = {"Help on Mirelo", "Refresh", "Configure Palette ..."};
// Takes `first` by value and extends that copy, so a shared list such as kAlways is never altered.
Names Plus(Names first, const Names& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The counts file must exist before the start. In it 99999 makes TButton count as locked, so its
// menu offers Unlock, while TEdit with a count of 1 is offered Lock.
TEST_F(ExpertCommandTest, TheListMenuShowsOnlyEnabledCommandsWithTheSelectedName) {
  WriteFile(kMuFile, Lines({"TButton=99999", "TEdit=1"}));
  Start();
  struct TCase {
    const char* what;
    std::function<void()> view;
    std::function<std::vector<TShownItem>()> popup;
    Names visible;
  };
  // The cases share one running IDE, so each sets its own view first. They only open menus and run
  // no command from them, which keeps the recently used list empty for its case; Clear is hidden
  // there but shown for the filled mostly used list.
  const std::vector<TCase> cases = {
      {"all view, an unlocked component", [] { Run("actShowAll"); },
       [this] { return MenuOnItem("TLabel"); },
       Plus({"Add TLabel ...", "Lock TLabel as mostly used", "Jump to category: Standard",
             "Help on TLabel"},
            kAlways)},
      {"all view, a locked component", [] { Run("actShowAll"); },
       [this] { return MenuOnItem("TButton"); },
       Plus({"Add TButton ...", "Unlock TButton", "Jump to category: Standard", "Help on TButton"},
            kAlways)},
      {"mask view, nothing selected",
       [this] {
         PauseTyping();
         Type("b");
       },
       [this] { return MenuBelowItems(); }, kAlways},
      {"mostly used, an unlocked component", [] { Run("actShowMU"); },
       [this] { return MenuOnItem("TEdit"); },
       Plus({"Add TEdit ...", "Lock TEdit as mostly used", "Remove TEdit from this list",
             "Jump to category: Standard", "Clear", "Help on TEdit"},
            kAlways)},
      {"mostly used, a locked component", [] { Run("actShowMU"); },
       [this] { return MenuOnItem("TButton"); },
       Plus({"Add TButton ...", "Unlock TButton", "Remove TButton from this list",
             "Jump to category: Standard", "Clear", "Help on TButton"},
            kAlways)},
      {"mostly used, nothing selected", [] { Run("actShowMU"); },
       [this] { return MenuBelowItems(); }, Plus({"Clear"}, kAlways)},
      {"recently used and empty", [] { Run("actShowRU"); }, [this] { return MenuBelowItems(); },
       kAlways},
      {"a category", [] { ClickCategory("Additional"); }, [this] { return MenuOnItem("TBitBtn"); },
       Plus({"Add TBitBtn ...", "Lock TBitBtn as mostly used", "Help on TBitBtn"}, kAlways)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.view();
    const auto items = c.popup();
    EXPECT_EQ(VisibleCaptions(items), c.visible);
    // Separators stay, in their places.
    ASSERT_EQ(items.size(), 13u);
    // Commands are hidden, not removed, so the size is 13 in every view and the separators keep
    // their indexes. Even the fullest case, a selected item in the mostly used view, shows 6 + 3 =
    // 9 captions and 3 lines, leaving one item hidden.
    for (size_t i : {5u, 7u, 11u}) EXPECT_TRUE(items[i].line && items[i].visible) << i;
  }
  auto* menu = Part<TPopupMenu>("ComponentsMenu");
  EXPECT_EQ(List()->PopupMenu(), menu);
  EXPECT_TRUE(menu->Items()->Items(0)->Default());
  // The default item is found by position, so this ties the first place in the menu to the add
  // command.
  EXPECT_EQ(menu->Items()->Items(0)->Action(), Act("actAddToForm"));
}

TEST_F(ExpertCommandTest, TheHelpMenuOffersHelpOnTheSelectedComponent) {
  Start();
  Select("TCheckBox");
  auto items = HelpMenu();
  // The four places are the general help, the class help, a separator at index 2 and the about
  // command. Hiding the class help later leaves the other captions in the same order.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(VisibleCaptions(items),
            (Names{"Help on Mirelo", "Help on TCheckBox", "About Mirelo ..."}));
  EXPECT_TRUE(items[2].line);
  EXPECT_TRUE(Part<TPopupMenu>("HelpMenu")->Items()->Items(0)->Default());
  // Without a selection the class help is hidden.
  PauseTyping();
  // This mask leaves no item selected; the assertion after it makes sure of that before the menu
  // is opened again.
  Type("e?");
  ASSERT_EQ(List()->ItemIndex(), -1);
  items = HelpMenu();
  EXPECT_EQ(VisibleCaptions(items), (Names{"Help on Mirelo", "About Mirelo ..."}));
}

TEST_F(ExpertCommandTest, HelpOnAComponentAsksTheIdeForItsClass) {
  for (const int version : {5, 7}) {
    SCOPED_TRACE(version);
    Start(version);
    Select("TEdit");
    Key(Qt::Key_F1);
    ASSERT_FALSE(Ide().HelpRequests().empty());
    // The request carries the bare class name of the selected component.
    EXPECT_EQ(Ide().HelpRequests().back(), "TEdit");
    // Nothing selected: nothing asked.
    const size_t asked = Ide().HelpRequests().size();
    PauseTyping();
    Type("e?");
    Run("actHelpEx");
    // Comparing the count with the one taken before the command shows that no request was added,
    // not even an empty one.
    EXPECT_EQ(Ide().HelpRequests().size(), asked);
  }
}

TEST_F(ExpertCommandTest, HelpOpensTheHelpFileBesideThePackage) {
  // The expected path is built from each build's own package path, so the help file must be looked
  // for in the package's directory.
  for (const auto& build : kBuilds) {
    SCOPED_TRACE(build.version);
    StartIde(build.version);
    std::vector<std::string> opened;
    // The hook records the path and reports success in place of the shell. It refers to a vector
    // that lives for one round of the loop, so it is taken off again in the same round.
    SetShellOpenHook([&](const std::string& path) {
      opened.push_back(path);
      return true;
    });
    Part<TToolButton>("ToolButton1")->Click();
    SetShellOpenHook(nullptr);
    const std::string expected =
        std::filesystem::path(build.path).parent_path().string() + "/Mirelo.hlp";
    // Comparing the whole vector also proves that a single click opens the file exactly once.
    EXPECT_EQ(opened, (Names{expected}));
  }
}

TEST_F(ExpertCommandTest, CancellingTheOptionsDialogChangesNothing) {
  WriteFile(kMuFile, Lines({"TButton=2", "TEdit=1"}));
  Start();
  Type("b");
  std::string caption;
  // The hook plays the user: it sets the controls while the dialog is up, and its return value
  // becomes the dialog's result.
  TForm::SetModalHook([&](TForm& dialog) {
    caption = dialog.Caption();
    dynamic_cast<TUpDown*>(dialog.FindComponent("seMUCount"))->SetPosition(1);
    dynamic_cast<TUpDown*>(dialog.FindComponent("seMaskResetDelay"))->SetPosition(2);
    dynamic_cast<TRadioButton*>(dialog.FindComponent("rbOriginalOrder"))->SetChecked(true);
    dynamic_cast<TCheckBox*>(dialog.FindComponent("cbAutoscrollLetterBox"))->SetChecked(false);
    return mrCancel;
  });
  Run("actOptions");
  EXPECT_EQ(caption, "Mirelo Options");
  // No value at all may be stored, not even an unchanged one. A limit of 1, had it been applied,
  // would also have cut TEdit from the file checked next.
  EXPECT_FALSE(Setting("MUCount").has_value());
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=2", "TEdit=1"}));
  EXPECT_EQ(MaskLabel(), "Mask: b...");
  EXPECT_TRUE(Part<TPageScroller>("PageScroller")->AutoScroll());
  // The next opening shows the old values.
  int mu = -1;
  bool by_name = false;
  TForm::SetModalHook([&](TForm& dialog) {
    mu = dynamic_cast<TUpDown*>(dialog.FindComponent("seMUCount"))->Position();
    by_name = dynamic_cast<TRadioButton*>(dialog.FindComponent("rbOrderByName"))->Checked();
    return mrCancel;
  });
  Run("actOptions");
  // Nothing has been stored, so 30 and ordering by name are the built-in defaults and not values
  // read back.
  EXPECT_EQ(mu, 30);
  EXPECT_TRUE(by_name);
}

TEST_F(ExpertCommandTest, ConfirmingTheOptionsSavesAllEightTrimsTheListsAndKeepsTheView) {
  // Each list is longer than the limit the dialog will set, so trimming shows in all three files:
  // five entries against 2, five against 3 and two against 1.
  WriteFile(kMuFile, Lines({"TButton=5", "TEdit=4", "TLabel=3", "TPanel=2", "TCheckBox=1"}));
  WriteFile(kRuFile, Lines({"TButton", "TEdit", "TLabel", "TPanel", "TCheckBox"}));
  WriteFile(kRuTabsFile, Lines({"Standard", "Win32"}));
  Start();
  ClickCategory("Standard");
  std::vector<std::pair<std::string, std::pair<int, int>>> ranges;
  TForm::SetModalHook([&](TForm& dialog) {
    // The limits are read before any position is set. The reset delay starts at 2, the three list
    // lengths at 1.
    for (const char* name : {"seMUCount", "seRUCount", "seRUTabsCount", "seMaskResetDelay"}) {
      auto* updown = dynamic_cast<TUpDown*>(dialog.FindComponent(name));
      ranges.push_back({name, {updown->Min(), updown->Max()}});
      EXPECT_FALSE(updown->Wrap()) << name;
    }
    dynamic_cast<TUpDown*>(dialog.FindComponent("seMUCount"))->SetPosition(2);
    dynamic_cast<TUpDown*>(dialog.FindComponent("seRUCount"))->SetPosition(3);
    dynamic_cast<TUpDown*>(dialog.FindComponent("seRUTabsCount"))->SetPosition(1);
    dynamic_cast<TUpDown*>(dialog.FindComponent("seMaskResetDelay"))->SetPosition(9);
    dynamic_cast<TCheckBox*>(dialog.FindComponent("cbAutoscrollLetterBox"))->SetChecked(false);
    dynamic_cast<TRadioButton*>(dialog.FindComponent("rbOriginalOrder"))->SetChecked(true);
    // OK, as the user presses it.
    auto* ok = dynamic_cast<TButton*>(dialog.FindComponent("Button1"));
    // The hook returns mrOk itself without clicking, so these checks are what link the two buttons
    // to the results OK and Cancel.
    EXPECT_EQ(ok->Caption(), "OK");
    EXPECT_EQ(ok->ModalResult(), mrOk);
    EXPECT_EQ(dynamic_cast<TButton*>(dialog.FindComponent("Button2"))->ModalResult(), mrCancel);
    return mrOk;
  });
  Run("actOptions");
  EXPECT_EQ(ranges, (std::vector<std::pair<std::string, std::pair<int, int>>>{
                        {"seMUCount", {1, 99}},
                        {"seRUCount", {1, 99}},
                        {"seRUTabsCount", {1, 99}},
                        {"seMaskResetDelay", {2, 99}}}));
  // The dialog changed six of these. LetterBoxAlignment and LetterBox were left alone and must
  // still be written, with their current values 0 and 1.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, uint32_t>>{{"SortOrder", 1},
                                                     {"LetterBoxAlignment", 0},
                                                     {"MUCount", 2},
                                                     {"RUCount", 3},
                                                     {"RUTabsCount", 1},
                                                     {"MaskResetDelay", 9},
                                                     {"LetterBox", 1},
                                                     {"AutoScrollLetterBox", 0}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Setting(name), RegValue::Dword(value));
  }
  // Trimming keeps the head of each list: the two highest counts, the three first recent
  // components and the first recent tab.
  EXPECT_EQ(ReadFile(kMuFile), Lines({"TButton=5", "TEdit=4"}));
  EXPECT_EQ(ReadFile(kRuFile), Lines({"TButton", "TEdit", "TLabel"}));
  EXPECT_EQ(ReadFile(kRuTabsFile), Lines({"Standard"}));
  EXPECT_FALSE(Part<TPageScroller>("PageScroller")->AutoScroll());
  // The same view, now in palette order.
  EXPECT_EQ(MaskLabel(), "Standard");
  EXPECT_EQ(ListItems(), (Names{"Frames", "TMainMenu", "TLabel", "TEdit", "TButton", "TCheckBox",
                                "TListBox", "TPanel"}));
}

TEST_F(ExpertCommandTest, TheAboutBoxNamesTheVersion) {
  Start();
  std::string caption;
  Names labels;
  // The labels are gathered by type and not by name, so the texts may sit on any label the dialog
  // owns.
  TForm::SetModalHook([&](TForm& dialog) {
    caption = dialog.Caption();
    for (int i = 0; i < dialog.ComponentCount(); ++i)
      if (auto* label = dynamic_cast<TLabel*>(dialog.Components(i)))
        labels.push_back(label->Caption());
    return mrCancel;
  });
  Run("actAbout");
  EXPECT_EQ(caption, "About Mirelo ...");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Mirelo 1.0.2"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "The first attept to stop component hell ..."),
            labels.end());
}

// TGauge is added after the palette was read, so it can reach the list only through a reload. That
// separates the two outcomes: an unchanged palette keeps the current view, a changed one reloads
// and returns to all components.
TEST_F(ExpertCommandTest, PaletteConfigurationRunsTheIdesDialogAndReloadsWhenItChanged) {
  Start();
  Ide().AddPaletteTool("Samples", "TGauge");
  // The last item of the categories menu; the menu is made anew at every
  // reload, so it is looked up for each click.
  auto configure = [] {
    TMenuItem* items = Part<TPopupMenu>("CategoriesMenu")->Items();
    TMenuItem* last = items->Items(items->Count() - 1);
    // Guards the lookup by position: if another entry came last, the click would run the wrong
    // command.
    EXPECT_EQ(last->Action(), Act("actConfigPalette"));
    last->Click();
  };
  Ide().SetPaletteDialogResult(false);
  Run("actShowMU");
  configure();
  EXPECT_EQ(Ide().PaletteDialogRuns(), 1);
  EXPECT_EQ(MaskLabel(), "Mostly used");

  Ide().SetPaletteDialogResult(true);
  configure();
  EXPECT_EQ(Ide().PaletteDialogRuns(), 2);
  EXPECT_EQ(MaskLabel(), "All Components");
  const auto items = ListItems();
  EXPECT_NE(std::find(items.begin(), items.end(), "TGauge"), items.end());
}

// One tool is added and one removed, so both directions are seen. The view is switched away first,
// which makes the return to all components visible.
TEST_F(ExpertCommandTest, RefreshReadsThePaletteAgain) {
  Start();
  Ide().AddPaletteTool("Samples", "TGauge");
  Ide().RemovePaletteTool("TCheckBox");
  Run("actShowRU");
  Key(Qt::Key_F5);
  EXPECT_EQ(MaskLabel(), "All Components");
  const auto items = ListItems();
  EXPECT_NE(std::find(items.begin(), items.end(), "TGauge"), items.end());
  EXPECT_EQ(std::find(items.begin(), items.end(), "TCheckBox"), items.end());
  // The letter buttons follow the new palette by the letter after the T: TGauge enables g, and
  // with TCheckBox gone nothing is left for c.
  EXPECT_TRUE(Part<TSpeedButton>("LetterBox_g")->Enabled());
  EXPECT_FALSE(Part<TSpeedButton>("LetterBox_c")->Enabled());
}

TEST_F(ExpertCommandTest, JumpToCategoryShowsTheSelectedComponentsTab) {
  Start();
  Select("TSpeedButton");
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(MaskLabel(), "Additional");
  // The jump moves the IDE's own palette to the tab as well as the expert's list.
  EXPECT_EQ(Ide().PaletteTabs().at(static_cast<size_t>(Ide().PaletteTabIndex())), "Additional");
  // The visited tab is already in the file while the IDE is still running.
  EXPECT_EQ(ReadFile(kRuTabsFile), Lines({"Additional"}));
  // In a category view the command is off.
  Act("actChangeCategory")->Update();
  // The enabled state is worked out in Update, so it has to be called before the state is read.
  EXPECT_FALSE(Act("actChangeCategory")->Enabled());
}

TEST_F(ExpertCommandTest, TheLetterBoxTogglesAndMovesToEitherSide) {
  Start();
  auto* column = Part<TPanel>("pnlTool");
  auto* spacer = Part<TBevel>("bvTool");
  ASSERT_TRUE(column->Visible());
  Part<TToolButton>("tbToggleLetterBox")->Click();
  EXPECT_FALSE(column->Visible());
  EXPECT_FALSE(Act("actToggleLetters")->Checked());
  Part<TToolButton>("tbToggleLetterBox")->Click();
  EXPECT_TRUE(column->Visible());
  EXPECT_TRUE(Act("actToggleLetters")->Checked());

  // Column and spacer swap sides together: wherever the column is aligned, the spacer takes the
  // opposite side.
  Part<TMenuItem>("mnuLBRight")->Click();
  EXPECT_EQ(column->Align(), TAlign::alRight);
  EXPECT_EQ(spacer->Align(), TAlign::alLeft);
  EXPECT_TRUE(Part<TMenuItem>("mnuLBRight")->Checked());
  Part<TMenuItem>("mnuLBLeft")->Click();
  EXPECT_EQ(column->Align(), TAlign::alLeft);
  EXPECT_EQ(spacer->Align(), TAlign::alRight);
  EXPECT_TRUE(Part<TMenuItem>("mnuLBLeft")->Checked());
  StopIde();
  // Read after the IDE has stopped, so this covers what remains stored once the session is over; 0
  // stands for the left side, chosen last.
  EXPECT_EQ(Setting("LetterBoxAlignment"), RegValue::Dword(0));
}

}  // namespace
}  // namespace quz::experttest
