// Common controls: tool bars and their buttons, the status bar, the page
// scroller, up-down buttons and the tab control.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ActnList.h"
#include "Controls.h"
#include "StringList.h"

namespace quz {

class TImageList;
class TPopupMenu;

class TToolBar : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TToolBar(TComponent* owner);
  bool Flat() const noexcept { return flat_; }
  void SetFlat(bool flat);
  TImageList* Images() const noexcept { return images_; }
  void SetImages(TImageList* images);
  int ButtonWidth() const noexcept { return button_width_; }
  int ButtonHeight() const noexcept { return button_height_; }
  void SetButtonSize(int width, int height);
  // The buttons in the order they were put on the bar.
  int ButtonCount() const;

 protected:
  TPoint AutoSizeExtent() const override;

 private:
  friend class TToolButton;
  bool flat_ = false;
  TImageList* images_ = nullptr;
  int button_width_ = 23;
  int button_height_ = 22;
};

enum class TToolButtonStyle : uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator };

// A button of a tool bar (its parent). Linked to an action it shows the
// action's image, hint, enabling and check mark and runs it; the drop-down
// style has an arrow that opens DropdownMenu.
class TToolButton : public TControl, private TActionClient {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TToolButton(TComponent* owner);
  ~TToolButton() override;

  TBasicAction* Action() const noexcept { return action_; }
  void SetAction(TBasicAction* action);
  TToolButtonStyle Style() const noexcept { return style_; }
  void SetStyle(TToolButtonStyle style);
  TPopupMenu* DropdownMenu() const noexcept { return dropdown_; }
  void SetDropdownMenu(TPopupMenu* menu) noexcept { dropdown_ = menu; }
  int ImageIndex() const noexcept { return image_index_; }
  void SetImageIndex(int index);
  bool Down() const noexcept { return down_; }
  void SetDown(bool down);
  // Check style: the button may stand up with none of its group down.
  bool AllowAllUp() const noexcept { return allow_all_up_; }
  void SetAllowAllUp(bool allow) noexcept { allow_all_up_ = allow; }
  void Click() override;
  // Opens the drop-down menu below the button, as its arrow does.
  void OpenDropdown();

 private:
  void ActionChanged() override;
  void ActionGone() override;
  void Sync();
  TBasicAction* action_ = nullptr;
  TToolButtonStyle style_ = TToolButtonStyle::tbsButton;
  TPopupMenu* dropdown_ = nullptr;
  int image_index_ = -1;
  bool down_ = false;
  bool allow_all_up_ = false;
};

class TStatusPanel {
 public:
  int Width() const noexcept { return width_; }
  void SetWidth(int width);
  const std::string& Text() const noexcept { return text_; }
  void SetText(std::string_view text);

 private:
  friend class TStatusBar;
  class TStatusBar* bar_ = nullptr;
  int width_ = 50;
  std::string text_;
};

class TStatusBar : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TStatusBar(TComponent* owner);
  ~TStatusBar() override;
  int PanelCount() const noexcept { return static_cast<int>(panels_.size()); }
  TStatusPanel& Panels(int index) { return *panels_.at(static_cast<size_t>(index)); }
  TStatusPanel& AddPanel();
  void PanelsChanged();

 private:
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
};

enum class TPageScrollerOrientation : uint8_t { soHorizontal, soVertical };

// Scrolls one control that is larger than itself, with arrow buttons at the
// ends instead of a scroll bar. With AutoScroll the arrows scroll while the
// mouse rests on them; without, while they are held down.
class TPageScroller : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TPageScroller(TComponent* owner);
  ~TPageScroller() override;
  TWinControl* Control() const noexcept { return control_; }
  void SetControl(TWinControl* control);
  TPageScrollerOrientation Orientation() const noexcept { return orientation_; }
  void SetOrientation(TPageScrollerOrientation orientation);
  bool AutoScroll() const noexcept { return auto_scroll_; }
  void SetAutoScroll(bool auto_scroll);
  int Position() const;
  void SetPosition(int position);
  // Pixels moved per step of an arrow.
  int ButtonSize() const noexcept { return button_size_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> p_;
  TWinControl* control_ = nullptr;
  TPageScrollerOrientation orientation_ = TPageScrollerOrientation::soHorizontal;
  bool auto_scroll_ = false;
  int button_size_ = 12;
};

class TEdit;

// Two arrow buttons that step a position between Min and Max and show it in
// the associated edit (an edit typed into moves the position, clamped).
class TUpDown : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TUpDown(TComponent* owner);
  ~TUpDown() override;
  TEdit* Associate() const noexcept { return associate_; }
  // Places the buttons at the edit's right edge.
  void SetAssociate(TEdit* edit);
  int Min() const noexcept { return min_; }
  int Max() const noexcept { return max_; }
  void SetMin(int min);
  void SetMax(int max);
  int Position() const;
  void SetPosition(int position);  // clamped to Min .. Max
  bool Wrap() const noexcept { return wrap_; }
  void SetWrap(bool wrap) noexcept { wrap_ = wrap; }
  // One step up (+1) or down (-1), as a click on an arrow.
  void Step(int direction);
  TNotifyEvent OnChanging;

 private:
  void Show(int position);
  TEdit* associate_ = nullptr;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  bool wrap_ = false;
};

// A row of tabs. Setting TabIndex from code fires no OnChange, as with the
// class library's tab control; a click on a tab does.
class TTabControl : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TTabControl(TComponent* owner);
  ~TTabControl() override;
  TStringList& Tabs() noexcept { return tabs_; }
  int TabIndex() const noexcept { return tab_index_; }
  void SetTabIndex(int index);
  TNotifyEvent OnChange;

 private:
  struct Impl;
  std::unique_ptr<Impl> t_;
  TStringList tabs_;
  int tab_index_ = -1;
};

}  // namespace quz
