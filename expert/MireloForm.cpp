// The window: its design (CreateComponents and friends build what the form
// designer would have stored), its life cycle and designer watch, the
// palette scan and the owner-drawn list, the views, the usage lists and the
// settings, and the actions with their menus. The few version differences
// are #if QUZ_IDE_VERSION blocks next to the code they change.
#include "MireloForm.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ActnList.h"
#include "Buttons.h"
#include "ClassPrefix.h"
#include "Classes.h"
#include "ComCtrls.h"
#include "ComponentDesigner.h"
#include "Controls.h"
#include "Convert.h"
#include "DeskUtil.h"
#include "DynLib.h"
#include "ExptIntf.h"
#include "ExtCtrls.h"
#include "Format.h"
#include "Forms.h"
#include "Graphics.h"
#include "ImgList.h"
#include "Menus.h"
#include "MireloAbout.h"
#include "MireloImages.h"
#include "MireloOptions.h"
#include "MireloProcs.h"
#include "Palette.h"
#include "Shell.h"
#include "StdCtrls.h"
#include "TRegistry.h"
#include "Tick.h"
#include "ToolsAPI.h"

#ifndef QUZ_IDE_VERSION
#error "QUZ_IDE_VERSION (5, 6 or 7) must be set"
#endif

namespace quz::mirelo {

// Runs a dockable window that lists the IDE's palette components and puts a chosen one on the
// designed form. ScanPalette reads the palette into text lines, LoadComponentList turns them into
// records owned by ComponentList, and FilterComponentList shows those that fit a mask. The list
// box merely borrows the records, so its rows must be cleared before the records are freed.
// Placing a component feeds the usage lists, which have views of their own. A timer watches the
// designer and pending package events and calls Refresh, which rebuilds everything.
TfrmMirelo* frmMirelo = nullptr;
// Registry path of the settings below the current user's root, set in FormCreate. While it is
// empty, LoadSettings and SaveSettings return without touching the registry.
std::string BaseKey;
// The text typed in the list so far, without the class prefix. FillView empties it for the full
// list and the special views, so the next key starts a new mask.
std::string MaskString;
// The mask behind the rows now shown. It is kept so that the view can be filled again after a
// change to the usage lists, the order or the options, and its first character tells the actions
// which view is open.
std::string ActiveMask;
// Tick count in milliseconds of the last mask key; lbComponentsKeyPress measures the typing pause
// from it.
uint32_t LastMaksInputTickCount = 0;

namespace {

// A function of this package, whose address names the module.
void ModuleAnchor() {}

std::string ReadAppFileName() {
  // An address inside this package yields the package's own file and not the host program's.
  // actHelpExecute looks for the help file beside it.
  std::string path = ModulePath(reinterpret_cast<const void*>(&ModuleAnchor));
  // The module file name buffer holds at most 1025 characters.
  if (path.size() > 1025) path.resize(1025);
  return path;
}

// ---------------------------------------------------------------- helpers

std::string Upper(std::string_view text) {
  std::string result(text);
  // The cast matters for characters above 127: a plain char may be negative there, and toupper is
  // not defined for such values.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of the text, so a text shorter than the prefix compares unequal
  // instead of raising. An empty prefix fits everything.
  return text.substr(0, prefix.size()) == prefix;
}

bool HasWildcard(std::string_view mask) {
  return mask.find_first_of("*?") != std::string_view::npos;
}

int StrToIntDef(std::string_view text, int fallback) {
  try {
    // Only a conversion error turns into the fallback; other exceptions go on to the caller.
    return StrToInt(text);
  } catch (const EConvertError&) {
    return fallback;
  }
}

std::string IntToStr(int value) { return Format("%d", value); }

// Replaces the first "%s" of a caption template; a caption without one stays.
std::string FormatCaption(const std::string& caption, const std::string& argument) {
  std::string result = caption;
  if (const auto at = result.find("%s"); at != std::string::npos) result.replace(at, 2, argument);
  return result;
}

bool IsSpecialView(std::string_view mask) {
  // The first character sets the built-in views apart from name masks: '@' is mostly used, '#' is
  // recently used and '$' is followed by a tab name. An empty mask is not special and means all
  // components.
  return !mask.empty() && (mask[0] == '@' || mask[0] == '#' || mask[0] == '$');
}

// The palette's parts on the IDE main window, found by name; false when one
// is missing (a host without a palette: the list then stays empty).
struct TPaletteParts {
  TTabControl* tabs = nullptr;
  TComponent* palette = nullptr;
};

bool FindPalette(TPaletteParts& parts) {
  TComponent* app_builder = Application().FindComponent(ide::kAppBuilder);
  if (app_builder == nullptr) return false;
  parts.tabs = dynamic_cast<TTabControl*>(app_builder->FindComponent(ide::kTabControl));
  parts.palette = app_builder->FindComponent(ide::kPalette);
  // A tab control of another type counts as missing, because the cast gives null. The parts may be
  // half filled when the answer is false, so callers test the result before using them.
  return parts.tabs != nullptr && parts.palette != nullptr;
}

// The tab control raises no change event when its index is set by code, so
// the handler is called by hand.
void ShowPaletteTab(TTabControl* tabs, int index) {
  tabs->SetTabIndex(index);
  // ScanPalette reads the tool count right after this call, so it depends on the handler having
  // run for the new tab.
  if (tabs->OnChange) tabs->OnChange(tabs);
}

ide::Ptr<ide::IOTAServices> OTAServices() {
  return ide::Supports<ide::IOTAServices>(ide::BorlandIDEServices);
}

#if QUZ_IDE_VERSION >= 6
// The roots of the VCL and CLX class groups. The VCL root is the class
// library's TControl. The CLX root is the class named "TControl" in the CLX
// group: looked up by name, and else taken from the group the IDE has active
// when it is not the VCL one; nullptr when neither gives it (the group then
// stays as it is).
TClass GroupRoot(bool vcl) {
  if (vcl) return &TControl::kClass;
  if (TClass found = GetClass("TControl"); found != nullptr && found != &TControl::kClass)
    return found;
  if (TClass active = ActiveClassGroup(); active != nullptr && active != &TControl::kClass)
    return active;
  return nullptr;
}

// Activates the VCL group while the VCL designer is active ("dfm"), else the
// CLX one, and puts the previous group back when it goes. A designer type
// that cannot be read, or a group that cannot be activated, leaves the
// active group unchanged.
class TFrameworkGroup {
 public:
  TFrameworkGroup() {
    try {
      auto services = OTAServices();
      const bool vcl = services && services->GetActiveDesignerType() == "dfm";
      if (TClass root = GroupRoot(vcl)) {
        previous_ = ActivateClassGroup(root);
        // Set only after ActivateClassGroup has returned, so the destructor does not put back a
        // group that was never replaced.
        switched_ = true;
      }
    } catch (const std::exception&) {
      switched_ = false;
    }
  }
  ~TFrameworkGroup() {
    if (!switched_) return;
    // Destructors are noexcept by default, so an error leaving this one would end the whole IDE
    // process.
    try {
      ActivateClassGroup(previous_);
    } catch (const std::exception&) {
      // The previous group was valid a moment ago; nothing else to restore.
    }
  }
  // A copy would put the previous group back a second time, possibly after another switch.
  TFrameworkGroup(const TFrameworkGroup&) = delete;
  TFrameworkGroup& operator=(const TFrameworkGroup&) = delete;

 private:
  TClass previous_ = nullptr;
  bool switched_ = false;
};
#endif

}  // namespace

// Filled while the library's static objects are set up, before any window exists, and emptied by
// FinalizeMireloForm.
std::string AppFileName = ReadAppFileName();

// ---------------------------------------------------------------- the matcher

bool MaskMatches(std::string_view name, std::string_view pattern) {
  if (name.empty()) return pattern.empty() || pattern[0] == '*';
  if (pattern.empty()) return name[0] == '*';
  // Walks both texts in step. With the name "TBUTTON" and the pattern "T*TON", T meets T, then the
  // star tries "TON" against "BUTTON", "UTTON" and "TTON" before it fits at "TON".
  size_t i = 0, j = 0;
  while (i < name.size() && j < pattern.size()) {
    if (name[i] == '?' || pattern[j] == '?') {
      ++i;
      ++j;
    } else if (name[i] == '*') {
      // Wildcards count in the name as well, so this branch mirrors the one for a star in the
      // pattern with the roles exchanged.
      ++i;
      if (i >= name.size()) return true;
      for (size_t k = j; k < pattern.size(); ++k)
        if (MaskMatches(name.substr(i), pattern.substr(k))) return true;
      return false;
    } else if (pattern[j] == '*') {
      ++j;
      // A star at the end accepts whatever is left. Otherwise the rest of the pattern is tried at
      // each remaining start, first with no character skipped, so every further star adds another
      // level of recursion.
      if (j >= pattern.size()) return true;
      for (size_t k = i; k < name.size(); ++k)
        if (MaskMatches(name.substr(k), pattern.substr(j))) return true;
      return false;
    } else if (name[i] == pattern[j]) {
      ++i;
      ++j;
    } else {
      return false;
    }
  }
  if (i >= name.size()) {
    while (j < pattern.size() && pattern[j] == '*') ++j;
    // The name is used up, so only stars may be left in the pattern, as a star also stands for no
    // text: "TEDIT" fits "TEDIT*".
    return j >= pattern.size();
  }
  while (i < name.size() && name[i] == '*') ++i;
  // The pattern is used up while the name goes on. That fails unless the rest of the name is
  // stars, so "TEDITOR" does not fit "TEDIT".
  return i >= name.size();
}

void FinalizeMireloForm() {
  // The hand cursor's shape goes back to the system's (comctl32's pointing
  // hand on the IDE's platform, Qt's here).
  Screen().ResetCursorShape(crHandPoint);
  ActiveMask.clear();
  // With this gone SaveSettings does nothing, so the window has to be destroyed first;
  // FinalizeMirelo keeps that order.
  BaseKey.clear();
  MaskString.clear();
  AppFileName.clear();
}

// ---------------------------------------------------------------- version 5 notifier

class TfrmMirelo::TMyNotifier : public ide::TIAddInNotifier {
 public:
  // Holds a plain pointer to the form. UnsubscribePackageEvents removes and deletes the notifier
  // before the form frees its lists.
  explicit TMyNotifier(TfrmMirelo* form) : form_(form) {}
  // Called by the IDE: nothing raised here reaches it.
  void FileNotification(int code, const std::string& /*file_name*/, bool& /*cancel*/) override {
    // Only installing or removing a package is taken as a change of the palette; other file events
    // are passed over.
    if (code != ide::fnPackageInstalled && code != ide::fnPackageUninstalled) return;
    GuardEvent([&] { form_->Refresh(); });
  }
  void EventNotification(int /*code*/, bool& /*cancel*/) override {}

 private:
  TfrmMirelo* form_;
};

// ---------------------------------------------------------------- class record

const TClassInfo& TfrmMirelo::ClassInfo() {
  // A static local gives one record whose address stays valid, which matters because TMireloExpert
  // hands that address to the desktop.
  static const TClassInfo info{"TfrmMirelo", &TDockableForm::kClass};
  return info;
}

// ---------------------------------------------------------------- construction

TfrmMirelo::TfrmMirelo(TComponent* owner) : ide::TDockableForm(owner) {
  // The controls must exist before FormCreate, which aligns them, applies the settings to them and
  // fills the list.
  CreateComponents();
  SetDeskSection("Mirelo");
  SetAutoSave(true);
  // The OnCreate event: a failure is reported and the window stays, as the
  // class library does with an OnCreate handler that raises.
  GuardEvent([&] { FormCreate(this); });
}

TfrmMirelo::~TfrmMirelo() {
  // An error must not leave a destructor, so a failing clean-up is reported and the form still
  // goes.
  try {
    FormDestroy(this);
  } catch (const std::exception& error) {
    Application().HandleException(error);
  }
  // Cleared only when it names this window, so that destroying another instance leaves the global
  // pointer alone.
  if (frmMirelo == this) frmMirelo = nullptr;
}

void TfrmMirelo::SaveWindowState(IniFile& desktop, bool is_project) {
  TDockableForm::SaveWindowState(desktop, is_project);
}

void TfrmMirelo::LoadWindowState(IniFile& desktop) { TDockableForm::LoadWindowState(desktop); }

void TfrmMirelo::CreateComponents() {
  SetName("frmMirelo");
  SetCaption("Components");
  SetBounds(0, 0, 210, 582);
  Font().SetName("Tahoma");
  Font().SetHeight(-11);
  SetColor(clBtnFace);

  // The image lists, actions and menus come before the controls, because the tool buttons and the
  // list are given them as they are made.
  MainImages = new TImageList(this, 16, 16);
  MainImages->SetName("MainImages");
  FillMainImages(*MainImages);
  // Starts empty. Glyphs are added when a component is first drawn, and records keep the index
  // they got.
  ComponentImages = new TImageList(this, 28, 28);
  ComponentImages->SetName("ComponentImages");
  ImageList1 = new TImageList(this, 28, 28);
  ImageList1->SetName("ImageList1");
  FillFallbackImages(*ImageList1);

  CreateActions();
  CreateMenus();

  Timer = new TTimer(this);
  Timer->SetName("Timer");
  Timer->SetInterval(500);
  // Stays off until the end of FormCreate: a tick may call Refresh, which needs the component and
  // usage lists.
  Timer->SetEnabled(false);
  Timer->OnTimer = [this](TComponent* sender) { TimerTimer(sender); };

  // The tool bar.
  ToolBar = new TToolBar(this);
  ToolBar->SetName("ToolBar");
  ToolBar->SetParent(this);
  ToolBar->SetAlign(TAlign::alTop);
  ToolBar->SetFlat(true);
  ToolBar->SetAutoSize(true);
  ToolBar->SetShowHint(true);
  ToolBar->SetImages(MainImages);
  auto button = [this](const char* name, TAction* action, TToolButtonStyle style) {
    auto* tool_button = new TToolButton(this);
    tool_button->SetName(name);
    tool_button->SetParent(ToolBar);
    tool_button->SetStyle(style);
    tool_button->SetAction(action);
    return tool_button;
  };
  tbAll = button("tbAll", actShowAll, TToolButtonStyle::tbsDropDown);
  tbAll->SetDropdownMenu(CategoriesMenu);
  tbMostlyUsed = button("tbMostlyUsed", actShowMU, TToolButtonStyle::tbsButton);
  tbRecentlyUsed = button("tbRecentlyUsed", actShowRU, TToolButtonStyle::tbsButton);
  tbToggleLetterBox = button("tbToggleLetterBox", actToggleLetters, TToolButtonStyle::tbsCheck);
  tbToggleLetterBox->SetAllowAllUp(true);
  tbOptions = button("tbOptions", actOptions, TToolButtonStyle::tbsButton);
  tbRefresh = button("tbRefresh", actRefresh, TToolButtonStyle::tbsButton);
  ToolButton1 = button("ToolButton1", actHelp, TToolButtonStyle::tbsDropDown);
  ToolButton1->SetDropdownMenu(HelpMenu);

  // The view label with the previous and next tab buttons.
  Panel6 = new TPanel(this);
  Panel6->SetName("Panel6");
  Panel6->SetParent(this);
  Panel6->SetAlign(TAlign::alTop);
  Panel6->SetHeight(24);
  Panel6->SetBevelOuter(TPanelBevel::bvLowered);
  Panel6->SetBorderWidth(3);

  lbMask = new TLabel(this);
  lbMask->SetName("lbMask");
  lbMask->SetParent(Panel6);
  lbMask->SetBounds(4, 4, 120, 16);
  lbMask->Font().SetName("Tahoma");
  lbMask->Font().SetHeight(-13);
  lbMask->Font().SetStyle(fsBold);
  lbMask->SetCursor(crHandPoint);
  lbMask->SetHint("Click here to list component categories");
  lbMask->SetShowHint(true);
  lbMask->SetCaption("All Components");
  lbMask->OnMouseDown = [this](TComponent*, TMouseButton mouse_button, TShiftState, int x, int y) {
    lbMaskMouseDown(mouse_button, x, y);
  };

  SpeedButton1 = new TSpeedButton(this);
  SpeedButton1->SetName("SpeedButton1");
  SpeedButton1->SetParent(Panel6);
  SpeedButton1->SetBounds(140, 1, 23, 22);
  SpeedButton1->SetFlat(true);
  DrawArrowGlyph(SpeedButton1->Glyph(), true);
  // The arrow was drawn into the existing bitmap without assigning a new one, so the button is
  // told of the change here.
  SpeedButton1->GlyphChanged();
  SpeedButton1->OnClick = [this](TComponent*) { actPreviousTab->Execute(); };

  SpeedButton2 = new TSpeedButton(this);
  SpeedButton2->SetName("SpeedButton2");
  SpeedButton2->SetParent(Panel6);
  SpeedButton2->SetBounds(163, 1, 23, 22);
  SpeedButton2->SetFlat(true);
  DrawArrowGlyph(SpeedButton2->Glyph(), false);
  SpeedButton2->GlyphChanged();
  SpeedButton2->OnClick = [this](TComponent*) { actNextTab->Execute(); };

  Bevel1 = new TBevel(this);
  Bevel1->SetName("Bevel1");
  Bevel1->SetParent(this);
  Bevel1->SetAlign(TAlign::alTop);
  Bevel1->SetHeight(3);
  Bevel1->SetShape(TBevelShape::bsSpacer);

  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SetAlign(TAlign::alBottom);
  // FilterComponentList writes the row count to panel 0, so this panel has to exist before the
  // first view is filled.
  StatusBar1->AddPanel().SetWidth(50);
  StatusBar1->PanelsChanged();

  // The letter column.
  pnlTool = new TPanel(this);
  pnlTool->SetName("pnlTool");
  pnlTool->SetParent(this);
  pnlTool->SetAlign(TAlign::alRight);
  pnlTool->SetWidth(26);
  pnlTool->SetBevelOuter(TPanelBevel::bvNone);

  bvTool = new TBevel(this);
  bvTool->SetName("bvTool");
  bvTool->SetParent(pnlTool);
  bvTool->SetAlign(TAlign::alLeft);
  bvTool->SetWidth(4);
  bvTool->SetShape(TBevelShape::bsSpacer);

  Panel2 = new TPanel(this);
  Panel2->SetName("Panel2");
  Panel2->SetParent(pnlTool);
  Panel2->SetAlign(TAlign::alClient);
  Panel2->SetBevelOuter(TPanelBevel::bvNone);
  Panel2->SetPopupMenu(LetterBoxMenu);

  PageScroller = new TPageScroller(this);
  PageScroller->SetName("PageScroller");
  PageScroller->SetParent(Panel2);
  PageScroller->SetAlign(TAlign::alClient);
  PageScroller->SetOrientation(TPageScrollerOrientation::soVertical);
  PageScroller->SetPopupMenu(LetterBoxMenu);

  pnlLetters = new TPanel(this);
  pnlLetters->SetName("pnlLetters");
  pnlLetters->SetParent(PageScroller);
  pnlLetters->SetBounds(0, 0, 22, 100);
  pnlLetters->SetBevelOuter(TPanelBevel::bvNone);
  pnlLetters->SetPopupMenu(LetterBoxMenu);
  // The scroller moves this panel when the 26 letter buttons do not fit into the column's height.
  PageScroller->SetControl(pnlLetters);

  // The list.
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetAlign(TAlign::alClient);
  Panel1->SetBevelOuter(TPanelBevel::bvLowered);

  lbComponents = new TListBox(this);
  lbComponents->SetName("lbComponents");
  lbComponents->SetParent(Panel1);
  lbComponents->SetAlign(TAlign::alClient);
  // With this style the row height comes from the measure handler, and the glyph and both text
  // lines come from the draw handler.
  lbComponents->SetStyle(TListBoxStyle::lbOwnerDrawVariable);
  lbComponents->SetBorderStyle(TBorderStyle::bsNone);
  lbComponents->SetColor(clBtnFace);
  lbComponents->SetTabStop(true);
  lbComponents->SetPopupMenu(ComponentsMenu);
  lbComponents->OnMeasureItem = [this](TWinControl*, int index, int& height) {
    lbComponentsMeasureItem(index, height);
  };
  lbComponents->OnDrawItem = [this](TWinControl*, int index, TRect rect, TOwnerDrawState) {
    lbComponentsDrawItem(index, rect);
  };
  lbComponents->OnMouseDown = [this](TComponent*, TMouseButton mouse_button, TShiftState, int x,
                                     int y) { lbComponentsMouseDown(mouse_button, x, y); };
  lbComponents->OnMouseMove = [this](TComponent*, TShiftState, int, int) {
    lbComponentsMouseMove();
  };
  lbComponents->OnMouseUp = [this](TComponent*, TMouseButton, TShiftState, int, int) {
    lbComponentsMouseUp();
  };
  lbComponents->OnDblClick = [this](TComponent* sender) { lbComponentsDblClick(sender); };
  lbComponents->OnKeyPress = [this](TComponent*, char& key) { lbComponentsKeyPress(key); };
  lbComponents->OnKeyDown = [this](TComponent*, uint16_t& key, TShiftState shift) {
    lbComponentsKeyDown(key, shift);
  };
  SetActiveControl(lbComponents);

  // The shortcuts work while the focus is in the window.
  for (int i = 0; i < ActionList->ActionCount(); ++i)
    if (ActionList->Actions(i)->ShortCut() != scNone) ActionList->Actions(i)->BindShortCut(this);
}

void TfrmMirelo::CreateActions() {
  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  ActionList->SetImages(MainImages);
  ActionList->OnUpdate = [this](TBasicAction* action, bool& handled) {
    ActionListUpdate(action, handled);
  };
  using THandler = void (TfrmMirelo::*)(TComponent*);
  auto make = [this](const char* name, const char* caption, const char* hint, int image,
                     TShortCut shortcut, THandler handler) {
    auto* action = new TAction(this);
    action->SetName(name);
    action->SetActionList(ActionList);
    action->SetCaption(caption);
    action->SetHint(hint);
    action->SetImageIndex(image);
    action->SetShortCut(shortcut);
    // The member pointer is copied into the closure, because the parameters of make are gone by
    // the time the action runs.
    action->OnExecute = [this, handler](TComponent* sender) { (this->*handler)(sender); };
    return action;
  };
  actShowAll = make("actShowAll", "Show all", "Show all components", kImgShowAll, scNone,
                    &TfrmMirelo::actShowAllExecute);
  actShowMU = make("actShowMU", "Show mostly used", "Show mostly used components", kImgMostlyUsed,
                   scNone, &TfrmMirelo::actShowMUExecute);
  actShowRU = make("actShowRU", "Show recently used", "Show recently used components",
                   kImgRecentlyUsed, scNone, &TfrmMirelo::actShowRUExecute);
  actToggleLetters = make("actToggleLetters", "Toggle letter box", "Toggle letter box",
                          kImgLetterBox, scNone, &TfrmMirelo::actToggleLettersExecute);
  // The state that holds when LoadSettings returns early for want of a registry key: the letter
  // column is shown.
  actToggleLetters->SetChecked(true);
  actRefresh =
      make("actRefresh", "Refresh", "Refresh", kImgRefresh, VK_F5, &TfrmMirelo::actRefreshExecute);
  actConfigPalette = make("actConfigPalette", "Configure Palette ...", "Configure Palette ...",
                          kImgConfigPalette, scNone, &TfrmMirelo::actConfigPaletteExecute);
  actAbout = make("actAbout", "About Mirelo ...", "About Mirelo ...", kImgAbout, scNone,
                  &TfrmMirelo::actAboutExecute);
  actOptions = make("actOptions", "Options ...", "Options ...", kImgOptions, scNone,
                    &TfrmMirelo::actOptionsExecute);
  // The action keeps the "%s" in its caption. ComponentsMenuPopup fills it in the menu item's
  // caption alone, so the template can serve the next selection too.
  actLock = make("actLock", "Lock %s as mostly used", "", kImgLock, ShortCut(VK_INSERT, scCtrl),
                 &TfrmMirelo::actLockExecute);
  actUnlock = make("actUnlock", "Unlock %s", "", kImgUnlock, ShortCut(VK_DELETE, scCtrl),
                   &TfrmMirelo::actUnlockExecute);
  actClear = make("actClear", "Clear", "", kImgClear, ShortCut(VK_SPACE, scCtrl),
                  &TfrmMirelo::actClearExecute);
  actRemove = make("actRemove", "Remove %s from this list", "", kImgRemove, VK_DELETE,
                   &TfrmMirelo::actRemoveExecute);
  actHelpEx = make("actHelpEx", "Help on %s", "", kImgHelp, VK_F1, &TfrmMirelo::actHelpExExecute);
  actAddToForm =
      make("actAddToForm", "Add %s ...", "", kImgAdd, VK_RETURN, &TfrmMirelo::actAddToFormExecute);
  actChangeCategory = make("actChangeCategory", "Jump to category: %s", "", kImgJumpToCategory,
                           ShortCut(VK_RETURN, scCtrl), &TfrmMirelo::actChangeCategoryExecute);
  // Neither of the two tab actions has a picture or a shortcut; they run from the arrow buttons
  // and from Shift+Up and Shift+Down in the list.
  actPreviousTab =
      make("actPreviousTab", "actPreviousTab", "", -1, scNone, &TfrmMirelo::actPreviousTabExecute);
  actNextTab = make("actNextTab", "actNextTab", "", -1, scNone, &TfrmMirelo::actNextTabExecute);
  actHelp = make("actHelp", "Help on Mirelo", "Help on Mirelo", kImgHelp, scNone,
                 &TfrmMirelo::actHelpExecute);
}

void TfrmMirelo::CreateMenus() {
  auto popup = [this](const char* name) {
    auto* menu = new TPopupMenu(this);
    menu->SetName(name);
    menu->SetImages(MainImages);
    return menu;
  };
  auto item = [this](TPopupMenu* menu, const char* name, TAction* action) {
    auto* menu_item = new TMenuItem(this);
    menu_item->SetName(name);
    // A null action gives a separator, whose caption is "-". The letter box entries also start
    // that way and get their captions and click handlers afterwards.
    if (action != nullptr) {
      menu_item->SetAction(action);
    } else {
      menu_item->SetCaption("-");
    }
    menu->Items()->Add(menu_item);
    return menu_item;
  };

  CategoriesMenu = popup("CategoriesMenu");
  // Automatic hotkeys would put '&' characters into the captions, and the captions are compared
  // with tab names in CategoriesMenuPopup and used as tab names in OnCategoryClick.
  CategoriesMenu->SetAutoHotkeys(TMenuAutoFlag::maManual);
  CategoriesMenu->OnPopup = [this](TComponent* sender) { CategoriesMenuPopup(sender); };

  ComponentsMenu = popup("ComponentsMenu");
  ComponentsMenu->OnPopup = [this](TComponent* sender) { ComponentsMenuPopup(sender); };
  item(ComponentsMenu, "mnuAddToForm", actAddToForm)->SetDefault(true);
  item(ComponentsMenu, "mnuLock", actLock);
  item(ComponentsMenu, "mnuUnlock", actUnlock);
  item(ComponentsMenu, "mnuRemove", actRemove);
  item(ComponentsMenu, "mnuChangeCategory", actChangeCategory);
  item(ComponentsMenu, "N1", nullptr);
  item(ComponentsMenu, "mnuClear", actClear);
  item(ComponentsMenu, "N2", nullptr);
  item(ComponentsMenu, "mnuHelpEx", actHelpEx);
  item(ComponentsMenu, "mnuHelp", actHelp);
  item(ComponentsMenu, "mnuRefresh", actRefresh);
  item(ComponentsMenu, "N3", nullptr);
  item(ComponentsMenu, "mnuConfigPalette", actConfigPalette);

  HelpMenu = popup("HelpMenu");
  // Shares the handler of the list's menu, so "Help on %s" gets the selected name and is hidden
  // when no row is selected.
  HelpMenu->OnPopup = [this](TComponent* sender) { ComponentsMenuPopup(sender); };
  item(HelpMenu, "mnuHelpMirelo", actHelp)->SetDefault(true);
  item(HelpMenu, "mnuHelpOnComponent", actHelpEx);
  item(HelpMenu, "N4", nullptr);
  item(HelpMenu, "mnuAbout", actAbout);

  LetterBoxMenu = popup("LetterBoxMenu");
  mnuLBLeft = item(LetterBoxMenu, "mnuLBLeft", nullptr);
  mnuLBLeft->SetCaption("Left alignment");
  mnuLBLeft->SetImageIndex(kImgLeftAlignment);
  mnuLBLeft->SetRadioItem(true);
  mnuLBLeft->SetGroupIndex(1);
  mnuLBLeft->OnClick = [this](TComponent* sender) { mnuLBLeftClick(sender); };
  mnuLBRight = item(LetterBoxMenu, "mnuLBRight", nullptr);
  mnuLBRight->SetCaption("Right alignment");
  mnuLBRight->SetImageIndex(kImgRightAlignment);
  mnuLBRight->SetRadioItem(true);
  mnuLBRight->SetGroupIndex(1);
  mnuLBRight->OnClick = [this](TComponent* sender) { mnuLBRightClick(sender); };
}

void TfrmMirelo::CreateLetterBox() {
  // The window canvas's font gives the buttons' height.
  TBitmap measure(1, 1);
  measure.Canvas().Font().Assign(Font());
  // A text height of 13 gives buttons 18 pixels high. With the gap of 3 their tops are at 3, 24,
  // 45 and so on.
  const int button_height = measure.Canvas().TextHeight("hg") + 5;
  int bottom = 0;
  for (int letter = 0; letter < 26; ++letter) {
    const std::string text(1, static_cast<char>('a' + letter));
    auto* letter_button = new TSpeedButton(pnlLetters);
    letter_button->SetName("LetterBox_" + text);
    letter_button->SetParent(pnlLetters);
    letter_button->SetLayout(TButtonLayout::blGlyphBottom);
    letter_button->SetBounds(0, bottom + 3, pnlLetters->Width(), button_height);
    letter_button->SetCaption(text);
    letter_button->SetHint("Mask: " + text + "...");
    letter_button->SetShowHint(true);
    letter_button->OnClick = [this](TComponent* sender) { OnLetterClick(sender); };
    // Index 0 is 'a'; UpdateLetterButtons relies on the same order when it enables the buttons.
    letter_buttons_[letter] = letter_button;
    bottom = letter_button->Top() + letter_button->Height();
    pnlLetters->SetHeight(bottom);
  }
  pnlLetters->SetAutoSize(true);
}

// ---------------------------------------------------------------- life cycle

void TfrmMirelo::FormCreate(TComponent* sender) {
  TDockableForm::FormCreate(sender);
#if QUZ_IDE_VERSION >= 6
  lbMask->OnMouseEnter = [this](TComponent* s) { lbMaskMouseEnter(s); };
  lbMask->OnMouseLeave = [this](TComponent* s) { lbMaskMouseLeave(s); };
#endif
  // The next button goes to the edge first, so that previous stays left of
  // next (right-aligned controls keep the order of their right edges).
  SpeedButton2->SetAlign(TAlign::alRight);
  SpeedButton1->SetAlign(TAlign::alRight);
  if (auto services = OTAServices()) BaseKey = services->GetBaseRegistryKey() + "\\Mirelo";
  class_prefix_ = ide::ClassPrefix();
  CreateLetterBox();
  SubscribePackageEvents();

  const std::filesystem::path exe(Application().ExeName());
  const std::string folder = ChooseListFolder(exe.parent_path().string());
  const auto file = [&](const char* name) {
    return (std::filesystem::path(folder) / name).string();
  };
  RUTabsList = new TAutoSaveStringList(file("mirelo-rut.cfg"));
  RUList = new TAutoSaveStringList(file("mirelo-ru.cfg"));
  MUList = new TAutoSaveStringList(file("mirelo-mu.cfg"));

  // This and the next line set the defaults of the two settings that LoadSettings leaves alone
  // when their registry value cannot be read.
  MaskResetDelay = 5;
  SortOrder = soName;
  CategoryList = new TStringList();
  ComponentList = new TStringList();

  // A missing or unreadable file leaves its list empty.
  try {
    MUList->Load();
    // Has to come before LoadSettings, whose limit cuts the list from the end: sorted, that drops
    // the least used entries.
    SortMUList();
  } catch (const std::exception&) {
  }
  try {
    RUList->Load();
  } catch (const std::exception&) {
  }
  try {
    RUTabsList->Load();
  } catch (const std::exception&) {
  }

  try {
    // Noting the current root keeps the first timer tick from seeing a change and refreshing
    // again. When no root is being designed the name stays empty, and the first tick that finds
    // one refreshes.
    LastRootClass = CurrentRootClass();
#if QUZ_IDE_VERSION >= 6
    LastDesignerType = CurrentDesignerType();
#endif
  } catch (const std::exception&) {
    LastRootClass.clear();
    LastDesignerType.clear();
  }

  lbMask->SetAlign(TAlign::alLeft);
  // Needs the lists already loaded, since the limits trim them at once. Refresh below then works
  // with the sort order read here.
  LoadSettings();
  pnlTool->SetVisible(actToggleLetters->Checked());
  Refresh();
  Timer->SetEnabled(true);
}

void TfrmMirelo::FormDestroy(TComponent* /*sender*/) {
  // The destructor calls this in any case, so a second run must find nothing to free.
  if (destroyed_) return;
  destroyed_ = true;
  // The timer and the update handler are silenced first, because both work on the lists freed
  // below.
  if (Timer != nullptr) {
    Timer->SetEnabled(false);
    Timer->OnTimer = nullptr;
  }
  if (ActionList != nullptr) ActionList->OnUpdate = nullptr;
  // The settings are written only when the window was made whole.
  if (MUList != nullptr) {
    try {
      SaveSettings();
    } catch (const std::exception& error) {
      Application().HandleException(error);
    }
  }
  // A package event that came after the lists are gone would ask a dying form to refresh, so the
  // subscription ends here.
  UnsubscribePackageEvents();
  if (lbComponents != nullptr) {
    // The rows hold bare pointers to the records freed below, so they go first.
    lbComponents->Items().Clear();
    // Nothing is drawn from here on: the glyphs and records go next.
    lbComponents->OnDrawItem = nullptr;
    lbComponents->OnMeasureItem = nullptr;
  }
  if (ComponentImages != nullptr) {
    for (int i = ComponentImages->Count() - 1; i >= 0; --i) ComponentImages->Delete(i);
    delete ComponentImages;
    ComponentImages = nullptr;
  }
  if (ComponentList != nullptr) {
    // ComponentList holds its records as untyped pointers, so each is cast back to be freed. The
    // objects of CategoryList are numbers stored as pointers and must not be freed.
    for (int i = 0; i < ComponentList->Count(); ++i)
      delete static_cast<TComponentInfo*>(ComponentList->Objects(i));
  }
  delete ComponentList;
  ComponentList = nullptr;
  delete CategoryList;
  CategoryList = nullptr;
  delete MUList;
  MUList = nullptr;
  delete RUList;
  RUList = nullptr;
  delete RUTabsList;
  RUTabsList = nullptr;
}

void TfrmMirelo::SubscribePackageEvents() {
#if QUZ_IDE_VERSION >= 6
  // TimerTimer calls this on every tick; the test keeps the handlers from being added twice.
  if (package_events_ != nullptr) return;
  ide::IDesignEnvironment* environment = DesignEnvironment();
  if (environment == nullptr) return;
  // The handlers are registered under this form's address, the same key UnsubscribePackageEvents
  // passes to Remove.
  environment->PackagesLoaded().Add(this, [this] { GuardEvent([this] { OnPackageEvent(); }); });
  environment->PackagesUnloaded().Add(this, [this] { GuardEvent([this] { OnPackageEvent(); }); });
  package_events_ = environment;
#else
  if (notifier_ != nullptr) return;
  if (auto delphi_ide = ide::DelphiIDE()) {
    auto notifier = std::make_unique<TMyNotifier>(this);
    // The form takes the notifier over only when the IDE accepted it. A refused one is freed by
    // the unique_ptr, and the next timer tick tries again.
    if (delphi_ide->AddNotifier(notifier.get())) notifier_ = notifier.release();
  }
#endif
}

void TfrmMirelo::UnsubscribePackageEvents() {
#if QUZ_IDE_VERSION >= 6
  if (package_events_ == nullptr) return;
  package_events_->PackagesLoaded().Remove(this);
  package_events_->PackagesUnloaded().Remove(this);
  package_events_ = nullptr;
#else
  if (notifier_ == nullptr) return;
  // Taken from the IDE before it is deleted, so that the IDE is not left with a pointer to a freed
  // object.
  if (auto delphi_ide = ide::DelphiIDE()) delphi_ide->RemoveNotifier(notifier_);
  delete notifier_;
  notifier_ = nullptr;
#endif
}

ide::IDesignEnvironment* TfrmMirelo::DesignEnvironment() {
  // The active designer's environment comes first. With no designer open, the one the package
  // events were hooked to still serves; it is null when there has been none.
  if (auto designer = ide::ActiveDesigner()) {
    if (ide::IDesignEnvironment* environment = designer->Environment()) return environment;
  }
  return package_events_;
}

std::string TfrmMirelo::CurrentRootClass() {
#if QUZ_IDE_VERSION >= 6
  auto root = ide::ActiveRoot();
  // Having no root is an exception rather than an empty name, so TimerTimer can treat it as no
  // change instead of as a new root class.
  if (!root) throw Exception("No root is being designed");
  TComponent* instance = root->Root();
  if (instance == nullptr) throw Exception("No root is being designed");
  // The parent's name is wanted, not the root's own: a root of class TForm1 derived from TForm
  // gives "TForm". Switching between two such forms is therefore no change, while going to a root
  // with another parent class is.
  TClass parent = instance->ClassType()->ClassParent();
  if (parent == nullptr) throw Exception("The designed root has no parent class");
  return std::string(parent->ClassName());
#else
  auto comp_lib = ide::CompLib();
  if (!comp_lib) throw Exception("No component library");
  return comp_lib->GetActiveFormClassName();
#endif
}

std::string TfrmMirelo::CurrentDesignerType() {
  auto services = OTAServices();
  if (!services) throw Exception("No IDE services");
  return services->GetActiveDesignerType();
}

void TfrmMirelo::Refresh(bool /*unused*/) {
  // Read anew each time, because the masks, the letter buttons and the shown names all cut or add
  // this prefix.
  class_prefix_ = ide::ClassPrefix();
  LoadComponentList();
  // LoadComponentList left the list box empty; showing all components fills it and drops whatever
  // mask was active.
  actShowAll->Execute();
  // Cleared last: if the loading raises, the request stands and the next timer tick tries again.
  ForceRefresh = false;
}

void TfrmMirelo::OnPackageEvent() { SetForceRefresh(true); }

void TfrmMirelo::SetForceRefresh(bool value) {
  ForceRefresh = value;
  // Each request restarts the one-second wait. Package events at 0, 400 and 900 ms thus lead to
  // one refresh, at the first tick from 1900 ms on.
  ForceRefreshTick = GetTickCount();
}

void TfrmMirelo::TimerTimer(TComponent* /*sender*/) {
  // A designer that appeared after the window was made gives the package
  // events now.
  SubscribePackageEvents();
  bool changed = false;
  try {
    const std::string root_class = CurrentRootClass();
#if QUZ_IDE_VERSION >= 6
    const std::string designer_type = CurrentDesignerType();
    changed = root_class != LastRootClass || designer_type != LastDesignerType;
    LastDesignerType = designer_type;
#else
    changed = root_class != LastRootClass;
#endif
    // Stored before the refresh below, so that one change of root leads to one refresh and not to
    // one on every tick.
    LastRootClass = root_class;
  } catch (const std::exception&) {
    // Nothing is being designed, or it cannot be read: the list stays as it is unless a package
    // event asked for a refresh.
    changed = false;
  }
  try {
    // The unsigned difference holds when the tick counter wraps: from 0xFFFFFF00 to 0x00000300 it
    // is 0x400, or 1024 ms, which is past the limit.
    if (ForceRefresh && static_cast<uint32_t>(GetTickCount() - ForceRefreshTick) >= 1000)
      changed = true;
    if (changed) Refresh();
  } catch (const std::exception&) {
    // Forgetting the root class makes the next tick that can read one see a change, so a failed
    // refresh is tried again.
    LastRootClass.clear();
  }
}

// ---------------------------------------------------------------- the palette

TStringList* TfrmMirelo::ScanPalette() {
  // Owned here until release hands the list to the caller, so an error on the way does not leak
  // it.
  auto lines = std::make_unique<TStringList>();
  TPaletteParts parts;
  if (!FindPalette(parts)) return lines.release();
  TTabControl* tabs = parts.tabs;
  TComponent* palette = parts.palette;
  // Hidden while the loop runs through every tab; restore shows it again at the end.
  tabs->SetVisible(false);
  const int old_tab = tabs->TabIndex();
  const int64_t old_selected = GetOrdProp(palette, ide::kPropSelectedIndex);
  // The tab goes back before the tool, because the selected index counts within the current tab.
  const auto restore = [&] {
    ShowPaletteTab(tabs, old_tab);
    SetOrdProp(palette, ide::kPropSelectedIndex, old_selected);
    tabs->SetVisible(true);
  };
  try {
    const int tab_count = tabs->Tabs().Count();
    for (int t = 0; t < tab_count; ++t) {
      ShowPaletteTab(tabs, t);
      const int64_t tool_count = GetOrdProp(palette, ide::kPropPalToolCount);
      for (int64_t k = 0; k < tool_count; ++k) {
        SetOrdProp(palette, ide::kPropSelectedIndex, k);
        // One line for each tool, holding its name, its tab and its index within that tab, parted
        // by tab characters. LoadComponentList takes the line apart in the same order.
        lines->Add(GetStrProp(palette, ide::kPropSelectedToolName) + "\t" + tabs->Tabs()[t] + "\t" +
                   Format("%lld", static_cast<long long>(k)));
      }
    }
  } catch (...) {
    // The palette is put back as it was before the error goes on.
    try {
      // An error raised while restoring is dropped, so the caller gets the one that stopped the
      // scan.
      restore();
    } catch (...) {
    }
    throw;
  }
  restore();
  return lines.release();
}

void TfrmMirelo::LoadComponentList() {
  // The old records' image indexes refer to these pictures, so both are replaced together. New
  // records start with kNoImageYet.
  for (int i = ComponentImages->Count() - 1; i >= 0; --i) ComponentImages->Delete(i);
  std::unique_ptr<TStringList> scan(ScanPalette());
  // The list lets go of the records before they are freed.
  lbComponents->Items().Clear();
  for (int i = 0; i < ComponentList->Count(); ++i)
    delete static_cast<TComponentInfo*>(ComponentList->Objects(i));
  ComponentList->Clear();
  CategoryList->Clear();
  for (int i = 0; i < scan->Count(); ++i) {
    const std::string& line = (*scan)[i];
    // For a line with TEdit, Standard and 4 between tab characters, the first cut gives the name
    // TEdit and the second parts Standard from 4, which becomes the tool index.
    const size_t first = line.find('\t');
    const std::string name = line.substr(0, first);
    const std::string rest = first == std::string::npos ? std::string() : line.substr(first + 1);
    const size_t second = rest.find('\t');
    const std::string tab = rest.substr(0, second);
    const std::string index_text =
        second == std::string::npos ? std::string() : rest.substr(second + 1);
    // The record keeps two positions: the index within its tab, used to select the tool, and its
    // number i in the whole scan, used for the palette's own order.
    auto* info = new TComponentInfo(name, tab, StrToInt(index_text), kNoImageYet, i);
    ComponentList->AddObject(name, info);
    // The object slot holds the scan number of the tab's first component, a number in pointer form
    // and not an address. BuildPaletteMenu sorts by it to get the palette's tab order.
    if (CategoryList->IndexOf(tab) < 0)
      CategoryList->AddObject(tab, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  }
  BuildPaletteMenu();
  scan.reset();
  UpdateLetterButtons();
}

void TfrmMirelo::PaintPaletteGlyph(const std::string& name, TBitmap& bitmap) {
#if QUZ_IDE_VERSION >= 6
  ide::Ptr<ide::IPaletteItem> item;
  {
    // The class group is switched for the lookup only; leaving the block puts the previous one
    // back before the painting starts.
    TFrameworkGroup group;
    TClass cls = FindClass(name);
    ide::IDesignEnvironment* environment = DesignEnvironment();
    if (environment == nullptr) throw Exception("No designer environment");
    item = environment->GetPaletteItem(cls);
  }
  auto paint = ide::Supports<ide::IPalettePaint>(item);
  if (!paint) throw Exception("The palette item of " + name + " cannot paint");
  paint->Paint(&bitmap.Canvas(), 0, 0, 1);
#else
  // FindClass raises for a name that is not registered; AddComponentImageToImageList then takes
  // the fallback picture.
  TClass cls = FindClass(name);
  auto delphi_ide = ide::DelphiIDE();
  if (!delphi_ide) throw Exception("No IDE library interface");
  delphi_ide->PaintPaletteGlyph(cls, &bitmap.Canvas(), 0, 0);
#endif
}

int TfrmMirelo::AddComponentImageToImageList(const std::string& name) {
  TBitmap bitmap(28, 28);
  try {
    // Any failure to paint ends in a fallback picture, so each component gets an image and its
    // glyph is not tried again on every draw.
    PaintPaletteGlyph(name, bitmap);
  } catch (const std::exception&) {
    TBitmap fallback;
    ImageList1->GetBitmap(name == "Frames" ? kFallbackFrames : kFallbackTool, fallback);
    TBitmap copy(28, 28);
    copy.Canvas().Brush().SetColor(clFuchsia);
    copy.Canvas().FillRect(Rect(0, 0, 28, 28));
    copy.SetTransparent(true);
    copy.SetTransparentColor(clFuchsia);
    // The brush and the colour being replaced are both fuchsia, so the fallback's background stays
    // fuchsia in the copy and can be masked below.
    copy.Canvas().BrushCopy(Rect(0, 0, 28, 28), fallback, Rect(0, 0, 28, 28), clFuchsia);
    bitmap.Assign(copy);
  }
  // A palette glyph goes in as painted. The fallback copy marks its
  // background with its transparent colour, magenta; an image list keeps
  // pixels as they are, so that colour is masked out here, or the list
  // would show a magenta square.
  if (bitmap.Transparent()) return ComponentImages->AddMasked(bitmap, bitmap.TransparentColor());
  return ComponentImages->Add(bitmap);
}

// Has three uses. A tab with an index selects that tool and answers its name, a tab with index -1
// only opens the tab, and an empty tab name clicks the palette's selector, which lets go of the
// current tool.
void TfrmMirelo::SelectTool(const std::string& tab_name, int tool_index, std::string& tool_name) {
  // Stays empty unless a tool is really selected; CreateComponent takes an empty name as nothing
  // to count.
  tool_name.clear();
  TPaletteParts parts;
  const bool have_palette = FindPalette(parts);
  if (!tab_name.empty()) {
    if (have_palette) {
      const int index = parts.tabs->Tabs().IndexOf(tab_name);
      if (index >= 0) ShowPaletteTab(parts.tabs, index);
    }
    // The tab counts as recently used even when the palette or the tab was not found.
    RecordTab(tab_name);
    if (tool_index != -1 && have_palette) {
      SetOrdProp(parts.palette, ide::kPropSelectedIndex, tool_index);
      tool_name = GetStrProp(parts.palette, ide::kPropSelectedToolName);
    }
  } else if (have_palette) {
    if (auto* selector = dynamic_cast<TControl*>(GetObjectProp(parts.palette, ide::kPropSelector)))
      selector->Click();
  }
  Screen().SetCursor(crDefault);
}

namespace {

ide::Ptr<ide::IOTAFormEditor> FindCurrentFormEditor() {
  auto module_services = ide::Supports<ide::IOTAModuleServices>(ide::BorlandIDEServices);
  if (!module_services) return {};
  auto module = module_services->CurrentModule();
  if (!module) return {};
  const int count = module->GetModuleFileCount();
  for (int i = 0; i < count; ++i) {
    auto editor = module->GetModuleFileEditor(i);
    // The first file of the module with a form editor wins. A module without one, such as a plain
    // unit, gives an empty answer.
    if (auto form_editor = ide::Supports<ide::IOTAFormEditor>(editor)) return form_editor;
  }
  return {};
}

}  // namespace

void TfrmMirelo::ShowDesignedForm() {
  // Bringing the form forward is a courtesy to the user; a failure must not break the drag or the
  // creation that called this.
  try {
#if QUZ_IDE_VERSION >= 6
    if (auto root = ide::ActiveRoot()) {
      if (auto editor = root->GetFormEditor()) editor->Show();
    }
#else
    if (auto comp_lib = ide::CompLib()) {
      if (TWinControl* window = comp_lib->GetActiveFormWindow()) window->BringToFront();
    }
#endif
  } catch (...) {
  }
}

// Works in two ways. Given a type name, it creates the component through the form editor. Given an
// empty one, it selects the tool in the palette and clicks at the mouse position, which is how a
// drag from the list ends.
void TfrmMirelo::CreateComponent(std::string type_name, TComponentInfo* info) {
  if (info == nullptr) return;
  if (!type_name.empty()) {
    auto editor = FindCurrentFormEditor();
    // Without a form to design, nothing is created and neither the component nor its tab is
    // counted as used.
    if (!editor) return;
    std::string ignored;
    SelectTool(info->Tab, -1, ignored);
    {
#if QUZ_IDE_VERSION >= 6
      TFrameworkGroup group;
#endif
      // The first selected component is passed as the container, so the new one goes into what the
      // user has marked.
      auto container = editor->GetSelComponent(0);
      editor->CreateComponent(container, type_name, 0, 0, 0, 0).reset();
    }
  } else {
    // Fills type_name with the selected tool's name, which gives RecordUse below a name in this
    // branch too.
    SelectTool(info->Tab, info->ToolIndex, type_name);
    TMouse::SynthesizeLeftClick();
    // Messages run between the click and the next SelectTool, because letting go of the tool
    // before the form has handled the click would leave nothing to place.
    for (int i = 0; i <= 1000; ++i) Application().ProcessMessages();
    std::string ignored;
    SelectTool("", -1, ignored);
  }
  ShowDesignedForm();
  // A tool that could not be selected names nothing to count.
  if (!type_name.empty()) RecordUse(type_name);
}

// The record is borrowed from ComponentList and is freed by the next LoadComponentList, so it must
// not be kept across a refresh.
TComponentInfo* TfrmMirelo::SelectedItem() {
  const int index = lbComponents->ItemIndex();
  if (index < 0 || index >= lbComponents->Count()) return nullptr;
  return static_cast<TComponentInfo*>(lbComponents->Items().Objects(index));
}

std::string TfrmMirelo::SelectedToolName() {
  TComponentInfo* info = SelectedItem();
  return info != nullptr ? info->Name : std::string();
}

std::string TfrmMirelo::SelectedTab() {
  TComponentInfo* info = SelectedItem();
  return info != nullptr ? info->Tab : std::string();
}

bool TfrmMirelo::IsMouseAllowedToClick() {
  QWidget* window = WindowFromPoint(TMouse::CursorPos());
  // The list's own window or one inside it (its viewport) counts as the list.
  const bool over_list =
      window != nullptr && (window == lbComponents->Handle() ||
                            TControl::FromHandle(window) == static_cast<TControl*>(lbComponents));
  if (over_list) return false;
  // A side effect callers count on: once the mouse has left the list, the designed form comes
  // forward so that there is something to drop on.
  ShowDesignedForm();
  return true;
}

void TfrmMirelo::lbComponentsMeasureItem(int /*index*/, int& height) {
  // The images are 28 pixels high, so each row is 32.
  height = ComponentImages->Height() + 4;
}

void TfrmMirelo::lbComponentsDrawItem(int index, const TRect& rect) {
  TCanvas& canvas = lbComponents->Canvas();
  canvas.FillRect(rect);
  if (index < 0 || index >= lbComponents->Count()) return;
  const std::string item = lbComponents->Items()[index];
  auto* info = static_cast<TComponentInfo*>(lbComponents->Items().Objects(index));
  if (info == nullptr) return;
  const bool locked = MUList->IndexOfName(item) >= 0 && MUList->Value(item) == kLockedCount;
  // The class prefix goes; a name without it (the frame tool) is shown whole.
  const std::string display = item != "Frames" && StartsWith(Upper(item), Upper(class_prefix_))
                                  ? item.substr(class_prefix_.size())
                                  : item;
  // The glyph is painted when its row is first drawn, so loading a large palette does not paint
  // them all. The index then stays in the record.
  if (info->ImageIndex == kNoImageYet) info->ImageIndex = AddComponentImageToImageList(item);

  const int image_width = ComponentImages->Width();
  const int image_height = ComponentImages->Height();
  const int x = rect.Left + 2;
  // Centres the picture: a row of 32 with an image of 28 leaves 2 pixels above it.
  const int y = rect.Top + (rect.Height() - image_height) / 2;
  ComponentImages->Draw(canvas, x, y, info->ImageIndex);
#if QUZ_IDE_VERSION == 6
  TRect frame = Rect(x, y, x + image_width, y + image_height);
  canvas.Frame3D(frame, clBtnHighlight, clBtnShadow, 1);
#else
  (void)image_width;
#endif

  TFont& font = canvas.Font();
  const int h1 = canvas.TextHeight("Wg");
  const std::string saved_name = font.Name();
  const int saved_height = font.Height();
  const TColor saved_color = font.Color();
  // The small font is set here only to measure its line height; the list's own font is put back
  // before the name is drawn.
  font.SetName("Small Fonts");
  font.SetSize(7);
  const int h2 = canvas.TextHeight("Wg");
  font.SetName(saved_name);
  font.SetHeight(saved_height);
  font.SetColor(saved_color);
  if (locked) font.SetStyle(font.Style() | fsBold);

  // Centres both text lines with a gap of 2. A row of 32 with h1 = 13 and h2 = 11 gives (32 - 11 -
  // 13 - 2) / 2 = 3.
  const int y0 = (rect.Height() - h2 - h1 - 2) / 2;
  // A clear brush keeps TextOut from painting a filled box behind the letters.
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.TextOut(rect.Left + image_height + 7, rect.Top + y0, display);
  font.SetName("Small Fonts");
  font.SetSize(7);
  font.SetColor(clBtnShadow);
  canvas.TextOut(rect.Left + image_height + 6, rect.Top + y0 + h2 + 2, info->Tab);
}

void TfrmMirelo::lbComponentsMouseDown(TMouseButton button, int x, int y) {
  if (button != TMouseButton::mbLeft) {
    // Other buttons select the row below the mouse, so that the popup menu acts on it. A point
    // below the last row gives -1 and selects nothing.
    lbComponents->SetItemIndex(lbComponents->ItemAtPos(TPoint{x, y}, true));
    return;
  }
  Dragging = true;
  Screen().SetCursor(crDrag);
  ReleaseCapture();
  // With the capture, moves and the button's release reach the list even when the pointer is over
  // the designed form.
  SetCaptureControl(lbComponents);
}

void TfrmMirelo::lbComponentsMouseMove() {
  if (!Dragging) return;
  Screen().SetCursor(IsMouseAllowedToClick() ? crDrag : crNo);
}

void TfrmMirelo::lbComponentsMouseUp() {
  if (!Dragging) return;
  Screen().SetCursor(crDefault);
  // The drag ends before CreateComponent, which lets messages run: a mouse move handled then finds
  // Dragging false and returns.
  Dragging = false;
  ReleaseCapture();
  // A release over the list itself is an ordinary click and creates nothing.
  if (IsMouseAllowedToClick()) {
    if (TComponentInfo* info = SelectedItem()) CreateComponent("", info);
  }
}

void TfrmMirelo::lbComponentsDblClick(TComponent* /*sender*/) {
  // The enabling follows the selection the click just made.
  ActionList->UpdateActions();
  actAddToForm->Execute();
}

// ---------------------------------------------------------------- views

void TfrmMirelo::SortComponentList() {
  if (SortOrder == soName) {
    ComponentList->Sort();
  } else {
    ComponentList->CustomSort([](const TStringList& list, int a, int b) {
      const auto* first = static_cast<const TComponentInfo*>(list.Objects(a));
      const auto* second = static_cast<const TComponentInfo*>(list.Objects(b));
      // ScanIndex counts through the palette tab by tab and tool by tool, so this order is the one
      // the IDE shows.
      if (first->ScanIndex != second->ScanIndex)
        return first->ScanIndex < second->ScanIndex ? -1 : 1;
      return list[a].compare(list[b]);
    });
  }
}

void TfrmMirelo::FillView(const std::string& mask) {
  TStringList& items = lbComponents->Items();
  items.Clear();
  if (!IsSpecialView(mask)) {
    // Name masks list in name order whatever SortOrder says; the chosen order applies to the view
    // of a single tab.
    ComponentList->Sort();
    if (mask.empty()) MaskString.clear();
    const bool wildcard = HasWildcard(mask);
    // Users type names without the class prefix. With the prefix "T", the mask "bu" becomes "TBU"
    // and finds TButton, and "*box" becomes "T*BOX".
    const std::string pattern = Upper(class_prefix_) + Upper(mask);
    for (int i = 0; i < ComponentList->Count(); ++i) {
      const std::string name = Upper((*ComponentList)[i]);
      // A plain mask needs to fit only the start of the name, but a wildcard mask has to cover all
      // of it: "T*BOX" finds TCheckBox, and a longer name needs a star at the end.
      const bool matches = wildcard ? MaskMatches(name, pattern) : StartsWith(name, pattern);
      if (matches) items.AddObject((*ComponentList)[i], ComponentList->Objects(i));
    }
    std::string caption = mask.empty() ? "All Components" : "Mask: " + mask;
    if (!mask.empty() && !wildcard) caption += "...";
    lbMask->SetCaption(caption);
  } else {
    MaskString.clear();
    if (mask[0] == '@' || mask[0] == '#') {
      TAutoSaveStringList* usage = mask[0] == '@' ? MUList : RUList;
      // Mostly used entries are Name=Count, recently used ones plain names.
      const auto entry_name = [&](int i) { return mask[0] == '@' ? usage->Names(i) : (*usage)[i]; };
      // Names no longer in the palette leave the usage list when its view is opened. Counting down
      // keeps the lower indexes valid while entries are deleted, and afterwards the view has one
      // row for each entry, in the same order.
      for (int i = usage->Count() - 1; i >= 0; --i)
        if (ComponentList->IndexOf(entry_name(i)) < 0) usage->Delete(i);
      for (int i = 0; i < usage->Count(); ++i) {
        const std::string name = entry_name(i);
        const int at = ComponentList->IndexOf(name);
        if (at >= 0) items.AddObject(name, ComponentList->Objects(at));
      }
      lbMask->SetCaption(mask[0] == '@' ? "Mostly used" : "Recently used");
    } else {
      SortComponentList();
      const std::string tab = mask.substr(1);
      for (int i = 0; i < ComponentList->Count(); ++i) {
        const auto* info = static_cast<const TComponentInfo*>(ComponentList->Objects(i));
        if (info->Tab == tab) items.AddObject((*ComponentList)[i], ComponentList->Objects(i));
      }
      lbMask->SetCaption(tab);
    }
  }
}

void TfrmMirelo::FilterComponentList(const std::string& mask, bool focus) {
  TStringList& items = lbComponents->Items();
  // The selection and the scroll position are kept as row numbers, not names, so a different view
  // keeps the place and not the component.
  const int selected = lbComponents->ItemIndex();
  const int top = lbComponents->TopIndex();
  items.BeginUpdate();
  try {
    FillView(mask);
  } catch (...) {
    // Balances BeginUpdate before the error goes on; without it the list would stay frozen.
    // ActiveMask keeps its old value.
    items.EndUpdate();
    throw;
  }
  ActiveMask = mask;
  // The list shows its new items once the update ends; the selection is
  // restored on them.
  items.EndUpdate();

  lbComponents->SetTopIndex(top);
  lbComponents->SetItemIndex(selected);
  // When the remembered row does not exist any more, the first one is selected, so keyboard
  // commands have a component to act on.
  if (lbComponents->ItemIndex() < 0 && lbComponents->Count() > 0) lbComponents->SetItemIndex(0);
  StatusBar1->Panels(0).SetText(Format("%d component(s)", lbComponents->Count()));
  if (focus) {
    // A hidden window may refuse the focus. The view is complete by then, so the error is dropped.
    try {
      lbComponents->SetFocus();
    } catch (...) {
    }
  }
}

void TfrmMirelo::OnLetterClick(TComponent* sender) {
  auto* letter_button = dynamic_cast<TSpeedButton*>(sender);
  if (letter_button == nullptr || letter_button->Caption().empty()) return;
  // Drops the text typed earlier, so the next key starts a new mask instead of adding to the old
  // one.
  MaskString.clear();
  FilterComponentList(letter_button->Caption().substr(0, 1), true);
}

void TfrmMirelo::UpdateLetterButtons() {
  bool marked[26] = {};
  for (int i = 0; i < ComponentList->Count(); ++i) {
    // The character after the class prefix names the letter.
    const std::string name = Lower((*ComponentList)[i]);
    const size_t at = class_prefix_.size();
    // With the prefix "T", "tbutton" has 'b' at position 1 and marks index 1. A name that is too
    // short or has no letter there marks nothing.
    if (name.size() > at && name[at] >= 'a' && name[at] <= 'z') marked[name[at] - 'a'] = true;
  }
  for (int letter = 0; letter < 26; ++letter)
    if (letter_buttons_[letter] != nullptr) letter_buttons_[letter]->SetEnabled(marked[letter]);
}

void TfrmMirelo::BuildPaletteMenu() {
  if (SortOrder == soName) {
    CategoryList->Sort();
  } else {
    CategoryList->CustomSort([](const TStringList& list, int a, int b) {
      // The object slots hold scan numbers put there by LoadComponentList, so they are compared as
      // integers and never followed as pointers.
      const auto first = reinterpret_cast<intptr_t>(list.Objects(a));
      const auto second = reinterpret_cast<intptr_t>(list.Objects(b));
      if (first != second) return first < second ? -1 : 1;
      return list[a].compare(list[b]);
    });
  }
  CategoriesMenu->Items()->Clear();
  for (int n = 1; n <= CategoryList->Count(); ++n) {
    auto* category = new TMenuItem(nullptr);
    category->SetImageIndex(-1);
    category->SetCaption((*CategoryList)[n - 1]);
    category->OnClick = [this](TComponent* sender) { OnCategoryClick(sender); };
    // Items 33, 66 and so on begin a new column, so a long menu still fits on the screen.
    if (n % 33 == 0) category->SetBreak(TMenuBreak::mbBarBreak);
    CategoriesMenu->Items()->Add(category);
  }
  auto* configure = new TMenuItem(nullptr);
  configure->SetAction(actConfigPalette);
  // The tag marks the one entry that is not a category, and CategoriesMenuPopup leaves its picture
  // alone.
  configure->SetTag(-1);
  CategoriesMenu->Items()->Add(configure);
}

void TfrmMirelo::CategoriesMenuPopup(TComponent* /*sender*/) {
  TMenuItem* items = CategoriesMenu->Items();
  for (int i = 0; i < items->Count(); ++i) {
    TMenuItem* category = items->Items(i);
    if (category->Tag() == -1) continue;
    // Set anew at each opening, because the recent tabs change without the menu being rebuilt.
    category->SetImageIndex(RUTabsList->IndexOf(category->Caption()) >= 0 ? kImgRecentTab : -1);
  }
}

void TfrmMirelo::OnCategoryClick(TComponent* sender) {
  auto* category = dynamic_cast<TMenuItem*>(sender);
  if (category == nullptr) return;
  const std::string caption = category->Caption();
  std::string ignored;
  // Opens the same tab in the IDE's palette and records it as recently used; no tool is selected.
  SelectTool(caption, -1, ignored);
  FilterComponentList("$" + caption, true);
}

void TfrmMirelo::ShowCategory(int direction) {
  const int count = CategoryList->Count();
  if (count == 0) return;
  int index;
  if (!ActiveMask.empty() && ActiveMask[0] == '$') {
    const int current = CategoryList->IndexOf(ActiveMask.substr(1));
    if (current < 0) {
      // The shown tab is gone, so going forward starts at the first category and going back at the
      // last, as from any other view.
      index = direction > 0 ? 0 : count - 1;
    } else {
      // Adding count keeps the sum from going below zero. With 5 categories, going back from 0
      // gives (0 - 1 + 5) % 5 = 4, and going on from 4 gives 10 % 5 = 0.
      index = (current + direction + count) % count;
    }
  } else {
    index = direction > 0 ? 0 : count - 1;
  }
  // Changes the list's view alone: the IDE's palette stays on its tab, and the tab is not counted
  // as recently used.
  FilterComponentList("$" + (*CategoryList)[index], true);
}

void TfrmMirelo::SetSortOrder(TSortOrder value) {
  SortOrder = value;
  // The menu follows the order as well as the view. LoadSettings can assign the field directly
  // because FormCreate calls Refresh afterwards.
  BuildPaletteMenu();
  FilterComponentList(ActiveMask, true);
}

void TfrmMirelo::SetLetterBoxAlignment(uint8_t value) {
  LetterBoxAlignment = value;
  // Any value other than lbLeft counts as right, so a damaged setting still gives a valid layout.
  if (value != lbLeft) {
    mnuLBRight->SetChecked(true);
    mnuLBLeft->SetChecked(false);
    pnlTool->SetAlign(TAlign::alRight);
    // The spacer sits on the side facing the list, so it changes sides together with the column.
    bvTool->SetAlign(TAlign::alLeft);
  } else {
    mnuLBLeft->SetChecked(true);
    mnuLBRight->SetChecked(false);
    pnlTool->SetAlign(TAlign::alLeft);
    bvTool->SetAlign(TAlign::alRight);
  }
}

void TfrmMirelo::SetAutoScrollLetterBox(bool value) {
  AutoScrollLetterBox = value;
  PageScroller->SetAutoScroll(value);
}

void TfrmMirelo::SetMaskResetDelay(int value) { MaskResetDelay = value; }

void TfrmMirelo::lbComponentsKeyPress(char& key) {
  // Enter and Space are never part of a mask. Enter is the shortcut that adds the selected
  // component to the form.
  if (key == '\r' || key == ' ') return;
  const char typed = key;
  // A zero key tells the class library the key is used up, so the list box does not run its own
  // search for it.
  key = '\0';
  const uint32_t now = GetTickCount();
  // Seconds become milliseconds in 64 bits: 5 gives 5000, and a huge setting such as 5000000 would
  // overflow 32 bits. A negative delay counts as 0.
  const uint64_t delay = static_cast<uint64_t>(std::max(MaskResetDelay, 0)) * 1000;
  if (static_cast<uint32_t>(now - LastMaksInputTickCount) > delay) MaskString.clear();
  LastMaksInputTickCount = now;
  // Kept so that a key that would leave no match can be taken back.
  const std::string previous = MaskString;
  if (typed == '\b') {
    // Deleting the last character goes back to the full list.
    if (!MaskString.empty()) MaskString.pop_back();
    if (MaskString.empty()) {
      actShowAll->Execute();
      return;
    }
  } else {
    // The matcher counts positions in a byte.
    if (MaskString.size() >= 254) return;
    MaskString += typed;
  }
  // A mask with a wildcard is accepted without looking for a match, since it may still be
  // incomplete; its view can be empty.
  bool accepted = HasWildcard(MaskString);
  if (!accepted) {
    const std::string prefix = Upper(class_prefix_) + Upper(MaskString);
    for (int i = 0; i < ComponentList->Count() && !accepted; ++i)
      accepted = StartsWith(Upper((*ComponentList)[i]), prefix);
  }
  if (accepted) {
    FilterComponentList(MaskString, true);
  } else {
    // No name starts this way, so the key is ignored and the rows stay as they are. With "but"
    // typed, an 'x' leaves the mask at "but".
    MaskString = previous;
  }
}

void TfrmMirelo::lbComponentsKeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_ESCAPE) {
    actShowAll->Execute();
    return;
  }
  if ((shift & ssShift) != 0 && (key == VK_UP || key == VK_DOWN)) {
    if (key == VK_UP) {
      actPreviousTab->Execute();
    } else {
      actNextTab->Execute();
    }
    // Uses the key up, so the list does not also move its selection by a row.
    key = 0;
  }
}

void TfrmMirelo::lbMaskMouseDown(TMouseButton button, int x, int y) {
  if (button != TMouseButton::mbLeft) return;
  // The underline is taken off by hand, because the popup takes over the mouse before the label
  // sees it leave.
  lbMaskMouseLeave(lbMask);
  const TPoint point = lbMask->ClientToScreen(TPoint{x, y});
  CategoriesMenu->SetPopupComponent(lbMask);
  CategoriesMenu->Popup(point.X - 5, point.Y - 5);
}

void TfrmMirelo::lbMaskMouseEnter(TComponent* /*sender*/) {
  lbMask->Font().SetStyle(fsBold | fsUnderline);
}

void TfrmMirelo::lbMaskMouseLeave(TComponent* /*sender*/) { lbMask->Font().SetStyle(fsBold); }

void TfrmMirelo::mnuLBLeftClick(TComponent* /*sender*/) { SetLetterBoxAlignment(lbLeft); }

void TfrmMirelo::mnuLBRightClick(TComponent* /*sender*/) { SetLetterBoxAlignment(lbRight); }

// ---------------------------------------------------------------- usage lists

void TfrmMirelo::SortMUList() {
  // Counts that are not numbers rank as 0 here; recording a use of such an
  // entry is what reports them.
  MUList->CustomSort([](const TStringList& list, int a, int b) {
    const int first = StrToIntDef(list.ValueFromIndex(a), 0);
    const int second = StrToIntDef(list.ValueFromIndex(b), 0);
    // The highest count comes first and equal counts go by name, so cutting at the end drops the
    // least used.
    if (first != second) return first > second ? -1 : 1;
    return list.Names(a).compare(list.Names(b));
  });
}

void TfrmMirelo::RecordUse(const std::string& name) {
  const int at = MUList->IndexOfName(name);
  if (at < 0) {
    MUList->Add(name + "=1");
  } else {
    // Raises when the count is not a number, which ends the recording before the recent list is
    // touched.
    const int count = StrToInt(MUList->ValueFromIndex(at));
    // A count of 99999 is not raised any further; "TEdit=4" becomes "TEdit=5".
    if (count != 99999) MUList->SetValue(name, IntToStr(count + 1));
  }
  SortMUList();
  // At most one entry was added, so one deletion is enough. After the sort, index MUCount is the
  // first one past the limit: with 30, the 31st entry goes.
  if (MUList->Count() > MUCount && MUCount >= 0) MUList->Delete(MUCount);

  // Taking the old entry out before inserting at the front keeps each name once: using C turns A,
  // B, C into C, A, B.
  if (const int recent = RUList->IndexOf(name); recent >= 0) RUList->Delete(recent);
  RUList->Insert(0, name);
  if (RUList->Count() > RUCount && RUCount >= 0) RUList->Delete(RUCount);
}

void TfrmMirelo::RecordTab(const std::string& tab) {
  if (const int at = RUTabsList->IndexOf(tab); at >= 0) RUTabsList->Delete(at);
  RUTabsList->Insert(0, tab);
  // A limit of 0 empties the list, and a negative one counts as 0.
  while (RUTabsList->Count() > std::max(RUTabsCount, 0))
    RUTabsList->Delete(RUTabsList->Count() - 1);
}

void TfrmMirelo::MULockUnlock(const std::string& name, bool lock) {
  const int at = MUList->IndexOfName(name);
  if (lock) {
    if (at < 0) {
      // A component that was never used can be locked too; it then enters the list with the locked
      // count.
      MUList->Add(name + "=" + kLockedCount);
    } else {
      MUList->SetValue(name, kLockedCount);
    }
  } else if (at >= 0) {
    // An empty count text would delete the entry when set; such an entry
    // (damaged) is passed over.
    std::string count = "1";
    // The list is sorted by falling count, so the first entry that is not locked has the highest
    // ordinary count. The unlocked component takes that count and stays near the top; with no such
    // entry it gets 1.
    for (int i = 0; i < MUList->Count(); ++i) {
      const std::string text = MUList->ValueFromIndex(i);
      if (text != kLockedCount && !text.empty()) {
        count = text;
        break;
      }
    }
    MUList->SetValue(name, count);
  }
  SortMUList();
  // Written to its file at once, so a lock outlives a session that does not end normally.
  MUList->Save();
  FilterComponentList(ActiveMask, true);
}

namespace {

void TrimTo(TStringList& list, int limit) {
  // A negative limit empties the list; without this the loop would go on deleting from an empty
  // one.
  limit = std::max(limit, 0);
  while (list.Count() > limit) list.Delete(list.Count() - 1);
}

}  // namespace

void TfrmMirelo::SetMUCount(int value) {
  MUCount = value;
  // The list is kept sorted by falling count, so lowering the limit drops the least used entries
  // at once.
  TrimTo(*MUList, value);
}

void TfrmMirelo::SetRUCount(int value) {
  RUCount = value;
  // New names are inserted at the front, so the oldest ones are dropped here.
  TrimTo(*RUList, value);
}

void TfrmMirelo::SetRUTabsCount(int value) {
  RUTabsCount = value;
  TrimTo(*RUTabsList, value);
}

void TfrmMirelo::LoadSettings() {
  if (BaseKey.empty()) return;
  TRegistry registry;
  registry.SetRootKey(RegRoot::kCurrentUser);
  // The second argument lets the key be created. On a first run it is empty, and the reads below
  // fall back one by one.
  if (!registry.OpenKey(BaseKey, true)) return;
  // A limit below 0 is a damaged value and reads as missing.
  const auto read_count = [&](const char* name) {
    const int value = registry.ReadInteger(name);
    if (value < 0) throw Exception(Format("Invalid value for '%s'", name));
    return value;
  };
  try {
    // Keeps the low byte, as the field is one byte wide: a stored 257 reads as 1. A missing value
    // leaves the default set in FormCreate.
    SortOrder = static_cast<uint8_t>(registry.ReadInteger("SortOrder") & 0xFF);
  } catch (const std::exception&) {
  }
  try {
    SetLetterBoxAlignment(static_cast<uint8_t>(registry.ReadInteger("LetterBoxAlignment") & 0xFF));
  } catch (const std::exception&) {
    SetLetterBoxAlignment(lbLeft);
  }
  // Each value has a try of its own, so one missing or damaged entry does not cost the others.
  try {
    SetMUCount(read_count("MUCount"));
  } catch (const std::exception&) {
    SetMUCount(30);
  }
  try {
    SetRUCount(read_count("RUCount"));
  } catch (const std::exception&) {
    SetRUCount(10);
  }
  try {
    SetRUTabsCount(read_count("RUTabsCount"));
  } catch (const std::exception&) {
    SetRUTabsCount(10);
  }
  try {
    // A missing value leaves the 5 seconds set in FormCreate.
    MaskResetDelay = read_count("MaskResetDelay");
  } catch (const std::exception&) {
  }
  try {
    actToggleLetters->SetChecked(registry.ReadBool("LetterBox"));
  } catch (const std::exception&) {
    actToggleLetters->SetChecked(true);
  }
  try {
    SetAutoScrollLetterBox(registry.ReadBool("AutoScrollLetterBox"));
  } catch (const std::exception&) {
    SetAutoScrollLetterBox(true);
  }
  registry.CloseKey();
}

void TfrmMirelo::SaveSettings() {
  if (BaseKey.empty()) return;
  TRegistry registry;
  registry.SetRootKey(RegRoot::kCurrentUser);
  if (!registry.OpenKey(BaseKey, true)) return;
  // Names and types have to agree with LoadSettings; a value it cannot read falls back to its
  // default at the next start.
  registry.WriteInteger("SortOrder", SortOrder);
  registry.WriteInteger("LetterBoxAlignment", LetterBoxAlignment);
  registry.WriteInteger("MUCount", MUCount);
  registry.WriteInteger("RUCount", RUCount);
  registry.WriteInteger("RUTabsCount", RUTabsCount);
  registry.WriteInteger("MaskResetDelay", MaskResetDelay);
  registry.WriteBool("LetterBox", actToggleLetters->Checked());
  registry.WriteBool("AutoScrollLetterBox", AutoScrollLetterBox);
  registry.CloseKey();
}

// ---------------------------------------------------------------- actions

void TfrmMirelo::ActionListUpdate(TBasicAction* /*action*/, bool& handled) {
  // Tells the class library that the update is done here, for all the actions at once.
  handled = true;
  if (MUList == nullptr) return;  // the window was not made whole
  TComponentInfo* selected = SelectedItem();
  const bool usage_view = !ActiveMask.empty() && (ActiveMask[0] == '@' || ActiveMask[0] == '#');
  if (selected != nullptr) {
    actUnlock->SetEnabled(MUList->IndexOfName(selected->Name) >= 0 &&
                          MUList->Value(selected->Name) == kLockedCount);
    // With a row selected, exactly one of lock and unlock is enabled, so the popup menu offers
    // just the one that applies.
    actLock->SetEnabled(!actUnlock->Enabled());
    actRemove->SetEnabled(usage_view);
  } else {
    actUnlock->SetEnabled(false);
    actLock->SetEnabled(false);
    actRemove->SetEnabled(false);
  }
  // In a tab's view the selected component is already shown in its category, so there is nowhere
  // to jump.
  actChangeCategory->SetEnabled(selected != nullptr &&
                                (ActiveMask.empty() || ActiveMask[0] != '$'));
  actAddToForm->SetEnabled(selected != nullptr);
  actClear->SetEnabled((ActiveMask == "@" && MUList->Count() > 0) ||
                       (ActiveMask == "#" && RUList->Count() > 0));
  actHelpEx->SetEnabled(selected != nullptr);
}

void TfrmMirelo::ComponentsMenuPopup(TComponent* sender) {
  try {
    auto* menu = dynamic_cast<TPopupMenu*>(sender);
    if (menu == nullptr) return;
    // Brings the enabling up to date first, since the loop below turns it into visibility.
    ActionList->UpdateActions();
    TComponentInfo* selected = SelectedItem();
    TMenuItem* items = menu->Items();
    for (int i = 0; i < items->Count(); ++i) {
      TMenuItem* menu_item = items->Items(i);
      auto* action = dynamic_cast<TAction*>(menu_item->Action());
      // Separators have no action and stay as they are.
      if (action == nullptr) continue;
      menu_item->SetVisible(action->Enabled());
      std::string argument;
      if (selected != nullptr)
        argument = action == actChangeCategory ? selected->Tab : selected->Name;
      // Built from the action's caption, which still has its "%s"; the item's own caption was
      // already filled at the last opening. With TEdit selected, "Unlock %s" becomes "Unlock
      // TEdit".
      menu_item->SetCaption(FormatCaption(action->Caption(), argument));
    }
  } catch (...) {
  }
}

void TfrmMirelo::actShowAllExecute(TComponent* /*sender*/) { FilterComponentList("", true); }
void TfrmMirelo::actShowMUExecute(TComponent* /*sender*/) { FilterComponentList("@", true); }
void TfrmMirelo::actShowRUExecute(TComponent* /*sender*/) { FilterComponentList("#", true); }

void TfrmMirelo::actToggleLettersExecute(TComponent* /*sender*/) {
  actToggleLetters->SetChecked(!actToggleLetters->Checked());
  pnlTool->SetVisible(actToggleLetters->Checked());
}

void TfrmMirelo::actRefreshExecute(TComponent* /*sender*/) { Refresh(); }

void TfrmMirelo::actConfigPaletteExecute(TComponent* /*sender*/) {
  TForm* main_form = Application().MainForm();
  if (main_form == nullptr) return;
  auto* command =
      dynamic_cast<TBasicAction*>(main_form->FindComponent(ide::kComponentPaletteCommand));
  // A host without the palette dialog: the command does nothing.
  if (command == nullptr) return;
  // The palette may differ after the dialog, so the components are scanned again.
  if (command->Execute()) Refresh();
}

void TfrmMirelo::actAboutExecute(TComponent* /*sender*/) {
  std::unique_ptr<TfrmAbout> about(new TfrmAbout(&Application()));
  about->ShowModal();
}

void TfrmMirelo::actOptionsExecute(TComponent* /*sender*/) {
  std::unique_ptr<TfrmOptions> options(new TfrmOptions(&Application()));
  options->seMUCount->SetPosition(MUCount);
  options->seRUCount->SetPosition(RUCount);
  options->seRUTabsCount->SetPosition(RUTabsCount);
  options->seMaskResetDelay->SetPosition(MaskResetDelay);
  options->cbAutoscrollLetterBox->SetChecked(AutoScrollLetterBox);
  options->rbOrderByName->SetChecked(SortOrder == soName);
  options->rbOriginalOrder->SetChecked(SortOrder == soOriginal);
  // The dialog worked on copies, so leaving it any other way than with OK changes no setting.
  if (options->ShowModal() != mrOk) return;
  // The three limits trim their lists at once, before the view is filled again below.
  SetMUCount(options->seMUCount->Position());
  SetRUCount(options->seRUCount->Position());
  SetRUTabsCount(options->seRUTabsCount->Position());
  SetMaskResetDelay(options->seMaskResetDelay->Position());
  SetAutoScrollLetterBox(options->cbAutoscrollLetterBox->Checked());
  if (options->rbOrderByName->Checked()) {
    SetSortOrder(soName);
  } else if (options->rbOriginalOrder->Checked()) {
    SetSortOrder(soOriginal);
  }
  SaveSettings();
  FilterComponentList(ActiveMask, true);
}

void TfrmMirelo::actLockExecute(TComponent* /*sender*/) {
  if (TComponentInfo* selected = SelectedItem()) MULockUnlock(selected->Name, true);
}

void TfrmMirelo::actUnlockExecute(TComponent* /*sender*/) {
  if (TComponentInfo* selected = SelectedItem()) MULockUnlock(selected->Name, false);
}

void TfrmMirelo::actClearExecute(TComponent* /*sender*/) {
  if (ActiveMask.empty()) return;
  if (ActiveMask[0] == '@') {
    MUList->Clear();
  } else if (ActiveMask[0] == '#') {
    RUList->Clear();
  } else {
    return;
  }
  // Fills the open view again from the emptied list, so its rows disappear as well.
  FilterComponentList(ActiveMask, true);
}

void TfrmMirelo::actRemoveExecute(TComponent* /*sender*/) {
  if (ActiveMask.empty() || (ActiveMask[0] != '@' && ActiveMask[0] != '#')) return;
  TAutoSaveStringList* usage = ActiveMask[0] == '@' ? MUList : RUList;
  const int index = lbComponents->ItemIndex();
  // The row number serves as the index into the usage list, which is why FillView drops unknown
  // names before it adds rows.
  if (index < 0 || index >= usage->Count()) return;
  usage->Delete(index);
  usage->Save();
  FilterComponentList(ActiveMask, true);
}

void TfrmMirelo::actHelpExExecute(TComponent* /*sender*/) {
  TComponentInfo* selected = SelectedItem();
  if (selected == nullptr) return;
#if QUZ_IDE_VERSION >= 6
  if (ide::IDesignEnvironment* environment = DesignEnvironment())
    environment->ShowHelp(selected->Name);
#else
  if (auto delphi_ide = ide::DelphiIDE()) delphi_ide->ShowHelp(selected->Name);
#endif
}

void TfrmMirelo::actAddToFormExecute(TComponent* /*sender*/) {
  // Passing the type name takes the form editor's way in CreateComponent, not the simulated click.
  if (TComponentInfo* selected = SelectedItem()) CreateComponent(selected->Name, selected);
  try {
    // Creating brought the designed form forward; taking the focus back lets the user add another
    // component from the keyboard.
    lbComponents->SetFocus();
  } catch (...) {
  }
}

void TfrmMirelo::actChangeCategoryExecute(TComponent* /*sender*/) {
  TComponentInfo* selected = SelectedItem();
  if (selected == nullptr) return;
  const std::string tab = selected->Tab;
  std::string ignored;
  // Opens the tab in the IDE's palette as well and records it as recently used.
  SelectTool(tab, -1, ignored);
  FilterComponentList("$" + tab, true);
}

void TfrmMirelo::actPreviousTabExecute(TComponent* /*sender*/) { ShowCategory(-1); }
void TfrmMirelo::actNextTabExecute(TComponent* /*sender*/) { ShowCategory(+1); }

void TfrmMirelo::actHelpExecute(TComponent* /*sender*/) {
  const std::filesystem::path module(AppFileName);
  // The help file is expected in the folder of the package's own library.
  ShellOpen((module.parent_path() / "Mirelo.hlp").string());
}

}  // namespace quz::mirelo
