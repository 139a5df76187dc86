// The desktop: forms whose place, docking and visibility the IDE saves with
// its desktop and restores, the field through which it finds their one
// instance, and showing and focusing a window docked or floating. Reached
// through IDeskUtil, an interface of our own making for the IDE's unit
// functions and procedure variables.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Component.h"
#include "Interface.h"
#include "ToolsAPI.h"

namespace quz {
class TWinControl;
class IniFile;
}  // namespace quz

namespace quz::ide {

class TDockableForm;

class IDeskUtil : public IInterface {
 public:
  static constexpr TGUID IID{"{6D1B7A40-3E0C-4C6B-9A51-2F0B7E9C5A02}"};
  // `name` is the desktop's name of the class, `instance_name` the name of
  // its instance's field.
  virtual void RegisterDesktopFormClass(TClass form_class, std::string_view name,
                                        std::string_view instance_name) = 0;
  // Procedure variables: either may be unassigned (an empty function), and
  // then must not be called. The address is that of the form's global field
  // (a TDockableForm*), which the IDE reads to reach the instance.
  virtual std::function<void(std::string_view name, void* address)> RegisterFieldAddress() = 0;
  virtual std::function<void(void* address)> UnregisterFieldAddress() = 0;
  // Shows the window where the desktop puts it (docked or floating) and gives
  // it the focus.
  virtual void FocusWindow(TWinControl* window) = 0;
  // The dockable form's default state handling: its place, size, docking and
  // visibility in its section of the desktop file.
  virtual void SaveFormState(TDockableForm& form, IniFile& desktop, bool is_project) = 0;
  virtual void LoadFormState(TDockableForm& form, IniFile& desktop) = 0;
};

inline Ptr<IDeskUtil> DeskUtil() { return Supports<IDeskUtil>(BorlandIDEServices); }

}  // namespace quz::ide
