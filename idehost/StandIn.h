// The stand-in IDE: a main window "AppBuilder" with a View menu, an action
// list and image list, a component palette (tab control and palette of
// tools read from a description file), a form designer with the designed
// root and what was created in it, the settings key and the "Known Packages"
// of its version on the process registry, design packages loaded as shared
// libraries, and a desktop file. It answers every facility of ide/ as the IDE
// of its version (5, 6 or 7) does, and records what packages asked of it so
// that tests can read it back.
//
// One stand-in per process at a time (it is the application's main form and
// sets the process registry). Everything runs on the Qt main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Registry.h"

namespace quz {
class TForm;
class TMainMenu;
class TActionList;
class TImageList;
class TTabControl;
class TComponent;
class TWinControl;
}  // namespace quz

namespace quz::ide {
class IInterface;
}

namespace quz::idehost {

struct TStandInOptions {
  int ide_version = 7;  // 5, 6 or 7
  // The process registry; not owned. nullptr: a registry in memory of the
  // stand-in's own.
  Registry* registry = nullptr;
  // The palette description file (format in docs/palette-file.md); empty: the
  // built-in default palette.
  std::string palette_file;
  // Where the desktop is saved and restored; empty: no desktop file.
  std::string desktop_file;
  // Load the packages listed under Known Packages at start.
  bool load_known_packages = true;
  // Where the IDE counts as installed: Application().ExeName() becomes
  // "<install_dir>/bin/quzide" (packages keep files beside the IDE's
  // executable). Empty: the running program's own path.
  std::string install_dir;
  // The Wine prefix whose registry `registry` is: Known Packages paths in
  // Windows form ("C:\\...") are taken to its drives. Empty: paths are used
  // as they stand.
  std::string wine_prefix;
};

// What a package created in the designer, as the stand-in recorded it.
struct TCreatedComponent {
  std::string type_name;  // the class name, such as "TButton"
  std::string name;       // the unique name given, such as "Button1"
  std::string container;  // name of the component it was put in (the root's name for the root)
  int x = 0, y = 0, width = 0, height = 0;                          // as placed
  int asked_x = 0, asked_y = 0, asked_width = 0, asked_height = 0;  // as asked for
  bool dropped = false;  // true: a click with a palette tool; false: CreateComponent
};

// A design package as the stand-in sees it.
struct TPackageState {
  std::string path;
  std::string description;
  bool loaded = false;
  std::string refusal;  // why it was not loaded, empty when loaded
};

// A desktop form class as a package registered it.
struct TDesktopFormClass {
  std::string class_name;     // the class's own name, such as "TfrmMirelo"
  std::string name;           // the desktop's name of the class
  std::string instance_name;  // the name of its instance's field
};

// The kinds of root a designer can hold; their classes' parents are TForm,
// TDataModule and TFrame.
enum class TRootKind { kForm, kDataModule, kFrame };

class TStandInIde {
 public:
  // Builds the main form and every facility; with load_known_packages, loads
  // the packages of the Known Packages key. The application must be
  // initialized (Application().Initialize).
  explicit TStandInIde(TStandInOptions options);
  // Saves the desktop (when a file is set), unloads every package (running
  // its finalization), flushes the registry.
  ~TStandInIde();
  TStandInIde(const TStandInIde&) = delete;
  TStandInIde& operator=(const TStandInIde&) = delete;

  int Version() const;
  // The key below HKEY_CURRENT_USER ("Software\Borland\Delphi\7.0").
  std::string BaseRegistryKey() const;
  std::string KnownPackagesKey() const;
  Registry& ProcessRegistry() const;
  // The services object handed to packages.
  ide::IInterface* Services() const;

  // Packages.
  void LoadKnownPackages();
  // Adds the package to Known Packages under `description`, loads it and
  // tells the packages loaded before (package events at versions 6 and 7,
  // the add-in notifiers with code 12 at version 5). False when refused.
  bool InstallPackage(const std::string& path, const std::string& description);
  // Unloads the package, removes it from Known Packages and tells the others
  // (code 13 at version 5).
  bool UninstallPackage(const std::string& path);
  std::vector<TPackageState> Packages() const;

  // The main window and its parts.
  TForm* MainForm() const;
  TMainMenu* MainMenu() const;
  TActionList* ActionList() const;
  TImageList* ImageList() const;
  TTabControl* TabControl() const;
  TComponent* Palette() const;
  // Shows the main window (tests keep it hidden unless they need the mouse).
  void Show();

  // The palette as it stands: the shown tab, the selected tool of that tab
  // (-1 for the arrow) and its name ("" for the arrow).
  int PaletteTabIndex() const;
  int PaletteSelectedIndex() const;
  std::string PaletteSelectedToolName() const;
  // Tab captions, and the tool names of one tab.
  std::vector<std::string> PaletteTabs() const;
  std::vector<std::string> PaletteTools(int tab) const;
  // Adds or removes a tool (as installing a package with components does).
  void AddPaletteTool(const std::string& tab, const std::string& class_name);
  void RemovePaletteTool(const std::string& class_name);

  // The designer. Opening a module makes it the current module and its root
  // the active root; with none open there is no current module, no active
  // root and no active designer.
  void OpenModule(TRootKind kind, const std::string& name);
  void CloseModule();
  // "dfm" (VCL) or "xfm" (CLX).
  void SetDesignerType(const std::string& type);
  std::string DesignerType() const;
  // The designer window of the current module, nullptr when none.
  TWinControl* DesignerWindow() const;
  // Selects a component of the designed root by name ("" selects the root).
  void SelectComponent(const std::string& name);
  const std::vector<TCreatedComponent>& Created() const;
  // How many times the designed form was brought to the front.
  int DesignerShownCount() const;

  // What else packages asked for.
  const std::vector<std::string>& HelpRequests() const;  // class names
  int PaletteDialogRuns() const;
  // The answer the palette configuration dialog gives ("the palette changed").
  void SetPaletteDialogResult(bool changed);

  // The desktop file.
  void SaveDesktop();
  void LoadDesktop();
  // What packages registered for the desktop: the desktop form classes, and
  // the form a registered field holds now (nullptr when no field of that
  // name is registered or it holds none).
  std::vector<TDesktopFormClass> DesktopFormClasses() const;
  TForm* DesktopField(const std::string& name) const;

  // Renders the main window with its docks into a PNG file.
  bool Screenshot(const std::string& path);

  // The exit sequence of the destructor, run now so that its failures can be
  // reported: saves the desktop, finalizes and frees every package (last
  // loaded first), flushes the registry. Raises the first failure after
  // running every step; a second call does nothing.
  void Shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The expert build of an IDE version, libMirelo<v>.so: beside the running
// program, else in the build tree's expert folder; empty when neither has it.
std::string DefaultExpertPath(int version);

}  // namespace quz::idehost
