// The expert object, the package's Register and finalization, and the
// package entry with its description and required IDE packages.
#include "Mirelo.h"

#include <exception>
#include <string>

#include "ActnList.h"
#include "Component.h"
#include "Controls.h"
#include "DeskUtil.h"
#include "Forms.h"
#include "Graphics.h"
#include "ImgList.h"
#include "Menus.h"
#include "MireloForm.h"
#include "MireloImages.h"
#include "MireloProcs.h"
#include "Package.h"
#include "Palette.h"
#include "StdCtrls.h"
#include "ToolsAPI.h"

namespace quz::mirelo {

// Ties the Mirelo window to the IDE's lifetime. Register builds the expert, whose constructor
// hooks into the IDE step by step: desktop field, window, glyph, action, menu item. The flags and
// pointers set along the way tell Release what has to be taken back, both after a failed
// construction and in the destructor. The menu command runs through the action to ShowMireloForm.
// The window lives in the global frmMirelo, which has to be gone before the unit variables are
// cleared.
TMireloExpert* ExpertInstance = nullptr;
int ExpertImageIndex = -1;

namespace {

ide::Ptr<ide::INTAServices> NTAServices() {
  return ide::Supports<ide::INTAServices>(ide::BorlandIDEServices);
}

// The address of the global variable itself, not of the window it points to, so it can be
// registered before the window exists.
void* FieldAddress() { return static_cast<void*>(&frmMirelo); }

}  // namespace

TMireloExpert::TMireloExpert() {
  try {
    auto desk = ide::DeskUtil();
    if (desk) {
      if (auto register_field = desk->RegisterFieldAddress()) {
        register_field("Mirelo", FieldAddress());
        field_registered_ = true;
      }
      desk->RegisterDesktopFormClass(&TfrmMirelo::ClassInfo(), "Mirelo", "Mirelo");
    }

    frmMirelo = new TfrmMirelo(&Application());

    if (TImageList* images = IDEImageList()) {
      TBitmap glyph;
      frmMirelo->MainImages->GetBitmap(kImgExpert, glyph);
      glyph.SetTransparentMode(TTransparentMode::tmAuto);
      glyph.SetTransparent(true);
      // Without an IDE image list this is skipped and the index stays -1, which leaves the action
      // without a picture.
      ExpertImageIndex = images->AddMasked(glyph, glyph.TransparentColor());
      image_added_ = true;
    }

    TForm* main_form = Application().MainForm();
    action_ = new TAction(main_form);
    action_->SetActionList(IDEActionList());
    action_->SetName("ViewMirelo");
    action_->SetCaption("Mirelo");
    action_->SetCategory("View");
    action_->SetHint("Show Mirelo");
    action_->SetImageIndex(ExpertImageIndex);
    action_->OnExecute = [this](TComponent* sender) { OnShowMirelo(sender); };

    menu_item_ = AddMenuItem(ide::kViewsMenu, ide::kViewObjInspItem, false);
    if (menu_item_ != nullptr) {
      menu_item_->SetAction(action_);
      menu_item_->SetShortCut(ShortCut(VK_F9, scAlt));
    }
  } catch (...) {
    // A destructor does not run for an object whose constructor raised, so the clean-up is called
    // by hand before the error goes on.
    Release();
    throw;
  }
}

TMireloExpert::~TMireloExpert() { Release(); }

void TMireloExpert::Release() noexcept {
  // The item goes before the action it refers to. Pointers and flags are reset on the way, so a
  // second call finds nothing left to do.
  delete menu_item_;
  menu_item_ = nullptr;
  delete action_;
  action_ = nullptr;
  if (image_added_) {
    image_added_ = false;
    try {
      if (TImageList* images = IDEImageList()) images->Delete(ExpertImageIndex);
    } catch (...) {
    }
  }
  if (field_registered_) {
    field_registered_ = false;
    try {
      if (auto desk = ide::DeskUtil()) {
        if (auto unregister_field = desk->UnregisterFieldAddress())
          unregister_field(FieldAddress());
      }
    } catch (...) {
    }
  }
  if (frmMirelo != nullptr) {
    delete frmMirelo;
    frmMirelo = nullptr;
  }
}

TMainMenu* TMireloExpert::IDEMainMenu() {
  auto services = NTAServices();
  return services ? services->GetMainMenu() : nullptr;
}

TActionList* TMireloExpert::IDEActionList() {
  auto services = NTAServices();
  return services ? services->GetActionList() : nullptr;
}

TImageList* TMireloExpert::IDEImageList() {
  auto services = NTAServices();
  return services ? services->GetImageList() : nullptr;
}

TMenuItem* TMireloExpert::AddMenuItem(std::string_view parent_name, std::string_view anchor_name,
                                      bool before) {
  TForm* main_form = Application().MainForm();
  if (main_form == nullptr) return nullptr;
  auto* parent = dynamic_cast<TMenuItem*>(main_form->FindComponent(parent_name));
  auto* anchor = dynamic_cast<TMenuItem*>(main_form->FindComponent(anchor_name));
  if (anchor == nullptr || parent == nullptr) return nullptr;
  auto* item = new TMenuItem(IDEMainMenu());
  const int at = parent->IndexOf(anchor);
  // The anchor exists but is not a direct child of the parent, so there is no position to count
  // from and the item goes to the end.
  if (at < 0) {
    parent->Add(item);
  } else {
    parent->Insert(before ? at : at + 1, item);
  }
  return item;
}

void TMireloExpert::OnShowMirelo(TComponent* /*sender*/) { ShowMireloForm(); }

void TMireloExpert::ShowMireloForm() {
  if (frmMirelo == nullptr) return;
  if (auto desk = ide::DeskUtil()) {
    desk->FocusWindow(frmMirelo);
  } else {
    frmMirelo->Show();
    frmMirelo->Activate();
  }
  try {
    // Puts the focus in the list, so that typing filters the components at once.
    frmMirelo->lbComponents->SetFocus();
  } catch (const std::exception&) {
    // A window the desktop could not show cannot take the focus.
  }
}

// If the constructor raises, the assignment does not happen and ExpertInstance stays null, which
// FinalizeMirelo can delete without effect.
void Register() { ExpertInstance = new TMireloExpert(); }

void FinalizeMirelo() {
  // Unit Mirelo: the expert goes, and with it the window, which saves the
  // settings.
  delete ExpertInstance;
  // The expert had to go before FinalizeMireloForm: destroying the window runs SaveSettings, which
  // writes nothing once BaseKey is cleared.
  ExpertInstance = nullptr;
  // Unit MireloForm.
  FinalizeMireloForm();
  ClearListFolderNotice();
}

namespace {

// The IDE packages each build requires.
#if QUZ_IDE_VERSION == 7
constexpr const char* kRequires[] = {"rtl70", "vcl70", "designide70", "visualclx70", nullptr};
constexpr const char* kDescription = "Mirelo Expert 1.0.2";
#elif QUZ_IDE_VERSION == 6
constexpr const char* kRequires[] = {"rtl60", "vcl60", "designide60", "visualclx60", nullptr};
constexpr const char* kDescription = "Mirelo Expert";
#elif QUZ_IDE_VERSION == 5
constexpr const char* kRequires[] = {"vcl50", "dsnide50", nullptr};
constexpr const char* kDescription = "Mirelo Expert";
#else
#error "QUZ_IDE_VERSION must be 5, 6 or 7"
#endif

}  // namespace

}  // namespace quz::mirelo

// A failing Register has taken back what it added; its error goes to the
// IDE, which reports it and refuses the package.
QUZ_DEFINE_PACKAGE(quz::mirelo::kDescription, quz::mirelo::kRequires, quz::mirelo::Register,
                   quz::mirelo::FinalizeMirelo)
