// A tiny design package for the stand-in IDE's own tests, built once per IDE
// version (QUZ_IDE_VERSION) and once as a leaky variant (QUZ_TESTPKG_LEAKY).
// Register puts an action named "TestPackage<name>" on the IDE main form and
// in the IDE's action list and listens to package changes (the designer
// environment's events at versions 6 and 7 when a designer is active, an
// add-in notifier at version 5), counting them in the action's Tag: +1 for a
// package loaded, +100 for one unloaded. Finalize takes all of it back; the
// leaky variant leaves the action and its notifier behind, for the stand-in
// to clean up.
#include <string>
#include <string_view>

#include "ActnList.h"
#include "ComponentDesigner.h"
#include "ExptIntf.h"
#include "Forms.h"
#include "Package.h"
#include "ToolsAPI.h"

namespace {

using namespace quz;

#if QUZ_IDE_VERSION == 5
constexpr const char* kRequires[] = {"vcl50", "dsnide50", nullptr};
#elif QUZ_IDE_VERSION == 6
constexpr const char* kRequires[] = {"rtl60", "vcl60", nullptr};
#else
constexpr const char* kRequires[] = {"rtl70", "vcl70", nullptr};
#endif

TAction* action = nullptr;
ide::IDesignEnvironment* environment = nullptr;

class TNotifier : public ide::TIAddInNotifier {
 public:
  void FileNotification(int code, const std::string&, bool&) override {
    if (action == nullptr) return;
    if (code == ide::fnPackageInstalled) action->SetTag(action->Tag() + 1);
    if (code == ide::fnPackageUninstalled) action->SetTag(action->Tag() + 100);
  }
  void EventNotification(int, bool&) override {}
} notifier;

void Register() {
  auto services = ide::Supports<ide::INTAServices>(ide::BorlandIDEServices);
  if (!services) throw Exception("no INTAServices");
  action = new TAction(Application().MainForm());
  action->SetName(std::string("TestPackage") + QUZ_TESTPKG_NAME);
  action->SetCaption("Test package");
  action->SetActionList(services->GetActionList());
  if (auto designer = ide::ActiveDesigner()) {
    environment = designer->Environment();
    environment->PackagesLoaded().Add(&notifier, [] { action->SetTag(action->Tag() + 1); });
    environment->PackagesUnloaded().Add(&notifier, [] { action->SetTag(action->Tag() + 100); });
  }
  if (auto delphi = ide::DelphiIDE()) delphi->AddNotifier(&notifier);
}

void Finalize() {
  if (environment != nullptr) {
    environment->PackagesLoaded().Remove(&notifier);
    environment->PackagesUnloaded().Remove(&notifier);
    environment = nullptr;
  }
#ifndef QUZ_TESTPKG_LEAKY
  if (auto delphi = ide::DelphiIDE()) delphi->RemoveNotifier(&notifier);
  delete action;
#endif
  action = nullptr;
}

}  // namespace

QUZ_DEFINE_PACKAGE("Quz test package", kRequires, Register, Finalize)
