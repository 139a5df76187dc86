// The desktop's "open" verb: a file opened with the program the desktop
// associates with it (xdg-open here).
#pragma once

#include <functional>
#include <string>

namespace quz {

// Starts the opener without waiting; false when it could not be started.
bool ShellOpen(const std::string& path);

// While set, ShellOpen calls the hook instead (tests).
void SetShellOpenHook(std::function<bool(const std::string& path)> hook);

}  // namespace quz
