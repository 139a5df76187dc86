// The Designer host's core: the state behind every interface the services
// object hands out (Services.h), over Qt Designer's public plugin
// interfaces. It makes the components that stand for the IDE's main window
// ("AppBuilder": View menu, action list, image list, the widget box as tab
// control and palette, the palette command), sets the registry and the
// folder of the list files, loads the expert package and registers it,
// docks the desktop forms in Designer's main window and mirrors the View
// menu items the package adds into Designer's View menu. Shutdown (on the
// application's aboutToQuit) finalizes the package and writes the registry.
//
// Ownership: the host owns the services object (one reference), the class
// records, the registry and the package handle (never unloaded: Designer
// does not unload plugins either). "AppBuilder" is the application's
// component as the IDE's main window is, freed by the host at Shutdown with
// everything on it. Designer's core, main window, widget box and form
// windows are Designer's: held as QPointer. The docks are the main window's.
#pragma once

#include <QDesignerFormEditorInterface>
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ActnList.h"
#include "ComCtrls.h"
#include "DynLib.h"
#include "Events.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "Package.h"
#include "Registry.h"
#include "WidgetBox.h"

class QAction;
class QDockWidget;
class QMainWindow;
class QMessageBox;
class QTimer;
class QDesignerFormWindowInterface;

namespace quz::ide {
class TDockableForm;
}

namespace quz::designer {

class TServices;
class TDropTool;

// Where the host keeps what lasts between sessions, below the user's
// folders: the registry file (user.reg in the config folder) and the list
// files (in the data folder, where the host says the IDE is installed).
struct THostFolders {
  std::string config;  // $XDG_CONFIG_HOME/quz-designer or ~/.config/quz-designer
  std::string data;    // $XDG_DATA_HOME/quz-designer or ~/.local/share/quz-designer
};
THostFolders DefaultHostFolders();

// The host's own key below HKEY_CURRENT_USER.
inline constexpr const char* kBaseKey = "Software\\Quz\\Designer";
// The object name of the Object Inspector's action in Designer's View menu,
// after which the package's View items go.
inline constexpr const char* kObjectInspectorAction = "__qt_object_inspector_tool_action";

struct TFieldAddress {
  std::string name;
  void* address;  // a TDockableForm* variable of the package
};

class TDesignerHost : public QObject {
  Q_OBJECT
 public:
  // Builds nothing yet: Start does, once the workbench is up.
  TDesignerHost(QDesignerFormEditorInterface* core, std::string package_path, THostFolders folders);
  ~TDesignerHost() override;

  // True once the main window and the widget box exist.
  bool WorkbenchReady() const;
  // Makes the components, loads and registers the package. Returns false
  // (with the reason on stderr) when the package cannot be loaded.
  bool Start();
  // Finalizes the package, writes the registry, frees "AppBuilder". Runs once.
  void Shutdown();
  bool Started() const noexcept { return started_; }

  QDesignerFormEditorInterface* Core() const { return core_; }
  QMainWindow* MainWindow() const;
  TForm* AppBuilder() const noexcept { return app_builder_; }
  TMainMenu* MainMenu() const noexcept { return main_menu_; }
  TActionList* Actions() const noexcept { return actions_; }
  TImageList* Images() const noexcept { return images_; }
  TWidgetBoxPalette* Palette() const noexcept { return palette_; }
  ide::TEvent& PackagesLoaded() noexcept { return packages_loaded_; }
  ide::TEvent& PackagesUnloaded() noexcept { return packages_unloaded_; }

  // The form window being designed now, nullptr when none.
  QDesignerFormWindowInterface* ActiveForm() const;
  // The root stand-in of the active form: a component whose class is named
  // after the form's main container and derives from a record of that
  // container's class (QWidget, QDialog, QMainWindow); nullptr when none.
  TComponent* ActiveRoot();
  void ShowForm(QDesignerFormWindowInterface* form);

  // Reads the widget box again into the tab control and the palette, and
  // registers a class record for each class in it (the expert looks classes
  // up by name before it asks for their glyphs). Returns the number of items.
  int ReloadPalette();

  // Desktop.
  std::vector<TFieldAddress> field_addresses;
  void FocusWindow(TWinControl* window);

 private:
  void BuildAppBuilder();
  void InstallRegistry();
  bool LoadPackage();
  void DockDesktopForms();
  QDockWidget* DockOf(TForm* form, bool make);
  // The widget box's dock in the main window, nullptr when it has none.
  QDockWidget* WidgetBoxDock() const;
  void MirrorViewMenu();
  void PollWidgetBox();
  void PaletteSelectionChanged();
  void WatchForm(QDesignerFormWindowInterface* form);
  bool RunPluginDialog();
  TClass RecordOf(const std::string& name, TClass parent);
  void ReportError(const std::string& text);

  QPointer<QDesignerFormEditorInterface> core_;
  std::string package_path_;
  THostFolders folders_;
  bool started_ = false;
  bool shut_down_ = false;

  std::unique_ptr<Registry> registry_;
  TServices* services_ = nullptr;  // one reference held
  ModuleHandle module_ = kNoModule;
  QuzPackageFinalizeProc finalize_ = nullptr;
  ide::TEvent packages_loaded_;
  ide::TEvent packages_unloaded_;

  TForm* app_builder_ = nullptr;
  TMainMenu* main_menu_ = nullptr;
  TMenuItem* views_menu_ = nullptr;
  TActionList* actions_ = nullptr;
  TImageList* images_ = nullptr;
  TTabControl* tab_control_ = nullptr;
  TWidgetBoxPalette* palette_ = nullptr;
  std::string box_signature_;
  QTimer* poll_ = nullptr;

  // Class records: the widget box's classes (registered) and the roots'.
  struct TRecord {
    std::string name;
    TClassInfo info;
  };
  std::map<std::string, std::unique_ptr<TRecord>> records_;
  std::unique_ptr<TComponent> root_;

  std::map<TForm*, QPointer<QDockWidget>> docks_;
  // Docks placed below the widget box that still wait for their first size.
  std::vector<QPointer<QDockWidget>> unsized_;
  std::vector<QPointer<QAction>> mirrored_;
  std::map<QDesignerFormWindowInterface*, QPointer<TDropTool>> drop_tools_;
  bool own_exception_handler_ = false;
  QPointer<QMessageBox> error_box_;
};

}  // namespace quz::designer
