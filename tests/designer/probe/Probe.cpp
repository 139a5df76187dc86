// The probe: a Designer plugin of the end-to-end suite only (it is built
// into the suite's own plugin folder, never beside the host). Inside a
// running Designer it works the "Components" window with real input, as a
// user would, and writes what it sees to the report file the suite names
// (QUZ_PROBE_REPORT), one "key=value" line each; then it closes Designer's
// main window, so that Designer ends as it does for a user and saves its
// state. QUZ_PROBE_PHASE says which session this is: "first" (a fresh
// home: command, mask, add, undo, drop, a setting changed) or "second"
// (what the first left behind); "screenshot" makes the picture of
// tools/designer-screenshot.sh.
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDesignerFormEditorInterface>
#include <QDesignerFormWindowCursorInterface>
#include <QDesignerFormWindowInterface>
#include <QDesignerFormWindowManagerInterface>
#include <QDesignerWidgetBoxInterface>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <cstdlib>
#include <map>
#include <string>

#include "ActnList.h"
#include "Buttons.h"
#include "ComCtrls.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

namespace quz::designerprobe {

// The probe's widget, made once by Designer to check the entry's class name.
class TProbeWidget : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
};

class TProbe : public QObject {
  Q_OBJECT
 public:
  TProbe(QDesignerFormEditorInterface* core, QObject* parent) : QObject(parent), core_(core) {}

  void Run() {
    GuardEvent([&] { RunSteps(); });
    Write();
    Close();
  }

 private:
  void Put(const std::string& key, const std::string& value) { report_[key] = value; }
  void Put(const std::string& key, int value) { Put(key, std::to_string(value)); }
  void Put(const std::string& key, bool value) { Put(key, std::string(value ? "1" : "0")); }

  template <class T>
  T* Find(const char* name) {
    TComponent* form = Application().FindComponent("frmMirelo");
    return form != nullptr ? dynamic_cast<T*>(form->FindComponent(name)) : nullptr;
  }
  TListBox* List() { return Find<TListBox>("lbComponents"); }
  std::string Items() {
    std::string joined;
    TListBox* list = List();
    for (int i = 0; list != nullptr && i < list->Count(); ++i)
      joined += (i > 0 ? "," : "") + list->Items()[i];
    return joined;
  }
  int IndexOf(const std::string& name) {
    TListBox* list = List();
    for (int i = 0; list != nullptr && i < list->Count(); ++i)
      if (list->Items()[i] == name) return i;
    return -1;
  }
  static QWidget* MouseWidget(TControl* control) {
    auto* area = qobject_cast<QAbstractScrollArea*>(control->Handle());
    return area ? area->viewport() : control->Handle();
  }
  QMainWindow* Main() { return qobject_cast<QMainWindow*>(core_->topLevel()); }
  QDockWidget* Dock() { return Main() ? Main()->findChild<QDockWidget*>("quz_Mirelo") : nullptr; }
  QDesignerFormWindowInterface* Form() {
    auto* forms = core_->formWindowManager();
    if (forms->activeFormWindow() != nullptr) return forms->activeFormWindow();
    return forms->formWindowCount() > 0 ? forms->formWindow(0) : nullptr;
  }
  // The managed widgets of the form, "class:name" in creation order.
  std::string FormWidgets() {
    std::string joined;
    QDesignerFormWindowInterface* form = Form();
    if (form == nullptr) return joined;
    for (QWidget* child : form->mainContainer()->findChildren<QWidget*>())
      if (form->isManaged(child) && child != form->mainContainer() && child->isVisible())
        joined += std::string(joined.empty() ? "" : ",") + child->metaObject()->className() + ":" +
                  child->objectName().toStdString();
    return joined;
  }
  std::string Selection() {
    QDesignerFormWindowInterface* form = Form();
    if (form == nullptr) return {};
    QDesignerFormWindowCursorInterface* cursor = form->cursor();
    std::string joined;
    for (int i = 0; i < cursor->selectedWidgetCount(); ++i)
      joined += (i > 0 ? "," : "") + cursor->selectedWidget(i)->objectName().toStdString();
    return joined;
  }

  void RunSteps() {
    const std::string phase = std::getenv("QUZ_PROBE_PHASE") ? std::getenv("QUZ_PROBE_PHASE") : "";
    Put("phase", phase);
    if (!QTest::qWaitFor([&] { return List() != nullptr && Dock() != nullptr && Form(); }, 20000))
      return;
    Put("started", true);
    // The offscreen screen finds no window beyond it: Designer's window fits.
    Main()->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    Put("main_shown", QTest::qWaitFor([&] { return Main()->isVisible(); }, 5000));
    Put("dock_shown_at_start", Dock()->isVisible());
    Put("letter_box_shown_at_start", Find<TPanel>("pnlTool")->Visible());
    if (phase == "first") First();
    if (phase == "second") Second();
    if (phase == "screenshot") Screenshot();
  }

  // For tools/designer-screenshot.sh: the window shown by its command, a
  // button added, and Designer's main window written as PNG to the file
  // QUZ_PROBE_SCREENSHOT names.
  void Screenshot() {
    ShowByCommand();
    TListBox* list = List();
    list->SetItemIndex(IndexOf("QPushButton"));
    QTest::keyClick(list->Handle(), Qt::Key_Return);
    QTest::keyClicks(list->Handle(), "l");
    const char* path = std::getenv("QUZ_PROBE_SCREENSHOT");
    if (path == nullptr) return;
    QApplication::processEvents();
    Put("screenshot", Main()->grab().save(QString::fromLocal8Bit(path), "PNG"));
  }

  void ShowByCommand() {
    QAction* command = Main()->findChild<QAction*>("quz_ViewMirelo");
    Put("command", command != nullptr);
    if (command == nullptr) return;
    Put("command_text", command->text().toStdString());
    Put("command_shortcut", command->shortcut().toString(QKeySequence::PortableText).toStdString());
    QAction* inspector = Main()->findChild<QAction*>("__qt_object_inspector_tool_action");
    for (QMenu* menu : Main()->findChildren<QMenu*>()) {
      const QList<QAction*> actions = menu->actions();
      const qsizetype at = actions.indexOf(inspector);
      if (at >= 0)
        Put("command_after_inspector", at + 1 < actions.size() && actions[at + 1] == command);
    }
    // The command's key, as a user presses it in Designer's window: once
    // the window is active, or the shortcut has no window to answer in (on a
    // loaded machine, such as the sanitizer run, activation comes late).
    Main()->activateWindow();
    (void)QTest::qWaitForWindowActive(Main(), 10000);
    QTest::keyClick(Main(), Qt::Key_F9, Qt::AltModifier);
    Put("dock_shown_by_command", QTest::qWaitFor([&] { return Dock()->isVisible(); }, 10000));
    QDockWidget* box = nullptr;
    for (QWidget* at = core_->widgetBox(); at != nullptr && box == nullptr; at = at->parentWidget())
      box = qobject_cast<QDockWidget*>(at);
    Put("dock_beside_widget_box",
        box != nullptr && Main()->dockWidgetArea(box) == Main()->dockWidgetArea(Dock()) &&
            box->geometry().bottom() < Dock()->geometry().top());
    // The main window lays its docks out after the events of the showing.
    (void)QTest::qWaitFor([&] { return Dock()->height() > 200; }, 2000);
    Put("dock_height", Dock()->height());
    Put("list_has_focus", QTest::qWaitFor([&] { return List()->Handle()->hasFocus(); }, 3000));
  }

  void First() {
    ShowByCommand();
    TListBox* list = List();
    Put("all", Items());
    // A typed mask.
    QTest::keyClicks(list->Handle(), "push");
    Put("masked", Items());
    Put("mask_label", Find<TLabel>("lbMask")->Caption());

    // The add command (Enter) puts the selected component on the form.
    QUndoStack* history = Form()->commandHistory();
    const int commands = history->count();
    list->SetItemIndex(IndexOf("QPushButton"));
    QTest::keyClick(list->Handle(), Qt::Key_Return);
    Put("added_in_time", QTest::qWaitFor([&] { return !FormWidgets().empty(); }, 3000));
    Put("added", FormWidgets());
    Put("added_selected", Selection());
    if (auto* button = Form()->mainContainer()->findChild<QWidget*>("pushButton"))
      Put("added_text", button->property("text").toString().toStdString());
    Put("added_commands", history->count() - commands);
    // Designer's own Undo and Redo.
    QAction* undo =
        core_->formWindowManager()->action(QDesignerFormWindowManagerInterface::UndoAction);
    QAction* redo =
        core_->formWindowManager()->action(QDesignerFormWindowManagerInterface::RedoAction);
    undo->trigger();
    Put("after_undo", FormWidgets());
    redo->trigger();
    Put("after_redo", FormWidgets());
    undo->trigger();

    // A drop at a point: dragged from the list, released over the form.
    QTest::keyClick(list->Handle(), Qt::Key_Escape);
    Put("after_escape", Items());
    QTest::keyClicks(list->Handle(), "lab");
    Put("lab", Items());
    const int label = IndexOf("QLabel");
    Put("drop_item", label >= 0);
    if (label >= 0) Drag(label);
    Put("dropped", FormWidgets());
    if (auto* dropped = Form()->mainContainer()->findChild<QWidget*>("label"))
      Put("dropped_at", std::to_string(dropped->x()) + "," + std::to_string(dropped->y()));
    Put("tool_after_drop", Form()->currentTool());

    // A container selected on the form takes the next component.
    QTest::keyClick(list->Handle(), Qt::Key_Escape);
    QTest::keyClicks(list->Handle(), "gro");
    list->SetItemIndex(IndexOf("QGroupBox"));
    QTest::keyClick(list->Handle(), Qt::Key_Return);
    Put("container_selected", Selection());
    QTest::keyClick(list->Handle(), Qt::Key_Escape);
    QTest::keyClicks(list->Handle(), "check");
    list->SetItemIndex(IndexOf("QCheckBox"));
    QTest::keyClick(list->Handle(), Qt::Key_Return);
    if (auto* check = Form()->mainContainer()->findChild<QWidget*>("checkBox"))
      Put("nested_in", check->parentWidget()->objectName().toStdString());

    // A setting: the letter box off, by its tool bar button.
    auto* toggle = Find<TToolButton>("tbToggleLetterBox");
    QTest::mouseClick(toggle->Handle(), Qt::LeftButton);
    Put("letter_box_shown", Find<TPanel>("pnlTool")->Visible());
    Put("dock_shown_at_end", Dock()->isVisible());
  }

  void Drag(int index) {
    TListBox* list = List();
    QWidget* viewport = MouseWidget(list);
    const TRect rect = list->ItemRect(index);
    const QPoint press((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
    QWidget* main = Form()->mainContainer();
    const QPoint target(120, 90);
    const QPoint release_at = main->mapToGlobal(target);
    Put("drop_point", std::to_string(target.x()) + "," + std::to_string(target.y()));
    QWidget* under = QApplication::widgetAt(release_at);
    Put("drop_under_form", under != nullptr && (under == main || main->isAncestorOf(under)));
    TMouse::SetCursorPos({viewport->mapToGlobal(press).x(), viewport->mapToGlobal(press).y()});
    QTest::mousePress(viewport, Qt::LeftButton, {}, press);
    TMouse::SetCursorPos({release_at.x(), release_at.y()});
    const QPoint local = viewport->mapFromGlobal(release_at);
    QTest::mouseMove(viewport, local);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, local);
    Put("dropped_in_time",
        QTest::qWaitFor([&] { return FormWidgets().find("QLabel") != std::string::npos; }, 3000));
  }

  void Second() {
    TListBox* list = List();
    Put("all", Items());
    QTest::keyClick(list->Handle(), Qt::Key_Escape);
    Find<TToolButton>("tbMostlyUsed")->Click();
    Put("mostly_used", Items());
    Put("letter_box_shown", Find<TPanel>("pnlTool")->Visible());
    // The widget box changes (as when a plugin brings widgets): the list
    // follows without being asked.
    QDesignerWidgetBoxInterface* box = core_->widgetBox();
    const int category = box->findOrInsertCategory(QStringLiteral("Display Widgets"));
    box->addWidget(
        category, QDesignerWidgetBoxInterface::Widget(
                      QStringLiteral("Probe Label"), QStringLiteral("<ui><widget class=\"QLabel\" "
                                                                    "name=\"probeLabel\"/></ui>")));
    const auto labels = [&] {
      int count = 0;
      for (int i = 0; i < List()->Count(); ++i) count += List()->Items()[i] == "QLabel" ? 1 : 0;
      return count;
    };
    Put("follows_widget_box", QTest::qWaitFor([&] { return labels() == 2; }, 10000));
  }

  void Write() {
    QFile file(QString::fromLocal8Bit(std::getenv("QUZ_PROBE_REPORT")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    for (const auto& [key, value] : report_) file.write((key + "=" + value + "\n").c_str());
  }

  void Close() {
    // The test's forms are not saved: nothing asks at the end.
    auto* forms = core_->formWindowManager();
    for (int i = 0; i < forms->formWindowCount(); ++i) forms->formWindow(i)->setDirty(false);
    if (QWidget* main = core_->topLevel()) main->close();
  }

  QDesignerFormEditorInterface* core_;
  std::map<std::string, std::string> report_;
};

class TProbeEntry : public QObject, public QDesignerCustomWidgetInterface {
  Q_OBJECT
  Q_INTERFACES(QDesignerCustomWidgetInterface)
 public:
  using QObject::QObject;
  QString name() const override {
    return QString::fromLatin1(TProbeWidget::staticMetaObject.className());
  }
  QString group() const override { return QStringLiteral("Quz probe"); }
  QString toolTip() const override { return {}; }
  QString whatsThis() const override { return {}; }
  QString includeFile() const override { return {}; }
  QIcon icon() const override { return {}; }
  bool isContainer() const override { return false; }
  QWidget* createWidget(QWidget* parent) override { return new TProbeWidget(parent); }
  bool isInitialized() const override { return started_; }
  void initialize(QDesignerFormEditorInterface* core) override {
    if (started_ || std::getenv("QUZ_PROBE_REPORT") == nullptr) return;
    started_ = true;
    auto* probe = new TProbe(core, this);
    QTimer::singleShot(500, probe, &TProbe::Run);
  }
  QString domXml() const override { return {}; }

 private:
  bool started_ = false;
};

class TProbePlugin : public QObject, public QDesignerCustomWidgetCollectionInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
  Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)
 public:
  explicit TProbePlugin(QObject* parent = nullptr)
      : QObject(parent), entry_(new TProbeEntry(this)) {}
  QList<QDesignerCustomWidgetInterface*> customWidgets() const override { return {entry_}; }

 private:
  TProbeEntry* entry_;
};

}  // namespace quz::designerprobe

#include "Probe.moc"
