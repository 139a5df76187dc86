// Forms, the application and the screen. A form is a top-level window (or,
// once a host docks it, the contents of a dock); ShowModal runs it as a
// modal dialog until its ModalResult is set. The application owns the forms
// made with it as owner, knows the main form, processes pending messages and
// reports exceptions; the screen keeps the screen cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Controls.h"

class QMainWindow;
class QDockWidget;

namespace quz {

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;

enum class TFormBorderStyle : uint8_t {
  bsNone,
  bsSingle,
  bsSizeable,
  bsDialog,
  bsToolWindow,
  bsSizeToolWin
};
enum class TPosition : uint8_t { poDesigned, poScreenCenter, poDesktopCenter, poMainFormCenter };
enum TBorderIcon : uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = uint8_t;

class TForm : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }

  explicit TForm(TComponent* owner);
  ~TForm() override;

  TFormBorderStyle BorderStyle() const noexcept { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style);
  TBorderIcons BorderIcons() const noexcept { return border_icons_; }
  void SetBorderIcons(TBorderIcons icons);
  TPosition Position() const noexcept { return position_; }
  void SetPosition(TPosition position);

  // Shows the form modally and returns how it was closed: the ModalResult
  // that a button or code set, mrCancel when the window was closed. With a
  // modal hook installed, the hook answers instead of a user.
  TModalResult ShowModal();
  TModalResult ModalResult() const noexcept { return modal_result_; }
  // Setting a result other than mrNone ends a running ShowModal.
  void SetModalResult(TModalResult result);
  bool Modal() const noexcept { return modal_; }

  void Close();
  // Brings the form to the front and activates it.
  void Activate();
  TWinControl* ActiveControl() const;
  void SetActiveControl(TWinControl* control);
  bool KeyPreview() const noexcept { return key_preview_; }
  void SetKeyPreview(bool preview) noexcept { key_preview_ = preview; }

  // Renders the form as it is shown into a PNG file; false on failure.
  bool SaveScreenshot(const std::string& path);

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnClose;

  // What answers ShowModal while set (tests, screenshots): it sees the shown
  // dialog, may work its controls, and returns the result.
  using TModalHook = std::function<TModalResult(TForm& form)>;
  static void SetModalHook(TModalHook hook);

 protected:
  // `main_window` true: the form's widget is a QMainWindow, whose central
  // widget holds the child controls (TMainForm).
  TForm(TComponent* owner, bool main_window);

 private:
  friend struct FormAccess;
  struct FormImpl;
  std::unique_ptr<FormImpl> f_;
  TFormBorderStyle border_style_ = TFormBorderStyle::bsSizeable;
  TBorderIcons border_icons_ = biSystemMenu | biMinimize | biMaximize;
  TPosition position_ = TPosition::poDesigned;
  TModalResult modal_result_ = mrNone;
  bool modal_ = false;
  bool key_preview_ = false;
};

// Where a docked form goes in a main form.
enum class TDockArea : uint8_t { daLeft, daRight, daTop, daBottom };

// A form on a QMainWindow, for a program's main window: a menu bar (a
// TMainMenu attached to it uses the window's own), a central area that holds
// the child controls, and dock areas that take other forms. A docked form
// stays its owner's; its widget goes into a QDockWidget (named after the
// form) that belongs to the main window and is removed when the form goes.
class TMainForm : public TForm {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TMainForm(TComponent* owner);
  ~TMainForm() override;

  QMainWindow* MainWindow() const;
  // Docks `form` in `area` and shows it there; a form docked already moves.
  // Returns the dock widget (owned by the main window).
  QDockWidget* Dock(TForm* form, TDockArea area);
  // Takes the form out of its dock: it is a hidden top-level window again.
  void Undock(TForm* form);
  // The dock holding `form`, nullptr when it is not docked here.
  QDockWidget* DockOf(const TForm* form) const;
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Before any control is made: the fonts the forms name (Tahoma, Small
  // Fonts from fonts-wine), the palette, the idle handling that updates
  // actions. `argc` and `argv` are the program's.
  void Initialize(int& argc, char** argv);
  bool Initialized() const noexcept;

  TForm* MainForm() const noexcept { return main_form_; }
  void SetMainForm(TForm* form) noexcept { main_form_ = form; }
  // The path of the running program, or the one a host set: a stand-in IDE
  // says where the IDE it stands for is installed (its packages keep files
  // beside it).
  std::string ExeName() const;
  void SetExeName(std::string path) { exe_name_ = std::move(path); }
  const std::string& Title() const noexcept { return title_; }
  void SetTitle(std::string_view title) { title_ = title; }

  // Handles every pending event once.
  void ProcessMessages();
  // Runs the event loop until Terminate; returns its exit code.
  int Run();
  void Terminate(int code = 0);

  // Reports an exception that reached an event handler: OnException when set,
  // else a line on standard error. Never throws.
  void HandleException(const std::exception& error);
  std::function<void(const std::exception& error)> OnException;

  // Fired when the application is idle (after pending events are handled),
  // which is when action lists update their actions.
  void Idle();

 private:
  TForm* main_form_ = nullptr;
  std::string title_;
  std::string exe_name_;  // empty: the running program's own
  bool initialized_ = false;
};

TApplication& Application();

// Runs `body` and hands any exception to the application's handler; the
// frame around every call from Qt into our code.
template <class Body>
void GuardEvent(Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    Application().HandleException(error);
  } catch (...) {
    Application().HandleException(Exception("Unknown exception"));
  }
}

class TScreen {
 public:
  // The screen cursor: crDefault lets each control show its own.
  TCursor Cursor() const noexcept { return cursor_; }
  void SetCursor(TCursor cursor);
  // Puts the system's own shape back under `cursor` (crHandPoint's is replaced
  // by nothing here, so this restores Qt's pointing hand).
  void ResetCursorShape(TCursor cursor);
  TForm* ActiveForm() const;
  int Width() const;
  int Height() const;

 private:
  TCursor cursor_ = crDefault;
};

TScreen& Screen();

}  // namespace quz
