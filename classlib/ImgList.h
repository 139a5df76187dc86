// Image lists: glyphs of one size, added from bitmaps, drawn on canvases and
// handed to menus, tool bars and actions by index.
#pragma once

#include <memory>

#include "Component.h"
#include "Graphics.h"

class QIcon;

namespace quz {

class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* owner = nullptr, int width = 16, int height = 16);
  ~TImageList() override;

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  void SetSize(int width, int height);  // clears the list
  int Count() const;

  // Adds the picture of `image` as it is (with `mask`'s black pixels as the
  // opaque part when a mask is given); returns the new index.
  int Add(const TBitmap& image, const TBitmap* mask = nullptr);
  // Adds `image` with every pixel of `mask_color` made transparent.
  int AddMasked(const TBitmap& image, TColor mask_color);
  void Delete(int index);  // EListError out of range
  void Clear();

  // The glyph at `index` on a bitmap of the list's size, transparent pixels in
  // the bitmap's transparent colour (magenta).
  void GetBitmap(int index, TBitmap& bitmap) const;
  // Draws glyph `index` with its transparency at (x, y).
  void Draw(TCanvas& canvas, int x, int y, int index, bool enabled = true) const;

  // For the library's own menus, buttons and actions.
  QIcon Icon(int index) const;

  // Fired after every change, so that users of the list repaint.
  std::function<void()> OnChange;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  int width_;
  int height_;
};

}  // namespace quz
