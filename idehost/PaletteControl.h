// The IDE's component palette, the component "Palette" of the main form: the
// tabs and tools (PaletteModel), the tools of one tab shown as a row of
// buttons after the arrow (selector) button, and the published properties
// through which packages walk it: "SelectedIndex", "PalToolCount",
// "SelectedToolName" and "Selector". Which tab is shown is the main form's
// tab control's business: its OnChange calls ShowTab.
//
// Ownership: the palette owns its buttons and its tools' glyphs; the glyphs
// are shared with the palette items handed to packages, which may outlive a
// removed tool.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Buttons.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "PaletteModel.h"

namespace quz::idehost {

struct TPaletteTool {
  TToolSpec spec;
  std::shared_ptr<TBitmap> glyph;
};

// A panel without bevels (the class library's TWinControl has no widget of
// its own), and so a TWinControl with published properties.
class TPaletteControl : public TPanel {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }

  explicit TPaletteControl(TComponent* owner);
  ~TPaletteControl() override;

  // Replaces every tab; shows the first one with the arrow selected.
  void SetTabs(const std::vector<TTabSpec>& tabs);
  int TabCount() const noexcept { return static_cast<int>(tabs_.size()); }
  const std::string& TabCaption(int tab) const {
    return tabs_.at(static_cast<size_t>(tab)).caption;
  }
  std::vector<std::string> TabCaptions() const;
  std::vector<std::string> ToolNames(int tab) const;
  int TabOf(std::string_view caption) const;  // -1 when none

  // The tab whose tools are shown; showing another selects the arrow.
  int ShownTab() const noexcept { return shown_tab_; }
  void ShowTab(int tab);

  // On the shown tab: -1 is the arrow. An index outside the tab selects the
  // arrow.
  int SelectedIndex() const noexcept { return selected_; }
  void SetSelectedIndex(int index);
  int ToolCount() const;
  std::string SelectedToolName() const;
  const TPaletteTool* SelectedTool() const;
  TSpeedButton* Selector() const noexcept { return selector_; }

  // The first tool of that name on any tab, nullptr when none.
  const TPaletteTool* FindTool(std::string_view name) const;
  // Adds a tool at the end of the tab (made when missing); removes every
  // tool of that name. The shown tab is shown again.
  void AddTool(const std::string& tab, const TToolSpec& spec);
  bool RemoveTool(std::string_view name);
  // Reorders the tabs and drops tools, as the palette dialog asks:
  // `order` holds the old indices of the tabs in their new order.
  void Rearrange(const std::vector<int>& order,
                 const std::vector<std::pair<int, std::string>>& hidden);

  // Fired after the tabs or tools changed (the tab control follows) and
  // after the selection changed.
  std::function<void()> OnTabsChanged;
  std::function<void()> OnSelectionChanged;

 private:
  struct TTab {
    std::string caption;
    std::vector<std::shared_ptr<TPaletteTool>> tools;
  };
  void BuildButtons();
  void SyncButtons();
  void ToolClicked(int index);

  std::vector<TTab> tabs_;
  int shown_tab_ = -1;
  int selected_ = -1;
  TSpeedButton* selector_ = nullptr;
  std::vector<TSpeedButton*> buttons_;
  bool syncing_ = false;
};

}  // namespace quz::idehost
