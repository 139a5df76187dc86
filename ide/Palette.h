// The palette internals a package reaches by name: the application's
// component "AppBuilder" (the IDE main window) with its components
// "TabControl" (a TTabControl: tab captions, index, change handler) and
// "Palette", whose published properties give the tools of the shown tab;
// the main form's menu items and its palette configuration action.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"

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

// What a host's palette control answers for its published properties.
struct TPaletteAccess {
  std::function<int()> selected_index;  // -1: the arrow
  std::function<void(int)> set_selected_index;
  std::function<int()> tool_count;
  std::function<std::string()> selected_tool_name;
  std::function<TComponent*()> selector;
};

// The palette's published properties, with the names and kinds packages read
// them by, over a host's answers; the host's control publishes each.
inline std::vector<TPropInfo> PaletteProperties(TPaletteAccess access) {
  std::vector<TPropInfo> props(4);
  props[0].name = kPropSelectedIndex;
  props[0].kind = TTypeKind::tkInteger;
  props[0].get_ord = [get = access.selected_index] { return static_cast<int64_t>(get()); };
  props[0].set_ord = [set = access.set_selected_index](int64_t value) {
    set(static_cast<int>(value));
  };
  props[1].name = kPropPalToolCount;
  props[1].kind = TTypeKind::tkInteger;
  props[1].get_ord = [get = access.tool_count] { return static_cast<int64_t>(get()); };
  props[2].name = kPropSelectedToolName;
  props[2].kind = TTypeKind::tkString;
  props[2].get_str = std::move(access.selected_tool_name);
  props[3].name = kPropSelector;
  props[3].kind = TTypeKind::tkClass;
  props[3].get_obj = std::move(access.selector);
  return props;
}

}  // namespace quz::ide
