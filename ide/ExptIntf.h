// The version-5 library interfaces: the add-in notifier an expert derives
// from, told of file and package events, and DelphiIDE and CompLib, which
// stand for the version-5 IDE's tool services (notifiers, palette glyphs and
// help on a class) and component library (the active form). DelphiIDE and
// CompLib carry identifiers of our own making.
#pragma once

#include <string>

#include "Interface.h"
#include "ToolsAPI.h"

namespace quz {
class TCanvas;
class TWinControl;
struct TClassInfo;
using TClass = const TClassInfo*;
}  // namespace quz

namespace quz::ide {

// File notification codes of interest to an expert.
inline constexpr int fnPackageInstalled = 12;
inline constexpr int fnPackageUninstalled = 13;

class TIAddInNotifier {
 public:
  virtual ~TIAddInNotifier() = default;
  virtual void FileNotification(int code, const std::string& file_name, bool& cancel) = 0;
  virtual void EventNotification(int code, bool& cancel) = 0;
};

class IDelphiIDE : public IInterface {
 public:
  static constexpr TGUID IID{"{6D1B7A40-3E0C-4C6B-9A51-2F0B7E9C5A05}"};
  // The notifier stays the caller's; false when it was (not) registered.
  virtual bool AddNotifier(TIAddInNotifier* notifier) = 0;
  virtual bool RemoveNotifier(TIAddInNotifier* notifier) = 0;
  // Paints the palette glyph of `cls`; raises when the palette has none.
  virtual void PaintPaletteGlyph(TClass cls, TCanvas* canvas, int x, int y) = 0;
  virtual void ShowHelp(const std::string& class_name) = 0;
};

class ICompLib : public IInterface {
 public:
  static constexpr TGUID IID{"{6D1B7A40-3E0C-4C6B-9A51-2F0B7E9C5A06}"};
  // The class name of the active form; raises when no form is active.
  virtual std::string GetActiveFormClassName() = 0;
  // The active form's designer window, nullptr when none.
  virtual TWinControl* GetActiveFormWindow() = 0;
};

inline Ptr<IDelphiIDE> DelphiIDE() { return Supports<IDelphiIDE>(BorlandIDEServices); }
inline Ptr<ICompLib> CompLib() { return Supports<ICompLib>(BorlandIDEServices); }

}  // namespace quz::ide
