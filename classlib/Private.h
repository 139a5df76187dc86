// What the class library's sources share and its users never see: the
// private parts of the controls (the widget and its event filter), the
// conversions between our values and Qt's, and small Qt widgets that the
// controls are made of. Only classlib/*.cpp include this.
#pragma once

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QKeySequence>
#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ActnList.h"
#include "Controls.h"
#include "Forms.h"
#include "Graphics.h"

class QMenu;

namespace quz {

class TImageList;
class TMenu;
class TMenuItem;

// Text: our strings are UTF-8.
inline QString ToQ(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string FromQ(const QString& text) { return text.toStdString(); }

// Colours: TColor is 0x00BBGGRR; system colours resolve through the palette.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
inline QRect ToQRect(const TRect& rect) {
  return QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
}
inline TRect FromQRect(const QRect& rect) {
  return Bounds(rect.x(), rect.y(), rect.width(), rect.height());
}

// The family a font name resolves to: "Tahoma" and "Small Fonts" are the
// families that the fonts loaded at start registered.
QString ResolveFontFamily(const std::string& name);
void MapFontFamily(const std::string& name, const QString& family);

// Shortcuts and keys.
QKeySequence ToKeySequence(TShortCut shortcut);
// The virtual key of a Qt key (0 when it has none) and the shift state of
// Qt's modifiers and buttons.
uint16_t VirtualKeyOf(int qt_key);
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);

// A widget whose painting is a function, for controls the library draws
// itself (panels, bevels, labels, speed buttons, status bars).
class TPaintedWidget : public QWidget {
 public:
  explicit TPaintedWidget(QWidget* parent = nullptr) : QWidget(parent) {}
  std::function<void(QPainter& painter)> paint;
  std::function<QSize()> size_hint;
  QSize sizeHint() const override { return size_hint ? size_hint() : QWidget::sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The private part of every control.
struct TControl::Impl {
  QPointer<QWidget> widget;  // the control's own, deleted by the control
  QPointer<QWidget> client;  // where child controls go (the widget itself, a form's centre)
  std::unique_ptr<QObject> filter;
  // The bounds as last set or seen, kept while the widget is gone as well.
  int left = 0, top = 0, width = 0, height = 0;
  long order = 0;  // creation order, the tie-break of alignment
  int client_top = 0;
  // A left press and release inside fire Click (buttons click by Qt's signal).
  bool click_on_release = true;
  bool pressed = false;  // rows above the aligned area (a plain form's menu bar)
  // A kind's own handling of its widget's events, before the common one;
  // true consumes the event.
  std::function<bool(QObject* watched, QEvent* event)> extra_events;
  // A kind's own placing of its children, before the aligned ones.
  std::function<void()> arrange;
  // A kind's own child widgets that should also report mouse and keys as
  // the control's (a list's viewport).
  std::vector<QPointer<QWidget>> also_filtered;
  TCanvas canvas;  // a control's canvas, bound during its paint
};

// Reaches the private parts of controls and forms for the library's sources.
struct ControlAccess {
  static TControl::Impl& D(const TControl* control) { return *control->d_; }
  static QWidget* Widget(const TControl* control) { return control->d_->widget.data(); }
  static QWidget* Client(const TControl* control);
  static void Adopt(TControl* control, QWidget* widget) { control->AdoptWidget(widget); }
  // Puts a widget inside the control as the place for its child controls.
  static void SetClient(TControl* control, QWidget* client);
  static void ApplyVisible(TControl* control);
  static void RequestAlign(TControl* control) { control->RequestAlign(); }
  static TPoint AutoSizeExtent(const TControl* control) { return control->AutoSizeExtent(); }
  static bool& VisibleField(TControl* control) { return control->visible_; }
  // Deletes the widget now (a destructor whose Qt parts the widget uses).
  static void DestroyWidget(TControl* control);
  static bool HandleEvent(TControl* control, QObject* watched, QEvent* event);
  static void AdjustAutoSize(TControl* control);
  static TPopupMenu* PopupOf(const TControl* control) { return control->popup_menu_; }
};

// The Qt shape of a screen cursor (crDefault and the unknown ones: the
// arrow); controls and the screen cursor both use it.
Qt::CursorShape CursorShapeOf(TCursor cursor);

// The form of a control (walking up the parents), or nullptr.
TForm* ParentForm(const TControl* control);

// Image list glyphs as Qt icons (menus, tool buttons).
QIcon IconOf(const TImageList* images, int index);

// Menus: the Qt menu shown for a popup menu and what its item buttons do.
void RunMenuItem(TMenuItem* item);
bool MenuItemAlive(const TMenuItem* item);

// The idle handling's hook into the event loop (Forms.cpp).
void InstallIdleHandling();

}  // namespace quz
