// The window and the IDE's desktop: the expert registers its window as the
// desktop form "Mirelo", and the stand-in's desktop file brings the window
// back where the user left it (docked on a side or floating, shown or
// hidden) when the stand-in starts again on the same file. Then what the
// package's finalization leaves observable: the screen's hand-point cursor
// shape is put back.
#include <QDockWidget>
#include <QMainWindow>

#include "ExpertFixture.h"
#include "IniFile.h"

namespace quz::experttest {
namespace {

class ExpertDesktopTest : public TExpertTest {
 protected:
  std::string DesktopFile() const { return InstallDir() + "/quzide.dsk"; }
  // A stand-in of `version` with the expert and the desktop file; like
  // StartIde, which knows no desktop.
  void StartWithDesktop(int version) {
    StopIde();
    version_ = version;
    package_ = BuildFor(version);
    ListKnownPackage(package_);
    if (!clock_) clock_ = std::make_unique<TManualClock>();
    idehost::TStandInOptions options;
    options.ide_version = version;
    options.registry = &registry_;
    options.install_dir = InstallDir();
    options.desktop_file = DesktopFile();
    ide_ = std::make_unique<idehost::TStandInIde>(options);
  }
  QMainWindow* MainWindow() { return qobject_cast<QMainWindow*>(Ide().MainForm()->Handle()); }
  // The dock that holds the expert's window, nullptr when it is not docked.
  QDockWidget* Dock() {
    TForm* window = Window();
    if (window == nullptr || MainWindow() == nullptr) return nullptr;
    for (QDockWidget* dock : MainWindow()->findChildren<QDockWidget*>())
      if (dock->widget() == window->Handle()) return dock;
    return nullptr;
  }
};

TEST_F(ExpertDesktopTest, TheWindowIsTheDesktopFormMireloThroughItsField) {
  for (int version : {5, 6, 7}) {
    SCOPED_TRACE("version " + std::to_string(version));
    StartIde(version);
    const auto classes = Ide().DesktopFormClasses();
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].class_name, "TfrmMirelo");
    EXPECT_EQ(classes[0].name, "Mirelo");
    EXPECT_EQ(classes[0].instance_name, "Mirelo");
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Ide().DesktopField("Mirelo"), Window()) << "the field does not hold the window";

    // Unloading takes the field away with the window.
    ASSERT_TRUE(Ide().UninstallPackage(package_));
    EXPECT_EQ(Ide().DesktopField("Mirelo"), nullptr);
    StopIde();
  }
}

TEST_F(ExpertDesktopTest, ARestartOnTheSameDesktopKeepsTheWindowsPlaceAndVisibility) {
  struct TCase {
    const char* how;
    std::function<void()> leave;  // after the View command showed it
    int docked;
    const char* dock_site;
    int visible;
  };
  const std::vector<TCase> cases = {
      {"docked at the right, where the command puts it", [] {}, 1, "Right", 1},
      {"docked at the left",
       [this] { dynamic_cast<TMainForm*>(Ide().MainForm())->Dock(Window(), TDockArea::daLeft); }, 1,
       "Left", 1},
      {"floating", [this] { Dock()->setFloating(true); }, 0, "", 1},
      {"closed", [this] { Dock()->close(); }, 1, "Right", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove(DesktopFile());
    StartWithDesktop(7);
    ShowExpert();
    c.leave();
    ASSERT_NE(Dock(), nullptr);
    StopIde();  // saves the desktop
    {
      IniFile saved(DesktopFile());
      ASSERT_TRUE(saved.SectionExists("Mirelo"));
      EXPECT_EQ(saved.ReadInteger("Mirelo", "Docked", -1), c.docked);
      EXPECT_EQ(saved.ReadString("Mirelo", "DockSite", "?"), c.dock_site);
      EXPECT_EQ(saved.ReadInteger("Mirelo", "Visible", -1), c.visible);
    }

    // The desktop is read at start, without the View command.
    StartWithDesktop(7);
    QDockWidget* dock = Dock();
    ASSERT_NE(dock, nullptr) << "the window is not in a dock again";
    EXPECT_EQ(dock->isFloating(), c.docked == 0);
    if (c.docked != 0) {
      const Qt::DockWidgetArea area =
          std::string(c.dock_site) == "Left" ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea;
      EXPECT_EQ(MainWindow()->dockWidgetArea(dock), area);
    }
    EXPECT_EQ(!dock->isHidden(), c.visible == 1);
    EXPECT_EQ(Window()->Visible(), c.visible == 1);
    StopIde();
  }
}

// The finalization puts the system's shape back under crHandPoint. The class
// library lets nothing replace a cursor's shape, so the only trace is the
// application's override cursor while the screen cursor is the hand: a
// shape put there behind the class library's back is the hand again after
// the unload. The bare stand-in shows that nothing else restores it.
TEST_F(ExpertDesktopTest, UnloadingPutsTheHandPointShapeBack) {
  struct TCase {
    int version;
    bool with_expert;
  };
  for (const TCase& c : {TCase{5, true}, TCase{6, true}, TCase{7, true}, TCase{7, false}}) {
    SCOPED_TRACE("version " + std::to_string(c.version) + (c.with_expert ? "" : ", no expert"));
    if (c.with_expert)
      StartIde(c.version);
    else
      StartBareIde(c.version);
    Screen().SetCursor(crHandPoint);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    QGuiApplication::changeOverrideCursor(QCursor(Qt::CrossCursor));

    StopIde();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(),
              c.with_expert ? Qt::PointingHandCursor : Qt::CrossCursor);
    Screen().SetCursor(crDefault);
  }
}

}  // namespace
}  // namespace quz::experttest
