#include "Plugin.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "DynLib.h"
#include "Forms.h"
#include "Host.h"

namespace quz::designer {

namespace {

// How often the entry looks whether the workbench is up, and for how long.
constexpr int kWaitMs = 100;
constexpr int kWaitLimit = 600;  // a minute

// A function of this library, whose address names its file.
void ModuleAnchor() {}

// The expert build beside the plugin: quz/libMirelo7.so in the folder of
// the plugin's real file (a plugin linked into Designer's folder finds the
// build it was made with).
std::string ExpertPath() {
  std::filesystem::path plugin(ModulePath(reinterpret_cast<const void*>(&ModuleAnchor)));
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(plugin, error);
  if (!error) plugin = real;
  return (plugin.parent_path() / "quz" / "libMirelo7.so").string();
}

}  // namespace

TExpertEntry::TExpertEntry(QObject* parent) : QObject(parent) {}

TExpertEntry::~TExpertEntry() {
  // After the application has gone the host has shut down already (on
  // aboutToQuit) and frees no widgets here.
  host_.reset();
}

QWidget* TExpertEntry::createWidget(QWidget* parent) { return new TExpertWidget(parent); }

void TExpertEntry::initialize(QDesignerFormEditorInterface* core) {
  if (initialized_) return;
  initialized_ = true;
  host_ = std::make_unique<TDesignerHost>(core, ExpertPath(), DefaultHostFolders());
  // Designer loads plugins before its main window and widget box exist.
  auto* wait = new QTimer(this);
  wait_ = wait;
  wait->setInterval(kWaitMs);
  connect(wait, &QTimer::timeout, this, [this, tries = 0]() mutable {
    GuardEvent([&] {
      if (++tries > kWaitLimit) {
        std::fprintf(stderr, "quzdesigner: Designer's workbench did not come up\n");
        delete wait_.data();
        return;
      }
      TryStart();
    });
  });
  wait->start();
}

void TExpertEntry::TryStart() {
  if (!host_ || !host_->WorkbenchReady()) return;
  delete wait_.data();
  host_->Start();
}

TDesignerPlugin::TDesignerPlugin(QObject* parent)
    : QObject(parent), entry_(new TExpertEntry(this)) {}

QList<QDesignerCustomWidgetInterface*> TDesignerPlugin::customWidgets() const { return {entry_}; }

}  // namespace quz::designer
