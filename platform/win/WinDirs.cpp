// Program and library locations through the system's module and search
// functions.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "WinDirs.h"

#include <windows.h>

#include "WinText.h"

namespace quz {

// Both lookups call the system with a growing buffer until the result fits, and return empty when
// the call answers 0. A result fits only if its length is below the buffer size.
std::filesystem::path ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    // A truncated call does not tell the size needed, so the buffer doubles: 260, 520, 1040.
    path.resize(path.size() * 2);
  }
}

std::string SearchLibraryPath(const std::string& library_name) {
  const std::wstring name = WideFromUtf8(library_name);
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = SearchPathW(nullptr, name.c_str(), L".dll",
                                     static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return std::string();
    if (length < found.size()) {
      found.resize(length);
      return Utf8FromWide(found);
    }
    // Unlike GetModuleFileNameW, SearchPathW reports the size it needs, so one retry normally
    // suffices.
    found.resize(length + 1);
  }
}

}  // namespace quz
