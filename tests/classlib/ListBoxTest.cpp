// The owner-drawn list box with real input on its widget.
#include <gtest/gtest.h>

#include <QListView>
#include <QTest>
#include <vector>

#include "Forms.h"
#include "StdCtrls.h"

namespace quz {
namespace {

// The fixture puts one owner-drawn list of seven items in a real window. Its two handlers only
// record what they are given, and the tests compare the record with what the list says of itself.
class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(0, 0, 200, 150);
    list_ = new TListBox(form_.get());
    list_->SetParent(form_.get());
    list_->SetAlign(TAlign::alClient);
    list_->SetBorderStyle(TBorderStyle::bsNone);
    list_->SetStyle(TListBoxStyle::lbOwnerDrawVariable);
    list_->SetColor(clBtnFace);
    // Item 0 is 40 high and the others 32, so the rows start at 0, 40, 72, 104 and so on; code
    // that took the rows as equal would give wrong rectangles.
    list_->OnMeasureItem = [this](TWinControl*, int index, int& height) {
      measured_.push_back(index);
      height = index == 0 ? 40 : 32;
    };
    // The colours are read before anything is painted, so they are the ones the list set up for
    // this item; the handler sets none itself.
    list_->OnDrawItem = [this](TWinControl*, int index, TRect rect, TOwnerDrawState state) {
      drawn_.push_back(
          {index, rect, state, list_->Canvas().Brush().Color(), list_->Canvas().Font().Color()});
      list_->Canvas().FillRect(rect);
    };
    list_->Items().BeginUpdate();
    for (const char* name : {"TButton", "TEdit", "TLabel", "TListBox", "TPanel", "TMemo", "TTimer"})
      list_->Items().Add(name);
    list_->Items().EndUpdate();
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Handle()));
  }
  // A QListView gets its mouse events on the viewport, so clicks go there and not to the list's
  // own widget.
  QWidget* Viewport() { return static_cast<QListView*>(list_->Handle())->viewport(); }

  struct Drawn {
    int index;
    TRect rect;
    TOwnerDrawState state;
    TColor brush, font;
  };
  std::unique_ptr<TForm> form_;
  TListBox* list_ = nullptr;
  std::vector<int> measured_;
  std::vector<Drawn> drawn_;
};

TEST_F(ListBoxTest, MeasuresEachItemAndDrawsWithTheStatePreset) {
  // An item may be measured more than once, so each index is searched for and the order is left
  // open.
  for (int i = 0; i < list_->Count(); ++i)
    EXPECT_NE(std::find(measured_.begin(), measured_.end(), i), measured_.end()) << i;
  EXPECT_EQ(list_->ItemRect(0), Rect(0, 0, list_->ClientWidth(), 40));
  EXPECT_EQ(list_->ItemRect(1), Rect(0, 40, list_->ClientWidth(), 72));

  list_->SetItemIndex(1);
  // Paints recorded before the selection show item 1 in its normal state and would fail the checks
  // below.
  drawn_.clear();
  list_->Repaint();
  // Painting waits for the event loop, which qWaitFor runs; two records are the least that can
  // hold a selected and a normal item.
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawn_.size() >= 2; }));
  bool saw_selected = false, saw_normal = false;
  for (const Drawn& d : drawn_) {
    SCOPED_TRACE(d.index);
    EXPECT_EQ(d.rect, list_->ItemRect(d.index));
    if (d.index == 1) {
      saw_selected = true;
      EXPECT_TRUE(d.state & odSelected);
      EXPECT_EQ(d.brush, clHighlight);
      EXPECT_EQ(d.font, clHighlightText);
    } else {
      saw_normal = true;
      EXPECT_FALSE(d.state & odSelected);
      EXPECT_EQ(d.brush, clBtnFace);
      EXPECT_EQ(d.font, list_->Font().Color());
    }
  }
  // Without this the loop could pass having met only one kind of item.
  EXPECT_TRUE(saw_selected && saw_normal);
}

TEST_F(ListBoxTest, IndexTopIndexAndItemAtPos) {
  EXPECT_EQ(list_->ItemIndex(), -1);
  list_->SetItemIndex(3);
  EXPECT_EQ(list_->ItemIndex(), 3);
  // Valid indexes are 0 to 6; one beyond clears the selection and is not cut down to the last
  // item.
  list_->SetItemIndex(99);
  EXPECT_EQ(list_->ItemIndex(), -1);
  EXPECT_EQ(list_->ItemAtPos({5, 45}, true), 1);
  // The rows are 40 + 6 * 32 = 232 high in a form of 150, so item 2, which starts at 72, can
  // scroll to the top.
  list_->SetTopIndex(2);
  EXPECT_EQ(list_->TopIndex(), 2);
  EXPECT_EQ(list_->ItemAtPos({5, 1}, true), 2);
  // Items changed in a bracket show at its end.
  list_->Items().BeginUpdate();
  list_->Items().Clear();
  list_->Items().Add("TOnly");
  EXPECT_EQ(static_cast<QListView*>(list_->Handle())->model()->rowCount(), 7);
  list_->Items().EndUpdate();
  EXPECT_EQ(static_cast<QListView*>(list_->Handle())->model()->rowCount(), 1);
  EXPECT_EQ(list_->ItemAtPos({5, 100}, true), -1);
  // The one item left ends at 40, so y 100 is below it: the exact search above gives -1, this one
  // gives the item count.
  EXPECT_EQ(list_->ItemAtPos({5, 100}, false), 1);
  EXPECT_EQ(list_->TopIndex(), 0);
}

TEST_F(ListBoxTest, KeyPressCanConsumeAndEnterPassesThrough) {
  std::vector<int> pressed;
  std::vector<uint16_t> downs;
  // The key comes by reference, and setting it to 0 consumes it. It is recorded first, so consumed
  // keys appear in downs too.
  list_->OnKeyDown = [&](TComponent*, uint16_t& key, TShiftState shift) {
    downs.push_back(key);
    if (key == VK_DOWN && (shift & ssShift)) key = 0;
  };
  list_->OnKeyPress = [&](TComponent*, char& key) {
    pressed.push_back(key);
    if (key != 13 && key != ' ') key = 0;
  };
  list_->SetItemIndex(0);
  list_->SetFocus();
  // 'l' would move the list's own type-ahead to TLabel; it is consumed.
  QTest::keyClick(list_->Handle(), Qt::Key_L, Qt::NoModifier);
  EXPECT_EQ(list_->ItemIndex(), 0);
  QTest::keyClick(list_->Handle(), Qt::Key_Return);
  QTest::keyClick(list_->Handle(), Qt::Key_Space);
  // The press handler gets the typed character, a small 'l', while the down handler gets the key
  // code, a capital 'L'.
  EXPECT_EQ(pressed, (std::vector<int>{'l', 13, ' '}));
  EXPECT_EQ(downs.front(), 'L');
  // Shift+Down consumed in OnKeyDown: the selection stays.
  QTest::keyClick(list_->Handle(), Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(list_->ItemIndex(), 0);
  EXPECT_EQ(downs.back(), VK_DOWN);
  QTest::keyClick(list_->Handle(), Qt::Key_Down);
  EXPECT_EQ(list_->ItemIndex(), 1);
}

TEST_F(ListBoxTest, MouseEventsCarryClientCoordinates) {
  struct Event {
    char kind;
    TMouseButton button;
    int x, y;
    bool dbl;
  };
  std::vector<Event> events;
  int double_clicks = 0;
  list_->OnMouseDown = [&](TComponent*, TMouseButton b, TShiftState s, int x, int y) {
    events.push_back({'d', b, x, y, (s & ssDouble) != 0});
  };
  list_->OnMouseUp = [&](TComponent*, TMouseButton b, TShiftState, int x, int y) {
    events.push_back({'u', b, x, y, false});
  };
  list_->OnDblClick = [&](TComponent* sender) {
    EXPECT_EQ(sender, list_);
    ++double_clicks;
  };
  QTest::mousePress(Viewport(), Qt::RightButton, {}, QPoint(10, 50));
  QTest::mouseRelease(Viewport(), Qt::RightButton, {}, QPoint(10, 50));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, 'd');
  EXPECT_EQ(events[0].button, TMouseButton::mbRight);
  EXPECT_EQ(events[0].x, 10);
  EXPECT_EQ(events[0].y, 50);
  EXPECT_EQ(events[1].kind, 'u');
  EXPECT_EQ(list_->ItemAtPos({events[0].x, events[0].y}, true), 1);
  // A simulated double click also sends plain presses and releases, so the flagged press is
  // searched for among the events.
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, QPoint(12, 5));
  EXPECT_EQ(double_clicks, 1);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Event& e) { return e.dbl; }));
}

}  // namespace
}  // namespace quz
