// Where things are on Windows: this program's own file, and a library as the
// loader's search path finds it. Windows builds only.
#pragma once

#include <filesystem>
#include <string>

namespace quz {

// The full path of the running program's file; empty when the system cannot
// tell.
std::filesystem::path ProgramPath();

// The file the system's search path (the program's folder, the current folder,
// the system folders, PATH) finds for a library name, as UTF-8; empty when it
// finds none. Nothing is loaded.
std::string SearchLibraryPath(const std::string& library_name);

}  // namespace quz
