// TfrmMirelo, the dockable "Components" window ("frmMirelo", owned by the
// application): the palette scan into ComponentList and CategoryList, the
// owner-drawn list with its glyphs, the views (all, mask, letter, mostly and
// recently used, category), the usage lists and the settings, every action,
// menu and timer of the window. The IDE is reached only through ide/.
//
// Ownership: every component below is owned by the form (the letter buttons
// by pnlLetters) and freed with it; the two string lists and the three usage
// lists are the form's and are freed in FormDestroy; the TComponentInfo
// records belong to ComponentList. lbComponents' items borrow the records.
// Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ide/DeskUtil.h uses TClass without including its home; Component.h first.
#include "Component.h"
#include "DockForm.h"
#include "StringList.h"

namespace quz {
class TToolBar;
class TToolButton;
class TPanel;
class TBevel;
class TLabel;
class TSpeedButton;
class TListBox;
class TPageScroller;
class TStatusBar;
class TTimer;
class TActionList;
class TAction;
class TBasicAction;
class TPopupMenu;
class TMenuItem;
class TImageList;
class TBitmap;
class IniFile;
}  // namespace quz

namespace quz::ide {
class IDesignEnvironment;
class TIAddInNotifier;
}  // namespace quz::ide

namespace quz::mirelo {

class TAutoSaveStringList;

enum TLetterBoxAlignment : uint8_t { lbLeft = 0, lbRight = 1 };
enum TSortOrder : uint8_t { soName = 0, soOriginal = 1 };

// A record's ImageIndex before its glyph is made.
inline constexpr int kNoImageYet = 65535;
// The count that marks a locked entry of the mostly used list.
inline constexpr const char* kLockedCount = "99999";

// One palette tool.
class TComponentInfo {
 public:
  TComponentInfo(std::string name, std::string tab, int tool_index, int image_index, int scan_index)
      : ScanIndex(scan_index),
        Name(std::move(name)),
        Tab(std::move(tab)),
        ImageIndex(image_index),
        ToolIndex(tool_index) {}

  int ScanIndex;
  std::string Name;
  std::string Tab;
  int ImageIndex;
  int ToolIndex;
};

class TfrmMirelo;

// The one window; nullptr before the expert makes it and after it goes.
extern TfrmMirelo* frmMirelo;
// The package module's path, read when the library is loaded.
extern std::string AppFileName;
// The settings key below HKEY_CURRENT_USER, set in FormCreate.
extern std::string BaseKey;
// The typed mask, the current view and the time of the last typed key.
extern std::string MaskString;
extern std::string ActiveMask;
extern uint32_t LastMaksInputTickCount;

// The wildcard rule: "*" any run, "?" one character, anything else itself;
// both texts already upper-case.
bool MaskMatches(std::string_view name, std::string_view pattern);

// Unit finalization: the hand cursor's shape back to the system's, the
// globals cleared.
void FinalizeMireloForm();

class TfrmMirelo : public ide::TDockableForm {
 public:
  static const TClassInfo& ClassInfo();
  TClass ClassType() const noexcept override { return &ClassInfo(); }

  // Builds the window as its design does, then runs FormCreate.
  explicit TfrmMirelo(TComponent* owner);
  // Runs FormDestroy; the components go with the form; frmMirelo is cleared.
  ~TfrmMirelo() override;

  void SaveWindowState(IniFile& desktop, bool is_project) override;
  void LoadWindowState(IniFile& desktop) override;

  // Reloads the palette and shows all components; the flag has no effect.
  void Refresh(bool unused = false);
  // Fills the list with a view (see FilterComponentList in the source).
  void FilterComponentList(const std::string& mask, bool focus);

  // The design's components.
  TToolBar* ToolBar;
  TToolButton* tbAll;
  TToolButton* tbMostlyUsed;
  TToolButton* tbRecentlyUsed;
  TToolButton* tbToggleLetterBox;
  TToolButton* tbOptions;
  TToolButton* tbRefresh;
  TToolButton* ToolButton1;
  TPanel* Panel6;
  TLabel* lbMask;
  TSpeedButton* SpeedButton1;
  TSpeedButton* SpeedButton2;
  TBevel* Bevel1;
  TPanel* Panel1;
  TListBox* lbComponents;
  TPanel* pnlTool;
  TBevel* bvTool;
  TPanel* Panel2;
  TPageScroller* PageScroller;
  TPanel* pnlLetters;
  TStatusBar* StatusBar1;
  TTimer* Timer;
  TActionList* ActionList;
  TAction* actShowAll;
  TAction* actShowMU;
  TAction* actShowRU;
  TAction* actToggleLetters;
  TAction* actRefresh;
  TAction* actConfigPalette;
  TAction* actAbout;
  TAction* actOptions;
  TAction* actLock;
  TAction* actUnlock;
  TAction* actClear;
  TAction* actRemove;
  TAction* actHelpEx;
  TAction* actAddToForm;
  TAction* actChangeCategory;
  TAction* actPreviousTab;
  TAction* actNextTab;
  TAction* actHelp;
  TPopupMenu* CategoriesMenu;
  TPopupMenu* ComponentsMenu;
  TPopupMenu* HelpMenu;
  TPopupMenu* LetterBoxMenu;
  TMenuItem* mnuLBLeft;
  TMenuItem* mnuLBRight;
  TImageList* MainImages;
  TImageList* ComponentImages;
  TImageList* ImageList1;

 private:
  class TMyNotifier;

  void CreateComponents();
  void CreateActions();
  void CreateMenus();
  void CreateLetterBox();

  // Life cycle and the designer watch.
  void FormCreate(TComponent* sender);
  void FormDestroy(TComponent* sender);
  void TimerTimer(TComponent* sender);
  void OnPackageEvent();
  void SetForceRefresh(bool value);
  void SubscribePackageEvents();
  void UnsubscribePackageEvents();
  // The watch values of the designer now; each raises when there is none.
  std::string CurrentRootClass();
  std::string CurrentDesignerType();
  ide::IDesignEnvironment* DesignEnvironment();

  // The palette and the list.
  TStringList* ScanPalette();
  void LoadComponentList();
  int AddComponentImageToImageList(const std::string& name);
  void PaintPaletteGlyph(const std::string& name, TBitmap& bitmap);
  void SelectTool(const std::string& tab_name, int tool_index, std::string& tool_name);
  void CreateComponent(std::string type_name, TComponentInfo* info);
  void ShowDesignedForm();
  TComponentInfo* SelectedItem();
  std::string SelectedToolName();
  std::string SelectedTab();
  bool IsMouseAllowedToClick();
  void lbComponentsMeasureItem(int index, int& height);
  void lbComponentsDrawItem(int index, const TRect& rect);
  void lbComponentsMouseDown(TMouseButton button, int x, int y);
  void lbComponentsMouseMove();
  void lbComponentsMouseUp();
  void lbComponentsDblClick(TComponent* sender);

  // Views, letter box and categories.
  // Clears the list and adds the items of a view, with its label.
  void FillView(const std::string& mask);
  void OnLetterClick(TComponent* sender);
  void UpdateLetterButtons();
  void BuildPaletteMenu();
  void OnCategoryClick(TComponent* sender);
  void CategoriesMenuPopup(TComponent* sender);
  void SortComponentList();
  void ShowCategory(int direction);
  void SetSortOrder(TSortOrder value);
  void SetLetterBoxAlignment(uint8_t value);
  void SetAutoScrollLetterBox(bool value);
  void SetMaskResetDelay(int value);
  void lbComponentsKeyPress(char& key);
  void lbComponentsKeyDown(uint16_t& key, TShiftState shift);
  void lbMaskMouseDown(TMouseButton button, int x, int y);
  void lbMaskMouseEnter(TComponent* sender);
  void lbMaskMouseLeave(TComponent* sender);
  void mnuLBLeftClick(TComponent* sender);
  void mnuLBRightClick(TComponent* sender);

  // Usage lists and settings.
  void SortMUList();
  void RecordUse(const std::string& name);
  void RecordTab(const std::string& tab);
  void MULockUnlock(const std::string& name, bool lock);
  void SetMUCount(int value);
  void SetRUCount(int value);
  void SetRUTabsCount(int value);
  void LoadSettings();
  void SaveSettings();

  // Actions and menus.
  void ActionListUpdate(TBasicAction* action, bool& handled);
  void ComponentsMenuPopup(TComponent* sender);
  void actShowAllExecute(TComponent* sender);
  void actShowMUExecute(TComponent* sender);
  void actShowRUExecute(TComponent* sender);
  void actToggleLettersExecute(TComponent* sender);
  void actRefreshExecute(TComponent* sender);
  void actConfigPaletteExecute(TComponent* sender);
  void actAboutExecute(TComponent* sender);
  void actOptionsExecute(TComponent* sender);
  void actLockExecute(TComponent* sender);
  void actUnlockExecute(TComponent* sender);
  void actClearExecute(TComponent* sender);
  void actRemoveExecute(TComponent* sender);
  void actHelpExExecute(TComponent* sender);
  void actAddToFormExecute(TComponent* sender);
  void actChangeCategoryExecute(TComponent* sender);
  void actPreviousTabExecute(TComponent* sender);
  void actNextTabExecute(TComponent* sender);
  void actHelpExecute(TComponent* sender);

  uint32_t ForceRefreshTick = 0;
  bool ForceRefresh = false;
  std::string LastDesignerType;
  std::string LastRootClass;
  TStringList* CategoryList = nullptr;
  TStringList* ComponentList = nullptr;
  TAutoSaveStringList* RUTabsList = nullptr;
  TAutoSaveStringList* RUList = nullptr;
  TAutoSaveStringList* MUList = nullptr;
  bool Dragging = false;
  int RUCount = 0;
  int MUCount = 0;
  uint8_t LetterBoxAlignment = lbLeft;
  bool AutoScrollLetterBox = false;
  uint8_t SortOrder = soName;
  int RUTabsCount = 0;
  int MaskResetDelay = 0;

  TSpeedButton* letter_buttons_[26] = {};
  // The designer environment whose package events OnPackageEvent is
  // subscribed to (the IDE's; nullptr while not subscribed).
  ide::IDesignEnvironment* package_events_ = nullptr;
  // The version-5 add-in notifier, registered while the window lives.
  ide::TIAddInNotifier* notifier_ = nullptr;
  // The IDE's class prefix ("T" unless the IDE says otherwise), read at
  // creation and at every reload: the all view, masks, letters and display
  // names go by it.
  std::string class_prefix_ = "T";
  bool destroyed_ = false;
};

}  // namespace quz::mirelo
