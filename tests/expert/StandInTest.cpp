// The stand-in IDE itself, without the expert: the services it answers per
// version, its palette (published properties, tab changes, the description
// file), the form designer's placement rule and names, drops by clicks on the
// designer window, the palette dialog, design packages (refusal by version,
// Known Packages at start, install and uninstall events, cleanup after a
// leaky package) and the desktop file. The packages are the tiny test
// packages of tests/expert/testpkg, built into "testpkg" beside quzide.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ActnList.h"
#include "Buttons.h"
#include "Classes.h"
#include "ComCtrls.h"
#include "ComponentDesigner.h"
#include "DeskUtil.h"
#include "DockForm.h"
#include "ExptIntf.h"
#include "Forms.h"
#include "IniFile.h"
#include "Menus.h"
#include "Palette.h"
#include "PaletteModel.h"
#include "Registry.h"
#include "StandIn.h"
#include "StdCtrls.h"
#include "ToolsAPI.h"

namespace quz::idehost {
namespace {

namespace fs = std::filesystem;
using ide::Ptr;
using ide::Supports;

// The test packages: libQuzTestPackage<variant>.so in testpkg beside quzide.
std::string TestPackage(const std::string& variant) {
  // The variant is the version digit, or a name such as "Leaky7", which gives
  // libQuzTestPackageLeaky7.so. The full path returned here is also the name of the package's
  // value under Known Packages, so KnownPackage() takes the same string.
  return (fs::path(QUZ_IDE_EXE).parent_path() / "testpkg" / ("libQuzTestPackage" + variant + ".so"))
      .string();
}

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(install_.isValid()); }
  void TearDown() override {
    ide_.reset();
    TForm::SetModalHook(nullptr);
  }

  // The version, the registry and the install directory are overwritten here; a test's other
  // choices, such as palette_file, desktop_file or load_known_packages, pass through unchanged.
  TStandInIde& Start(int version = 7, TStandInOptions options = {}) {
    ide_.reset();
    options.ide_version = version;
    options.registry = &registry_;
    options.install_dir = install_.path().toStdString();
    ide_ = std::make_unique<TStandInIde>(options);
    return *ide_;
  }
  TStandInIde& Ide() { return *ide_; }
  ide::IInterface* Services() { return ide_->Services(); }

  // Asks each file of the current module for the form editor interface and returns the first that
  // has it, so the source editor in front is passed over. Without a module, or without such a
  // file, the pointer is empty.
  Ptr<ide::IOTAFormEditor> FormEditor() {
    auto module = Supports<ide::IOTAModuleServices>(Services())->CurrentModule();
    if (!module) return {};
    for (int i = 0; i < module->GetModuleFileCount(); ++i)
      if (auto editor = Supports<ide::IOTAFormEditor>(module->GetModuleFileEditor(i)))
        return editor;
    return {};
  }
  // Creates through the form editor with the selected component as
  // container, as a package's add command does.
  const TCreatedComponent& Create(const std::string& type, int x = 0, int y = 0, int w = 0,
                                  int h = 0) {
    auto editor = FormEditor();
    // This check reports but does not stop the test, so callers must have opened a module before
    // they call Create().
    EXPECT_TRUE(editor);
    // The container is whatever is selected at this moment. Creating also moves the selection to
    // the new component, so a test that needs a certain container selects it again before each
    // call.
    editor->CreateComponent(editor->GetSelComponent(0), type, x, y, w, h);
    // The result refers to the newest entry of the creation list. Read it before creating anything
    // else.
    return Ide().Created().back();
  }
  TAction* IdeAction(const std::string& name) {
    TActionList* actions = Ide().ActionList();
    // Returns the first match in list order. The install test relies on that when two packages
    // bring actions of the same name.
    for (int i = 0; i < actions->ActionCount(); ++i)
      if (actions->Actions(i)->Name() == name) return actions->Actions(i);
    return nullptr;
  }
  std::string KnownPackage(const std::string& path) {
    auto key = registry_.OpenKey(RegRoot::kCurrentUser, Ide().KnownPackagesKey(), false);
    if (!key || !key->ValueExists(path)) return "<none>";
    return key->ReadString(path);
  }

  MemoryRegistry registry_;
  QTemporaryDir install_;
  std::unique_ptr<TStandInIde> ide_;
};

// ------------------------------------------------------------------ services

TEST_F(StandInTest, EachVersionAnswersItsOwnServicesOnly) {
  // Pairs each version with the one services identifier it should answer; the loop inside asks for
  // all three, so the two others must give null.
  struct TCase {
    int version;
    ide::TGUID services;
  };
  for (const TCase& c : {TCase{5, ide::IID_IOTAServices50}, TCase{6, ide::IID_IOTAServices60},
                         TCase{7, ide::IID_IOTAServices70}}) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    Start(c.version);
    for (const ide::TGUID& iid :
         {ide::IID_IOTAServices50, ide::IID_IOTAServices60, ide::IID_IOTAServices70}) {
      void* answer = Services()->QueryInterface(iid);
      EXPECT_EQ(answer != nullptr, iid == c.services) << iid.text;
      // The answer is a raw pointer that carries a reference of its own, which has to be given
      // back by hand. Supports() wraps its answer in a Ptr instead.
      if (answer != nullptr) static_cast<ide::IOTAServices*>(answer)->Release();
    }
    // Case does not matter in an identifier.
    std::string lower(c.services.text);
    // tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    void* answer = Services()->QueryInterface(ide::TGUID{lower});
    ASSERT_NE(answer, nullptr);
    auto* services = static_cast<ide::IOTAServices*>(answer);
    EXPECT_EQ(services->GetBaseRegistryKey(),
              "Software\\Borland\\Delphi\\" + std::to_string(c.version) + ".0");
    // This has to come before OpenModule, since the error is raised only while no module is open.
    EXPECT_THROW(services->GetActiveDesignerType(), Exception) << "no designer yet";
    Ide().OpenModule(TRootKind::kForm, "Form1");
    EXPECT_EQ(services->GetActiveDesignerType(), "dfm");
    Ide().SetDesignerType("xfm");
    EXPECT_EQ(services->GetActiveDesignerType(), "xfm");
    services->Release();

    EXPECT_TRUE(Supports<ide::INTAServices>(Services()));
    EXPECT_TRUE(Supports<ide::IOTAModuleServices>(Services()));
    EXPECT_TRUE(Supports<ide::IComponentDesigner>(Services()));
    EXPECT_TRUE(Supports<ide::IDeskUtil>(Services()));
    // These two interfaces belong to version 5 alone. The explicit bool turns the pointer into a
    // value that can be compared with the condition.
    EXPECT_EQ(bool(Supports<ide::IDelphiIDE>(Services())), c.version == 5);
    EXPECT_EQ(bool(Supports<ide::ICompLib>(Services())), c.version == 5);
    auto nta = Supports<ide::INTAServices>(Services());
    EXPECT_EQ(nta->GetActionList(), Ide().ActionList());
    EXPECT_EQ(nta->GetMainMenu(), Ide().MainMenu());
    EXPECT_EQ(nta->GetImageList(), Ide().ImageList());
  }
}

TEST_F(StandInTest, ObjectsOutlivingTheIdeRaiseInsteadOfReachingIt) {
  Start(7);
  Ide().OpenModule(TRootKind::kForm, "Form1");
  auto editor = FormEditor();
  auto services = Supports<ide::IOTAModuleServices>(Services());
  ASSERT_TRUE(editor && services);
  Ide().CloseModule();
  EXPECT_THROW(editor->GetSelComponent(0), Exception) << "its module is closed";
  ide_.reset();
  EXPECT_THROW(services->CurrentModule(), Exception);
  // Asking a surviving object for an interface is no error: it answers null, while a real call
  // such as CurrentModule() raises.
  EXPECT_EQ(services->QueryInterface(ide::INTAServices::IID), nullptr);
}

// ------------------------------------------------------------------ designer

TEST_F(StandInTest, ModulesHaveASourceEditorFirstAndARootOfTheUsersClass) {
  struct TCase {
    TRootKind kind;
    const char* name;
    const char* root_class;
    const char* parent_class;
  };
  Start(7);
  // Before a module is opened all three ways to reach the designer give an empty answer and raise
  // nothing.
  EXPECT_FALSE(Supports<ide::IOTAModuleServices>(Services())->CurrentModule());
  EXPECT_FALSE(ide::ActiveRoot());
  EXPECT_FALSE(ide::ActiveDesigner());
  for (const TCase& c :
       {TCase{TRootKind::kForm, "Form1", "TForm1", "TForm"},
        TCase{TRootKind::kDataModule, "DataModule1", "TDataModule1", "TDataModule"},
        TCase{TRootKind::kFrame, "Frame1", "TFrame1", "TFrame"}}) {
    SCOPED_TRACE(c.name);
    Ide().OpenModule(c.kind, c.name);
    auto module = Supports<ide::IOTAModuleServices>(Services())->CurrentModule();
    ASSERT_TRUE(module);
    ASSERT_EQ(module->GetModuleFileCount(), 2);
    // Code that looks for the form editor must search the files as FormEditor() does, because
    // index 0 is the source editor.
    EXPECT_FALSE(Supports<ide::IOTAFormEditor>(module->GetModuleFileEditor(0)));
    EXPECT_TRUE(Supports<ide::IOTAFormEditor>(module->GetModuleFileEditor(1)));
    // Index 2 is one past the end of the two files.
    EXPECT_THROW(module->GetModuleFileEditor(2), EListError);
    auto root = ide::ActiveRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Root()->Name(), c.name);
    EXPECT_EQ(root->Root()->ClassName(), c.root_class);
    // The root has a class of its own, made from its name, whose parent is the library class:
    // Form1 is a TForm1, and TForm1 descends from TForm.
    EXPECT_EQ(root->Root()->ClassType()->ClassParent()->ClassName(), c.parent_class);
    EXPECT_TRUE(ide::ActiveDesigner());
    // The count is taken after the module was opened, so only the showing asked for by the call
    // below is measured.
    const int shown = Ide().DesignerShownCount();
    root->GetFormEditor()->Show();
    EXPECT_EQ(Ide().DesignerShownCount(), shown + 1);
  }
}

// The placement rule of docs/idehost.md: a cascade from (8, 8) in steps of 16
// with the tool's default size, starting over when the next step would leave
// the container; icons of non-visual components in a row along the bottom.
TEST_F(StandInTest, CreatedComponentsArePlacedByTheCascadeAndNamedByTheirClass) {
  Start(7);
  Ide().OpenModule(TRootKind::kForm, "Form1");  // 480 x 320
  struct TCase {
    const char* type;
    const char* name;
    TRect bounds;
  };
  // The controls step from 8 to 24 to 40 in both directions. The icons have a row of their own:
  // Timer1 starts at x = 8 although three controls exist, and MainMenu1 follows at 8 + 28 + 8 =
  // 44, both at y = 320 - 8 - 28 = 284. Names count per class, so the first TEdit is Edit1 after
  // two buttons.
  const std::vector<TCase> cases = {
      {"TButton", "Button1", Bounds(8, 8, 75, 25)},
      {"TButton", "Button2", Bounds(24, 24, 75, 25)},
      {"TEdit", "Edit1", Bounds(40, 40, 121, 21)},
      {"TTimer", "Timer1", Bounds(8, 320 - 8 - 28, 28, 28)},
      {"TMainMenu", "MainMenu1", Bounds(44, 320 - 8 - 28, 28, 28)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The creation before left its component selected, and the container is worked out from the
    // selection, so it is reset each time.
    Ide().SelectComponent("");
    const TCreatedComponent& made = Create(c.type);
    EXPECT_EQ(made.type_name, c.type);
    EXPECT_EQ(made.name, c.name);
    EXPECT_EQ(made.container, "Form1");
    EXPECT_EQ(Bounds(made.x, made.y, made.width, made.height), c.bounds);
    // The asked values keep what the caller passed, here zeros, apart from the place and size the
    // designer chose.
    EXPECT_EQ(Bounds(made.asked_x, made.asked_y, made.asked_width, made.asked_height),
              Bounds(0, 0, 0, 0));
    EXPECT_FALSE(made.dropped);
  }
  // A place asked for is taken; a missing size is the default one.
  Ide().SelectComponent("");
  // Width and height are completed separately: the width of 0 becomes the default 75, while the
  // height of 30 is kept.
  const TCreatedComponent& placed = Create("TButton", 100, 50, 0, 30);
  EXPECT_EQ(Bounds(placed.x, placed.y, placed.width, placed.height), Bounds(100, 50, 75, 30));
  EXPECT_EQ(placed.asked_height, 30);
  // The returned component is the one made, and it is selected now.
  auto editor = FormEditor();
  auto made = editor->CreateComponent(editor->GetSelComponent(0), "TLabel", 0, 0, 0, 0);
  EXPECT_EQ(made->GetComponentType(), "TLabel");
  EXPECT_EQ(made->GetComponentHandle()->Name(), "Label1");
  // The handles are compared, not the wrappers, because two wrappers may stand for the same
  // component.
  EXPECT_EQ(editor->GetSelComponent(0)->GetComponentHandle(), made->GetComponentHandle());
}

TEST_F(StandInTest, TheSelectedComponentIsTheContainerWhenItHoldsControls) {
  Start(7);
  Ide().OpenModule(TRootKind::kForm, "Form1");
  Create("TPanel");  // 185 x 41 at (8, 8)
  Ide().SelectComponent("Panel1");
  // In the panel: the cascade starts over at every step, the panel being only
  // 41 pixels high.
  for (const char* name : {"Button1", "Button2"}) {
    SCOPED_TRACE(name);
    Ide().SelectComponent("Panel1");
    const TCreatedComponent& made = Create("TButton");
    EXPECT_EQ(made.name, name);
    EXPECT_EQ(made.container, "Panel1");
    // The first button fits, as 8 + 25 = 33 is within the panel's 41 pixels. The next step would
    // end at 24 + 25 = 49, so the second button starts over at (8, 8) and lies on the first.
    EXPECT_EQ(Bounds(made.x, made.y, made.width, made.height), Bounds(8, 8, 75, 25));
  }
  // A selected button holds nothing: its container takes the new control; a
  // non-visual component always goes on the root.
  Ide().SelectComponent("Button1");
  EXPECT_EQ(Create("TEdit").container, "Panel1");
  Ide().SelectComponent("Panel1");
  EXPECT_EQ(Create("TTimer").container, "Form1");
}

TEST_F(StandInTest, CreatingRaisesForAnUnknownClassAndForControlsOnADataModule) {
  Start(7);
  Ide().OpenModule(TRootKind::kDataModule, "DataModule1");
  auto editor = FormEditor();
  EXPECT_THROW(editor->CreateComponent({}, "TNoSuchThing", 0, 0, 0, 0), EClassNotFound);
  // "Frames" is a tool on the palette but has no registered class, so it fails just as an unknown
  // name does.
  EXPECT_THROW(editor->CreateComponent({}, "Frames", 0, 0, 0, 0), EClassNotFound);
  // The class is known here; it is the data module that cannot take a control.
  EXPECT_THROW(editor->CreateComponent({}, "TButton", 0, 0, 0, 0), Exception);
  // A refused creation leaves no entry behind, so the list holds only components that exist.
  EXPECT_TRUE(Ide().Created().empty());
  // Icons on a data module start at the top.
  const TCreatedComponent& made = Create("TDataSource");
  // The first icon has y = 8 here, where on the 320 pixel high form it had 284.
  EXPECT_EQ(Bounds(made.x, made.y, made.width, made.height), Bounds(8, 8, 28, 28));
}

// A click on the designer window with a palette tool selected drops the tool
// there, and the arrow is selected again; with the arrow it only selects.
TEST_F(StandInTest, AClickOnTheDesignerDropsTheSelectedTool) {
  Start(7);
  Ide().Show();
  Ide().OpenModule(TRootKind::kForm, "Form1");
  TWinControl* designer = Ide().DesignerWindow();
  ASSERT_NE(designer, nullptr);
  // The window must really be on screen before mouse events are sent to it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(designer->Handle()->window()));

  QTest::mouseClick(designer->Handle(), Qt::LeftButton, {}, QPoint(200, 150));
  EXPECT_TRUE(Ide().Created().empty()) << "the arrow drops nothing";

  const auto tools = Ide().PaletteTools(0);
  // The published property takes an index within the current tab, so the tool is looked up by
  // name. If it were missing, the index would equal the tool count, which selects the arrow, and
  // the size check below would fail.
  const int button =
      static_cast<int>(std::find(tools.begin(), tools.end(), "TButton") - tools.begin());
  SetOrdProp(Ide().Palette(), ide::kPropSelectedIndex, button);
  QTest::mouseClick(designer->Handle(), Qt::LeftButton, {}, QPoint(120, 90));
  ASSERT_EQ(Ide().Created().size(), 1u);
  const TCreatedComponent& dropped = Ide().Created().back();
  EXPECT_TRUE(dropped.dropped);
  EXPECT_EQ(dropped.name, "Button1");
  // The click point becomes the top left corner and the size is the tool's default.
  EXPECT_EQ(Bounds(dropped.x, dropped.y, dropped.width, dropped.height), Bounds(120, 90, 75, 25));
  EXPECT_EQ(Ide().PaletteSelectedIndex(), -1);

  // The system click a package synthesizes at the mouse position, onto a
  // free spot of the designer.
  SetOrdProp(Ide().Palette(), ide::kPropSelectedIndex, button);
  // The cursor is set in screen coordinates, hence the mapping. The point (300, 200) lies clear of
  // Button1, which covers 120 to 195 across and 90 to 115 down.
  const QPoint spot = designer->Handle()->mapToGlobal(QPoint(300, 200));
  TMouse::SetCursorPos({spot.x(), spot.y()});
  TMouse::SynthesizeLeftClick();
  // The system click arrives through the event loop and not within the call, so the test keeps
  // events running for up to two seconds until the second component appears.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Ide().Created().size() == 2; }, 2000));
  EXPECT_EQ(Ide().Created().back().name, "Button2");
  EXPECT_EQ(Ide().Created().back().x, 300);
  EXPECT_TRUE(Ide().Created().back().dropped);
  EXPECT_EQ(Ide().PaletteSelectedIndex(), -1);
}

// ------------------------------------------------------------------ palette

TEST_F(StandInTest, ThePaletteWalksItsToolsThroughItsPublishedProperties) {
  Start(7);
  TComponent* palette = Ide().MainForm()->FindComponent(ide::kPalette);
  ASSERT_EQ(palette, Ide().Palette());
  auto* tabs = dynamic_cast<TTabControl*>(Ide().MainForm()->FindComponent(ide::kTabControl));
  ASSERT_EQ(tabs, Ide().TabControl());
  ASSERT_EQ(tabs->Tabs().Lines(), Ide().PaletteTabs());

  EXPECT_EQ(GetOrdProp(palette, ide::kPropSelectedIndex), -1);
  EXPECT_EQ(GetStrProp(palette, ide::kPropSelectedToolName), "");
  const auto standard = Ide().PaletteTools(0);
  ASSERT_EQ(GetOrdProp(palette, ide::kPropPalToolCount), static_cast<int64_t>(standard.size()));
  // Walks the tab as a package does: set the index, then read the tool's name. The order must
  // match PaletteTools().
  for (size_t k = 0; k < standard.size(); ++k) {
    SetOrdProp(palette, ide::kPropSelectedIndex, static_cast<int64_t>(k));
    EXPECT_EQ(GetStrProp(palette, ide::kPropSelectedToolName), standard[k]);
  }
  SetOrdProp(palette, ide::kPropSelectedIndex, 999);
  EXPECT_EQ(GetOrdProp(palette, ide::kPropSelectedIndex), -1) << "outside the tab: the arrow";

  // The selector's click deselects every tool.
  SetOrdProp(palette, ide::kPropSelectedIndex, 2);
  // The selector is reached through an object property of the palette, and a click by code must
  // act like one with the mouse.
  auto* selector = dynamic_cast<TSpeedButton*>(GetObjectProp(palette, ide::kPropSelector));
  ASSERT_NE(selector, nullptr);
  selector->Click();
  EXPECT_EQ(Ide().PaletteSelectedIndex(), -1);

  // Setting the tab index by code changes nothing until the change handler
  // runs; then the palette shows that tab with the arrow selected.
  const auto captions = Ide().PaletteTabs();
  const int servers =
      static_cast<int>(std::find(captions.begin(), captions.end(), "Servers") - captions.begin());
  // A tool is selected first, so that the return to -1 after the tab change can be told from a
  // selection that was never there.
  SetOrdProp(palette, ide::kPropSelectedIndex, 1);
  tabs->SetTabIndex(1);
  EXPECT_EQ(Ide().PaletteTabIndex(), 0);
  EXPECT_EQ(GetOrdProp(palette, ide::kPropPalToolCount), static_cast<int64_t>(standard.size()));
  // SetTabIndex does not call the handler, so code that changes the tab has to call it itself.
  // Until then the palette still counts the tools of the old tab.
  tabs->OnChange(tabs);
  EXPECT_EQ(Ide().PaletteTabIndex(), 1);
  EXPECT_EQ(GetOrdProp(palette, ide::kPropSelectedIndex), -1);
  EXPECT_EQ(GetOrdProp(palette, ide::kPropPalToolCount),
            static_cast<int64_t>(Ide().PaletteTools(1).size()));
  tabs->SetTabIndex(servers);
  tabs->OnChange(tabs);
  // The empty tab gives a count of 0, a case that code walking the tools has to survive.
  EXPECT_EQ(GetOrdProp(palette, ide::kPropPalToolCount), 0);
}

TEST_F(StandInTest, AClickOnAToolButtonSelectsIt) {
  Start(7);
  Ide().Show();
  auto* palette = dynamic_cast<TWinControl*>(Ide().Palette());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(palette->Handle()->window()));
  TSpeedButton* edit = nullptr;
  // The buttons carry their tool's class name as the hint, which tells them apart from the
  // selector and from each other.
  for (int i = 0; i < palette->ControlCount(); ++i)
    if (auto* button = dynamic_cast<TSpeedButton*>(palette->Controls(i));
        button && button->Hint() == "TEdit")
      edit = button;
  ASSERT_NE(edit, nullptr);
  // The point is relative to the button, not to the palette.
  QTest::mouseClick(edit->Handle(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(Ide().PaletteSelectedToolName(), "TEdit");
  auto* selector = dynamic_cast<TSpeedButton*>(GetObjectProp(palette, ide::kPropSelector));
  QTest::mouseClick(selector->Handle(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(Ide().PaletteSelectedIndex(), -1);
}

TEST_F(StandInTest, TheDefaultPaletteHasTheFrameToolAnEmptyTabAndATwiceListedTool) {
  Start(7);
  const auto tabs = Ide().PaletteTabs();
  ASSERT_FALSE(tabs.empty());
  EXPECT_EQ(tabs.front(), "Standard");
  EXPECT_EQ(Ide().PaletteTools(0).front(), "Frames");
  // Counts over all tabs, since the same tool may stand on more than one; a name alone therefore
  // does not identify a place on the palette.
  int timers = 0;
  for (size_t t = 0; t < tabs.size(); ++t) {
    const auto tools = Ide().PaletteTools(static_cast<int>(t));
    if (tabs[t] == "Servers") {
      EXPECT_TRUE(tools.empty());
    }
    timers += static_cast<int>(std::count(tools.begin(), tools.end(), "TTimer"));
  }
  EXPECT_EQ(timers, 2);
  // Every tool but the frame tool has a class; controls have a VCL and a CLX
  // record, the CLX one visible while the CLX designer is active.
  EXPECT_EQ(GetClass("Frames"), nullptr);
  TClass vcl = GetClass("TButton");
  ASSERT_NE(vcl, nullptr);
  EXPECT_TRUE(vcl->InheritsFrom(&TControl::kClass));
  Ide().OpenModule(TRootKind::kForm, "Form1");
  // The lookup by name depends on the active designer: the same "TButton" gives another class
  // record from here until "dfm" is set again.
  Ide().SetDesignerType("xfm");
  TClass clx = GetClass("TButton");
  ASSERT_NE(clx, nullptr);
  EXPECT_NE(clx, vcl);
  // Code that tells controls by their descent from TControl does not recognise the CLX record.
  EXPECT_FALSE(clx->InheritsFrom(&TControl::kClass));
  EXPECT_EQ(GetClass("TTimer"), GetClass("TTimer")) << "non-visual: one record for both";
  Ide().SetDesignerType("dfm");
  EXPECT_EQ(GetClass("TButton"), vcl);
  ide_.reset();
  EXPECT_EQ(GetClass("TButton"), nullptr) << "unregistered with the stand-in";
}

TEST_F(StandInTest, APaletteFileGivesTheTabsAndBadFilesAreRefusedWithTheirLine) {
  const std::string path = install_.path().toStdString() + "/palette.txt";
  // The temporary stream is closed at the end of the statement, so the whole file is on disk
  // before Start() reads it.
  std::ofstream(path) << "# two tabs\n[Mine]\nTKnob = control letter=K color=#FF0000\n"
                         "TBox = container size=200x100\n\n[Empty]\n";
  TStandInOptions options;
  options.palette_file = path;
  Start(7, options);
  EXPECT_EQ(Ide().PaletteTabs(), (std::vector<std::string>{"Mine", "Empty"}));
  EXPECT_EQ(Ide().PaletteTools(0), (std::vector<std::string>{"TKnob", "TBox"}));
  Ide().OpenModule(TRootKind::kForm, "Form1");
  const TCreatedComponent& box = Create("TBox");
  // Create() asks for no size, so the box takes the one from its line in the file.
  EXPECT_EQ(box.width, 200);
  EXPECT_EQ(box.height, 100);

  struct TCase {
    const char* text;
    const char* message;
  };
  for (const TCase& c : {
           TCase{"TButton = control\n", "f:1: tool before the first tab"},
           TCase{"[A]\nTButton = widget\n", "f:2: unknown kind 'widget'"},
           TCase{"[A]\nTButton = control shade=3\n", "f:2: unknown attribute 'shade=3'"},
           TCase{"[A]\nTButton = control size=75\n", "f:2: bad size '75'"},
           TCase{"[A]\nTButton = control color=red\n", "f:2: bad colour 'red'"},
           TCase{"[A]\nTButton\n", "f:2: expected NAME = KIND"},
           TCase{"[A]\n\n[A]\n", "f:3: tab 'A' appears twice"},
           TCase{"[A]\nTB = control\nTB = control\n", "f:3: 'TB' appears twice on tab 'A'"},
           TCase{"# nothing\n", "f:1: no tab"},
       }) {
    SCOPED_TRACE(c.text);
    try {
      ParsePaletteText(c.text, "f");
      // Reached only when the parser did not raise.
      ADD_FAILURE() << "accepted";
    } catch (const EPaletteFileError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

TEST_F(StandInTest, PaletteItemsPaintTheToolsGlyphAndHelpIsRecorded) {
  Start(7);
  Ide().OpenModule(TRootKind::kForm, "Form1");
  ide::IDesignEnvironment* environment = ide::ActiveDesigner()->Environment();
  auto item = environment->GetPaletteItem(GetClass("TButton"));
  auto paint = Supports<ide::IPalettePaint>(item);
  ASSERT_TRUE(paint);
  TBitmap painted(kGlyphSize, kGlyphSize);
  paint->Paint(&painted.Canvas(), 0, 0, 1);
  TBitmap expected;
  // The expected picture is drawn from a tool spec parsed here, so the item's painting is compared
  // with DrawToolGlyph itself and not with a stored image.
  TToolSpec spec = ParsePaletteText("[t]\nTButton = control size=75x25\n", "t")[0].tools[0];
  DrawToolGlyph(spec, expected);
  EXPECT_EQ(painted.Image(), expected.Image());
  TBitmap other;
  // Only the letter changes, so any difference between the two pictures comes from it. This also
  // shows that the comparison above can fail.
  spec.letter = 'Z';
  DrawToolGlyph(spec, other);
  EXPECT_NE(other.Image(), expected.Image()) << "the letter shows on the glyph";

  // A valid class record that no tool stands for. It is refused with the same error as a null
  // class.
  const TClassInfo unknown{"TNotOnThePalette", &TComponent::kClass};
  EXPECT_THROW(environment->GetPaletteItem(&unknown), ide::EDesignError);
  EXPECT_THROW(environment->GetPaletteItem(nullptr), ide::EDesignError);
  environment->ShowHelp("TButton");
  EXPECT_EQ(Ide().HelpRequests(), std::vector<std::string>{"TButton"});
}

TEST_F(StandInTest, Version5PaintsThroughItsLibraryInterfacesAndReportsTheActiveForm) {
  Start(5);
  auto delphi = ide::DelphiIDE();
  auto comp_lib = ide::CompLib();
  ASSERT_TRUE(delphi && comp_lib);
  // Without a module the two calls differ: the class name raises, while the window is simply null.
  EXPECT_THROW(comp_lib->GetActiveFormClassName(), Exception);
  EXPECT_EQ(comp_lib->GetActiveFormWindow(), nullptr);
  Ide().OpenModule(TRootKind::kDataModule, "DataModule1");
  EXPECT_EQ(comp_lib->GetActiveFormClassName(), "TDataModule1");
  EXPECT_EQ(comp_lib->GetActiveFormWindow(), Ide().DesignerWindow());
  TBitmap painted(kGlyphSize, kGlyphSize);
  delphi->PaintPaletteGlyph(GetClass("TTimer"), &painted.Canvas(), 0, 0);
  // Two places of different colour show that a glyph was really drawn on the canvas.
  EXPECT_NE(painted.Canvas().Pixels(12, 14), painted.Canvas().Pixels(1, 1));
  const TClassInfo unknown{"TNotOnThePalette", &TComponent::kClass};
  EXPECT_THROW(delphi->PaintPaletteGlyph(&unknown, &painted.Canvas(), 0, 0), Exception);
}

// ------------------------------------------------------------------ main form

TEST_F(StandInTest, TheMainFormHasTheNamedMenuItemsAndThePaletteCommand) {
  Start(7);
  TForm* main = Ide().MainForm();
  EXPECT_EQ(main->Name(), ide::kAppBuilder);
  EXPECT_EQ(Application().FindComponent(ide::kAppBuilder), main);
  EXPECT_EQ(Application().MainForm(), main);
  auto* views = dynamic_cast<TMenuItem*>(main->FindComponent(ide::kViewsMenu));
  auto* inspector = dynamic_cast<TMenuItem*>(main->FindComponent(ide::kViewObjInspItem));
  ASSERT_TRUE(views && inspector);
  EXPECT_EQ(inspector->Parent(), views);
  EXPECT_GT(views->Count(), 2);
  auto* command = dynamic_cast<TAction*>(main->FindComponent(ide::kComponentPaletteCommand));
  ASSERT_NE(command, nullptr);

  // The execution answers whether the palette changed.
  Ide().SetPaletteDialogResult(false);
  EXPECT_FALSE(command->Execute());
  Ide().SetPaletteDialogResult(true);
  EXPECT_TRUE(command->Execute());
  EXPECT_EQ(Ide().PaletteDialogRuns(), 2);
  // The Component menu runs it as well.
  auto* item = dynamic_cast<TMenuItem*>(main->FindComponent("ComponentPaletteItem"));
  ASSERT_NE(item, nullptr);
  item->Click();
  EXPECT_EQ(Ide().PaletteDialogRuns(), 3);
}

// The dialog for real, worked through the modal hook: a tab moved up, a tool
// hidden, then OK.
TEST_F(StandInTest, ThePaletteDialogReordersTabsAndHidesTools) {
  Start(7);
  const auto before = Ide().PaletteTabs();
  // The hook gets the dialog in place of a user, and the value it returns is the dialog's modal
  // result.
  TForm::SetModalHook([](TForm& dialog) {
    auto* pages = dynamic_cast<TListBox*>(dialog.FindComponent("lbPages"));
    auto* tools = dynamic_cast<TListBox*>(dialog.FindComponent("lbComponents"));
    auto* up = dynamic_cast<TButton*>(dialog.FindComponent("btnMoveUp"));
    auto* hide = dynamic_cast<TButton*>(dialog.FindComponent("btnHide"));
    // If a control is not found the dialog is cancelled, and the check on Execute() below then
    // fails instead of the hook following a null pointer.
    if (!pages || !tools || !up || !hide) return mrCancel;
    pages->SetItemIndex(1);
    // Setting the item by code is followed by the handler by hand, so that the tool list shows the
    // chosen page. The handler may be unset, hence the test.
    if (pages->OnSelect) pages->OnSelect(pages);
    up->Click();
    // The page at index 1 has just moved up, and its first tool, TBitBtn, is the one hidden.
    tools->SetItemIndex(0);
    hide->Click();
    return mrOk;
  });
  auto* command =
      dynamic_cast<TAction*>(Ide().MainForm()->FindComponent(ide::kComponentPaletteCommand));
  ASSERT_TRUE(command->Execute());
  const auto after = Ide().PaletteTabs();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0], before[1]);
  EXPECT_EQ(after[1], before[0]);
  // The moved page is now tab 0, so its tools are read from there; the hidden one must be gone
  // from the list.
  const auto moved_tools = Ide().PaletteTools(0);
  EXPECT_EQ(std::find(moved_tools.begin(), moved_tools.end(), "TBitBtn"), moved_tools.end());
  EXPECT_EQ(Ide().TabControl()->Tabs().Lines(), after);

  // Cancel changes nothing.
  TForm::SetModalHook([](TForm& dialog) {
    if (auto* up = dynamic_cast<TButton*>(dialog.FindComponent("btnMoveDown"))) up->Click();
    return mrCancel;
  });
  command->Execute();
  EXPECT_EQ(Ide().PaletteTabs(), after);
}

// ------------------------------------------------------------------ packages

TEST_F(StandInTest, PackagesNeedingAnotherVersionsIdePackagesAreRefused) {
  struct TCase {
    int ide_version;
    const char* variant;
    const char* refusal;
  };
  // The first three rows pair each version with its own package; the others cross them, and the
  // message names the first required package that the running version lacks.
  for (const TCase& c : {
           TCase{7, "7", ""},
           TCase{6, "6", ""},
           TCase{5, "5", ""},
           TCase{5, "7",
                 "Can't load package libQuzTestPackage7.so: required package rtl70 not found"},
           TCase{7, "6",
                 "Can't load package libQuzTestPackage6.so: required package rtl60 not found"},
           TCase{6, "5",
                 "Can't load package libQuzTestPackage5.so: required package vcl50 not found"},
       }) {
    SCOPED_TRACE(std::to_string(c.ide_version) + " loads " + c.variant);
    TStandInOptions options;
    // The registry is shared by all rows. The first lists package 7 for version 7, and a later row
    // starts version 7 again: loading what is listed would put a second entry into Packages() and
    // break the count of one.
    options.load_known_packages = false;
    Start(c.ide_version, options);
    const std::string path = TestPackage(c.variant);
    const bool loaded = Ide().InstallPackage(path, "Test");
    EXPECT_EQ(loaded, std::string(c.refusal).empty());
    ASSERT_EQ(Ide().Packages().size(), 1u);
    EXPECT_EQ(Ide().Packages()[0].refusal, c.refusal);
    EXPECT_EQ(Ide().Packages()[0].loaded, loaded);
    // The package's action serves as proof that its code ran, or did not run when it was refused.
    EXPECT_EQ(IdeAction(std::string("TestPackage") + c.variant) != nullptr, loaded);
    EXPECT_EQ(KnownPackage(path), loaded ? "Test" : "<none>") << "a refused package stays unlisted";
  }
  TStandInOptions options;
  options.load_known_packages = false;
  Start(7, options);
  EXPECT_FALSE(Ide().InstallPackage(install_.path().toStdString() + "/missing.so", "Gone"));
  EXPECT_EQ(Ide().Packages()[0].refusal.rfind("Can't load package missing.so: ", 0), 0u)
      << Ide().Packages()[0].refusal;
}

TEST_F(StandInTest, KnownPackagesLoadAtStartAndUnloadAtTheEnd) {
  registry_.OpenKey(RegRoot::kCurrentUser, "Software\\Borland\\Delphi\\6.0\\Known Packages", true)
      ->WriteString(TestPackage("6"), "Six");
  Start(6);
  ASSERT_EQ(Ide().Packages().size(), 1u);
  EXPECT_TRUE(Ide().Packages()[0].loaded);
  EXPECT_EQ(Ide().Packages()[0].description, "Six");
  TAction* action = IdeAction("TestPackage6");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(Ide().MainForm()->FindComponent("TestPackage6"), action);
  const int actions = Ide().ActionList()->ActionCount();
  // After Shutdown() the object still answers questions, so the effects of unloading can be
  // checked before it is destroyed.
  Ide().Shutdown();
  EXPECT_EQ(Ide().ActionList()->ActionCount(), actions - 1) << "its finalization ran";
  EXPECT_FALSE(Ide().Packages()[0].loaded);
  EXPECT_EQ(KnownPackage(TestPackage("6")), "Six") << "still listed for the next start";
}

TEST_F(StandInTest, InstallAndUninstallTellThePackagesLoadedBefore) {
  for (const int version : {5, 7}) {
    SCOPED_TRACE("version " + std::to_string(version));
    Start(version);
    Ide().OpenModule(TRootKind::kForm, "Form1");  // packages reach the designer environment
    const std::string own = std::to_string(version);
    ASSERT_TRUE(Ide().InstallPackage(TestPackage(own), "Own"));
    TAction* listener = IdeAction("TestPackage" + own);
    ASSERT_NE(listener, nullptr);
    // The action's tag records the events its package heard: it goes from 0 to 1 with an install
    // and to 101 with an uninstall, so the value shows which were heard and how often.
    EXPECT_EQ(listener->Tag(), 0) << "not told of itself";
    // The copy has a path of its own, so it is loaded and listed as a separate package.
    const std::string other = install_.path().toStdString() + "/libOther" + own + ".so";
    fs::copy_file(TestPackage(version == 7 ? "Leaky7" : "5"), other,
                  fs::copy_options::overwrite_existing);
    // At version 5 the other package is a copy of the first (its action has
    // the same name and comes later in the list, so IdeAction finds the
    // first); at 7 the leaky one.
    ASSERT_TRUE(Ide().InstallPackage(other, "Other"));
    EXPECT_EQ(listener->Tag(), 1);
    ASSERT_TRUE(Ide().UninstallPackage(other));
    EXPECT_EQ(listener->Tag(), 101);
    EXPECT_EQ(KnownPackage(other), "<none>");
    EXPECT_FALSE(Ide().UninstallPackage(other)) << "not loaded any more";
  }
}

// The leaky package leaves its action and (at version 5) its notifier behind;
// the stand-in frees and forgets them, so nothing of the freed library stays
// reachable.
TEST_F(StandInTest, WhatALeakyPackageLeavesBehindIsFreedWithIt) {
  Start(7);
  // Taken before the install, so that equal counts at the end show that nothing stays in the
  // action list or under the main form.
  const int actions = Ide().ActionList()->ActionCount();
  const int owned = Ide().MainForm()->ComponentCount();
  ASSERT_TRUE(Ide().InstallPackage(TestPackage("Leaky7"), "Leaky"));
  EXPECT_NE(IdeAction("TestPackageLeaky7"), nullptr);
  ASSERT_TRUE(Ide().UninstallPackage(TestPackage("Leaky7")));
  EXPECT_EQ(IdeAction("TestPackageLeaky7"), nullptr);
  EXPECT_EQ(Ide().ActionList()->ActionCount(), actions);
  EXPECT_EQ(Ide().MainForm()->ComponentCount(), owned);
}

// ------------------------------------------------------------------ desktop

// A dockable form of the test's own, registered as a package registers its
// window: the desktop finds it through its field.
class TTestDeskForm : public ide::TDockableForm {
 public:
  // The section "TestDesk" set here must be the name under which the class and the field are
  // registered below, and it is also the section in the desktop file.
  explicit TTestDeskForm(TComponent* owner) : TDockableForm(owner) {
    SetName("TestDeskForm");
    SetCaption("Test window");
    SetDeskSection("TestDesk");
    SetAutoSave(true);
  }
};
TTestDeskForm* test_desk_form = nullptr;

TEST_F(StandInTest, TheDesktopKeepsADockableFormsDockingAndVisibility) {
  const std::string desktop = install_.path().toStdString() + "/quzide.dsk";
  TStandInOptions options;
  options.desktop_file = desktop;
  auto open = [&] {
    Start(7, options);
    auto desk = ide::DeskUtil();
    EXPECT_TRUE(desk);
    // These calls return the function itself, which is then called with the section name and the
    // field's address.
    EXPECT_TRUE(desk->RegisterFieldAddress()) << "assigned in the stand-in";
    EXPECT_TRUE(desk->UnregisterFieldAddress());
    desk->RegisterDesktopFormClass(&TTestDeskForm::kClass, "TestDesk", "TestDesk");
    test_desk_form = new TTestDeskForm(&Application());
    desk->RegisterFieldAddress()("TestDesk", &test_desk_form);
  };
  auto close = [&] {
    // The order matters: saving reads the form through its field, so the form is deleted only
    // afterwards, and the pointer is cleared so that it does not dangle until the next session.
    ide_.reset();  // saves the desktop
    delete test_desk_form;
    test_desk_form = nullptr;
  };
  auto dock = [&]() -> QDockWidget* {
    QMainWindow* window = qobject_cast<QMainWindow*>(Ide().MainForm()->Handle());
    // The form is docked as the content of a Qt dock widget, which is recognised by holding the
    // form's own handle. Null means the form was never given one.
    for (QDockWidget* d : window->findChildren<QDockWidget*>())
      if (d->widget() == test_desk_form->Handle()) return d;
    return nullptr;
  };

  open();
  ide::DeskUtil()->FocusWindow(test_desk_form);
  ASSERT_NE(dock(), nullptr) << "shown docked";
  EXPECT_FALSE(dock()->isHidden());
  EXPECT_FALSE(dock()->isFloating());
  close();
  {
    IniFile saved(desktop);
    // The default of -1 is neither of the two stored values, so a missing entry fails the check
    // and does not pass as 0.
    EXPECT_EQ(saved.ReadInteger("TestDesk", "Docked", -1), 1);
    EXPECT_EQ(saved.ReadString("TestDesk", "DockSite", ""), "Right");
    EXPECT_EQ(saved.ReadInteger("TestDesk", "Visible", -1), 1);
  }

  open();
  Ide().LoadDesktop();
  ASSERT_NE(dock(), nullptr) << "docked again";
  EXPECT_FALSE(dock()->isHidden());
  EXPECT_FALSE(dock()->isFloating());
  // Floating and hidden, as the user may leave it.
  dock()->setFloating(true);
  dock()->hide();
  close();
  {
    IniFile saved(desktop);
    EXPECT_EQ(saved.ReadInteger("TestDesk", "Docked", -1), 0);
    EXPECT_EQ(saved.ReadInteger("TestDesk", "Visible", -1), 0);
  }
  open();
  Ide().LoadDesktop();
  ASSERT_NE(dock(), nullptr);
  // Floating and hidden are restored separately: the form keeps its dock widget although nothing
  // is visible.
  EXPECT_TRUE(dock()->isFloating());
  EXPECT_TRUE(dock()->isHidden());
  // The field is taken back by its address alone, as a package does before its variable goes away,
  // and only then does the session end.
  ide::DeskUtil()->UnregisterFieldAddress()(&test_desk_form);
  close();
}

}  // namespace
}  // namespace quz::idehost
