// The expert in the IDE: loading through Known Packages at each version, the
// View-menu command and its IDE action, the one window, refusal by an IDE of
// another version, the designer watch that reloads the list, and unloading.
#include "ExpertFixture.h"

namespace quz::experttest {
namespace {

using idehost::TRootKind;

class ExpertLoadTest : public TExpertTest {
 protected:
  std::optional<idehost::TPackageState> PackageState(const std::string& path) {
    for (const auto& state : Ide().Packages())
      if (state.path == path) return state;
    return std::nullopt;
  }
  static int WindowsInApplication() {
    int count = 0;
    for (int i = 0; i < Application().ComponentCount(); ++i)
      if (Application().Components(i)->Name() == "frmMirelo") ++count;
    return count;
  }
  TMenuItem* ViewsMenu() { return Ide().MainMenu()->FindItem(ide::kViewsMenu); }
  TMenuItem* MireloItem() {
    TMenuItem* views = ViewsMenu();
    if (views == nullptr) return nullptr;
    for (int i = 0; i < views->Count(); ++i)
      if (views->Items(i)->Caption() == "Mirelo") return views->Items(i);
    return nullptr;
  }
};

TEST_F(ExpertLoadTest, EachBuildLoadsIntoItsOwnVersionWithCommandActionAndHiddenWindow) {
  for (const auto& build : kBuilds) {
    SCOPED_TRACE("version " + std::to_string(build.version));
    StartBareIde(build.version);
    const int images_before = Ide().ImageList()->Count();
    const int actions_before = Ide().ActionList()->ActionCount();
    ListKnownPackage(build.path);
    Ide().LoadKnownPackages();

    auto state = PackageState(build.path);
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->loaded);
    EXPECT_EQ(state->refusal, "");

    // The IDE action, owned by the IDE main form, with the glyph added last.
    TAction* view = IdeAction("ViewMirelo");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Owner(), Ide().MainForm());
    EXPECT_EQ(Ide().ActionList()->ActionCount(), actions_before + 1);
    EXPECT_EQ(view->Caption(), "Mirelo");
    EXPECT_EQ(view->Category(), "View");
    EXPECT_EQ(view->Hint(), "Show Mirelo");
    EXPECT_EQ(Ide().ImageList()->Count(), images_before + 1);
    EXPECT_EQ(view->ImageIndex(), images_before);

    // The View-menu item right below the Object Inspector's.
    TMenuItem* views = ViewsMenu();
    ASSERT_NE(views, nullptr);
    TMenuItem* anchor = Ide().MainMenu()->FindItem(ide::kViewObjInspItem);
    ASSERT_NE(anchor, nullptr);
    ASSERT_LT(anchor->MenuIndex() + 1, views->Count());
    TMenuItem* item = views->Items(anchor->MenuIndex() + 1);
    EXPECT_EQ(item->Caption(), "Mirelo");
    EXPECT_EQ(item->Action(), view);
    EXPECT_EQ(item->ShortCut(), ShortCut(VK_F9, scAlt));
    EXPECT_EQ(item, MireloItem());

    // One window, made at load and hidden until the command.
    EXPECT_EQ(WindowsInApplication(), 1);
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->Owner(), &Application());
    EXPECT_EQ(Window()->Caption(), "Components");
    EXPECT_FALSE(Window()->Showing());
    StopIde();
    EXPECT_EQ(WindowsInApplication(), 0);
  }
}

TEST_F(ExpertLoadTest, KnownPackagesLoadAtStartAndTheMenuCommandShowsTheWindowFocusingTheList) {
  StartIde(7);
  ASSERT_EQ(Ide().KnownPackagesKey(), BaseKeyFor(7) + "\\" + ide::kKnownPackages);
  ASSERT_NE(Window(), nullptr);
  EXPECT_FALSE(Window()->Showing());
  Ide().Show();
  TMenuItem* item = MireloItem();
  ASSERT_NE(item, nullptr);
  item->Click();
  EXPECT_TRUE(QTest::qWaitFor([] { return Window()->Showing(); }, 2000));
  EXPECT_TRUE(QTest::qWaitFor([] { return List()->Focused(); }, 2000));
  // Running it again while shown makes no second window.
  item->Click();
  EXPECT_EQ(WindowsInApplication(), 1);
}

TEST_F(ExpertLoadTest, ABuildIsRefusedByAnIdeOfAnotherVersion) {
  for (const int ide_version : {5, 6, 7})
    for (const auto& build : kBuilds) {
      SCOPED_TRACE("IDE " + std::to_string(ide_version) + ", build " +
                   std::to_string(build.version));
      StartIde(ide_version, {}, build.path);
      auto state = PackageState(build.path);
      ASSERT_TRUE(state.has_value());
      const bool own = ide_version == build.version;
      EXPECT_EQ(state->loaded, own);
      EXPECT_EQ(state->refusal.empty(), own) << state->refusal;
      EXPECT_EQ(Window() != nullptr, own);
      EXPECT_EQ(IdeAction("ViewMirelo") != nullptr, own);
      EXPECT_EQ(MireloItem() != nullptr, own);
      StopIde();
    }
}

// The designer watch reloads the list when the kind of designed root
// changes. A reload is seen twice: a tool added to the palette meanwhile
// shows up, and the view goes back to all components (the test leaves it in
// the mostly used view before each switch).
class ExpertDesignerWatchTest : public ExpertLoadTest {
 protected:
  void ArmReloadMark() {
    ++marks_;
    mark_ = "TReloadMark" + std::to_string(marks_);
    Ide().AddPaletteTool("Samples", mark_);
    Run("actShowMU");
    ASSERT_EQ(MaskLabel(), "Mostly used");
  }
  bool Reloaded() {
    if (MaskLabel() == "Mostly used") return false;
    EXPECT_EQ(MaskLabel(), "All Components");
    const auto items = ListItems();
    EXPECT_NE(std::find(items.begin(), items.end(), mark_), items.end())
        << mark_ << " is missing after the reload";
    return true;
  }

  struct TStep {
    const char* what;
    std::function<void(idehost::TStandInIde&)> change;
    bool reloads;
  };
  void RunSteps(const std::vector<TStep>& steps) {
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      ArmReloadMark();
      step.change(Ide());
      Ticks(1);
      EXPECT_EQ(Reloaded(), step.reloads);
      // Only once: later ticks leave the view alone.
      Run("actShowMU");
      Ticks(2);
      EXPECT_EQ(MaskLabel(), "Mostly used");
    }
  }

  int marks_ = 0;
  std::string mark_;
};

auto Open(TRootKind kind, std::string name) {
  return [kind, name](idehost::TStandInIde& ide) { ide.OpenModule(kind, name); };
}
auto DesignerType(std::string type) {
  return [type](idehost::TStandInIde& ide) { ide.SetDesignerType(type); };
}

TEST_F(ExpertDesignerWatchTest, RootsOfAnotherParentClassOrAnotherDesignerReloadAtVersions6And7) {
  for (const int version : {6, 7}) {
    SCOPED_TRACE("version " + std::to_string(version));
    StartIde(version);
    RunSteps({
        {"a first form", Open(TRootKind::kForm, "Form1"), true},
        {"form to form", Open(TRootKind::kForm, "Form2"), false},
        {"form to data module", Open(TRootKind::kDataModule, "DataModule1"), true},
        {"data module to data module", Open(TRootKind::kDataModule, "DataModule2"), false},
        {"data module to frame", Open(TRootKind::kFrame, "Frame1"), true},
        {"frame to form", Open(TRootKind::kForm, "Form3"), true},
        {"dfm to xfm", DesignerType("xfm"), true},
        {"xfm stays", DesignerType("xfm"), false},
        {"xfm to dfm", DesignerType("dfm"), true},
        // No designer: the tick keeps what it saw last, so the same kind
        // coming back is no change.
        {"module closed", [](idehost::TStandInIde& ide) { ide.CloseModule(); }, false},
        {"a form again", Open(TRootKind::kForm, "Form4"), false},
    });
    StopIde();
  }
}

TEST_F(ExpertDesignerWatchTest, Version5WatchesTheActiveFormsClassNameOnly) {
  StartIde(5);
  RunSteps({
      {"a first form", Open(TRootKind::kForm, "Form1"), true},
      {"the same form again", Open(TRootKind::kForm, "Form1"), false},
      {"another form class", Open(TRootKind::kForm, "Form2"), true},
      {"designer type is not read", DesignerType("xfm"), false},
  });
}

// Another design package comes and goes. The stand-in tells the packages
// loaded before; a copy of the expert's own build serves as the other
// package (it gets a window of its own; the test watches the first one).
TEST_F(ExpertDesignerWatchTest, PackageChangesReloadOnceOnTheFirstTickASecondLater) {
  for (const int version : {6, 7}) {
    SCOPED_TRACE("version " + std::to_string(version));
    StartIde(version);
    const std::string other = InstallDir() + "/libOther" + std::to_string(version) + ".so";
    std::filesystem::copy_file(BuildFor(version), other,
                               std::filesystem::copy_options::overwrite_existing);
    // The package events are the designer environment's: a designer first.
    Ide().OpenModule(TRootKind::kForm, "Form1");
    Ticks(1);
    for (const bool install : {true, false}) {
      SCOPED_TRACE(install ? "installed" : "uninstalled");
      ArmReloadMark();
      // Right after a tick: the next ticks come 500 and 1000 ms later.
      Ticks(1);
      if (install) {
        ASSERT_TRUE(Ide().InstallPackage(other, "Other"));
      } else {
        ASSERT_TRUE(Ide().UninstallPackage(other));
      }
      EXPECT_FALSE(Reloaded()) << "reloaded at once";
      Ticks(1);
      EXPECT_FALSE(Reloaded()) << "reloaded 500 ms after the event";
      Ticks(1);
      EXPECT_TRUE(Reloaded()) << "not reloaded 1000 ms after the event";
      Run("actShowMU");
      Ticks(4);
      EXPECT_EQ(MaskLabel(), "Mostly used") << "reloaded twice";
    }
    StopIde();
  }
}

TEST_F(ExpertDesignerWatchTest, Version5ReloadsAtOnceWhenPackagesChange) {
  StartIde(5);
  const std::string other = InstallDir() + "/libOther5.so";
  std::filesystem::copy_file(BuildFor(5), other);
  for (const bool install : {true, false}) {
    SCOPED_TRACE(install ? "installed" : "uninstalled");
    ArmReloadMark();
    if (install) {
      ASSERT_TRUE(Ide().InstallPackage(other, "Other"));
    } else {
      ASSERT_TRUE(Ide().UninstallPackage(other));
    }
    EXPECT_TRUE(Reloaded());
    Run("actShowMU");
    Ticks(4);
    EXPECT_EQ(MaskLabel(), "Mostly used") << "reloaded again by the timer";
  }
}

TEST_F(ExpertLoadTest, UnloadingRemovesCommandActionGlyphAndWindowAndSavesTheSettings) {
  StartBareIde(7);
  const int images_before = Ide().ImageList()->Count();
  const int actions_before = Ide().ActionList()->ActionCount();
  ListKnownPackage(BuildFor(7));
  Ide().LoadKnownPackages();
  ASSERT_NE(Window(), nullptr);
  ASSERT_FALSE(Setting("MUCount").has_value()) << "settings written before the unload";

  ASSERT_TRUE(Ide().UninstallPackage(BuildFor(7)));
  EXPECT_EQ(Window(), nullptr);
  EXPECT_EQ(MireloItem(), nullptr);
  EXPECT_EQ(IdeAction("ViewMirelo"), nullptr);
  EXPECT_EQ(Ide().MainForm()->FindComponent("ViewMirelo"), nullptr);
  EXPECT_EQ(Ide().ActionList()->ActionCount(), actions_before);
  EXPECT_EQ(Ide().ImageList()->Count(), images_before);
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, uint32_t>>{{"SortOrder", 0},
                                                     {"LetterBoxAlignment", 0},
                                                     {"MUCount", 30},
                                                     {"RUCount", 10},
                                                     {"RUTabsCount", 10},
                                                     {"MaskResetDelay", 5},
                                                     {"LetterBox", 1},
                                                     {"AutoScrollLetterBox", 1}}) {
    SCOPED_TRACE(name);
    auto saved = Setting(name);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, RegValue::Dword(value));
  }
}

TEST_F(ExpertLoadTest, ClosingTheIdeSavesTheSettings) {
  version_ = 6;
  PutSettings({{"MUCount", 7}, {"RUCount", 3}});
  StartIde(6);
  ASSERT_NE(Window(), nullptr);
  StopIde();
  EXPECT_EQ(Window(), nullptr);
  ASSERT_TRUE(Setting("MUCount").has_value());
  EXPECT_EQ(*Setting("MUCount"), RegValue::Dword(7));
  EXPECT_EQ(*Setting("RUCount"), RegValue::Dword(3));
  EXPECT_EQ(*Setting("RUTabsCount"), RegValue::Dword(10));
  EXPECT_EQ(*Setting("LetterBox"), RegValue::Dword(1));
}

}  // namespace
}  // namespace quz::experttest
