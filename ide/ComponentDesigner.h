// The designer units: the active root (what the form designer designs now)
// and the active designer with its environment, which hands out palette
// items of classes, shows help on a class and raises the two package events.
// Reached through IComponentDesigner, an interface of our own making that
// stands for the IDE's unit-level functions ActiveRoot and ActiveDesigner.
#pragma once

#include <string>

#include "Events.h"
#include "Exception.h"
#include "Interface.h"
#include "ToolsAPI.h"

namespace quz {
class TCanvas;
struct TClassInfo;
using TClass = const TClassInfo*;
}  // namespace quz

namespace quz::ide {

// Painting a palette glyph. `flag` is passed on as the IDE's painting
// interface takes it (the expert passes 1).
class IPalettePaint : public IInterface {
 public:
  static constexpr TGUID IID{"{D9BAD01A-99D9-4661-A470-90C7BC743DC9}"};
  virtual void Paint(TCanvas* canvas, int x, int y, int flag) = 0;
};

// A class's item on the component palette.
class IPaletteItem : public IInterface {
 public:
  static constexpr TGUID IID{"{F9D448F1-50BC-11D1-9FB5-0020AF3D82DA}"};
};

// Raised by GetPaletteItem for a class the palette does not hold.
class EDesignError : public Exception {
 public:
  using Exception::Exception;
};

class IDesignEnvironment {
 public:
  // The palette item of `cls`; raises EDesignError when it has none.
  virtual Ptr<IPaletteItem> GetPaletteItem(TClass cls) = 0;
  // Shows the IDE's help on a class name.
  virtual void ShowHelp(const std::string& class_name) = 0;
  // Raised after design packages were loaded, and after they were unloaded.
  virtual TEvent& PackagesLoaded() = 0;
  virtual TEvent& PackagesUnloaded() = 0;

 protected:
  virtual ~IDesignEnvironment() = default;
};

class IDesigner : public IInterface {
 public:
  static constexpr TGUID IID{"{93F3FCBC-BD5C-11D1-AA26-00C04FB17A72}"};
  virtual IDesignEnvironment* Environment() = 0;
};

// The root being designed.
class IRoot : public IInterface {
 public:
  static constexpr TGUID IID{"{7ED7BF2D-E349-11D3-AB4A-00C04FB17A72}"};
  // The root component instance (a form, data module or frame of the user's
  // own class, whose ClassParent is TForm, TDataModule or TFrame).
  virtual TComponent* Root() = 0;
  virtual Ptr<IOTAFormEditor> GetFormEditor() = 0;
};

// Our own identifier: the IDE's unit functions as an interface.
class IComponentDesigner : public IInterface {
 public:
  static constexpr TGUID IID{"{6D1B7A40-3E0C-4C6B-9A51-2F0B7E9C5A01}"};
  // Empty when nothing is designed.
  virtual Ptr<IRoot> ActiveRoot() = 0;
  // Empty when no designer is active.
  virtual Ptr<IDesigner> ActiveDesigner() = 0;
};

// The unit functions, as packages call them.
inline Ptr<IRoot> ActiveRoot() {
  auto designer = Supports<IComponentDesigner>(BorlandIDEServices);
  return designer ? designer->ActiveRoot() : Ptr<IRoot>();
}
inline Ptr<IDesigner> ActiveDesigner() {
  auto designer = Supports<IComponentDesigner>(BorlandIDEServices);
  return designer ? designer->ActiveDesigner() : Ptr<IDesigner>();
}

}  // namespace quz::ide
