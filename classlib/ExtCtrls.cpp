// Panels and bevels, drawn here with the canvas' 3-D frames, and the timer,
// which leaves the timing to the current clock (Clock.cpp).
#include "ExtCtrls.h"

#include "Clock.h"
#include "Private.h"

namespace quz {

namespace {

// Gives the edge colours as if light came from the top left: a lowered bevel has its shadow on
// top, and every other value is treated as raised. Callers rule out bvNone and bvSpace first,
// since those draw no edge.
void BevelColors(TPanelBevel bevel, TColor& top, TColor& bottom) {
  top = bevel == TPanelBevel::bvLowered ? clBtnShadow : clBtnHighlight;
  bottom = bevel == TPanelBevel::bvLowered ? clBtnHighlight : clBtnShadow;
}

}  // namespace

// ---------------------------------------------------------------- TPanel

const TClassInfo TPanel::kClass{"TPanel", &TWinControl::kClass};

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
  auto* widget = new TPaintedWidget();
  // Reads the panel's properties at each paint, so setters only have to invalidate. The canvas
  // borrows the painter for this one call and must be released before returning, because the
  // painter does not outlive the paint.
  widget->paint = [this](QPainter& painter) {
    TCanvas& canvas = ControlAccess::D(this).canvas;
    canvas.Bind(&painter);
    TRect rect = ClientRect();
    canvas.Brush().SetColor(Color());
    canvas.FillRect(rect);
    TColor top, bottom;
    if (bevel_outer_ != TPanelBevel::bvNone && bevel_outer_ != TPanelBevel::bvSpace) {
      BevelColors(bevel_outer_, top, bottom);
      canvas.Frame3D(rect, top, bottom, bevel_width_);
    } else if (bevel_outer_ == TPanelBevel::bvSpace) {
      // A space bevel takes up its width without drawing an edge. With a client rectangle 185
      // wide, bevel width 2 and border width 3, left goes 0, 2, 5 and right goes 185, 183, 180
      // before the inner bevel is drawn.
      rect = Rect(rect.Left + bevel_width_, rect.Top + bevel_width_, rect.Right - bevel_width_,
                  rect.Bottom - bevel_width_);
    }
    rect = Rect(rect.Left + BorderWidth(), rect.Top + BorderWidth(), rect.Right - BorderWidth(),
                rect.Bottom - BorderWidth());
    if (bevel_inner_ != TPanelBevel::bvNone && bevel_inner_ != TPanelBevel::bvSpace) {
      BevelColors(bevel_inner_, top, bottom);
      canvas.Frame3D(rect, top, bottom, bevel_width_);
    }
    if (!Caption().empty()) {
      painter.setFont(Font().ToQFont());
      painter.setPen(ToQColor(Font().Color()));
      painter.drawText(ToQRect(rect), Qt::AlignCenter, ToQ(Caption()));
    }
    canvas.Release();
  };
  SetBounds(0, 0, 185, 41);
  AdoptWidget(widget);
}

// The bevel counts towards FrameWidth, so the children are placed again as well as the panel
// redrawn.
void TPanel::SetBevelOuter(TPanelBevel bevel) {
  bevel_outer_ = bevel;
  Realign();
  Invalidate();
}

void TPanel::SetBevelInner(TPanelBevel bevel) {
  bevel_inner_ = bevel;
  Realign();
  Invalidate();
}

void TPanel::SetBevelWidth(int width) {
  // Zero and negative widths become 1; a bevel is removed with bvNone, not through its width.
  bevel_width_ = std::max(1, width);
  Realign();
  Invalidate();
}

// Counts bvSpace like a drawn bevel, but leaves out BorderWidth. With bevel width 2, a raised
// outer and inner bevel give 4, and an outer bvSpace alone gives 2.
int TPanel::FrameWidth() const {
  int width = 0;
  if (bevel_outer_ != TPanelBevel::bvNone) width += bevel_width_;
  if (bevel_inner_ != TPanelBevel::bvNone) width += bevel_width_;
  return width;
}

void TPanel::CaptionChanged() { Invalidate(); }

// ---------------------------------------------------------------- TBevel

const TClassInfo TBevel::kClass{"TBevel", &TControl::kClass};

TBevel::TBevel(TComponent* owner) : TControl(owner) {
  auto* widget = new TPaintedWidget();
  widget->paint = [this](QPainter& painter) {
    // Leaves before the canvas is bound, so there is nothing to release.
    if (shape_ == TBevelShape::bsSpacer) return;
    TCanvas& canvas = ControlAccess::D(this).canvas;
    canvas.Bind(&painter);
    const TColor top = style_ == TBevelStyle::bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor bottom = style_ == TBevelStyle::bsLowered ? clBtnHighlight : clBtnShadow;
    TRect rect = ClientRect();
    const int w = rect.Width(), h = rect.Height();
    auto line = [&](int x, int y, int lw, int lh, TColor color) {
      painter.fillRect(QRect(x, y, lw, lh), ToQColor(color));
    };
    switch (shape_) {
      case TBevelShape::bsBox:
        canvas.Frame3D(rect, top, bottom, 1);
        break;
      // Two one-pixel outlines, offset by one pixel, make a groove or ridge. At 50 by 50 they span
      // 0 to 49 and 1 to 50; the second is drawn later and wins where they cross.
      case TBevelShape::bsFrame: {
        TRect outer = Rect(0, 0, w - 1, h - 1);
        canvas.Frame3D(outer, top, top, 1);
        TRect inner = Rect(1, 1, w, h);
        canvas.Frame3D(inner, bottom, bottom, 1);
        break;
      }
      case TBevelShape::bsTopLine:
        line(0, 0, w, 1, top);
        line(0, 1, w, 1, bottom);
        break;
      case TBevelShape::bsBottomLine:
        // The pair fills the last two rows: 48 and 49 for a height of 50.
        line(0, h - 2, w, 1, top);
        line(0, h - 1, w, 1, bottom);
        break;
      case TBevelShape::bsLeftLine:
        line(0, 0, 1, h, top);
        line(1, 0, 1, h, bottom);
        break;
      case TBevelShape::bsRightLine:
        line(w - 2, 0, 1, h, top);
        line(w - 1, 0, 1, h, bottom);
        break;
      case TBevelShape::bsSpacer:
        break;
    }
    canvas.Release();
  };
  // A bevel shows what lies under it.
  widget->setAttribute(Qt::WA_NoSystemBackground, true);
  SetBounds(0, 0, 50, 50);
  AdoptWidget(widget);
}

void TBevel::SetShape(TBevelShape shape) {
  shape_ = shape;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle style) {
  style_ = style;
  Invalidate();
}

// ---------------------------------------------------------------- TTimer

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

// Runs even if the timer was never started, so the clock keeps no pointer to a destroyed timer.
TTimer::~TTimer() { CurrentClock().Stop(this); }

void TTimer::SetEnabled(bool enabled) {
  // Setting the same value again does not restart the running interval.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Rearm();
}

void TTimer::SetInterval(uint32_t interval_ms) {
  if (interval_ms == interval_) return;
  interval_ = interval_ms;
  Rearm();
}

void TTimer::Fire() {
  // Drops a tick that arrives after the timer was disabled.
  if (!enabled_) return;
  if (OnTimer) GuardEvent([&] { OnTimer(this); });
}

void TTimer::Rearm() {
  // An interval of 0 stops the clock but leaves enabled_ set, so a later nonzero interval starts
  // it again. Changing 1000 to 250 while enabled calls Start without a Stop before it.
  if (enabled_ && interval_ > 0)
    CurrentClock().Start(this, interval_);
  else
    CurrentClock().Stop(this);
}

}  // namespace quz
