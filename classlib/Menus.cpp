// Menu items, and the Qt menus built from them each time they open. Items
// with bar breaks are shown as columns of buttons inside the QMenu (Qt's
// menus have no columns of their own). Qt keeps no pointer to an item: a
// triggered entry looks its item up among the live ones first.
#include "Menus.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>
#include <map>
#include <set>

#include "ImgList.h"
#include "Private.h"

namespace quz {

namespace {

// Menu items form a tree under a hidden root that belongs to a TMenu, and Qt menus are filled from
// that tree. A change to an item climbs to the root and calls MenuChanged, on which a main menu
// rebuilds its bar and shortcuts; a pop-up menu is filled when shown. A click comes back through
// RunMenuItem, which checks the set of live items before it touches the pointer, then runs the
// item's action or its OnClick. The live set, the action snapshots and the pop-up hook are shared
// statics without locking, so menus belong to one thread.
std::set<const TMenuItem*>& LiveItems() {
  static std::set<const TMenuItem*> items;
  return items;
}

// Returned by reference so that SetPopupHook can assign it; an empty function means that Popup
// shows a real QMenu.
TPopupMenu::TPopupHook& PopupHook() {
  static TPopupMenu::TPopupHook hook;
  return hook;
}

// QMenu shows what follows a tab in its shortcut column, as in "Open\tCtrl+O". This is display
// only; TMainMenu::Rebuild binds the keys.
QString ItemText(const TMenuItem* item) {
  QString text = ToQ(item->Caption());
  if (item->ShortCut() != scNone) text += "\t" + ToQ(ShortCutToText(item->ShortCut()));
  return text;
}

// Brings the actions of `item`'s sub-items up to date, as before a menu opens.
void InitiateActions(TMenuItem* item) {
  for (int i = 0; i < item->Count(); ++i) {
    TMenuItem* child = item->Items(i);
    // Only direct children are updated here; deeper ones have their turn when their own sub-menu
    // opens.
    if (child->Action() != nullptr) GuardEvent([&] { child->Action()->Update(); });
  }
}

// A hidden item's break does not count, so it cannot switch the whole level to columns.
bool HasBreaks(const TMenuItem* item) {
  for (int i = 0; i < item->Count(); ++i)
    if (item->Items(i)->Visible() && item->Items(i)->Break() != TMenuBreak::mbNone) return true;
  return false;
}

}  // namespace

// Compares the address without following it, so a pointer to a deleted item may be passed.
bool MenuItemAlive(const TMenuItem* item) { return LiveItems().count(item) != 0; }

// The live test must come first, since Enabled() reads the item. Enabled is asked again here
// because it may have changed since the entry was built.
void RunMenuItem(TMenuItem* item) {
  if (!MenuItemAlive(item) || !item->Enabled()) return;
  GuardEvent([&] { item->Click(); });
}

// ---------------------------------------------------------------- TMenuItem

const TClassInfo TMenuItem::kClass{"TMenuItem", &TComponent::kClass};

namespace {
// What a menu item last took from its action, so that only what the action
// changes is taken again (a pop-up event's own captions stay).
struct ActionSnapshot {
  std::string caption;
  int image_index = -1;
  TShortCut shortcut = scNone;
  bool checked = false, enabled = true, visible = true;
};
// Suppose the action says "Cut" and a pop-up handler renames the item "Cut row". When the action
// is then only disabled, its caption still equals the snapshot, so "Cut row" stays and just the
// enabled state is taken.
std::map<const TMenuItem*, ActionSnapshot>& Snapshots() {
  static std::map<const TMenuItem*, ActionSnapshot> snapshots;
  return snapshots;
}
}  // namespace

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) { LiveItems().insert(this); }

// The item leaves the live set early, so an entry still on screen can no longer run it. Removal
// from the parent lets the parent report the change, and Clear then deletes the sub-items, which
// an item owns.
TMenuItem::~TMenuItem() {
  BeginDestroy();
  LiveItems().erase(this);
  Snapshots().erase(this);
  if (action_ != nullptr) action_->RemoveClient(this);
  action_ = nullptr;
  if (parent_ != nullptr) parent_->Remove(this);
  Clear();
}

void TMenuItem::SetCaption(std::string_view caption) {
  if (caption == caption_) return;
  caption_ = caption;
  Changed();
}

// The action's values replace the item's own at once. Passing null only cuts the link: the values
// last taken stay. An action that is not a TAction is linked, but nothing is copied from it.
void TMenuItem::SetAction(TBasicAction* action) {
  if (action == action_) return;
  if (action_ != nullptr) action_->RemoveClient(this);
  action_ = action;
  Snapshots().erase(this);
  if (action != nullptr) {
    action->AddClient(this);
    if (auto* act = dynamic_cast<TAction*>(action)) {
      caption_ = act->Caption();
      image_index_ = act->ImageIndex();
      shortcut_ = act->ShortCut();
      checked_ = act->Checked();
      enabled_ = act->Enabled();
      visible_ = act->Visible();
      Snapshots()[this] = {caption_, image_index_, shortcut_, checked_, enabled_, visible_};
    }
  }
  Changed();
}

void TMenuItem::ActionChanged() {
  auto* act = dynamic_cast<TAction*>(action_);
  if (act == nullptr) return;
  // Each line below updates the item and the snapshot together, and only where the action differs
  // from what was last taken.
  ActionSnapshot& last = Snapshots()[this];
  if (act->Caption() != last.caption) caption_ = last.caption = act->Caption();
  if (act->ImageIndex() != last.image_index) image_index_ = last.image_index = act->ImageIndex();
  if (act->ShortCut() != last.shortcut) shortcut_ = last.shortcut = act->ShortCut();
  if (act->Checked() != last.checked) checked_ = last.checked = act->Checked();
  if (act->Enabled() != last.enabled) enabled_ = last.enabled = act->Enabled();
  if (act->Visible() != last.visible) visible_ = last.visible = act->Visible();
  Changed();
}

// Unlike SetAction(nullptr), this does not call back into the action with RemoveClient. The values
// taken from it remain.
void TMenuItem::ActionGone() {
  action_ = nullptr;
  Snapshots().erase(this);
}

void TMenuItem::SetShortCut(TShortCut shortcut) {
  if (shortcut == shortcut_) return;
  shortcut_ = shortcut;
  Changed();
}

// Siblings are cleared through the field, not through this method, so the whole switch reports one
// change. Unchecking a radio item checks no other, so a group may have none checked.
void TMenuItem::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  // A radio item checked unchecks the others of its group.
  if (checked && radio_item_ && parent_ != nullptr)
    for (TMenuItem* sibling : parent_->items_)
      if (sibling != this && sibling->radio_item_ && sibling->group_index_ == group_index_)
        sibling->checked_ = false;
  Changed();
}

// -1 for an item without a parent, a menu's root included.
int TMenuItem::MenuIndex() const { return parent_ != nullptr ? parent_->IndexOf(this) : -1; }

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item == nullptr || item == this) return;
  if (item->parent_ != nullptr) item->parent_->Remove(item);
  // Clamped after the removal above, which may have shortened this same list. With A, B, C,
  // inserting A at 3 first leaves B, C; 3 becomes 2 and the order is B, C, A.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  Changed();
}

// Only unlinks: the item is not deleted, and one that is not in this list is ignored.
void TMenuItem::Remove(TMenuItem* item) {
  auto found = std::find(items_.begin(), items_.end(), item);
  if (found == items_.end()) return;
  items_.erase(found);
  item->parent_ = nullptr;
  Changed();
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto found = std::find(items_.begin(), items_.end(), item);
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void TMenuItem::Clear() {
  while (!items_.empty()) {
    TMenuItem* last = items_.back();
    delete last;  // leaves this list itself
    // The destructor has normally removed the item through its parent. This check compares
    // addresses only and makes sure that the loop ends.
    if (!items_.empty() && items_.back() == last) items_.pop_back();
  }
}

// Only a root carries menu_, so an item in a tree not attached to a menu gets null.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* item = this;
  while (item->parent_ != nullptr) item = item->parent_;
  return item->menu_;
}

// An action takes the click over completely; OnClick runs only for an item without one.
void TMenuItem::Click() {
  if (action_ != nullptr) {
    action_->Execute();
    return;
  }
  if (OnClick) OnClick(this);
}

// Silent while the item or its menu is being destroyed, so a tree coming down does not set off
// rebuilds.
void TMenuItem::Changed() {
  if (Destroying()) return;
  if (TMenu* menu = GetParentMenu(); menu != nullptr && !menu->Destroying()) menu->MenuChanged();
}

// ---------------------------------------------------------------- TMenu

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {
  // The root has no owner component, so the menu deletes it in its own destructor.
  items_->menu_ = this;
}

TMenu::~TMenu() {
  BeginDestroy();
  delete items_;
}

// Compares names without regard to case. An empty name finds nothing and the root is never
// returned. If names repeat, the first in menu order wins, a parent before its sub-items.
TMenuItem* TMenu::FindItem(std::string_view name) const {
  std::vector<TMenuItem*> stack{items_};
  while (!stack.empty()) {
    TMenuItem* item = stack.back();
    stack.pop_back();
    if (item != items_ && !name.empty() && item->Name().size() == name.size()) {
      bool same = true;
      for (size_t i = 0; i < name.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(item->Name()[i])) ==
               std::tolower(static_cast<unsigned char>(name[i]));
      if (same) return item;
    }
    // Pushed in reverse so that the first child is popped first.
    for (int i = item->Count() - 1; i >= 0; --i) stack.push_back(item->Items(i));
  }
  return nullptr;
}

// Nothing to refresh here: a pop-up menu is refilled each time it is shown. TMainMenu overrides
// this.
void TMenu::MenuChanged() {}

namespace {

void BuildColumns(const TMenu* owner, QMenu* menu, TMenuItem* item) {
  auto* container = new QWidget(menu);
  container->setObjectName("quzMenuColumns");
  auto* row = new QHBoxLayout(container);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(0);
  QWidget* column = nullptr;
  QVBoxLayout* column_layout = nullptr;
  auto new_column = [&] {
    column = new QWidget(container);
    column->setObjectName("quzMenuColumn");
    column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(0);
    row->addWidget(column, 0, Qt::AlignTop);
  };
  // The first column exists before the loop, so items without a break have somewhere to go.
  new_column();
  QPointer<QMenu> menu_guard(menu);
  for (int i = 0; i < item->Count(); ++i) {
    TMenuItem* child = item->Items(i);
    if (!child->Visible()) continue;
    // A break on the first visible item opens no second column, as the first is still empty. With
    // A, B (break), C the columns are A and B, C.
    if (child->Break() != TMenuBreak::mbNone && column_layout->count() > 0) {
      if (child->Break() == TMenuBreak::mbBarBreak) {
        auto* bar = new QFrame(container);
        bar->setFrameShape(QFrame::VLine);
        bar->setFrameShadow(QFrame::Sunken);
        row->addWidget(bar);
      }
      new_column();
    }
    if (child->IsLine()) {
      auto* line = new QFrame(column);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Sunken);
      column_layout->addWidget(line);
      continue;
    }
    auto* button = new QToolButton(column);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A tool button has no shortcut column, so spaces stand in for the tab.
    button->setText(ItemText(child).replace('\t', "    "));
    button->setEnabled(child->Enabled());
    button->setCheckable(child->Checked());
    button->setChecked(child->Checked());
    if (child->ImageIndex() >= 0) button->setIcon(IconOf(owner->Images(), child->ImageIndex()));
    if (child->Default()) {
      QFont font = button->font();
      font.setBold(true);
      button->setFont(font);
    }
    // The menu closes before the item runs, so a handler that opens a dialog does not do so under
    // an open menu. The guard covers a menu deleted in the meantime.
    QObject::connect(button, &QToolButton::clicked, button, [menu_guard, child] {
      if (menu_guard) menu_guard->close();
      RunMenuItem(child);
    });
    column_layout->addWidget(button);
  }
  // All the columns together are one entry of the menu. The action takes over the container, so
  // both go at the next clear().
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(container);
  menu->addAction(action);
}

}  // namespace

void TMenu::BuildQMenu(QMenu* menu, TMenuItem* item) const {
  menu->clear();
  // Sub-menus and groups made last time belong to the menu; they go too.
  for (QObject* child : menu->children())
    if (qobject_cast<QMenu*>(child) != nullptr || qobject_cast<QActionGroup*>(child) != nullptr)
      child->deleteLater();
  // A null item leaves the menu empty.
  if (item == nullptr) return;
  if (HasBreaks(item)) {
    BuildColumns(this, menu, item);
    return;
  }
  // One exclusive group per group index, made when first needed: radio items with indexes 1, 1 and
  // 2 give two groups.
  std::map<int, QActionGroup*> groups;
  for (int i = 0; i < item->Count(); ++i) {
    TMenuItem* child = item->Items(i);
    if (!child->Visible()) continue;
    if (child->IsLine()) {
      menu->addSeparator();
      continue;
    }
    QAction* action;
    if (child->Count() > 0) {
      auto* sub = new QMenu(ItemText(child), menu);
      QPointer<QMenu> sub_guard(sub);
      // Refills the sub-menu on each opening, after its actions are updated. Both checks are
      // needed because the menu and the item are deleted independently.
      QObject::connect(sub, &QMenu::aboutToShow, sub, [this, sub_guard, child] {
        if (!sub_guard || !MenuItemAlive(child)) return;
        InitiateActions(child);
        BuildQMenu(sub_guard.data(), child);
      });
      // Filled now as well, down through all levels, so the sub-menu has entries before it first
      // opens.
      BuildQMenu(sub, child);
      action = menu->addMenu(sub);
    } else {
      action = menu->addAction(ItemText(child));
      // Only an item without sub-items is connected; one with sub-items just opens its menu.
      QObject::connect(action, &QAction::triggered, menu, [child] { RunMenuItem(child); });
    }
    action->setEnabled(child->Enabled());
    if (child->RadioItem()) {
      QActionGroup*& group = groups[child->GroupIndex()];
      if (group == nullptr) group = new QActionGroup(menu);
      group->addAction(action);
    }
    // An unchecked radio item is made checkable too, so that it takes part in its group; a plain
    // unchecked item is not.
    if (child->Checked() || child->RadioItem()) {
      action->setCheckable(true);
      action->setChecked(child->Checked());
    }
    if (child->ImageIndex() >= 0 && images_ != nullptr)
      action->setIcon(IconOf(images_, child->ImageIndex()));
    if (child->Default()) {
      QFont font = action->font();
      font.setBold(true);
      action->setFont(font);
    }
  }
}

// ---------------------------------------------------------------- TMainMenu

struct TMainMenu::Impl {
  // Becomes null by itself if the widget is destroyed before the menu.
  QPointer<QWidget> host;  // the form's widget
  TControl* form = nullptr;
  std::unique_ptr<QObject> context;  // connections that die with the menu
  // Owned here, though added to the host widget; deleting an action also takes it off the widget.
  std::vector<std::unique_ptr<QAction>> shortcuts;
  // True while a deferred Rebuild is queued.
  bool pending = false;
};

TMainMenu::TMainMenu(TComponent* owner) : TMenu(owner), m_(std::make_unique<Impl>()) {
  m_->context = std::make_unique<QObject>();
}

TMainMenu::~TMainMenu() {
  BeginDestroy();
  m_->shortcuts.clear();
  if (bar_ != nullptr) {
    QMenuBar* bar = bar_;
    bar_ = nullptr;
    // A bar of our own goes with us; a main window's stays, emptied.
    if (m_->host != nullptr && qobject_cast<QMainWindow*>(m_->host.data()) != nullptr)
      bar->clear();
    else
      delete bar;
  }
}

// Does nothing for a form without a widget. A main window supplies its own menu bar; any other
// widget gets a new one as its child.
void TMainMenu::AttachTo(TWinControl* form) {
  QWidget* host = form != nullptr ? form->Handle() : nullptr;
  if (host == nullptr) return;
  m_->host = host;
  m_->form = form;
  if (auto* window = qobject_cast<QMainWindow*>(host)) {
    bar_ = window->menuBar();
  } else {
    bar_ = new QMenuBar(host);
    bar_->move(0, 0);
  }
  // The form may delete the bar first. Clearing bar_ then turns later rebuilds into no-ops and
  // keeps the destructor from touching it.
  QObject::connect(bar_, &QObject::destroyed, m_->context.get(), [this] { bar_ = nullptr; });
  Rebuild();
}

void TMainMenu::MenuChanged() {
  if (Destroying() || bar_ == nullptr) return;
  // An open menu is not pulled from under the user: rebuild once it closed.
  if (QApplication::activePopupWidget() != nullptr) {
    // Several changes made while a popup is open share one queued Rebuild.
    if (!m_->pending) {
      m_->pending = true;
      QTimer::singleShot(0, m_->context.get(), [this] { Rebuild(); });
    }
    return;
  }
  Rebuild();
}

void TMainMenu::Rebuild() {
  m_->pending = false;
  if (bar_ == nullptr) return;
  // clear() removes the entries but not the menus behind them, hence the next line. deleteLater is
  // used because a rebuild can be set off by a handler running under one of those menus.
  bar_->clear();
  for (QMenu* old : bar_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
  TMenuItem* root = Items();
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* top = root->Items(i);
    if (!top->Visible()) continue;
    // A top item without sub-items becomes a plain entry that runs when clicked.
    if (top->Count() == 0) {
      QAction* action = bar_->addAction(ToQ(top->Caption()));
      action->setEnabled(top->Enabled());
      QObject::connect(action, &QAction::triggered, bar_, [top] { RunMenuItem(top); });
      continue;
    }
    auto* menu = new QMenu(ToQ(top->Caption()), bar_);
    menu->setEnabled(top->Enabled());
    QPointer<QMenu> guard(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, guard, top] {
      if (!guard || !MenuItemAlive(top)) return;
      InitiateActions(top);
      BuildQMenu(guard.data(), top);
    });
    BuildQMenu(menu, top);
    bar_->addMenu(menu);
  }
  // A plain form keeps the bar above its aligned area.
  if (m_->host != nullptr && qobject_cast<QMainWindow*>(m_->host.data()) == nullptr) {
    // With a size hint 22 high, the bar takes rows 0 to 21, client_top becomes 22, and Realign
    // lays out the aligned controls below it.
    const int height = bar_->sizeHint().height();
    bar_->setGeometry(0, 0, m_->host->width(), height);
    bar_->show();
    if (TControl* form = TControl::FromHandle(m_->host); form != nullptr) {
      ControlAccess::D(form).client_top = height;
      if (auto* win = dynamic_cast<TWinControl*>(form)) win->Realign();
    }
  }
  // The items' shortcuts work anywhere in the form, as a menu bar's do.
  m_->shortcuts.clear();
  if (m_->host == nullptr) return;
  // Walks the whole tree, hidden and disabled items included, since both states are tested when
  // the key is pressed.
  std::vector<TMenuItem*> stack{root};
  while (!stack.empty()) {
    TMenuItem* item = stack.back();
    stack.pop_back();
    for (int i = 0; i < item->Count(); ++i) stack.push_back(item->Items(i));
    // Sub-items are already on the stack, so skipping an item here does not skip what is under it.
    if (item == root || item->ShortCut() == scNone) continue;
    // An action that binds the same shortcut itself keeps it.
    if (auto* action = dynamic_cast<TAction*>(item->Action());
        action != nullptr && action->ShortCut() == item->ShortCut())
      continue;
    auto shortcut = std::make_unique<QAction>();
    shortcut->setShortcut(ToKeySequence(item->ShortCut()));
    shortcut->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(shortcut.get(), &QAction::triggered, shortcut.get(), [item] {
      // Visibility is tested here because RunMenuItem checks only that the item is live and
      // enabled.
      if (MenuItemAlive(item) && item->Visible()) RunMenuItem(item);
    });
    m_->host->addAction(shortcut.get());
    m_->shortcuts.push_back(std::move(shortcut));
  }
}

// ---------------------------------------------------------------- TPopupMenu

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}

// The QMenu has no Qt parent, so it must be deleted here.
TPopupMenu::~TPopupMenu() {
  BeginDestroy();
  delete shown_;
  shown_ = nullptr;
}

void TPopupMenu::Popup(int x, int y) {
  // OnPopup comes first, so its handler can still add, rename or hide items. Actions are updated
  // next, and the menu is built from the result.
  if (OnPopup) OnPopup(this);
  InitiateActions(Items());
  if (PopupHook()) {
    // Runs a copy, so the hook may replace or clear itself during the call. No QMenu is built in
    // this case.
    TPopupHook hook = PopupHook();
    hook(*this, x, y);
    return;
  }
  QMenu* menu = BuildForShow();
  QPointer<QMenu> guard(menu);
  // Returns only once the menu has closed.
  menu->exec(QPoint(x, y));
}

void TPopupMenu::SetPopupHook(TPopupHook hook) { PopupHook() = std::move(hook); }

// One QMenu is kept and refilled for each showing.
QMenu* TPopupMenu::BuildForShow() {
  if (shown_ == nullptr) shown_ = new QMenu();
  BuildQMenu(shown_, Items());
  return shown_;
}

}  // namespace quz
