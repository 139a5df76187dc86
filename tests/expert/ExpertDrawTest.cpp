// The list as it is drawn, read back from the pixels of the rendered list:
// the display name drops the class name's leading T (the frame tool
// keeps its whole name), a locked entry is bold, the tab goes on a second
// line in the small grey font, and only the version 6 build frames the glyph.
//
// Names are compared with names the expert itself drew: two tools whose
// display names are equal must give equal pixels, so the tests depend on no
// font metrics.
#include "ExpertFixture.h"

namespace quz::experttest {
namespace {

QColor ColorOf(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Glyphs are 28 x 28, drawn at x = 2 and centred in the 32-pixel row; the
// text starts right of them.
constexpr int kGlyph = 28;
constexpr int kTextLeft = kGlyph + 6;

class ExpertDrawTest : public TExpertTest {
 protected:
  // Shows the window and the one tab's view (its tools by name).
  void ShowTab(int version, const TPaletteTab& tab) {
    StartIde(version, {tab});
    ShowExpert();
    ClickCategory(tab.caption);
    ASSERT_EQ(MaskLabel(), tab.caption);
  }
  // The list's client area as drawn now.
  static QImage Drawn() {
    return MouseWidget(List())->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  static QRect ItemRect(const std::string& name) {
    const int index = IndexOf(name);
    EXPECT_GE(index, 0) << name << " is not listed";
    const TRect rect = List()->ItemRect(std::max(index, 0));
    return QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
  }
  // The text part of an item: right of the glyph, the whole row.
  static QImage Text(const QImage& drawn, const std::string& name) {
    const QRect row = ItemRect(name);
    return drawn.copy(row.adjusted(kTextLeft, 0, 0, 0));
  }
  static int DarkPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 96) ++count;
    return count;
  }
};

TEST_F(ExpertDrawTest, TheLeadingTIsDroppedButTheFrameToolIsShownWhole) {
  // "AAA" sorts first and takes the selection, so that the others are drawn
  // alike on the normal background. TFrames and the frame tool both read
  // "Frames" only when TFrames loses its T and Frames keeps its F.
  ShowTab(7, {"Standard", {"AAA", "TButton", "TTButton", "Frames", "TFrames"}});
  ASSERT_EQ(Selected(), "AAA");
  const QImage drawn = Drawn();
  struct TCase {
    const char* first;
    const char* second;
    bool same;  // the two display names are equal
  };
  const TCase cases[] = {
      {"TFrames", "Frames", true},     // "Frames" both
      {"TButton", "TTButton", false},  // "Button" and "TButton"
      {"Frames", "TButton", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    const QImage first = Text(drawn, c.first), second = Text(drawn, c.second);
    ASSERT_GT(DarkPixels(first), 0) << "no name drawn";
    EXPECT_EQ(first == second, c.same);
  }
}

TEST_F(ExpertDrawTest, ALockedEntryIsDrawnBoldAndACountedOneNot) {
  // Both display "Frames"; only the lock tells them apart.
  WriteFile(kMuFile, Lines({"TFrames=99999", "Frames=5"}));
  ShowTab(7, {"Standard", {"AAA", "Frames", "TFrames"}});
  const QImage drawn = Drawn();
  const QImage locked = Text(drawn, "TFrames"), counted = Text(drawn, "Frames");
  ASSERT_GT(DarkPixels(counted), 0) << "no name drawn";
  EXPECT_GT(DarkPixels(locked), DarkPixels(counted) * 11 / 10)
      << "the locked name is not drawn heavier";

  // Unlocked, it takes the count 5 and is drawn as the other.
  Select("TFrames");
  Run("actUnlock");
  ASSERT_EQ(MaskLabel(), "Standard");
  ASSERT_EQ(ReadFile(kMuFile), Lines({"Frames=5", "TFrames=5"}));
  Select("AAA");  // both on the normal background again
  const QImage again = Drawn();
  EXPECT_EQ(Text(again, "TFrames"), Text(again, "Frames"));
}

TEST_F(ExpertDrawTest, TheTabIsASmallerGreyLineBelowTheName) {
  // The tool's display name and its tab read the same, in two fonts.
  ShowTab(7, {"Standard", {"AAA", "TStandard"}});
  const QImage text = Text(Drawn(), "TStandard");
  const QColor background = text.pixelColor(text.width() - 1, 0);
  const QColor grey = ColorOf(clBtnShadow);
  // Rows with ink; the darkest pixel of each.
  struct TRow {
    int y, darkest, left, right;
  };
  std::vector<TRow> rows;
  for (int y = 0; y < text.height(); ++y) {
    TRow row{y, 255, text.width(), -1};
    for (int x = 0; x < text.width(); ++x) {
      const QColor pixel = text.pixelColor(x, y);
      if (pixel == background) continue;
      row.darkest = std::min(row.darkest, qGray(pixel.rgb()));
      row.left = std::min(row.left, x);
      row.right = std::max(row.right, x);
    }
    if (row.right >= 0) rows.push_back(row);
  }
  ASSERT_FALSE(rows.empty()) << "nothing drawn";
  // The name's rows come first and hold black; the tab's rows follow and
  // hold nothing darker than the grey.
  const int grey_level = qGray(grey.rgb());
  size_t split = 0;
  while (split < rows.size() && rows[split].darkest < grey_level - 24) ++split;
  ASSERT_GT(split, 0u) << "no black name line on top";
  ASSERT_LT(split, rows.size()) << "no grey line below the name";
  int name_left = text.width(), name_right = -1, tab_left = text.width(), tab_right = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(rows[i].y));
    if (i < split) {
      name_left = std::min(name_left, rows[i].left);
      name_right = std::max(name_right, rows[i].right);
    } else {
      EXPECT_GE(rows[i].darkest, grey_level - 24) << "black below the name line";
      tab_left = std::min(tab_left, rows[i].left);
      tab_right = std::max(tab_right, rows[i].right);
    }
  }
  // The grey line holds the button shadow colour itself.
  int darkest_tab = 255;
  for (size_t i = split; i < rows.size(); ++i) darkest_tab = std::min(darkest_tab, rows[i].darkest);
  EXPECT_NEAR(darkest_tab, grey_level, 24);
  // The same word is narrower in the small font, and starts a pixel left of
  // the name.
  EXPECT_LT(tab_right - tab_left, name_right - name_left);
  EXPECT_LE(tab_left, name_left);
}

TEST_F(ExpertDrawTest, OnlyVersion6RaisesA1PixelFrameAroundTheGlyph) {
  const QColor highlight = ColorOf(clBtnHighlight), shadow = ColorOf(clBtnShadow);
  for (int version : {5, 6, 7}) {
    SCOPED_TRACE("version " + std::to_string(version));
    ShowTab(version, {"Standard", {"AAA", "TButton"}});
    const QImage drawn = Drawn();
    const QRect row = ItemRect("TButton");
    const int x = row.left() + 2;
    const int y = row.top() + (row.height() - kGlyph) / 2;
    // The middle of each edge of the glyph's square.
    const QColor top = drawn.pixelColor(x + kGlyph / 2, y);
    const QColor left = drawn.pixelColor(x, y + kGlyph / 2);
    const QColor bottom = drawn.pixelColor(x + kGlyph / 2, y + kGlyph - 1);
    const QColor right = drawn.pixelColor(x + kGlyph - 1, y + kGlyph / 2);
    const bool framed =
        top == highlight && left == highlight && bottom == shadow && right == shadow;
    EXPECT_EQ(framed, version == 6)
        << "top " << top.name().toStdString() << " left " << left.name().toStdString() << " bottom "
        << bottom.name().toStdString() << " right " << right.name().toStdString();
    if (version == 6) {
      // Just outside the square the row's background shows again.
      const QColor outside = drawn.pixelColor(x + kGlyph / 2, y - 1);
      EXPECT_NE(outside, highlight);
      EXPECT_NE(drawn.pixelColor(x + kGlyph, y + kGlyph / 2), shadow);
    }
    StopIde();
  }
}

}  // namespace
}  // namespace quz::experttest
