// The scenario runner of Script.h: one command per line, names looked up at
// the moment the line runs, input through QtTest's key and mouse helpers (the
// same events a user's keys and clicks make, shortcuts included), pictures
// through the class library's screenshot and hooks.
#include "Script.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ActnList.h"
#include "Controls.h"
#include "Exception.h"
#include "Forms.h"
#include "Menus.h"
#include "StandIn.h"
#include "StdCtrls.h"

namespace quz::idehost {

namespace {

// A line's words; the last one may be the rest of the line.
struct TLine {
  int number = 0;
  std::string command;
  std::string rest;  // everything after the command, trimmed
};

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Splits off the first word of `text`; `text` keeps the trimmed rest.
std::string TakeWord(std::string& text) {
  text = Trim(text);
  const size_t end = text.find_first_of(" \t");
  std::string word = text.substr(0, end);
  text = end == std::string::npos ? std::string() : Trim(text.substr(end));
  return word;
}

int ParseNumber(const std::string& word) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(word, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != word.size()) throw Exception("not a number: " + word);
  return value;
}

// The component of that name owned by `owner` or by anything it owns.
TComponent* FindOwned(const TComponent* owner, const std::string& name) {
  if (TComponent* found = owner->FindComponent(name)) return found;
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (TComponent* found = FindOwned(owner->Components(i), name)) return found;
  return nullptr;
}

TMenuItem* FindItemByCaption(TMenuItem* parent, const std::string& caption) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (item->Caption() == caption) return item;
    if (TMenuItem* found = FindItemByCaption(item, caption)) return found;
  }
  return nullptr;
}

// The widget that takes a control's mouse input (a scroll area's viewport).
QWidget* MouseWidget(TControl& control) {
  QWidget* widget = control.Handle();
  auto* area = qobject_cast<QAbstractScrollArea*>(widget);
  return area != nullptr ? area->viewport() : widget;
}

// Key names QKeySequence spells otherwise.
std::string PortableKeys(std::string keys) {
  static const std::pair<const char*, const char*> kAliases[] = {
      {"Insert", "Ins"}, {"Delete", "Del"}, {"Escape", "Esc"}, {"Control", "Ctrl"}};
  for (const auto& [alias, name] : kAliases) {
    const std::string from = alias;
    for (size_t at = keys.find(from); at != std::string::npos; at = keys.find(from, at)) {
      const size_t end = at + from.size();
      const bool whole =
          (at == 0 || keys[at - 1] == '+') && (end == keys.size() || keys[end] == '+');
      if (whole) {
        keys.replace(at, from.size(), name);
        at += std::string(name).size();
      } else {
        at = end;
      }
    }
  }
  return keys;
}

bool SavePng(const QImage& image, const std::string& path) {
  return !image.isNull() && image.save(QString::fromStdString(path), "PNG");
}

class TScriptRunner {
 public:
  TScriptRunner(TStandInIde& ide, std::string source) : ide_(ide), source_(std::move(source)) {}

  void Run(const std::string& text) {
    std::vector<TLine> lines;
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
      std::string rest = Trim(raw);
      if (rest.empty() || rest[0] == '#') continue;
      TLine line;
      line.number = number;
      line.command = TakeWord(rest);
      line.rest = rest;
      lines.push_back(std::move(line));
    }
    // The hooks are the runner's while it runs, and are cleared also when a
    // line fails.
    THooks hooks(*this);
    FitMainWindow();
    if (TForm* main = Application().MainForm()) form_name_ = main->Name();
    for (const TLine& line : lines) {
      line_ = line.number;
      Settle();
      try {
        Execute(line);
        Settle();
      } catch (const std::exception& error) {
        Fail(error.what());
      }
      if (!event_error_.empty()) Fail("an event handler raised: " + event_error_);
    }
    line_ = lines.empty() ? 0 : lines.back().number;
    if (pending_popup_) Fail("on-popup " + pending_popup_->file + ": no pop-up menu was shown");
    if (pending_modal_) Fail("on-modal " + pending_modal_->file + ": no modal dialog was shown");
  }

 private:
  struct TPendingPopup {
    std::string file;
    std::string over;  // the form the menu is drawn over; empty: the menu alone
  };
  struct TPendingModal {
    std::string file;
    TModalResult result;
  };

  // Installs the runner's hooks and exception handler, and puts back the
  // previous handler at the end (the class library cannot hand out the
  // previous hooks, so those are cleared).
  class THooks {
   public:
    explicit THooks(TScriptRunner& runner) : previous_(Application().OnException) {
      Application().OnException = [&runner](const std::exception& error) {
        if (runner.event_error_.empty()) runner.event_error_ = error.what();
      };
      TPopupMenu::SetPopupHook(
          [&runner](TPopupMenu& menu, int x, int y) { runner.PopupShown(menu, x, y); });
      TForm::SetModalHook([&runner](TForm& form) { return runner.ModalShown(form); });
    }
    ~THooks() {
      TPopupMenu::SetPopupHook(nullptr);
      TForm::SetModalHook(nullptr);
      Application().OnException = previous_;
    }
    THooks(const THooks&) = delete;
    THooks& operator=(const THooks&) = delete;

   private:
    std::function<void(const std::exception&)> previous_;
  };

  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception(source_ + ":" + std::to_string(line_) + ": " + what);
  }

  // Lets pending events run and the actions update, as between a user's
  // steps.
  static void Settle() {
    Application().ProcessMessages();
    Application().Idle();
  }

  // Forms are looked up by name each time: one may have gone meanwhile.
  static TForm* FormNamed(const std::string& name) {
    return dynamic_cast<TForm*>(Application().FindComponent(name));
  }
  TForm& CurrentForm() const {
    TForm* form = FormNamed(form_name_);
    if (form == nullptr) throw Exception("the application owns no form " + form_name_);
    return *form;
  }
  TComponent& Named(const std::string& name) const {
    if (name.empty()) throw Exception("a name is missing");
    TComponent* found = FindOwned(&CurrentForm(), name);
    if (found == nullptr) throw Exception(form_name_ + " has no " + name);
    return *found;
  }
  template <class T>
  T& NamedAs(const std::string& name, const char* kind) const {
    auto* found = dynamic_cast<T*>(&Named(name));
    if (found == nullptr) throw Exception(name + " is not " + kind);
    return *found;
  }
  // A control that takes input: shown on the screen, as a user needs it.
  TControl& Control(const std::string& name) const {
    TControl& control = NamedAs<TControl>(name, "a control");
    if (control.Handle() == nullptr || !control.Handle()->isVisible())
      throw Exception(name + " is not shown");
    return control;
  }

  static void NoMoreArguments(const std::string& rest) {
    if (!rest.empty()) throw Exception("unexpected " + rest);
  }
  static std::string Required(std::string& rest, const char* what) {
    std::string word = TakeWord(rest);
    if (word.empty()) throw Exception(std::string(what) + " is missing");
    return word;
  }

  void Execute(const TLine& line) {
    std::string rest = line.rest;
    const std::string& command = line.command;
    if (command == "form") {
      const std::string name = Required(rest, "the form's name");
      NoMoreArguments(rest);
      if (FormNamed(name) == nullptr) throw Exception("the application owns no form " + name);
      form_name_ = name;
    } else if (command == "action") {
      const std::string name = Required(rest, "the action's name");
      NoMoreArguments(rest);
      auto& action = NamedAs<TBasicAction>(name, "an action");
      action.Update();
      if (auto* plain = dynamic_cast<TAction*>(&action); plain != nullptr && !plain->Enabled())
        throw Exception("the action " + name + " is disabled");
      action.Execute();
    } else if (command == "type") {
      TControl& control = Control(Required(rest, "the control's name"));
      if (rest.empty()) throw Exception("the text is missing");
      Focus(control);
      for (char c : rest) {
        Settle();
        QTest::keyClick(control.Handle(), c);
      }
    } else if (command == "key") {
      TControl& control = Control(Required(rest, "the control's name"));
      const std::string keys = Required(rest, "the key");
      NoMoreArguments(rest);
      const QKeySequence sequence =
          QKeySequence::fromString(QString::fromStdString(PortableKeys(keys)));
      if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        throw Exception("not a key: " + keys);
      Focus(control);
      QTest::keyClick(control.Handle(), sequence[0].key(), sequence[0].keyboardModifiers());
    } else if (command == "click" || command == "right-click") {
      TControl& control = Control(Required(rest, "the control's name"));
      QPoint at = MouseWidget(control)->rect().center();
      if (!rest.empty()) {
        const int x = ParseNumber(TakeWord(rest));
        const int y = ParseNumber(Required(rest, "y"));
        at = QPoint(x, y);
      }
      NoMoreArguments(rest);
      Click(control, at, command == "right-click");
    } else if (command == "click-item" || command == "right-click-item") {
      auto& list = NamedAs<TListBox>(Required(rest, "the list's name"), "a list box");
      if (rest.empty()) throw Exception("the item's text is missing");
      const std::vector<std::string> items = list.Items().Lines();
      int index = -1;
      for (size_t i = 0; i < items.size() && index < 0; ++i)
        if (items[i] == rest) index = static_cast<int>(i);
      if (index < 0) throw Exception(list.Name() + " lists no " + rest);
      if (list.ItemRect(index).Top < 0 || list.ItemRect(index).Bottom > list.ClientHeight())
        list.SetTopIndex(index);
      const TRect rect = list.ItemRect(index);
      Click(list, QPoint((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2),
            command == "right-click-item");
    } else if (command == "click-menu-item") {
      auto& menu = NamedAs<TMenu>(Required(rest, "the menu's name"), "a menu");
      if (rest.empty()) throw Exception("the item's caption is missing");
      TMenuItem* item = FindItemByCaption(menu.Items(), rest);
      if (item == nullptr) throw Exception(menu.Name() + " has no item " + rest);
      item->Click();
    } else if (command == "popup") {
      auto& menu = NamedAs<TPopupMenu>(Required(rest, "the menu's name"), "a pop-up menu");
      TPoint at = CurrentForm().ClientToScreen(TPoint{0, 0});
      if (!rest.empty()) {
        TControl& below = Control(TakeWord(rest));
        at = below.ClientToScreen(TPoint{0, below.Height()});
      }
      NoMoreArguments(rest);
      menu.Popup(at.X, at.Y);
    } else if (command == "on-popup") {
      const std::string file = Required(rest, "the file");
      std::string over = form_name_;
      if (rest == "alone") {
        over.clear();
        rest.clear();
      }
      NoMoreArguments(rest);
      pending_popup_ = TPendingPopup{file, over};
    } else if (command == "on-modal") {
      const std::string file = Required(rest, "the file");
      TModalResult result = mrCancel;
      const std::string answer = TakeWord(rest);
      if (answer == "ok")
        result = mrOk;
      else if (!answer.empty() && answer != "cancel")
        throw Exception("on-modal answers ok or cancel, not " + answer);
      NoMoreArguments(rest);
      pending_modal_ = TPendingModal{file, result};
    } else if (command == "shot") {
      const std::string file = Required(rest, "the file");
      NoMoreArguments(rest);
      if (!CurrentForm().SaveScreenshot(file)) throw Exception("cannot write " + file);
    } else if (command == "shot-ide") {
      const std::string file = Required(rest, "the file");
      NoMoreArguments(rest);
      if (!ide_.Screenshot(file)) throw Exception("cannot write " + file);
    } else {
      throw Exception("unknown command " + command);
    }
  }

  // Every point of the main window (docks included) must lie on the screen,
  // or no window is found under the mouse there; the offscreen platform's
  // screen is smaller than the stand-in's window.
  void FitMainWindow() {
    TForm* main = ide_.MainForm();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (main == nullptr || screen == nullptr) return;
    const QRect room = screen->availableGeometry();
    const TRect place = main->BoundsRect();
    if (place.Left >= room.left() && place.Top >= room.top() &&
        place.Left + place.Width() <= room.left() + room.width() &&
        place.Top + place.Height() <= room.top() + room.height())
      return;
    main->SetBounds(room.left(), room.top(), std::min(place.Width(), room.width()),
                    std::min(place.Height(), room.height()));
    Settle();
  }

  static void Focus(TControl& control) {
    auto* win = dynamic_cast<TWinControl*>(&control);
    if (win != nullptr && win->CanFocus()) win->SetFocus();
  }

  // A click at a client point of the control; a right click is followed by
  // the context-menu event, as the platform sends it, when the press alone
  // showed no menu.
  void Click(TControl& control, QPoint at, bool right) {
    QWidget* widget = MouseWidget(control);
    const int popups_before = popups_;
    // The mouse is where it clicks: packages ask the cursor position which
    // window is under the mouse (a click on a list is no drop elsewhere).
    const QPoint global = widget->mapToGlobal(at);
    if (QGuiApplication::screenAt(global) == nullptr)
      throw Exception("the point " + std::to_string(global.x()) + "," + std::to_string(global.y()) +
                      " lies off the screen (a larger screen: docs/idehost.md)");
    TMouse::SetCursorPos(TPoint{global.x(), global.y()});
    QTest::mouseMove(widget, at);
    QTest::mouseClick(widget, right ? Qt::RightButton : Qt::LeftButton, {}, at);
    if (right && popups_ == popups_before) {
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
      QApplication::sendEvent(widget, &event);
    }
  }

  void PopupShown(TPopupMenu& menu, int x, int y) {
    ++popups_;
    if (!pending_popup_) return;
    const TPendingPopup pending = *pending_popup_;
    pending_popup_.reset();
    TForm* over = pending.over.empty() ? nullptr : FormNamed(pending.over);
    if (!SavePng(PopupPicture(menu, QPoint(x, y), over), pending.file))
      throw Exception("cannot write " + pending.file);
  }

  TModalResult ModalShown(TForm& form) {
    if (!pending_modal_) return mrCancel;
    const TPendingModal pending = *pending_modal_;
    pending_modal_.reset();
    if (!form.SaveScreenshot(pending.file)) throw Exception("cannot write " + pending.file);
    return pending.result;
  }

  // The menu as Qt shows it, laid out off the screen, drawn with its top-left
  // corner at `at` over the form's picture (the picture grows to hold both).
  static QImage PopupPicture(TPopupMenu& menu, QPoint at, TForm* over) {
    QMenu* shown = menu.BuildForShow();
    shown->setAttribute(Qt::WA_DontShowOnScreen, true);
    shown->adjustSize();
    shown->show();
    QCoreApplication::processEvents();
    const QImage menu_image = shown->grab().toImage();
    shown->hide();
    shown->setAttribute(Qt::WA_DontShowOnScreen, false);
    if (over == nullptr || over->Handle() == nullptr) return menu_image;

    QWidget* base = over->Handle();
    const QImage base_image = base->grab().toImage();
    const QRect base_rect(base->mapToGlobal(QPoint(0, 0)), base_image.size());
    const QRect menu_rect(at, menu_image.size());
    const QRect all = base_rect.united(menu_rect);
    QImage picture(all.size(), QImage::Format_ARGB32);
    picture.fill(QColor(96, 96, 96));
    QPainter painter(&picture);
    painter.drawImage(base_rect.topLeft() - all.topLeft(), base_image);
    painter.drawImage(menu_rect.topLeft() - all.topLeft(), menu_image);
    painter.end();
    return picture;
  }

  TStandInIde& ide_;
  std::string source_;
  std::string form_name_;  // names are looked up in this form
  int line_ = 0;
  int popups_ = 0;
  std::string event_error_;
  std::optional<TPendingPopup> pending_popup_;
  std::optional<TPendingModal> pending_modal_;
};

}  // namespace

void RunScriptText(TStandInIde& ide, const std::string& text, const std::string& source) {
  TScriptRunner(ide, source).Run(text);
}

void RunScript(TStandInIde& ide, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("cannot read the script " + path);
  std::ostringstream text;
  text << in.rdbuf();
  RunScriptText(ide, text.str(), path);
}

}  // namespace quz::idehost
