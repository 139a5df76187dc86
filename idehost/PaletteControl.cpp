/*
 * Keeps the palette's tabs and tools and shows one tab as a row of speed buttons after the arrow
 * button. SetTabs, AddTool, RemoveTool and Rearrange change tabs_ and finish through ShowTab,
 * which resets the selection, rebuilds the buttons and reports the selection. Clicks and the
 * published SelectedIndex meet in SetSelectedIndex. Button states are derived from selected_ by
 * SyncButtons, so code that changes selected_ has to call it afterwards. Both events fire
 * synchronously, inside the call that caused them.
 */
#include "PaletteControl.h"

#include <algorithm>

#include "Palette.h"

namespace quz::idehost {

namespace {
constexpr int kButtonSize = kGlyphSize + 4;
// Speed buttons with one parent and the same nonzero group index exclude each other; with index
// zero they would not stay down.
constexpr int kToolGroup = 1;
}  // namespace

const TClassInfo TPaletteControl::kClass{"TComponentPalette", &TPanel::kClass};

// Creates only the arrow button, which is kept when tabs change; the tool buttons come and go with
// ShowTab.
TPaletteControl::TPaletteControl(TComponent* owner) : TPanel(owner) {
  SetBevelOuter(TPanelBevel::bvNone);
  selector_ = new TSpeedButton(this);
  selector_->SetName("Selector");
  selector_->SetParent(this);
  selector_->SetBounds(2, 1, kButtonSize, kButtonSize);
  selector_->SetFlat(true);
  selector_->SetGroupIndex(kToolGroup);
  selector_->SetHint("Arrow");
  selector_->SetShowHint(true);
  DrawArrowGlyph(selector_->Glyph());
  selector_->GlyphChanged();
  selector_->OnClick = [this](TComponent*) { SetSelectedIndex(-1); };

  // The callbacks capture this and read the state at each call, so the properties follow later
  // changes but must not be used once the palette is gone.
  ide::TPaletteAccess access;
  access.selected_index = [this] { return selected_; };
  access.set_selected_index = [this](int index) { SetSelectedIndex(index); };
  access.tool_count = [this] { return ToolCount(); };
  access.selected_tool_name = [this] { return SelectedToolName(); };
  access.selector = [this]() -> TComponent* { return selector_; };
  for (TPropInfo& prop : ide::PaletteProperties(std::move(access))) Publish(std::move(prop));
}

TPaletteControl::~TPaletteControl() = default;

void TPaletteControl::SetTabs(const std::vector<TTabSpec>& tabs) {
  tabs_.clear();
  for (const TTabSpec& spec : tabs) {
    TTab tab{spec.caption, {}};
    for (const TToolSpec& tool_spec : spec.tools) {
      auto tool = std::make_shared<TPaletteTool>();
      tool->spec = tool_spec;
      tool->glyph = std::make_shared<TBitmap>();
      DrawToolGlyph(tool_spec, *tool->glyph);
      tab.tools.push_back(std::move(tool));
    }
    tabs_.push_back(std::move(tab));
  }
  shown_tab_ = -1;
  if (OnTabsChanged) OnTabsChanged();
  // An empty palette passes -1, which still clears the old buttons, presses the arrow and fires
  // OnSelectionChanged.
  ShowTab(tabs_.empty() ? -1 : 0);
}

std::vector<std::string> TPaletteControl::TabCaptions() const {
  std::vector<std::string> captions;
  for (const TTab& tab : tabs_) captions.push_back(tab.caption);
  return captions;
}

std::vector<std::string> TPaletteControl::ToolNames(int tab) const {
  std::vector<std::string> names;
  // A bad index gives an empty list here, whereas TabCaption throws for one.
  if (tab < 0 || tab >= TabCount()) return names;
  for (const auto& tool : tabs_[static_cast<size_t>(tab)].tools) names.push_back(tool->spec.name);
  return names;
}

int TPaletteControl::TabOf(std::string_view caption) const {
  for (size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].caption == caption) return static_cast<int>(i);
  return -1;
}

// Selection indices count within one tab, so the old one is dropped before the buttons are
// rebuilt. The event fires even when the same tab is shown again.
void TPaletteControl::ShowTab(int tab) {
  shown_tab_ = (tab >= 0 && tab < TabCount()) ? tab : -1;
  selected_ = -1;
  BuildButtons();
  SyncButtons();
  if (OnSelectionChanged) OnSelectionChanged();
}

int TPaletteControl::ToolCount() const {
  return shown_tab_ < 0 ? 0 : static_cast<int>(tabs_[static_cast<size_t>(shown_tab_)].tools.size());
}

// With five tools, 4 selects the last one, while 5 and -3 both end as -1. The event fires even if
// the selection stays the same.
void TPaletteControl::SetSelectedIndex(int index) {
  selected_ = (index >= 0 && index < ToolCount()) ? index : -1;
  SyncButtons();
  if (OnSelectionChanged) OnSelectionChanged();
}

const TPaletteTool* TPaletteControl::SelectedTool() const {
  if (selected_ < 0) return nullptr;
  return tabs_[static_cast<size_t>(shown_tab_)].tools[static_cast<size_t>(selected_)].get();
}

std::string TPaletteControl::SelectedToolName() const {
  const TPaletteTool* tool = SelectedTool();
  return tool ? tool->spec.name : std::string();
}

const TPaletteTool* TPaletteControl::FindTool(std::string_view name) const {
  for (const TTab& tab : tabs_)
    for (const auto& tool : tab.tools)
      if (tool->spec.name == name) return tool.get();
  return nullptr;
}

void TPaletteControl::AddTool(const std::string& tab_caption, const TToolSpec& spec) {
  int tab = TabOf(tab_caption);
  if (tab < 0) {
    // An unknown caption makes a new last tab, so the indices of the existing tabs stay valid.
    tabs_.push_back({tab_caption, {}});
    tab = TabCount() - 1;
  }
  auto tool = std::make_shared<TPaletteTool>();
  tool->spec = spec;
  tool->glyph = std::make_shared<TBitmap>();
  DrawToolGlyph(spec, *tool->glyph);
  tabs_[static_cast<size_t>(tab)].tools.push_back(std::move(tool));
  if (OnTabsChanged) OnTabsChanged();
  // A shown tab stays shown, even if the tool went to another one; if none was shown, the first
  // tab appears.
  ShowTab(shown_tab_ < 0 ? 0 : shown_tab_);
}

bool TPaletteControl::RemoveTool(std::string_view name) {
  bool removed = false;
  for (TTab& tab : tabs_) {
    const auto end = std::remove_if(tab.tools.begin(), tab.tools.end(),
                                    [&](const auto& tool) { return tool->spec.name == name; });
    // Must be tested before the erase, which invalidates the iterator. A tab left empty is kept,
    // so shown_tab_ still names the same tab below.
    removed = removed || end != tab.tools.end();
    tab.tools.erase(end, tab.tools.end());
  }
  if (removed) {
    if (OnTabsChanged) OnTabsChanged();
    ShowTab(shown_tab_);
  }
  return removed;
}

void TPaletteControl::Rearrange(const std::vector<int>& order,
                                const std::vector<std::pair<int, std::string>>& hidden) {
  // Copies shared pointers, not tools or glyphs. Hidden entries use the old tab indices, so they
  // are applied before the reordering: with order {2, 0, 1}, a tool hidden on tab 0 leaves the tab
  // that ends up second.
  std::vector<TTab> old = tabs_;
  for (const auto& [tab, name] : hidden) {
    if (tab < 0 || tab >= static_cast<int>(old.size())) continue;
    auto& tools = old[static_cast<size_t>(tab)].tools;
    tools.erase(std::remove_if(tools.begin(), tools.end(),
                               [&](const auto& tool) { return tool->spec.name == name; }),
                tools.end());
  }
  std::vector<TTab> arranged;
  for (int index : order)
    if (index >= 0 && index < static_cast<int>(old.size()))
      arranged.push_back(old[static_cast<size_t>(index)]);
  if (arranged.size() != old.size()) return;  // not a permutation: keep the palette
  tabs_ = std::move(arranged);
  if (OnTabsChanged) OnTabsChanged();
  ShowTab(tabs_.empty() ? -1 : 0);
}

void TPaletteControl::BuildButtons() {
  for (TSpeedButton* button : buttons_) delete button;
  buttons_.clear();
  if (shown_tab_ < 0) return;
  const auto& tools = tabs_[static_cast<size_t>(shown_tab_)].tools;
  // Starts after the arrow button (left edge 2, one button wide) and a gap of 6. Tool k thus sits
  // at 8 + (k + 1) * kButtonSize.
  int left = 2 + kButtonSize + 6;
  for (size_t k = 0; k < tools.size(); ++k) {
    auto* button = new TSpeedButton(this);
    button->SetParent(this);
    button->SetBounds(left, 1, kButtonSize, kButtonSize);
    button->SetFlat(true);
    button->SetGroupIndex(kToolGroup);
    button->SetHint(tools[k]->spec.name);
    button->SetShowHint(true);
    button->Glyph().Assign(*tools[k]->glyph);
    button->GlyphChanged();
    // Captured by value, since k moves on. The number stays right because a change of tools
    // rebuilds the whole row.
    const int index = static_cast<int>(k);
    button->OnClick = [this, index](TComponent*) { ToolClicked(index); };
    buttons_.push_back(button);
    left += kButtonSize;
  }
}

void TPaletteControl::ToolClicked(int index) {
  // Ignores clicks raised while SyncButtons is setting the Down states, which would otherwise
  // start another selection.
  if (syncing_) return;
  SetSelectedIndex(index);
}

void TPaletteControl::SyncButtons() {
  syncing_ = true;
  selector_->SetDown(selected_ < 0);
  for (size_t k = 0; k < buttons_.size(); ++k)
    buttons_[k]->SetDown(static_cast<int>(k) == selected_);
  syncing_ = false;
}

}  // namespace quz::idehost
