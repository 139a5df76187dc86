// TStandInIde: the public face of the core (Core.h), and where the expert
// build of a version is looked for.
#include "StandIn.h"

#include <unistd.h>

#include <filesystem>

#include "Core.h"
#include "Services.h"

namespace quz::idehost {

namespace fs = std::filesystem;

struct TStandInIde::Impl {
  explicit Impl(TStandInOptions options) : core(std::move(options)) {}
  TIdeCore core;
};

TStandInIde::TStandInIde(TStandInOptions options)
    : d_(std::make_unique<Impl>(std::move(options))) {}
// Defaulted here rather than in the header because unique_ptr can delete Impl only where the type
// is complete.
TStandInIde::~TStandInIde() = default;

int TStandInIde::Version() const { return d_->core.Version(); }
std::string TStandInIde::BaseRegistryKey() const { return d_->core.BaseKey(); }
std::string TStandInIde::KnownPackagesKey() const {
  return d_->core.BaseKey() + "\\" + ide::kKnownPackages;
}
Registry& TStandInIde::ProcessRegistry() const { return d_->core.Reg(); }
// AsInterface adds no reference, so a caller that keeps the pointer must call AddRef itself and
// later Release.
ide::IInterface* TStandInIde::Services() const { return d_->core.Services().AsInterface(); }

void TStandInIde::LoadKnownPackages() { d_->core.LoadKnownPackages(); }
bool TStandInIde::InstallPackage(const std::string& path, const std::string& description) {
  return d_->core.InstallPackage(path, description);
}
bool TStandInIde::UninstallPackage(const std::string& path) {
  return d_->core.UninstallPackage(path);
}
// Builds a snapshot: later loads or removals don't change a vector already returned. The braces
// fill TPackageState by position, so swapping its two leading strings in the header would compile
// and silently exchange path and description.
std::vector<TPackageState> TStandInIde::Packages() const {
  std::vector<TPackageState> states;
  for (const auto& package : d_->core.Packages())
    states.push_back({package->path, package->description, package->loaded, package->refusal});
  return states;
}

TForm* TStandInIde::MainForm() const { return d_->core.MainForm(); }
TMainMenu* TStandInIde::MainMenu() const { return d_->core.MainMenu(); }
TActionList* TStandInIde::ActionList() const { return d_->core.Actions(); }
TImageList* TStandInIde::ImageList() const { return d_->core.Images(); }
TTabControl* TStandInIde::TabControl() const { return d_->core.Tabs(); }
TComponent* TStandInIde::Palette() const { return d_->core.Palette(); }
void TStandInIde::Show() { d_->core.ShowMainWindow(); }

int TStandInIde::PaletteTabIndex() const { return d_->core.Palette()->ShownTab(); }
int TStandInIde::PaletteSelectedIndex() const { return d_->core.Palette()->SelectedIndex(); }
std::string TStandInIde::PaletteSelectedToolName() const {
  return d_->core.Palette()->SelectedToolName();
}
std::vector<std::string> TStandInIde::PaletteTabs() const {
  return d_->core.Palette()->TabCaptions();
}
std::vector<std::string> TStandInIde::PaletteTools(int tab) const {
  return d_->core.Palette()->ToolNames(tab);
}
void TStandInIde::AddPaletteTool(const std::string& tab, const std::string& class_name) {
  d_->core.AddPaletteTool(tab, class_name);
}
void TStandInIde::RemovePaletteTool(const std::string& class_name) {
  d_->core.RemovePaletteTool(class_name);
}

void TStandInIde::OpenModule(TRootKind kind, const std::string& name) {
  d_->core.OpenModule(kind, name);
}
void TStandInIde::CloseModule() { d_->core.CloseModule(); }
void TStandInIde::SetDesignerType(const std::string& type) { d_->core.SetDesignerType(type); }
std::string TStandInIde::DesignerType() const { return d_->core.designer_type; }
// Module() is null while no module is open, hence the test before Surface().
TWinControl* TStandInIde::DesignerWindow() const {
  return d_->core.Module() != nullptr ? d_->core.Module()->Surface() : nullptr;
}
// Both failures throw before Select is reached, so an unknown name leaves the selection as it was.
// The name goes to Find unchanged, the empty one included.
void TStandInIde::SelectComponent(const std::string& name) {
  TModule* module = d_->core.Module();
  if (module == nullptr) throw Exception("No module is open");
  TDesignedComponent* component = module->Find(name);
  if (component == nullptr) throw Exception("The designed root has no component " + name);
  module->Select(component);
}
// Returns a reference, so the case without a module needs a list that outlives the call; the
// static empty one serves for that. Both arms of the conditional must stay lvalues of the same
// type, or it would yield a temporary and the reference would dangle.
const std::vector<TCreatedComponent>& TStandInIde::Created() const {
  static const std::vector<TCreatedComponent> kNone;
  return d_->core.Module() != nullptr ? d_->core.Module()->Created() : kNone;
}
// Adds the running module's count to the total kept for closed ones: 3 from closed modules and 2
// from the open one give 5.
int TStandInIde::DesignerShownCount() const {
  const TModule* module = d_->core.Module();
  return d_->core.closed_shown_count + (module != nullptr ? module->ShownCount() : 0);
}

const std::vector<std::string>& TStandInIde::HelpRequests() const { return d_->core.help_requests; }
int TStandInIde::PaletteDialogRuns() const { return d_->core.palette_dialog_runs; }
void TStandInIde::SetPaletteDialogResult(bool changed) { d_->core.palette_dialog_result = changed; }

void TStandInIde::SaveDesktop() { d_->core.SaveDesktop(); }
void TStandInIde::LoadDesktop() { d_->core.LoadDesktop(); }
std::vector<TDesktopFormClass> TStandInIde::DesktopFormClasses() const {
  std::vector<TDesktopFormClass> classes;
  for (const TDesktopClass& known : d_->core.desktop_classes)
    classes.push_back(
        {std::string(known.form_class->ClassName()), known.name, known.instance_name});
  return classes;
}
// The first registration with a matching name wins. Each address is that of a pointer variable,
// not of a form, so it is read anew on every call and must still be valid then. The void pointer
// has lost its type: the variable has to be a TDockableForm*, and the conversion to TForm* comes
// only after the read.
TForm* TStandInIde::DesktopField(const std::string& name) const {
  for (const TFieldAddress& field : d_->core.field_addresses)
    if (field.name == name) return *static_cast<ide::TDockableForm**>(field.address);
  return nullptr;
}
bool TStandInIde::Screenshot(const std::string& path) { return d_->core.Screenshot(path); }
void TStandInIde::Shutdown() { d_->core.Shutdown(); }

// Version 7 looks for libMirelo7.so.
std::string DefaultExpertPath(int version) {
  const std::string file = "libMirelo" + std::to_string(version) + ".so";
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  // Without the error test, a failed link read would leave self empty and the bare file name would
  // be looked up in the working directory.
  if (!error && fs::exists(self.parent_path() / file)) return (self.parent_path() / file).string();
#ifdef QUZ_EXPERT_BUILD_DIR
  // Tried second, so a library beside the program takes precedence over the build tree's.
  const fs::path built = fs::path(QUZ_EXPERT_BUILD_DIR) / file;
  if (fs::exists(built)) return built.string();
#endif
  return {};
}

}  // namespace quz::idehost
