#include "Host.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesignerFormEditorInterface>
#include <QDesignerFormWindowInterface>
#include <QDesignerFormWindowManagerInterface>
#include <QDesignerWidgetBoxInterface>
#include <QDockWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "Classes.h"
#include "DockForm.h"
#include "Insert.h"
#include "Palette.h"
#include "Services.h"
#include "TRegistry.h"
#include "WineRegistry.h"

namespace quz::designer {

namespace {

namespace fs = std::filesystem;

void Warn(const std::string& text) { std::fprintf(stderr, "quzdesigner: %s\n", text.c_str()); }

// How often the widget box is compared with the palette read last: Designer
// tells no one when plugins add widgets or the scratchpad changes.
constexpr int kPollMs = 1000;

std::string UserFolder(const char* xdg_variable, const char* fallback, const char* leaf) {
  if (const char* xdg = std::getenv(xdg_variable); xdg != nullptr && xdg[0] == '/')
    return (fs::path(xdg) / leaf).string();
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return (fs::path(home) / fallback / leaf).string();
  return {};
}

// An action whose execution answers what its command did, as the IDE's
// palette command answers "the palette changed".
class TAnsweringAction : public TAction {
 public:
  TAnsweringAction(TComponent* owner, std::function<bool()> run)
      : TAction(owner), run_(std::move(run)) {}
  bool Execute() override { return Enabled() && run_(); }

 private:
  std::function<bool()> run_;
};

// The IDE main menu: told of every change of its items, so that the host
// mirrors the View items into Designer's menu.
class TMirroredMenu : public TMainMenu {
 public:
  TMirroredMenu(TComponent* owner, std::function<void()> changed)
      : TMainMenu(owner), changed_(std::move(changed)) {}
  void MenuChanged() override {
    TMainMenu::MenuChanged();
    if (changed_) changed_();
  }

 private:
  std::function<void()> changed_;
};

// The designed root as the expert sees it: a component of the form's own
// class.
class TFormRoot : public TComponent {
 public:
  TClass ClassType() const noexcept override { return class_ != nullptr ? class_ : &kClass; }
  void SetClass(TClass cls) noexcept { class_ = cls; }

 private:
  TClass class_ = nullptr;
};

// Keys the package's window takes as plain keys, not as Designer's
// shortcuts: Escape (show all) and Backspace (shorten the typed mask).
// Designer binds both to actions of its own; Qt asks the window first
// (ShortcutOverride), and accepting the request here keeps the key in the
// window.
class TWindowKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Escape || key->key() == Qt::Key_Backspace) &&
          key->modifiers() == Qt::NoModifier) {
        key->accept();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// The minimal text of a registry file in the platform's format.
constexpr const char* kEmptyRegistry =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n\n";

}  // namespace

THostFolders DefaultHostFolders() {
  return {UserFolder("XDG_CONFIG_HOME", ".config", "quz-designer"),
          UserFolder("XDG_DATA_HOME", ".local/share", "quz-designer")};
}

TDesignerHost::TDesignerHost(QDesignerFormEditorInterface* core, std::string package_path,
                             THostFolders folders)
    : core_(core), package_path_(std::move(package_path)), folders_(std::move(folders)) {}

TDesignerHost::~TDesignerHost() {
  // Without the application (it went without its aboutToQuit) nothing of
  // Qt may be touched any more: what the host holds is left to the exit.
  if (QCoreApplication::instance() == nullptr) return;
  try {
    Shutdown();
  } catch (const std::exception& error) {
    Warn(error.what());
  }
}

QMainWindow* TDesignerHost::MainWindow() const {
  return core_ != nullptr ? qobject_cast<QMainWindow*>(core_->topLevel()) : nullptr;
}

bool TDesignerHost::WorkbenchReady() const {
  // Designer shows its main window once the workbench is built and its
  // window state restored.
  return core_ != nullptr && core_->topLevel() != nullptr && core_->topLevel()->isVisible() &&
         core_->widgetBox() != nullptr && core_->formWindowManager() != nullptr;
}

bool TDesignerHost::Start() {
  if (started_) return true;
  if (!WorkbenchReady()) return false;
  started_ = true;
  static int argc = 1;
  static char name[] = "designer";
  static char* argv[] = {name, nullptr};
  Application().Initialize(argc, argv);
  InstallRegistry();
  // The host says the IDE is installed in the user's data folder: the
  // package keeps its list files beside the IDE's executable.
  if (!folders_.data.empty()) {
    std::error_code ignored;
    fs::create_directories(folders_.data, ignored);
    Application().SetExeName((fs::path(folders_.data) / "designer").string());
  }
  // What the package's commands raise reaches the user as Designer's own
  // errors do, in a message box (one at a time, not modal: a failing timer
  // must not stack dialogs).
  if (!Application().OnException) {
    Application().OnException = [this](const std::exception& error) { ReportError(error.what()); };
    own_exception_handler_ = true;
  }
  services_ = new TServices(this);
  BuildAppBuilder();
  ReloadPalette();

  QDesignerFormWindowManagerInterface* forms = core_->formWindowManager();
  for (int i = 0; i < forms->formWindowCount(); ++i) WatchForm(forms->formWindow(i));
  connect(forms, &QDesignerFormWindowManagerInterface::formWindowAdded, this,
          [this](QDesignerFormWindowInterface* form) { GuardEvent([&] { WatchForm(form); }); });
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { GuardEvent([&] { Shutdown(); }); });
  poll_ = new QTimer(this);
  poll_->setInterval(kPollMs);
  connect(poll_, &QTimer::timeout, this, [this] { GuardEvent([&] { PollWidgetBox(); }); });
  poll_->start();

  if (!LoadPackage()) return false;
  DockDesktopForms();
  MirrorViewMenu();
  return true;
}

void TDesignerHost::InstallRegistry() {
  if (folders_.config.empty()) {
    Warn("no home folder: the settings are not kept");
    return;
  }
  std::error_code ignored;
  fs::create_directories(folders_.config, ignored);
  const fs::path file = fs::path(folders_.config) / "user.reg";
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << kEmptyRegistry;
  WineRegistryOptions options;
  options.prefix = folders_.config;
  options.wow64_32bit_view = false;
  registry_ = std::make_unique<WineRegistry>(options);
  try {
    // An unreadable file is reported now, and the settings then go nowhere.
    static_cast<WineRegistry*>(registry_.get())->File(RegRoot::kCurrentUser);
  } catch (const std::exception& error) {
    Warn(error.what());
    registry_.reset();
    return;
  }
  SetSystemRegistry(registry_.get());
}

void TDesignerHost::BuildAppBuilder() {
  app_builder_ = new TForm(&Application());
  app_builder_->SetName(ide::kAppBuilder);
  app_builder_->SetCaption("Qt Designer");
  if (Application().MainForm() == nullptr) Application().SetMainForm(app_builder_);

  images_ = new TImageList(app_builder_, 16, 16);
  images_->SetName("ImageList1");
  actions_ = new TActionList(app_builder_);
  actions_->SetName("ActionList1");
  actions_->SetImages(images_);
  main_menu_ = new TMirroredMenu(app_builder_, [this] {
    // After the change is done: an item that goes tells the menu while it
    // is still being taken apart.
    QTimer::singleShot(0, this, [this] { GuardEvent([&] { MirrorViewMenu(); }); });
  });
  main_menu_->SetName("MainMenu1");
  main_menu_->SetImages(images_);
  views_menu_ = new TMenuItem(app_builder_);
  views_menu_->SetName(ide::kViewsMenu);
  views_menu_->SetCaption("&View");
  main_menu_->Items()->Add(views_menu_);
  auto* inspector = new TMenuItem(app_builder_);
  inspector->SetName(ide::kViewObjInspItem);
  inspector->SetCaption("Object Inspector");
  views_menu_->Add(inspector);

  auto* palette_command = new TAnsweringAction(app_builder_, [this] { return RunPluginDialog(); });
  palette_command->SetName(ide::kComponentPaletteCommand);
  palette_command->SetCaption("Plugins...");
  palette_command->SetActionList(actions_);

  // The widget box as the expert walks it. Neither is ever shown.
  tab_control_ = new TTabControl(app_builder_);
  tab_control_->SetName(ide::kTabControl);
  tab_control_->SetParent(app_builder_);
  tab_control_->OnChange = [this](TComponent*) { palette_->ShowTab(tab_control_->TabIndex()); };
  palette_ = new TWidgetBoxPalette(app_builder_);
  palette_->SetName(ide::kPalette);
  palette_->SetParent(app_builder_);
  palette_->OnSelectionChanged = [this] { PaletteSelectionChanged(); };
}

bool TDesignerHost::LoadPackage() {
  auto refuse = [&](const std::string& why) {
    Warn("can't load package " + package_path_ + ": " + why);
    if (module_ != kNoModule) FreeModule(module_);
    module_ = kNoModule;
    return false;
  };
  module_ = LoadModule(package_path_);
  if (module_ == kNoModule) return refuse(LastLoadError());
  auto info = reinterpret_cast<QuzPackageInfoProc>(FindSymbol(module_, ide::kPackageInfoEntry));
  auto enter =
      reinterpret_cast<QuzPackageRegisterProc>(FindSymbol(module_, ide::kPackageRegisterEntry));
  auto finalize =
      reinterpret_cast<QuzPackageFinalizeProc>(FindSymbol(module_, ide::kPackageFinalizeEntry));
  if (info == nullptr || enter == nullptr || finalize == nullptr)
    return refuse("it is not a design package (its package entries are missing)");
  // The package sees a version-7 IDE.
  if (const QuzPackageInfo* about = info(); about != nullptr && about->required != nullptr) {
    for (const char* const* needed = about->required; *needed != nullptr; ++needed) {
      bool provided = false;
      for (const char* const* have = ide::kIdePackages7; *have != nullptr; ++have)
        provided = provided || std::string_view(*have) == *needed;
      if (!provided) return refuse("required package " + std::string(*needed) + " not found");
    }
  }
  try {
    enter(services_->AsInterface());
  } catch (const std::exception& error) {
    // A failed Register has taken back what it added; the finalization
    // clears the rest.
    try {
      finalize();
    } catch (const std::exception&) {
    }
    // The library stays loaded: code of it may still be referred to.
    return refuse(error.what());
  }
  finalize_ = finalize;
  return true;
}

void TDesignerHost::Shutdown() {
  if (!started_ || shut_down_) return;
  shut_down_ = true;
  std::string first_error;
  auto step = [&](auto&& body) {
    try {
      body();
    } catch (const std::exception& error) {
      if (first_error.empty()) first_error = error.what();
    }
  };
  if (poll_ != nullptr) {
    delete poll_;
    poll_ = nullptr;
  }
  // The package's finalization frees its window (which saves its settings),
  // its action and its menu item.
  if (finalize_ != nullptr) step([&] { std::exchange(finalize_, nullptr)(); });
  for (QPointer<QAction>& mirrored : mirrored_) delete mirrored.data();
  mirrored_.clear();
  if (registry_) step([&] { registry_->Flush(); });
  for (auto& [form, tool] : drop_tools_)
    if (form != nullptr && tool != nullptr && form->currentTool() > 0) form->setCurrentTool(0);
  if (Application().MainForm() == app_builder_) Application().SetMainForm(nullptr);
  delete app_builder_;
  app_builder_ = nullptr;
  palette_ = nullptr;
  tab_control_ = nullptr;
  main_menu_ = nullptr;
  views_menu_ = nullptr;
  actions_ = nullptr;
  images_ = nullptr;
  root_.reset();
  for (auto& [key, record] : records_)
    if (record->info.parent == &TControl::kClass) UnregisterClass(&record->info);
  records_.clear();
  if (services_ != nullptr) {
    services_->Disconnect();
    std::exchange(services_, nullptr)->Release();
  }
  if (registry_ && SystemRegistry() == registry_.get()) SetSystemRegistry(nullptr);
  Application().SetExeName("");
  if (own_exception_handler_) Application().OnException = nullptr;
  delete error_box_.data();
  if (!first_error.empty()) throw Exception(first_error);
}

void TDesignerHost::ReportError(const std::string& text) {
  Warn(text);
  QWidget* main = core_ != nullptr ? core_->topLevel() : nullptr;
  if (main == nullptr || shut_down_) return;
  if (error_box_ == nullptr) {
    error_box_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Components"), QString(),
                                 QMessageBox::Ok, main);
    error_box_->setAttribute(Qt::WA_DeleteOnClose);
    error_box_->setWindowModality(Qt::NonModal);
  }
  error_box_->setText(QString::fromStdString(text));
  error_box_->show();
}

// ---------------------------------------------------------------- palette

TClass TDesignerHost::RecordOf(const std::string& name, TClass parent) {
  const bool widget_class = parent == &TControl::kClass;
  const std::string key = (widget_class ? "class:" : "root:") + name + "|" +
                          (parent != nullptr ? std::string(parent->name) : std::string());
  auto found = records_.find(key);
  if (found != records_.end()) return &found->second->info;
  auto record = std::make_unique<TRecord>();
  record->name = name;
  record->info.name = record->name;
  record->info.parent = parent;
  TClass cls = &record->info;
  records_.emplace(key, std::move(record));
  if (widget_class) RegisterClass(cls);
  return cls;
}

int TDesignerHost::ReloadPalette() {
  std::vector<TBoxTab> tabs = ReadWidgetBox(core_);
  int items = 0;
  for (const TBoxTab& tab : tabs) {
    items += static_cast<int>(tab.tools.size());
    for (const TBoxTool& tool : tab.tools)
      if (!tool.class_name.empty()) RecordOf(tool.class_name, &TControl::kClass);
  }
  TStringList& captions = tab_control_->Tabs();
  captions.BeginUpdate();
  captions.Clear();
  for (const TBoxTab& tab : tabs) captions.Add(tab.caption);
  captions.EndUpdate();
  palette_->SetTabs(std::move(tabs));
  tab_control_->SetTabIndex(palette_->ShownTab());
  box_signature_ = WidgetBoxSignature(core_);
  return items;
}

void TDesignerHost::PollWidgetBox() {
  if (core_ == nullptr || palette_ == nullptr) return;
  if (WidgetBoxSignature(core_) == box_signature_) return;
  int before = 0;
  for (const TBoxTab& tab : palette_->Tabs()) before += static_cast<int>(tab.tools.size());
  // Fewer items: as if packages were unloaded; else as if some were loaded.
  (ReloadPalette() < before ? packages_unloaded_ : packages_loaded_).Fire();
}

bool TDesignerHost::RunPluginDialog() {
  if (core_ == nullptr || core_->formWindowManager() == nullptr) return false;
  core_->formWindowManager()->showPluginDialog();
  ReloadPalette();
  return true;
}

void TDesignerHost::PaletteSelectionChanged() {
  // The expert walks the palette with the tab control hidden: what it
  // selects then is read, not chosen, and the forms keep their tool.
  if (tab_control_ == nullptr || !tab_control_->Visible() || core_ == nullptr) return;
  QDesignerFormWindowInterface* form = ActiveForm();
  if (form == nullptr) return;
  WatchForm(form);
  TDropTool* tool = drop_tools_[form];
  if (tool == nullptr) return;
  int ours = -1;
  for (int i = 0; i < form->toolCount(); ++i)
    if (form->tool(i) == tool) ours = i;
  if (ours < 0) return;
  if (palette_->SelectedTool() != nullptr) {
    if (form->currentTool() != ours) form->setCurrentTool(ours);
  } else if (form->currentTool() == ours) {
    form->setCurrentTool(0);
  }
}

void TDesignerHost::WatchForm(QDesignerFormWindowInterface* form) {
  if (form == nullptr) return;
  if (auto found = drop_tools_.find(form); found != drop_tools_.end() && found->second != nullptr)
    return;
  auto* tool = new TDropTool(
      form, [this]() -> const TBoxTool* { return palette_ ? palette_->SelectedTool() : nullptr; },
      [this] {
        // One drop per choice: the arrow comes back (the expert selects it
        // too, after its own drop).
        QTimer::singleShot(0, this, [this] {
          GuardEvent([&] {
            if (palette_ != nullptr && palette_->SelectedTool() != nullptr)
              palette_->Selector()->Click();
          });
        });
      });
  form->registerTool(tool);
  drop_tools_[form] = tool;
  connect(form, &QObject::destroyed, this, [this, form] { drop_tools_.erase(form); });
}

// ---------------------------------------------------------------- designer

QDesignerFormWindowInterface* TDesignerHost::ActiveForm() const {
  if (core_ == nullptr || core_->formWindowManager() == nullptr) return nullptr;
  QDesignerFormWindowManagerInterface* forms = core_->formWindowManager();
  if (QDesignerFormWindowInterface* active = forms->activeFormWindow()) return active;
  // No window has been activated yet (a form opened at start, before the
  // user clicked anything): the only open form is the one being designed.
  return forms->formWindowCount() == 1 ? forms->formWindow(0) : nullptr;
}

TComponent* TDesignerHost::ActiveRoot() {
  QDesignerFormWindowInterface* form = ActiveForm();
  if (form == nullptr || form->mainContainer() == nullptr) return nullptr;
  QWidget* main = form->mainContainer();
  TClass base = RecordOf(main->metaObject()->className(), nullptr);
  const std::string own =
      main->objectName().isEmpty() ? std::string("Form") : main->objectName().toStdString();
  if (!root_) root_ = std::make_unique<TFormRoot>();
  static_cast<TFormRoot*>(root_.get())->SetClass(RecordOf(own, base));
  return root_.get();
}

void TDesignerHost::ShowForm(QDesignerFormWindowInterface* form) {
  if (core_ == nullptr || form == nullptr) return;
  core_->formWindowManager()->setActiveFormWindow(form);
  for (QWidget* at = form; at != nullptr; at = at->parentWidget()) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(at)) {
      if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
      break;
    }
  }
  form->window()->raise();
}

// ---------------------------------------------------------------- desktop

QDockWidget* TDesignerHost::DockOf(TForm* form, bool make) {
  if (auto found = docks_.find(form); found != docks_.end() && found->second != nullptr)
    return found->second;
  QMainWindow* main = MainWindow();
  if (!make || main == nullptr || form == nullptr || form->Handle() == nullptr) return nullptr;
  auto* dockable = dynamic_cast<ide::TDockableForm*>(form);
  const std::string section = dockable != nullptr && !dockable->DeskSection().empty()
                                  ? dockable->DeskSection()
                                  : form->Name();
  auto* dock = new QDockWidget(QString::fromStdString(form->Caption()), main);
  // Designer saves its main window's state with every dock by object name.
  dock->setObjectName(QString::fromStdString("quz_" + section));
  QWidget* inner = form->Handle();
  inner->setParent(nullptr);
  dock->setWidget(inner);
  inner->installEventFilter(new TWindowKeys(dock));
  form->Show();
  // Where the last session left it (docked or floating, shown or hidden); a
  // first session docks it at the right, hidden until the command shows it.
  if (!main->restoreDockWidget(dock)) {
    // Below the widget box, whose items it lists; at the right when the
    // widget box is not docked.
    if (QDockWidget* box = WidgetBoxDock()) {
      main->addDockWidget(main->dockWidgetArea(box), dock);
      main->splitDockWidget(box, dock, Qt::Vertical);
      unsized_.push_back(dock);
    } else {
      main->addDockWidget(Qt::RightDockWidgetArea, dock);
    }
    dock->hide();
  }
  docks_[form] = dock;
  return dock;
}

QDockWidget* TDesignerHost::WidgetBoxDock() const {
  QWidget* box = core_ != nullptr ? core_->widgetBox() : nullptr;
  for (QWidget* at = box; at != nullptr; at = at->parentWidget())
    if (auto* dock = qobject_cast<QDockWidget*>(at))
      return dock->parentWidget() == MainWindow() ? dock : nullptr;
  return nullptr;
}

void TDesignerHost::DockDesktopForms() {
  for (const TFieldAddress& field : std::vector<TFieldAddress>(field_addresses)) {
    auto* form = *static_cast<ide::TDockableForm**>(field.address);
    if (form != nullptr && form->AutoSave()) DockOf(form, true);
  }
}

void TDesignerHost::FocusWindow(TWinControl* window) {
  if (window == nullptr) return;
  TControl* control = window;
  while (control != nullptr && dynamic_cast<TForm*>(control) == nullptr)
    control = control->Parent();
  auto* form = dynamic_cast<TForm*>(control);
  if (form == nullptr) return;
  if (QDockWidget* dock = DockOf(form, true)) {
    form->Show();
    dock->show();
    dock->raise();
    // Shown for the first time below the widget box: half of its height.
    if (std::erase(unsized_, dock) > 0) {
      if (QDockWidget* box = WidgetBoxDock(); box != nullptr && !box->isFloating()) {
        const int height = (box->height() + dock->height()) / 2;
        MainWindow()->resizeDocks({box, dock}, {height, height}, Qt::Vertical);
      }
    }
  } else {
    // No main window to dock in (Designer's multi-window mode).
    form->Show();
    form->Activate();
  }
  if (window->CanFocus()) window->SetFocus();
}

void TDesignerHost::MirrorViewMenu() {
  for (QPointer<QAction>& mirrored : mirrored_) delete mirrored.data();
  mirrored_.clear();
  QMainWindow* main = MainWindow();
  if (main == nullptr || views_menu_ == nullptr) return;
  QAction* anchor = nullptr;
  for (QAction* action : main->findChildren<QAction*>())
    if (action->objectName() == QLatin1String(kObjectInspectorAction)) anchor = action;
  QMenu* view = nullptr;
  if (anchor != nullptr)
    for (QMenu* menu : main->findChildren<QMenu*>())
      if (menu->actions().contains(anchor)) view = menu;
  if (view == nullptr) return;  // no anchor: the commands stay actions only
  const QList<QAction*> items = view->actions();
  const qsizetype at = items.indexOf(anchor);
  QAction* before = at + 1 < items.size() ? items[at + 1] : nullptr;
  for (int i = 0; i < views_menu_->Count(); ++i) {
    TMenuItem* item = views_menu_->Items(i);
    if (item->Name() == ide::kViewObjInspItem || item->IsLine() || !item->Visible()) continue;
    auto* mirrored = new QAction(QString::fromStdString(item->Caption()), main);
    const std::string name =
        item->Name().empty() && item->Action() != nullptr ? item->Action()->Name() : item->Name();
    mirrored->setObjectName(QString::fromStdString("quz_" + name));
    if (item->ShortCut() != scNone)
      mirrored->setShortcut(QKeySequence::fromString(
          QString::fromStdString(ShortCutToText(item->ShortCut())), QKeySequence::PortableText));
    if (auto* action = dynamic_cast<TAction*>(item->Action());
        action != nullptr && action->ImageIndex() >= 0 && action->ImageIndex() < images_->Count())
      mirrored->setIcon(images_->Icon(action->ImageIndex()));
    mirrored->setEnabled(item->Enabled());
    // The item is looked up again when the command runs: it may have gone.
    const TMenuItem* wanted = item;
    connect(mirrored, &QAction::triggered, this, [this, wanted] {
      GuardEvent([&] {
        if (views_menu_ == nullptr) return;
        for (int k = 0; k < views_menu_->Count(); ++k)
          if (views_menu_->Items(k) == wanted) views_menu_->Items(k)->Click();
      });
    });
    view->insertAction(before, mirrored);
    mirrored_.emplace_back(mirrored);
  }
}

}  // namespace quz::designer
