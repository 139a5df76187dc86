// The palette internals a package reaches by name: the application's
// component "AppBuilder" (the IDE main window) with its components
// "TabControl" (a TTabControl: tab captions, index, change handler) and
// "Palette", whose published properties give the tools of the shown tab;
// the main form's menu items and its palette configuration action.
#pragma once

namespace quz::ide {

inline constexpr const char* kAppBuilder = "AppBuilder";
inline constexpr const char* kTabControl = "TabControl";
inline constexpr const char* kPalette = "Palette";
// Published properties of "Palette".
inline constexpr const char* kPropSelectedIndex = "SelectedIndex";        // ordinal, read/write
inline constexpr const char* kPropPalToolCount = "PalToolCount";          // ordinal, read
inline constexpr const char* kPropSelectedToolName = "SelectedToolName";  // string, read
inline constexpr const char* kPropSelector = "Selector";                  // object: the arrow
// Named components of the IDE main form.
inline constexpr const char* kViewsMenu = "ViewsMenu";
inline constexpr const char* kViewObjInspItem = "ViewObjInspItem";
inline constexpr const char* kComponentPaletteCommand = "ComponentPaletteCommand";
// Each version's settings key below HKEY_CURRENT_USER and its list of
// packages loaded at start.
inline constexpr const char* kBaseKey5 = "Software\\Borland\\Delphi\\5.0";
inline constexpr const char* kBaseKey6 = "Software\\Borland\\Delphi\\6.0";
inline constexpr const char* kBaseKey7 = "Software\\Borland\\Delphi\\7.0";
inline constexpr const char* kKnownPackages = "Known Packages";

}  // namespace quz::ide
