// The services object the Designer host hands to the package
// (BorlandIDEServices) and the interface objects it hands out: INTAServices,
// IOTAServices (version 7's identifier), IOTAModuleServices with the module
// of the active form window, its form editor and components,
// IComponentDesigner with the active root and designer (whose environment
// gives the widget box's icons and the two package events), IDeskUtil and
// IClassPrefix ("Q"). Every object is reference-counted and reaches the host
// through a QPointer, so that a reference kept past the host's end raises
// instead of reaching freed state; behaviour lives in the host and in
// Insert, these objects only adapt.
#pragma once

#include <QPointer>

#include "ClassPrefix.h"
#include "ComponentDesigner.h"
#include "DeskUtil.h"
#include "Host.h"
#include "ToolsAPI.h"

namespace quz::designer {

// The designer environment: the widget box's icons as palette items,
// help on a class, the package events (told when the widget box changed).
class TEnvironment : public ide::IDesignEnvironment {
 public:
  explicit TEnvironment(TDesignerHost* host) : host_(host) {}
  ide::Ptr<ide::IPaletteItem> GetPaletteItem(TClass cls) override;
  void ShowHelp(const std::string& class_name) override;
  ide::TEvent& PackagesLoaded() override;
  ide::TEvent& PackagesUnloaded() override;

 private:
  QPointer<TDesignerHost> host_;
};

class TServices final : public ide::INTAServices,
                        public ide::IOTAServices,
                        public ide::IOTAModuleServices,
                        public ide::IComponentDesigner,
                        public ide::IDeskUtil,
                        public ide::IClassPrefix {
 public:
  // Starts with one reference, the host's.
  explicit TServices(TDesignerHost* host) : host_(host), environment_(host) {}

  void* QueryInterface(const ide::TGUID& iid) override;
  int AddRef() override { return ++refs_; }
  int Release() override;
  ide::IInterface* AsInterface() noexcept { return static_cast<ide::INTAServices*>(this); }
  TEnvironment& Environment() noexcept { return environment_; }
  // After this the object answers no query (the host has gone).
  void Disconnect() noexcept { host_ = nullptr; }

  // INTAServices
  TImageList* GetImageList() override;
  TActionList* GetActionList() override;
  TMainMenu* GetMainMenu() override;
  // IOTAServices
  std::string GetBaseRegistryKey() override;
  // "ui" while a form window is active (Designer has one kind of designer).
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
  // Designer keeps the docks' places with its own window state; the
  // desktop file of the IDE has no counterpart, so these write and read
  // nothing.
  void SaveFormState(ide::TDockableForm& form, IniFile& desktop, bool is_project) override;
  void LoadFormState(ide::TDockableForm& form, IniFile& desktop) override;
  // IClassPrefix: Qt's classes begin with "Q".
  std::string GetClassPrefix() override { return "Q"; }

 private:
  ~TServices() override = default;
  TDesignerHost& Host() const;
  QPointer<TDesignerHost> host_;
  TEnvironment environment_;
  int refs_ = 1;
};

}  // namespace quz::designer
