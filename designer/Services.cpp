/*
 * Answers the interfaces of an IDE's services with Qt Designer's objects. TServices is the entry:
 * its QueryInterface picks the interface, and its methods hand out small reference-counted objects
 * for the active form: a module with its editor, a root, a designer. The editor, root and
 * components hold the form through QPointers and test it when used, so one kept too long throws
 * instead of reaching a deleted form. CreateComponent leads back into the form through InsertTool,
 * while TEnvironment finds palette glyphs and help pages by class name.
 */
#include "Services.h"

#include <QDesignerFormEditorInterface>
#include <QDesignerFormWindowCursorInterface>
#include <QDesignerFormWindowInterface>
#include <QDesignerWidgetDataBaseInterface>
#include <QPainter>
#include <QPixmap>
#include <cctype>

#include "Classes.h"
#include "Graphics.h"
#include "Insert.h"
#include "Shell.h"

namespace quz::designer {

namespace {

using ide::Ptr;
using ide::TGUID;
using ide::TInterfaced;

TDesignerHost& Require(const QPointer<TDesignerHost>& host) {
  if (host == nullptr) throw Exception("The Designer host has shut down");
  return *host;
}

QDesignerFormWindowInterface* Require(const QPointer<QDesignerFormWindowInterface>& form) {
  if (form == nullptr) throw Exception("The form is closed");
  return form.data();
}

// The class name Designer knows a widget by (its widget database's, so that
// a promoted widget reports its own class).
std::string ClassNameOf(QDesignerFormEditorInterface* core, QWidget* widget) {
  if (core != nullptr && core->widgetDataBase() != nullptr) {
    QDesignerWidgetDataBaseInterface* db = core->widgetDataBase();
    const int at = db->indexOfObject(widget);
    if (at >= 0 && db->item(at) != nullptr) return db->item(at)->name().toStdString();
  }
  return widget->metaObject()->className();
}

// A handle that does not keep its widget alive. A widget whose insertion was undone still exists
// in its command, so Widget() throws only after the widget is really deleted.
class TOtaComponent final : public TInterfaced<ide::IOTAComponent> {
 public:
  TOtaComponent(QDesignerFormWindowInterface* form, QWidget* widget)
      : form_(form), widget_(widget) {}
  void* QueryInterface(const TGUID& iid) override {
    return iid == IOTAComponent::IID ? Answer<IOTAComponent>() : nullptr;
  }
  std::string GetComponentType() override {
    QDesignerFormWindowInterface* form = Require(form_);
    return ClassNameOf(form->core(), Widget());
  }
  // Designer's widgets are no components of the class library.
  TComponent* GetComponentHandle() override { return nullptr; }
  QWidget* Widget() const {
    if (widget_ == nullptr) throw Exception("The component is gone");
    return widget_;
  }
  QDesignerFormWindowInterface* Form() const { return form_; }

 private:
  QPointer<QDesignerFormWindowInterface> form_;
  QPointer<QWidget> widget_;
};

class TFormEditor final : public TInterfaced<ide::IOTAFormEditor> {
 public:
  TFormEditor(QPointer<TDesignerHost> host, QDesignerFormWindowInterface* form)
      : host_(std::move(host)), form_(form) {}
  void* QueryInterface(const TGUID& iid) override {
    if (iid == IOTAFormEditor::IID) return Answer<IOTAFormEditor>();
    if (iid == IOTAEditor::IID) return Answer<IOTAEditor>();
    return nullptr;
  }
  std::string GetFileName() override { return Require(form_)->fileName().toStdString(); }
  void Show() override { Require(host_).ShowForm(Require(form_)); }
  int GetSelCount() override { return Require(form_)->cursor()->selectedWidgetCount(); }
  // The index counts within the selection at the moment of the call. One out of range gives an
  // empty Ptr, not an exception.
  Ptr<ide::IOTAComponent> GetSelComponent(int index) override {
    QDesignerFormWindowInterface* form = Require(form_);
    QDesignerFormWindowCursorInterface* cursor = form->cursor();
    if (index < 0 || index >= cursor->selectedWidgetCount()) return {};
    return Ptr<ide::IOTAComponent>(new TOtaComponent(form, cursor->selectedWidget(index)));
  }
  // Finds the palette item by class name and leaves the rest, undo entry included, to InsertTool.
  // An empty container leaves place null, which InsertTool takes as the form's main container.
  Ptr<ide::IOTAComponent> CreateComponent(const Ptr<ide::IOTAComponent>& container,
                                          const std::string& type_name, int x, int y, int width,
                                          int height) override {
    TDesignerHost& host = Require(host_);
    QDesignerFormWindowInterface* form = Require(form_);
    QWidget* place = nullptr;
    if (container) {
      // The cast fails for another implementation of the interface. A component of another form is
      // refused too, since the insertion goes on this form's undo history.
      auto* ours = dynamic_cast<TOtaComponent*>(container.get());
      if (ours == nullptr || ours->Form() != form)
        throw Exception("The container is not a component of this form");
      place = ours->Widget();
    }
    const TBoxTool* tool = host.Palette()->FindTool(type_name);
    if (tool == nullptr) throw EClassNotFound("Class " + type_name + " not found");
    std::optional<QPoint> position;
    // Four zeros mean that no place is given, and InsertTool takes the next of its cascade. With
    // 0, 0, 100, 30 the widget goes to the corner at that size; with 40, 10, 0, 0 it goes to (40,
    // 10) in its default size.
    if (x != 0 || y != 0 || width != 0 || height != 0) position = QPoint(x, y);
    QWidget* made = InsertTool(form, *tool, place, position);
    // Comes after the insert command was pushed, yet a redo keeps this size, because the command
    // holds this same widget and sets only its position.
    if (width > 0 && height > 0) made->resize(width, height);
    return Ptr<ide::IOTAComponent>(new TOtaComponent(form, made));
  }

 private:
  QPointer<TDesignerHost> host_;
  QPointer<QDesignerFormWindowInterface> form_;
};

// Holds one editor for its whole life, so repeated calls share it. It stays with the form it was
// made for, even when another becomes active.
class TOtaModule final : public TInterfaced<ide::IOTAModule> {
 public:
  TOtaModule(QPointer<TDesignerHost> host, QDesignerFormWindowInterface* form)
      : editor_(new TFormEditor(std::move(host), form)) {}
  void* QueryInterface(const TGUID& iid) override {
    return iid == IOTAModule::IID ? Answer<IOTAModule>() : nullptr;
  }
  // A form of Designer is one file, the .ui form itself.
  int GetModuleFileCount() override { return 1; }
  Ptr<ide::IOTAEditor> GetModuleFileEditor(int index) override {
    if (index != 0) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return editor_;
  }

 private:
  Ptr<ide::IOTAEditor> editor_;
};

class TRoot final : public TInterfaced<ide::IRoot> {
 public:
  TRoot(QPointer<TDesignerHost> host, QDesignerFormWindowInterface* form)
      : host_(std::move(host)), form_(form) {}
  void* QueryInterface(const TGUID& iid) override {
    return iid == IRoot::IID ? Answer<IRoot>() : nullptr;
  }
  TComponent* Root() override {
    // Only checks that the form is still open; the root itself is whatever the host answers as
    // active now, not one looked up from form_.
    Require(form_);
    return Require(host_).ActiveRoot();
  }
  Ptr<ide::IOTAFormEditor> GetFormEditor() override {
    return Ptr<ide::IOTAFormEditor>(new TFormEditor(host_, Require(form_)));
  }

 private:
  QPointer<TDesignerHost> host_;
  QPointer<QDesignerFormWindowInterface> form_;
};

class TDesigner final : public TInterfaced<ide::IDesigner> {
 public:
  explicit TDesigner(TEnvironment* environment) : environment_(environment) {}
  void* QueryInterface(const TGUID& iid) override {
    return iid == IDesigner::IID ? Answer<IDesigner>() : nullptr;
  }
  ide::IDesignEnvironment* Environment() override { return environment_; }

 private:
  TEnvironment* environment_;  // the services object's, which outlives the designers
};

// Keeps an icon of its own, so that it can paint without asking the host or the widget box again.
class TPaletteItem final : public TInterfaced<ide::IPaletteItem, ide::IPalettePaint> {
 public:
  explicit TPaletteItem(QIcon icon) : icon_(std::move(icon)) {}
  void* QueryInterface(const TGUID& iid) override {
    if (iid == IPaletteItem::IID) return Answer<IPaletteItem>();
    if (iid == IPalettePaint::IID) return Answer<IPalettePaint>();
    return nullptr;
  }
  // The widget box's icon, 24 pixels, centred in the 28-pixel glyph; the
  // flag has no meaning here.
  void Paint(TCanvas* canvas, int x, int y, int /*flag*/) override {
    if (canvas == nullptr) throw Exception("No canvas to paint the palette glyph on");
    constexpr int kGlyph = 28;
    constexpr int kIcon = 24;
    // A new QImage has undefined pixels, so it is cleared first. The icon then sits (28 - 24) / 2
    // = 2 pixels from each edge.
    QImage image(kGlyph, kGlyph, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      const int offset = (kGlyph - kIcon) / 2;
      icon_.paint(&painter, QRect(offset, offset, kIcon, kIcon));
    }
    TBitmap glyph;
    glyph.SetImage(image);
    canvas->Draw(x, y, glyph);
  }

 private:
  QIcon icon_;
};

}  // namespace

// ------------------------------------------------------------ environment

ide::Ptr<ide::IPaletteItem> TEnvironment::GetPaletteItem(TClass cls) {
  // Checked in order: host, class, widget box item, icon. A null icon is refused here, so that no
  // palette item is made with nothing to paint.
  TDesignerHost& host = Require(host_);
  if (cls == nullptr) throw ide::EDesignError("No class given for a palette item");
  const TBoxTool* tool = host.Palette()->FindTool(cls->ClassName());
  if (tool == nullptr)
    throw ide::EDesignError("The widget box has no item for class " +
                            std::string(cls->ClassName()));
  QIcon icon = ToolIcon(host.Core(), *tool);
  if (icon.isNull())
    throw ide::EDesignError("The widget box has no icon for class " +
                            std::string(cls->ClassName()));
  return Ptr<ide::IPaletteItem>(new TPaletteItem(std::move(icon)));
}

void TEnvironment::ShowHelp(const std::string& class_name) {
  Require(host_);
  // Qt's own classes have a page in Qt's documentation; the name goes into
  // the address only when it is one (a letter Q, then letters and digits).
  bool qt_class = class_name.size() > 1 && class_name[0] == 'Q';
  // One wrong character settles it: QPushButton passes and opens qpushbutton.html, while
  // Qt::Widget fails at the colon and the call returns quietly. The cast matters because isalnum
  // is undefined for negative char values.
  for (char c : class_name) qt_class = qt_class && std::isalnum(static_cast<unsigned char>(c));
  if (!qt_class) return;
  std::string page;
  for (char c : class_name) page += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ShellOpen("https://doc.qt.io/qt-6/" + page + ".html");
}

ide::TEvent& TEnvironment::PackagesLoaded() { return Require(host_).PackagesLoaded(); }
ide::TEvent& TEnvironment::PackagesUnloaded() { return Require(host_).PackagesUnloaded(); }

// ------------------------------------------------------------ the services

TDesignerHost& TServices::Host() const { return Require(host_); }

void* TServices::QueryInterface(const TGUID& iid) {
  if (host_ == nullptr) return nullptr;  // the host is gone: it answers nothing
  // Each cast names its base, because with several bases the addresses differ and a void pointer
  // keeps no type. An answer carries a reference that the caller must release; an unknown id gives
  // null and counts nothing.
  void* answer = nullptr;
  if (iid == INTAServices::IID) {
    answer = static_cast<INTAServices*>(this);
  } else if (iid == ide::IID_IOTAServices70) {
    answer = static_cast<IOTAServices*>(this);
  } else if (iid == IOTAModuleServices::IID) {
    answer = static_cast<IOTAModuleServices*>(this);
  } else if (iid == IComponentDesigner::IID) {
    answer = static_cast<IComponentDesigner*>(this);
  } else if (iid == IDeskUtil::IID) {
    answer = static_cast<IDeskUtil*>(this);
  } else if (iid == IClassPrefix::IID) {
    answer = static_cast<IClassPrefix*>(this);
  }
  if (answer != nullptr) AddRef();
  return answer;
}

int TServices::Release() {
  // The count is kept in a local because refs_ is gone after the delete. The object must therefore
  // have been made with new.
  const int left = --refs_;
  if (left == 0) delete this;
  return left;
}

TImageList* TServices::GetImageList() { return Host().Images(); }
TActionList* TServices::GetActionList() { return Host().Actions(); }
TMainMenu* TServices::GetMainMenu() { return Host().MainMenu(); }

std::string TServices::GetBaseRegistryKey() {
  // Called for its check alone, so that this too throws once the host is gone.
  Host();
  return kBaseKey;
}

// Throws without an active form, where CurrentModule, ActiveRoot and ActiveDesigner return an
// empty Ptr.
std::string TServices::GetActiveDesignerType() {
  if (Host().ActiveForm() == nullptr) throw Exception("No designer is active");
  return "ui";
}

ide::Ptr<ide::IOTAModule> TServices::CurrentModule() {
  QDesignerFormWindowInterface* form = Host().ActiveForm();
  if (form == nullptr) return {};
  return Ptr<ide::IOTAModule>(new TOtaModule(host_, form));
}

ide::Ptr<ide::IRoot> TServices::ActiveRoot() {
  QDesignerFormWindowInterface* form = Host().ActiveForm();
  if (form == nullptr) return {};
  return Ptr<ide::IRoot>(new TRoot(host_, form));
}

// The designer gets a plain pointer to environment_ and takes no reference on the services, so its
// user must keep the services alive as long.
ide::Ptr<ide::IDesigner> TServices::ActiveDesigner() {
  if (Host().ActiveForm() == nullptr) return {};
  return Ptr<ide::IDesigner>(new TDesigner(&environment_));
}

void TServices::RegisterDesktopFormClass(TClass /*form_class*/, std::string_view /*name*/,
                                         std::string_view /*instance_name*/) {
  // The instance is reached through its field address; Designer has no
  // desktop file that would name the class.
  Host();
}

// The function captures a copy of the host pointer, not this, so it can outlive the services
// object; called after the host has gone, it throws.
std::function<void(std::string_view name, void* address)> TServices::RegisterFieldAddress() {
  return [host = host_](std::string_view name, void* address) {
    auto& fields = Require(host).field_addresses;
    // Keeps one entry for each address: registering Form1 and then Form2 at the same address
    // leaves only Form2. One name may stand at two addresses.
    std::erase_if(fields, [&](const TFieldAddress& f) { return f.address == address; });
    fields.push_back({std::string(name), address});
  };
}

std::function<void(void* address)> TServices::UnregisterFieldAddress() {
  return [host = host_](void* address) {
    std::erase_if(Require(host).field_addresses,
                  [&](const TFieldAddress& f) { return f.address == address; });
  };
}

void TServices::FocusWindow(TWinControl* window) { Host().FocusWindow(window); }

// Saving and loading both do nothing and do not ask for the host, so they return quietly even
// after it has gone.
void TServices::SaveFormState(ide::TDockableForm& /*form*/, IniFile& /*desktop*/,
                              bool /*is_project*/) {}
void TServices::LoadFormState(ide::TDockableForm& /*form*/, IniFile& /*desktop*/) {}

}  // namespace quz::designer
