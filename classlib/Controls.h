// Controls: the wrapper of one QWidget each, with the class library's
// placement (Left, Top, Width, Height and Align, laid out by the parent as
// the class library does: top, bottom, left, right, then client), visibility,
// fonts, colours, hints, cursors, pop-up menus and the mouse and key events.
//
// Ownership: a control is a TComponent and is freed by its owner (or by
// whoever made it without one). Its widget belongs to the control, which
// deletes it; the widget's Qt parent is the parent control's widget only for
// placement. A widget deleted by Qt first (its parent went) is noticed, and
// the control then has none. No exception leaves an event handler into Qt:
// handlers run in a frame that hands the exception to
// TApplication::HandleException.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "Component.h"
#include "Graphics.h"

class QWidget;

namespace quz {

class TWinControl;
class TPopupMenu;

enum class TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

enum TShiftFlag : uint8_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64
};
using TShiftState = uint8_t;  // an or of TShiftFlag

// Screen cursors, with the class library's numbers.
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crHandPoint = -21;

// Virtual key codes, as key events report them.
inline constexpr uint16_t VK_BACK = 8;
inline constexpr uint16_t VK_TAB = 9;
inline constexpr uint16_t VK_RETURN = 13;
inline constexpr uint16_t VK_SHIFT = 16;
inline constexpr uint16_t VK_CONTROL = 17;
inline constexpr uint16_t VK_MENU = 18;
inline constexpr uint16_t VK_ESCAPE = 27;
inline constexpr uint16_t VK_SPACE = 32;
inline constexpr uint16_t VK_PRIOR = 33;
inline constexpr uint16_t VK_NEXT = 34;
inline constexpr uint16_t VK_END = 35;
inline constexpr uint16_t VK_HOME = 36;
inline constexpr uint16_t VK_LEFT = 37;
inline constexpr uint16_t VK_UP = 38;
inline constexpr uint16_t VK_RIGHT = 39;
inline constexpr uint16_t VK_DOWN = 40;
inline constexpr uint16_t VK_INSERT = 45;
inline constexpr uint16_t VK_DELETE = 46;
inline constexpr uint16_t VK_F1 = 112;
inline constexpr uint16_t VK_F5 = 116;
inline constexpr uint16_t VK_F9 = 120;
// Letters and digits are their upper-case ASCII codes ('A' .. 'Z', '0' .. '9').

using TMouseEvent =
    std::function<void(TComponent* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TComponent* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TComponent* sender, uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TComponent* sender, char& key)>;

class TControl : public TComponent, public TPublished {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }

  explicit TControl(TComponent* owner);
  ~TControl() override;

  // The control that shows this one; nullptr for none (a top-level window).
  TWinControl* Parent() const noexcept { return parent_; }
  void SetParent(TWinControl* parent);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const;
  TRect ClientRect() const;
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int width);
  void SetClientHeight(int height);

  TAlign Align() const noexcept { return align_; }
  void SetAlign(TAlign align);

  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible and every parent visible.
  bool Showing() const;
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled);

  const std::string& Caption() const noexcept { return caption_; }
  void SetCaption(std::string_view caption);
  const std::string& Hint() const noexcept { return hint_; }
  void SetHint(std::string_view hint);
  bool ShowHint() const noexcept { return show_hint_; }
  void SetShowHint(bool show);

  TFont& Font() noexcept { return font_; }
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor color);
  TCursor Cursor() const noexcept { return cursor_; }
  void SetCursor(TCursor cursor);
  TPopupMenu* PopupMenu() const noexcept { return popup_menu_; }
  void SetPopupMenu(TPopupMenu* menu);

  TPoint ClientToScreen(TPoint point) const;
  TPoint ScreenToClient(TPoint point) const;
  void Repaint();
  void Invalidate();
  void BringToFront();
  // Simulates a click: fires OnClick (and what a click does for the kind).
  virtual void Click();

  // The widget; nullptr once Qt deleted it.
  QWidget* Handle() const noexcept;
  // The control a widget belongs to (walking up to its nearest control),
  // or nullptr.
  static TControl* FromHandle(const QWidget* widget);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnResize;

 protected:
  // Derived constructors make their widget and hand it over once; the
  // control's settings are then applied to it.
  void AdoptWidget(QWidget* widget);
  // Called after a font, colour or caption change, for the kind to show it.
  virtual void FontChanged();
  virtual void ColorChanged();
  virtual void CaptionChanged();
  // The preferred size of an auto-sized control; (-1, -1) when it has none.
  virtual TPoint AutoSizeExtent() const;
  void RequestAlign();
  // Drops the link to a pop-up menu that goes first.
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TWinControl;
  friend struct ControlAccess;
  struct Impl;
  std::unique_ptr<Impl> d_;
  TWinControl* parent_ = nullptr;
  TAlign align_ = TAlign::alNone;
  bool visible_ = true;
  bool enabled_ = true;
  bool show_hint_ = false;
  std::string caption_;
  std::string hint_;
  TFont font_;
  TColor color_ = clBtnFace;
  TCursor cursor_ = crDefault;
  TPopupMenu* popup_menu_ = nullptr;
};

// A control that holds others and can take the keyboard focus.
class TWinControl : public TControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }

  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  int ControlCount() const noexcept { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<size_t>(index)); }

  void SetFocus();
  bool Focused() const;
  bool CanFocus() const;
  bool TabStop() const noexcept { return tab_stop_; }
  void SetTabStop(bool tab_stop);

  // Pixels kept free inside the edge before children are aligned.
  int BorderWidth() const noexcept { return border_width_; }
  void SetBorderWidth(int width);
  bool AutoSize() const noexcept { return auto_size_; }
  void SetAutoSize(bool auto_size);

  // Places the aligned children now (it also happens on every resize).
  void Realign();
  // Suspends alignment while many children change.
  void DisableAlign();
  void EnableAlign();

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

 protected:
  // Room taken by a frame inside the bounds (a bevel's edge).
  virtual int FrameWidth() const;
  TPoint AutoSizeExtent() const override;

 private:
  friend class TControl;
  friend struct ControlAccess;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  void AlignControls();

  std::vector<TControl*> controls_;
  int border_width_ = 0;
  bool auto_size_ = false;
  bool tab_stop_ = false;
  int align_disabled_ = 0;
  bool aligning_ = false;
};

// Mouse capture and the window under a point, as the system gives them.
void SetCaptureControl(TControl* control);
TControl* GetCaptureControl();
void ReleaseCapture();
// The widget under a screen point (nullptr over no window of ours).
QWidget* WindowFromPoint(TPoint screen_point);

// The mouse: where it is, and a left-button click synthesized at the current
// position (press then release, delivered to the widget under the mouse).
class TMouse {
 public:
  static TPoint CursorPos();
  static void SetCursorPos(TPoint screen_point);
  static void SynthesizeLeftClick();
};

}  // namespace quz
