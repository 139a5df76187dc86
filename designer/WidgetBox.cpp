/*
 * Turns Designer's widget box into tabs of tools and keeps the palette's selection over them.
 * ReadWidgetBox copies categories and items, taking each class from the item's DOM XML, and
 * SetTabs installs the result. The shown tab and the selected index are the shared state: changing
 * the tab resets the selection, and SetSelectedIndex is where an index is checked and listeners
 * are told. The published properties go through the same methods, so the expert and direct callers
 * see one selection.
 */
#include "WidgetBox.h"

#include <QDesignerFormEditorInterface>
#include <QDesignerWidgetBoxInterface>
#include <QDesignerWidgetDataBaseInterface>
#include <QXmlStreamReader>

#include "Classes.h"
#include "Palette.h"

namespace quz::designer {

namespace {

std::string Std(const QString& text) { return text.toStdString(); }

}  // namespace

// Depth counts open elements, so only direct children of the first widget are considered. With ui
// at 1 and a QWidget at 2, a layout at 3 gives the layout's class; a widget at 3 ends the search
// with the outer class.
std::string ClassOfDomXml(const QString& xml) {
  QXmlStreamReader reader(xml);
  QString widget_class;
  int depth = 0;
  int widget_depth = -1;
  while (!reader.atEnd()) {
    const auto token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      const auto name = reader.name();
      if (widget_depth < 0 && name == u"widget") {
        widget_class = reader.attributes().value(QLatin1String("class")).toString();
        widget_depth = depth;
      } else if (widget_depth >= 0 && depth == widget_depth + 1 && name == u"layout" &&
                 widget_class == u"QWidget") {
        // A layout item: a plain widget that only carries the layout.
        return Std(reader.attributes().value(QLatin1String("class")).toString());
      } else if (widget_depth >= 0 && depth == widget_depth + 1 && name == u"widget") {
        return Std(widget_class);
      }
    } else if (token == QXmlStreamReader::EndElement) {
      // Compared before the decrement, while depth still counts the element being closed.
      if (depth == widget_depth) return Std(widget_class);
      --depth;
    }
  }
  // The reader also stops at malformed XML; the class found so far is returned, or an empty
  // string.
  return Std(widget_class);
}

std::vector<TBoxTab> ReadWidgetBox(QDesignerFormEditorInterface* core) {
  std::vector<TBoxTab> tabs;
  QDesignerWidgetBoxInterface* box = core != nullptr ? core->widgetBox() : nullptr;
  if (box == nullptr) return tabs;
  for (int c = 0; c < box->categoryCount(); ++c) {
    const QDesignerWidgetBoxInterface::Category category = box->category(c);
    TBoxTab tab{Std(category.name()), {}};
    for (int w = 0; w < category.widgetCount(); ++w) {
      const QDesignerWidgetBoxInterface::Widget widget = category.widget(w);
      TBoxTool tool;
      tool.label = Std(widget.name());
      tool.dom_xml = widget.domXml();
      tool.class_name = ClassOfDomXml(tool.dom_xml);
      tool.icon_name = widget.iconName();
      tab.tools.push_back(std::move(tool));
    }
    tabs.push_back(std::move(tab));
  }
  return tabs;
}

// A category "Buttons" with six items adds "Buttons:6;", so comparing two signatures avoids
// parsing any DOM XML.
std::string WidgetBoxSignature(QDesignerFormEditorInterface* core) {
  QDesignerWidgetBoxInterface* box = core != nullptr ? core->widgetBox() : nullptr;
  if (box == nullptr) return {};
  std::string signature;
  for (int c = 0; c < box->categoryCount(); ++c) {
    const QDesignerWidgetBoxInterface::Category category = box->category(c);
    signature += Std(category.name()) + ':' + std::to_string(category.widgetCount()) + ';';
  }
  return signature;
}

QIcon ToolIcon(QDesignerFormEditorInterface* core, const TBoxTool& tool) {
  if (!tool.icon_name.isEmpty()) {
    QIcon icon = QDesignerFormEditorInterface::createIcon(tool.icon_name);
    // An icon can be non-null and still offer no sizes; such a one falls through to the widget
    // database.
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
  }
  if (core != nullptr && core->widgetDataBase() != nullptr && !tool.class_name.empty()) {
    QDesignerWidgetDataBaseInterface* db = core->widgetDataBase();
    const int at = db->indexOfClassName(QString::fromStdString(tool.class_name));
    if (at >= 0 && db->item(at) != nullptr) return db->item(at)->icon();
  }
  return {};
}

// ---------------------------------------------------------------- the palette

const TClassInfo TWidgetBoxPalette::kClass{"TComponentPalette", &TPanel::kClass};

TWidgetBoxPalette::TWidgetBoxPalette(TComponent* owner) : TPanel(owner) {
  selector_ = new TSpeedButton(this);
  selector_->SetName("Selector");
  selector_->SetParent(this);
  selector_->OnClick = [this](TComponent*) { SetSelectedIndex(-1); };

  ide::TPaletteAccess access;
  access.selected_index = [this] { return selected_; };
  access.set_selected_index = [this](int index) { SetSelectedIndex(index); };
  access.tool_count = [this] { return ToolCount(); };
  // The tool's name is its class; an item that makes no widget class is
  // known by its label.
  access.selected_tool_name = [this]() -> std::string {
    const TBoxTool* tool = SelectedTool();
    if (tool == nullptr) return {};
    return tool->class_name.empty() ? tool->label : tool->class_name;
  };
  access.selector = [this]() -> TComponent* { return selector_; };
  for (TPropInfo& prop : ide::PaletteProperties(std::move(access))) Publish(std::move(prop));
}

// Replacing the tabs invalidates every tool pointer handed out earlier by SelectedTool or
// FindTool.
void TWidgetBoxPalette::SetTabs(std::vector<TBoxTab> tabs) {
  tabs_ = std::move(tabs);
  shown_tab_ = tabs_.empty() ? -1 : 0;
  // Must follow the two assignments: the listener runs inside this call and may read the new tabs.
  SetSelectedIndex(-1);
}

void TWidgetBoxPalette::ShowTab(int tab) {
  shown_tab_ = (tab >= 0 && tab < static_cast<int>(tabs_.size())) ? tab : -1;
  SetSelectedIndex(-1);
}

int TWidgetBoxPalette::ToolCount() const {
  return shown_tab_ < 0 ? 0 : static_cast<int>(tabs_[static_cast<size_t>(shown_tab_)].tools.size());
}

// With six tools shown, 0 to 5 are kept and 6 becomes -1. The listener is called even when the
// index stays the same.
void TWidgetBoxPalette::SetSelectedIndex(int index) {
  selected_ = (index >= 0 && index < ToolCount()) ? index : -1;
  if (OnSelectionChanged) OnSelectionChanged();
}

const TBoxTool* TWidgetBoxPalette::SelectedTool() const {
  if (selected_ < 0) return nullptr;
  // A selected index of 0 or more implies a valid shown tab, because ToolCount is 0 without one
  // and every tab change clears the selection.
  return &tabs_[static_cast<size_t>(shown_tab_)].tools[static_cast<size_t>(selected_)];
}

const TBoxTool* TWidgetBoxPalette::FindTool(std::string_view class_name) const {
  for (const TBoxTab& tab : tabs_)
    for (const TBoxTool& tool : tab.tools)
      if (tool.class_name == class_name) return &tool;
  return nullptr;
}

}  // namespace quz::designer
