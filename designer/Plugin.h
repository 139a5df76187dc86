// The plugin edge: what Qt Designer loads from plugins/designer. A custom
// widget collection with one entry that makes no widget (its empty DOM XML
// keeps it out of the widget box); the entry's initialize(core), called when
// Designer loads its plugins, starts the host once the workbench is up. A
// second initialize returns at once. Programs that only read forms (uic,
// QUiLoader) never call initialize, and so never start the host.
//
// Ownership: the plugin object owns its entry, and the entry the host.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <memory>

class QTimer;

namespace quz::designer {

class TDesignerHost;

// The widget of the entry. Designer makes one when it loads the plugin, to
// check that the entry's class name is the widget's.
class TExpertWidget : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
};

class TExpertEntry : public QObject, public QDesignerCustomWidgetInterface {
  Q_OBJECT
  Q_INTERFACES(QDesignerCustomWidgetInterface)
 public:
  explicit TExpertEntry(QObject* parent);
  ~TExpertEntry() override;

  QString name() const override {
    return QString::fromLatin1(TExpertWidget::staticMetaObject.className());
  }
  QString group() const override { return QStringLiteral("Quz"); }
  QString toolTip() const override { return QStringLiteral("The Components window"); }
  QString whatsThis() const override { return toolTip(); }
  QString includeFile() const override { return {}; }
  QIcon icon() const override { return {}; }
  bool isContainer() const override { return false; }
  QWidget* createWidget(QWidget* parent) override;
  bool isInitialized() const override { return initialized_; }
  void initialize(QDesignerFormEditorInterface* core) override;
  // Empty: the entry stays out of the widget box.
  QString domXml() const override { return {}; }

 private:
  void TryStart();

  bool initialized_ = false;
  std::unique_ptr<TDesignerHost> host_;
  QPointer<QTimer> wait_;
};

class TDesignerPlugin : public QObject, public QDesignerCustomWidgetCollectionInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
  Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)
 public:
  explicit TDesignerPlugin(QObject* parent = nullptr);
  QList<QDesignerCustomWidgetInterface*> customWidgets() const override;

 private:
  TExpertEntry* entry_;  // a child of the plugin
};

}  // namespace quz::designer
