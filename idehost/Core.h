// The stand-in IDE's core: the state behind TStandInIde and behind every
// interface the services object hands out (Services.h). One core per
// TStandInIde; the interface objects reach it through a shared cell that the
// core empties when it goes, so that a reference a package kept too long
// raises instead of reaching freed state.
//
// Ownership: the core owns the open module, the package handles, the class
// records and the registry in memory when it made one. The main window, the
// "AppBuilder" form (a TMainForm: menu bar, centre and dock areas), is owned
// by the application as the IDE's is, and freed by the core when it goes;
// everything on it (menu, actions, palette, workspace, the inspector) is the
// main form's.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ActnList.h"
#include "ComCtrls.h"
#include "ComponentDesigner.h"
#include "Designer.h"
#include "DockForm.h"
#include "DynLib.h"
#include "Events.h"
#include "ExptIntf.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "Package.h"
#include "Palette.h"
#include "PaletteControl.h"
#include "PaletteModel.h"
#include "Registry.h"
#include "StandIn.h"
#include "StdCtrls.h"
#include "ToolsAPI.h"

class QDockWidget;

namespace quz::idehost {

class TIdeCore;
class TServices;

// The shared cell: the core while it lives, nullptr after.
using TCoreCell = std::shared_ptr<TIdeCore*>;
// The core of the cell, or Exception("The IDE has shut down").
TIdeCore& CoreOf(const TCoreCell& cell);

// The designer environment (package events, palette items, help).
class TEnvironment : public ide::IDesignEnvironment {
 public:
  explicit TEnvironment(TCoreCell cell) : cell_(std::move(cell)) {}
  ide::Ptr<ide::IPaletteItem> GetPaletteItem(TClass cls) override;
  void ShowHelp(const std::string& class_name) override;
  ide::TEvent& PackagesLoaded() override { return loaded_; }
  ide::TEvent& PackagesUnloaded() override { return unloaded_; }

 private:
  TCoreCell cell_;
  ide::TEvent loaded_;
  ide::TEvent unloaded_;
};

struct TPackage {
  std::string path;  // as listed (the Known Packages value name)
  std::string description;
  ModuleHandle module = kNoModule;
  QuzPackageFinalizeProc finalize = nullptr;
  bool loaded = false;
  std::string refusal;
  // What the package registered during its Register, checked after its
  // finalization so that nothing of an unloaded library stays reachable.
  int event_handlers = 0;                    // package event handlers it subscribed
  std::vector<TComponent*> made_components;  // owned by the main form or its menu
};

struct TDesktopClass {
  TClass form_class;
  std::string name;
  std::string instance_name;
  const TPackage* package;
};

struct TFieldAddress {
  std::string name;
  void* address;  // a TDockableForm* variable of a package
  const TPackage* package;
};

class TIdeCore {
 public:
  explicit TIdeCore(TStandInOptions options);
  // Runs Shutdown when it has not run, reporting its failure on stderr.
  ~TIdeCore();
  void Shutdown();

  const TCoreCell& Cell() const noexcept { return cell_; }
  int Version() const noexcept { return options_.ide_version; }
  const TStandInOptions& Options() const noexcept { return options_; }
  std::string BaseKey() const;
  Registry& Reg() const noexcept { return *registry_; }
  TServices& Services() const noexcept { return *services_; }
  TEnvironment& Environment() noexcept { return environment_; }

  // Main window.
  TMainForm* MainForm() const noexcept { return app_builder_; }
  TMainMenu* MainMenu() const noexcept { return main_menu_; }
  TActionList* Actions() const noexcept { return actions_; }
  TImageList* Images() const noexcept { return images_; }
  TTabControl* Tabs() const noexcept { return tab_control_; }
  TPaletteControl* Palette() const noexcept { return palette_; }
  void ShowMainWindow();
  bool Screenshot(const std::string& path);

  // Palette.
  void AddPaletteTool(const std::string& tab, const std::string& class_name);
  void RemovePaletteTool(const std::string& class_name);
  bool RunPaletteDialog();
  int palette_dialog_runs = 0;
  std::optional<bool> palette_dialog_result;

  // Designer.
  TModule* Module() const noexcept { return module_.get(); }
  std::weak_ptr<TModule> ModuleRef() const { return module_; }
  void OpenModule(TRootKind kind, const std::string& name);
  void CloseModule();
  // "dfm" or "xfm"; the class library's active class group follows it (the
  // VCL group for "dfm", the CLX group for any other), as the IDE switches
  // frameworks with its designer.
  void SetDesignerType(const std::string& type);
  std::string designer_type = "dfm";
  std::vector<std::string> help_requests;
  int closed_shown_count = 0;  // of modules already closed

  // Packages.
  void LoadKnownPackages();
  bool InstallPackage(const std::string& path, const std::string& description);
  bool UninstallPackage(const std::string& path);
  const std::vector<std::unique_ptr<TPackage>>& Packages() const noexcept { return packages_; }
  // The package whose Register runs now, nullptr outside.
  const TPackage* Registering() const noexcept { return registering_; }
  std::vector<std::pair<ide::TIAddInNotifier*, const TPackage*>> notifiers;

  // Desktop.
  std::vector<TDesktopClass> desktop_classes;
  std::vector<TFieldAddress> field_addresses;
  void FocusWindow(TWinControl* window);
  void SaveFormState(ide::TDockableForm& form, IniFile& desktop);
  void LoadFormState(ide::TDockableForm& form, IniFile& desktop);
  void SaveDesktop();
  void LoadDesktop();
  // The dock of a form, made (docked at the right) when it has none.
  QDockWidget* DockOf(TForm* form, bool make);

 private:
  void BuildMainWindow();
  void BuildMenu();
  void PaletteTabsChanged();
  void UpdateInspector();
  // Loads and registers one package; refusal text in the package state.
  bool LoadPackage(TPackage& package);
  void UnloadPackage(TPackage& package);
  void DropDangling(TPackage& package);
  void TellPackages(bool loaded, const std::string& path, const TPackage* except);
  std::string PackageFile(const std::string& listed) const;

  TStandInOptions options_;
  TCoreCell cell_;
  std::unique_ptr<MemoryRegistry> own_registry_;
  Registry* registry_ = nullptr;
  TServices* services_ = nullptr;  // one reference held
  TEnvironment environment_;
  std::unique_ptr<TClassRecords> classes_;

  TMainForm* app_builder_ = nullptr;
  TMainMenu* main_menu_ = nullptr;
  TActionList* actions_ = nullptr;
  TImageList* images_ = nullptr;
  TTabControl* tab_control_ = nullptr;
  TPaletteControl* palette_ = nullptr;
  TPanel* workspace_ = nullptr;
  TForm* inspector_ = nullptr;
  TListBox* inspector_list_ = nullptr;
  std::map<TForm*, QDockWidget*> docks_;

  std::shared_ptr<TModule> module_;
  int unit_count_ = 0;

  std::vector<std::unique_ptr<TPackage>> packages_;
  const TPackage* registering_ = nullptr;
  bool shut_down_ = false;
  bool set_exe_name_ = false;
};

}  // namespace quz::idehost
