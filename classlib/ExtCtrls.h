// Panels, bevels and the timer.
#pragma once

#include <cstdint>

#include "Controls.h"

namespace quz {

enum class TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

// A container with an optional caption and up to two bevels at its edge.
class TPanel : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TPanel(TComponent* owner);
  TPanelBevel BevelOuter() const noexcept { return bevel_outer_; }
  void SetBevelOuter(TPanelBevel bevel);
  TPanelBevel BevelInner() const noexcept { return bevel_inner_; }
  void SetBevelInner(TPanelBevel bevel);
  int BevelWidth() const noexcept { return bevel_width_; }
  void SetBevelWidth(int width);

 protected:
  int FrameWidth() const override;
  void CaptionChanged() override;

 private:
  TPanelBevel bevel_outer_ = TPanelBevel::bvRaised;
  TPanelBevel bevel_inner_ = TPanelBevel::bvNone;
  int bevel_width_ = 1;
};

enum class TBevelShape : uint8_t {
  bsBox,
  bsFrame,
  bsTopLine,
  bsBottomLine,
  bsLeftLine,
  bsRightLine,
  bsSpacer
};
enum class TBevelStyle : uint8_t { bsLowered, bsRaised };

// A drawn edge; the spacer shape draws nothing and only takes room.
class TBevel : public TControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TBevel(TComponent* owner);
  TBevelShape Shape() const noexcept { return shape_; }
  void SetShape(TBevelShape shape);
  TBevelStyle Style() const noexcept { return style_; }
  void SetStyle(TBevelStyle style);

 private:
  TBevelShape shape_ = TBevelShape::bsBox;
  TBevelStyle style_ = TBevelStyle::bsLowered;
};

// Fires OnTimer every Interval milliseconds while enabled, on the current
// clock (Clock.h). Disabled at construction.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled);
  uint32_t Interval() const noexcept { return interval_; }
  void SetInterval(uint32_t interval_ms);
  // Called by the clock; runs OnTimer inside the event frame.
  void Fire();
  TNotifyEvent OnTimer;

 private:
  void Rearm();
  bool enabled_ = false;
  uint32_t interval_ = 1000;
};

}  // namespace quz
