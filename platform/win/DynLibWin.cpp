// LoadLibrary/GetProcAddress binding of the module seam (DynLib.cpp is the
// dlopen one). Names are UTF-8 and reach the wide loader functions.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The header defines FreeModule as a macro for FreeLibrary; ours is the
// library's.
#undef FreeModule

#include "DynLib.h"
#include "WinText.h"

namespace quz {

namespace {
thread_local std::string last_load_error;
}

ModuleHandle LoadModule(const std::string& file_name) {
  if (file_name.empty()) {
    last_load_error = "empty library name";
    return kNoModule;
  }
  // A missing dependency of the module must fail the call, not stop the
  // host's process with a message box.
  DWORD previous_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
  HMODULE module = LoadLibraryW(WideFromUtf8(file_name).c_str());
  const DWORD error = GetLastError();
  SetThreadErrorMode(previous_mode, nullptr);
  if (module == nullptr) last_load_error = SystemErrorText(error);
  return reinterpret_cast<ModuleHandle>(module);
}

void* FindSymbol(ModuleHandle module, const char* name) {
  if (module == kNoModule) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool FreeModule(ModuleHandle module) {
  if (module == kNoModule) return false;
  return FreeLibrary(static_cast<HMODULE>(module)) != 0;
}

std::string ModulePath(const void* address) {
  if (address == nullptr) return {};
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module))
    return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return Utf8FromWide(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string LastLoadError() { return last_load_error; }

}  // namespace quz
