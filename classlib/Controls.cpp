// Controls on QWidget: the bounds, the alignment of children (top, bottom,
// left, right, then client, inside the border and frame), auto-size, the
// event filter that turns Qt's mouse, key, focus and resize events into the
// control's events, mouse capture and the mouse itself.
//
// Every call into user code from Qt goes through GuardEvent. While a widget
// is being deleted (and Qt sends its last focus and hide events) no user
// event runs: the objects those events would reach are being torn down.
#include "Controls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVariant>
#include <algorithm>

#include "Forms.h"
#include "Menus.h"
#include "Private.h"

namespace quz {

namespace {

// Dynamic property that leads from a QWidget back to its control. AdoptWidget stores the TControl
// pointer in it, FromHandle reads it and DestroyWidget clears it.
constexpr const char* kControlProperty = "quzControl";
// Creation serial, copied into each control's order; AlignControls uses it to break ties between
// children at the same position.
long next_order = 0;
// A count rather than a flag, so that a nested DestroyWidget leaves it above zero until the
// outermost delete returns. It is global: meanwhile InTeardown answers true for every control,
// including children whose widgets Qt deletes along with the parent's.
int widget_teardown = 0;  // > 0 while a control deletes its widget
// The control last given to SetCaptureControl, whether or not Qt granted the grab. ~TControl
// clears it, so it does not outlive its control.
TControl* capture_control = nullptr;

// Exists because Qt accepts only a QObject as an event filter. The control's Impl owns it, and
// DestroyWidget resets it before deleting the widget, so the raw pointer is not used after the
// control goes.
class TControlFilter : public QObject {
 public:
  explicit TControlFilter(TControl* control) : control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    return ControlAccess::HandleEvent(control_, watched, event);
  }

 private:
  TControl* control_;
};

// Buttons beyond right and middle come out as mbLeft. HandleEvent therefore tests Qt's own button
// value before it raises a click or double click.
TMouseButton ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton:
      return TMouseButton::mbRight;
    case Qt::MiddleButton:
      return TMouseButton::mbMiddle;
    default:
      return TMouseButton::mbLeft;
  }
}

// ShowHint is inherited by "or": one true anywhere from the control up to its root is enough, and
// a false lower down cannot switch it off.
bool ShowHintInherited(const TControl* control) {
  for (const TControl* c = control; c != nullptr; c = c->Parent())
    if (c->ShowHint()) return true;
  return false;
}

// Recurses into the children because their tips depend on this control's ShowHint too. A hint of
// "Save|Saves the file" gives the tip "Save"; with hints off the tip is set to an empty string,
// which removes it.
void ApplyHint(TControl* control) {
  QWidget* widget = ControlAccess::Widget(control);
  if (widget == nullptr) return;
  std::string hint = control->Hint();
  // "short|long": the tip shows the short part.
  if (const size_t bar = hint.find('|'); bar != std::string::npos) hint.resize(bar);
  widget->setToolTip(ShowHintInherited(control) ? ToQ(hint) : QString());
  if (auto* win = dynamic_cast<TWinControl*>(control))
    for (int i = 0; i < win->ControlCount(); ++i) ApplyHint(win->Controls(i));
}

// Looks at the ancestors as well: a child is still whole while its parent is being destroyed, but
// its handlers would reach objects already going away.
bool InTeardown(const TControl* control) {
  if (widget_teardown > 0) return true;
  for (const TControl* c = control; c != nullptr; c = c->Parent())
    if (c->Destroying()) return true;
  return false;
}

}  // namespace

// Returns 0 for a key without a mapping, and callers rely on that: HandleEvent raises no key-down
// or key-up for 0. Letters, digits and function keys are mapped by offset, as both sides number
// them consecutively: Key_C is Key_A + 2 and gives 'A' + 2 = 'C'.
uint16_t VirtualKeyOf(int qt_key) {
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z)
    return static_cast<uint16_t>('A' + qt_key - Qt::Key_A);
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9)
    return static_cast<uint16_t>('0' + qt_key - Qt::Key_0);
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24)
    return static_cast<uint16_t>(VK_F1 + qt_key - Qt::Key_F1);
  switch (qt_key) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; the handler sees VK_TAB and tells the two apart by
    // ssShift.
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    default:
      return 0;
  }
}

// Each condition adds its own bit, so states combine freely. ssDouble is not set here; HandleEvent
// adds it. On a release Qt's buttons() no longer holds the button that went up, so OnMouseUp for a
// left click has no ssLeft.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

// The search starts at the control itself, so a form is its own parent form. Callers that mean "a
// form above me" must also compare the result with the control, as the key preview does.
TForm* ParentForm(const TControl* control) {
  for (const TControl* c = control; c != nullptr; c = c->Parent())
    if (auto* form = dynamic_cast<const TForm*>(c)) return const_cast<TForm*>(form);
  return nullptr;
}

// ---------------------------------------------------------------- access

QWidget* ControlAccess::Client(const TControl* control) {
  // Without a separate client area the widget itself serves as one, so the result is null only
  // when the control has no widget either.
  QWidget* client = control->d_->client.data();
  return client != nullptr ? client : control->d_->widget.data();
}

void ControlAccess::SetClient(TControl* control, QWidget* client) {
  TControl::Impl& d = *control->d_;
  d.client = client;
  // A separate client is another Qt object with its own events, so it needs the same filter. Call
  // this after AdoptWidget, which creates the filter and points client back at the widget.
  if (client != nullptr && client != d.widget.data() && d.filter) {
    client->installEventFilter(d.filter.get());
    d.also_filtered.emplace_back(client);
  }
}

void ControlAccess::ApplyVisible(TControl* control) {
  QWidget* widget = Widget(control);
  if (widget == nullptr) return;
  const bool is_form = dynamic_cast<TForm*>(control) != nullptr;
  // visible_ is left as it is, so the control appears as asked once SetParent gives it a parent
  // and calls this again.
  if (control->parent_ == nullptr && !is_form && widget->parentWidget() == nullptr) {
    // A control without a parent shows nowhere (it would be a window).
    widget->setVisible(false);
    return;
  }
  widget->setVisible(control->visible_);
}

void ControlAccess::DestroyWidget(TControl* control) {
  TControl::Impl& d = *control->d_;
  // The order matters: first the filter, then the back pointer, then the widget. Deleting the
  // widget makes Qt send events, and none of them may find its way to a control that is half
  // destroyed.
  d.filter.reset();  // no event reaches the control from here on
  if (QWidget* widget = d.widget.data()) {
    // An invalid QVariant removes the property, so FromHandle passes over this widget and goes on
    // to its parents.
    widget->setProperty(kControlProperty, QVariant());
    ++widget_teardown;
    delete widget;
    --widget_teardown;
  }
  d.widget = nullptr;
  d.client = nullptr;
}

// Applies AutoSizeExtent to the axes the alignment leaves free; a negative extent means the axis
// keeps its size. For an alTop control with the extent {200, 30} just the height becomes 30, since
// the parent sets the width.
void ControlAccess::AdjustAutoSize(TControl* control) {
  const TPoint extent = control->AutoSizeExtent();
  if (extent.X < 0 && extent.Y < 0) return;
  int width = control->Width();
  int height = control->Height();
  switch (control->Align()) {
    case TAlign::alTop:
    case TAlign::alBottom:
      if (extent.Y >= 0) height = extent.Y;
      break;
    case TAlign::alLeft:
    case TAlign::alRight:
      if (extent.X >= 0) width = extent.X;
      break;
    case TAlign::alClient:
      // The parent's remaining area decides both sizes, so an extent has no say.
      return;
    case TAlign::alNone:
      if (extent.X >= 0) width = extent.X;
      if (extent.Y >= 0) height = extent.Y;
      break;
  }
  // SetBounds comes back here through RequestAlign. The round ends when the extent equals the
  // current size.
  if (width != control->Width() || height != control->Height())
    control->SetBounds(control->Left(), control->Top(), width, height);
}

// Returns true to swallow the event and false to let Qt's widget handle it as well. The order is:
// the control's extra_events hook, the geometry, the teardown test, then the user's events.
bool ControlAccess::HandleEvent(TControl* control, QObject* watched, QEvent* event) {
  TControl::Impl& d = *control->d_;
  const QEvent::Type type = event->type();
  if (d.extra_events) {
    bool consumed = false;
    // The hook sees the event before anything else and can end its handling by returning true,
    // which also keeps the geometry below from being recorded.
    if (!InTeardown(control)) GuardEvent([&] { consumed = d.extra_events(watched, event); });
    if (consumed) return true;
  }
  QWidget* widget = d.widget.data();
  if (widget == nullptr) return false;
  QWidget* client = Client(control);

  if (type == QEvent::Resize || type == QEvent::Move) {
    if (watched == widget) {
      // For a window pos() includes the title bar and frame while geometry() does not. SetBounds
      // places windows with move(), which counts the frame too, so Left and Top read back as they
      // were set.
      const QRect geometry =
          widget->isWindow() ? QRect(widget->pos(), widget->size()) : widget->geometry();
      // SetBounds stores the new size before it calls Qt, so the event it causes finds no
      // difference here and OnResize does not fire twice. A difference means the size came from
      // outside, such as the user dragging the window's border.
      const bool resized = geometry.width() != d.width || geometry.height() != d.height;
      d.left = geometry.x();
      d.top = geometry.y();
      d.width = geometry.width();
      d.height = geometry.height();
      if (resized && !InTeardown(control)) {
        if (auto* win = dynamic_cast<TWinControl*>(control)) win->Realign();
        if (control->OnResize) GuardEvent([&] { control->OnResize(control); });
      }
    } else if (watched == client && type == QEvent::Resize && !InTeardown(control)) {
      // The client area can change size while the outer widget keeps its own. The children are
      // laid out inside the client, so they must be aligned again, but the control's size is the
      // same and OnResize stays quiet.
      if (auto* win = dynamic_cast<TWinControl*>(control)) win->Realign();
    }
    return false;
  }
  // Below this line are user events. The geometry above is recorded even during teardown.
  if (InTeardown(control)) return false;

  // Gives the position in client coordinates whichever widget got the event. A press on the outer
  // widget is mapped through the screen, so the handler's X and Y have the same origin as
  // ClientRect.
  auto local = [&](const QPointF& pos) {
    auto* from = qobject_cast<QWidget*>(watched);
    QPoint point = pos.toPoint();
    if (from != nullptr && from != client) point = client->mapFromGlobal(from->mapToGlobal(point));
    return point;
  };

  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint p = local(mouse->position());
      TShiftState shift = ShiftOf(mouse->modifiers(), mouse->buttons());
      if (type == QEvent::MouseButtonDblClick) {
        // Qt sends a double click in place of the second press. The handler therefore gets
        // OnDblClick first and then OnMouseDown with ssDouble, so presses and releases stay
        // paired.
        shift |= ssDouble;
        if (mouse->button() == Qt::LeftButton && control->OnDblClick)
          GuardEvent([&] { control->OnDblClick(control); });
      }
      // Remembers that the press began on this control; a release without it makes no click.
      if (mouse->button() == Qt::LeftButton) d.pressed = true;
      if (control->OnMouseDown)
        GuardEvent(
            [&] { control->OnMouseDown(control, ButtonOf(mouse->button()), shift, p.x(), p.y()); });
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint p = local(mouse->position());
      const TShiftState shift = ShiftOf(mouse->modifiers(), mouse->buttons());
      // OnMouseUp may free the control, and with it d. The guarded pointer lives on the stack and
      // tells whether the members may still be touched.
      QPointer<QWidget> alive(widget);
      if (control->OnMouseUp)
        GuardEvent(
            [&] { control->OnMouseUp(control, ButtonOf(mouse->button()), shift, p.x(), p.y()); });
      if (alive.isNull()) return true;  // the handler freed the control
      if (mouse->button() == Qt::LeftButton && d.pressed) {
        d.pressed = false;
        // A release outside the client area cancels the click: with a client of 75 by 25, letting
        // go at (80, 10) raises OnMouseUp but no Click. Controls with click_on_release off get no
        // Click from here.
        if (d.click_on_release && client->rect().contains(p)) GuardEvent([&] { control->Click(); });
      }
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint p = local(mouse->position());
      // AdoptWidget turns on mouse tracking for the widget, so moves arrive there with no button
      // held as well.
      if (control->OnMouseMove)
        GuardEvent([&] {
          control->OnMouseMove(control, ShiftOf(mouse->modifiers(), mouse->buttons()), p.x(),
                               p.y());
        });
      return false;
    }
    case QEvent::Enter:
      // Only the outer widget counts. The filter also sees the inner client, and crossing into it
      // would otherwise raise a second OnMouseEnter.
      if (watched == widget && control->OnMouseEnter)
        GuardEvent([&] { control->OnMouseEnter(control); });
      return false;
    case QEvent::Leave:
      if (watched == widget && control->OnMouseLeave)
        GuardEvent([&] { control->OnMouseLeave(control); });
      return false;
    case QEvent::FocusIn:
      if (auto* win = dynamic_cast<TWinControl*>(control); win != nullptr && win->OnEnter)
        GuardEvent([&] { win->OnEnter(win); });
      return false;
    case QEvent::FocusOut:
      if (auto* win = dynamic_cast<TWinControl*>(control); win != nullptr && win->OnExit)
        GuardEvent([&] { win->OnExit(win); });
      return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* win = dynamic_cast<TWinControl*>(control);
      if (win == nullptr) return false;
      // A key a child left reaches the form's widget too; the form sees it
      // only through KeyPreview, before the child.
      if (dynamic_cast<TForm*>(control) != nullptr && QApplication::focusWidget() != nullptr &&
          QApplication::focusWidget() != widget)
        return false;
      auto* key_event = static_cast<QKeyEvent*>(event);
      uint16_t key = VirtualKeyOf(key_event->key());
      const TShiftState shift = ShiftOf(key_event->modifiers());
      TForm* form = ParentForm(control);
      // The form gets the key first, and a key pressed on the form itself is not previewed, or its
      // handler would run twice.
      const bool preview = form != nullptr && form != control && form->KeyPreview();
      bool consumed = false;
      if (type == QEvent::KeyRelease) {
        // The handlers take key by reference and may set it to 0 to discard it. The test is
        // repeated before each handler, so a key the form discarded does not reach the control.
        if (key != 0 && preview && form->OnKeyUp)
          GuardEvent([&] { form->OnKeyUp(form, key, shift); });
        if (key != 0 && win->OnKeyUp) GuardEvent([&] { win->OnKeyUp(win, key, shift); });
        // Tells a key that a handler discarded from one that had no mapping and was 0 all along.
        // The first is swallowed, the second is left to Qt.
        return key == 0 && VirtualKeyOf(key_event->key()) != 0;
      }
      // A key without a mapping skips OnKeyDown but can still give a character: '%' has a Qt key
      // code outside the tables, so it raises OnKeyPress alone.
      if (key != 0) {
        if (preview && form->OnKeyDown) GuardEvent([&] { form->OnKeyDown(form, key, shift); });
        if (key != 0 && win->OnKeyDown) GuardEvent([&] { win->OnKeyDown(win, key, shift); });
        // Discarding the key in OnKeyDown ends it here: no OnKeyPress follows and Qt's widget does
        // not act on it.
        if (key == 0) return true;
      }
      // The character, as the class library's key press sees it.
      char ch = 0;
      // Enter, Backspace and Escape are matched by key, as their text is below the 0x20 limit for
      // typed characters. Text from 0x80 up does not fit this char event: for "é" ch stays 0,
      // OnKeyPress is skipped and Qt still gets the key.
      const QString text = key_event->text();
      if (key_event->key() == Qt::Key_Return || key_event->key() == Qt::Key_Enter)
        ch = 13;
      else if (key_event->key() == Qt::Key_Backspace)
        ch = 8;
      else if (key_event->key() == Qt::Key_Escape)
        ch = 27;
      else if (text.size() == 1 && text[0].unicode() < 0x80 && text[0].unicode() >= 0x20)
        ch = static_cast<char>(text[0].unicode());
      // Ctrl and Alt combinations are commands, not typing. Ctrl+C reaches OnKeyDown and no
      // OnKeyPress.
      if (ch != 0 && (key_event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
        if (preview && form->OnKeyPress) GuardEvent([&] { form->OnKeyPress(form, ch); });
        if (ch != 0 && win->OnKeyPress) GuardEvent([&] { win->OnKeyPress(win, ch); });
        // A handler that sets ch to 0 keeps the character from the widget.
        if (ch == 0) consumed = true;
      }
      return consumed;
    }
    case QEvent::ContextMenu: {
      TPopupMenu* menu = PopupOf(control);
      // With no menu to show, the event is left to Qt, which may offer it to the parent widget.
      if (menu == nullptr) return false;
      auto* context = static_cast<QContextMenuEvent*>(event);
      const QPoint global = context->globalPos();
      GuardEvent([&] {
        // Set before the menu opens, so that its handlers can already ask which control it was
        // opened for.
        menu->SetPopupComponent(control);
        menu->Popup(global.x(), global.y());
      });
      return true;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------- TControl

const TClassInfo TControl::kClass{"TControl", &TComponent::kClass};

TControl::TControl(TComponent* owner) : TComponent(owner), d_(std::make_unique<Impl>()) {
  d_->order = next_order++;
  // The widget gets the font before FontChanged runs, because FontChanged starts an auto-size that
  // may measure with it.
  font_.OnChange = [this] {
    if (QWidget* widget = Handle()) widget->setFont(font_.ToQFont());
    FontChanged();
  };
  // Published values go through the ordinary setters, so setting one by name also clamps, aligns
  // and updates the widget. Integers fill the first pair of accessors and strings the second.
  Publish({"Left",
           TTypeKind::tkInteger,
           [this] { return int64_t{Left()}; },
           [this](int64_t v) { SetLeft(static_cast<int>(v)); },
           {},
           {},
           {}});
  Publish({"Top",
           TTypeKind::tkInteger,
           [this] { return int64_t{Top()}; },
           [this](int64_t v) { SetTop(static_cast<int>(v)); },
           {},
           {},
           {}});
  Publish({"Width",
           TTypeKind::tkInteger,
           [this] { return int64_t{Width()}; },
           [this](int64_t v) { SetWidth(static_cast<int>(v)); },
           {},
           {},
           {}});
  Publish({"Height",
           TTypeKind::tkInteger,
           [this] { return int64_t{Height()}; },
           [this](int64_t v) { SetHeight(static_cast<int>(v)); },
           {},
           {},
           {}});
  // Booleans are published as integers: read as 0 or 1, and written with anything but 0 meaning
  // true.
  Publish({"Visible",
           TTypeKind::tkInteger,
           [this] { return int64_t{Visible() ? 1 : 0}; },
           [this](int64_t v) { SetVisible(v != 0); },
           {},
           {},
           {}});
  Publish({"Enabled",
           TTypeKind::tkInteger,
           [this] { return int64_t{Enabled() ? 1 : 0}; },
           [this](int64_t v) { SetEnabled(v != 0); },
           {},
           {},
           {}});
  Publish({"Caption",
           TTypeKind::tkString,
           {},
           {},
           [this] { return Caption(); },
           [this](const std::string& v) { SetCaption(v); },
           {}});
  Publish({"Hint",
           TTypeKind::tkString,
           {},
           {},
           [this] { return Hint(); },
           [this](const std::string& v) { SetHint(v); },
           {}});
}

TControl::~TControl() {
  // Must come first: it makes Destroying() true, which silences the events raised by the steps
  // below.
  BeginDestroy();
  if (capture_control == this) {
    capture_control = nullptr;
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  }
  if (parent_ != nullptr) {
    TWinControl* parent = parent_;
    // Cleared before RemoveControl, whose realignment of the siblings must no longer lead back to
    // this control. If the parent was destroyed first, it has already set parent_ to null and this
    // block is skipped.
    parent_ = nullptr;
    parent->RemoveControl(this);
  }
  ControlAccess::DestroyWidget(this);
}

// Takes over the widget, which DestroyWidget later deletes, and brings it up to date with the
// font, size, colour, hint and visibility set while there was none.
void TControl::AdoptWidget(QWidget* widget) {
  d_->widget = widget;
  d_->client = widget;
  // Stored as a TControl pointer turned into void*. FromHandle casts back to the same type, which
  // the cast needs to be valid in a class with derived types.
  widget->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
  d_->filter = std::make_unique<TControlFilter>(this);
  widget->installEventFilter(d_->filter.get());
  widget->setMouseTracking(true);
  widget->setFont(font_.ToQFont());
  widget->setEnabled(enabled_);
  // A control that was never sized takes the widget's preferred size. The font is set before this
  // because the hint can depend on it; a widget without a hint reports -1, which the max turns
  // into 0.
  if (d_->width == 0 && d_->height == 0) {
    const QSize hint = widget->sizeHint();
    d_->width = std::max(0, hint.width());
    d_->height = std::max(0, hint.height());
  }
  widget->setGeometry(d_->left, d_->top, d_->width, d_->height);
  ColorChanged();
  ApplyHint(this);
  ControlAccess::ApplyVisible(this);
}

QWidget* TControl::Handle() const noexcept { return d_->widget.data(); }

// Climbs from an inner widget, such as a scroll area's viewport, to the nearest one that belongs
// to a control. Null when there is none up to the window.
TControl* TControl::FromHandle(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    const QVariant value = w->property(kControlProperty);
    if (value.isValid()) return static_cast<TControl*>(value.value<void*>());
  }
  return nullptr;
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_ != nullptr) {
    TWinControl* old = parent_;
    // Cleared before the old parent realigns, so the control belongs to no parent while that runs.
    parent_ = nullptr;
    old->RemoveControl(this);
  }
  parent_ = parent;
  QWidget* widget = Handle();
  if (parent != nullptr) {
    parent->InsertControl(this);
    if (widget != nullptr) {
      QWidget* client = ControlAccess::Client(parent);
      // Qt's setParent hides the widget and moves it to (0, 0). The stored bounds are therefore
      // set again here, and ApplyVisible below shows it again.
      widget->setParent(client);
      widget->setGeometry(d_->left, d_->top, d_->width, d_->height);
    }
  } else if (widget != nullptr && dynamic_cast<TForm*>(this) == nullptr) {
    // Taken out of the Qt parent, the widget would count as a window; ApplyVisible then keeps it
    // hidden. A form is left alone, since it may stand without a parent.
    widget->setParent(nullptr);
  }
  // ShowHint may come from the new parent, so the tips of this control and its children are worked
  // out again.
  ApplyHint(this);
  ControlAccess::ApplyVisible(this);
  if (parent != nullptr) {
    // The control finds its own size first, so the parent lays it out with the final one.
    ControlAccess::AdjustAutoSize(this);
    parent->Realign();
  }
}

int TControl::Left() const { return d_->left; }
int TControl::Top() const { return d_->top; }
int TControl::Width() const { return d_->width; }
int TControl::Height() const { return d_->height; }
void TControl::SetLeft(int left) { SetBounds(left, d_->top, d_->width, d_->height); }
void TControl::SetTop(int top) { SetBounds(d_->left, top, d_->width, d_->height); }
void TControl::SetWidth(int width) { SetBounds(d_->left, d_->top, width, d_->height); }
void TControl::SetHeight(int height) { SetBounds(d_->left, d_->top, d_->width, height); }

// The single path for position and size; the four setters above end here. The new values are
// stored even without a widget and handed over by AdoptWidget.
void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  const bool moved = left != d_->left || top != d_->top;
  const bool resized = width != d_->width || height != d_->height;
  // Stops the layout from running in circles: an alignment that changes nothing ends here.
  if (!moved && !resized) return;
  // Stored before Qt is told, so that the resize event HandleEvent receives shows no change.
  d_->left = left;
  d_->top = top;
  d_->width = width;
  d_->height = height;
  if (QWidget* widget = Handle()) {
    if (widget->isWindow()) {
      if (moved) widget->move(left, top);
      // Equal minimum and maximum sizes mean a window that cannot be resized, and resize() would
      // be held to the old size. Both limits have to move with it.
      if (resized && widget->minimumSize() == widget->maximumSize())
        widget->setFixedSize(width, height);  // a dialog's fixed border
      else if (resized)
        widget->resize(width, height);
    } else {
      widget->setGeometry(left, top, width, height);
    }
  }
  if (resized) {
    if (auto* win = dynamic_cast<TWinControl*>(this)) win->Realign();
    // Called directly and not through GuardEvent, as the change comes from code and not from a Qt
    // event.
    if (OnResize && !InTeardown(this)) OnResize(this);
  }
  // A free control that merely moved takes no space from its siblings, so the parent is left
  // alone.
  if (parent_ != nullptr && (align_ != TAlign::alNone || resized)) RequestAlign();
}

TRect TControl::BoundsRect() const { return Bounds(d_->left, d_->top, d_->width, d_->height); }

TRect TControl::ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }

// A separate client area is measured itself; otherwise the stored width is used, which also works
// before there is a widget.
int TControl::ClientWidth() const {
  QWidget* client = ControlAccess::Client(this);
  if (client != nullptr && client != Handle()) return client->width();
  return d_->width;
}

int TControl::ClientHeight() const {
  QWidget* client = ControlAccess::Client(this);
  if (client != nullptr && client != Handle()) return client->height();
  return d_->height;
}

// Adds the current difference between outer and client size. With Width 200 and ClientWidth 184,
// asking for 300 sets the width to 316.
void TControl::SetClientWidth(int width) { SetWidth(width + (Width() - ClientWidth())); }
void TControl::SetClientHeight(int height) { SetHeight(height + (Height() - ClientHeight())); }

void TControl::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  // A control aligned from code goes after those aligned to the same side
  // before it (creation order), not by its current, usually zero, position.
  constexpr int kFar = 1 << 24;
  // The far value is a sort key that the next alignment replaces with the real position. Tops are
  // sorted by rising Top, so a huge one comes last; bottoms are sorted by falling lower edge, so
  // there the value must be negative. Left and right work the same way.
  switch (align) {
    case TAlign::alTop:
      d_->top = kFar;
      break;
    case TAlign::alBottom:
      d_->top = -kFar;
      break;
    case TAlign::alLeft:
      d_->left = kFar;
      break;
    case TAlign::alRight:
      d_->left = -kFar;
      break;
    default:
      break;
  }
  RequestAlign();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  ControlAccess::ApplyVisible(this);
  // Hidden children are left out of the layout, so the siblings close the gap or make room again.
  RequestAlign();
}

// Reads the visible flags from here to the root, without asking Qt whether anything is on the
// screen.
bool TControl::Showing() const {
  for (const TControl* c = this; c != nullptr; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (QWidget* widget = Handle()) widget->setEnabled(enabled);
}

void TControl::SetCaption(std::string_view caption) {
  if (caption == caption_) return;
  caption_ = caption;
  CaptionChanged();
}

void TControl::SetHint(std::string_view hint) {
  hint_ = hint;
  ApplyHint(this);
}

void TControl::SetShowHint(bool show) {
  show_hint_ = show;
  ApplyHint(this);
}

void TControl::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  ColorChanged();
}

void TControl::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (QWidget* widget = Handle()) {
    // Unsetting lets the parent widget's cursor show through, which setting an arrow would not.
    if (cursor == crDefault)
      widget->unsetCursor();
    else
      widget->setCursor(CursorShapeOf(cursor));
  }
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  // The notification pair follows the current menu. It lets Notification clear popup_menu_ when
  // the menu is freed, so the pointer does not dangle.
  if (popup_menu_ != nullptr) RemoveFreeNotification(popup_menu_);
  popup_menu_ = menu;
  if (menu != nullptr) FreeNotification(menu);
}

TPoint TControl::ClientToScreen(TPoint point) const {
  QWidget* client = ControlAccess::Client(this);
  if (client == nullptr) return point;
  const QPoint global = client->mapToGlobal(QPoint(point.X, point.Y));
  return {global.x(), global.y()};
}

TPoint TControl::ScreenToClient(TPoint point) const {
  QWidget* client = ControlAccess::Client(this);
  if (client == nullptr) return point;
  const QPoint local = client->mapFromGlobal(QPoint(point.X, point.Y));
  return {local.x(), local.y()};
}

void TControl::Repaint() {
  if (QWidget* widget = Handle()) {
    // repaint() paints before it returns, which a caller in a long loop relies on. A hidden widget
    // is just marked with update().
    if (widget->isVisible())
      widget->repaint();
    else
      widget->update();
  }
}

void TControl::Invalidate() {
  if (QWidget* widget = Handle()) widget->update();
}

void TControl::BringToFront() {
  QWidget* widget = Handle();
  if (widget == nullptr) return;
  widget->raise();
  if (parent_ != nullptr) {
    // The z-order is the order of the parent's list, last on top.
    auto& siblings = parent_->controls_;
    // Moving the control to the end changes the z-order but not the docking: AlignControls sorts
    // by position and creation order, not by this list.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    siblings.push_back(this);
  }
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

// A new font can change the size a control asks for, and with it the layout around it.
void TControl::FontChanged() { RequestAlign(); }

void TControl::ColorChanged() {
  QWidget* widget = Handle();
  if (widget == nullptr) return;
  // Starts from the widget's present palette, so the roles not set here keep their colours.
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, ToQColor(color_));
  // Edits and lists show their colour as the field's.
  if (widget->inherits("QAbstractScrollArea") || widget->inherits("QLineEdit"))
    palette.setColor(QPalette::Base, ToQColor(color_));
  widget->setPalette(palette);
  widget->update();
}

void TControl::CaptionChanged() {
  // A form shows its caption as the window title (and a dock's).
  QWidget* widget = Handle();
  if (widget == nullptr || dynamic_cast<TForm*>(this) == nullptr) return;
  widget->setWindowTitle(ToQ(caption_));
  if (QWidget* dock = widget->parentWidget(); dock != nullptr && dock->inherits("QDockWidget"))
    dock->setWindowTitle(ToQ(caption_));
}

TPoint TControl::AutoSizeExtent() const { return {-1, -1}; }

// The control settles its own size first and the parent aligns afterwards, so the siblings are
// placed around the new size.
void TControl::RequestAlign() {
  ControlAccess::AdjustAutoSize(this);
  if (parent_ != nullptr) parent_->Realign();
}

void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The menu is being freed; without this, popup_menu_ would point to a dead object.
  if (operation == TOperation::opRemove && component == popup_menu_) popup_menu_ = nullptr;
}

// ---------------------------------------------------------------- TWinControl

const TClassInfo TWinControl::kClass{"TWinControl", &TControl::kClass};

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // The children are detached, not deleted. With parent_ null their own destructors will not call
  // RemoveControl on this object once it is gone.
  for (TControl* child : controls_) child->parent_ = nullptr;
  controls_.clear();
}

void TWinControl::SetFocus() {
  QWidget* widget = Handle();
  if (widget == nullptr) return;
  // Focus in an inactive window takes effect only when the window is activated, so that comes
  // first.
  if (widget->window() != nullptr) widget->window()->activateWindow();
  widget->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const {
  QWidget* widget = Handle();
  if (widget == nullptr) return false;
  QWidget* focus = QApplication::focusWidget();
  // The focus may sit on an inner widget of the control. FromHandle finds the nearest control, so
  // focus in a child control does not count as this one's.
  return focus != nullptr && (focus == widget || FromHandle(focus) == this);
}

bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c != nullptr; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return Handle() != nullptr;
}

void TWinControl::SetTabStop(bool tab_stop) {
  // StrongFocus takes the focus by Tab and by click; ClickFocus drops the Tab key but still allows
  // the mouse.
  tab_stop_ = tab_stop;
  if (QWidget* widget = Handle())
    widget->setFocusPolicy(tab_stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TWinControl::SetBorderWidth(int width) {
  if (width == border_width_) return;
  border_width_ = std::max(0, width);
  Realign();
}

void TWinControl::SetAutoSize(bool auto_size) {
  if (auto_size == auto_size_) return;
  auto_size_ = auto_size;
  // Switching it off leaves the control at the size it has now.
  if (auto_size) RequestAlign();
}

void TWinControl::Realign() { AlignControls(); }

// Calls nest. After two DisableAlign calls the first EnableAlign changes nothing and the second
// does one alignment for everything that changed in between.
void TWinControl::DisableAlign() { ++align_disabled_; }

void TWinControl::EnableAlign() {
  // The test for > 0 keeps a surplus EnableAlign from driving the count below zero, which would
  // upset the next pair.
  if (align_disabled_ > 0 && --align_disabled_ == 0) Realign();
}

int TWinControl::FrameWidth() const { return 0; }

// Children aligned top or bottom stack, so their heights are added, and left or right ones add
// their widths. The others count by their furthest edge. A lone free child at Left 10 and 75 wide,
// with a border of 2 and no frame, asks for 85 + 4 = 89.
TPoint TWinControl::AutoSizeExtent() const {
  if (!auto_size_) return {-1, -1};
  int right = 0, bottom = 0, widths = 0, heights = 0;
  bool any = false;
  for (TControl* child : controls_) {
    if (!child->Visible()) continue;
    any = true;
    switch (child->Align()) {
      case TAlign::alTop:
      case TAlign::alBottom:
        heights += child->Height();
        break;
      case TAlign::alLeft:
      case TAlign::alRight:
        widths += child->Width();
        break;
      default:
        right = std::max(right, child->Left() + child->Width());
        bottom = std::max(bottom, child->Top() + child->Height());
        break;
    }
  }
  // With no visible child the control keeps its size and does not shrink to its border.
  if (!any) return {-1, -1};
  const int edge = FrameWidth() + border_width_;
  // What the outer widget needs beyond its client area, as the extent is an outer size.
  const int extra_x = Width() - ClientWidth();
  const int extra_y = Height() - ClientHeight();
  return {std::max(right, widths) + 2 * edge + extra_x,
          std::max(bottom, heights) + 2 * edge + extra_y};
}

void TWinControl::InsertControl(TControl* control) {
  // A control is listed once, even if inserted twice; a new one goes last, on top of the z-order.
  if (std::find(controls_.begin(), controls_.end(), control) == controls_.end())
    controls_.push_back(control);
}

void TWinControl::RemoveControl(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  // A free child leaves no gap in the layout, so the rest need not move. The caller has already
  // cleared the child's parent_.
  if (!Destroying() && control->Align() != TAlign::alNone) Realign();
}

void TWinControl::AlignControls() {
  // Placing a child calls SetBounds, which asks this parent to align again. aligning_ turns those
  // calls away until the pass is over.
  if (align_disabled_ > 0 || aligning_ || Destroying()) return;
  aligning_ = true;
  // A kind that places its children itself (tool bars, page scrollers).
  if (ControlAccess::D(this).arrange) ControlAccess::D(this).arrange();
  // Children that size themselves first.
  for (TControl* child : std::vector<TControl*>(controls_)) ControlAccess::AdjustAutoSize(child);

  const int edge = FrameWidth() + border_width_;
  // The area still free. Each docked child cuts its strip off one side, and the client children
  // get what is left.
  TRect rect = Rect(edge, edge, ClientWidth() - edge, ClientHeight() - edge);
  rect.Top += ControlAccess::D(this).client_top;  // a menu bar on a plain form

  auto place = [&](TAlign align) {
    std::vector<TControl*> list;
    for (TControl* child : controls_)
      if (child->Align() == align && child->Visible()) list.push_back(child);
    auto order = [](TControl* c) { return ControlAccess::D(c).order; };
    // Sorted by where the children are now, so code can reorder docked controls by changing Top or
    // Left. The outermost comes first: for alBottom the one with the lowest lower edge, for
    // alRight the one furthest right. Order numbers are unique, so a tie is always settled.
    std::stable_sort(list.begin(), list.end(), [&](TControl* a, TControl* b) {
      switch (align) {
        case TAlign::alTop:
          return a->Top() != b->Top() ? a->Top() < b->Top() : order(a) < order(b);
        case TAlign::alBottom:
          return a->Top() + a->Height() != b->Top() + b->Height()
                     ? a->Top() + a->Height() > b->Top() + b->Height()
                     : order(a) < order(b);
        case TAlign::alLeft:
          return a->Left() != b->Left() ? a->Left() < b->Left() : order(a) < order(b);
        case TAlign::alRight:
          return a->Left() + a->Width() != b->Left() + b->Width()
                     ? a->Left() + a->Width() > b->Left() + b->Width()
                     : order(a) < order(b);
        default:
          return order(a) < order(b);
      }
    });
    for (TControl* child : list) {
      // Once the docked children have used up the space the rectangle turns negative; the sizes
      // given out stop at 0.
      const int w = std::max(0, rect.Width());
      const int h = std::max(0, rect.Height());
      switch (align) {
        case TAlign::alTop:
          child->SetBounds(rect.Left, rect.Top, w, child->Height());
          // Read again after SetBounds, so the strip matches the height the child really has.
          rect.Top += child->Height();
          break;
        case TAlign::alBottom:
          child->SetBounds(rect.Left, rect.Bottom - child->Height(), w, child->Height());
          rect.Bottom -= child->Height();
          break;
        case TAlign::alLeft:
          child->SetBounds(rect.Left, rect.Top, child->Width(), h);
          rect.Left += child->Width();
          break;
        case TAlign::alRight:
          child->SetBounds(rect.Right - child->Width(), rect.Top, child->Width(), h);
          rect.Right -= child->Width();
          break;
        case TAlign::alClient:
          // The rectangle is not reduced, so several client children lie on top of each other,
          // each filling the same area.
          child->SetBounds(rect.Left, rect.Top, w, h);
          break;
        default:
          break;
      }
    }
  };
  // The order decides who gets the corners: top and bottom span the full width, left and right fit
  // between them. In a client of 300 by 200 with a top of 30, a bottom of 20 and a left of 80, the
  // client child gets (80, 30) and 220 by 150.
  place(TAlign::alTop);
  place(TAlign::alBottom);
  place(TAlign::alLeft);
  place(TAlign::alRight);
  place(TAlign::alClient);
  // Cleared before the auto-size, because a new size must be able to start another pass for the
  // children.
  aligning_ = false;
  ControlAccess::AdjustAutoSize(this);
}

// ---------------------------------------------------------------- capture, mouse

void SetCaptureControl(TControl* control) {
  // The old control's grab is given back first, also when the new one is null, which makes
  // SetCaptureControl with null a release.
  if (capture_control != nullptr && capture_control != control) ReleaseCapture();
  capture_control = control;
  if (control == nullptr) return;
  // The platform may refuse a grab (the offscreen one ignores it); the
  // control is remembered all the same.
  if (QWidget* widget = control->Handle(); widget != nullptr && widget->isVisible())
    widget->grabMouse();
}

TControl* GetCaptureControl() { return capture_control; }

void ReleaseCapture() {
  // Releases whichever widget holds Qt's grab, even if it is not the remembered control's.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  capture_control = nullptr;
}

QWidget* WindowFromPoint(TPoint screen_point) {
  QWidget* widget = QApplication::widgetAt(QPoint(screen_point.X, screen_point.Y));
  if (widget == nullptr) return nullptr;
  // Inner widgets are reported as their control's outer widget; one that belongs to no control is
  // returned as it is. Null means no widget of this program is there.
  if (TControl* control = TControl::FromHandle(widget); control != nullptr && control->Handle())
    return control->Handle();
  return widget;
}

TPoint TMouse::CursorPos() {
  const QPoint pos = QCursor::pos();
  return {pos.x(), pos.y()};
}

void TMouse::SetCursorPos(TPoint screen_point) {
  QCursor::setPos(QPoint(screen_point.X, screen_point.Y));
}

void TMouse::SynthesizeLeftClick() {
  const QPoint global = QCursor::pos();
  QWidget* widget = QApplication::widgetAt(global);
  if (widget == nullptr) return;
  // sendEvent runs the handlers before it returns, and the one for the press may delete the
  // widget. The release is sent only if it is still there.
  QPointer<QWidget> target(widget);
  const QPointF local = widget->mapFromGlobal(QPointF(global));
  QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  if (target.isNull()) return;
  // The press lists the left button as held and the release lists none, as with a real mouse. Both
  // go through the control's filter, so the pair raises Click as well.
  QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target.data(), &release);
}

Qt::CursorShape CursorShapeOf(TCursor cursor) {
  switch (cursor) {
    case crCross:
      return Qt::CrossCursor;
    case crIBeam:
      return Qt::IBeamCursor;
    case crHourGlass:
      return Qt::WaitCursor;
    case crDrag:
      return Qt::DragCopyCursor;
    case crNo:
      return Qt::ForbiddenCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    // Cursors without a case of their own show as the arrow.
    default:
      return Qt::ArrowCursor;
  }
}

}  // namespace quz
