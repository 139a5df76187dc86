// Forms on top-level QWidgets (or a QMainWindow for TMainForm), modal runs on
// a QEventLoop, the application (QApplication, fonts, palette, idle
// handling, exceptions) and the screen cursor.
#include "Forms.h"

#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ActnList.h"
#include "Private.h"
#include "StdCtrls.h"

namespace quz {

// State shared between ShowModal and the methods that can end it. `loop` points at a local
// variable of ShowModal, so it is set just before the loop is entered and cleared as soon as the
// loop is left.
struct TForm::FormImpl {
  QEventLoop* loop = nullptr;  // the running ShowModal's
  bool main_window = false;
};

namespace {

// One hook serves all forms. It is a function-local static, so it exists from the first call on,
// and the returned reference lets SetModalHook replace it in place.
TForm::TModalHook& ModalHook() {
  static TForm::TModalHook hook;
  return hook;
}

// The form's widget: closing asks the form.
class TFormWidget : public QWidget {
 public:
  TFormWidget() : QWidget(nullptr, Qt::Window) {}
};

// Walks the control tree depth first, adding a button before the controls nested in it. DialogKey
// takes the first match, so this order decides which of several default or cancel buttons is
// clicked.
void CollectButtons(TWinControl* parent, std::vector<TButton*>& buttons) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* child = parent->Controls(i);
    if (auto* button = dynamic_cast<TButton*>(child)) buttons.push_back(button);
    if (auto* win = dynamic_cast<TWinControl*>(child)) CollectButtons(win, buttons);
  }
}

// Styles whose window the user may not resize. bsSizeToolWin is left out although it shares its
// window flags with bsToolWindow, and bsNone only loses its frame.
bool FixedStyle(TFormBorderStyle style) {
  return style == TFormBorderStyle::bsDialog || style == TFormBorderStyle::bsSingle ||
         style == TFormBorderStyle::bsToolWindow;
}

}  // namespace

// TForm's friend: it gathers the code that turns form properties into Qt calls and the event
// handler that the constructor installs.
struct FormAccess {
  static TForm::FormImpl& F(TForm* form) { return *form->f_; }

  // Turns the border style and icons into Qt window flags and size limits. It needs the widget, so
  // the constructor calls it last; after that it runs on each style or icon change, before a modal
  // run and after undocking.
  static void ApplyBorder(TForm* form) {
    QWidget* widget = form->Handle();
    if (widget == nullptr || !widget->isWindow()) return;  // docked: the dock decides
    // Qt hides a visible widget when its window flags change, so the old state is kept here and
    // the widget is shown again at the end.
    const bool was_visible = widget->isVisible();
    Qt::WindowFlags flags = Qt::Window;
    switch (form->BorderStyle()) {
      case TFormBorderStyle::bsNone:
        flags = Qt::Window | Qt::FramelessWindowHint;
        break;
      case TFormBorderStyle::bsDialog:
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        break;
      case TFormBorderStyle::bsToolWindow:
      case TFormBorderStyle::bsSizeToolWin:
        flags =
            Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
      default: {
        // bsSingle and bsSizeable land here, the styles for which the icons count. With the
        // default icons (1 | 2 | 4 = 7) a sizeable form gets system menu, close, minimize and
        // maximize; a bsSingle form gets the same without maximize.
        flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        const TBorderIcons icons = form->BorderIcons();
        if (icons & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (icons & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
        if ((icons & biMaximize) && form->BorderStyle() == TFormBorderStyle::bsSizeable)
          flags |= Qt::WindowMaximizeButtonHint;
        break;
      }
    }
    // Changing the flags hides the window, so it is done only when they really differ.
    if (widget->windowFlags() != flags) widget->setWindowFlags(flags);
    // setFixedSize makes the current size both minimum and maximum. ShowModal applies the border
    // again, so the size the form has at that moment counts.
    if (FixedStyle(form->BorderStyle()))
      widget->setFixedSize(form->Width(), form->Height());
    else {
      // Lifts the limits a fixed style set earlier; without this a form switched from bsDialog to
      // bsSizeable would stay at its old size.
      widget->setMinimumSize(0, 0);
      widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (was_visible) widget->show();
  }

  // Centres the form in an area chosen by Position. ShowModal calls it before showing, so the
  // window does not jump. poDesigned returns early and keeps the bounds as they are.
  static void PlaceOnShow(TForm* form) {
    QWidget* widget = form->Handle();
    if (widget == nullptr || !widget->isWindow()) return;
    QRect area;
    switch (form->Position()) {
      case TPosition::poScreenCenter:
      case TPosition::poDesktopCenter:
        if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
        break;
      case TPosition::poMainFormCenter:
        // Falls back to the primary screen when there is no main form, when the main form has no
        // widget, or when this form is itself the main form.
        if (TForm* main = Application().MainForm();
            main != nullptr && main != form && main->Handle())
          area = main->Handle()->frameGeometry();
        else if (QScreen* screen = QGuiApplication::primaryScreen())
          area = screen->availableGeometry();
        break;
      default:
        return;
    }
    // The area is still empty when there is no primary screen; the form then stays where it is.
    if (area.isEmpty()) return;
    // Half the spare room goes before the form. In an area of 1920 x 1040 at (0, 0) a 320 x 240
    // form lands at x = (1920 - 320) / 2 = 800, y = (1040 - 240) / 2 = 400.
    form->SetBounds(area.x() + (area.width() - form->Width()) / 2,
                    area.y() + (area.height() - form->Height()) / 2, form->Width(), form->Height());
  }

  // Enter and Escape that no control took: the default and cancel buttons.
  static bool DialogKey(TForm* form, QObject* watched, QEvent* event) {
    // OnClose runs first, so it can choose a ModalResult of its own; mrCancel only fills in for
    // mrNone. The field is written directly because Qt is hiding the window already, and false
    // lets Qt go on with the close.
    if (event->type() == QEvent::Close && watched == form->Handle()) {
      if (form->OnClose) form->OnClose(form);
      if (form->Modal() && form->ModalResult() == mrNone) form->SetModalResult(mrCancel);
      ControlAccess::VisibleField(form) = false;
      return false;
    }
    // Keeps the field right for shows that go straight to the widget, as in SaveScreenshot, and
    // makes OnShow fire for those too.
    if (event->type() == QEvent::Show && watched == form->Handle()) {
      ControlAccess::VisibleField(form) = true;
      if (form->OnShow) form->OnShow(form);
      return false;
    }
    // Spontaneous hides come from the window system, for example on minimizing, and do not count
    // as the form being hidden. This branch leaves the visible field alone.
    if (event->type() == QEvent::Hide && watched == form->Handle() && !event->spontaneous()) {
      if (form->OnHide) form->OnHide(form);
      return false;
    }
    if (event->type() != QEvent::KeyPress || watched != form->Handle()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool escape = key->key() == Qt::Key_Escape;
    if ((!enter && !escape) || key->modifiers() != Qt::NoModifier) return false;
    // Collected anew on each press, so buttons added, hidden or disabled since the last one are
    // judged as they are now. The first match is clicked and the key consumed; without a match the
    // key goes on its usual way.
    std::vector<TButton*> buttons;
    CollectButtons(form, buttons);
    for (TButton* button : buttons)
      if (button->Showing() && button->Enabled() &&
          (enter ? button->Default() : button->Cancel())) {
        button->Click();
        return true;
      }
    return false;
  }
};

// ---------------------------------------------------------------- TForm

const TClassInfo TForm::kClass{"TForm", &TWinControl::kClass};

TForm::TForm(TComponent* owner) : TForm(owner, false) {}

// The constructor behind both TForm and TMainForm. The form starts hidden at 320 x 240. The widget
// must be adopted before the client is set and the border applied, since both work on the adopted
// widget.
TForm::TForm(TComponent* owner, bool main_window)
    : TWinControl(owner), f_(std::make_unique<FormImpl>()) {
  f_->main_window = main_window;
  ControlAccess::VisibleField(this) = false;
  SetBounds(0, 0, 320, 240);
  QWidget* widget;
  if (main_window) {
    auto* window = new QMainWindow(nullptr);
    // The central widget belongs to the window and becomes the parent area for child controls,
    // which leaves menu bar and dock areas to QMainWindow.
    window->setCentralWidget(new QWidget(window));
    window->setDockNestingEnabled(true);
    widget = window;
  } else {
    widget = new TFormWidget();
  }
  widget->setAutoFillBackground(true);
  AdoptWidget(widget);
  if (main_window) {
    auto* window = static_cast<QMainWindow*>(widget);
    window->centralWidget()->setAutoFillBackground(false);
    ControlAccess::SetClient(this, window->centralWidget());
  }
  // Hooks DialogKey into the form's event handling. The lambda holds a bare `this`, and its result
  // tells whether the event has been dealt with.
  ControlAccess::D(this).extra_events = [this](QObject* watched, QEvent* event) {
    return FormAccess::DialogKey(this, watched, event);
  };
  FormAccess::ApplyBorder(this);
}

TForm::~TForm() {
  BeginDestroy();
  if (f_->loop != nullptr) f_->loop->quit();
}

// bsDialog also cuts the icons down to system menu and help: the default 7 & (1 | 8) leaves 1. The
// dropped icons do not come back with a later style; SetBorderIcons has to set them again.
void TForm::SetBorderStyle(TFormBorderStyle style) {
  border_style_ = style;
  if (style == TFormBorderStyle::bsDialog) border_icons_ &= biSystemMenu | biHelp;
  FormAccess::ApplyBorder(this);
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  border_icons_ = icons;
  FormAccess::ApplyBorder(this);
}

// Only stored; PlaceOnShow reads it at the next ShowModal, so a form already on screen does not
// move.
void TForm::SetPosition(TPosition position) { position_ = position; }

// Runs in one of two ways: an installed hook answers at once without an event loop, otherwise a
// nested loop runs until there is a result. Both leave the form hidden, and the result can still
// be read from ModalResult().
TModalResult TForm::ShowModal() {
  QWidget* widget = Handle();
  // Clears the result of an earlier run, which would otherwise end this one at once. modal_ is set
  // before the form shows because the close handling asks for it.
  modal_result_ = mrNone;
  modal_ = true;
  FormAccess::ApplyBorder(this);
  FormAccess::PlaceOnShow(this);
  if (ModalHook()) {
    // The hook sees the dialog shown and laid out, and answers for the user.
    TModalHook hook = ModalHook();
    // The hook gets a copy of the installed function, so it may call SetModalHook itself without
    // destroying the function that is running.
    Show();
    Realign();
    TModalResult result = mrCancel;
    try {
      result = hook(*this);
    } catch (...) {
      // A hook that throws, such as a failing test, must not leave the form modal and on screen
      // for the next run.
      modal_ = false;
      Hide();
      throw;
    }
    // The hook's own answer wins. Only when it returns mrNone does a result set through the
    // controls count: if the hook clicks a button that sets mrOk and returns mrNone, the answer is
    // mrOk.
    if (modal_result_ != mrNone && result == mrNone) result = modal_result_;
    modal_result_ = result;
    modal_ = false;
    Hide();
    return result;
  }
  // Must come before Show(), since Qt applies a new modality only when the window is next shown.
  if (widget != nullptr) widget->setWindowModality(Qt::ApplicationModal);
  Show();
  Activate();
  QEventLoop loop;
  f_->loop = &loop;
  // A result set during Show(), for instance by OnShow, comes before the loop runs and has no loop
  // to quit. The condition is therefore tested before the first exec, and again after each quit.
  QPointer<QWidget> guard(widget);
  while (modal_result_ == mrNone && !guard.isNull() && guard->isVisible()) loop.exec();
  f_->loop = nullptr;
  // A window that went away without any result counts as cancelled, so this path does not return
  // mrNone.
  if (modal_result_ == mrNone) modal_result_ = mrCancel;
  modal_ = false;
  if (!guard.isNull()) {
    Hide();
    // Back to non-modal, so that a later plain Show() does not block the other windows.
    guard->setWindowModality(Qt::NonModal);
  }
  return modal_result_;
}

// Works outside a modal run too, where it only stores the value. mrNone clears the result and lets
// a running loop go on.
void TForm::SetModalResult(TModalResult result) {
  modal_result_ = result;
  if (result != mrNone && f_->loop != nullptr) f_->loop->quit();
}

// A visible window goes through Qt's close event, which DialogKey handles. A hidden one does the
// same steps here by hand, so OnClose fires and a modal run gets its mrCancel either way.
void TForm::Close() {
  QWidget* widget = Handle();
  if (widget != nullptr && widget->isVisible()) {
    widget->close();  // the close event runs OnClose and ends a modal run
  } else {
    if (OnClose) OnClose(this);
    if (modal_ && modal_result_ == mrNone) SetModalResult(mrCancel);
  }
  if (Visible()) Hide();
}

// raise() changes only the stacking order; activateWindow() asks for the keyboard focus as well.
void TForm::Activate() {
  QWidget* widget = Handle();
  if (widget == nullptr) return;
  widget->raise();
  widget->activateWindow();
}

// The window's own focus widget comes first because Qt remembers it while the window is inactive.
// The application's focus is the fallback and counts only if it lies within this form. Null when
// the focus is on no TWinControl.
TWinControl* TForm::ActiveControl() const {
  QWidget* widget = Handle();
  if (widget == nullptr) return nullptr;
  QWidget* focus = widget->focusWidget();
  if (focus == nullptr) focus = QApplication::focusWidget();
  if (focus == nullptr || !widget->isAncestorOf(focus)) return nullptr;
  return dynamic_cast<TWinControl*>(FromHandle(focus));
}

void TForm::SetActiveControl(TWinControl* control) {
  if (control != nullptr) control->SetFocus();
}

// Realigns the form and processes pending events before grabbing it, so the picture shows the
// finished layout. Those events can run other handlers before the call returns. False covers both
// an empty picture and a failed write.
bool TForm::SaveScreenshot(const std::string& path) {
  QWidget* widget = Handle();
  if (widget == nullptr) return false;
  const bool shown = widget->isVisible();
  if (!shown && widget->isWindow()) {
    // A hidden form is shown off the screen for the picture.
    widget->setAttribute(Qt::WA_DontShowOnScreen, true);
    widget->show();
  }
  Realign();
  QCoreApplication::processEvents();
  const QPixmap picture = widget->grab();
  if (!shown && widget->isWindow()) {
    widget->hide();
    widget->setAttribute(Qt::WA_DontShowOnScreen, false);
    // The Show event of the temporary display set this field through DialogKey; the form was
    // hidden before and must read as hidden again.
    ControlAccess::VisibleField(this) = false;
  }
  return !picture.isNull() && picture.save(ToQ(path), "PNG");
}

void TForm::SetModalHook(TModalHook hook) { ModalHook() = std::move(hook); }

// ---------------------------------------------------------------- TMainForm

const TClassInfo TMainForm::kClass{"TMainForm", &TForm::kClass};

TMainForm::TMainForm(TComponent* owner) : TForm(owner, true) {}

TMainForm::~TMainForm() {
  BeginDestroy();
  // Docked forms stay their owners'; give their widgets back first, so that
  // deleting the main window does not delete them.
  if (QMainWindow* window = MainWindow())
    for (QDockWidget* dock : window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
      if (QWidget* inner = dock->widget();
          inner != nullptr && TControl::FromHandle(inner) != nullptr) {
        // Only widgets that belong to one of our controls are taken out; any other dock content
        // goes with the window. The form ends as a hidden top-level window without a parent.
        inner->hide();
        inner->setParent(nullptr, Qt::Window);
      }
}

// Null when there is no widget, which the docking methods test before they go on.
QMainWindow* TMainForm::MainWindow() const { return qobject_cast<QMainWindow*>(Handle()); }

// Finds the dock by comparing widgets instead of keeping a table, so the answer follows what the
// window really holds.
QDockWidget* TMainForm::DockOf(const TForm* form) const {
  QMainWindow* window = MainWindow();
  if (window == nullptr || form == nullptr || form->Handle() == nullptr) return nullptr;
  for (QDockWidget* dock : window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
    if (dock->widget() == form->Handle()) return dock;
  return nullptr;
}

// The first docking wraps the form's widget in a new QDockWidget. Later calls find that dock again
// and only move it to the new area.
QDockWidget* TMainForm::Dock(TForm* form, TDockArea area) {
  QMainWindow* window = MainWindow();
  if (window == nullptr || form == nullptr || form->Handle() == nullptr) return nullptr;
  Qt::DockWidgetArea qt_area = Qt::LeftDockWidgetArea;
  switch (area) {
    case TDockArea::daLeft:
      qt_area = Qt::LeftDockWidgetArea;
      break;
    case TDockArea::daRight:
      qt_area = Qt::RightDockWidgetArea;
      break;
    case TDockArea::daTop:
      qt_area = Qt::TopDockWidgetArea;
      break;
    case TDockArea::daBottom:
      qt_area = Qt::BottomDockWidgetArea;
      break;
  }
  QDockWidget* dock = DockOf(form);
  if (dock == nullptr) {
    dock = new QDockWidget(ToQ(form->Caption()), window);
    dock->setObjectName(ToQ(form->Name().empty() ? std::string("Dock") : form->Name()));
    QWidget* inner = form->Handle();
    // setParent without flags also clears the window type. Inside the dock the widget is thus no
    // window, and ApplyBorder and PlaceOnShow leave it alone.
    inner->setParent(nullptr);
    dock->setWidget(inner);
    // The form going takes its dock along.
    QObject::connect(inner, &QObject::destroyed, dock, &QObject::deleteLater);
  }
  window->addDockWidget(qt_area, dock);
  dock->show();
  form->Show();
  return dock;
}

// The widget must leave the dock before the dock is deleted, or it would be deleted with it as a
// child. Does nothing for a form that is not docked here.
void TMainForm::Undock(TForm* form) {
  QDockWidget* dock = DockOf(form);
  if (dock == nullptr) return;
  QWidget* inner = form->Handle();
  inner->hide();
  inner->setParent(nullptr, Qt::Window);
  // Hiding the widget directly does not clear this field. ApplyBorder follows once the widget is a
  // window again, because it skips docked forms.
  ControlAccess::VisibleField(form) = false;
  FormAccess::ApplyBorder(form);
  delete dock;
}

// ---------------------------------------------------------------- TApplication

namespace {

// QApplication keeps a reference to argc and the argv pointers, so both live here for as long as
// it does.
int app_argc = 0;
std::vector<char*> app_argv;
QApplication* own_app = nullptr;  // kept for the life of the process
// Lets the exit routines find the application without calling Application(), which could create
// it; null once it is destroyed.
TApplication* the_application = nullptr;

// Deletes from the last component back to the first. The loop ends because a deleted component
// leaves its owner's list. It is called from several places at shutdown, and a repeated call finds
// nothing left.
void FreeApplicationComponents() {
  if (the_application == nullptr) return;
  while (the_application->ComponentCount() > 0)
    delete the_application->Components(the_application->ComponentCount() - 1);
}

// Registers the fonts and maps the names the forms use to the family names found in the files. A
// font that is not installed is skipped, and its name then goes to Qt as it stands.
void LoadFonts() {
  const QString dir = QStringLiteral(QUZ_WINE_FONTS_DIR);
  struct Font {
    const char* file;
    const char* name;
  };
  // Not tahomabd.ttf: Qt 6.4 matches it for bold Tahoma but its glyphs never
  // reach the screen (the text falls back to another family, in normal
  // weight). Without it Qt emboldens the regular face, which looks right.
  // Try the bold file again with a newer Qt or fonts-wine.
  for (const Font& font : {Font{"tahoma.ttf", "Tahoma"}, Font{"small_fonts.ttf", "Small Fonts"}}) {
    const int id = QFontDatabase::addApplicationFont(dir + "/" + font.file);
    if (id < 0) continue;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) MapFontFamily(font.name, families.front());
  }
}

// These colours also answer the system colours in Graphics.cpp: the face colour (0xD4, 0xD0, 0xC8)
// comes back from there as 0xC8D0D4, with red in the low byte.
QPalette WindowsPalette() {
  QPalette palette;
  const QColor face(0xD4, 0xD0, 0xC8);
  auto both = [&](QPalette::ColorRole role, const QColor& color) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    palette.setColor(QPalette::Disabled, role, color);
  };
  both(QPalette::Window, face);
  both(QPalette::Button, face);
  both(QPalette::Base, Qt::white);
  both(QPalette::AlternateBase, face);
  both(QPalette::WindowText, Qt::black);
  both(QPalette::Text, Qt::black);
  both(QPalette::ButtonText, Qt::black);
  both(QPalette::Light, Qt::white);
  both(QPalette::Midlight, face);
  both(QPalette::Mid, QColor(0xA0, 0xA0, 0xA0));
  both(QPalette::Dark, QColor(0x80, 0x80, 0x80));
  both(QPalette::Shadow, QColor(0x40, 0x40, 0x40));
  both(QPalette::Highlight, QColor(0x0A, 0x24, 0x6A));
  both(QPalette::HighlightedText, Qt::white);
  both(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
  both(QPalette::ToolTipText, Qt::black);
  both(QPalette::BrightText, Qt::white);
  // Must follow the calls above, which gave the disabled group the same black text as the others.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
  return palette;
}

}  // namespace

TApplication::TApplication() { the_application = this; }

TApplication::~TApplication() {
  // The pointer has to be valid here still, as the function returns at once when it is null.
  FreeApplicationComponents();
  the_application = nullptr;
}

// Works in a program of its own and inside a host that already has a QApplication; only in the
// first case does it set style, palette and default font. Later calls do nothing.
void TApplication::Initialize(int& argc, char** argv) {
  if (initialized_) return;
  const bool own = QCoreApplication::instance() == nullptr;
  if (own) {
    app_argc = argc;
    app_argv.assign(argv, argv + argc);
    // argv ends with a null pointer by convention. It is added before data() is taken, since
    // growing the vector can move its storage.
    app_argv.push_back(nullptr);
    own_app = new QApplication(app_argc, app_argv.data());
    // Our application outlives main; its forms go at exit, before the
    // library's own statics.
    std::atexit(FreeApplicationComponents);
  }
  // Forms the application owns go while Qt still runs, whoever made it.
  qAddPostRoutine(FreeApplicationComponents);
  // Needs the QApplication, and must run before the default font below is built, whose family name
  // is looked up in the map filled here.
  LoadFonts();
  // A host's application (a plugin's: Qt Designer's) keeps its own look.
  if (own) {
    if (QStyle* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
    QApplication::setPalette(WindowsPalette());
    TFont font;
    QApplication::setFont(font.ToQFont());
  }
  InstallIdleHandling();
  initialized_ = true;
}

bool TApplication::Initialized() const noexcept { return initialized_; }

// Asks in order: the path a host set, Qt, then the system's link to the running program. Empty
// when none of them answers.
std::string TApplication::ExeName() const {
  if (!exe_name_.empty()) return exe_name_;
  if (QCoreApplication::instance() != nullptr) {
    const QString path = QCoreApplication::applicationFilePath();
    if (!path.isEmpty()) return FromQ(path);
  }
  char buffer[4096];
  // readlink writes no terminating zero, so the string is built from the returned length; a
  // failure returns -1.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Returns once the pending events are handled, without waiting for new ones. Handlers run inside
// this call, so the caller's state may have changed afterwards.
void TApplication::ProcessMessages() {
  if (QCoreApplication::instance() == nullptr) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int TApplication::Run() {
  if (QCoreApplication::instance() == nullptr) return 0;
  return QCoreApplication::exec();
}

void TApplication::Terminate(int code) { QCoreApplication::exit(code); }

// GuardEvent is noexcept and calls this from its catch blocks, so an exception leaving here would
// end the program. A throw from OnException is swallowed, and the first error is still printed.
void TApplication::HandleException(const std::exception& error) {
  if (OnException) {
    try {
      OnException(error);
      return;
    } catch (...) {
      // A failing handler leaves the report to standard error.
    }
  }
  std::fprintf(stderr, "Exception: %s\n", error.what());
}

// Each list has its own guard, so one failing update does not keep the others from running. The
// loop walks a copy, which a list added meanwhile does not disturb.
void TApplication::Idle() {
  for (TActionList* list : std::vector<TActionList*>(TActionList::All()))
    GuardEvent([&] { list->UpdateActions(); });
}

TApplication& Application() {
  static TApplication application;
  return application;
}

void InstallIdleHandling() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) return;
  // The loop going idle runs the action updates, at most every kGap ms: a
  // burst of events arms one timer for the rest of the gap, and a quiet loop
  // does nothing at all.
  static constexpr int kGap = 100;
  static QElapsedTimer since;
  static bool pending = false;
  since.start();
  auto* timer = new QTimer(qApp);
  timer->setSingleShot(true);
  // The timeout only clears the flag. Waking the loop is what counts: it soon blocks again, and by
  // then the gap is over and Idle runs.
  QObject::connect(timer, &QTimer::timeout, qApp, [] { pending = false; });
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, qApp, [timer] {
    if (since.elapsed() >= kGap) {
      // Restarted before Idle, so the time Idle takes counts towards the gap.
      since.restart();
      Application().Idle();
    } else if (!pending) {
      pending = true;
      // Going idle 30 ms after the last update arms the timer for 100 - 30 + 1 = 71 ms. The extra
      // millisecond makes sure the full gap has passed when the loop blocks next.
      timer->start(static_cast<int>(kGap - since.elapsed()) + 1);
    }
  });
}

// ---------------------------------------------------------------- TScreen

void TScreen::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (qApp == nullptr) return;
  // crDefault empties Qt's stack of override cursors, so each widget shows its own again.
  if (cursor == crDefault) {
    while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
    return;
  }
  // Replaces the top entry instead of adding another, so repeated calls do not pile up cursors.
  if (QGuiApplication::overrideCursor() != nullptr)
    QGuiApplication::changeOverrideCursor(QCursor(CursorShapeOf(cursor)));
  else
    QGuiApplication::setOverrideCursor(QCursor(CursorShapeOf(cursor)));
}

void TScreen::ResetCursorShape(TCursor cursor) {
  // Shapes are Qt's own here; re-applying the screen cursor is all there is.
  if (cursor == cursor_ && cursor_ != crDefault && QGuiApplication::overrideCursor() != nullptr)
    QGuiApplication::changeOverrideCursor(QCursor(CursorShapeOf(cursor)));
}

// Null when no window of this program is active, or when the active one is not a TForm, such as a
// plain Qt dialog.
TForm* TScreen::ActiveForm() const {
  QWidget* window = QApplication::activeWindow();
  return window != nullptr ? dynamic_cast<TForm*>(TControl::FromHandle(window)) : nullptr;
}

// The whole primary screen, including the parts that task bars take, unlike the available area
// PlaceOnShow centres in. 0 without a screen.
int TScreen::Width() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().width() : 0;
}

int TScreen::Height() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().height() : 0;
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

}  // namespace quz
