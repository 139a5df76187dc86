// Putting a widget box item on a form: the widget made by Designer's widget
// factory with the item's defaults (its DOM XML's object name, size and
// simple properties, which the factory does not apply), given a unique
// object name and inserted by an undoable command on the form's command
// history, so that Designer's own Undo and Redo take it away and back. And
// the form-window tool through which a click on the form drops the item
// selected on the palette.
//
// Ownership: the command owns its widget while it is undone (a widget taken
// away is deleted with the command); while done, the widget is the form's.
// Each drop tool is the form window's (registered with it, which parents
// it); its overlay is the tool's until Designer's tool stack takes it.
#pragma once

#include <QPointer>
#include <QUndoCommand>
#include <QWidget>
#include <QtDesigner/QDesignerFormWindowToolInterface>
#include <functional>
#include <optional>

#include "WidgetBox.h"

class QDesignerFormWindowInterface;
class QAction;

namespace quz::designer {

// The widget that takes a new child near `widget` on the form: `widget`
// itself when it is a container (the current page of a multi-page one), else
// the nearest container above it, else the form's main container. A widget
// that is not on the form counts as the main container.
QWidget* ContainerFor(QDesignerFormWindowInterface* form, QWidget* widget);

// Inserts a widget of `tool` into `container` (see ContainerFor) on `form`,
// at `position` in the container's coordinates, or where the next of a
// cascade from the top left goes when none is given; selects it. Raises
// Exception when Designer cannot make a widget of the item's class (a
// layout or spacer item). Returns the widget, which is the form's.
QWidget* InsertTool(QDesignerFormWindowInterface* form, const TBoxTool& tool, QWidget* container,
                    std::optional<QPoint> position);

// The tool that drops the palette's selected item where the form is clicked.
// `selected` answers the item (nullptr: nothing to drop); `dropped` is told
// after each drop, made or failed, so that the arrow comes back.
class TDropTool : public QDesignerFormWindowToolInterface {
  Q_OBJECT
 public:
  TDropTool(QDesignerFormWindowInterface* form, std::function<const TBoxTool*()> selected,
            std::function<void()> dropped);
  ~TDropTool() override;

  QDesignerFormEditorInterface* core() const override;
  QDesignerFormWindowInterface* formWindow() const override;
  QWidget* editor() const override;
  QAction* action() const override;
  void activated() override;
  void deactivated() override;
  bool handleEvent(QWidget* widget, QWidget* managed_widget, QEvent* event) override;

  // Drops the selected item at the global point; false when nothing is
  // selected or the point is off the form.
  bool DropAt(const QPoint& global);

 private:
  QPointer<QDesignerFormWindowInterface> form_;
  std::function<const TBoxTool*()> selected_;
  std::function<void()> dropped_;
  QAction* action_;
  mutable QPointer<QWidget> overlay_;
};

}  // namespace quz::designer
