// Loading, binding and freeing of the client library. Every entry of the
// level's table must be present: a client of another level is refused whole
// rather than failing later at the first call it cannot serve.
#include "XoQuzBase.h"

#include <cstdint>
#include <mutex>

#include "Exception.h"
#include "Format.h"
#include "XoQuzErrors.h"

namespace quz {

std::string DefaultLibraryName() { return "gds32.dll"; }

TQuzBaseLibrary::~TQuzBaseLibrary() { Unload(); }

bool TQuzBaseLibrary::Loaded() const {
  // Module handles at or below 32 were the Win32 loader's error codes.
  return reinterpret_cast<uintptr_t>(lib_handle_) > 32;
}

bool TQuzBaseLibrary::Load(const std::string& library_name) {
  std::lock_guard guard(lib_lock_);
  if (Loaded()) return true;
  lib_handle_ = LoadModule(library_name);
  if (!Loaded()) {
    lib_handle_ = kNoModule;
    throw Exception(Format(msg::kCantLoadLibrary, library_name.c_str()));
  }
  bool complete = true;
  for (size_t i = 0; i < kEntryCount; ++i) {
    entries_[i] = FindSymbol(lib_handle_, kEntryNames[i]);
    complete = complete && entries_[i] != nullptr;
  }
  if (!complete) {
    Unload();
    throw Exception(msg::kIncorrectVersion);
  }
  return true;
}

bool TQuzBaseLibrary::Unload() {
  std::lock_guard guard(lib_lock_);
  if (!Loaded()) return true;
  const bool freed = FreeModule(lib_handle_);
  lib_handle_ = kNoModule;
  ClearEntries();
  return freed;
}

void* TQuzBaseLibrary::ReplaceEntry(std::string_view name, void* address) {
  const size_t index = EntryIndex(name);
  if (index >= kEntryCount)
    throw Exception(Format("Entry %.*s is not bound at this level", static_cast<int>(name.size()),
                           name.data()));
  std::lock_guard guard(lib_lock_);
  void* previous = entries_[index];
  entries_[index] = address;
  return previous;
}

void TQuzBaseLibrary::ClearEntries() { entries_.fill(nullptr); }

}  // namespace quz
