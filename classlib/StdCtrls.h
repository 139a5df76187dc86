// Standard controls: labels, edits, push buttons, check boxes, radio buttons
// and the list box with owner drawing of variable item height.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Controls.h"
#include "Forms.h"
#include "StringList.h"

namespace quz {

class TLabel : public TControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TLabel(TComponent* owner);
  bool AutoSize() const noexcept { return auto_size_; }
  void SetAutoSize(bool auto_size);
  bool Transparent() const noexcept { return transparent_; }
  void SetTransparent(bool transparent);

 protected:
  void FontChanged() override;
  void ColorChanged() override;
  void CaptionChanged() override;
  TPoint AutoSizeExtent() const override;

 private:
  bool auto_size_ = true;
  bool transparent_ = false;
};

class TEdit : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TEdit(TComponent* owner);
  std::string Text() const;
  void SetText(std::string_view text);
  bool ReadOnly() const;
  void SetReadOnly(bool read_only);
  TNotifyEvent OnChange;
};

class TButton : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TButton(TComponent* owner);
  // The default button answers Enter in its form, the cancel button Escape.
  bool Default() const noexcept { return default_; }
  void SetDefault(bool is_default);
  bool Cancel() const noexcept { return cancel_; }
  void SetCancel(bool cancel) noexcept { cancel_ = cancel; }
  // A click on a button with a result sets its form's ModalResult.
  TModalResult ModalResult() const noexcept { return modal_result_; }
  void SetModalResult(TModalResult result) noexcept { modal_result_ = result; }
  void Click() override;

 protected:
  void CaptionChanged() override;

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modal_result_ = mrNone;
};

class TCheckBox : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TCheckBox(TComponent* owner);
  bool Checked() const;
  void SetChecked(bool checked);  // fires OnClick when it changes
  void Click() override;          // toggles

 protected:
  void CaptionChanged() override;
};

// Radio buttons with the same parent exclude one another.
class TRadioButton : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TRadioButton(TComponent* owner);
  bool Checked() const;
  void SetChecked(bool checked);  // checking unchecks the siblings
  void Click() override;          // checks

 protected:
  void CaptionChanged() override;
};

enum class TListBoxStyle : uint8_t { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
enum class TBorderStyle : uint8_t { bsNone, bsSingle };
enum TOwnerDrawFlag : uint8_t { odSelected = 1, odFocused = 2, odDisabled = 4 };
using TOwnerDrawState = uint8_t;

class TListBox;
using TMeasureItemEvent = std::function<void(TWinControl* control, int index, int& height)>;
using TDrawItemEvent =
    std::function<void(TWinControl* control, int index, TRect rect, TOwnerDrawState state)>;

// A single-selection list of strings, each with an object. Items is the
// list's own string list: every change shows at once, or at EndUpdate when
// the change is bracketed. Owner-drawn styles ask OnMeasureItem for each
// item's height (variable style; the fixed style uses ItemHeight) and leave
// the painting of an item to OnDrawItem, with Canvas' brush and font already
// set for the item's state (selected: clHighlight and clHighlightText; else
// the list's colour and font colour).
class TListBox : public TWinControl {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }
  explicit TListBox(TComponent* owner);
  ~TListBox() override;

  TStringList& Items() noexcept { return items_; }
  int Count() const noexcept { return items_.Count(); }

  TListBoxStyle Style() const noexcept { return style_; }
  void SetStyle(TListBoxStyle style);
  int ItemHeight() const noexcept { return item_height_; }
  void SetItemHeight(int height);
  TBorderStyle BorderStyle() const noexcept { return border_style_; }
  void SetBorderStyle(TBorderStyle style);

  // -1: no item selected. Setting an index out of range selects nothing.
  int ItemIndex() const;
  void SetItemIndex(int index);
  // The first item shown at the top; setting it scrolls.
  int TopIndex() const;
  void SetTopIndex(int index);
  // The item at a client point; with `existing` false, a point below the last
  // item answers Count(), with true -1.
  int ItemAtPos(TPoint point, bool existing) const;
  TRect ItemRect(int index) const;

  // The canvas of the running OnDrawItem.
  TCanvas& Canvas() noexcept { return canvas_; }

  TMeasureItemEvent OnMeasureItem;
  TDrawItemEvent OnDrawItem;
  TNotifyEvent OnSelect;

 private:
  struct Impl;
  friend struct Impl;
  std::unique_ptr<Impl> l_;
  TStringList items_;
  TCanvas canvas_;
  TListBoxStyle style_ = TListBoxStyle::lbStandard;
  TBorderStyle border_style_ = TBorderStyle::bsSingle;
  int item_height_ = 16;
};

}  // namespace quz
