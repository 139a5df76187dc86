// Canvas drawing checked pixel by pixel on bitmaps, and image lists.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QIcon>
#include <memory>

#include "Exception.h"
#include "Graphics.h"
#include "ImgList.h"

namespace quz {
namespace {

// A magenta square with a centre of another colour.
std::unique_ptr<TBitmap> MagentaGlyph(int size, TColor center) {
  // The border is two pixels wide. For size 8 the centre covers 2 to 5 on both axes, for size 6
  // just 2 and 3. The corners keep the magenta that serves as key colour.
  auto glyph_ptr = std::make_unique<TBitmap>(size, size);
  TBitmap& glyph = *glyph_ptr;
  glyph.Canvas().Brush().SetColor(clFuchsia);
  glyph.Canvas().FillRect(Rect(0, 0, size, size));
  glyph.Canvas().Brush().SetColor(center);
  glyph.Canvas().FillRect(Rect(2, 2, size - 2, size - 2));
  return glyph_ptr;
}

TEST(CanvasTest, FillRectPaintsExactlyTheRectangle) {
  TBitmap bitmap(10, 10);
  bitmap.Canvas().Brush().SetColor(clRed);
  // Left and Top belong to the rectangle, Right and Bottom don't, so this paints columns 2 to 4
  // and rows 3 to 5. A new bitmap starts white, which is what the pixels outside still show.
  bitmap.Canvas().FillRect(Rect(2, 3, 5, 6));
  EXPECT_EQ(bitmap.Canvas().Pixels(2, 3), clRed);
  EXPECT_EQ(bitmap.Canvas().Pixels(4, 5), clRed);
  EXPECT_EQ(bitmap.Canvas().Pixels(5, 5), clWhite);  // Right is outside
  EXPECT_EQ(bitmap.Canvas().Pixels(4, 6), clWhite);
  bitmap.Canvas().Brush().SetColor(clBtnFace);
  bitmap.Canvas().FillRect(Rect(0, 0, 1, 1));
  // clBtnFace stands for a system colour, while Pixels gives the real one, so the expected value
  // has to be resolved first.
  EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), ColorToRGB(clBtnFace));
}

TEST(CanvasTest, TransparentDrawLeavesTheKeyColourUndrawn) {
  TBitmap& glyph = *MagentaGlyph(8, clBlue).release();
  // Takes over the released pointer, so the reference above stays valid until the end of the test.
  std::unique_ptr<TBitmap> owner(&glyph);
  glyph.SetTransparent(true);
  EXPECT_EQ(glyph.TransparentColor(), clFuchsia);  // bottom-left pixel
  TBitmap target(12, 12);
  target.Canvas().Brush().SetColor(clBtnFace);
  target.Canvas().FillRect(Rect(0, 0, 12, 12));
  // Drawn at (2, 2), the glyph's corner lands on target pixel (2, 2) and its pixel (3, 3), part of
  // the centre, on (5, 5).
  target.Canvas().Draw(2, 2, glyph);
  EXPECT_EQ(target.Canvas().Pixels(2, 2), ColorToRGB(clBtnFace));
  EXPECT_EQ(target.Canvas().Pixels(5, 5), clBlue);
  // With transparency off the same draw copies the key colour too, so the corner turns magenta.
  glyph.SetTransparent(false);
  target.Canvas().Draw(2, 2, glyph);
  EXPECT_EQ(target.Canvas().Pixels(2, 2), clFuchsia);
}

TEST(CanvasTest, Frame3DDrawsTopLeftAndBottomRightEdges) {
  TBitmap bitmap(10, 8);
  TRect rect = Rect(0, 0, 10, 8);
  // The rectangle is changed by the call: it shrinks by the frame width on each side, so frames
  // can be nested by calling again with the same variable.
  bitmap.Canvas().Frame3D(rect, clWhite, clGray, 1);
  EXPECT_EQ(rect, Rect(1, 1, 9, 7));
  bitmap.Canvas().Brush().SetColor(clRed);
  bitmap.Canvas().FillRect(Rect(1, 1, 9, 7));
  struct Case {
    int x, y;
    TColor color;
  };
  // The light edges stop one pixel short, at x = 8 and y = 6. The corners (9, 0) and (0, 7)
  // therefore belong to the dark right and bottom edges.
  const Case cases[] = {{0, 0, clWhite}, {8, 0, clWhite}, {0, 6, clWhite}, {9, 0, clGray},
                        {9, 7, clGray},  {0, 7, clGray},  {5, 7, clGray},  {5, 4, clRed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(bitmap.Canvas().Pixels(c.x, c.y), c.color);
  }
}

TEST(CanvasTest, BrushCopyReplacesTheGivenColour) {
  const auto source_ptr = MagentaGlyph(6, clBlue);
  const TBitmap& source = *source_ptr;
  TBitmap target(6, 6);
  target.Canvas().Brush().SetColor(clBtnFace);
  // Source pixels of the given colour come out in the brush colour and the others are copied, so
  // the brush must be set before the call.
  target.Canvas().BrushCopy(Rect(0, 0, 6, 6), source, Rect(0, 0, 6, 6), clFuchsia);
  EXPECT_EQ(target.Canvas().Pixels(0, 0), ColorToRGB(clBtnFace));
  EXPECT_EQ(target.Canvas().Pixels(3, 3), clBlue);
}

TEST(CanvasTest, TextCellStartsAtThePointAndFontsResolve) {
  TBitmap bitmap(80, 30);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(Rect(0, 0, 80, 30));
  bitmap.Canvas().Font().SetColor(clBlack);
  const int height = bitmap.Canvas().TextHeight("Wg");
  // A range and not one value, as the exact cell height depends on how the font is rendered.
  EXPECT_GE(height, 11);
  EXPECT_LE(height, 16);
  bitmap.Canvas().Brush().SetColor(clRed);
  bitmap.Canvas().TextOut(5, 4, "Wg");
  // The opaque brush fills the cell from (5, 4).
  EXPECT_EQ(bitmap.Canvas().Pixels(5, 4), clRed);
  EXPECT_EQ(bitmap.Canvas().Pixels(4, 4), clWhite);
  EXPECT_EQ(bitmap.Canvas().Pixels(5, 3), clWhite);
  // The cell is as high as TextHeight says, so the first row below it is untouched.
  EXPECT_EQ(bitmap.Canvas().Pixels(5, 4 + height), clWhite);
  for (const char* name : {"Tahoma", "Small Fonts"}) {
    SCOPED_TRACE(name);
    TFont font;
    font.SetName(name);
    // QFontInfo tells the font really used, not the one asked for, so a substituted font fails
    // here.
    EXPECT_EQ(QFontInfo(font.ToQFont()).family(), QString(name));
  }
  TFont font;
  font.SetHeight(-11);
  EXPECT_EQ(font.ToQFont().pixelSize(), 11);
  // Setting a size in points replaces the pixel height set before, and the QFont then carries
  // points.
  font.SetSize(7);
  EXPECT_EQ(font.ToQFont().pointSize(), 7);
  EXPECT_EQ(font.Size(), 7);
}

TEST(ImageListTest, RoundTripKeepsTransparency) {
  TImageList list(nullptr, 8, 8);
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  // Adding returns the index of the new image, starting at 0.
  EXPECT_EQ(list.AddMasked(*MagentaGlyph(8, clRed), clFuchsia), 0);
  EXPECT_EQ(list.Add(*MagentaGlyph(8, clBlue)), 1);  // as it is: opaque
  EXPECT_EQ(list.Count(), 2);
  TBitmap out;
  // The masked pixels come back in the key colour, so a bitmap taken out of the list can be drawn
  // transparently again.
  list.GetBitmap(0, out);
  EXPECT_EQ(out.Width(), 8);
  out.SetTransparent(true);
  EXPECT_EQ(out.TransparentColor(), clFuchsia);
  EXPECT_EQ(out.Canvas().Pixels(4, 4), clRed);
  TBitmap target(8, 8);
  target.Canvas().Brush().SetColor(clWhite);
  target.Canvas().FillRect(Rect(0, 0, 8, 8));
  // The masked image leaves the white corner alone. The opaque image 1, drawn over it below,
  // paints its magenta corner as well.
  list.Draw(target.Canvas(), 0, 0, 0);
  EXPECT_EQ(target.Canvas().Pixels(0, 0), clWhite);
  EXPECT_EQ(target.Canvas().Pixels(4, 4), clRed);
  list.Draw(target.Canvas(), 0, 0, 1);
  EXPECT_EQ(target.Canvas().Pixels(0, 0), clFuchsia);
  EXPECT_FALSE(list.Icon(1).isNull());
  list.Delete(0);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_THROW(list.Delete(5), EListError);
  // A strip adds one glyph per list width.
  TBitmap strip(24, 8);
  // A width of 24 holds three images of 8. The result is the index of the first one, and the count
  // goes from 1 to 4.
  EXPECT_EQ(list.Add(strip), 1);
  EXPECT_EQ(list.Count(), 4);
  // AddMasked, Add, Delete and the strip give one change each. The strip counts once in spite of
  // its three images, and the failed Delete doesn't count.
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace quz
