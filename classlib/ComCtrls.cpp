// Tool bars (buttons placed left to right in the order they were put on the
// bar), tool buttons on QToolButton, the status bar (drawn here), the page
// scroller (a clipping area between two arrow buttons), up-down buttons and
// the tab control on QTabBar.
#include "ComCtrls.h"

#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <charconv>
#include <map>

#include "ImgList.h"
#include "Menus.h"
#include "Private.h"
#include "StdCtrls.h"

namespace quz {

namespace {

// Keeps the state of bars, buttons, scroller, up-down and tabs in the controls' own fields and
// pushes it out to Qt widgets. TToolButton does this in Sync, the tool bar and page scroller in
// the arrange callbacks behind Realign, and TUpDown by writing its associated edit. Qt signals
// come back in through lambdas that run under GuardEvent and change the fields first. A linked
// action feeds its tool button through ActionChanged, and a click on the button goes back to the
// action's Execute.
constexpr int kDropDownArrow = 12;
constexpr int kSeparatorWidth = 8;

// A tool button whose drop-down arrow opens the library's menu instead of a
// QMenu of its own (the menu is built and shown by TPopupMenu::Popup).
class TToolButtonWidget : public QToolButton {
 public:
  // When this is empty, a press on the arrow is left to QToolButton.
  std::function<void()> arrow;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Sync sets MenuButtonPopup just for the tbsDropDown style, so other styles go straight to the
    // base class, as does a press beside the arrow.
    if (popupMode() == QToolButton::MenuButtonPopup && event->button() == Qt::LeftButton && arrow) {
      QStyleOptionToolButton option;
      initStyleOption(&option);
      const QRect rect =
          style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
      // A press on the arrow is not passed on, because QToolButton would open the empty QMenu that
      // Sync attached to get the arrow drawn.
      if (rect.contains(event->position().toPoint())) {
        GuardEvent([&] { arrow(); });
        return;
      }
    }
    QToolButton::mousePressEvent(event);
  }
};

}  // namespace

// ---------------------------------------------------------------- TToolBar

const TClassInfo TToolBar::kClass{"TToolBar", &TWinControl::kClass};

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
  auto* widget = new TPaintedWidget();
  widget->paint = [this](QPainter& painter) {
    painter.fillRect(Handle()->rect(), ToQColor(Color()));
  };
  SetBounds(0, 0, 150, 29);
  AdoptWidget(widget);
  SetAlign(TAlign::alTop);
  // Places tool buttons in control order; hidden ones take no room and other kinds of control stay
  // where they are. With button_width_ 23, a plain button goes to 0, a separator to 23 (8 wide), a
  // drop-down button to 31 (23 + 12 = 35 wide) and the next one to 66.
  ControlAccess::D(this).arrange = [this] {
    int x = 0;
    for (int i = 0; i < ControlCount(); ++i) {
      auto* button = dynamic_cast<TToolButton*>(Controls(i));
      if (button == nullptr || !button->Visible()) continue;
      int width = button_width_;
      if (button->Style() == TToolButtonStyle::tbsSeparator) width = kSeparatorWidth;
      if (button->Style() == TToolButtonStyle::tbsDropDown) width += kDropDownArrow;
      button->SetBounds(x, 0, width, button_height_);
      x += width;
    }
  };
}

void TToolBar::SetFlat(bool flat) {
  flat_ = flat;
  // Goes by the Qt widget rather than the control's class, so a TSpeedButton on the bar is reached
  // as well.
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* button = qobject_cast<QToolButton*>(Controls(i)->Handle()))
      button->setAutoRaise(flat);
}

void TToolBar::SetImages(TImageList* images) {
  images_ = images;
  // Setting the index a button already has is done for its Sync, which fetches the icon from the
  // new list.
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* button = dynamic_cast<TToolButton*>(Controls(i)))
      button->SetImageIndex(button->ImageIndex());
}

void TToolBar::SetButtonSize(int width, int height) {
  button_width_ = width;
  button_height_ = height;
  Realign();
}

int TToolBar::ButtonCount() const {
  int count = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TToolButton*>(Controls(i)) != nullptr) ++count;
  return count;
}

TPoint TToolBar::AutoSizeExtent() const {
  if (!AutoSize()) return {-1, -1};
  // Just the height follows the buttons: a button height of 22 gives 24. The width is left
  // undetermined as -1.
  return {-1, button_height_ + 2};
}

// ---------------------------------------------------------------- TToolButton

namespace {
// The action's values as this button last took them over. ActionChanged compares against these,
// not against the button's own state.
struct ButtonSnapshot {
  std::string hint;
  int image_index = -1;
  bool checked = false, enabled = true, visible = true;
};
// Keyed by address, so the destructor must erase its entry; otherwise a later button at the same
// address would start with a stale snapshot.
std::map<const TToolButton*, ButtonSnapshot>& ButtonSnapshots() {
  static std::map<const TToolButton*, ButtonSnapshot> snapshots;
  return snapshots;
}
}  // namespace

const TClassInfo TToolButton::kClass{"TToolButton", &TControl::kClass};

TToolButton::TToolButton(TComponent* owner) : TControl(owner) {
  auto* button = new TToolButtonWidget();
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(true);
  button->arrow = [this] { OpenDropdown(); };
  SetBounds(0, 0, 23, 22);
  AdoptWidget(button);
  ControlAccess::D(this).click_on_release = false;
  QObject::connect(button, &QToolButton::clicked, button, [this] { GuardEvent([&] { Click(); }); });
}

TToolButton::~TToolButton() {
  BeginDestroy();
  ButtonSnapshots().erase(this);
  // The action keeps a bare pointer to this client and would otherwise notify a destroyed button.
  if (action_ != nullptr) action_->RemoveClient(this);
  action_ = nullptr;
}

void TToolButton::SetAction(TBasicAction* action) {
  if (action == action_) return;
  if (action_ != nullptr) action_->RemoveClient(this);
  action_ = action;
  // The old action's values mean nothing to the new one. An action that is not a TAction leaves
  // the button without a snapshot.
  ButtonSnapshots().erase(this);
  if (action != nullptr) {
    action->AddClient(this);
    if (auto* act = dynamic_cast<TAction*>(action)) {
      SetHint(act->Hint());
      // The fields are written directly instead of through SetImageIndex and SetDown, so that the
      // Sync at the end does the widget work once.
      image_index_ = act->ImageIndex();
      down_ = act->Checked();
      SetEnabled(act->Enabled());
      SetVisible(act->Visible());
      // The baseline for ActionChanged: what has just been copied counts as seen.
      ButtonSnapshots()[this] = {act->Hint(), act->ImageIndex(), act->Checked(), act->Enabled(),
                                 act->Visible()};
    }
  }
  Sync();
}

void TToolButton::ActionChanged() {
  auto* act = dynamic_cast<TAction*>(action_);
  if (act == nullptr) return;
  ButtonSnapshot& last = ButtonSnapshots()[this];
  // Copies just what the action itself changed, so a value set on the button survives unrelated
  // changes. If the button was disabled directly while the action stayed enabled, a new hint
  // arrives here with Enabled still equal to last.enabled, and the button stays disabled.
  if (act->Hint() != last.hint) SetHint(last.hint = act->Hint());
  if (act->ImageIndex() != last.image_index) image_index_ = last.image_index = act->ImageIndex();
  if (act->Checked() != last.checked) down_ = last.checked = act->Checked();
  if (act->Enabled() != last.enabled) SetEnabled(last.enabled = act->Enabled());
  if (act->Visible() != last.visible) SetVisible(last.visible = act->Visible());
  // The caption needs no snapshot, since Sync reads it from the action each time.
  Sync();
}

void TToolButton::ActionGone() {
  // The action is going away, so the link is dropped without RemoveClient. The button keeps the
  // hint, image and states it last took over.
  action_ = nullptr;
  ButtonSnapshots().erase(this);
}

void TToolButton::SetStyle(TToolButtonStyle style) {
  style_ = style;
  Sync();
  // The bar gives separators and drop-down buttons other widths, so a new style can move the
  // buttons after this one.
  RequestAlign();
}

void TToolButton::SetImageIndex(int index) {
  image_index_ = index;
  Sync();
}

void TToolButton::SetDown(bool down) {
  down_ = down;
  Sync();
}

void TToolButton::Click() {
  // With no action and allow_all_up_ false, clicking a down button takes down_ from true to false
  // and back to true. Qt has already toggled the widget by then, so Sync is needed even though
  // down_ ends unchanged.
  if (style_ == TToolButtonStyle::tbsCheck) {
    down_ = !down_;
    if (!down_ && !allow_all_up_ && action_ == nullptr) down_ = true;
    Sync();
  }
  if (action_ != nullptr) {
    // A linked action stands in for the control's own click handling, which is why TControl::Click
    // is not reached, even when the action is disabled and Execute does nothing.
    action_->Execute();
    return;
  }
  TControl::Click();
}

void TToolButton::OpenDropdown() {
  if (dropdown_ == nullptr) return;
  const TPoint below = ClientToScreen({0, Height()});
  // Set before the menu opens, so that code run by the menu can find the button it belongs to.
  dropdown_->SetPopupComponent(this);
  dropdown_->Popup(below.X, below.Y);
}

void TToolButton::Sync() {
  auto* button = qobject_cast<QToolButton*>(Handle());
  if (button == nullptr) return;
  auto* bar = dynamic_cast<TToolBar*>(Parent());
  if (bar != nullptr) button->setAutoRaise(bar->Flat() || true);
  const bool check = style_ == TToolButtonStyle::tbsCheck;
  // Qt drops setChecked on a button that is not checkable, so this must precede it. A button of
  // another style is checkable as long as it is down.
  button->setCheckable(check || down_);
  button->setChecked(down_);
  if (style_ == TToolButtonStyle::tbsDropDown) {
    if (button->menu() == nullptr) button->setMenu(new QMenu(button));  // draws the arrow
    button->setPopupMode(QToolButton::MenuButtonPopup);
  } else {
    button->setPopupMode(QToolButton::DelayedPopup);
    // The menu is detached first and deleted later from the event loop, so the button does not
    // keep pointing at it and code still running on its behalf can finish.
    if (QMenu* menu = button->menu()) {
      button->setMenu(nullptr);
      menu->deleteLater();
    }
  }
  if (style_ == TToolButtonStyle::tbsSeparator) {
    button->setIcon(QIcon());
    button->setEnabled(false);
    return;
  }
  // The icon needs a bar, an image list and an index of at least 0. Without one of them the button
  // shows text, taken from the linked TAction if there is one and otherwise from its own caption.
  if (bar != nullptr && bar->Images() != nullptr && image_index_ >= 0) {
    button->setIcon(bar->Images()->Icon(image_index_));
    button->setIconSize(QSize(bar->Images()->Width(), bar->Images()->Height()));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  } else {
    button->setIcon(QIcon());
    const std::string& caption = action_ != nullptr && dynamic_cast<TAction*>(action_)
                                     ? static_cast<TAction*>(action_)->Caption()
                                     : Caption();
    button->setText(ToQ(caption));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
}

// ---------------------------------------------------------------- TStatusBar

void TStatusPanel::SetWidth(int width) {
  width_ = width;
  // bar_ is null until AddPanel links the panel and again after the bar is destroyed.
  if (bar_ != nullptr) bar_->PanelsChanged();
}

void TStatusPanel::SetText(std::string_view text) {
  text_ = text;
  if (bar_ != nullptr) bar_->PanelsChanged();
}

const TClassInfo TStatusBar::kClass{"TStatusBar", &TWinControl::kClass};

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner) {
  auto* widget = new TPaintedWidget();
  widget->paint = [this](QPainter& painter) {
    TCanvas& canvas = ControlAccess::D(this).canvas;
    canvas.Bind(&painter);
    canvas.Brush().SetColor(Color());
    canvas.FillRect(ClientRect());
    canvas.Font().Assign(Font());
    int x = 0;
    // Two panels 50 and 80 wide on a bar of 200 give frames from 0 to 48 and from 50 to 198: the
    // second panel's own width is not used, and 2 pixels stay free after each.
    for (size_t i = 0; i < panels_.size(); ++i) {
      // The last panel runs to the bar's end.
      const int right = i + 1 == panels_.size() ? Width() : x + panels_[i]->Width();
      TRect rect = Rect(x, 2, right - 2, Height());
      // A panel too narrow to draw is skipped, but x still moves past it, so the following panels
      // keep their places.
      if (rect.Width() > 0) {
        TRect edge = rect;
        canvas.Frame3D(edge, clBtnShadow, clBtnHighlight, 1);
        // The clip keeps a long text inside its own frame; restore removes it before the next
        // panel is drawn.
        painter.save();
        painter.setClipRect(ToQRect(edge));
        // Text is drawn without filling behind it. The solid style is put back afterwards for
        // later fills.
        canvas.Brush().SetStyle(TBrushStyle::bsClear);
        // Centres by the height of a fixed sample, so the line does not depend on the panel's own
        // text.
        canvas.TextOut(edge.Left + 2, edge.Top + (edge.Height() - canvas.TextHeight("Wg")) / 2,
                       panels_[i]->Text());
        canvas.Brush().SetStyle(TBrushStyle::bsSolid);
        painter.restore();
      }
      x = right;
    }
    canvas.Release();
  };
  SetBounds(0, 0, 150, 19);
  AdoptWidget(widget);
  SetAlign(TAlign::alBottom);
}

TStatusBar::~TStatusBar() {
  // A panel's setters call back through bar_, so the links are cut before the bar is gone.
  for (auto& panel : panels_) panel->bar_ = nullptr;
}

TStatusPanel& TStatusBar::AddPanel() {
  // Panels are allocated one by one, so the reference returned stays good when the vector grows.
  panels_.push_back(std::make_unique<TStatusPanel>());
  panels_.back()->bar_ = this;
  PanelsChanged();
  return *panels_.back();
}

void TStatusBar::PanelsChanged() { Invalidate(); }

// ---------------------------------------------------------------- TPageScroller

struct TPageScroller::Impl {
  QPointer<QWidget> area;  // clips the scrolled control
  // These pointers turn null once Qt deletes the widgets, which SetOrientation and SetAutoScroll
  // test for.
  QPointer<QToolButton> back;
  QPointer<QToolButton> forward;
  QPointer<QTimer> hover;  // scrolls while the mouse rests on an arrow
  int position = 0;
  // -1 towards the start, 1 towards the end; stays 0 until the mouse first enters an arrow.
  int hover_direction = 0;
};

const TClassInfo TPageScroller::kClass{"TPageScroller", &TWinControl::kClass};

TPageScroller::TPageScroller(TComponent* owner) : TWinControl(owner), p_(std::make_unique<Impl>()) {
  auto* widget = new QWidget();
  widget->setAutoFillBackground(true);
  p_->area = new QWidget(widget);
  p_->back = new QToolButton(widget);
  p_->forward = new QToolButton(widget);
  p_->hover = new QTimer(widget);
  // Hovering moves the content by button_size_ about 20 times a second, the same pace as the
  // auto-repeat of a held arrow.
  p_->hover->setInterval(50);
  for (QToolButton* button : {p_->back.data(), p_->forward.data()}) {
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRepeatInterval(50);
    button->hide();
  }
  QObject::connect(p_->back, &QToolButton::clicked, widget,
                   [this] { GuardEvent([&] { SetPosition(Position() - button_size_); }); });
  QObject::connect(p_->forward, &QToolButton::clicked, widget,
                   [this] { GuardEvent([&] { SetPosition(Position() + button_size_); }); });
  QObject::connect(p_->hover, &QTimer::timeout, widget, [this] {
    GuardEvent([&] { SetPosition(Position() + p_->hover_direction * button_size_); });
  });
  SetBounds(0, 0, 150, 45);
  AdoptWidget(widget);
  // Child controls belong in the clipping area, not in the outer widget that also holds the
  // arrows.
  ControlAccess::SetClient(this, p_->area);
  // Watches the mouse enter and leave the arrows. It returns false throughout, so the buttons
  // still get these events and draw their own hover look.
  ControlAccess::D(this).extra_events = [this](QObject* watched, QEvent* event) {
    if (!auto_scroll_) return false;
    const bool back = watched == p_->back.data();
    const bool forward = watched == p_->forward.data();
    if (!back && !forward) return false;
    if (event->type() == QEvent::Enter) {
      p_->hover_direction = back ? -1 : 1;
      p_->hover->start();
    } else if (event->type() == QEvent::Leave) {
      p_->hover->stop();
    }
    return false;
  };
  // The arrows' hovering reaches the control's filter.
  for (QToolButton* button : {p_->back.data(), p_->forward.data()}) {
    button->installEventFilter(ControlAccess::D(this).filter.get());
    ControlAccess::D(this).also_filtered.emplace_back(button);
  }
  SetOrientation(TPageScrollerOrientation::soHorizontal);
  ControlAccess::D(this).arrange = [this] {
    QWidget* widget = Handle();
    if (widget == nullptr) return;
    const bool vertical = orientation_ == TPageScrollerOrientation::soVertical;
    const int length = vertical ? Height() : Width();
    const int breadth = vertical ? Width() : Height();
    const int content =
        control_ != nullptr ? (vertical ? control_->Height() : control_->Width()) : 0;
    // With length 150, content 400 and button_size_ 12, room is 150 - 24 = 126 and limit 400 - 126
    // = 274, so a position of 300 becomes 274. Content of 150 fits: no arrows, limit 0, and the
    // position returns to 0.
    const bool arrows = content > length;
    const int arrow = arrows ? button_size_ : 0;
    const int room = std::max(0, length - 2 * arrow);
    const int limit = std::max(0, content - room);
    p_->position = std::clamp(p_->position, 0, limit);
    if (vertical) {
      p_->back->setGeometry(0, 0, breadth, arrow);
      p_->forward->setGeometry(0, length - arrow, breadth, arrow);
      p_->area->setGeometry(0, arrow, breadth, room);
    } else {
      p_->back->setGeometry(0, 0, arrow, breadth);
      p_->forward->setGeometry(length - arrow, 0, arrow, breadth);
      p_->area->setGeometry(arrow, 0, room, breadth);
    }
    p_->back->setVisible(arrows);
    p_->forward->setVisible(arrows);
    p_->back->setEnabled(p_->position > 0);
    p_->forward->setEnabled(p_->position < limit);
    // Hidden arrows must not go on scrolling if the mouse was resting on one of them.
    if (!arrows) p_->hover->stop();
    // Scrolling is a negative offset of the control inside the area. Its breadth is forced to the
    // scroller's, while its length stays its own and decides whether arrows are needed.
    if (control_ != nullptr) {
      if (vertical)
        control_->SetBounds(0, -p_->position, breadth, control_->Height());
      else
        control_->SetBounds(-p_->position, 0, control_->Width(), breadth);
    }
  };
}

// The widget's callbacks use p_, so the widget is taken down here while p_ still exists.
TPageScroller::~TPageScroller() { ControlAccess::DestroyWidget(this); }

void TPageScroller::SetControl(TWinControl* control) {
  // Stored before the reparenting, so that an arrange set off by SetParent already sees the new
  // control.
  control_ = control;
  if (control != nullptr && control->Parent() != this) control->SetParent(this);
  Realign();
}

void TPageScroller::SetOrientation(TPageScrollerOrientation orientation) {
  orientation_ = orientation;
  if (p_->back == nullptr) return;
  const bool vertical = orientation == TPageScrollerOrientation::soVertical;
  p_->back->setArrowType(vertical ? Qt::UpArrow : Qt::LeftArrow);
  p_->forward->setArrowType(vertical ? Qt::DownArrow : Qt::RightArrow);
  Realign();
}

void TPageScroller::SetAutoScroll(bool auto_scroll) {
  auto_scroll_ = auto_scroll;
  if (!auto_scroll && p_->hover != nullptr) p_->hover->stop();
}

int TPageScroller::Position() const { return p_->position; }

void TPageScroller::SetPosition(int position) {
  // Just the lower bound is checked here; the upper one depends on the current sizes and is
  // applied in arrange.
  p_->position = std::max(0, position);
  Realign();
}

// ---------------------------------------------------------------- TUpDown

const TClassInfo TUpDown::kClass{"TUpDown", &TWinControl::kClass};

TUpDown::TUpDown(TComponent* owner) : TWinControl(owner) {
  auto* widget = new QWidget();
  auto* up = new QToolButton(widget);
  auto* down = new QToolButton(widget);
  up->setObjectName("up");
  down->setObjectName("down");
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up, down}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
  }
  QObject::connect(up, &QToolButton::clicked, widget, [this] { GuardEvent([&] { Step(1); }); });
  QObject::connect(down, &QToolButton::clicked, widget, [this] { GuardEvent([&] { Step(-1); }); });
  SetBounds(0, 0, 16, 21);
  AdoptWidget(widget);
  OnResize = nullptr;
  ControlAccess::D(this).extra_events = [this, up, down](QObject* watched, QEvent* event) {
    if (watched == Handle() && event->type() == QEvent::Resize) {
      // A height of 21 gives 10 to the upper button and 11 to the lower, so an odd pixel is not
      // lost.
      const int half = Height() / 2;
      up->setGeometry(0, 0, Width(), half);
      down->setGeometry(0, half, Width(), Height() - half);
    }
    return false;
  };
  // The resize hook was installed after the initial bounds were set, so the first split of 16 by
  // 21 is done by hand.
  up->setGeometry(0, 0, 16, 10);
  down->setGeometry(0, 10, 16, 11);
}

TUpDown::~TUpDown() = default;

void TUpDown::SetAssociate(TEdit* edit) {
  associate_ = edit;
  if (edit == nullptr) return;
  // The up-down has to share the edit's parent, because the bounds set next are in that parent's
  // coordinates.
  if (edit->Parent() != nullptr && Parent() != edit->Parent()) SetParent(edit->Parent());
  SetBounds(edit->Left() + edit->Width(), edit->Top(), Width(), edit->Height());
  // Typing in the edit moves the position (clamped) once the edit is left.
  if (auto* line = qobject_cast<QLineEdit*>(edit->Handle()); line != nullptr && Handle() != nullptr)
    QObject::connect(line, &QLineEdit::editingFinished, Handle(),
                     [this] { GuardEvent([&] { SetPosition(Position()); }); });
  // Writes the current position into the edit, replacing the text it had.
  Show(position_);
}

void TUpDown::SetMin(int min) {
  min_ = min;
  // Brings the position into the new range and rewrites the edit's text.
  SetPosition(position_);
}

void TUpDown::SetMax(int max) {
  max_ = max;
  SetPosition(position_);
}

int TUpDown::Position() const {
  // As the system's control: the associated edit's text is the position.
  if (associate_ != nullptr) {
    const std::string text = associate_->Text();
    int value = 0;
    // The whole text has to be a number that fits an int. An empty text, "12a" or "+5" falls back
    // to position_, while "250" in a range of 0 to 100 counts as 100.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size())
      return std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  }
  return position_;
}

void TUpDown::SetPosition(int position) {
  // std::clamp needs its lower bound not above the upper, and min_ may exceed max_ between SetMin
  // and SetMax. With min_ 200 and max_ still 100, the bounds used are 100 and 200.
  position_ = std::clamp(position, std::min(min_, max_), std::max(min_, max_));
  Show(position_);
}

void TUpDown::Step(int direction) {
  // Counts from the typed text, so "7" steps up to 8. At 100 in a range of 0 to 100, a step up
  // gives 101, which becomes 0 with wrap_ and otherwise 100; the latter is no change, so no event
  // runs.
  int next = Position() + direction;
  if (next > max_) next = wrap_ ? min_ : max_;
  if (next < min_) next = wrap_ ? max_ : min_;
  if (next == Position()) return;
  // Runs while position_ still holds the old value and cannot stop the step; OnClick follows once
  // the new value is stored and shown.
  if (OnChanging) OnChanging(this);
  position_ = next;
  Show(next);
  if (OnClick) OnClick(this);
}

void TUpDown::Show(int position) {
  if (associate_ != nullptr) associate_->SetText(std::to_string(position));
}

// ---------------------------------------------------------------- TTabControl

struct TTabControl::Impl {
  QTabBar* bar = nullptr;
  // True while code here changes the bar, so that currentChanged is not taken for the user picking
  // a tab.
  bool setting = false;
};

const TClassInfo TTabControl::kClass{"TTabControl", &TWinControl::kClass};

TTabControl::TTabControl(TComponent* owner) : TWinControl(owner), t_(std::make_unique<Impl>()) {
  auto* widget = new QWidget();
  t_->bar = new QTabBar(widget);
  t_->bar->setDrawBase(true);
  t_->bar->setExpanding(false);
  SetBounds(0, 0, 289, 193);
  AdoptWidget(widget);
  ControlAccess::D(this).extra_events = [this](QObject* watched, QEvent* event) {
    if (watched == Handle() && event->type() == QEvent::Resize)
      t_->bar->setGeometry(0, 0, Width(), t_->bar->sizeHint().height());
    return false;
  };
  t_->bar->setGeometry(0, 0, 289, t_->bar->sizeHint().height());
  // Rebuilds the bar from the strings. Removing and adding tabs makes QTabBar emit currentChanged,
  // which without the flag would overwrite tab_index_ and run OnChange.
  tabs_.OnChange = [this] {
    t_->setting = true;
    while (t_->bar->count() > 0) t_->bar->removeTab(0);
    for (int i = 0; i < tabs_.Count(); ++i) t_->bar->addTab(ToQ(tabs_[i]));
    // Index 3 with two tabs left becomes 1, and with none left -1; the next tab added then makes
    // it 0.
    if (tab_index_ >= tabs_.Count()) tab_index_ = tabs_.Count() - 1;
    if (tab_index_ < 0 && tabs_.Count() > 0) tab_index_ = 0;
    t_->bar->setCurrentIndex(tab_index_);
    t_->setting = false;
  };
  QObject::connect(t_->bar, &QTabBar::currentChanged, widget, [this](int index) {
    // Past this point the change came from outside the code here, so the new index is stored
    // before OnChange can read it.
    if (t_->setting) return;
    tab_index_ = index;
    if (OnChange) GuardEvent([&] { OnChange(this); });
  });
}

// The bar's handlers use t_, so the widget has to go before t_ does.
TTabControl::~TTabControl() { ControlAccess::DestroyWidget(this); }

void TTabControl::SetTabIndex(int index) {
  // -1 selects no tab; an index outside the range is ignored without an error. OnChange does not
  // run for a change made here.
  if (index < -1 || index >= tabs_.Count()) return;
  tab_index_ = index;
  t_->setting = true;
  if (Handle() != nullptr) t_->bar->setCurrentIndex(index);
  t_->setting = false;
}

}  // namespace quz
