// Image lists: each glyph is an ARGB image of the list's size whose clear
// pixels are the transparent part.
#include "ImgList.h"

#include <QIcon>
#include <QPixmap>
#include <vector>

#include "Exception.h"
#include "Format.h"
#include "Private.h"

namespace quz {

// Each list entry is one ARGB image. Add and AddMasked convert a copy of the bitmap, clear its
// transparent pixels to 0, and let Split cut it into list-sized glyphs, which are appended in
// order. Drawing, GetBitmap and Icon then rely on the stored alpha alone, so no mask is kept.
// Delete and GetBitmap throw on a bad index, whereas Draw and Icon treat one as "no picture".
struct TImageList::Impl {
  std::vector<QImage> images;
};

TImageList::TImageList(TComponent* owner, int width, int height)
    : TComponent(owner), d_(std::make_unique<Impl>()), width_(width), height_(height) {}

TImageList::~TImageList() = default;

// Old glyphs no longer fit, so they go. A size below 1 is raised to 1, because Split divides by
// the width.
void TImageList::SetSize(int width, int height) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  Clear();
}

int TImageList::Count() const { return static_cast<int>(d_->images.size()); }

namespace {

// The glyphs of a strip: one per list width across the picture.
std::vector<QImage> Split(const QImage& picture, int width, int height) {
  std::vector<QImage> glyphs;
  // Whole glyphs only: a picture 50 wide in a list of width 16 gives 3, and its last 2 columns are
  // dropped. One narrower than 16 still gives a single glyph, clear on the right.
  const int count = std::max(1, picture.width() / width);
  for (int i = 0; i < count; ++i) {
    QImage glyph(width, height, QImage::Format_ARGB32);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    // Source mode copies alpha as it stands instead of blending it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), picture, QRect(i * width, 0, width, height));
    painter.end();
    glyphs.push_back(std::move(glyph));
  }
  return glyphs;
}

}  // namespace

// Returns the index of the strip's first glyph: with 2 glyphs present, a strip of 3 returns 2 and
// fills 2 to 4. OnChange fires once for the strip.
int TImageList::Add(const TBitmap& image, const TBitmap* mask) {
  const int first = Count();
  QImage picture = image.Image().convertToFormat(QImage::Format_ARGB32);
  if (mask != nullptr) {
    const QImage& bits = mask->Image();
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        // Pixels beyond the mask's edge count as transparent; the mask's own alpha is ignored.
        const bool opaque = bits.valid(x, y) && (bits.pixel(x, y) & 0xFFFFFFu) == 0;
        if (!opaque) picture.setPixel(x, y, 0);
      }
  }
  for (QImage& glyph : Split(picture, width_, height_)) d_->images.push_back(std::move(glyph));
  if (OnChange) OnChange();
  return first;
}

int TImageList::AddMasked(const TBitmap& image, TColor mask_color) {
  const int first = Count();
  QImage picture = image.Image().convertToFormat(QImage::Format_ARGB32);
  const QRgb key = ToQColor(mask_color).rgb() & 0xFFFFFFu;
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x)
      if ((line[x] & 0xFFFFFFu) == key) line[x] = 0;
  }
  for (QImage& glyph : Split(picture, width_, height_)) d_->images.push_back(std::move(glyph));
  if (OnChange) OnChange();
  return first;
}

void TImageList::Delete(int index) {
  if (index < 0 || index >= Count())
    throw EListError(Format("List index out of bounds (%d)", index));
  d_->images.erase(d_->images.begin() + index);
  if (OnChange) OnChange();
}

// An already empty list fires no OnChange.
void TImageList::Clear() {
  if (d_->images.empty()) return;
  d_->images.clear();
  if (OnChange) OnChange();
}

void TImageList::GetBitmap(int index, TBitmap& bitmap) const {
  if (index < 0 || index >= Count())
    throw EListError(Format("List index out of bounds (%d)", index));
  QImage picture(width_, height_, QImage::Format_ARGB32);
  // Normal blending over magenta leaves it showing wherever the glyph is clear.
  picture.fill(ToQColor(clFuchsia));
  QPainter painter(&picture);
  painter.drawImage(QPoint(0, 0), d_->images[static_cast<size_t>(index)]);
  painter.end();
  bitmap.SetImage(picture);
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  QPainter* painter = canvas.Painter();
  if (painter == nullptr) throw Exception("Canvas does not allow drawing");
  const QImage& glyph = d_->images[static_cast<size_t>(index)];
  if (enabled) {
    painter->drawImage(QPoint(x, y), glyph);
    return;
  }
  // QIcon derives the greyed look from the normal glyph.
  const QPixmap disabled = QIcon(QPixmap::fromImage(glyph)).pixmap(glyph.size(), QIcon::Disabled);
  painter->drawPixmap(QPoint(x, y), disabled);
}

QIcon TImageList::Icon(int index) const {
  if (index < 0 || index >= Count()) return QIcon();
  return QIcon(QPixmap::fromImage(d_->images[static_cast<size_t>(index)]));
}

QIcon IconOf(const TImageList* images, int index) {
  return images != nullptr ? images->Icon(index) : QIcon();
}

}  // namespace quz
