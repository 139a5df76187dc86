// Menus built from their items, the pop-up order, actions reaching their
// menu items and tool buttons, and shortcuts.
#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include "ActnList.h"
#include "ComCtrls.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "StdCtrls.h"

namespace quz {
namespace {

// The texts of a built menu's entries ("-" for separators).
std::vector<std::string> Texts(QMenu* menu) {
  std::vector<std::string> texts;
  // The text is taken raw, so a shortcut appears in it after a tab, as in "Mirelo\tAlt+F9". Hidden
  // items have no entry at all.
  for (QAction* action : menu->actions())
    texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  return texts;
}

// The menu passed in becomes the item's owner, while the parent decides where it is shown:
// menu.Items() gives a top-level entry, another item gives an entry of its submenu.
TMenuItem* AddItem(TMenu& menu, TMenuItem* parent, const char* caption) {
  auto* item = new TMenuItem(&menu);
  item->SetCaption(caption);
  parent->Add(item);
  return item;
}

TEST(ShortCutTextTest, NamesAsMenusShowThem) {
  struct Case {
    TShortCut shortcut;
    const char* text;
  };
  // The table covers keys with and without modifiers, the short names of Insert and Delete, the
  // order of two modifiers (Shift before Ctrl) and the empty text for no shortcut.
  const Case cases[] = {
      {ShortCut(VK_F9, scAlt), "Alt+F9"},
      {ShortCut(VK_RETURN, scCtrl), "Ctrl+Enter"},
      {ShortCut(VK_INSERT, scCtrl), "Ctrl+Ins"},
      {ShortCut(VK_DELETE, 0), "Del"},
      {ShortCut(VK_F1, 0), "F1"},
      {ShortCut(VK_F5, 0), "F5"},
      {ShortCut(VK_SPACE, scCtrl), "Ctrl+Space"},
      {ShortCut('A', scShift | scCtrl), "Shift+Ctrl+A"},
      {scNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShortCutToText(c.shortcut), c.text);
  }
}

TEST(MenuTest, BuiltMenuShowsTheItemsAsTheyStand) {
  TPopupMenu menu(nullptr);
  TImageList images(nullptr, 16, 16);
  TBitmap glyph(16, 16);
  images.Add(glyph);
  menu.SetImages(&images);
  TMenuItem* add = AddItem(menu, menu.Items(), "Add TButton ...");
  add->SetDefault(true);
  add->SetShortCut(ShortCut(VK_RETURN, 0));
  add->SetImageIndex(0);
  TMenuItem* hidden = AddItem(menu, menu.Items(), "Hidden");
  hidden->SetVisible(false);
  // A caption of a single dash is what makes a separator; no other property is set for it.
  AddItem(menu, menu.Items(), "-");
  TMenuItem* off = AddItem(menu, menu.Items(), "Disabled");
  off->SetEnabled(false);
  TMenuItem* left = AddItem(menu, menu.Items(), "Left alignment");
  // Both alignment items are radio items of one menu, so checking the right one further down must
  // uncheck the left one.
  left->SetRadioItem(true);
  left->SetChecked(true);
  TMenuItem* right = AddItem(menu, menu.Items(), "Right alignment");
  right->SetRadioItem(true);

  // The hidden item gets no action, so the indexes below run: 0 default item, 1 separator, 2
  // disabled, 3 left, 4 right.
  QMenu* shown = menu.BuildForShow();
  EXPECT_EQ(Texts(shown), (std::vector<std::string>{"Add TButton ...\tEnter", "-", "Disabled",
                                                    "Left alignment", "Right alignment"}));
  const QList<QAction*> actions = shown->actions();
  // The default item is marked by bold type.
  EXPECT_TRUE(actions[0]->font().bold());
  EXPECT_FALSE(actions[0]->icon().isNull());
  EXPECT_FALSE(actions[2]->isEnabled());
  EXPECT_TRUE(actions[3]->isChecked());
  EXPECT_FALSE(actions[4]->isChecked());
  // A change shows the next time the menu is built.
  right->SetChecked(true);
  hidden->SetVisible(true);
  // The pointer is taken again and the entries are read from the new build; the list kept from the
  // first build describes the old state only.
  shown = menu.BuildForShow();
  EXPECT_EQ(shown->actions().size(), 6);
  EXPECT_FALSE(left->Checked());
  int clicks = 0;
  add->OnClick = [&](TComponent*) { ++clicks; };
  // The handler was assigned after the menu was built and still runs, so it is looked up at the
  // click and not copied at the build.
  shown->actions()[0]->trigger();
  EXPECT_EQ(clicks, 1);
}

TEST(MenuTest, BarBreaksMakeColumns) {
  TPopupMenu menu(nullptr);
  for (int n = 1; n <= 70; ++n) {
    TMenuItem* item = AddItem(menu, menu.Items(), ("Tab" + std::to_string(n)).c_str());
    // A bar break starts a new column at the item that carries it. Tab33 and Tab66 carry one, so
    // the columns hold 1 to 32, 33 to 65, and 66 to 70 plus the configure entry: 32, 33 and 6.
    if (n % 33 == 0) item->SetBreak(TMenuBreak::mbBarBreak);
  }
  AddItem(menu, menu.Items(), "Configure Palette ...");
  QMenu* shown = menu.BuildForShow();
  // With columns the menu holds one widget action around all of them, so the count is 1 and not
  // 71.
  ASSERT_EQ(shown->actions().size(), 1);
  auto* action = qobject_cast<QWidgetAction*>(shown->actions()[0]);
  ASSERT_NE(action, nullptr);
  QWidget* columns = action->defaultWidget();
  ASSERT_EQ(columns->objectName(), "quzMenuColumns");
  std::vector<int> sizes;
  for (QWidget* column :
       columns->findChildren<QWidget*>("quzMenuColumn", Qt::FindDirectChildrenOnly))
    sizes.push_back(static_cast<int>(column->findChildren<QToolButton*>().size()));
  EXPECT_EQ(sizes, (std::vector<int>{32, 33, 6}));
  int clicked = 0;
  // Items counts from 0, so index 40 is the entry captioned Tab41; the click must come back with
  // that same index although the button sits in the second column.
  menu.Items()->Items(40)->OnClick = [&](TComponent* sender) {
    clicked = static_cast<TMenuItem*>(sender)->MenuIndex();
  };
  for (QToolButton* button : columns->findChildren<QToolButton*>())
    if (button->text() == "Tab41") QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicked, 40);
}

TEST(MenuTest, PopupRunsOnPopupThenUpdatesActionsThenShows) {
  // The three callbacks append to this one list, which makes their order comparable at the end.
  std::vector<std::string> order;
  TActionList list(nullptr);
  auto* action = new TAction(&list);
  action->SetActionList(&list);
  action->SetCaption("Lock %s as mostly used");
  list.OnUpdate = [&](TBasicAction*, bool& handled) {
    order.push_back("update");
    handled = true;
  };
  TPopupMenu menu(nullptr);
  TMenuItem* item = AddItem(menu, menu.Items(), "");
  item->SetAction(action);
  EXPECT_EQ(item->Caption(), "Lock %s as mostly used");
  // The caption changed here must already be in the menu when it is shown, which the hook checks.
  // The action update that runs in between must not put the action's own caption back.
  menu.OnPopup = [&](TComponent*) {
    order.push_back("popup");
    item->SetCaption("Lock TButton as mostly used");
  };
  // The hook is static and so shared by all pop-up menus. It refers to locals of this test and has
  // to be taken off before they go.
  TPopupMenu::SetPopupHook([&](TPopupMenu& shown, int x, int y) {
    order.push_back("show " + std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(&shown, &menu);
    EXPECT_EQ(Texts(shown.BuildForShow()).front(), "Lock TButton as mostly used");
  });
  menu.Popup(15, 25);
  TPopupMenu::SetPopupHook(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"popup", "update", "show 15,25"}));
}

TEST(ActionTest, ChangesReachMenuItemsAndToolButtons) {
  TForm form(nullptr);
  TImageList images(&form, 16, 16);
  TBitmap glyph(16, 16);
  images.Add(glyph);
  // The same picture is added twice so that image index 1 exists.
  images.Add(glyph);
  auto* bar = new TToolBar(&form);
  bar->SetParent(&form);
  bar->SetImages(&images);
  TActionList list(&form);
  auto* action = new TAction(&form);
  action->SetActionList(&list);
  action->SetCaption("Toggle letter box");
  action->SetHint("Toggle letter box");
  action->SetImageIndex(1);
  int runs = 0;
  action->OnExecute = [&](TComponent*) { ++runs; };
  auto* button = new TToolButton(&form);
  button->SetParent(bar);
  // A check-style button can stay down, which is how it shows the action's checked state.
  button->SetStyle(TToolButtonStyle::tbsCheck);
  button->SetAction(action);
  TPopupMenu menu(&form);
  TMenuItem* item = AddItem(menu, menu.Items(), "");
  item->SetAction(action);

  EXPECT_EQ(button->ImageIndex(), 1);
  EXPECT_EQ(button->Hint(), "Toggle letter box");
  action->SetChecked(true);
  EXPECT_TRUE(button->Down());
  EXPECT_TRUE(item->Checked());
  action->SetEnabled(false);
  EXPECT_FALSE(button->Enabled());
  EXPECT_FALSE(item->Enabled());
  // A disabled action reports false and does not run its handler; the clicks on its clients are
  // dropped as well, so the counter stays at 0.
  EXPECT_FALSE(action->Execute());
  button->Click();
  item->Click();
  EXPECT_EQ(runs, 0);
  action->SetEnabled(true);
  action->SetVisible(false);
  EXPECT_FALSE(button->Visible());
  EXPECT_FALSE(item->Visible());
  action->SetVisible(true);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Handle()));
  // One real mouse click and one click made in code each run the action once, giving 2.
  QTest::mouseClick(button->Handle(), Qt::LeftButton);
  item->Click();
  EXPECT_EQ(runs, 2);
  // An item's own caption stays until the action's caption changes.
  item->SetCaption("Own");
  // Changing one property passes on just that property. If the whole action were copied again, the
  // item's own caption would be lost here.
  action->SetChecked(false);
  EXPECT_EQ(item->Caption(), "Own");
  action->SetCaption("New");
  EXPECT_EQ(item->Caption(), "New");
  // The action going leaves its clients unlinked.
  delete action;
  // The item and the button outlive the action, so a link left behind would point to freed memory.
  EXPECT_EQ(item->Action(), nullptr);
  EXPECT_EQ(button->Action(), nullptr);
}

TEST(ActionTest, DropDownArrowOpensTheMenuBelowTheButton) {
  TForm form(nullptr);
  auto* bar = new TToolBar(&form);
  bar->SetParent(&form);
  auto* button = new TToolButton(&form);
  button->SetParent(bar);
  button->SetStyle(TToolButtonStyle::tbsDropDown);
  TPopupMenu menu(&form);
  button->SetDropdownMenu(&menu);
  int clicks = 0;
  button->OnClick = [&](TComponent*) { ++clicks; };
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Handle()));
  std::vector<TPoint> shown;
  TPopupMenu::SetPopupHook([&](TPopupMenu&, int x, int y) { shown.push_back({x, y}); });
  // Three pixels from the right edge is inside the arrow, which opens the menu without OnClick.
  // The next click, at x 4, is on the button proper and runs OnClick without the menu. Hence one
  // of each.
  QTest::mouseClick(button->Handle(), Qt::LeftButton, {}, QPoint(button->Width() - 3, 5));
  QTest::mouseClick(button->Handle(), Qt::LeftButton, {}, QPoint(4, 5));
  TPopupMenu::SetPopupHook(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  // The menu opens at the button's lower left corner, given in screen coordinates.
  EXPECT_EQ(shown[0], button->ClientToScreen({0, button->Height()}));
  EXPECT_EQ(menu.PopupComponent(), button);
  EXPECT_EQ(clicks, 1);
}

TEST(ActionTest, BoundShortCutsFireWhileTheFocusIsInside) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  TActionList list(&form);
  auto* action = new TAction(&form);
  action->SetActionList(&list);
  action->SetShortCut(ShortCut(VK_F5, 0));
  int runs = 0;
  action->OnExecute = [&](TComponent*) { ++runs; };
  // The shortcut is bound to the form, yet the key is sent to the edit inside it; a focused child
  // must not hide the shortcut.
  action->BindShortCut(&form);
  form.Show();
  // Qt delivers shortcuts in the active window only, so the test activates the form and waits for
  // that before it sends keys.
  QApplication::setActiveWindow(form.Handle());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Handle()));
  edit->SetFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->Focused(); }));
  QTest::keyClick(edit->Handle(), Qt::Key_F5);
  EXPECT_EQ(runs, 1);
  action->SetEnabled(false);
  QTest::keyClick(edit->Handle(), Qt::Key_F5);
  EXPECT_EQ(runs, 1);
  // The list's update on idle enables it again.
  list.OnUpdate = [&](TBasicAction* a, bool&) { static_cast<TAction*>(a)->SetEnabled(true); };
  Application().Idle();
  QTest::keyClick(edit->Handle(), Qt::Key_F5);
  EXPECT_EQ(runs, 2);
  // IsShortCut does more than compare: on a match it runs the action, so the counter goes from 2
  // to 3 without any key event.
  EXPECT_TRUE(list.IsShortCut(ShortCut(VK_F5, 0)));
  EXPECT_EQ(runs, 3);
}

TEST(MainMenuTest, MainFormUsesItsWindowsBarAndItemShortcuts) {
  TMainForm form(nullptr);
  TMainMenu menu(&form);
  TMenuItem* view = AddItem(menu, menu.Items(), "&View");
  view->SetName("ViewsMenu");
  TMenuItem* inspector = AddItem(menu, view, "Object Inspector");
  inspector->SetName("ViewObjInspItem");
  menu.AttachTo(&form);
  ASSERT_EQ(menu.Bar(), form.MainWindow()->menuBar());
  // Items are found by their name, not their caption, and case does not matter.
  EXPECT_EQ(menu.FindItem("viewobjinspitem"), inspector);
  auto* mirelo = new TMenuItem(&menu);
  mirelo->SetCaption("Mirelo");
  // The inspector item has index 0, so the new one goes to 1. It is inserted and given its
  // shortcut after AttachTo, so the bar has to follow later changes.
  view->Insert(inspector->MenuIndex() + 1, mirelo);
  mirelo->SetShortCut(ShortCut(VK_F9, scAlt));
  int runs = 0;
  mirelo->OnClick = [&](TComponent*) { ++runs; };
  ASSERT_EQ(menu.Bar()->actions().size(), 1);
  QMenu* bar_menu = menu.Bar()->actions()[0]->menu();
  ASSERT_NE(bar_menu, nullptr);
  EXPECT_EQ(Texts(bar_menu), (std::vector<std::string>{"Object Inspector", "Mirelo\tAlt+F9"}));
  form.Show();
  QApplication::setActiveWindow(form.Handle());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Handle()));
  // The key goes to the form while the menu is closed, so the item's shortcut must work without
  // the menu being opened.
  QTest::keyClick(form.Handle(), Qt::Key_F9, Qt::AltModifier);
  EXPECT_EQ(runs, 1);
  delete mirelo;
  // The menu is fetched from the bar again, as the earlier pointer need not survive the change.
  EXPECT_EQ(Texts(menu.Bar()->actions()[0]->menu()),
            (std::vector<std::string>{"Object Inspector"}));
}

}  // namespace
}  // namespace quz
