// Speed buttons on QToolButton.
#include "Buttons.h"

#include <QIcon>
#include <QPixmap>
#include <QToolButton>

#include "Private.h"

namespace quz {

// Wraps a QToolButton as a speed button: caption, layout and down state live in the control's own
// fields and are pushed to the Qt widget when they change. Glyph and caption changes both end in
// SetLayout, which picks the Qt button style from what there is to show. A mouse click comes in
// through the clicked signal and runs Click, which settles the group state before it hands over to
// TControl::Click. The setters look the widget up afresh and leave it alone when there is none.
const TClassInfo TSpeedButton::kClass{"TSpeedButton", &TControl::kClass};

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner) {
  auto* button = new QToolButton();
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SetBounds(0, 0, 23, 22);
  AdoptWidget(button);
  ControlAccess::D(this).click_on_release = false;
  QObject::connect(button, &QToolButton::clicked, button, [this] { GuardEvent([&] { Click(); }); });
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::GlyphChanged() {
  auto* button = qobject_cast<QToolButton*>(Handle());
  if (button == nullptr) return;
  if (glyph_.Width() == 0 || glyph_.Height() == 0) {
    button->setIcon(QIcon());
  } else {
    QImage image = glyph_.Image().convertToFormat(QImage::Format_ARGB32);
    // The glyph's bottom-left colour is its background, as for the class
    // library's speed buttons.
    const QRgb key = image.pixel(0, image.height() - 1) & 0xFFFFFFu;
    // The key was read before this loop because the corner pixel itself gets cleared. Alpha is
    // masked off on both sides, so an opaque 0xFFFF00FF matches the key 0xFF00FF and becomes 0,
    // fully transparent.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFFu) == key) image.setPixel(x, y, 0);
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setIconSize(image.size());
  }
  SetLayout(layout_);
}

void TSpeedButton::SetLayout(TButtonLayout layout) {
  layout_ = layout;
  auto* button = qobject_cast<QToolButton*>(Handle());
  if (button == nullptr) return;
  // Asks the widget's icon, not glyph_, so GlyphChanged has to set the icon before it calls this.
  const bool has_glyph = !button->icon().isNull();
  if (!has_glyph)
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  else if (Caption().empty())
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  else if (layout == TButtonLayout::blGlyphTop || layout == TButtonLayout::blGlyphBottom)
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  else
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setLayoutDirection(layout == TButtonLayout::blGlyphRight ? Qt::RightToLeft
                                                                   : Qt::LeftToRight);
}

void TSpeedButton::SetFlat(bool flat) {
  flat_ = flat;
  if (auto* button = qobject_cast<QToolButton*>(Handle())) button->setAutoRaise(flat);
}

void TSpeedButton::SetDown(bool down) {
  if (down == down_) return;
  down_ = down;
  if (auto* button = qobject_cast<QToolButton*>(Handle())) {
    // Qt ignores setChecked on a button that is not checkable, so this comes first. An ungrouped
    // button is checkable just while it is down.
    button->setCheckable(group_index_ != 0 || down);
    button->setChecked(down);
  }
  // The nested calls pass false, so they cannot enter this branch again.
  if (down && group_index_ != 0 && Parent() != nullptr)
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
          other != nullptr && other != this && other->group_index_ == group_index_)
        other->SetDown(false);
}

void TSpeedButton::Click() {
  // Qt toggles a checkable button before it emits clicked. When a down button must stay down,
  // down_ is still right but the widget already shows it up, so it is checked again.
  if (group_index_ != 0) {
    if (!down_)
      SetDown(true);
    else if (allow_all_up_)
      SetDown(false);
    else if (auto* button = qobject_cast<QToolButton*>(Handle()))
      button->setChecked(true);  // stays down
  }
  TControl::Click();
}

void TSpeedButton::CaptionChanged() {
  if (auto* button = qobject_cast<QToolButton*>(Handle())) button->setText(ToQ(Caption()));
  SetLayout(layout_);
}

void TSpeedButton::FontChanged() {
  if (QWidget* widget = Handle()) widget->setFont(Font().ToQFont());
}

}  // namespace quz
