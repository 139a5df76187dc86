// The window's pictures, drawn in code: the 16 x 16 tool bar and menu glyphs
// of MainImages, the two 28 x 28 fallback glyphs of ImageList1 and the arrows
// of the previous and next tab buttons. Every picture is drawn on magenta
// (clFuchsia), the transparent colour. The image lists stay the caller's.
#pragma once

namespace quz {
class TImageList;
class TBitmap;
}  // namespace quz

namespace quz::mirelo {

// Indices of MainImages that the actions and menus use.
enum TMainImage : int {
  kImgConfigPalette = 0,
  kImgRecentlyUsed = 1,
  kImgMostlyUsed = 2,
  kImgShowAll = 3,
  kImgLetterBox = 4,
  kImgRefresh = 5,
  kImgAbout = 7,
  kImgExpert = 9,
  kImgOptions = 10,
  kImgLock = 11,
  kImgUnlock = 12,
  kImgRightAlignment = 13,
  kImgLeftAlignment = 14,
  kImgAdd = 15,
  kImgRemove = 16,
  kImgClear = 17,
  kImgHelp = 18,
  kImgJumpToCategory = 19,
  kImgRecentTab = 23,
  kMainImageCount = 24
};

// Indices of ImageList1.
inline constexpr int kFallbackTool = 0;
inline constexpr int kFallbackFrames = 1;

// Adds the 24 glyphs (indices 0 to 23; those without a use are blank) to a
// 16 x 16 list.
void FillMainImages(TImageList& images);
// Adds the two fallback glyphs to a 28 x 28 list.
void FillFallbackImages(TImageList& images);
// Draws a left (previous) or right (next) arrow on a new 16 x 16 glyph.
void DrawArrowGlyph(TBitmap& glyph, bool left);

}  // namespace quz::mirelo
