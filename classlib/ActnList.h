// Actions and action lists. An action carries a command's caption, hint,
// image, shortcut, check mark and enabling; menu items and tool buttons
// linked to it show those and run it. The list's OnUpdate runs when the
// application is idle and before a linked menu opens (and whenever
// UpdateActions is called), so that enabling follows the state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"

class QAction;

namespace quz {

class TActionList;
class TImageList;
class TBasicAction;
class TWinControl;

// Shortcuts as the class library encodes them: a virtual key code with
// modifier bits.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;
inline TShortCut ShortCut(uint16_t key, uint16_t modifiers) {
  return static_cast<TShortCut>(key | modifiers);
}
// "Alt+F9", "Ctrl+Enter", "Del": the text menus show.
std::string ShortCutToText(TShortCut shortcut);

using TActionEvent = std::function<void(TBasicAction* action, bool& handled)>;

// Something told when an action changes (menu items, tool buttons).
class TActionClient {
 public:
  virtual ~TActionClient() = default;
  virtual void ActionChanged() = 0;
  virtual void ActionGone() = 0;
};

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* owner);
  ~TBasicAction() override;
  // Runs OnExecute; true when it had one.
  virtual bool Execute();
  // Runs the list's OnUpdate for this action (or its own OnUpdate).
  virtual bool Update();
  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

  void AddClient(TActionClient* client);
  void RemoveClient(TActionClient* client);

 protected:
  void Changed();

 private:
  std::vector<TActionClient*> clients_;
};

class TAction : public TBasicAction {
 public:
  explicit TAction(TComponent* owner);
  ~TAction() override;

  TActionList* ActionList() const noexcept { return action_list_; }
  void SetActionList(TActionList* list);

  const std::string& Caption() const noexcept { return caption_; }
  void SetCaption(std::string_view caption);
  const std::string& Category() const noexcept { return category_; }
  void SetCategory(std::string_view category) { category_ = category; }
  const std::string& Hint() const noexcept { return hint_; }
  void SetHint(std::string_view hint);
  int ImageIndex() const noexcept { return image_index_; }
  void SetImageIndex(int index);
  TShortCut ShortCut() const noexcept { return shortcut_; }
  void SetShortCut(TShortCut shortcut);
  bool Checked() const noexcept { return checked_; }
  void SetChecked(bool checked);
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool visible);
  // When set, Execute inverts the check mark before it runs the handler.
  bool AutoCheck() const noexcept { return auto_check_; }
  void SetAutoCheck(bool auto_check) noexcept { auto_check_ = auto_check; }

  bool Execute() override;  // does nothing and answers false while disabled
  bool Update() override;

  // Makes the shortcut work while the focus is inside `control` (a form).
  // The expert's window and the IDE main form bind their lists this way.
  void BindShortCut(TWinControl* control);

 private:
  TActionList* action_list_ = nullptr;
  std::string caption_;
  std::string category_;
  std::string hint_;
  int image_index_ = -1;
  TShortCut shortcut_ = scNone;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  bool auto_check_ = false;
  std::vector<QAction*> shortcut_actions_;
};

class TActionList : public TComponent {
 public:
  explicit TActionList(TComponent* owner);
  ~TActionList() override;

  int ActionCount() const noexcept { return static_cast<int>(actions_.size()); }
  TAction* Actions(int index) const { return actions_.at(static_cast<size_t>(index)); }
  TImageList* Images() const noexcept { return images_; }
  void SetImages(TImageList* images) noexcept { images_ = images; }

  // Runs OnUpdate once for every action (the first call's `handled` set to
  // true ends nothing: each action gets its call, as the update event is
  // written to recompute all actions at once).
  void UpdateActions();
  // Runs the shortcut's action; true when one of the list's enabled actions
  // has it.
  bool IsShortCut(TShortCut shortcut);
  // Every list alive, for the application's idle update.
  static const std::vector<TActionList*>& All();

  TActionEvent OnUpdate;

 private:
  friend class TAction;
  std::vector<TAction*> actions_;
  TImageList* images_ = nullptr;
};

}  // namespace quz
