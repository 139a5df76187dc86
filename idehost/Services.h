// The services object handed to packages (BorlandIDEServices) and the
// interface objects it hands out: INTAServices, IOTAServices (only under the
// identifier of the core's version), IOTAModuleServices with the module, its
// file editors, the form editor and components, IComponentDesigner with the
// active root and designer, IDeskUtil, IClassPrefix ("T"), and at version 5
// IDelphiIDE and ICompLib. Every object is reference-counted (it deletes
// itself at its last Release) and reaches the core through the core's cell;
// behaviour lives in the core and the designer, these objects only adapt.
#pragma once

#include "ClassPrefix.h"
#include "ComponentDesigner.h"
#include "Core.h"
#include "DeskUtil.h"
#include "ExptIntf.h"
#include "ToolsAPI.h"

namespace quz::idehost {

class TServices final : public ide::INTAServices,
                        public ide::IOTAServices,
                        public ide::IOTAModuleServices,
                        public ide::IComponentDesigner,
                        public ide::IDeskUtil,
                        public ide::IDelphiIDE,
                        public ide::ICompLib,
                        public ide::IClassPrefix {
 public:
  // Starts with one reference, the core's.
  explicit TServices(TCoreCell cell) : cell_(std::move(cell)) {}

  void* QueryInterface(const ide::TGUID& iid) override;
  int AddRef() override { return ++refs_; }
  int Release() override;
  // The object as packages see it.
  ide::IInterface* AsInterface() noexcept { return static_cast<ide::INTAServices*>(this); }

  // INTAServices
  TImageList* GetImageList() override;
  TActionList* GetActionList() override;
  TMainMenu* GetMainMenu() override;
  // IOTAServices
  std::string GetBaseRegistryKey() override;
  std::string GetActiveDesignerType() override;
  // IOTAModuleServices
  ide::Ptr<ide::IOTAModule> CurrentModule() override;
  // IComponentDesigner
  ide::Ptr<ide::IRoot> ActiveRoot() override;
  ide::Ptr<ide::IDesigner> ActiveDesigner() override;
  // IDeskUtil
  void RegisterDesktopFormClass(TClass form_class, std::string_view name,
                                std::string_view instance_name) override;
  std::function<void(std::string_view name, void* address)> RegisterFieldAddress() override;
  std::function<void(void* address)> UnregisterFieldAddress() override;
  void FocusWindow(TWinControl* window) override;
  void SaveFormState(ide::TDockableForm& form, IniFile& desktop, bool is_project) override;
  void LoadFormState(ide::TDockableForm& form, IniFile& desktop) override;
  // IDelphiIDE
  bool AddNotifier(ide::TIAddInNotifier* notifier) override;
  bool RemoveNotifier(ide::TIAddInNotifier* notifier) override;
  void PaintPaletteGlyph(TClass cls, TCanvas* canvas, int x, int y) override;
  void ShowHelp(const std::string& class_name) override;
  // ICompLib
  std::string GetActiveFormClassName() override;
  TWinControl* GetActiveFormWindow() override;
  // IClassPrefix: the class library's classes begin with "T".
  std::string GetClassPrefix() override { return "T"; }

 private:
  ~TServices() override = default;
  TIdeCore& Core() const { return CoreOf(cell_); }
  TCoreCell cell_;
  int refs_ = 1;
};

}  // namespace quz::idehost
