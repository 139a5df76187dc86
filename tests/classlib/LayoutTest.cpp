// Alignment and auto-size of child controls, and destruction of forms with
// children in any order (run under the sanitizers in CI).
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

namespace quz {
namespace {

// The tests set bounds, alignment and styles on a form's controls and compare the resulting
// rectangles, with no explicit layout call: each change of a child or parent lays the children out
// again. The destruction tests depend on two separate relations. The owner, passed to the
// constructor, frees a control, while the parent places it and holds its widget. BuildForm makes a
// tree in which the two differ, and the tests take it apart from different ends.
TEST(AlignTest, ChildrenTakeTheirSidesInOrderWithinBorderAndBevel) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 200, 100);
  panel->SetBorderWidth(3);
  panel->SetBevelOuter(TPanelBevel::bvLowered);  // 1 pixel
  auto make = [&](TAlign align, int w, int h) {
    auto* child = new TPanel(&form);
    child->SetBounds(0, 0, w, h);
    child->SetParent(panel);
    child->SetAlign(align);
    return child;
  };
  // Created first but served last: the client gets what the sides leave over, whatever the order
  // of creation.
  TPanel* client = make(TAlign::alClient, 5, 5);
  TPanel* top1 = make(TAlign::alTop, 10, 10);
  TPanel* top2 = make(TAlign::alTop, 10, 7);
  TPanel* bottom = make(TAlign::alBottom, 10, 12);
  TPanel* left = make(TAlign::alLeft, 20, 10);
  TPanel* right = make(TAlign::alRight, 30, 10);
  // Without alignment a child keeps its own bounds and takes no room from the others, even where
  // they overlap.
  TPanel* fixed = make(TAlign::alNone, 11, 13);
  fixed->SetBounds(50, 60, 11, 13);

  struct Case {
    const char* name;
    TControl* control;
    TRect expected;
  };
  // The aligned area is (4, 4) .. (196, 96).
  const Case cases[] = {
      {"top1", top1, Rect(4, 4, 196, 14)},      {"top2", top2, Rect(4, 14, 196, 21)},
      {"bottom", bottom, Rect(4, 84, 196, 96)}, {"left", left, Rect(4, 21, 24, 84)},
      {"right", right, Rect(166, 21, 196, 84)}, {"client", client, Rect(24, 21, 166, 84)},
      {"fixed", fixed, Rect(50, 60, 61, 73)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.control->BoundsRect(), c.expected);
    ASSERT_NE(c.control->Handle(), nullptr);
    // The Qt widget must follow the control's bounds, or drawing and mouse input would use another
    // place than the properties tell.
    EXPECT_EQ(c.control->Handle()->geometry(),
              QRect(c.expected.Left, c.expected.Top, c.expected.Width(), c.expected.Height()));
  }

  // A resize of the parent re-aligns; a hidden child gives its room away.
  panel->SetBounds(0, 0, 300, 100);
  // The inner area now ends at x = 296, so the right panel moves by 100 and keeps its width, while
  // the client grows.
  EXPECT_EQ(right->BoundsRect(), Rect(266, 21, 296, 84));
  EXPECT_EQ(client->BoundsRect(), Rect(24, 21, 266, 84));
  top2->Hide();
  // The 7 rows of the hidden panel are free, so the left panel starts at 14 instead of 21.
  EXPECT_EQ(left->BoundsRect(), Rect(4, 14, 24, 84));
}

TEST(AlignTest, AutoSizedPanelFollowsItsChildren) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetBevelOuter(TPanelBevel::bvNone);
  panel->SetBounds(0, 0, 26, 10);
  panel->SetAutoSize(true);
  int bottom = 0;
  for (int i = 0; i < 3; ++i) {
    auto* label = new TLabel(&form);
    // Otherwise the label would fit itself to its empty caption and the bounds set below wouldn't
    // last.
    label->SetAutoSize(false);
    label->SetParent(panel);
    label->SetBounds(0, bottom + 3, 26, 20);
    bottom = label->Top() + label->Height();
  }
  // Each label adds a gap of 3 and a height of 20, so the panel ends at 3 * 23 = 69. The bevel is
  // off and adds nothing.
  EXPECT_EQ(panel->Height(), 69);
  EXPECT_EQ(panel->Width(), 26);
}

TEST(AlignTest, AutoSizedLabelMeasuresItsCaption) {
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetCaption("Mostly used");
  const int narrow = label->Width();
  EXPECT_GT(narrow, 20);
  // Only the font changes here, not the caption, and the label still has to measure itself again.
  label->Font().SetStyle(fsBold);
  label->Font().SetHeight(-13);
  EXPECT_GT(label->Width(), narrow);
  EXPECT_GE(label->Height(), 13);
}

TEST(AlignTest, ToolBarPlacesButtonsInCreationOrderAndSizesItself) {
  TForm form(nullptr);
  auto* bar = new TToolBar(&form);
  bar->SetParent(&form);
  bar->SetAutoSize(true);
  std::vector<TToolButton*> buttons;
  for (auto style :
       {TToolButtonStyle::tbsDropDown, TToolButtonStyle::tbsButton, TToolButtonStyle::tbsCheck}) {
    auto* button = new TToolButton(&form);
    button->SetParent(bar);
    button->SetStyle(style);
    buttons.push_back(button);
  }
  EXPECT_EQ(bar->ButtonCount(), 3);
  EXPECT_EQ(buttons[0]->Left(), 0);
  EXPECT_EQ(buttons[1]->Left(), buttons[0]->Width());
  EXPECT_GT(buttons[0]->Width(), buttons[1]->Width());  // the arrow
  EXPECT_EQ(buttons[2]->Left(), buttons[1]->Left() + buttons[1]->Width());
  EXPECT_EQ(bar->Height(), bar->ButtonHeight() + 2);
  // The test sets no alignment, so this is the tool bar's default.
  EXPECT_EQ(bar->Align(), TAlign::alTop);
}

// A form with nested children and every kind of control, freed in a given
// order. The sanitizer build checks that nothing is touched after it went.
void BuildForm(TForm& form, TPanel*& panel, TListBox*& list) {
  panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetAlign(TAlign::alClient);
  list = new TListBox(&form);
  list->SetParent(panel);
  list->SetAlign(TAlign::alClient);
  list->Items().Add("one");
  auto* bar = new TToolBar(&form);
  bar->SetParent(&form);
  (new TToolButton(&form))->SetParent(bar);
  auto* status = new TStatusBar(&form);
  status->SetParent(&form);
  status->AddPanel().SetText("x");
  auto* scroller = new TPageScroller(&form);
  scroller->SetParent(panel);
  auto* letters = new TPanel(&form);
  // The inner panel gets its parent from the scroller, as the up-down below gets one from its
  // edit. The form owns both all the same.
  scroller->SetControl(letters);
  auto* edit = new TEdit(&form);
  edit->SetParent(panel);
  auto* updown = new TUpDown(&form);
  updown->SetAssociate(edit);
  auto* tabs = new TTabControl(&form);
  tabs->SetParent(panel);
  tabs->Tabs().Add("a");
}

TEST(DestructionTest, OwnerFirstParentFirstAndQtFirstAreClean) {
  {
    SCOPED_TRACE("owner first");
    auto form = std::make_unique<TForm>(nullptr);
    TPanel* panel;
    TListBox* list;
    BuildForm(*form, panel, list);
    form->Show();
    form.reset();
  }
  {
    SCOPED_TRACE("parent first");
    TForm form(nullptr);
    TPanel* panel;
    TListBox* list;
    BuildForm(form, panel, list);
    form.Show();
    // Deleting the parent frees its widget and the child widgets in it, but not the child
    // controls, because they belong to the form.
    delete panel;  // the list stays the form's, without a parent or widget
    EXPECT_EQ(list->Parent(), nullptr);
    EXPECT_EQ(list->Handle(), nullptr);
    // Without a widget there is no selection to report, but the items can still be changed.
    EXPECT_EQ(list->ItemIndex(), -1);
    list->Items().Add("two");  // still safe to use
  }
  {
    SCOPED_TRACE("child first");
    TForm form(nullptr);
    TPanel* panel;
    TListBox* list;
    BuildForm(form, panel, list);
    // A child that is deleted on its own must leave its parent's list and its owner's, or the form
    // would free it a second time.
    delete list;
    // The inner panel isn't counted, since it is a child of the scroller.
    EXPECT_EQ(panel->ControlCount(), 4);  // scroller, edit, up-down, tabs
  }
  {
    SCOPED_TRACE("Qt deletes the widget first");
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    // Qt may delete a widget on its own, for example with its parent widget. The control has to
    // notice and give up its handle instead of keeping a dangling pointer.
    delete panel->Handle();
    EXPECT_EQ(panel->Handle(), nullptr);
    // Bounds are kept in the control too, so they can be set and read without a widget.
    panel->SetBounds(1, 2, 3, 4);
    EXPECT_EQ(panel->Width(), 3);
  }
}

TEST(DestructionTest, ApplicationOwnedFormsMayBeFreedEarly) {
  auto* form = new TForm(&Application());
  auto* label = new TLabel(form);
  label->SetParent(form);
  // Counted with the form in the list. The label isn't included, as the form owns it.
  const int before = Application().ComponentCount();
  delete form;
  // The form takes itself off its owner's list, so the application won't try to free it later.
  EXPECT_EQ(Application().ComponentCount(), before - 1);
}

TEST(FromHandleTest, ChildWidgetsMapToTheirControl) {
  TForm form(nullptr);
  auto* list = new TListBox(&form);
  list->SetParent(&form);
  // This is the object name Qt gives the inner widget of a scroll area, and mouse events over the
  // list arrive there.
  QWidget* viewport = list->Handle()->findChild<QWidget*>("qt_scrollarea_viewport");
  ASSERT_NE(viewport, nullptr);
  // The viewport has no control of its own, so the lookup gives the control whose widget contains
  // it.
  EXPECT_EQ(TControl::FromHandle(viewport), list);
  EXPECT_EQ(TControl::FromHandle(list->Handle()), list);
  EXPECT_EQ(TControl::FromHandle(form.Handle()), &form);
  // A widget that belongs to no control gives null, so callers must check the result.
  QWidget stranger;
  EXPECT_EQ(TControl::FromHandle(&stranger), nullptr);
}

}  // namespace
}  // namespace quz
