// Registry keys and values through the Win32 registry functions: value data
// converted between the registry's UTF-16 and the interface's UTF-8, typed as
// RegValue keeps them. The key handle is closed with its RegistryKey.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "Win32Registry.h"

#include <windows.h>

#include <string>
#include <vector>

#include "WinText.h"

namespace quz {

namespace {

// Turns each registry call's status into a value, a "not there" answer or an ERegistryException
// built here. OpenKey joins the path, opens or creates the key and hands the handle to a Win32Key,
// which then serves reads, writes, deletes and listings until it is destroyed. Data passes through
// ValueFromData on the way in and DataFromValue on the way out; the two must stay inverse, or a
// value read and written back would change.
[[noreturn]] void Fail(const std::string& what, LSTATUS status) {
  throw ERegistryException(what + ": " + SystemErrorText(static_cast<uint32_t>(status)));
}

// String data is UTF-16 in the registry. One terminating zero is dropped when
// read and added when written, so a multi-string keeps its inner zeros.
RegValue ValueFromData(DWORD type, const std::vector<BYTE>& data) {
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    // The division drops an odd trailing byte: 5 bytes give 2 units.
    std::wstring units(data.size() / sizeof(wchar_t), L'\0');
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // Only one zero goes: a multi-string stored as a, 0, b, 0, 0 is kept as a, 0, b, 0, and
    // writing adds the last zero again.
    if (!units.empty() && units.back() == L'\0') units.pop_back();
    return RegValue::String(Utf8FromWide(units), type);
  }
  // A REG_DWORD of any other length falls through and is kept as raw bytes under its own type. The
  // bytes 78 56 34 12 give 0x12345678; the top byte is widened first so that its shift cannot
  // reach a sign bit.
  if (type == REG_DWORD && data.size() == 4) {
    return RegValue::Dword(static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                 (static_cast<uint32_t>(data[3]) << 24)));
  }
  return RegValue::Binary(std::vector<uint8_t>(data.begin(), data.end()), type);
}

// Lays the value out as its type demands, low byte first: the text "A" becomes 41 00 00 00, and an
// empty text still yields the two bytes of its terminator.
std::vector<BYTE> DataFromValue(const RegValue& value) {
  std::vector<BYTE> data;
  if (value.type == kRegSz || value.type == kRegExpandSz || value.type == kRegMultiSz) {
    std::wstring units = WideFromUtf8(value.text);
    units.push_back(L'\0');
    for (wchar_t unit : units) {
      data.push_back(static_cast<BYTE>(unit & 0xFF));
      data.push_back(static_cast<BYTE>((unit >> 8) & 0xFF));
    }
  } else if (value.type == kRegDword) {
    for (int shift = 0; shift < 32; shift += 8)
      data.push_back(static_cast<BYTE>((value.number >> shift) & 0xFF));
  } else {
    data.assign(value.bytes.begin(), value.bytes.end());
  }
  return data;
}

// Owns an open key handle. Copying is deleted because two owners would close the same handle
// twice.
class Win32Key : public RegistryKey {
 public:
  Win32Key(HKEY key, std::string path) : key_(key), path_(std::move(path)) {}
  ~Win32Key() override { RegCloseKey(key_); }
  Win32Key(const Win32Key&) = delete;
  Win32Key& operator=(const Win32Key&) = delete;

  std::optional<RegValue> Read(std::string_view name) const override {
    const std::wstring wide = WideFromUtf8(name);
    std::vector<BYTE> data(256);
    for (;;) {
      DWORD type = REG_NONE;
      // The call overwrites size, so it is set from the buffer again on each pass.
      DWORD size = static_cast<DWORD>(data.size());
      const LSTATUS status =
          RegQueryValueExW(key_, wide.c_str(), nullptr, &type, data.data(), &size);
      if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
      if (status == ERROR_MORE_DATA) {
        // Doubling guarantees progress even if the value grows between calls: from 256 bytes, a
        // reported 300 gives 512 and a reported 1000 gives 1000.
        data.resize(std::max<size_t>(size, data.size() * 2));
        continue;
      }
      if (status != ERROR_SUCCESS) Fail("Unable to read '" + std::string(name) + "'", status);
      // Cuts the buffer to the bytes delivered; the leftover zeros would otherwise become part of
      // the value.
      data.resize(size);
      return ValueFromData(type, data);
    }
  }

  void Write(std::string_view name, const RegValue& value) override {
    const std::vector<BYTE> data = DataFromValue(value);
    const LSTATUS status =
        RegSetValueExW(key_, WideFromUtf8(name).c_str(), 0, value.type,
                       data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) Fail("Unable to write '" + std::string(name) + "'", status);
  }

  // An absent value is answered with false, not an exception, so deleting a name twice is
  // harmless.
  bool DeleteValue(std::string_view name) override {
    const LSTATUS status = RegDeleteValueW(key_, WideFromUtf8(name).c_str());
    if (status == ERROR_FILE_NOT_FOUND) return false;
    if (status != ERROR_SUCCESS) Fail("Unable to delete '" + std::string(name) + "'", status);
    return true;
  }

  std::vector<std::string> ValueNames() const override {
    DWORD count = 0, longest = 0;
    LSTATUS status = RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      &count, &longest, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) Fail("Unable to list the values of " + path_, status);
    std::vector<std::string> names;
    // The reported longest name leaves out the terminating zero, which the enumeration needs room
    // for.
    std::wstring name(longest + 1, L'\0');
    for (DWORD index = 0;; ++index) {
      // Goes in as the buffer's capacity and comes back as the name's length without its zero,
      // hence the reset on each pass.
      DWORD length = static_cast<DWORD>(name.size());
      status = RegEnumValueW(key_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status == ERROR_MORE_DATA) {
        // A value was added since the count was taken; ask again with room.
        name.resize(name.size() * 2);
        // Cancels the loop's increment so the same index is asked again; at index 0 the unsigned
        // value wraps and the increment brings it back to 0.
        --index;
        continue;
      }
      if (status != ERROR_SUCCESS) Fail("Unable to list the values of " + path_, status);
      names.push_back(Utf8FromWide(std::wstring_view(name.data(), length)));
    }
    return names;
  }

 private:
  HKEY key_;
  std::string path_;
};

}  // namespace

Win32Registry::Win32Registry(Win32RegistryOptions options) : options_(options) {}

std::unique_ptr<RegistryKey> Win32Registry::OpenKey(RegRoot root, std::string_view path,
                                                    bool create) {
  // The registry takes no leading backslash; the interface allows one.
  std::string joined;
  for (const std::string& part : SplitKeyPath(path)) {
    if (!joined.empty()) joined += '\\';
    joined += part;
  }
  // Any root other than kLocalMachine is taken as the current user's.
  HKEY root_key = root == RegRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const REGSAM access = KEY_ALL_ACCESS | (options_.wow64_32bit_view ? KEY_WOW64_32KEY : 0);
  const std::wstring wide = WideFromUtf8(joined);
  HKEY key = nullptr;
  LSTATUS status;
  if (create) {
    // An existing key is simply opened by this call, so create does not require that the key be
    // missing.
    status = RegCreateKeyExW(root_key, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                             nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) Fail("Unable to create key " + joined, status);
  } else {
    status = RegOpenKeyExW(root_key, wide.c_str(), 0, access, &key);
    if (status != ERROR_SUCCESS) return nullptr;
  }
  // From here the Win32Key closes the handle; the joined path is kept for its error messages.
  return std::make_unique<Win32Key>(key, joined);
}

}  // namespace quz
