// Actions, their clients and action lists; shortcut texts and the Qt
// shortcuts that BindShortCut makes.
#include "ActnList.h"

#include <QAction>
#include <QWidget>
#include <algorithm>

#include "Controls.h"
#include "Format.h"
#include "Forms.h"
#include "Private.h"

namespace quz {

namespace {

// Key names as menus show them.
std::string KeyName(uint16_t key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
    return std::string(1, static_cast<char>(key));
  // F1 to F24 are consecutive codes, so the offset from VK_F1 plus one is the number shown: VK_F1
  // + 4 gives "F5".
  if (key >= VK_F1 && key <= VK_F1 + 23) return Format("F%d", key - VK_F1 + 1);
  switch (key) {
    case VK_BACK:
      return "BkSp";
    case VK_TAB:
      return "Tab";
    case VK_RETURN:
      return "Enter";
    case VK_ESCAPE:
      return "Esc";
    case VK_SPACE:
      return "Space";
    case VK_PRIOR:
      return "PgUp";
    case VK_NEXT:
      return "PgDn";
    case VK_END:
      return "End";
    case VK_HOME:
      return "Home";
    case VK_LEFT:
      return "Left";
    case VK_UP:
      return "Up";
    case VK_RIGHT:
      return "Right";
    case VK_DOWN:
      return "Down";
    case VK_INSERT:
      return "Ins";
    case VK_DELETE:
      return "Del";
    default:
      // An empty name marks a key that has no menu text; ShortCutToText relies on it.
      return {};
  }
}

// The function-local static is built on first use, so even a TActionList constructed during static
// initialisation finds it ready, and it is destroyed after that list.
std::vector<TActionList*>& Lists() {
  static std::vector<TActionList*> lists;
  return lists;
}

}  // namespace

std::string ShortCutToText(TShortCut shortcut) {
  // The low byte holds the key and the modifier flags are tested separately. scCtrl | scShift |
  // 'S' gives "Shift+Ctrl+S", whatever order the flags were combined in. An unnamed key gives an
  // empty text even when modifiers are set.
  const std::string name = KeyName(static_cast<uint16_t>(shortcut & 0xFF));
  if (name.empty()) return {};
  std::string text;
  if (shortcut & scShift) text += "Shift+";
  if (shortcut & scCtrl) text += "Ctrl+";
  if (shortcut & scAlt) text += "Alt+";
  return text + name;
}

// Handles the same keys as KeyName. Keep the two in step, or a menu could show a shortcut that
// never fires, or the reverse.
QKeySequence ToKeySequence(TShortCut shortcut) {
  const uint16_t key = shortcut & 0xFF;
  int qt_key = 0;
  if (key >= 'A' && key <= 'Z')
    qt_key = Qt::Key_A + (key - 'A');
  else if (key >= '0' && key <= '9')
    qt_key = Qt::Key_0 + (key - '0');
  else if (key >= VK_F1 && key <= VK_F1 + 23)
    qt_key = Qt::Key_F1 + (key - VK_F1);
  else {
    switch (key) {
      case VK_BACK:
        qt_key = Qt::Key_Backspace;
        break;
      case VK_TAB:
        qt_key = Qt::Key_Tab;
        break;
      case VK_RETURN:
        qt_key = Qt::Key_Return;
        break;
      case VK_ESCAPE:
        qt_key = Qt::Key_Escape;
        break;
      case VK_SPACE:
        qt_key = Qt::Key_Space;
        break;
      case VK_PRIOR:
        qt_key = Qt::Key_PageUp;
        break;
      case VK_NEXT:
        qt_key = Qt::Key_PageDown;
        break;
      case VK_END:
        qt_key = Qt::Key_End;
        break;
      case VK_HOME:
        qt_key = Qt::Key_Home;
        break;
      case VK_LEFT:
        qt_key = Qt::Key_Left;
        break;
      case VK_UP:
        qt_key = Qt::Key_Up;
        break;
      case VK_RIGHT:
        qt_key = Qt::Key_Right;
        break;
      case VK_DOWN:
        qt_key = Qt::Key_Down;
        break;
      case VK_INSERT:
        qt_key = Qt::Key_Insert;
        break;
      case VK_DELETE:
        qt_key = Qt::Key_Delete;
        break;
      default:
        return QKeySequence();
    }
  }
  int modifiers = 0;
  if (shortcut & scShift) modifiers |= Qt::ShiftModifier;
  if (shortcut & scCtrl) modifiers |= Qt::ControlModifier;
  if (shortcut & scAlt) modifiers |= Qt::AltModifier;
  // Qt's modifier flags occupy bits above the key codes, so one integer carries both.
  return QKeySequence(qt_key | modifiers);
}

// ---------------------------------------------------------------- TBasicAction

TBasicAction::TBasicAction(TComponent* owner) : TComponent(owner) {}

TBasicAction::~TBasicAction() {
  BeginDestroy();
  // The list is emptied before anyone is told, so a client that calls RemoveClient from ActionGone
  // cannot disturb this loop. Clients are notified here, not deleted.
  const std::vector<TActionClient*> clients = std::move(clients_);
  clients_.clear();
  for (TActionClient* client : clients) client->ActionGone();
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

void TBasicAction::AddClient(TActionClient* client) {
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end())
    clients_.push_back(client);
}

void TBasicAction::RemoveClient(TActionClient* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void TBasicAction::Changed() {
  // Iterates over a copy because a client may add or remove clients while reacting. The lookup in
  // the live list skips those removed since the copy was taken, whose pointers may already dangle.
  for (TActionClient* client : std::vector<TActionClient*>(clients_))
    if (std::find(clients_.begin(), clients_.end(), client) != clients_.end())
      client->ActionChanged();
}

// ---------------------------------------------------------------- TAction

TAction::TAction(TComponent* owner) : TBasicAction(owner) {}

TAction::~TAction() {
  BeginDestroy();
  // The bound QActions call back into this object through a captured pointer, so they go first.
  // Deleting a QAction also takes it off its widget.
  for (QAction* action : shortcut_actions_) delete action;
  shortcut_actions_.clear();
  SetActionList(nullptr);
}

// Moves the action between lists and keeps both sides of the link in agreement; null only
// detaches. An action is in at most one list.
void TAction::SetActionList(TActionList* list) {
  if (list == action_list_) return;
  if (action_list_ != nullptr) {
    auto& actions = action_list_->actions_;
    actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
  }
  action_list_ = list;
  if (list != nullptr) list->actions_.push_back(this);
}

void TAction::SetCaption(std::string_view caption) {
  // As in the other setters, an unchanged value returns early, so clients that write the same
  // value back do not start an endless round of notifications.
  if (caption == caption_) return;
  caption_ = caption;
  Changed();
}

void TAction::SetHint(std::string_view hint) {
  if (hint == hint_) return;
  hint_ = hint;
  Changed();
}

void TAction::SetImageIndex(int index) {
  if (index == image_index_) return;
  image_index_ = index;
  Changed();
}

void TAction::SetShortCut(TShortCut shortcut) {
  if (shortcut == shortcut_) return;
  shortcut_ = shortcut;
  // Each bound QAction holds its own copy of the key sequence, so it is refreshed before clients
  // hear of the change.
  for (QAction* action : shortcut_actions_) action->setShortcut(ToKeySequence(shortcut));
  Changed();
}

void TAction::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Changed();
}

void TAction::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  for (QAction* action : shortcut_actions_) action->setEnabled(enabled);
  Changed();
}

void TAction::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Changed();
}

bool TAction::Execute() {
  if (!enabled_) return false;
  // The check state flips before the handler runs, so OnExecute sees the new value. It flips even
  // when no handler is set and the result is false.
  if (auto_check_) SetChecked(!checked_);
  return TBasicAction::Execute();
}

bool TAction::Update() {
  // The list's OnUpdate comes first; setting handled there keeps the action's own OnUpdate from
  // running.
  if (action_list_ != nullptr && action_list_->OnUpdate) {
    bool handled = false;
    action_list_->OnUpdate(this, handled);
    if (handled) return true;
  }
  return TBasicAction::Update();
}

void TAction::BindShortCut(TWinControl* control) {
  // Without a widget handle nothing is bound or remembered, so call this once the control has one.
  // Each successful call adds another QAction.
  if (control == nullptr || control->Handle() == nullptr) return;
  // The QAction is ours (no Qt parent): it leaves the widget when we delete
  // it, and stays harmless when the widget goes first.
  auto* action = new QAction();
  action->setShortcut(ToKeySequence(shortcut_));
  // The shortcut fires only while focus is in this control or one of its children.
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  action->setEnabled(enabled_);
  QObject::connect(action, &QAction::triggered, action, [this] {
    GuardEvent([&] {
      // Update runs first so that a handler can still disable the action, which Execute then
      // refuses.
      Update();
      Execute();
    });
  });
  control->Handle()->addAction(action);
  shortcut_actions_.push_back(action);
}

// ---------------------------------------------------------------- TActionList

TActionList::TActionList(TComponent* owner) : TComponent(owner) { Lists().push_back(this); }

TActionList::~TActionList() {
  BeginDestroy();
  Lists().erase(std::remove(Lists().begin(), Lists().end(), this), Lists().end());
  // SetActionList(nullptr) erases from actions_, hence the copy. The actions themselves outlive
  // the list.
  for (TAction* action : std::vector<TAction*>(actions_)) action->SetActionList(nullptr);
  actions_.clear();
}

void TActionList::UpdateActions() {
  for (TAction* action : std::vector<TAction*>(actions_)) {
    // An earlier update handler may have detached or destroyed this action, so it must still be
    // listed before it is touched.
    if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) continue;
    action->Update();
  }
}

bool TActionList::IsShortCut(TShortCut shortcut) {
  if (shortcut == scNone) return false;
  for (TAction* action : std::vector<TAction*>(actions_))
    if (action->ShortCut() == shortcut) {
      // The first action with a matching shortcut decides. If it is disabled after its update, the
      // key is reported as unhandled and later matches are not tried; otherwise the key counts as
      // handled even if Execute found no handler.
      action->Update();
      if (!action->Enabled()) return false;
      action->Execute();
      return true;
    }
  return false;
}

// This is the live registry, so creating or destroying a list during iteration invalidates the
// iterators.
const std::vector<TActionList*>& TActionList::All() { return Lists(); }

}  // namespace quz
