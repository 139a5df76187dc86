#include "Services.h"

#include <algorithm>

namespace quz::idehost {

// Adapters keep the cell and call this at each use; a reference to the core kept from an earlier
// call would skip the shutdown test.
TIdeCore& CoreOf(const TCoreCell& cell) {
  if (!cell || *cell == nullptr) throw Exception("The IDE has shut down");
  return **cell;
}

namespace {

using ide::Ptr;
using ide::TGUID;
using ide::TInterfaced;

// The returned pointer holds the module open, so keep it while the module is in use. In a chained
// call such as Show the temporary lasts to the end of the statement, which is enough.
std::shared_ptr<TModule> Require(const std::weak_ptr<TModule>& module) {
  auto open = module.lock();
  if (!open) throw Exception("The module is closed");
  return open;
}

// One component of an open module. The component pointer is not counted, so the interface methods
// test the module before they read it.
class TOtaComponent final : public TInterfaced<ide::IOTAComponent> {
 public:
  TOtaComponent(std::weak_ptr<TModule> module, TDesignedComponent* component)
      : module_(std::move(module)), component_(component) {}
  void* QueryInterface(const TGUID& iid) override {
    return iid == IOTAComponent::IID ? Answer<IOTAComponent>() : nullptr;
  }
  std::string GetComponentType() override {
    Require(module_);
    return std::string(component_->ClassName());
  }
  TComponent* GetComponentHandle() override {
    Require(module_);
    return component_;
  }
  // These two accessors test nothing; CreateComponent uses them and compares the module itself.
  TDesignedComponent* Component() const { return component_; }
  const std::weak_ptr<TModule>& Module() const { return module_; }

 private:
  std::weak_ptr<TModule> module_;
  TDesignedComponent* component_;  // owned by the module's root
};

// The module's source file: an editor that is no form editor.
class TSourceEditor final : public TInterfaced<ide::IOTAEditor> {
 public:
  explicit TSourceEditor(std::string file_name) : file_name_(std::move(file_name)) {}
  void* QueryInterface(const TGUID& iid) override {
    return iid == IOTAEditor::IID ? Answer<IOTAEditor>() : nullptr;
  }
  std::string GetFileName() override { return file_name_; }

 private:
  std::string file_name_;
};

// The form side of a module. Component wrappers are made anew for each answer, so two wrappers of
// one component have different addresses; compare their GetComponentHandle results instead.
class TFormEditor final : public TInterfaced<ide::IOTAFormEditor> {
 public:
  TFormEditor(TCoreCell cell, std::weak_ptr<TModule> module)
      : cell_(std::move(cell)), module_(std::move(module)) {}
  void* QueryInterface(const TGUID& iid) override {
    if (iid == IOTAFormEditor::IID) return Answer<IOTAFormEditor>();
    if (iid == IOTAEditor::IID) return Answer<IOTAEditor>();
    return nullptr;
  }
  // Built at each call from the unit name and the core's current designer type: unit Unit1 with
  // type dfm gives Unit1.dfm.
  std::string GetFileName() override {
    auto module = Require(module_);
    return module->UnitName() + "." + CoreOf(cell_).designer_type;
  }
  void Show() override { Require(module_)->BringForward(); }
  // At most one component counts as selected, so index 0 is the only one GetSelComponent can
  // answer; other indexes give an empty pointer, not an exception.
  int GetSelCount() override { return Require(module_)->Selected() != nullptr ? 1 : 0; }
  Ptr<ide::IOTAComponent> GetSelComponent(int index) override {
    auto module = Require(module_);
    if (index != 0 || module->Selected() == nullptr) return {};
    return Ptr<ide::IOTAComponent>(new TOtaComponent(module_, module->Selected()));
  }
  Ptr<ide::IOTAComponent> CreateComponent(const Ptr<ide::IOTAComponent>& container,
                                          const std::string& type_name, int x, int y, int width,
                                          int height) override {
    auto module = Require(module_);
    // Stays null when no container is given, and Create then receives null as the place.
    TDesignedComponent* place = nullptr;
    if (container) {
      auto* ours = dynamic_cast<TOtaComponent*>(container.get());
      // The cast refuses wrappers of another implementation. The comparison refuses components of
      // another module, and of a closed one too, since its lock gives null and module is not null
      // here.
      if (ours == nullptr || ours->Module().lock() != module)
        throw Exception("The container is not a component of this form");
      place = ours->Component();
    }
    TDesignedComponent* made = module->Create(place, type_name, x, y, width, height);
    return Ptr<ide::IOTAComponent>(new TOtaComponent(module_, made));
  }

 private:
  TCoreCell cell_;
  std::weak_ptr<TModule> module_;
};

class TOtaModule final : public TInterfaced<ide::IOTAModule> {
 public:
  TOtaModule(TCoreCell cell, std::weak_ptr<TModule> module) {
    // Raises before any editor exists when the module is closed, and must come before module is
    // moved from below. The source's file name is fixed here, while the form editor works out its
    // own at each call.
    auto open = Require(module);
    // Index 0 the unit's source, index 1 its form: a package that takes the
    // first editor that is a form editor must skip the source.
    editors_.emplace_back(new TSourceEditor(open->UnitName() + ".pas"));
    editors_.emplace_back(new TFormEditor(std::move(cell), std::move(module)));
  }
  void* QueryInterface(const TGUID& iid) override {
    return iid == IOTAModule::IID ? Answer<IOTAModule>() : nullptr;
  }
  int GetModuleFileCount() override { return static_cast<int>(editors_.size()); }
  Ptr<ide::IOTAEditor> GetModuleFileEditor(int index) override {
    // Tested before the cast, which would turn -1 into a huge index. With the two editors made
    // above, 0 and 1 pass and 2 raises.
    if (index < 0 || index >= GetModuleFileCount())
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return editors_[static_cast<size_t>(index)];
  }

 private:
  std::vector<Ptr<ide::IOTAEditor>> editors_;
};

class TRoot final : public TInterfaced<ide::IRoot> {
 public:
  TRoot(TCoreCell cell, std::weak_ptr<TModule> module)
      : cell_(std::move(cell)), module_(std::move(module)) {}
  void* QueryInterface(const TGUID& iid) override {
    return iid == IRoot::IID ? Answer<IRoot>() : nullptr;
  }
  TComponent* Root() override { return Require(module_)->Root(); }
  Ptr<ide::IOTAFormEditor> GetFormEditor() override {
    Require(module_);
    return Ptr<ide::IOTAFormEditor>(new TFormEditor(cell_, module_));
  }

 private:
  TCoreCell cell_;
  std::weak_ptr<TModule> module_;
};

class TDesigner final : public TInterfaced<ide::IDesigner> {
 public:
  explicit TDesigner(TCoreCell cell) : cell_(std::move(cell)) {}
  void* QueryInterface(const TGUID& iid) override {
    return iid == IDesigner::IID ? Answer<IDesigner>() : nullptr;
  }
  // A plain pointer to the core's own object, not a new adapter: the caller gets no reference of
  // its own to it.
  ide::IDesignEnvironment* Environment() override { return &CoreOf(cell_).Environment(); }

 private:
  TCoreCell cell_;
};

// Shares ownership of the glyph, so a package can still paint an item it kept after the palette
// has let the tool go.
class TPaletteItem final : public TInterfaced<ide::IPaletteItem, ide::IPalettePaint> {
 public:
  explicit TPaletteItem(std::shared_ptr<TBitmap> glyph) : glyph_(std::move(glyph)) {}
  void* QueryInterface(const TGUID& iid) override {
    if (iid == IPaletteItem::IID) return Answer<IPaletteItem>();
    if (iid == IPalettePaint::IID) return Answer<IPalettePaint>();
    return nullptr;
  }
  // The flag is the painting interface's own; the stand-in draws the glyph
  // the same way for every value.
  void Paint(TCanvas* canvas, int x, int y, int /*flag*/) override {
    if (canvas == nullptr) throw Exception("No canvas to paint the palette glyph on");
    canvas->Draw(x, y, *glyph_);
  }

 private:
  std::shared_ptr<TBitmap> glyph_;
};

// The palette's glyph of a class: EDesignError when the palette has no tool
// of that class (the frame tool has no class, so it never answers).
std::shared_ptr<TBitmap> GlyphOf(TIdeCore& core, TClass cls) {
  if (cls == nullptr) throw ide::EDesignError("No class given for a palette item");
  // Looked up by class name and not by record, so different class records of one name find the
  // same tool.
  const TPaletteTool* tool = core.Palette()->FindTool(cls->ClassName());
  if (tool == nullptr || tool->spec.kind == TToolKind::kFrame)
    throw ide::EDesignError("The palette has no item for class " + std::string(cls->ClassName()));
  return tool->glyph;
}

}  // namespace

ide::Ptr<ide::IPaletteItem> TEnvironment::GetPaletteItem(TClass cls) {
  return Ptr<ide::IPaletteItem>(new TPaletteItem(GlyphOf(CoreOf(cell_), cls)));
}

void TEnvironment::ShowHelp(const std::string& class_name) {
  // A help request is only noted, in order of arrival; TServices::ShowHelp adds to the same list.
  CoreOf(cell_).help_requests.push_back(class_name);
}

// ------------------------------------------------------------ the services

void* TServices::QueryInterface(const TGUID& iid) {
  if (*cell_ == nullptr) return nullptr;  // the IDE is gone: it answers nothing
  // The version decides which services GUID is answered: version 7 answers the 70 one and gives
  // null for 60 and 50. Two further interfaces exist for version 5 alone.
  const int version = (*cell_)->Version();
  void* answer = nullptr;
  if (iid == INTAServices::IID) {
    // The cast to the exact interface must come before the conversion to void*, because each base
    // may lie at a different address within the object.
    answer = static_cast<INTAServices*>(this);
  } else if ((version == 7 && iid == ide::IID_IOTAServices70) ||
             (version == 6 && iid == ide::IID_IOTAServices60) ||
             (version == 5 && iid == ide::IID_IOTAServices50)) {
    answer = static_cast<IOTAServices*>(this);
  } else if (iid == IOTAModuleServices::IID) {
    answer = static_cast<IOTAModuleServices*>(this);
  } else if (iid == IComponentDesigner::IID) {
    answer = static_cast<IComponentDesigner*>(this);
  } else if (iid == IDeskUtil::IID) {
    answer = static_cast<IDeskUtil*>(this);
  } else if (version == 5 && iid == IDelphiIDE::IID) {
    answer = static_cast<IDelphiIDE*>(this);
  } else if (version == 5 && iid == ICompLib::IID) {
    answer = static_cast<ICompLib*>(this);
  } else if (iid == IClassPrefix::IID) {
    answer = static_cast<IClassPrefix*>(this);
  }
  // A successful answer carries one reference that the caller gives back with Release; a null
  // answer adds none.
  if (answer != nullptr) AddRef();
  return answer;
}

int TServices::Release() {
  // The count is copied first, since the member is gone once the object deletes itself.
  const int left = --refs_;
  if (left == 0) delete this;
  return left;
}

TImageList* TServices::GetImageList() { return Core().Images(); }
TActionList* TServices::GetActionList() { return Core().Actions(); }
TMainMenu* TServices::GetMainMenu() { return Core().MainMenu(); }

std::string TServices::GetBaseRegistryKey() { return Core().BaseKey(); }

// Raises without an open module, where CurrentModule, ActiveRoot and ActiveDesigner return an
// empty pointer.
std::string TServices::GetActiveDesignerType() {
  TIdeCore& core = Core();
  if (core.Module() == nullptr) throw Exception("No designer is active");
  return core.designer_type;
}

ide::Ptr<ide::IOTAModule> TServices::CurrentModule() {
  TIdeCore& core = Core();
  if (core.Module() == nullptr) return {};
  // The module goes in as the core's ModuleRef, which the adapter keeps weakly, so a package
  // holding the result does not keep the module open.
  return Ptr<ide::IOTAModule>(new TOtaModule(cell_, core.ModuleRef()));
}

ide::Ptr<ide::IRoot> TServices::ActiveRoot() {
  TIdeCore& core = Core();
  if (core.Module() == nullptr) return {};
  return Ptr<ide::IRoot>(new TRoot(cell_, core.ModuleRef()));
}

ide::Ptr<ide::IDesigner> TServices::ActiveDesigner() {
  if (Core().Module() == nullptr) return {};
  return Ptr<ide::IDesigner>(new TDesigner(cell_));
}

void TServices::RegisterDesktopFormClass(TClass form_class, std::string_view name,
                                         std::string_view instance_name) {
  TIdeCore& core = Core();
  for (TDesktopClass& known : core.desktop_classes)
    if (known.name == name) {
      // A known name is overwritten whole, its Registering() value included, so names stay unique
      // and the latest registration wins.
      known = {form_class, std::string(name), std::string(instance_name), core.Registering()};
      return;
    }
  core.desktop_classes.push_back(
      {form_class, std::string(name), std::string(instance_name), core.Registering()});
}

std::function<void(std::string_view name, void* address)> TServices::RegisterFieldAddress() {
  // Captures the cell and not this, so the function may outlive the services object and still
  // notices a shutdown.
  return [cell = cell_](std::string_view name, void* address) {
    TIdeCore& core = CoreOf(cell);
    auto& fields = core.field_addresses;
    // An address holds one name at most: registering Left and then Top at the same address leaves
    // only Top. The same name may stand at several addresses.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&](const TFieldAddress& f) { return f.address == address; }),
                 fields.end());
    fields.push_back({std::string(name), address, core.Registering()});
  };
}

std::function<void(void* address)> TServices::UnregisterFieldAddress() {
  return [cell = cell_](void* address) {
    auto& fields = CoreOf(cell).field_addresses;
    // An address that was not registered leaves the list as it is.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&](const TFieldAddress& f) { return f.address == address; }),
                 fields.end());
  };
}

void TServices::FocusWindow(TWinControl* window) { Core().FocusWindow(window); }

// The project flag has no effect: both kinds of desktop are saved the same way.
void TServices::SaveFormState(ide::TDockableForm& form, IniFile& desktop, bool /*is_project*/) {
  Core().SaveFormState(form, desktop);
}

void TServices::LoadFormState(ide::TDockableForm& form, IniFile& desktop) {
  Core().LoadFormState(form, desktop);
}

// False for null and for a notifier already in the list, so one notifier is listed once and a
// single RemoveNotifier is enough.
bool TServices::AddNotifier(ide::TIAddInNotifier* notifier) {
  TIdeCore& core = Core();
  if (notifier == nullptr) return false;
  for (const auto& known : core.notifiers)
    if (known.first == notifier) return false;
  core.notifiers.emplace_back(notifier, core.Registering());
  return true;
}

bool TServices::RemoveNotifier(ide::TIAddInNotifier* notifier) {
  auto& notifiers = Core().notifiers;
  const auto end = std::remove_if(notifiers.begin(), notifiers.end(),
                                  [&](const auto& known) { return known.first == notifier; });
  // Taken before the erase, which invalidates the iterator.
  const bool found = end != notifiers.end();
  notifiers.erase(end, notifiers.end());
  return found;
}

void TServices::PaintPaletteGlyph(TClass cls, TCanvas* canvas, int x, int y) {
  // The lookup comes first, so a class without a palette tool raises EDesignError even when the
  // canvas is null too.
  auto glyph = GlyphOf(Core(), cls);
  if (canvas == nullptr) throw Exception("No canvas to paint the palette glyph on");
  canvas->Draw(x, y, *glyph);
}

void TServices::ShowHelp(const std::string& class_name) {
  Core().help_requests.push_back(class_name);
}

std::string TServices::GetActiveFormClassName() {
  TIdeCore& core = Core();
  if (core.Module() == nullptr) throw Exception("No form is active");
  return std::string(core.Module()->Root()->ClassName());
}

// Null without an open module, unlike GetActiveFormClassName, which raises.
TWinControl* TServices::GetActiveFormWindow() {
  TIdeCore& core = Core();
  return core.Module() != nullptr ? core.Module()->Surface() : nullptr;
}

}  // namespace quz::idehost
