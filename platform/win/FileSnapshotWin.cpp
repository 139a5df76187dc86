// Whole-file reads and temporary-file-then-replace on Win32 (FileSnapshot.cpp
// is the POSIX one). Knows nothing about what the files hold.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The header names the ANSI or wide ReplaceFile; ours is the library's.
#undef ReplaceFile

#include <atomic>
#include <string>

#include "Exception.h"
#include "FileSnapshot.h"
#include "WinText.h"

namespace quz {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const char* what, const fs::path& path, DWORD error) {
  throw Exception(std::string(what) + " " + Utf8FromWide(path.native()) + ": " +
                  SystemErrorText(error));
}

// Closes a file handle on every way out.
class THandleGuard {
 public:
  explicit THandleGuard(HANDLE handle) : handle_(handle) {}
  ~THandleGuard() { Close(); }
  THandleGuard(const THandleGuard&) = delete;
  THandleGuard& operator=(const THandleGuard&) = delete;
  HANDLE Get() const { return handle_; }
  // False when closing failed; the handle is gone either way.
  bool Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  THandleGuard file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    Fail("Unable to read", path, error);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr))
      Fail("Unable to read", path, GetLastError());
    if (read == 0) break;
    content.append(buffer, read);
  }
  return content;
}

void ReplaceFile(const fs::path& path, std::string_view content) {
  // Follow a symbolic link so that the link stays and its target is replaced.
  fs::path target = path;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
    fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  if (!existed) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) Fail("Unable to write to", path, error);
  }

  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // A name no other writer picks: this process, and a count within it.
  static std::atomic<unsigned> counter{0};
  const std::wstring suffix = L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1)) + L".tmp";
  const fs::path temporary = dir / (L"." + target.filename().native() + suffix);

  {
    THandleGuard file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) Fail("Unable to write to", path, GetLastError());
    auto abandon = [&](DWORD error) {
      file.Close();
      DeleteFileW(temporary.c_str());
      Fail("Unable to write to", path, error);
    };
    size_t done = 0;
    while (done < content.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 20));
      DWORD written = 0;
      if (!WriteFile(file.Get(), content.data() + done, chunk, &written, nullptr))
        abandon(GetLastError());
      done += written;
    }
    if (!FlushFileBuffers(file.Get())) abandon(GetLastError());
    if (!file.Close()) abandon(GetLastError());
  }

  // ReplaceFileW keeps the replaced file's attributes and security; a new
  // file simply takes the folder's.
  BOOL replaced = existed ? ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                          : MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  if (!replaced) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    Fail("Unable to write to", path, error);
  }
}

}  // namespace quz
