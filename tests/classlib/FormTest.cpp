// Forms: modal runs with the hook and with a real event loop, dialog
// borders, buttons answering Enter and Escape, docking into a main form,
// and a screenshot of a small composed form.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "ImgList.h"
#include "StdCtrls.h"

namespace quz {
namespace {

// ShowModal blocks its caller, so whatever ends the dialog is set up beforehand: a hook that is
// called with the shown form, or a zero-delay timer that runs once the modal loop turns. Docking
// puts a form's own widget into a QDockWidget, while the test stays the owner of the form. The
// last test builds a tree of controls, saves it as an image without showing it and reads single
// pixels. The modal hook is shared by all forms and is cleared after use.
TEST(ModalTest, HookAnswersAndSeesTheShownDialog) {
  TForm dialog(nullptr);
  auto* ok = new TButton(&dialog);
  ok->SetParent(&dialog);
  ok->SetModalResult(mrOk);
  bool was_visible = false;
  TForm::SetModalHook([&](TForm& form) {
    was_visible = form.Handle()->isVisible() && form.Modal();
    // Clicking a button that has a modal result sets that result on the form, and the hook passes
    // it on as the answer of ShowModal.
    ok->Click();
    return form.ModalResult();
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  // The hook refers to locals of this test, so it must not stay installed after they are gone.
  TForm::SetModalHook(nullptr);
  EXPECT_TRUE(was_visible);
  EXPECT_FALSE(dialog.Modal());
  EXPECT_FALSE(dialog.Handle()->isVisible());
}

TEST(ModalTest, RealLoopEndsByButtonResultOrByClosing) {
  struct Case {
    const char* name;
    Qt::Key key;  // Qt::Key_unknown: close the window
    TModalResult expected;
  };
  const Case cases[] = {{"default button answers Enter", Qt::Key_Return, mrOk},
                        {"cancel button answers Escape", Qt::Key_Escape, mrCancel},
                        {"closing the window", Qt::Key_unknown, mrCancel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm dialog(nullptr);
    // A dialog border means a fixed size, which is checked below as equal minimum and maximum
    // sizes.
    dialog.SetBorderStyle(TFormBorderStyle::bsDialog);
    dialog.SetPosition(TPosition::poScreenCenter);
    dialog.SetClientWidth(358);
    dialog.SetClientHeight(210);
    auto* edit = new TEdit(&dialog);
    edit->SetParent(&dialog);
    auto* ok = new TButton(&dialog);
    ok->SetParent(&dialog);
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    ok->SetTop(100);
    auto* cancel = new TButton(&dialog);
    cancel->SetParent(&dialog);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    cancel->SetTop(130);
    // Stays false if the timer's code doesn't run or the form isn't modal at that time, so the
    // checks inside can't be skipped silently.
    bool checked = false;
    // Queued before ShowModal but run by its event loop, when the dialog is already up.
    QTimer::singleShot(0, [&] {
      GuardEvent([&] {
        checked = dialog.Modal();
        // The client width set above is the width of the widget itself, without the window frame.
        EXPECT_EQ(dialog.Handle()->width(), 358);
        EXPECT_EQ(dialog.Handle()->minimumSize(), dialog.Handle()->maximumSize());
        if (c.key == Qt::Key_unknown) {
          dialog.Handle()->close();
        } else {
          // The focus is in the edit and not on a button, so Enter and Escape must be answered
          // through the Default and Cancel flags.
          edit->SetFocus();
          QTest::keyClick(dialog.Handle(), c.key);
        }
      });
    });
    EXPECT_EQ(dialog.ShowModal(), c.expected);
    EXPECT_TRUE(checked);
  }
}

TEST(MainFormTest, DocksAFormAndGivesItBack) {
  // Neither form has an owner, so the test deletes both itself and can choose the order.
  auto* main = new TMainForm(nullptr);
  auto* docked = new TForm(nullptr);
  // The form's name becomes the dock's object name, which Qt uses to tell docks apart when it
  // saves and restores a window layout.
  docked->SetName("Mirelo");
  docked->SetCaption("Components");
  auto* label = new TLabel(docked);
  label->SetParent(docked);
  QDockWidget* dock = main->Dock(docked, TDockArea::daLeft);
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(dock->widget(), docked->Handle());
  EXPECT_EQ(dock->objectName(), "Mirelo");
  EXPECT_EQ(main->DockOf(docked), dock);
  EXPECT_EQ(main->MainWindow()->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
  // Undocking gives the form its standing as a top-level window again, with the same TForm object.
  main->Undock(docked);
  EXPECT_EQ(main->DockOf(docked), nullptr);
  EXPECT_TRUE(docked->Handle()->isWindow());
  // Docked once more on purpose, so that the main form is deleted while it still holds the form's
  // widget.
  main->Dock(docked, TDockArea::daRight);
  // The main form going first leaves the docked form whole.
  delete main;
  ASSERT_NE(docked->Handle(), nullptr);
  EXPECT_EQ(label->Parent(), docked);
  delete docked;
}

TEST(ScreenshotTest, SmallFormWithToolBarPanelListAndStatusBar) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 210, 260);
  form.SetCaption("Components");
  TImageList images(&form, 16, 16);
  // Each glyph is a 10 by 10 square, from 3 to 12 on both axes, on a fuchsia ground that the list
  // treats as transparent.
  for (TColor color : {clRed, clBlue}) {
    TBitmap glyph(16, 16);
    glyph.Canvas().Brush().SetColor(clFuchsia);
    glyph.Canvas().FillRect(Rect(0, 0, 16, 16));
    glyph.Canvas().Brush().SetColor(color);
    glyph.Canvas().FillRect(Rect(3, 3, 13, 13));
    images.AddMasked(glyph, clFuchsia);
  }
  auto* bar = new TToolBar(&form);
  bar->SetParent(&form);
  bar->SetFlat(true);
  bar->SetAutoSize(true);
  bar->SetImages(&images);
  for (int i = 0; i < 2; ++i) {
    auto* button = new TToolButton(&form);
    button->SetParent(bar);
    button->SetImageIndex(i);
    if (i == 0) button->SetStyle(TToolButtonStyle::tbsDropDown);
  }
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetHeight(24);
  panel->SetAlign(TAlign::alTop);
  panel->SetBevelOuter(TPanelBevel::bvLowered);
  panel->SetBorderWidth(3);
  auto* label = new TLabel(&form);
  label->SetParent(panel);
  label->SetAlign(TAlign::alLeft);
  // A negative height counts the pixels of the characters, so this asks for a 13 pixel font.
  label->Font().SetHeight(-13);
  label->Font().SetStyle(fsBold);
  label->SetCaption("All Components");
  auto* body = new TPanel(&form);
  body->SetParent(&form);
  body->SetAlign(TAlign::alClient);
  body->SetBevelOuter(TPanelBevel::bvLowered);
  auto* list = new TListBox(&form);
  list->SetParent(body);
  list->SetAlign(TAlign::alClient);
  list->SetBorderStyle(TBorderStyle::bsNone);
  list->SetColor(clBtnFace);
  list->SetStyle(TListBoxStyle::lbOwnerDrawVariable);
  list->OnMeasureItem = [](TWinControl*, int, int& height) { height = 32; };
  // The handler gets a TWinControl, which isn't enough to reach the canvas and the items, so the
  // lambda captures the list itself.
  list->OnDrawItem = [list](TWinControl*, int index, TRect rect, TOwnerDrawState) {
    TCanvas& canvas = list->Canvas();
    // No brush colour is set here: the fill uses what the list has prepared for the row, which is
    // the highlight for the selected one.
    canvas.FillRect(rect);
    // Measured before the font changes below, because the second line is placed under the height
    // of the first.
    const int h1 = canvas.TextHeight("Wg");
    // Drops the leading T, so "TCheckBox" is drawn as "CheckBox".
    canvas.TextOut(rect.Left + 35, rect.Top + 2, list->Items()[index].substr(1));
    canvas.Font().SetName("Small Fonts");
    canvas.Font().SetSize(7);
    canvas.Font().SetColor(clBtnShadow);
    canvas.TextOut(rect.Left + 34, rect.Top + 4 + h1, "Standard");
  };
  for (const char* name : {"TButton", "TCheckBox", "TEdit", "TLabel"}) list->Items().Add(name);
  list->SetItemIndex(1);
  auto* status = new TStatusBar(&form);
  status->SetParent(&form);
  status->AddPanel().SetText("4 component(s)");
  const std::string path = "/tmp/quz_classlib_screenshot.png";
  ASSERT_TRUE(form.SaveScreenshot(path));
  QImage shot(QString::fromStdString(path));
  ASSERT_EQ(shot.size(), QSize(210, 260));
  EXPECT_FALSE(form.Handle()->isVisible());
  // The list's selected row is highlighted and the panel's bevel is drawn.
  const QPoint selected(list->ClientToScreen({2, 40}).X - form.ClientToScreen({0, 0}).X,
                        list->ClientToScreen({2, 40}).Y - form.ClientToScreen({0, 0}).Y);
  EXPECT_EQ(shot.pixelColor(selected), QColor(0x0A, 0x24, 0x6A));
  // The panel's parent is the form, so its Left and Top are image coordinates already. A lowered
  // bevel has its dark edge at the top left.
  EXPECT_EQ(shot.pixelColor(panel->Left(), panel->Top()), QColor(0x80, 0x80, 0x80));
}

}  // namespace
}  // namespace quz
