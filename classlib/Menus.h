// Menus: items in a tree, the main menu of a window and pop-up menus. An
// item linked to an action shows the action's caption, image, shortcut,
// check mark, enabling and visibility and runs it when clicked; its own
// Caption and Visible may then be set apart from the action's (a pop-up
// event does so). The Qt menu is built from the items each time it opens,
// so what it shows is always the items' state. Bar breaks start a new column.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ActnList.h"
#include "Component.h"
#include "Controls.h"

class QMenu;
class QMenuBar;

namespace quz {

class TImageList;
class TMenu;

enum class TMenuBreak : uint8_t { mbNone, mbBreak, mbBarBreak };
enum class TMenuAutoFlag : uint8_t { maAutomatic, maManual };

class TMenuItem : public TComponent, private TActionClient {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;  // leaves its parent item and frees its own items

  // "-" makes a separator.
  const std::string& Caption() const noexcept { return caption_; }
  void SetCaption(std::string_view caption);
  bool IsLine() const noexcept { return caption_ == "-"; }

  TBasicAction* Action() const noexcept { return action_; }
  // Takes the action's caption, image, shortcut, check mark, enabling and
  // visibility; nullptr unlinks.
  void SetAction(TBasicAction* action);

  TShortCut ShortCut() const noexcept { return shortcut_; }
  void SetShortCut(TShortCut shortcut);
  bool Checked() const noexcept { return checked_; }
  void SetChecked(bool checked);
  bool RadioItem() const noexcept { return radio_item_; }
  void SetRadioItem(bool radio) noexcept { radio_item_ = radio; }
  int GroupIndex() const noexcept { return group_index_; }
  void SetGroupIndex(int index) noexcept { group_index_ = index; }
  bool Default() const noexcept { return default_; }
  void SetDefault(bool is_default) noexcept { default_ = is_default; }
  TMenuBreak Break() const noexcept { return break_; }
  void SetBreak(TMenuBreak menu_break) noexcept { break_ = menu_break; }
  int ImageIndex() const noexcept { return image_index_; }
  void SetImageIndex(int index) noexcept { image_index_ = index; }
  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool visible) noexcept { visible_ = visible; }
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled) noexcept { enabled_ = enabled; }

  // Sub-items.
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  TMenuItem* Parent() const noexcept { return parent_; }
  // The item's place in its parent, -1 without one.
  int MenuIndex() const;
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the item out without freeing it.
  void Remove(TMenuItem* item);
  int IndexOf(const TMenuItem* item) const;
  // Frees every sub-item.
  void Clear();
  // The menu the item belongs to (through its parents).
  TMenu* GetParentMenu() const;

  // Runs the action, else OnClick.
  void Click();
  TNotifyEvent OnClick;

 private:
  friend class TMenu;
  void ActionChanged() override;
  void ActionGone() override;
  void Changed();
  std::string caption_;
  TBasicAction* action_ = nullptr;
  TShortCut shortcut_ = scNone;
  bool checked_ = false;
  bool radio_item_ = false;
  int group_index_ = 0;
  bool default_ = false;
  TMenuBreak break_ = TMenuBreak::mbNone;
  int image_index_ = -1;
  bool visible_ = true;
  bool enabled_ = true;
  TMenuItem* parent_ = nullptr;
  TMenu* menu_ = nullptr;  // set on the root item of a menu
  std::vector<TMenuItem*> items_;
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  TMenuItem* Items() const noexcept { return items_; }
  TImageList* Images() const noexcept { return images_; }
  void SetImages(TImageList* images) noexcept { images_ = images; }
  TMenuAutoFlag AutoHotkeys() const noexcept { return auto_hotkeys_; }
  void SetAutoHotkeys(TMenuAutoFlag flag) noexcept { auto_hotkeys_ = flag; }
  // The item with that name anywhere in the tree, or nullptr.
  TMenuItem* FindItem(std::string_view name) const;
  // Told after any item of the tree changed.
  virtual void MenuChanged();

  // Fills a Qt menu with `item`'s sub-items as they stand now.
  void BuildQMenu(QMenu* menu, TMenuItem* item) const;

 private:
  TMenuItem* items_;
  TImageList* images_ = nullptr;
  TMenuAutoFlag auto_hotkeys_ = TMenuAutoFlag::maAutomatic;
};

// The menu bar of a form; its top items become the bar's menus.
class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(TComponent* owner);
  ~TMainMenu() override;
  // Shows the menu on `form`'s window (a QMainWindow's bar when the form has
  // one, else a bar on top of the form).
  void AttachTo(TWinControl* form);
  void MenuChanged() override;
  QMenuBar* Bar() const noexcept { return bar_; }

 private:
  struct Impl;
  void Rebuild();
  std::unique_ptr<Impl> m_;
  QMenuBar* bar_ = nullptr;  // the form's widget owns it; cleared when it goes
};

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;
  // Runs OnPopup, updates the linked actions, then shows the menu with its
  // top-left corner at the screen point and returns when it closes (or at
  // once with a popup hook installed, after the hook).
  void Popup(int x, int y);
  TNotifyEvent OnPopup;
  // The component that showed the menu last.
  TComponent* PopupComponent() const noexcept { return popup_component_; }
  void SetPopupComponent(TComponent* component) noexcept { popup_component_ = component; }

  // What happens instead of showing a menu while set (tests, screenshots).
  using TPopupHook = std::function<void(TPopupMenu& menu, int x, int y)>;
  static void SetPopupHook(TPopupHook hook);
  // The menu as Qt shows it, built now from the items (for screenshots).
  // The QMenu stays the popup menu's. A menu with bar breaks holds one
  // QWidgetAction whose widget (object name "quzMenuColumns") has a child
  // widget per column ("quzMenuColumn"), each with a QToolButton per item.
  QMenu* BuildForShow();

 private:
  TComponent* popup_component_ = nullptr;
  QMenu* shown_ = nullptr;
};

}  // namespace quz
