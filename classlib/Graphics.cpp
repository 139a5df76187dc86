// Colours, fonts, the canvas and bitmaps on QPainter and QImage. System
// colours resolve through the application palette that TApplication sets.
#include "Graphics.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <cmath>
#include <map>

#include "Exception.h"
#include "Private.h"

namespace quz {

namespace {

// The classic Windows colours by system colour index, for the indices the
// palette does not carry and before there is an application.
constexpr uint32_t kSystemColors[] = {
    0xC8D0D4, 0x3A6EA5, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0x000000, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0,
};

// System colour indices the palette answers.
bool PaletteRole(uint32_t index, QPalette::ColorGroup& group, QPalette::ColorRole& role) {
  // Active is the group for all indices but 17, which takes its text colour from the disabled
  // group. On false `role` is left unset, so callers must test the result before they read it.
  group = QPalette::Active;
  switch (index) {
    case 5:
      role = QPalette::Base;
      return true;
    case 8:
      role = QPalette::Text;
      return true;
    case 15:
      role = QPalette::Button;
      return true;
    case 16:
      role = QPalette::Dark;
      return true;
    case 17:
      group = QPalette::Disabled;
      role = QPalette::Text;
      return true;
    case 18:
      role = QPalette::ButtonText;
      return true;
    case 20:
      role = QPalette::Light;
      return true;
    case 13:
      role = QPalette::Highlight;
      return true;
    case 14:
      role = QPalette::HighlightedText;
      return true;
    case 24:
      role = QPalette::ToolTipBase;
      return true;
    case 23:
      role = QPalette::ToolTipText;
      return true;
    case 21:
      role = QPalette::Shadow;
      return true;
    case 22:
      role = QPalette::Midlight;
      return true;
    default:
      return false;
  }
}

// Keys are lower-case font names, so lookups ignore case; both functions that use the map pass
// names through Lower.
std::map<std::string, QString>& FamilyMap() {
  static std::map<std::string, QString> map;
  return map;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Turns a system colour into a plain one. The top bit marks system colours, with the index in the
// low byte: 0x8000000F is index 15, the palette's Button colour, which gives 0xC8D0D4 under our
// own palette. Plain colours only lose their top byte.
TColor ColorToRGB(TColor color) {
  if ((color & 0x80000000u) == 0) return color & 0x00FFFFFFu;
  const uint32_t index = color & 0xFFu;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  if (qApp != nullptr && PaletteRole(index, group, role))
    return FromQColor(QApplication::palette().color(group, role));
  // Reached without an application or for an index the palette does not answer. The table has 29
  // entries, so indices from 29 on give black.
  if (index < std::size(kSystemColors)) return kSystemColors[index];
  return clBlack;
}

QColor ToQColor(TColor color) {
  // clNone and clDefault are special values, so they are sorted out before ColorToRGB would read
  // them as ordinary colours.
  if (color == clNone) return QColor(Qt::transparent);
  if (color == clDefault) color = clWindow;
  const TColor rgb = ColorToRGB(color);
  // A TColor has red in its low byte: 0xC8D0D4 becomes red 0xD4, green 0xD0, blue 0xC8.
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

// The reverse of the split in ToQColor. Alpha is dropped, so a transparent colour does not survive
// the round trip.
TColor FromQColor(const QColor& color) {
  return static_cast<TColor>(color.red()) | (static_cast<TColor>(color.green()) << 8) |
         (static_cast<TColor>(color.blue()) << 16);
}

// A name without a mapping is passed on unchanged, and Qt picks the family.
QString ResolveFontFamily(const std::string& name) {
  auto found = FamilyMap().find(Lower(name));
  return found != FamilyMap().end() ? found->second : ToQ(name);
}

void MapFontFamily(const std::string& name, const QString& family) {
  FamilyMap()[Lower(name)] = family;
}

// An exception from the callback stops at the guard and does not reach Qt; the painter outside it
// is still ended properly by its destructor.
void TPaintedWidget::paintEvent(QPaintEvent*) {
  if (!paint) return;
  QPainter painter(this);
  GuardEvent([&] { paint(painter); });
}

// ---------------------------------------------------------------- TFont

struct TFont::Impl {
  // The size is held in pixels or in points, and `pixels` decides which counts. The defaults
  // agree: 11 pixels at 96 dpi are 11 * 72 / 96 = 8.25, so 8 points.
  std::string name = "Tahoma";
  int size = 8;     // points, when pixels is 0
  int pixels = 11;  // character height in pixels; 0: the size counts
  TFontStyles style = 0;
  TColor color = clWindowText;
};

TFont::TFont() : d_(std::make_unique<Impl>()) {}
TFont::~TFont() = default;

// Copies the values only; each font keeps its own OnChange. Unlike the setters, it reports a
// change even when the values were equal.
void TFont::Assign(const TFont& other) {
  if (&other == this) return;
  *d_ = *other.d_;
  if (OnChange) OnChange();
}

const std::string& TFont::Name() const { return d_->name; }
void TFont::SetName(std::string_view name) {
  if (d_->name == name) return;
  d_->name = name;
  if (OnChange) OnChange();
}

// Converts at 96 dots per inch and rounds, so different pixel heights can give the same size.
int TFont::Size() const {
  if (d_->pixels == 0) return d_->size;
  return static_cast<int>(std::lround(d_->pixels * 72.0 / 96.0));
}

void TFont::SetSize(int points) {
  // Equal points are no reason to stop while pixels count: SetSize(8) on the default font still
  // switches it from 11 pixels to 8 points.
  if (d_->pixels == 0 && d_->size == points) return;
  d_->size = points;
  d_->pixels = 0;
  if (OnChange) OnChange();
}

// Negative by the Windows convention, where that means the character height without the internal
// leading. 8 points give 8 * 96 / 72 = 10.67, so -11.
int TFont::Height() const {
  if (d_->pixels != 0) return -d_->pixels;
  return -static_cast<int>(std::lround(d_->size * 96.0 / 72.0));
}

// The sign is dropped, so 11 and -11 mean the same. 0 is ignored, because a stored 0 would mean
// that the point size counts.
void TFont::SetHeight(int height) {
  const int pixels = std::abs(height);
  if (pixels == 0 || d_->pixels == pixels) return;
  d_->pixels = pixels;
  if (OnChange) OnChange();
}

TFontStyles TFont::Style() const { return d_->style; }
void TFont::SetStyle(TFontStyles style) {
  if (d_->style == style) return;
  d_->style = style;
  if (OnChange) OnChange();
}

TColor TFont::Color() const { return d_->color; }
void TFont::SetColor(TColor color) {
  if (d_->color == color) return;
  d_->color = color;
  if (OnChange) OnChange();
}

QFont TFont::ToQFont() const {
  QFont font(ResolveFontFamily(d_->name));
  if (d_->pixels != 0)
    font.setPixelSize(d_->pixels);
  else
    font.setPointSize(std::max(1, d_->size));
  font.setBold((d_->style & fsBold) != 0);
  font.setItalic((d_->style & fsItalic) != 0);
  font.setUnderline((d_->style & fsUnderline) != 0);
  font.setStrikeOut((d_->style & fsStrikeOut) != 0);
  // The forms were laid out for unhinted Windows metrics; no synthetic
  // spacing from Qt.
  font.setStyleStrategy(QFont::PreferDefault);
  return font;
}

// ---------------------------------------------------------------- TCanvas

TCanvas::TCanvas(QPainter* painter) : painter_(painter) {}
TCanvas::~TCanvas() = default;

// The canvas only borrows the painter; whoever binds one must call Release before it goes.
void TCanvas::Bind(QPainter* painter) { painter_ = painter; }
void TCanvas::Release() { painter_ = nullptr; }

// Drawing methods get their painter here. A bitmap's painter ends whenever its image is read, so
// the canvas asks the bitmap for a new one, and a kept canvas reference goes on working. It throws
// when there is still none, as with an empty bitmap.
QPainter* TCanvas::Require() const {
  if (painter_ == nullptr && bitmap_ != nullptr) bitmap_->Canvas();
  if (painter_ == nullptr) throw Exception("Canvas does not allow drawing");
  return painter_;
}

void TCanvas::FillRect(const TRect& rect) {
  QPainter* painter = Require();
  // Tested after Require, so a canvas that cannot draw throws even with a clear brush.
  if (brush_.Style() == TBrushStyle::bsClear) return;
  painter->fillRect(ToQRect(rect), ToQColor(brush_.Color()));
}

// A frame one pixel wide in the brush colour, whatever the brush style. Right and Bottom lie
// outside the rectangle, hence the - 1: for (0, 0, 10, 5) it fills rows 0 and 4 and columns 0 and
// 9.
void TCanvas::FrameRect(const TRect& rect) {
  QPainter* painter = Require();
  if (rect.Width() <= 0 || rect.Height() <= 0) return;
  const QColor color = ToQColor(brush_.Color());
  painter->fillRect(QRect(rect.Left, rect.Top, rect.Width(), 1), color);
  painter->fillRect(QRect(rect.Left, rect.Bottom - 1, rect.Width(), 1), color);
  painter->fillRect(QRect(rect.Left, rect.Top, 1, rect.Height()), color);
  painter->fillRect(QRect(rect.Right - 1, rect.Top, 1, rect.Height()), color);
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
  QPainter* painter = Require();
  const QFont font = font_.ToQFont();
  const QFontMetrics metrics(font);
  const QString qtext = ToQ(text);
  // As the class library's canvas: an opaque brush fills the text's cell.
  if (brush_.Style() == TBrushStyle::bsSolid)
    painter->fillRect(QRect(x, y, metrics.horizontalAdvance(qtext), metrics.height()),
                      ToQColor(brush_.Color()));
  // save and restore keep the font and pen set here from leaking into later drawing with the same
  // painter.
  painter->save();
  painter->setFont(font);
  painter->setPen(ToQColor(font_.Color()));
  // y is the top of the text's cell, but Qt draws from the baseline, so the ascent is added.
  painter->drawText(QPoint(x, y + metrics.ascent()), qtext);
  painter->restore();
  // The pen ends behind the text, where a following LineTo starts.
  pen_pos_ = {x + metrics.horizontalAdvance(qtext), y};
}

int TCanvas::TextHeight(std::string_view text) const {
  (void)text;  // the cell height does not depend on the text
  return QFontMetrics(font_.ToQFont()).height();
}

int TCanvas::TextWidth(std::string_view text) const {
  return QFontMetrics(font_.ToQFont()).horizontalAdvance(ToQ(text));
}

void TCanvas::MoveTo(int x, int y) { pen_pos_ = {x, y}; }

void TCanvas::LineTo(int x, int y) {
  QPainter* painter = Require();
  painter->save();
  QPen pen(ToQColor(pen_.Color()));
  pen.setWidth(std::max(1, pen_.Width()));
  pen.setCapStyle(Qt::FlatCap);
  painter->setPen(pen);
  painter->setRenderHint(QPainter::Antialiasing, false);
  // The end point itself stays undrawn, as the system's lines do.
  const int dx = (x > pen_pos_.X) - (x < pen_pos_.X);
  // Each axis that moves steps back by one: from (0, 0) to (5, 0) the line is drawn to (4, 0).
  // When neither moves, nothing is drawn.
  const int dy = (y > pen_pos_.Y) - (y < pen_pos_.Y);
  if (dx != 0 || dy != 0) painter->drawLine(pen_pos_.X, pen_pos_.Y, x - dx, y - dy);
  painter->restore();
  pen_pos_ = {x, y};
}

namespace {

// The picture with its transparent colour's pixels made clear.
QImage WithTransparency(const TBitmap& bitmap) {
  // Works on a copy, so the bitmap keeps its pixels. Only red, green and blue are compared with
  // the key, not alpha.
  QImage image = bitmap.Image().convertToFormat(QImage::Format_ARGB32);
  if (!bitmap.Transparent()) return image;
  const QRgb key = ToQColor(bitmap.TransparentColor()).rgb() & 0xFFFFFFu;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] & 0xFFFFFFu) == key) line[x] = 0;
  }
  return image;
}

}  // namespace

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  QPainter* painter = Require();
  if (bitmap.Width() == 0 || bitmap.Height() == 0) return;
  painter->drawImage(QPoint(x, y), WithTransparency(bitmap));
}

void TCanvas::BrushCopy(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                        TColor color) {
  // Pixels of the given colour take the brush colour, fully opaque, in a copy of the source part;
  // the rest is drawn as it is. The part is scaled when `dest` has another size.
  QPainter* painter = Require();
  QImage part = bitmap.Image().copy(ToQRect(source)).convertToFormat(QImage::Format_ARGB32);
  const QRgb key = ToQColor(color).rgb() & 0xFFFFFFu;
  const QRgb fill = ToQColor(brush_.Color()).rgb() | 0xFF000000u;
  for (int yy = 0; yy < part.height(); ++yy) {
    auto* line = reinterpret_cast<QRgb*>(part.scanLine(yy));
    for (int xx = 0; xx < part.width(); ++xx)
      if ((line[xx] & 0xFFFFFFu) == key) line[xx] = fill;
  }
  painter->drawImage(ToQRect(dest), part);
}

// Draws `width` nested frames and shrinks `rect` by one pixel on each side per step, so the caller
// gets the inner area back: (0, 0, 10, 10) with width 2 ends as (2, 2, 8, 8). It stops early when
// no room is left.
void TCanvas::Frame3D(TRect& rect, TColor top_color, TColor bottom_color, int width) {
  QPainter* painter = Require();
  const QColor top = ToQColor(top_color);
  const QColor bottom = ToQColor(bottom_color);
  for (int step = 0; step < width; ++step) {
    const int w = rect.Width();
    const int h = rect.Height();
    if (w <= 0 || h <= 0) break;
    // Top and left in the top colour; the right column and bottom row
    // (corners included) in the bottom colour.
    painter->fillRect(QRect(rect.Left, rect.Top, std::max(0, w - 1), 1), top);
    painter->fillRect(QRect(rect.Left, rect.Top, 1, std::max(0, h - 1)), top);
    painter->fillRect(QRect(rect.Right - 1, rect.Top, 1, h), bottom);
    painter->fillRect(QRect(rect.Left, rect.Bottom - 1, w, 1), bottom);
    rect = Rect(rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1);
  }
}

TColor TCanvas::Pixels(int x, int y) const {
  // Only TBitmap::Canvas sets the image, so canvases on a widget can draw but not read. A position
  // outside the picture gives clNone instead of an error.
  if (image_ == nullptr) throw Exception("Canvas does not allow reading pixels");
  if (!image_->valid(x, y)) return clNone;
  return FromQColor(QColor::fromRgb(image_->pixel(x, y)));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  QPainter* painter = Require();
  painter->fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

// ---------------------------------------------------------------- TBitmap

TBitmap::TBitmap() : image_(std::make_unique<QImage>()) {}

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

// The painter has to end before the image it draws on is destroyed.
TBitmap::~TBitmap() { EndPaint(); }

int TBitmap::Width() const { return image_->width(); }
int TBitmap::Height() const { return image_->height(); }
void TBitmap::SetWidth(int width) { SetSize(width, Height()); }
void TBitmap::SetHeight(int height) { SetSize(Width(), height); }

// Keeps the old picture at the top left, cut off or with white around it. Negative sizes count as
// 0, and an unchanged size leaves everything as it is.
void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == Width() && height == Height()) return;
  EndPaint();
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  if (!image_->isNull()) {
    QPainter painter(&image);
    // Source mode copies the old pixels with their alpha; the usual mode would blend them with the
    // white.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), *image_);
  }
  *image_ = std::move(image);
}

void TBitmap::Assign(const TBitmap& other) {
  if (&other == this) return;
  // Reading other's image ends its painting first, so what was drawn on it so far is included.
  SetImage(other.Image());
  transparent_ = other.transparent_;
  mode_ = other.mode_;
  fixed_color_ = other.fixed_color_;
}

// Canvas and painter are made on first use. After EndPaint only the painter is made anew, so
// brush, pen and font settings on the canvas last. An empty bitmap gives a canvas without a
// painter.
TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>();
  if (!painter_ && !image_->isNull()) {
    painter_ = std::make_unique<QPainter>(image_.get());
    canvas_->Bind(painter_.get());
  }
  canvas_->image_ = image_.get();
  canvas_->bitmap_ = this;
  return *canvas_;
}

// Outside fixed mode the bottom left pixel gives the colour, so drawing there changes what counts
// as transparent. An empty bitmap has no such pixel and answers with the fixed colour.
TColor TBitmap::TransparentColor() const {
  if (mode_ == TTransparentMode::tmFixed) return fixed_color_;
  if (image_->isNull()) return fixed_color_;
  EndPaint();
  return FromQColor(QColor::fromRgb(image_->pixel(0, image_->height() - 1)));
}

bool TBitmap::LoadFromFile(const std::string& path) {
  // Loaded into a local image first, so a failed load leaves the bitmap as it was.
  QImage image;
  if (!image.load(ToQ(path))) return false;
  SetImage(image);
  return true;
}

// Qt picks the file format by the extension of the path.
bool TBitmap::SaveToFile(const std::string& path) const {
  EndPaint();
  return image_->save(ToQ(path));
}

// Ends any painting, so the caller sees a finished image. The reference is to the bitmap's own
// image and shows later changes too.
const QImage& TBitmap::Image() const {
  EndPaint();
  return *image_;
}

void TBitmap::SetImage(const QImage& image) {
  // The painter must not be active while the image under it is replaced.
  EndPaint();
  *image_ = image.convertToFormat(QImage::Format_ARGB32);
}

// Const because reading methods need it too. The canvas lets go of its pointer along with the
// painter, and its next drawing call gets a new one through Require.
void TBitmap::EndPaint() const {
  if (!painter_) return;
  painter_->end();
  painter_.reset();
  if (canvas_) canvas_->Release();
}

}  // namespace quz
