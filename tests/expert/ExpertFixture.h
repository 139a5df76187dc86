// The fixture of the expert's end-to-end suites: one stand-in IDE per test,
// in this process, on a registry in memory whose Known Packages key lists a
// built expert package, installed in a fresh temporary folder (the expert
// keeps its list files in <install>/bin, beside the IDE's executable), with
// a manual clock made before the stand-in so that the expert's 500 ms timer
// and the tick count move only when a test says so.
//
// The expert is a black box: tests reach its window and controls by name
// through the application (frmMirelo and its components), drive them with
// real input (QTest on the controls' widgets, actions, menu items), and read
// what the stand-in recorded, the registry and the list files.
//
// Ownership: the fixture owns the registry, the clock, the temporary folder
// and the stand-in; the stand-in goes first (it flushes the registry and
// unloads the package, whose window saves its settings), the clock after it.
// The popup, modal and shell hooks a test installs are removed in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ActnList.h"
#include "Buttons.h"
#include "Clock.h"
#include "ComCtrls.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "Palette.h"
#include "Registry.h"
#include "Shell.h"
#include "StandIn.h"
#include "StdCtrls.h"

namespace quz::experttest {

// The expert's builds, by the IDE version each is made for.
struct TExpertBuild {
  int version;
  const char* path;
};
inline const TExpertBuild kBuilds[] = {{5, QUZ_MIRELO5}, {6, QUZ_MIRELO6}, {7, QUZ_MIRELO7}};
inline std::string BuildFor(int version) {
  for (const auto& build : kBuilds)
    if (build.version == version) return build.path;
  return {};
}
inline std::string BaseKeyFor(int version) {
  return version == 5 ? ide::kBaseKey5 : version == 6 ? ide::kBaseKey6 : ide::kBaseKey7;
}

// The list files in the IDE's bin folder.
inline constexpr const char* kMuFile = "mirelo-mu.cfg";
inline constexpr const char* kRuFile = "mirelo-ru.cfg";
inline constexpr const char* kRuTabsFile = "mirelo-rut.cfg";

// A palette tab and its tools, in palette order.
struct TPaletteTab {
  std::string caption;
  std::vector<std::string> tools;
};
using TPaletteLayout = std::vector<TPaletteTab>;

// A palette of known contents for the filter and usage suites. Sorted by
// name, its T-names are:
//   TAX TB TBitBtn TButton TBX TCheckBox TEdit TLabel TListBox TMainMenu
//   TMaskEdit TPageScroller TPanel TSpeedButton TTabControl TXEdit
// and "Frames" is reachable only through its tab. "Servers" has no tools.
inline const TPaletteLayout kKnownPalette = {
    {"Standard",
     {"Frames", "TMainMenu", "TLabel", "TEdit", "TButton", "TCheckBox", "TListBox", "TPanel"}},
    {"Additional", {"TBitBtn", "TSpeedButton", "TMaskEdit", "TXEdit", "TAX", "TBX", "TB"}},
    {"Win32", {"TTabControl", "TPageScroller"}},
    {"Servers", {}},
};
inline const std::vector<std::string> kKnownAllView = {
    "TAX",    "TB",           "TBitBtn",     "TButton",   "TBX",       "TCheckBox",
    "TEdit",  "TLabel",       "TListBox",    "TMainMenu", "TMaskEdit", "TPageScroller",
    "TPanel", "TSpeedButton", "TTabControl", "TXEdit"};

// A menu item as it stood when the menu popped up.
struct TShownItem {
  std::string caption;
  bool visible;
  bool line;
  int image_index;
  TMenuBreak menu_break;
  long tag;
  TBasicAction* action;
};

class TExpertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install_.isValid());
    std::filesystem::create_directories(BinDir());
  }

  void TearDown() override {
    StopIde();
    TPopupMenu::SetPopupHook(nullptr);
    TForm::SetModalHook(nullptr);
    SetShellOpenHook(nullptr);
    Application().OnException = nullptr;
    Screen().SetCursor(crDefault);
  }

  // --- The IDE ---------------------------------------------------------------

  // Lists `package` (empty: the build of `version`) under the version's
  // Known Packages and starts a stand-in of that version, which loads it.
  // A non-empty `palette` is written as a description file for the
  // stand-in; else `palette_file` is used, or the stand-in's own palette.
  void StartIde(int version = 7, const TPaletteLayout& palette = {}, std::string package = {},
                std::string palette_file = {}) {
    StopIde();
    version_ = version;
    package_ = package.empty() ? BuildFor(version) : package;
    ListKnownPackage(package_);
    if (!clock_) clock_ = std::make_unique<TManualClock>();
    idehost::TStandInOptions options;
    options.ide_version = version;
    options.registry = &registry_;
    options.palette_file = palette.empty() ? palette_file : WritePalette(palette);
    options.install_dir = InstallDir();
    ide_ = std::make_unique<idehost::TStandInIde>(options);
  }
  // Starts the stand-in without loading any package.
  void StartBareIde(int version = 7) {
    StopIde();
    version_ = version;
    if (!clock_) clock_ = std::make_unique<TManualClock>();
    idehost::TStandInOptions options;
    options.ide_version = version;
    options.registry = &registry_;
    options.install_dir = InstallDir();
    options.load_known_packages = false;
    ide_ = std::make_unique<idehost::TStandInIde>(options);
  }
  void StopIde() { ide_.reset(); }

  void ListKnownPackage(const std::string& path) {
    auto key = registry_.OpenKey(RegRoot::kCurrentUser,
                                 BaseKeyFor(version_) + "\\" + ide::kKnownPackages, true);
    for (const auto& name : key->ValueNames()) key->DeleteValue(name);
    key->WriteString(path, "Mirelo Expert");
  }

  // Writes `layout` as a palette description file (docs/palette-file.md)
  // and returns its path. "Frames" is the frame tool, TMainMenu and TTimer
  // are non-visual components, TPanel holds controls, the rest are controls.
  std::string WritePalette(const TPaletteLayout& layout) {
    std::string text = "# Written by the expert tests.\n";
    for (const auto& tab : layout) {
      text += "[" + tab.caption + "]\n";
      for (const auto& tool : tab.tools) {
        const char* kind = tool == "Frames"                          ? "frame"
                           : tool == "TMainMenu" || tool == "TTimer" ? "component"
                           : tool == "TPanel"                        ? "container"
                                                                     : "control";
        text += tool + " = " + kind + "\n";
      }
    }
    const std::string path = InstallDir() + "/palette.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  idehost::TStandInIde& Ide() { return *ide_; }
  TManualClock& Clock() { return *clock_; }
  void Advance(uint32_t ms) { clock_->Advance(ms); }
  // Timer ticks of the designer watch.
  void Ticks(int count) { clock_->Advance(500u * static_cast<uint32_t>(count)); }

  // --- The expert's window and its parts ------------------------------------

  static TForm* Window() { return dynamic_cast<TForm*>(Application().FindComponent("frmMirelo")); }
  // A component of the window of that name and class; a failure when missing.
  template <class T>
  static T* Part(const std::string& name) {
    TForm* window = Window();
    EXPECT_NE(window, nullptr) << "no frmMirelo";
    if (window == nullptr) return nullptr;
    T* part = dynamic_cast<T*>(FindOwned(window, name));
    EXPECT_NE(part, nullptr) << "frmMirelo has no " << name << " of the expected class";
    return part;
  }
  // The component of that name owned by `owner` or by anything it owns (the
  // letter buttons belong to pnlLetters).
  static TComponent* FindOwned(const TComponent* owner, const std::string& name) {
    if (TComponent* found = owner->FindComponent(name)) return found;
    for (int i = 0; i < owner->ComponentCount(); ++i)
      if (TComponent* found = FindOwned(owner->Components(i), name)) return found;
    return nullptr;
  }
  static TListBox* List() { return Part<TListBox>("lbComponents"); }
  static TAction* Act(const std::string& name) { return Part<TAction>(name); }
  static std::string MaskLabel() {
    auto* label = Part<TLabel>("lbMask");
    return label ? label->Caption() : std::string("<no lbMask>");
  }
  static std::string StatusText() {
    auto* bar = Part<TStatusBar>("StatusBar1");
    if (bar == nullptr || bar->PanelCount() == 0) return "<no panel>";
    return bar->Panels(0).Text();
  }
  static std::vector<std::string> ListItems() {
    TListBox* list = List();
    return list ? list->Items().Lines() : std::vector<std::string>{};
  }
  static std::string Selected() {
    TListBox* list = List();
    if (list == nullptr || list->ItemIndex() < 0) return {};
    return list->Items()[list->ItemIndex()];
  }
  // Selects the first item of that name in the current view.
  static void Select(const std::string& name) {
    TListBox* list = List();
    ASSERT_NE(list, nullptr);
    const auto& items = list->Items().Lines();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == name) {
        list->SetItemIndex(static_cast<int>(i));
        return;
      }
    FAIL() << name << " is not in the view " << MaskLabel();
  }

  // Clicks the categories menu's item of that caption.
  static void ClickCategory(const std::string& caption) {
    auto* menu = Part<TPopupMenu>("CategoriesMenu");
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < menu->Items()->Count(); ++i)
      if (menu->Items()->Items(i)->Caption() == caption) {
        menu->Items()->Items(i)->Click();
        return;
      }
    FAIL() << "no category " << caption;
  }

  // The IDE's command, as the View menu runs it, and a wait until the window
  // shows with its list laid out.
  void ShowExpert() {
    ide_->Show();
    TAction* view = IdeAction("ViewMirelo");
    ASSERT_NE(view, nullptr);
    view->Execute();
    TListBox* list = List();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->Showing(); }, 2000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->Handle()->window()));
  }
  TAction* IdeAction(const std::string& name) {
    TActionList* actions = ide_->ActionList();
    for (int i = 0; i < actions->ActionCount(); ++i)
      if (actions->Actions(i)->Name() == name) return actions->Actions(i);
    return nullptr;
  }

  // --- Input ----------------------------------------------------------------

  static QWidget* ListWidget() {
    TListBox* list = List();
    return list ? list->Handle() : nullptr;
  }
  // The widget that takes a control's mouse input (a list's viewport).
  static QWidget* MouseWidget(TControl* control) {
    QWidget* widget = control->Handle();
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    return area ? area->viewport() : widget;
  }
  static QPoint Center(const TRect& rect) {
    return QPoint((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
  }
  static QPoint ItemCenter(int index) { return Center(List()->ItemRect(index)); }
  static int IndexOf(const std::string& name) {
    const auto items = ListItems();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == name) return static_cast<int>(i);
    return -1;
  }
  // Characters typed into the list, one key each. The application goes idle
  // before each key, as between a user's keys, so that the actions' enabling
  // (and with it their shortcuts) follows the state.
  static void Type(const std::string& text) {
    for (char c : text) {
      Application().Idle();
      QTest::keyClick(ListWidget(), c);
    }
  }
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Application().Idle();
    QTest::keyClick(ListWidget(), key, modifiers);
  }
  // Runs a command of the window as a toolbar button or menu item would:
  // enabling updated first, then executed.
  static void Run(const std::string& action) {
    TAction* act = Act(action);
    ASSERT_NE(act, nullptr);
    act->Update();
    act->Execute();
  }
  // A right click on the list at a client point, and the menu it pops up. The
  // context-menu event follows the click, as the platform sends it, when the
  // click alone showed nothing.
  std::vector<TShownItem> RightClickMenu(QPoint at) {
    return CaptureMenu([&] {
      QWidget* viewport = MouseWidget(List());
      QTest::mouseClick(viewport, Qt::RightButton, {}, at);
      if (!menu_shown_) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
      }
    });
  }
  // Starts a new mask: more than the default delay of 5 s without a key.
  void PauseTyping() { Advance(5001); }

  // Runs `show` with a popup hook installed and returns the items of the
  // first menu that popped up, as they were after its OnPopup.
  std::vector<TShownItem> CaptureMenu(const std::function<void()>& show, QPoint* at = nullptr) {
    std::vector<TShownItem> items;
    menu_shown_ = false;
    TPopupMenu::SetPopupHook([&](TPopupMenu& menu, int x, int y) {
      if (menu_shown_) return;
      menu_shown_ = true;
      if (at) *at = QPoint(x, y);
      TMenuItem* root = menu.Items();
      for (int i = 0; i < root->Count(); ++i) {
        TMenuItem* item = root->Items(i);
        items.push_back({item->Caption(), item->Visible(), item->IsLine(), item->ImageIndex(),
                         item->Break(), item->Tag(), item->Action()});
      }
    });
    show();
    TPopupMenu::SetPopupHook(nullptr);
    EXPECT_TRUE(menu_shown_) << "no menu popped up";
    return items;
  }
  // The captions of the visible items that are not separators.
  static std::vector<std::string> VisibleCaptions(const std::vector<TShownItem>& items) {
    std::vector<std::string> captions;
    for (const auto& item : items)
      if (item.visible && !item.line) captions.push_back(item.caption);
    return captions;
  }

  // --- Files and registry ---------------------------------------------------

  std::string InstallDir() const { return install_.path().toStdString(); }
  std::string BinDir() const { return InstallDir() + "/bin"; }
  std::string BinFile(const std::string& name) const { return BinDir() + "/" + name; }
  bool FileExists(const std::string& name) const { return std::filesystem::exists(BinFile(name)); }
  // The file's bytes; "<missing>" when there is none.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(BinFile(name), std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(BinFile(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string SettingsKey() const { return BaseKeyFor(version_) + "\\Mirelo"; }
  std::optional<RegValue> Setting(const std::string& name) {
    auto key = registry_.OpenKey(RegRoot::kCurrentUser, SettingsKey(), false);
    if (!key) return std::nullopt;
    return key->Read(name);
  }
  void PutSetting(const std::string& name, const RegValue& value) {
    registry_.OpenKey(RegRoot::kCurrentUser, SettingsKey(), true)->Write(name, value);
  }
  void PutSettings(const std::vector<std::pair<std::string, int>>& values) {
    for (const auto& [name, value] : values)
      PutSetting(name, RegValue::Dword(static_cast<uint32_t>(value)));
  }

  MemoryRegistry registry_;
  QTemporaryDir install_;
  std::unique_ptr<TManualClock> clock_;
  std::unique_ptr<idehost::TStandInIde> ide_;
  int version_ = 7;
  std::string package_;
  bool menu_shown_ = false;
};

// Joins lines with CR LF, as the list files hold them.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace quz::experttest
