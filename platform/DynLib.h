// Dynamic loading of a shared library by file name and lookup of its exported
// symbols. This is the one seam between the client binding and the operating
// system's loader (dlopen here; a Windows build would use the Win32 loader).
#pragma once

#include <cstdint>
#include <string>

namespace quz {

// An opaque handle of a loaded module; kNoModule when nothing is loaded.
using ModuleHandle = void*;
inline constexpr ModuleHandle kNoModule = nullptr;

// Loads the module with the loader's usual search order. Returns kNoModule on
// failure (and for an empty name: the loader would hand out the main program).
ModuleHandle LoadModule(const std::string& file_name);

// The address of an exported symbol, or nullptr when the module lacks it.
void* FindSymbol(ModuleHandle module, const char* name);

// Frees a module; true on success.
bool FreeModule(ModuleHandle module);

// The full path of the loaded module that holds `address` (a function or
// variable of that module); empty when the loader cannot tell.
std::string ModulePath(const void* address);

// The loader's text for the last failure of LoadModule, for diagnostics.
std::string LastLoadError();

}  // namespace quz
