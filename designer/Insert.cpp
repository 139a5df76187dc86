/*
 * Puts a widget box item on a Designer form, either by a direct call of InsertTool or by a click
 * through TDropTool. InsertTool lets ContainerFor pick the container, has the widget factory make
 * the widget, applies what ReadDefaults finds in the item's XML, and pushes a TInsertCommand that
 * manages and selects it. Clicks arrive through the overlay or handleEvent, and both lead to
 * DropAt. The widget must be named, sized and moved before the push, which runs redo at once.
 */
#include "Insert.h"

#include <QAction>
#include <QDesignerContainerExtension>
#include <QDesignerFormEditorInterface>
#include <QDesignerFormWindowCursorInterface>
#include <QDesignerFormWindowInterface>
#include <QDesignerObjectInspectorInterface>
#include <QDesignerPropertySheetExtension>
#include <QDesignerWidgetDataBaseInterface>
#include <QDesignerWidgetFactoryInterface>
#include <QExtensionManager>
#include <QLayout>
#include <QMouseEvent>
#include <QRect>
#include <QUndoStack>
#include <QXmlStreamReader>

#include "Exception.h"
#include "Forms.h"

namespace quz::designer {

namespace {

// The cascade of widgets put on a form without a place.
constexpr int kMargin = 10;
constexpr int kStep = 20;
constexpr int kSteps = 8;

// What a widget box item sets on the widget it makes: its object name, its
// size, and properties of simple kinds.
struct TDefaults {
  QString object_name;
  QSize size;
  std::vector<std::pair<QByteArray, QVariant>> properties;
};

// Reads the first <widget> of the item's DOM XML: its own <property>
// elements (not those of widgets inside it), the object name among them.
TDefaults ReadDefaults(const QString& xml) {
  TDefaults defaults;
  QXmlStreamReader reader(xml);
  // depth counts the open elements. With ui, widget, property and rect nested in that order,
  // widget_depth becomes 2, the widget's own properties sit at 3 and their values at 4; the
  // properties of inner widgets lie deeper and are passed over.
  int depth = 0;
  int widget_depth = -1;
  QByteArray property;
  while (!reader.atEnd()) {
    const auto token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) {
      if (depth == widget_depth) break;
      // Forgets the property at its end, so that a value inside another child, such as the string
      // of an attribute element, is not stored under the last property's name.
      if (depth == widget_depth + 1) property.clear();
      --depth;
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    ++depth;
    // The reader's name is a view that the next read overwrites.
    const QString name = reader.name().toString();
    if (widget_depth < 0) {
      if (name == u"widget") {
        widget_depth = depth;
        defaults.object_name = reader.attributes().value(QLatin1String("name")).toString();
      }
      continue;
    }
    if (depth == widget_depth + 1 && name == u"property") {
      property = reader.attributes().value(QLatin1String("name")).toLatin1();
      continue;
    }
    if (depth != widget_depth + 2 || property.isEmpty()) continue;
    if (property == "geometry" && name == u"rect") {
      int width = 0, height = 0;
      // Each pass reads one child together with its end element, so depth stays as it is. The x
      // and y are dropped; a missing width or height stays 0, which InsertTool treats as no size.
      while (reader.readNextStartElement()) {
        const QString part = reader.name().toString();
        const QString text = reader.readElementText();
        if (part == u"width") width = text.toInt();
        if (part == u"height") height = text.toInt();
      }
      --depth;  // the rect's end was read
      defaults.size = QSize(width, height);
      continue;
    }
    if (name != u"string" && name != u"bool" && name != u"number" && name != u"double" &&
        name != u"enum")
      continue;  // other kinds (sets, fonts, sizes) keep the widget's own value
    const QString text = reader.readElementText();
    --depth;  // readElementText read the end element
    if (property == "objectName") {
      defaults.object_name = text;
    } else if (name == u"string") {
      defaults.properties.emplace_back(property, text);
    } else if (name == u"bool") {
      defaults.properties.emplace_back(property, text == u"true");
    } else if (name == u"number") {
      defaults.properties.emplace_back(property, text.toInt());
    } else if (name == u"double") {
      defaults.properties.emplace_back(property, text.toDouble());
    } else {
      // "Qt::Horizontal": the key alone, which an enum property takes as text.
      defaults.properties.emplace_back(property, text.section(QLatin1String("::"), -1));
    }
  }
  // Broken XML also ends the loop, since atEnd is true after a reader error; what was read up to
  // then is returned.
  return defaults;
}

// Inserts the widget on redo (the first time as pushed) and takes it away on
// undo.
class TInsertCommand : public QUndoCommand {
 public:
  TInsertCommand(QDesignerFormWindowInterface* form, QWidget* widget, QWidget* parent)
      : QUndoCommand(QObject::tr("Insert '%1'").arg(widget->objectName())),
        form_(form),
        widget_(widget),
        parent_(parent),
        position_(widget->pos()) {}
  ~TInsertCommand() override {
    // Undone: the widget is the command's.
    if (!done_ && widget_ != nullptr) delete widget_.data();
  }

  // QUndoStack::push calls this at once, so it serves the first insertion and later redos alike.
  // It does nothing when the form, widget or parent has been deleted, as the QPointers then read
  // null.
  void redo() override {
    if (form_ == nullptr || widget_ == nullptr || parent_ == nullptr) return;
    // setParent hides the widget and resets its place, so move and show must come after it.
    if (widget_->parentWidget() != parent_) widget_->setParent(parent_);
    widget_->move(position_);
    widget_->show();
    form_->manageWidget(widget_);
    done_ = true;
    form_->clearSelection(false);
    form_->selectWidget(widget_, true);
    Changed();
  }

  // Deselects before unmanaging, so that the selection keeps no unmanaged widget. The widget stays
  // a hidden child of its parent for a later redo; if the parent is deleted first, widget_ reads
  // null and the destructor deletes nothing.
  void undo() override {
    if (form_ == nullptr || widget_ == nullptr) return;
    form_->selectWidget(widget_, false);
    form_->unmanageWidget(widget_);
    widget_->hide();
    done_ = false;
    Changed();
  }

 private:
  void Changed() {
    if (QDesignerFormEditorInterface* core = form_->core())
      if (QDesignerObjectInspectorInterface* inspector = core->objectInspector())
        inspector->setFormWindow(form_);
    form_->emitSelectionChanged();
  }

  QPointer<QDesignerFormWindowInterface> form_;
  QPointer<QWidget> widget_;
  QPointer<QWidget> parent_;
  QPoint position_;
  bool done_ = false;
};

bool IsContainer(QDesignerFormEditorInterface* core, QWidget* widget) {
  return core->widgetDataBase() != nullptr && core->widgetDataBase()->isContainer(widget);
}

}  // namespace

// Climbs from the widget to the first managed one that the widget database calls a container: a
// label in a group box gives the group box. Unmanaged inner parts of a composite widget are passed
// over.
QWidget* ContainerFor(QDesignerFormWindowInterface* form, QWidget* widget) {
  QWidget* main = form->mainContainer();
  QDesignerFormEditorInterface* core = form->core();
  QWidget* at = widget;
  while (at != nullptr && at != main && !(form->isManaged(at) && IsContainer(core, at)))
    at = at->parentWidget();
  if (at == nullptr || (at != main && !main->isAncestorOf(at))) at = main;
  // A multi-page container takes children on its current page.
  if (auto* pages = qt_extension<QDesignerContainerExtension*>(core->extensionManager(), at)) {
    if (pages->count() > 0 && pages->currentIndex() >= 0)
      return pages->widget(pages->currentIndex());
  }
  return at;
}

QWidget* InsertTool(QDesignerFormWindowInterface* form, const TBoxTool& tool, QWidget* container,
                    std::optional<QPoint> position) {
  QDesignerFormEditorInterface* core = form->core();
  QDesignerWidgetFactoryInterface* factory = core->widgetFactory();
  const QString class_name = QString::fromStdString(tool.class_name);
  QDesignerWidgetDataBaseInterface* db = core->widgetDataBase();
  const int known = db != nullptr ? db->indexOfClassName(class_name) : -1;
  // Layouts and spacers are no widgets of their own; Designer places them by
  // its drag and drop only.
  if (class_name.isEmpty() || known < 0 || class_name.endsWith(u"Layout") ||
      class_name == u"Spacer")
    throw Exception("'" + tool.label + "' cannot be added from the component list");
  QWidget* target = ContainerFor(form, container != nullptr ? container : form->mainContainer());
  // The widget that holds the children of the target (a main window's
  // central widget).
  QWidget* parent = factory->containerOfWidget(target);
  if (parent == nullptr) parent = target;
  QWidget* widget = factory->createWidget(class_name, parent);
  if (widget == nullptr) throw Exception("Designer cannot make a " + tool.class_name);
  widget->hide();
  const TDefaults defaults = ReadDefaults(tool.dom_xml);
  // Without a name in the XML, the class name loses its first letter and goes to lower case:
  // QPushButton gives pushbutton. The unique-name step must follow, as it may change this name.
  widget->setObjectName(defaults.object_name.isEmpty() ? class_name.mid(1).toLower()
                                                       : defaults.object_name);
  form->ensureUniqueObjectName(widget);
  auto* sheet = qt_extension<QDesignerPropertySheetExtension*>(core->extensionManager(), widget);
  for (const auto& [name, value] : defaults.properties) {
    if (name == "objectName") continue;
    widget->setProperty(name.constData(), value);
    // Designer saves the properties marked as changed, so each value set here is marked; a name
    // the sheet does not know gives -1 and is not.
    if (sheet != nullptr) {
      const int index = sheet->indexOf(QString::fromLatin1(name));
      if (index >= 0) sheet->setChanged(index, true);
    }
  }
  if (defaults.size.isValid() && !defaults.size.isEmpty()) {
    widget->resize(defaults.size);
  } else {
    // The size hint is (-1, -1) for a widget without one, so the floor of 20 by 20 keeps it
    // visible; a hint of 75 by 15 becomes 75 by 20.
    widget->resize(widget->sizeHint().expandedTo(QSize(20, 20)));
  }
  if (sheet != nullptr) {
    const int index = sheet->indexOf(QStringLiteral("geometry"));
    if (index >= 0) sheet->setChanged(index, true);
  }
  QPoint place;
  if (position) {
    place = *position;
  } else {
    int children = 0;
    // Counts managed siblings only, as the parent may have helper children of its own. With 3 of
    // them the place is 10 + 20 * 3 = 70 on both axes; with 8 it is 10 again.
    for (QObject* child : parent->children())
      if (auto* sibling = qobject_cast<QWidget*>(child);
          sibling != nullptr && sibling != widget && form->isManaged(sibling))
        ++children;
    const int step = kMargin + kStep * (children % kSteps);
    place = QPoint(step, step);
  }
  widget->move(place);
  form->commandHistory()->push(new TInsertCommand(form, widget, parent));
  return widget;
}

// ---------------------------------------------------------------- the drop tool

namespace {

// The tool's editor: Designer stacks it over the form while the tool is
// current, so that the form's clicks reach it.
class TDropOverlay : public QWidget {
 public:
  explicit TDropOverlay(TDropTool* tool) : QWidget(nullptr), tool_(tool) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
  }

 protected:
  // DropAt runs inside GuardEvent because InsertTool can throw, and Qt does not support exceptions
  // that leave an event handler.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || tool_ == nullptr) return;
    const QPoint global = event->globalPosition().toPoint();
    GuardEvent([&] { tool_->DropAt(global); });
    event->accept();
  }

 private:
  QPointer<TDropTool> tool_;
};

}  // namespace

TDropTool::TDropTool(QDesignerFormWindowInterface* form, std::function<const TBoxTool*()> selected,
                     std::function<void()> dropped)
    : QDesignerFormWindowToolInterface(form),
      form_(form),
      selected_(std::move(selected)),
      dropped_(std::move(dropped)),
      action_(new QAction(tr("Place a component from the list"), this)) {
  setObjectName(QStringLiteral("quzDropTool"));
}

TDropTool::~TDropTool() {
  if (overlay_ != nullptr && overlay_->parent() == nullptr) delete overlay_.data();
}

QDesignerFormEditorInterface* TDropTool::core() const {
  return form_ != nullptr ? form_->core() : nullptr;
}
QDesignerFormWindowInterface* TDropTool::formWindow() const { return form_; }

QWidget* TDropTool::editor() const {
  // Made on first use, and again if its parent has deleted the last one, since the QPointer then
  // reads null. The const_cast is there because the overlay calls the non-const DropAt.
  if (overlay_ == nullptr) overlay_ = new TDropOverlay(const_cast<TDropTool*>(this));
  return overlay_;
}

QAction* TDropTool::action() const { return action_; }

void TDropTool::activated() {
  // Without a parent there is no area to cover, and showing the overlay would open a window of its
  // own.
  if (QWidget* overlay = editor(); overlay->parentWidget() != nullptr) {
    overlay->setGeometry(overlay->parentWidget()->rect());
    overlay->show();
    overlay->raise();
  }
}

void TDropTool::deactivated() {
  if (overlay_ != nullptr) overlay_->hide();
}

// Serves clicks that reach the form instead of the overlay. True keeps an event from the form: a
// press only when something was dropped, but releases and moves regardless, so that the form
// starts no drag of its own.
bool TDropTool::handleEvent(QWidget* /*widget*/, QWidget* /*managed_widget*/, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint global = mouse->globalPosition().toPoint();
    bool done = false;
    GuardEvent([&] { done = DropAt(global); });
    return done;
  }
  return event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove;
}

bool TDropTool::DropAt(const QPoint& global) {
  const TBoxTool* tool = selected_ ? selected_() : nullptr;
  if (form_ == nullptr || tool == nullptr) return false;
  // The destructor calls dropped_ on every way out from here, exceptions included, and only after
  // InsertTool has finished with the tool. The return above comes before it, so nothing is told
  // when nothing is selected.
  struct TTold {
    const std::function<void()>& dropped;
    ~TTold() {
      if (dropped) dropped();
    }
  } told{dropped_};
  QWidget* main = form_->mainContainer();
  if (main == nullptr) return false;
  const QPoint in_main = main->mapFromGlobal(global);
  if (!main->rect().contains(in_main)) return false;
  QWidget* under = main->childAt(in_main);
  if (under == overlay_) under = nullptr;
  QWidget* container = ContainerFor(form_, under != nullptr ? under : main);
  // InsertTool finds its parent by the same steps, so the point must be mapped into that widget.
  // For a main window it is the central widget, whose origin differs from the window's own.
  QWidget* parent = form_->core()->widgetFactory()->containerOfWidget(container);
  if (parent == nullptr) parent = container;
  InsertTool(form_.data(), *tool, container, parent->mapFromGlobal(global));
  return true;
}

}  // namespace quz::designer
