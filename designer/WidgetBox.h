// The widget box as the expert's palette: its categories and items read
// into tabs and tools (the class of each item taken from its DOM XML), and
// the two components that stand for the IDE's palette on "AppBuilder": the
// tab control "TabControl" (hidden; its tabs are the categories) and the
// control "Palette", whose published properties walk the tools of the shown
// category as the expert expects ("SelectedIndex", "PalToolCount",
// "SelectedToolName", "Selector").
//
// Ownership: the palette owns its tools and its selector button; the widget
// box stays Designer's and is only read.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Buttons.h"
#include "ExtCtrls.h"

class QDesignerFormEditorInterface;

namespace quz::designer {

// One item of the widget box.
struct TBoxTool {
  std::string label;       // the widget box's name ("Push Button")
  std::string class_name;  // the class its DOM XML makes ("QPushButton"); may be empty
  QString dom_xml;
  QString icon_name;
};

struct TBoxTab {
  std::string caption;
  std::vector<TBoxTool> tools;
};

// Every category in the widget box's order, each with its items.
std::vector<TBoxTab> ReadWidgetBox(QDesignerFormEditorInterface* core);
// What the tab and tool counts of the widget box look like now: changes
// when a category or an item comes or goes (plugins loaded, scratchpad).
std::string WidgetBoxSignature(QDesignerFormEditorInterface* core);
// The class of the first <widget> of a widget box item's DOM XML (for a
// layout item, "QWidget" with a layout inside, the layout's class); empty
// when there is none.
std::string ClassOfDomXml(const QString& xml);
// The item's icon as the widget box shows it: by its icon name, else the
// widget database's icon of its class; a null icon when neither has one.
QIcon ToolIcon(QDesignerFormEditorInterface* core, const TBoxTool& tool);

// "Palette": the tools of one shown tab at a time; -1 selects the arrow.
class TWidgetBoxPalette : public TPanel {
 public:
  static const TClassInfo kClass;
  TClass ClassType() const noexcept override { return &kClass; }

  explicit TWidgetBoxPalette(TComponent* owner);

  void SetTabs(std::vector<TBoxTab> tabs);
  const std::vector<TBoxTab>& Tabs() const noexcept { return tabs_; }
  void ShowTab(int tab);
  int ShownTab() const noexcept { return shown_tab_; }
  int ToolCount() const;
  int SelectedIndex() const noexcept { return selected_; }
  void SetSelectedIndex(int index);
  // The selected tool, nullptr for the arrow.
  const TBoxTool* SelectedTool() const;
  // The first tool on any tab whose class is `class_name`, nullptr when none.
  const TBoxTool* FindTool(std::string_view class_name) const;
  TSpeedButton* Selector() const noexcept { return selector_; }

  // Told after the selection changed (a tool or the arrow).
  std::function<void()> OnSelectionChanged;

 private:
  std::vector<TBoxTab> tabs_;
  int shown_tab_ = -1;
  int selected_ = -1;
  TSpeedButton* selector_ = nullptr;
};

}  // namespace quz::designer
