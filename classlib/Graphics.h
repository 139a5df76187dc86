// Colours, points and rectangles, fonts, brushes and pens, the canvas that
// draws with them, and bitmaps, in the shape of the class library's graphics
// unit. The canvas paints through a QPainter that it either owns (a bitmap's
// canvas) or borrows for the length of a paint event (a control's canvas);
// Qt types stay behind the d-pointers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QImage;
class QPainter;
class QFont;

namespace quz {

// 0x00BBGGRR for plain colours; 0x80000000 | index for system colours, which
// are resolved through the application palette when drawn.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;  // magenta, the usual transparent colour
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnShadow = 0x80000010;
inline constexpr TColor clGrayText = 0x80000011;
inline constexpr TColor clBtnText = 0x80000012;
inline constexpr TColor clBtnHighlight = 0x80000014;
inline constexpr TColor clHighlight = 0x8000000D;
inline constexpr TColor clHighlightText = 0x8000000E;
inline constexpr TColor clInfoBk = 0x80000018;

// A system colour as the current palette shows it, or the colour itself.
TColor ColorToRGB(TColor color);

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

// Right and Bottom lie just outside the rectangle, as in the class library.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const noexcept { return Right - Left; }
  int Height() const noexcept { return Bottom - Top; }
  bool Contains(TPoint p) const noexcept {
    return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
  }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }
inline TRect Bounds(int left, int top, int width, int height) {
  return {left, top, left + width, top + height};
}

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;  // an or of TFontStyle

// A font: name, size in points or height in pixels, style and colour. A
// change fires OnChange, which is how a control or canvas takes it up.
class TFont {
 public:
  TFont();
  ~TFont();
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;

  void Assign(const TFont& other);

  const std::string& Name() const;
  void SetName(std::string_view name);
  // Points; a negative Height wins until Size is set again.
  int Size() const;
  void SetSize(int points);
  // Negative: character height in pixels without the internal leading, as the
  // class library stores "11 pixels"; this library takes either sign as pixels.
  int Height() const;
  void SetHeight(int height);
  TFontStyles Style() const;
  void SetStyle(TFontStyles style);
  TColor Color() const;
  void SetColor(TColor color);

  // Qt's font of the same description.
  QFont ToQFont() const;

  std::function<void()> OnChange;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

enum class TBrushStyle : uint8_t { bsSolid, bsClear };

class TBrush {
 public:
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor color) noexcept { color_ = color; }
  TBrushStyle Style() const noexcept { return style_; }
  void SetStyle(TBrushStyle style) noexcept { style_ = style; }

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = TBrushStyle::bsSolid;
};

class TPen {
 public:
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor color) noexcept { color_ = color; }
  int Width() const noexcept { return width_; }
  void SetWidth(int width) noexcept { width_ = width; }

 private:
  TColor color_ = clBlack;
  int width_ = 1;
};

class TBitmap;

// Draws on a bitmap or, during its paint event, on a control. Text is drawn
// with the top-left corner of its cell at the given point, in Font; FillRect
// uses Brush; lines use Pen.
class TCanvas {
 public:
  // A canvas that draws with `painter` until Release (a control's, during its
  // paint event). The painter stays the caller's.
  explicit TCanvas(QPainter* painter = nullptr);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont& Font() noexcept { return font_; }
  TBrush& Brush() noexcept { return brush_; }
  TPen& Pen() noexcept { return pen_; }

  void FillRect(const TRect& rect);
  void FrameRect(const TRect& rect);
  void TextOut(int x, int y, std::string_view text);
  int TextHeight(std::string_view text) const;
  int TextWidth(std::string_view text) const;
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // Draws `bitmap` with its top-left corner at (x, y); a transparent bitmap
  // leaves its transparent colour's pixels undrawn.
  void Draw(int x, int y, const TBitmap& bitmap);
  // Copies `source` of `bitmap` into `dest`, replacing the pixels of colour
  // `color` by the current brush colour.
  void BrushCopy(const TRect& dest, const TBitmap& bitmap, const TRect& source, TColor color);
  // A raised or sunk frame: top and left in `top_color`, bottom and right in
  // `bottom_color`, `width` pixels wide; `rect` shrinks by the width.
  void Frame3D(TRect& rect, TColor top_color, TColor bottom_color, int width);
  TColor Pixels(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  // Binding to a painter: a control's canvas is bound for one paint.
  void Bind(QPainter* painter);
  void Release();
  bool HandleAllocated() const noexcept { return painter_ != nullptr; }
  QPainter* Painter() const noexcept { return painter_; }

 private:
  friend class TBitmap;
  QPainter* Require() const;
  QPainter* painter_ = nullptr;
  QImage* image_ = nullptr;    // set for a bitmap's canvas, for Pixels
  TBitmap* bitmap_ = nullptr;  // a bitmap's canvas starts painting again on use
  TPoint pen_pos_;             // where LineTo starts
  TFont font_;
  TBrush brush_;
  TPen pen_;
};

enum class TTransparentMode : uint8_t { tmAuto, tmFixed };

// A 32-bit image with a canvas. With transparent mode tmAuto the transparent
// colour is the bottom-left pixel's.
class TBitmap {
 public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const;
  int Height() const;
  void SetWidth(int width);
  void SetHeight(int height);
  void SetSize(int width, int height);
  // Copies picture and transparency settings.
  void Assign(const TBitmap& other);

  TCanvas& Canvas();

  bool Transparent() const noexcept { return transparent_; }
  void SetTransparent(bool transparent) noexcept { transparent_ = transparent; }
  TTransparentMode TransparentMode() const noexcept { return mode_; }
  void SetTransparentMode(TTransparentMode mode) noexcept { mode_ = mode; }
  TColor TransparentColor() const;
  void SetTransparentColor(TColor color) noexcept {
    fixed_color_ = color;
    mode_ = TTransparentMode::tmFixed;
  }

  bool LoadFromFile(const std::string& path);
  bool SaveToFile(const std::string& path) const;

  // The picture; drawing through Canvas() is finished before it is read.
  const QImage& Image() const;
  void SetImage(const QImage& image);

 private:
  void EndPaint() const;
  std::unique_ptr<QImage> image_;
  mutable std::unique_ptr<TCanvas> canvas_;
  mutable std::unique_ptr<QPainter> painter_;
  bool transparent_ = false;
  TTransparentMode mode_ = TTransparentMode::tmAuto;
  TColor fixed_color_ = clFuchsia;
};

}  // namespace quz
