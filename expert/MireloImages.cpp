// Simple pictures made of rectangles, lines and pixels. Colours are plain
// 0x00BBGGRR values so that the glyphs look the same in every palette.
#include "MireloImages.h"

#include <cstdlib>
#include <functional>

#include "Graphics.h"
#include "ImgList.h"

namespace quz::mirelo {
namespace {

// Red sits in the low byte and blue in the high one: kRed 0x0000C0 is pure red, kNavy 0x800000
// pure blue. Keep these constants different from clFuchsia, the mask colour, or the shapes drawn
// with them turn transparent.
constexpr TColor kDark = 0x404040;
constexpr TColor kNavy = 0x800000;
constexpr TColor kBlueish = 0xE08040;
constexpr TColor kGreen = 0x008000;
constexpr TColor kLime = 0x00C000;
constexpr TColor kRed = 0x0000C0;
constexpr TColor kYellow = 0x00D0FF;
constexpr TColor kOrange = 0x0080FF;
constexpr TColor kPaper = 0xFFFFFF;
constexpr TColor kGrey = 0x808080;
constexpr TColor kLight = 0xC0C0C0;
constexpr TColor kTeal = 0x808000;

// Drawing helpers on one canvas.
class TPen16 {
 public:
  explicit TPen16(TCanvas& canvas) : c_(canvas) {}
  void Box(int l, int t, int r, int b, TColor color) {  // r, b inclusive
    c_.Brush().SetStyle(TBrushStyle::bsSolid);
    c_.Brush().SetColor(color);
    // FillRect leaves out the right and bottom edges, hence the + 1: Box(0, 0, 15, 15) fills all
    // 16 by 16 pixels.
    c_.FillRect(Rect(l, t, r + 1, b + 1));
  }
  // Only the border is drawn, so painters call Box first and Frame second; the other order would
  // cover the border.
  void Frame(int l, int t, int r, int b, TColor color) {
    Line(l, t, r, t, color);
    Line(l, b, r, b, color);
    Line(l, t, l, b, color);
    Line(r, t, r, b, color);
  }
  // Both ends included.
  void Line(int x0, int y0, int x1, int y1, TColor color) {
    // Bresenham's line with dy kept negative, so one error term serves every slope. From (7, 8) to
    // (10, 10), dx = 3, dy = -2 and err starts at 1; the pixels are (7, 8), (8, 9), (9, 9), (10,
    // 10).
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      c_.SetPixel(x0, y0, color);
      // The test comes after the pixel is set and before the step, so the end point is drawn and a
      // line of one point still sets it.
      if (x0 == x1 && y0 == y1) break;
      // Both tests below must see the same error, so it is saved before the first one changes err.
      // When both pass, the step is diagonal.
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  void Px(int x, int y, TColor color) { c_.SetPixel(x, y, color); }
  // A circle outline by the midpoint rule.
  void Circle(int cx, int cy, int r, TColor color) {
    // One eighth of the circle is walked and mirrored into the rest; err tells whether the next
    // row moves x inwards. With r = 3 the walk gives (3, 0), (3, 1), (2, 2), then stops as x falls
    // to 1 and y reaches 3.
    int x = r, y = 0, err = 1 - r;
    while (x >= y) {
      const int pts[8][2] = {{x, y},   {y, x},   {-y, x}, {-x, y},
                             {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
      for (const auto& p : pts) Px(cx + p[0], cy + p[1], color);
      ++y;
      if (err < 0) {
        err += 2 * y + 1;
      } else {
        --x;
        err += 2 * (y - x) + 1;
      }
    }
  }
  // The limit r * r + r, about a radius of r + 0.5, makes the disc reach under a Circle of the
  // same r. For r = 3 it is 12, which takes in (3, 1) with 10; a limit of 9 would leave that
  // outline pixel outside.
  void Disc(int cx, int cy, int r, TColor color) {
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x)
        if (x * x + y * y <= r * r + r) Px(cx + x, cy + y, color);
  }

 private:
  TCanvas& c_;
};

using TPainter = std::function<void(TPen16& p)>;

// Appends one square glyph, so the order of the calls decides the image indexes.
void AddGlyph(TImageList& images, int size, const TPainter& paint) {
  TBitmap bitmap(size, size);
  TPen16 p(bitmap.Canvas());
  // Whatever the painter leaves in this colour is masked out below; painters also use it to erase.
  p.Box(0, 0, size - 1, size - 1, clFuchsia);
  // An empty painter leaves the glyph fully transparent, which still takes up its index.
  if (paint) paint(p);
  images.AddMasked(bitmap, clFuchsia);
}

void Lock(TPen16& p, bool open) {
  // Shackle.
  if (open) {
    p.Frame(8, 1, 13, 7, kDark);
    // Erases the inside and the lower edge of the frame, leaving an arch. It stands three pixels
    // right of the closed one, so its right leg at column 13 misses the body, which ends at column
    // 12.
    p.Box(9, 2, 12, 7, clFuchsia);
    p.Line(8, 2, 8, 4, kDark);
    p.Line(13, 2, 13, 7, kDark);
    p.Line(9, 1, 12, 1, kDark);
  } else {
    p.Line(5, 2, 5, 7, kDark);
    p.Line(10, 2, 10, 7, kDark);
    p.Line(6, 1, 9, 1, kDark);
  }
  // Body.
  p.Box(3, 7, 12, 14, kYellow);
  p.Frame(3, 7, 12, 14, kDark);
  p.Box(7, 9, 8, 12, kDark);
}

void Alignment(TPen16& p, bool right) {
  p.Frame(1, 2, 14, 13, kDark);
  p.Box(2, 3, 13, 12, kPaper);
  if (right) {
    p.Box(10, 3, 13, 12, kNavy);
  } else {
    p.Box(2, 3, 5, 12, kNavy);
  }
  // The grey lines fall on rows 5, 7 and 9 and keep one column clear of the navy band: they end at
  // 8 when it starts at 10, and start at 7 when it ends at 5.
  for (int y = 5; y <= 10; y += 2) p.Line(right ? 3 : 7, y, right ? 8 : 12, y, kGrey);
}

}  // namespace

void FillMainImages(TImageList& images) {
  // The position in this array is the image index, so a new painter belongs in a nullptr slot or
  // at the end; inserting one earlier shifts all later glyphs. Slots without an initializer are
  // empty functions and give blank glyphs.
  const TPainter painters[kMainImageCount] = {
      // 0 configure palette: a tabbed palette of coloured tools with a pen.
      [](TPen16& p) {
        p.Box(1, 3, 14, 13, kLight);
        p.Frame(1, 3, 14, 13, kDark);
        p.Box(2, 1, 6, 3, kLight);
        p.Frame(2, 1, 6, 3, kDark);
        p.Box(3, 6, 5, 8, kRed);
        p.Box(7, 6, 9, 8, kGreen);
        p.Box(11, 6, 12, 8, kNavy);
        p.Box(3, 10, 5, 11, kOrange);
        p.Box(7, 10, 9, 11, kTeal);
      },
      // 1 recently used: a clock.
      [](TPen16& p) {
        p.Disc(7, 8, 6, kPaper);
        p.Circle(7, 8, 6, kNavy);
        p.Line(7, 4, 7, 8, kDark);
        p.Line(7, 8, 10, 10, kDark);
      },
      // 2 mostly used: a bar chart.
      [](TPen16& p) {
        p.Line(1, 14, 14, 14, kDark);
        p.Box(2, 9, 4, 13, kGreen);
        p.Box(6, 5, 8, 13, kOrange);
        p.Box(10, 2, 12, 13, kRed);
      },
      // 3 all: a list of items with glyphs.
      [](TPen16& p) {
        p.Box(1, 1, 14, 14, kPaper);
        p.Frame(1, 1, 14, 14, kDark);
        for (int y = 3; y <= 11; y += 4) {
          p.Box(3, y, 4, y + 1, kNavy);
          p.Line(6, y, 12, y, kGrey);
          p.Line(6, y + 1, 10, y + 1, kGrey);
        }
      },
      // 4 letter box: a column of letter keys.
      [](TPen16& p) {
        p.Box(4, 0, 11, 15, kLight);
        p.Frame(4, 0, 11, 15, kDark);
        // "A"
        p.Line(6, 6, 7, 2, kNavy);
        p.Line(8, 2, 9, 6, kNavy);
        p.Line(7, 4, 8, 4, kNavy);
        // "B"
        p.Line(6, 9, 6, 13, kNavy);
        p.Line(6, 9, 8, 9, kNavy);
        p.Line(6, 11, 8, 11, kNavy);
        p.Line(6, 13, 8, 13, kNavy);
        // These two pixels close the bowls of the letter, between its bars on rows 9, 11 and 13.
        p.Px(9, 10, kNavy);
        p.Px(9, 12, kNavy);
      },
      // 5 refresh: a round arrow.
      [](TPen16& p) {
        p.Circle(7, 8, 5, kGreen);
        // Cuts the upper right part out of the ring to make room for the arrow head, so it must
        // come after the circle and before the head.
        p.Box(9, 2, 13, 6, clFuchsia);
        p.Line(9, 3, 13, 3, kGreen);
        p.Line(13, 3, 13, 7, kGreen);
        p.Line(12, 4, 12, 6, kGreen);
      },
      nullptr,
      // 7 about: an "i" in a blue disc.
      [](TPen16& p) {
        p.Disc(7, 7, 7, kBlueish);
        p.Box(7, 3, 8, 4, kPaper);
        p.Box(7, 6, 8, 11, kPaper);
        p.Line(6, 11, 9, 11, kPaper);
      },
      nullptr,
      // 9 the expert: a window listing components.
      [](TPen16& p) {
        p.Box(0, 1, 15, 14, kPaper);
        p.Frame(0, 1, 15, 14, kNavy);
        p.Box(1, 2, 14, 3, kNavy);
        p.Box(2, 5, 4, 7, kRed);
        p.Line(6, 6, 12, 6, kDark);
        p.Box(2, 9, 4, 11, kGreen);
        p.Line(6, 10, 11, 10, kDark);
        p.Box(13, 5, 14, 13, kLight);
      },
      // 10 options: a check list.
      [](TPen16& p) {
        p.Box(2, 1, 13, 14, kPaper);
        p.Frame(2, 1, 13, 14, kDark);
        for (int y = 4; y <= 10; y += 3) {
          p.Frame(4, y, 6, y + 2, kGrey);
          p.Line(8, y + 1, 11, y + 1, kGrey);
        }
        // The first and third boxes get a tick, the second being the first moved down six rows;
        // the middle box stays empty.
        p.Line(4, 5, 5, 6, kGreen);
        p.Line(5, 6, 7, 3, kGreen);
        p.Line(4, 11, 5, 12, kGreen);
        p.Line(5, 12, 7, 9, kGreen);
      },
      // 11 lock, 12 unlock.
      [](TPen16& p) { Lock(p, false); },
      [](TPen16& p) { Lock(p, true); },
      // 13 right alignment, 14 left alignment.
      [](TPen16& p) { Alignment(p, true); },
      [](TPen16& p) { Alignment(p, false); },
      // 15 add: a green plus.
      [](TPen16& p) {
        p.Box(6, 2, 9, 13, kGreen);
        p.Box(2, 6, 13, 9, kGreen);
        // The lighter cross goes in after both green bars, one pixel inside them, so a green rim
        // remains and no bar covers its centre.
        p.Box(7, 3, 8, 12, kLime);
        p.Box(3, 7, 12, 8, kLime);
      },
      // 16 remove: a red minus.
      [](TPen16& p) {
        p.Box(2, 6, 13, 9, kRed);
        p.Box(3, 7, 12, 8, 0x4040FF);
      },
      // 17 clear: a red cross over a list.
      [](TPen16& p) {
        p.Box(1, 1, 11, 14, kPaper);
        p.Frame(1, 1, 11, 14, kGrey);
        // The second pass is one column to the right, which makes the strokes two pixels wide.
        for (int d = 0; d < 2; ++d) {
          p.Line(5 + d, 5, 13 + d, 13, kRed);
          p.Line(13 + d, 5, 5 + d, 13, kRed);
        }
      },
      // 18 help: a question mark in a yellow disc.
      [](TPen16& p) {
        p.Disc(7, 7, 7, kYellow);
        p.Circle(7, 7, 7, kOrange);
        p.Line(5, 4, 6, 3, kNavy);
        p.Line(6, 3, 9, 3, kNavy);
        p.Line(10, 4, 10, 5, kNavy);
        p.Line(9, 6, 8, 7, kNavy);
        p.Line(8, 8, 8, 9, kNavy);
        p.Box(7, 11, 8, 12, kNavy);
      },
      // 19 jump to category: an arrow into a palette tab.
      [](TPen16& p) {
        p.Box(6, 2, 15, 13, kLight);
        p.Frame(6, 2, 15, 13, kDark);
        p.Box(7, 0, 11, 2, kLight);
        p.Frame(7, 0, 11, 2, kDark);
        // The arrow is drawn last so that it lies over the panel's left border at column 6.
        p.Box(0, 7, 9, 8, kNavy);
        p.Line(7, 5, 10, 8, kNavy);
        p.Line(7, 10, 10, 7, kNavy);
      },
      nullptr,
      nullptr,
      nullptr,
      // 23 the recent-tab mark: a small orange disc.
      [](TPen16& p) {
        p.Disc(7, 8, 3, kOrange);
        p.Circle(7, 8, 3, kDark);
      },
  };
  // Null entries are added too; skipping them would move every later glyph to a lower index.
  for (const auto& paint : painters) AddGlyph(images, 16, paint);
}

void FillFallbackImages(TImageList& images) {
  // 0: any tool, a raised block with a cog-like mark.
  AddGlyph(images, 28, [](TPen16& p) {
    p.Box(3, 3, 24, 24, kLight);
    p.Line(3, 3, 24, 3, kPaper);
    p.Line(3, 3, 3, 24, kPaper);
    // The dark edges follow the light ones and take the shared corners, which gives the raised
    // look.
    p.Line(3, 24, 24, 24, kDark);
    p.Line(24, 3, 24, 24, kDark);
    p.Disc(13, 13, 6, kTeal);
    p.Disc(13, 13, 2, kLight);
    for (int k = 0; k < 4; ++k) {
      // Offsets of the four teeth: up, right, down, left. For k = 0 the tooth covers rows 4 to 6,
      // just above the disc, whose top row is 7.
      const int dx[4] = {0, 8, 0, -8}, dy[4] = {-8, 0, 8, 0};
      p.Box(13 + dx[k] - 1, 13 + dy[k] - 1, 13 + dx[k] + 1, 13 + dy[k] + 1, kTeal);
    }
  });
  // 1: "Frames", a framed window inside a dashed outline.
  AddGlyph(images, 28, [](TPen16& p) {
    for (int x = 2; x <= 25; x += 2) {
      p.Px(x, 2, kDark);
      p.Px(x, 25, kDark);
    }
    for (int y = 2; y <= 25; y += 2) {
      p.Px(2, y, kDark);
      p.Px(25, y, kDark);
    }
    p.Box(6, 6, 21, 21, kPaper);
    p.Frame(6, 6, 21, 21, kNavy);
    p.Box(7, 7, 20, 9, kNavy);
    p.Box(9, 12, 14, 14, kLight);
    p.Frame(9, 12, 14, 14, kGrey);
    p.Box(9, 16, 18, 18, kLight);
    p.Frame(9, 16, 18, 18, kGrey);
  });
}

void DrawArrowGlyph(TBitmap& glyph, bool left) {
  // The caller's bitmap is resized and wholly repainted, so nothing of its earlier picture
  // remains.
  glyph.SetSize(16, 16);
  TPen16 p(glyph.Canvas());
  p.Box(0, 0, 15, 15, clFuchsia);
  for (int k = 0; k < 4; ++k) {
    // Four columns of height 1, 3, 5 and 7 form the triangle, starting at the tip: x runs from 5
    // to 8 for left and from 10 down to 7 for right.
    const int x = left ? 5 + k : 10 - k;
    p.Line(x, 8 - k, x, 8 + k, clBlack);
  }
  // This glyph goes through no masked image list, so the bitmap itself must carry the transparent
  // colour, the same one as its background.
  glyph.SetTransparent(true);
  glyph.SetTransparentColor(clFuchsia);
}

}  // namespace quz::mirelo
