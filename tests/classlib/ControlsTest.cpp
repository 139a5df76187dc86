// Standard and common controls with real input, and the mouse and screen
// services the palette's drag and drop uses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "Buttons.h"
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

namespace quz {
namespace {

// The fixture gives each test a fresh form, and the controls are created with that form as owner,
// so it frees them. A test sets up its controls, checks what can be checked from code, then calls
// ShowForm before it sends mouse events or reads screen positions. Events go to the Qt widget
// behind a control's Handle, and the effect is read back from the control's properties and
// handlers. That covers the path from widget to control as well as the one from control to widget.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(100, 100, 300, 200);
  }
  void ShowForm() {
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Handle()));
  }
  std::unique_ptr<TForm> form_;
};

TEST_F(ControlsTest, TabIndexFromCodeIsSilentAndAClickIsNot) {
  auto* tabs = new TTabControl(form_.get());
  tabs->SetParent(form_.get());
  tabs->SetAlign(TAlign::alClient);
  for (const char* tab : {"Standard", "Additional", "Win32"}) tabs->Tabs().Add(tab);
  int changes = 0;
  tabs->OnChange = [&](TComponent*) { ++changes; };
  // Setting the index from code moves the tab without raising OnChange. A handler that sets the
  // index itself therefore doesn't call itself again.
  tabs->SetTabIndex(2);
  EXPECT_EQ(tabs->TabIndex(), 2);
  EXPECT_EQ(changes, 0);
  ShowForm();
  // The tabs are drawn by a QTabBar inside the control's widget, so the click has to go to that
  // child, at the centre of the second tab.
  auto* bar = tabs->Handle()->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(changes, 1);
}

TEST_F(ControlsTest, RadioSiblingsExcludeAndCheckBoxToggles) {
  auto* by_name = new TRadioButton(form_.get());
  by_name->SetParent(form_.get());
  auto* original = new TRadioButton(form_.get());
  original->SetParent(form_.get());
  original->SetTop(30);
  auto* box = new TCheckBox(form_.get());
  box->SetParent(form_.get());
  box->SetTop(60);
  int box_clicks = 0;
  box->OnClick = [&](TComponent*) { ++box_clicks; };
  // Starts with the other button checked, so the click below has something to uncheck.
  by_name->SetChecked(true);
  ShowForm();
  QTest::mouseClick(original->Handle(), Qt::LeftButton);
  EXPECT_TRUE(original->Checked());
  EXPECT_FALSE(by_name->Checked());
  QTest::mouseClick(original->Handle(), Qt::LeftButton);  // stays checked
  EXPECT_TRUE(original->Checked());
  QTest::mouseClick(box->Handle(), Qt::LeftButton);
  EXPECT_TRUE(box->Checked());
  box->SetChecked(false);
  // One click comes from the mouse and one from SetChecked(false): unlike the tab index, changing
  // the check from code does raise OnClick.
  EXPECT_EQ(box_clicks, 2);
}

TEST_F(ControlsTest, UpDownClampsAndDoesNotWrap) {
  auto* edit = new TEdit(form_.get());
  edit->SetParent(form_.get());
  edit->SetWidth(28);
  auto* updown = new TUpDown(form_.get());
  updown->SetMin(2);
  updown->SetMax(99);
  // Attaching moves the up-down against the right edge of the edit and ties Position to the edit's
  // text in both directions.
  updown->SetAssociate(edit);
  EXPECT_EQ(updown->Left(), edit->Left() + edit->Width());
  updown->SetPosition(5);
  EXPECT_EQ(edit->Text(), "5");
  // Values out of range are clamped, not refused, so 500 becomes the maximum of 99.
  updown->SetPosition(500);
  EXPECT_EQ(updown->Position(), 99);
  // A step at the maximum stays at 99 and doesn't wrap round to 2. The same holds downwards at the
  // minimum.
  updown->Step(1);
  EXPECT_EQ(updown->Position(), 99);
  updown->SetPosition(2);
  updown->Step(-1);
  EXPECT_EQ(updown->Position(), 2);
  edit->SetText("42");  // typed into the edit
  EXPECT_EQ(updown->Position(), 42);
  // Text that is too large is clamped as well when it is taken over as the position.
  edit->SetText("1000");
  EXPECT_EQ(updown->Position(), 99);
  ShowForm();
  updown->SetPosition(10);
  // The arrow is found by its object name, so renaming that widget would make this lookup return
  // null.
  QTest::mouseClick(updown->Handle()->findChild<QToolButton*>("up"), Qt::LeftButton);
  EXPECT_EQ(updown->Position(), 11);
}

TEST_F(ControlsTest, SpeedButtonsOfAGroupStayDownOneAtATime) {
  std::vector<TSpeedButton*> buttons;
  int clicks = 0;
  for (int i = 0; i < 2; ++i) {
    auto* button = new TSpeedButton(form_.get());
    button->SetParent(form_.get());
    button->SetLeft(i * 30);
    // Both buttons carry the same non-zero group index, which is what makes them exclude each
    // other.
    button->SetGroupIndex(1);
    button->SetFlat(true);
    button->SetCaption(i == 0 ? "a" : "b");
    button->OnClick = [&](TComponent*) { ++clicks; };
    buttons.push_back(button);
  }
  ShowForm();
  QTest::mouseClick(buttons[0]->Handle(), Qt::LeftButton);
  EXPECT_TRUE(buttons[0]->Down());
  QTest::mouseClick(buttons[1]->Handle(), Qt::LeftButton);
  EXPECT_TRUE(buttons[1]->Down());
  EXPECT_FALSE(buttons[0]->Down());
  // Button a coming up because b went down raises no click, so two presses give two clicks.
  EXPECT_EQ(clicks, 2);
}

TEST_F(ControlsTest, PageScrollerShowsArrowsAndScrollsItsControl) {
  auto* scroller = new TPageScroller(form_.get());
  scroller->SetParent(form_.get());
  scroller->SetOrientation(TPageScrollerOrientation::soVertical);
  scroller->SetBounds(0, 0, 26, 100);
  auto* letters = new TPanel(form_.get());
  letters->SetBounds(0, 0, 26, 300);
  // The scroller becomes the panel's parent here, so the panel needs no SetParent of its own.
  scroller->SetControl(letters);
  scroller->SetAutoScroll(true);
  EXPECT_EQ(letters->Parent(), scroller);
  EXPECT_EQ(letters->Width(), 26);
  scroller->SetPosition(50);
  EXPECT_EQ(scroller->Position(), 50);
  // Scrolling moves the control, not the view: position 50 puts its top at -50.
  EXPECT_EQ(letters->Top(), -50);
  scroller->SetPosition(1000);
  // The furthest position leaves room for both arrows. If ButtonSize were 12, the visible part
  // would be 100 - 24 = 76 and the limit 300 - 76 = 224.
  EXPECT_EQ(scroller->Position(), 300 - (100 - 2 * scroller->ButtonSize()));
  // Back to the start, so that there is something left to scroll when the down arrow is hovered.
  scroller->SetPosition(0);
  ShowForm();
  auto arrows = scroller->Handle()->findChildren<QToolButton*>();
  ASSERT_EQ(arrows.size(), 2);
  QToolButton* down = arrows[1];
  EXPECT_TRUE(down->isVisible());
  // Resting on the arrow scrolls, without a click.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(down, &enter);
  // Scrolling happens over time while the event loop runs, so the test waits for the distance
  // instead of checking at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return scroller->Position() >= 2 * scroller->ButtonSize(); }));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(down, &leave);
}

TEST_F(ControlsTest, WindowFromPointAndSynthesizedClickReachTheControlUnderTheMouse) {
  auto* target = new TPanel(form_.get());
  target->SetParent(form_.get());
  target->SetBounds(50, 40, 100, 60);
  std::vector<std::pair<int, int>> downs, ups;
  target->OnMouseDown = [&](TComponent*, TMouseButton, TShiftState, int x, int y) {
    downs.push_back({x, y});
  };
  target->OnMouseUp = [&](TComponent*, TMouseButton, TShiftState, int x, int y) {
    ups.push_back({x, y});
  };
  ShowForm();
  // The window system may place the form elsewhere than asked, so the screen point is computed
  // from the control once it is shown.
  const TPoint inside = target->ClientToScreen({10, 12});
  TMouse::SetCursorPos(inside);
  EXPECT_EQ(TMouse::CursorPos(), inside);
  EXPECT_EQ(WindowFromPoint(inside), target->Handle());
  // The click takes no coordinates and lands where the cursor is, so SetCursorPos has to come
  // first. The handlers get the point back in the panel's own coordinates.
  TMouse::SynthesizeLeftClick();
  EXPECT_EQ(downs, (std::vector<std::pair<int, int>>{{10, 12}}));
  EXPECT_EQ(ups, (std::vector<std::pair<int, int>>{{10, 12}}));
  SetCaptureControl(target);
  EXPECT_EQ(GetCaptureControl(), target);
  ReleaseCapture();
  EXPECT_EQ(GetCaptureControl(), nullptr);
  Screen().SetCursor(crDrag);
  // The checks below dereference the override cursor, so a missing one must stop the test here.
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::DragCopyCursor);
  Screen().SetCursor(crNo);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ForbiddenCursor);
  // Going back to the default removes the override completely. No cursor is left over, so the
  // second SetCursor replaced the first instead of stacking on it.
  Screen().SetCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ControlsTest, ExceptionsInHandlersGoToTheApplication) {
  auto* button = new TButton(form_.get());
  button->SetParent(form_.get());
  // The exception starts inside a Qt mouse event. It has to be caught before it reaches Qt's event
  // code and handed to the application's handler.
  button->OnClick = [](TComponent*) { throw Exception("handler failed"); };
  std::string reported;
  Application().OnException = [&](const std::exception& e) { reported = e.what(); };
  ShowForm();
  QTest::mouseClick(button->Handle(), Qt::LeftButton);
  Application().OnException = nullptr;
  EXPECT_EQ(reported, "handler failed");
}

}  // namespace
}  // namespace quz
