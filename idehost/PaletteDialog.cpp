/*
 * Lets the user reorder tabs and hide tools, and hands the result to the palette in one call to
 * Rearrange. The working state is order_, which maps a row of the page list to an original tab
 * index, and hidden_, which pairs original tab indices with tool names. Move and Hide edit these
 * and refill the lists, reading captions and names from the palette, which stays unchanged until
 * Run sees OK.
 */
#include "PaletteDialog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Forms.h"
#include "PaletteControl.h"
#include "StdCtrls.h"

namespace quz::idehost {

namespace {

class TPaletteDialog {
 public:
  explicit TPaletteDialog(TPaletteControl& palette) : palette_(palette) {
    // Starts as the identity, 0, 1, 2 and so on; FillTabs reads it, so it has to be filled before
    // the first call.
    for (int i = 0; i < palette.TabCount(); ++i) order_.push_back(i);
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetName("PaletteProperties");
    form_->SetCaption("Palette Properties");
    form_->SetBorderStyle(TFormBorderStyle::bsDialog);
    form_->SetPosition(TPosition::poScreenCenter);
    form_->SetClientWidth(420);
    form_->SetClientHeight(300);
    auto label = [&](const char* text, int left) {
      // The form is the owner of the controls, so the raw pointers need no delete and end with
      // form_.
      auto* caption = new TLabel(form_.get());
      caption->SetParent(form_.get());
      caption->SetCaption(text);
      caption->SetBounds(left, 8, 150, 14);
    };
    label("Pages", 8);
    label("Components", 172);
    tabs_ = new TListBox(form_.get());
    tabs_->SetName("lbPages");
    tabs_->SetParent(form_.get());
    tabs_->SetBounds(8, 26, 156, 230);
    tabs_->OnSelect = [this](TComponent*) { FillTools(); };
    tools_ = new TListBox(form_.get());
    tools_->SetName("lbComponents");
    tools_->SetParent(form_.get());
    tools_->SetBounds(172, 26, 156, 230);
    auto button = [&](const char* name, const char* caption, int left, int top) {
      auto* made = new TButton(form_.get());
      made->SetName(name);
      made->SetParent(form_.get());
      made->SetCaption(caption);
      made->SetBounds(left, top, 80, 25);
      return made;
    };
    button("btnMoveUp", "Move Up", 336, 26)->OnClick = [this](TComponent*) { Move(-1); };
    button("btnMoveDown", "Move Down", 336, 56)->OnClick = [this](TComponent*) { Move(1); };
    button("btnHide", "Hide", 336, 96)->OnClick = [this](TComponent*) { Hide(); };
    TButton* ok = button("btnOK", "OK", 252, 266);
    ok->SetDefault(true);
    // A button's modal result closes the form and becomes the value that ShowModal returns to Run.
    ok->SetModalResult(mrOk);
    TButton* cancel = button("btnCancel", "Cancel", 336, 266);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    FillTabs(0);
  }

  bool Run(std::optional<bool> answer) {
    const TModalResult result = answer ? (*answer ? mrOk : mrCancel) : form_->ShowModal();
    if (result != mrOk) return false;
    // Rearrange goes back to the first tab and the arrow, so an OK without edits skips it and
    // leaves the shown tab and selection alone.
    if (changed_) palette_.Rearrange(order_, hidden_);
    return true;
  }

 private:
  bool IsHidden(int tab, const std::string& name) const {
    return std::find(hidden_.begin(), hidden_.end(), std::make_pair(tab, name)) != hidden_.end();
  }

  void FillTabs(int select) {
    tabs_->Items().BeginUpdate();
    tabs_->Items().Clear();
    for (int tab : order_) tabs_->Items().Add(palette_.TabCaption(tab));
    tabs_->Items().EndUpdate();
    tabs_->SetItemIndex(select);
    // Called directly, so the tool list is right whether or not SetItemIndex raises OnSelect.
    FillTools();
  }

  void FillTools() {
    tools_->Items().BeginUpdate();
    tools_->Items().Clear();
    const int row = tabs_->ItemIndex();
    // Covers both no selected row and an empty palette, where FillTabs(0) asks for a row that does
    // not exist.
    if (row >= 0 && row < static_cast<int>(order_.size())) {
      const int tab = order_[static_cast<size_t>(row)];
      for (const std::string& name : palette_.ToolNames(tab))
        if (!IsHidden(tab, name)) tools_->Items().Add(name);
    }
    tools_->Items().EndUpdate();
  }

  void Move(int step) {
    const int row = tabs_->ItemIndex();
    const int to = row + step;
    // The test of row matters by itself: with nothing selected, row is -1 and a step of 1 gives
    // the valid target 0.
    if (row < 0 || to < 0 || to >= static_cast<int>(order_.size())) return;
    // Swapping rows 0 and 1 of {0, 1, 2} gives {1, 0, 2}. Entries in hidden_ are unaffected,
    // because they hold tab indices, not rows.
    std::swap(order_[static_cast<size_t>(row)], order_[static_cast<size_t>(to)]);
    changed_ = true;
    FillTabs(to);
  }

  void Hide() {
    const int row = tabs_->ItemIndex();
    const int tool = tools_->ItemIndex();
    if (row < 0 || tool < 0) return;
    // Stores the original tab index, not the row, so the entry survives later moves and suits
    // Rearrange, which expects old indices.
    hidden_.emplace_back(order_[static_cast<size_t>(row)], tools_->Items()[tool]);
    changed_ = true;
    FillTools();
  }

  TPaletteControl& palette_;
  std::unique_ptr<TForm> form_;
  TListBox* tabs_ = nullptr;
  TListBox* tools_ = nullptr;
  std::vector<int> order_;
  std::vector<std::pair<int, std::string>> hidden_;
  bool changed_ = false;
};

}  // namespace

bool RunPaletteDialog(TPaletteControl& palette, std::optional<bool> answer) {
  TPaletteDialog dialog(palette);
  return dialog.Run(answer);
}

}  // namespace quz::idehost
