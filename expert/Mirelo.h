// TMireloExpert, the expert object: the View-menu command "Mirelo"
// (Alt+F9), its IDE action and glyph, and the one window. Register makes it
// when the IDE loads the package; FinalizeMirelo frees it (and with it the
// window, which saves its settings) before the library is unloaded.
//
// Ownership: the expert owns the window (frmMirelo, whose TComponent owner
// is the application only for lookup by name), the IDE action (owned by the
// IDE main form as a component, freed by the expert) and the menu item
// (owned by the IDE main menu, freed by the expert).
#pragma once

#include <string_view>

namespace quz {
class TAction;
class TMenuItem;
class TMainMenu;
class TActionList;
class TImageList;
class TComponent;
}  // namespace quz

namespace quz::mirelo {

class TMireloExpert {
 public:
  // Registers the desktop form, makes the window, adds the glyph, the action
  // and the menu item. On failure everything already added is taken back
  // and the error goes on.
  TMireloExpert();
  // Frees the menu item and the action, deletes the glyph (ignoring any
  // error), unregisters the field and frees the window.
  virtual ~TMireloExpert();
  TMireloExpert(const TMireloExpert&) = delete;
  TMireloExpert& operator=(const TMireloExpert&) = delete;

  TMainMenu* IDEMainMenu();
  TActionList* IDEActionList();
  TImageList* IDEImageList();
  // A new item owned by the IDE main menu, put into the item `parent_name`
  // before or after the item `anchor_name`; nullptr (and nothing added)
  // when either is missing.
  TMenuItem* AddMenuItem(std::string_view parent_name, std::string_view anchor_name, bool before);
  void OnShowMirelo(TComponent* sender);
  void ShowMireloForm();

 private:
  void Release() noexcept;

  TAction* action_ = nullptr;
  TMenuItem* menu_item_ = nullptr;
  bool field_registered_ = false;
  bool image_added_ = false;
};

extern TMireloExpert* ExpertInstance;
extern int ExpertImageIndex;

// The package's registration procedure and its finalization.
void Register();
void FinalizeMirelo();

}  // namespace quz::mirelo
