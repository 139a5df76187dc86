// The palette configuration dialog ("Palette Properties"), run by the main
// form's action "ComponentPaletteCommand": reorder the tabs, hide tools. The
// edits are made on a copy and applied to the palette on OK.
#pragma once

#include <optional>

namespace quz::idehost {

class TPaletteControl;

// Runs the dialog modally (through the class library's modal hook when one is
// set). With `answer` set the dialog is built but not shown and answers OK
// (true) or Cancel (false) at once, so that tests never block. True when the
// dialog was confirmed.
bool RunPaletteDialog(TPaletteControl& palette, std::optional<bool> answer);

}  // namespace quz::idehost
