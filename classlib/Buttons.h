// Speed buttons: flat tool buttons with a caption and/or a glyph, optionally
// staying down in a group.
#pragma once

#include <cstdint>

#include "Controls.h"

namespace quz {

enum class TButtonLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class TSpeedButton : public TControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TSpeedButton(TComponent* owner);
  ~TSpeedButton() override;

  TBitmap& Glyph() noexcept { return glyph_; }
  void GlyphChanged();  // after drawing on Glyph()
  TButtonLayout Layout() const noexcept { return layout_; }
  void SetLayout(TButtonLayout layout);
  bool Flat() const noexcept { return flat_; }
  void SetFlat(bool flat);
  // Buttons with the same non-zero group index on one parent stay down one
  // at a time.
  int GroupIndex() const noexcept { return group_index_; }
  void SetGroupIndex(int index) noexcept { group_index_ = index; }
  bool AllowAllUp() const noexcept { return allow_all_up_; }
  void SetAllowAllUp(bool allow) noexcept { allow_all_up_ = allow; }
  bool Down() const noexcept { return down_; }
  void SetDown(bool down);
  void Click() override;

 protected:
  void CaptionChanged() override;
  void FontChanged() override;

 private:
  TBitmap glyph_;
  TButtonLayout layout_ = TButtonLayout::blGlyphLeft;
  bool flat_ = false;
  int group_index_ = 0;
  bool allow_all_up_ = false;
  bool down_ = false;
};

}  // namespace quz
