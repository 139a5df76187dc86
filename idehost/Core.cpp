// The core: the main window with its menu, actions, palette, workspace and
// inspector; the designer's module; design packages; the desktop. The
// interface objects that packages see are in Services.cpp.
#include "Core.h"

#include <QDockWidget>
#include <QMainWindow>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "Buttons.h"
#include "Classes.h"
#include "PaletteDialog.h"
#include "Services.h"
#include "TRegistry.h"
#include "ToolsAPI.h"
#include "WinPath.h"

namespace quz::idehost {

namespace {

namespace fs = std::filesystem;

// The answer is a null-terminated array that LoadPackage walks to its end. The default branch
// stands for version 7, as the constructor refuses anything outside 5 to 7.
const char* const* IdePackagesOf(int version) {
  switch (version) {
    case 5:
      return ide::kIdePackages5;
    case 6:
      return ide::kIdePackages6;
    default:
      return ide::kIdePackages7;
  }
}

// The file name a refusal names: the last part of a Unix or Windows path.
std::string ShownName(const std::string& path) {
  // Both separators are searched because listed paths may be in either form: "C:\lib\Tool.bpl" and
  // "/lib/Tool.bpl" both give "Tool.bpl". A text with no separator comes back whole.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Compares class names up the parent chain, starting at the control's own class, so a package's
// descendant of TDockableForm counts as well as the class itself.
bool IsDockable(const TControl* control) {
  for (TClass cls = control->ClassType(); cls != nullptr; cls = cls->parent)
    if (cls->name == "TDockableForm") return true;
  return false;
}

void Warn(const std::string& text) { std::cerr << "quzide: " << text << '\n'; }

// The components owned by the main form and by its main menu: where a
// package's actions and menu items live (the expert's item is the menu's).
// What the IDE's own parts own (the palette's buttons) is not among them.
void CollectOwned(const TComponent* form, const TComponent* menu, std::vector<TComponent*>& out) {
  // Emptied first, so that a caller can refresh the same vector, as DropDangling does after each
  // component it frees.
  out.clear();
  for (const TComponent* owner : {form, menu})
    for (int i = 0; i < owner->ComponentCount(); ++i) out.push_back(owner->Components(i));
}

// The fuchsia ground must match the mask colour BuildMainWindow gives to AddMasked. The square
// from 2 to 14 is 12 pixels wide and leaves a transparent border of 2 on each side.
void DrawSmallGlyph(TBitmap& bitmap, TColor colour) {
  bitmap.SetSize(16, 16);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush().SetColor(clFuchsia);
  canvas.FillRect(Rect(0, 0, 16, 16));
  canvas.Brush().SetColor(colour);
  canvas.FillRect(Rect(2, 2, 14, 14));
}

// Reads back what AreaText writes. Any other text means the right side, including the empty
// DockSite that SaveFormState writes for a form that is not docked.
TDockArea AreaOf(const std::string& text) {
  if (text == "Left") return TDockArea::daLeft;
  if (text == "Top") return TDockArea::daTop;
  if (text == "Bottom") return TDockArea::daBottom;
  return TDockArea::daRight;
}

std::string AreaText(Qt::DockWidgetArea area) {
  switch (area) {
    case Qt::LeftDockWidgetArea:
      return "Left";
    case Qt::TopDockWidgetArea:
      return "Top";
    case Qt::BottomDockWidgetArea:
      return "Bottom";
    default:
      return "Right";
  }
}

// The width DockOf gives to a dock it has just made; a dock that exists already keeps its size.
constexpr int kDockWidth = 230;

// An action whose execution answers what its command did, as the IDE's
// palette command answers "the palette changed" (TAction's own Execute
// answers only whether it has a handler).
class TAnsweringAction : public TAction {
 public:
  TAnsweringAction(TComponent* owner, std::function<bool()> run)
      : TAction(owner), run_(std::move(run)) {}
  // A disabled action answers false without running its command. The handler must not be empty,
  // since calling an empty std::function throws.
  bool Execute() override { return Enabled() && run_(); }

 private:
  std::function<bool()> run_;
};

}  // namespace

// The services and the environment get the shared cell instead of the core itself. The destructor
// sets the pointer in the cell to null, so a holder that outlives the core can see that it is
// gone. The body then works in dependency order: registry, services, window, palette, packages,
// desktop.
TIdeCore::TIdeCore(TStandInOptions options)
    : options_(std::move(options)), cell_(std::make_shared<TIdeCore*>(this)), environment_(cell_) {
  // Both checks come before any global is changed, so a refused start leaves the system registry,
  // the executable name and BorlandIDEServices as they were.
  if (options_.ide_version < 5 || options_.ide_version > 7)
    throw Exception("Unknown IDE version " + std::to_string(options_.ide_version) + " (5, 6 or 7)");
  if (!Application().Initialized())
    throw Exception("The application must be initialized before the IDE starts");
  // A registry given in the options stays the caller's; without one the core owns a registry in
  // memory. registry_ is a plain pointer to whichever is used.
  if (options_.registry != nullptr) {
    registry_ = options_.registry;
  } else {
    own_registry_ = std::make_unique<MemoryRegistry>();
    registry_ = own_registry_.get();
  }
  SetSystemRegistry(registry_);
  if (!options_.install_dir.empty()) {
    // An installed IDE has its bin folder, where packages keep their files.
    std::error_code ignored;
    // The error_code overload does not throw, so a folder that cannot be made does not stop the
    // start; the executable name is set either way.
    fs::create_directories(fs::path(options_.install_dir) / "bin", ignored);
    Application().SetExeName((fs::path(options_.install_dir) / "bin" / "quzide").string());
    // Tells the destructor to clear the name, which it leaves alone when this core did not set it.
    set_exe_name_ = true;
  }
  // Must exist before any package is loaded, since LoadPackage hands this interface to the
  // package's entry. The destructor gives it up with Release, not delete.
  services_ = new TServices(cell_);
  ide::BorlandIDEServices = services_->AsInterface();
  classes_ = std::make_unique<TClassRecords>();
  BuildMainWindow();
  const std::vector<TTabSpec> tabs =
      options_.palette_file.empty() ? DefaultPalette() : ReadPaletteFile(options_.palette_file);
  // Adds a record for every place a tool has on the tabs, so a class on two tabs is added twice.
  // RemovePaletteTool counts the same way when it takes the records back.
  for (const TTabSpec& tab : tabs)
    for (const TToolSpec& tool : tab.tools) classes_->Add(tool);
  // Needs palette_, which BuildMainWindow creates, and follows the class records so that a tool is
  // known before it can be picked.
  palette_->SetTabs(tabs);
  if (options_.load_known_packages) LoadKnownPackages();
  // Comes after the packages, because LoadDesktop reaches the forms through field_addresses, which
  // holds the packages' registrations.
  if (!options_.desktop_file.empty()) LoadDesktop();
}

// Shutdown runs first, while the window and the services that package finalizations may use still
// exist. Its failure becomes a warning, since an exception leaving a destructor would end the
// program.
TIdeCore::~TIdeCore() {
  try {
    Shutdown();
  } catch (const std::exception& error) {
    Warn(error.what());
  }
  // The module's site points at workspace_ and classes_, so the module goes before the window and
  // the class records.
  module_.reset();
  *cell_ = nullptr;
  // Cleared only if it is still this core's interface; the main form and the system registry below
  // are tested the same way, so a successor's settings are not wiped.
  if (ide::BorlandIDEServices == services_->AsInterface()) ide::BorlandIDEServices = nullptr;
  services_->Release();
  // The application must let go of the main form before it is deleted, or it would keep a dangling
  // pointer. The menu, actions, palette, workspace and inspector are owned by that form and go
  // with it.
  if (Application().MainForm() == app_builder_) Application().SetMainForm(nullptr);
  delete app_builder_;
  classes_.reset();
  try {
    // SetDesignerType may have left the CLX group active, and this state is not the core's own, so
    // the VCL group is put back.
    ActivateClassGroup(VclGroupRoot());
  } catch (const std::exception&) {
    // The VCL group is started by the class records; nothing else to restore.
  }
  // Must happen while registry_ is still valid: own_registry_ is destroyed with the members, after
  // this body.
  if (SystemRegistry() == registry_) SetSystemRegistry(nullptr);
  if (set_exe_name_) Application().SetExeName("");
}

// The flag is set before the work, so a second call returns at once even if the first one threw.
// The destructor can therefore follow an explicit Shutdown without unloading twice.
void TIdeCore::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  std::string first_error;
  // Runs one step and keeps the message of the first failure, so a failing package does not keep
  // the later ones loaded. If the desktop and then a package fail, the desktop's message is the
  // one thrown at the end.
  auto step = [&](auto&& body) {
    try {
      body();
    } catch (const std::exception& error) {
      if (first_error.empty()) first_error = error.what();
    }
  };
  // The desktop is saved before the packages go, because it reads forms through variables that
  // live in their libraries.
  if (!options_.desktop_file.empty()) step([&] { SaveDesktop(); });
  // Packages are unloaded in the reverse of their load order, so one that was loaded later can
  // still use an earlier one while it finalizes.
  for (auto it = packages_.rbegin(); it != packages_.rend(); ++it)
    step([&] { UnloadPackage(**it); });
  // Follows the unloading, so that what a finalization writes to the registry is flushed as well.
  step([&] { registry_->Flush(); });
  if (!first_error.empty()) throw Exception(first_error);
}

// The root of the IDE's settings below the current user. LoadKnownPackages, InstallPackage and
// UninstallPackage all append the package list's key to it and so must agree on this text.
std::string TIdeCore::BaseKey() const {
  switch (options_.ide_version) {
    case 5:
      return ide::kBaseKey5;
    case 6:
      return ide::kBaseKey6;
    default:
      return ide::kBaseKey7;
  }
}

// ---------------------------------------------------------------- main window

void TIdeCore::BuildMainWindow() {
  app_builder_ = new TMainForm(&Application());
  app_builder_->SetName(ide::kAppBuilder);
  app_builder_->SetCaption("Quz IDE " + std::to_string(Version()) + " - Project1");
  app_builder_->SetBounds(0, 0, 1120, 720);
  // Set at once, so that code looking for the main form finds this window; the destructor takes it
  // back.
  Application().SetMainForm(app_builder_);

  images_ = new TImageList(app_builder_, 16, 16);
  images_->SetName("ImageList1");
  for (TColor colour : {TColor{0x00C08040}, TColor{0x004080C0}, TColor{0x0040A040}}) {
    TBitmap glyph;
    DrawSmallGlyph(glyph, colour);
    images_->AddMasked(glyph, clFuchsia);
  }
  actions_ = new TActionList(app_builder_);
  actions_->SetName("ActionList1");
  actions_->SetImages(images_);
  // Must follow images_ and actions_: the main menu takes the image list, and each action made
  // there joins the action list.
  BuildMenu();

  auto* bar = new TPanel(app_builder_);
  bar->SetName("ControlBar");
  bar->SetParent(app_builder_);
  bar->SetAlign(TAlign::alTop);
  // Room for a row of buttons of kGlyphSize + 4, the tab row of 26 set below, and 6 pixels to
  // spare.
  bar->SetHeight(kGlyphSize + 4 + 26 + 6);
  bar->SetBevelOuter(TPanelBevel::bvNone);
  auto* speedbar = new TPanel(app_builder_);
  speedbar->SetName("SpeedBar");
  speedbar->SetParent(bar);
  speedbar->SetAlign(TAlign::alLeft);
  // Four buttons of kGlyphSize + 4 and 12 pixels of margin. The first button starts at 4, which
  // leaves 8 to the right of the last. A fifth name in the loop below needs a wider panel.
  speedbar->SetWidth(4 * (kGlyphSize + 4) + 12);
  speedbar->SetBevelOuter(TPanelBevel::bvRaised);
  int left = 4;
  for (const char* name : {"New", "Open", "Save", "Run"}) {
    TToolSpec spec;
    spec.name = name;
    spec.letter = name[0];
    // Run is the one name that begins with R, so it alone gets the first colour.
    spec.color = name[0] == 'R' ? 0x00208020 : 0x00806040;
    auto* button = new TSpeedButton(app_builder_);
    button->SetParent(speedbar);
    button->SetBounds(left, 14, kGlyphSize + 4, kGlyphSize + 4);
    button->SetFlat(true);
    button->SetHint(name);
    button->SetShowHint(true);
    DrawToolGlyph(spec, button->Glyph());
    // The glyph was drawn straight into the button's own bitmap, so the button has to be told that
    // it changed.
    button->GlyphChanged();
    left += kGlyphSize + 4;
  }
  auto* palette_box = new TPanel(app_builder_);
  palette_box->SetName("PaletteBox");
  palette_box->SetParent(bar);
  palette_box->SetAlign(TAlign::alClient);
  palette_box->SetBevelOuter(TPanelBevel::bvNone);
  tab_control_ = new TTabControl(app_builder_);
  tab_control_->SetName(ide::kTabControl);
  tab_control_->SetParent(palette_box);
  tab_control_->SetAlign(TAlign::alTop);
  tab_control_->SetHeight(26);
  // palette_ does not exist yet at this point. The handler captures this and reads the member when
  // a tab is chosen, so the order of creation does not matter.
  tab_control_->OnChange = [this](TComponent*) { palette_->ShowTab(tab_control_->TabIndex()); };
  palette_ = new TPaletteControl(app_builder_);
  palette_->SetName(ide::kPalette);
  palette_->SetParent(palette_box);
  palette_->SetAlign(TAlign::alClient);
  // Connected before the constructor calls SetTabs, so that the first set of captions can reach
  // the tab control.
  palette_->OnTabsChanged = [this] { PaletteTabsChanged(); };

  workspace_ = new TPanel(app_builder_);
  workspace_->SetName("Workspace");
  workspace_->SetParent(app_builder_);
  workspace_->SetAlign(TAlign::alClient);
  workspace_->SetBevelOuter(TPanelBevel::bvLowered);
  workspace_->SetColor(0x00A0A0A0);

  inspector_ = new TForm(app_builder_);
  inspector_->SetName("PropertyInspector");
  inspector_->SetCaption("Object Inspector");
  inspector_->SetBounds(0, 0, 200, 400);
  inspector_list_ = new TListBox(inspector_);
  inspector_list_->SetParent(inspector_);
  inspector_list_->SetAlign(TAlign::alClient);
  app_builder_->Dock(inspector_, TDockArea::daLeft);
  if (QDockWidget* dock = app_builder_->DockOf(inspector_))
    app_builder_->MainWindow()->resizeDocks({dock}, {190}, Qt::Horizontal);
  // No module is open yet, so this leaves the inspector's list empty.
  UpdateInspector();
}

// Three local helpers build everything: one makes an action in the action list, one a plain item,
// and one an item tied to an action. Actions and items are owned by the main form, so they are
// among the components CollectOwned gathers.
void TIdeCore::BuildMenu() {
  main_menu_ = new TMainMenu(app_builder_);
  main_menu_->SetName("MainMenu1");
  main_menu_->SetImages(images_);
  auto action = [this](const char* name, const char* caption, TNotifyEvent run) {
    auto* made = new TAction(app_builder_);
    made->SetName(name);
    made->SetCaption(caption);
    made->SetActionList(actions_);
    made->OnExecute = std::move(run);
    return made;
  };
  auto menu = [this](TMenuItem* parent, const char* name, const char* caption) {
    auto* item = new TMenuItem(app_builder_);
    // Separators and the edit items pass an empty name and stay unnamed, since names must differ
    // among the components of one owner.
    if (*name != 0) item->SetName(name);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
  };
  auto command = [&](TMenuItem* parent, const char* name, TAction* linked) {
    // The caption is left empty because the linked action supplies it.
    TMenuItem* item = menu(parent, name, "");
    item->SetAction(linked);
    return item;
  };
  TMenuItem* top = main_menu_->Items();

  TMenuItem* file = menu(top, "FileMenu", "&File");
  // The three New commands differ in root kind and name; each one closes the open module first,
  // inside OpenModule.
  command(file, "FileNewFormItem", action("FileNewFormCommand", "New &Form", [this](TComponent*) {
            OpenModule(TRootKind::kForm, "Form1");
          }));
  command(file, "FileNewDataModuleItem",
          action("FileNewDataModuleCommand", "New &Data Module",
                 [this](TComponent*) { OpenModule(TRootKind::kDataModule, "DataModule1"); }));
  command(file, "FileNewFrameItem",
          action("FileNewFrameCommand", "New Fra&me",
                 [this](TComponent*) { OpenModule(TRootKind::kFrame, "Frame1"); }));
  menu(file, "", "-");
  command(file, "FileCloseAllItem",
          action("FileCloseAllCommand", "C&lose All", [this](TComponent*) { CloseModule(); }));
  menu(file, "", "-");
  command(file, "FileExitItem",
          action("FileExitCommand", "E&xit", [](TComponent*) { Application().Terminate(0); }));

  TMenuItem* edit = menu(top, "EditMenu", "&Edit");
  // These items have no handler and stay disabled; they are here so that the menu has its usual
  // entries. The caption "-" makes a separator.
  for (const char* caption : {"&Undo", "-", "Cu&t", "&Copy", "&Paste"})
    menu(edit, "", caption)->SetEnabled(false);

  TMenuItem* view = menu(top, ide::kViewsMenu, "&View");
  menu(view, "ViewPrjMgrItem", "Project &Manager")->SetEnabled(false);
  // BuildMenu runs before inspector_ is created, so the handler must capture this and read the
  // member when it runs. Capturing the pointer itself here would keep an unset value.
  command(view, ide::kViewObjInspItem,
          action("ViewObjInspCommand", "&Object Inspector",
                 [this](TComponent*) { FocusWindow(inspector_); }));
  menu(view, "ViewObjTreeItem", "Object &TreeView")->SetEnabled(false);
  menu(view, "", "-");
  menu(view, "ViewAlignItem", "&Alignment Palette")->SetEnabled(false);
  menu(view, "ViewCompListItem", "&Component List")->SetEnabled(false);
  menu(view, "ViewWindowListItem", "&Window List...")->SetEnabled(false);

  TMenuItem* component = menu(top, "ComponentMenu", "&Component");
  menu(component, "ComponentInstallItem", "&Install Packages...")->SetEnabled(false);
  menu(component, "", "-");
  // Not made with the action helper, because whoever executes this command needs the dialog's
  // answer back from Execute, and a notify handler returns nothing.
  auto* palette_command = new TAnsweringAction(app_builder_, [this] { return RunPaletteDialog(); });
  palette_command->SetName(ide::kComponentPaletteCommand);
  palette_command->SetCaption("Configure &Palette...");
  palette_command->SetActionList(actions_);
  command(component, "ComponentPaletteItem", palette_command);

  TMenuItem* tools = menu(top, "ToolsMenu", "&Tools");
  menu(tools, "ToolsOptionsItem", "&Environment Options...")->SetEnabled(false);
  TMenuItem* help = menu(top, "HelpMenu", "&Help");
  menu(help, "HelpAboutItem", "&About...")->SetEnabled(false);

  main_menu_->AttachTo(app_builder_);
}

// Copies the palette's captions to the tab control and then restores the index, which clearing the
// list would lose.
void TIdeCore::PaletteTabsChanged() {
  TStringList& tabs = tab_control_->Tabs();
  tabs.BeginUpdate();
  tabs.Clear();
  for (const std::string& caption : palette_->TabCaptions()) tabs.Add(caption);
  tabs.EndUpdate();
  const int shown = palette_->ShownTab();
  // A shown tab keeps its index. If ShownTab answers -1, the first tab is chosen when there is
  // one: with three tabs the index becomes 0, with none it becomes -1.
  tab_control_->SetTabIndex(shown >= 0 ? shown : (palette_->TabCount() > 0 ? 0 : -1));
}

// Rebuilds the whole list from the module's selected component; with no module open the list is
// left empty. OpenModule, CloseModule and the site's selection_changed all come here.
void TIdeCore::UpdateInspector() {
  TStringList& lines = inspector_list_->Items();
  lines.BeginUpdate();
  lines.Clear();
  if (module_ != nullptr) {
    TDesignedComponent* selected = module_->Selected();
    const TRect bounds = selected->Bounds();
    lines.Add("Name: " + selected->Name());
    lines.Add("Class: " + std::string(selected->ClassName()));
    // A non-visual component shows its name and class alone. The root always shows its bounds,
    // even when it does not count as visual, as it has a designer window.
    if (selected->IsVisual() || selected == module_->Root()) {
      lines.Add("Left: " + std::to_string(bounds.Left));
      lines.Add("Top: " + std::to_string(bounds.Top));
      lines.Add("Width: " + std::to_string(bounds.Width()));
      lines.Add("Height: " + std::to_string(bounds.Height()));
    }
  }
  lines.EndUpdate();
}

void TIdeCore::ShowMainWindow() { app_builder_->Show(); }

bool TIdeCore::Screenshot(const std::string& path) {
  // Layout and pending messages, paint among them, are dealt with first, so that the picture shows
  // the current state.
  app_builder_->Realign();
  Application().ProcessMessages();
  return app_builder_->SaveScreenshot(path);
}

// ---------------------------------------------------------------- palette

void TIdeCore::AddPaletteTool(const std::string& tab, const std::string& class_name) {
  // Goes through the palette file parser so that the tool gets the same defaults as one read from
  // a file. For "TFoo" the text is a section [t] with the line "TFoo = control"; that section is
  // scaffolding, and the tool is placed on `tab` below.
  TToolSpec spec =
      ParsePaletteText("[t]\n" + class_name + " = control\n", "tool").front().tools.front();
  classes_->Add(spec);
  palette_->AddTool(tab, spec);
}

void TIdeCore::RemovePaletteTool(const std::string& class_name) {
  // The places are counted before RemoveTool, since afterwards the names are gone. A class on two
  // tabs gives 2, and two calls of Remove then balance the two calls of Add. When RemoveTool
  // answers false, the records stay.
  const std::vector<std::string> tabs = palette_->TabCaptions();
  int count = 0;
  for (size_t tab = 0; tab < tabs.size(); ++tab)
    for (const std::string& name : palette_->ToolNames(static_cast<int>(tab)))
      if (name == class_name) ++count;
  if (!palette_->RemoveTool(class_name)) return;
  for (int i = 0; i < count; ++i) classes_->Remove(class_name);
}

bool TIdeCore::RunPaletteDialog() {
  ++palette_dialog_runs;
  // The qualifier is needed: inside the class the plain name finds this method, which hides the
  // free function.
  return idehost::RunPaletteDialog(*palette_, palette_dialog_result);
}

// ---------------------------------------------------------------- designer

void TIdeCore::OpenModule(TRootKind kind, const std::string& name) {
  // At most one module is open at a time, so the present one is closed before the new one is
  // built.
  CloseModule();
  TDesignerSite site;
  // The module reaches the palette and the inspector through these callbacks alone. They read the
  // core's members at each call, so the core must outlive the module.
  site.selected_tool = [this] { return palette_->SelectedTool(); };
  site.select_arrow = [this] { palette_->Selector()->Click(); };
  site.find_tool = [this](std::string_view tool) { return palette_->FindTool(tool); };
  site.selection_changed = [this] { UpdateInspector(); };
  site.workspace = workspace_;
  site.classes = classes_.get();
  module_ = std::make_shared<TModule>(std::move(site), kind, name, ++unit_count_);
  // While TModule is being constructed module_ is still null, so a selection change reported then
  // shows an empty inspector; this call fills it.
  UpdateInspector();
}

void TIdeCore::CloseModule() {
  if (module_ == nullptr) return;
  // The count is taken over before the module is destroyed, so the total covers all modules closed
  // so far.
  closed_shown_count += module_->ShownCount();
  module_.reset();
  UpdateInspector();
}

void TIdeCore::SetDesignerType(const std::string& type) {
  designer_type = type;
  // The comparison is exact: "dfm" activates the VCL group, and any other text, an empty one
  // included, the CLX group.
  ActivateClassGroup(type == "dfm" ? VclGroupRoot() : ClxGroupRoot());
}

// ---------------------------------------------------------------- packages

std::string TIdeCore::PackageFile(const std::string& listed) const {
  // A drive letter path such as "C:\lib\Tool.bpl" has its colon at index 1. It is mapped into the
  // Wine prefix when one is set; any other text, or a missing prefix, leaves the path as listed.
  const bool windows_path = listed.size() > 2 && listed[1] == ':';
  if (windows_path && !options_.wine_prefix.empty())
    return MapWindowsPath(options_.wine_prefix, listed).string();
  return listed;
}

// Loads the library, checks its entries and required packages, runs its Register and notes what it
// added. On true the package is marked loaded; on false its library is freed and `refusal` holds
// the reason to show.
bool TIdeCore::LoadPackage(TPackage& package) {
  const std::string file = PackageFile(package.path);
  const std::string shown = ShownName(package.path);
  // The single way out on failure: it frees the library if one is held and resets the package, so
  // a refused one can never be taken for loaded.
  auto refuse = [&](const std::string& why) {
    if (package.module != kNoModule) FreeModule(package.module);
    package.module = kNoModule;
    package.loaded = false;
    package.refusal = "Can't load package " + shown + ": " + why;
    return false;
  };
  package.refusal.clear();
  package.module = LoadModule(file);
  if (package.module == kNoModule) return refuse(LastLoadError());
  auto info =
      reinterpret_cast<QuzPackageInfoProc>(FindSymbol(package.module, ide::kPackageInfoEntry));
  auto enter = reinterpret_cast<QuzPackageRegisterProc>(
      FindSymbol(package.module, ide::kPackageRegisterEntry));
  auto finalize = reinterpret_cast<QuzPackageFinalizeProc>(
      FindSymbol(package.module, ide::kPackageFinalizeEntry));
  // All three entries are demanded before any package code runs, since without the finalization
  // entry a registration could not be undone.
  if (info == nullptr || enter == nullptr || finalize == nullptr)
    return refuse("it is not a design package (its package entries are missing)");
  const QuzPackageInfo* about = info();
  if (about != nullptr && about->required != nullptr) {
    // Both lists end with a null pointer, and names must match exactly, case included. A package
    // with no info or no list requires nothing.
    for (const char* const* needed = about->required; *needed != nullptr; ++needed) {
      bool provided = false;
      for (const char* const* have = IdePackagesOf(Version()); *have != nullptr; ++have)
        provided = provided || std::string_view(*have) == *needed;
      // The name lives in the library, so it is copied into the message before refuse frees that
      // library.
      if (!provided) return refuse("required package " + std::string(*needed) + " not found");
    }
  }
  // What the package makes on the main form and its menu during Register is
  // remembered, to be checked after its finalization.
  std::vector<TComponent*> before;
  CollectOwned(app_builder_, main_menu_, before);
  // Counts before Register; the difference afterwards is the package's share. With 2 and 1 before
  // and 3 and 2 after, event_handlers becomes 2.
  const int loaded_handlers = environment_.PackagesLoaded().Count();
  const int unloaded_handlers = environment_.PackagesUnloaded().Count();
  package.finalize = finalize;
  // Set just around the entry call, so that what is registered during it can be credited to this
  // package.
  registering_ = &package;
  try {
    enter(services_->AsInterface());
  } catch (const std::exception& error) {
    registering_ = nullptr;
    // The text is copied before UnloadPackage frees the library that raised the exception.
    const std::string why = error.what();
    package.loaded = true;  // so that UnloadPackage runs its finalization
    try {
      UnloadPackage(package);
    } catch (const std::exception&) {
      // The registration's failure is the one reported.
    }
    // UnloadPackage has already freed the library and set module to kNoModule, so refuse does not
    // free it a second time.
    return refuse(why);
  }
  registering_ = nullptr;
  std::vector<TComponent*> after;
  CollectOwned(app_builder_, main_menu_, after);
  // What is owned now and was not before was made by this package; DropDangling checks these
  // pointers at unload.
  for (TComponent* component : after)
    if (std::find(before.begin(), before.end(), component) == before.end())
      package.made_components.push_back(component);
  package.event_handlers = environment_.PackagesLoaded().Count() - loaded_handlers +
                           environment_.PackagesUnloaded().Count() - unloaded_handlers;
  package.loaded = true;
  return true;
}

// Runs the finalization, clears what the package left behind and frees the library, in that order.
// A failing finalization does not stop the rest: its message is thrown once the library is gone.
void TIdeCore::UnloadPackage(TPackage& package) {
  if (!package.loaded) return;
  package.loaded = false;
  const int handlers =
      environment_.PackagesLoaded().Count() + environment_.PackagesUnloaded().Count();
  std::string failure;
  try {
    if (package.finalize != nullptr) package.finalize();
  } catch (const std::exception& error) {
    failure = "package " + ShownName(package.path) + " failed in its finalization: " + error.what();
  }
  // TEvent lists no receivers, so a leftover subscription can only be seen in
  // the counts (and not removed); a package that leaves one is at fault.
  const int dropped =
      handlers - environment_.PackagesLoaded().Count() - environment_.PackagesUnloaded().Count();
  // With 5 handlers before finalization and 4 after, dropped is 1; a package that had subscribed 2
  // then gets the warning.
  if (dropped < package.event_handlers)
    Warn("package " + ShownName(package.path) + " left package event handlers subscribed");
  // Must come before FreeModule: leftover components hold handlers whose code is in the library,
  // and ModulePath can place an address only while the library is loaded.
  DropDangling(package);
  FreeModule(package.module);
  package.module = kNoModule;
  package.finalize = nullptr;
  if (!failure.empty()) throw Exception(failure);
}

void TIdeCore::DropDangling(TPackage& package) {
  const std::string shown = ShownName(package.path);
  const std::string module_path = PackageFile(package.path);
  auto& fields = field_addresses;
  // An entry goes if it was recorded under this package or if its address lies in the package's
  // library. Left in the list, it would make SaveDesktop read through freed memory.
  const auto fields_end = std::remove_if(fields.begin(), fields.end(), [&](const TFieldAddress& f) {
    return f.package == &package || ModulePath(f.address) == module_path;
  });
  if (fields_end != fields.end())
    Warn("package " + shown + " left its desktop field address registered");
  fields.erase(fields_end, fields.end());
  // A desktop class record lives in the package: it goes with it.
  desktop_classes.erase(
      std::remove_if(desktop_classes.begin(), desktop_classes.end(),
                     [&](const TDesktopClass& c) { return c.package == &package; }),
      desktop_classes.end());
  // A notifier that stayed would be called by TellPackages after its code is gone.
  const auto notifiers_end = std::remove_if(notifiers.begin(), notifiers.end(),
                                            [&](const auto& n) { return n.second == &package; });
  if (notifiers_end != notifiers.end()) Warn("package " + shown + " left an add-in notifier");
  notifiers.erase(notifiers_end, notifiers.end());
  // Actions and menu items whose handlers are the package's code.
  std::vector<TComponent*> alive;
  CollectOwned(app_builder_, main_menu_, alive);
  for (TComponent* made : package.made_components) {
    // The pointer may already be freed by the package's own finalization, so it is looked up among
    // the live components before it is touched.
    if (std::find(alive.begin(), alive.end(), made) == alive.end()) continue;
    Warn("package " + shown + " left '" + made->Name() + "' on the main form; freed");
    delete made;
    // Freeing one component can free others with it, such as a menu item's children, so the live
    // list is read again before the next pointer is tested.
    CollectOwned(app_builder_, main_menu_, alive);
  }
  package.made_components.clear();
}

// Version 5 tells packages through their add-in notifiers, later versions through the
// environment's events. `except` applies to notifiers alone; nullptr leaves nobody out.
void TIdeCore::TellPackages(bool loaded, const std::string& path, const TPackage* except) {
  if (Version() == 5) {
    // Walks a copy, because a notifier may add or remove notifiers while it is being called.
    const auto listeners = notifiers;
    for (const auto& [notifier, owner] : listeners) {
      if (owner == except && except != nullptr) continue;
      bool cancel = false;
      try {
        // Each call has its own try block, so one failing notifier does not keep the others from
        // hearing. The value of `cancel` is not read afterwards: the change has already happened.
        notifier->FileNotification(loaded ? ide::fnPackageInstalled : ide::fnPackageUninstalled,
                                   path, cancel);
      } catch (const std::exception& error) {
        Warn(std::string("an add-in notifier failed: ") + error.what());
      }
    }
    return;
  }
  try {
    (loaded ? environment_.PackagesLoaded() : environment_.PackagesUnloaded()).Fire();
  } catch (const std::exception& error) {
    Warn(std::string("a package event handler failed: ") + error.what());
  }
}

void TIdeCore::LoadKnownPackages() {
  // In this key each value's name is a package path and its text the description. A key that does
  // not exist means there is nothing to load.
  auto key =
      registry_->OpenKey(RegRoot::kCurrentUser, BaseKey() + "\\" + ide::kKnownPackages, false);
  if (!key) return;
  for (const std::string& path : key->ValueNames()) {
    const bool known = std::any_of(packages_.begin(), packages_.end(),
                                   [&](const auto& p) { return p->path == path && p->loaded; });
    if (known) continue;
    // Held by pointer because field addresses, notifiers and desktop classes refer to the TPackage
    // by address, which must not move when packages_ grows.
    auto package = std::make_unique<TPackage>();
    package->path = path;
    const auto value = key->Read(path);
    package->description = value && value->IsString() ? value->text : std::string();
    LoadPackage(*package);
    // A refused package stays in packages_ with its reason, and its registry value is kept, so it
    // is tried again at the next start.
    if (!package->loaded) Warn(package->refusal);
    packages_.push_back(std::move(package));
  }
}

bool TIdeCore::InstallPackage(const std::string& path, const std::string& description) {
  // A package that is already loaded counts as success, and its registered description is left
  // unchanged.
  for (const auto& package : packages_)
    if (package->path == path && package->loaded) return true;
  const std::string key_path = BaseKey() + "\\" + ide::kKnownPackages;
  // The value is written before the load and taken out again below if the package is refused.
  registry_->OpenKey(RegRoot::kCurrentUser, key_path, true)->WriteString(path, description);
  auto package = std::make_unique<TPackage>();
  package->path = path;
  package->description = description;
  // The packages loaded before are told, not the new one: the handlers as
  // they stand before its Register.
  const ide::TEvent listeners = environment_.PackagesLoaded();
  const bool loaded = LoadPackage(*package);
  // Taken before the move, since the unique_ptr is empty afterwards; TellPackages needs it to
  // leave out the new package.
  TPackage* installed = package.get();
  packages_.push_back(std::move(package));
  if (!loaded) {
    // A package that cannot load is not kept registered.
    if (auto key = registry_->OpenKey(RegRoot::kCurrentUser, key_path, false))
      key->DeleteValue(path);
    return false;
  }
  // Version 5 leaves the new package out by its owner pointer. The events cannot name their
  // receivers, so the copy taken before Register is fired instead.
  if (Version() == 5) {
    TellPackages(true, path, installed);
  } else {
    try {
      listeners.Fire();
    } catch (const std::exception& error) {
      Warn(std::string("a package event handler failed: ") + error.what());
    }
  }
  return true;
}

bool TIdeCore::UninstallPackage(const std::string& path) {
  auto found = std::find_if(packages_.begin(), packages_.end(),
                            [&](const auto& p) { return p->path == path && p->loaded; });
  // A path that is not loaded answers false, and its registry value stays untouched.
  if (found == packages_.end()) return false;
  std::string failure;
  try {
    UnloadPackage(**found);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // Done even when the finalization failed, because the library has been freed by then. The
  // failure is thrown last, after the other packages have been told.
  if (auto key =
          registry_->OpenKey(RegRoot::kCurrentUser, BaseKey() + "\\" + ide::kKnownPackages, false))
    key->DeleteValue(path);
  // Nobody has to be left out: DropDangling has already removed the notifiers of the package that
  // went.
  TellPackages(false, path, nullptr);
  if (!failure.empty()) throw Exception(failure);
  return true;
}

// ---------------------------------------------------------------- desktop

QDockWidget* TIdeCore::DockOf(TForm* form, bool make) {
  // Without `make` the answer can be null, for a form that has never been docked.
  QDockWidget* dock = app_builder_->DockOf(form);
  if (dock == nullptr && make) {
    dock = app_builder_->Dock(form, TDockArea::daRight);
    if (dock != nullptr)
      app_builder_->MainWindow()->resizeDocks({dock}, {kDockWidth}, Qt::Horizontal);
  }
  return dock;
}

void TIdeCore::FocusWindow(TWinControl* window) {
  if (window == nullptr) return;
  TControl* control = window;
  // Climbs to the nearest form, which may be the window itself. A control with no form above it is
  // ignored.
  while (control != nullptr && dynamic_cast<TForm*>(control) == nullptr)
    control = control->Parent();
  auto* form = dynamic_cast<TForm*>(control);
  if (form == nullptr) return;
  if (form == app_builder_) {
    ShowMainWindow();
  } else if (IsDockable(form) || form == inspector_) {
    QDockWidget* dock = DockOf(form, true);
    form->Show();
    if (dock != nullptr) {
      dock->show();
      // Shown alone, a dock that shares its place with others in tabs could stay behind them;
      // raise brings it to the front.
      dock->raise();
    }
  } else {
    form->Show();
    form->Activate();
  }
  // Asked first because, in the VCL, SetFocus raises on a control that cannot take the focus. It
  // comes last, as the form must be visible by then.
  if (window->CanFocus()) window->SetFocus();
}

void TIdeCore::SaveFormState(ide::TDockableForm& form, IniFile& desktop) {
  // LoadFormState must choose the section in the same way, or the state would not be found again.
  // A form with neither a section nor a name is not saved.
  const std::string section = form.DeskSection().empty() ? form.Name() : form.DeskSection();
  if (section.empty()) return;
  QDockWidget* dock = app_builder_->DockOf(&form);
  const bool docked = dock != nullptr && !dock->isFloating();
  // A form counts as visible when both it and its dock, if it has one, are shown; a dock closed by
  // the user is thus saved as hidden.
  const bool visible = form.Visible() && (dock == nullptr || !dock->isHidden());
  TRect place = form.BoundsRect();
  // While the dock floats, its own window holds the position on the screen, so its geometry
  // replaces the form's bounds.
  if (dock != nullptr && dock->isFloating()) {
    const QRect geometry = dock->geometry();
    place = Bounds(geometry.x(), geometry.y(), geometry.width(), geometry.height());
  }
  desktop.WriteInteger(section, "Left", place.Left);
  desktop.WriteInteger(section, "Top", place.Top);
  desktop.WriteInteger(section, "Width", place.Width());
  desktop.WriteInteger(section, "Height", place.Height());
  desktop.WriteInteger(section, "Docked", docked ? 1 : 0);
  desktop.WriteString(section, "DockSite",
                      docked ? AreaText(app_builder_->MainWindow()->dockWidgetArea(dock)) : "");
  desktop.WriteInteger(section, "Visible", visible ? 1 : 0);
}

void TIdeCore::LoadFormState(ide::TDockableForm& form, IniFile& desktop) {
  const std::string section = form.DeskSection().empty() ? form.Name() : form.DeskSection();
  if (section.empty() || !desktop.SectionExists(section)) return;
  const int left = desktop.ReadInteger(section, "Left", form.Left());
  const int top = desktop.ReadInteger(section, "Top", form.Top());
  // At least 40 pixels, so that a stored size of 0 still gives a window the user can get hold of.
  const int width = std::max(40, desktop.ReadInteger(section, "Width", form.Width()));
  const int height = std::max(40, desktop.ReadInteger(section, "Height", form.Height()));
  // With the entries missing, a form is restored docked but hidden.
  const bool docked = desktop.ReadInteger(section, "Docked", 1) != 0;
  const bool visible = desktop.ReadInteger(section, "Visible", 0) != 0;
  const TDockArea area = AreaOf(desktop.ReadString(section, "DockSite", "Right"));
  // A floating form is docked first too, since floating is a state of its dock widget.
  QDockWidget* dock = app_builder_->Dock(&form, area);
  if (dock == nullptr) return;
  if (docked) {
    dock->setFloating(false);
    // The side fixes which size matters: at the left or right a stored 300 by 200 gives a width of
    // 300, at the top or bottom a height of 200.
    const bool sideways = area == TDockArea::daLeft || area == TDockArea::daRight;
    app_builder_->MainWindow()->resizeDocks({dock}, {sideways ? width : height},
                                            sideways ? Qt::Horizontal : Qt::Vertical);
  } else {
    dock->setFloating(true);
    dock->setGeometry(left, top, width, height);
  }
  // The form and its dock are set alike, because SaveFormState calls the form visible only when
  // both are.
  form.SetVisible(visible);
  dock->setVisible(visible);
}

void TIdeCore::SaveDesktop() {
  if (options_.desktop_file.empty()) return;
  IniFile desktop(options_.desktop_file);
  const TRect main = app_builder_->BoundsRect();
  desktop.WriteInteger("Main Window", "Left", main.Left);
  desktop.WriteInteger("Main Window", "Top", main.Top);
  desktop.WriteInteger("Main Window", "Width", main.Width());
  desktop.WriteInteger("Main Window", "Height", main.Height());
  // A copy, so that a form which registers or removes a field while it saves does not disturb the
  // loop.
  const auto fields = field_addresses;
  for (const TFieldAddress& field : fields) {
    // The address is that of a variable holding the form, not of the form. It is read at each save
    // and is null while the form does not exist.
    auto* form = *static_cast<ide::TDockableForm**>(field.address);
    if (form != nullptr && form->AutoSave()) form->SaveWindowState(desktop, false);
  }
  desktop.Save();
}

void TIdeCore::LoadDesktop() {
  // A desktop file that does not exist yet is normal at a first start and leaves the default
  // layout.
  if (options_.desktop_file.empty() || !fs::exists(options_.desktop_file)) return;
  IniFile desktop(options_.desktop_file);
  const auto fields = field_addresses;
  for (const TFieldAddress& field : fields) {
    auto* form = *static_cast<ide::TDockableForm**>(field.address);
    // AutoSave is not asked here: it governs saving, and each form that exists gets to read its
    // state.
    if (form != nullptr) form->LoadWindowState(desktop);
  }
}

}  // namespace quz::idehost
