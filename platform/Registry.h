// The registry as the installer and the cleaner see it: root keys, keys opened
// with or without creating them, typed values, value listing and deletion.
// Registry is the interface; MemoryRegistry keeps everything in memory for the
// unit tests. The Wine-prefix backend lives in WineRegistry.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

namespace quz {

// A registry operation that failed: a value of the wrong type, a value that is
// missing, a file that could not be read or written.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

enum class RegRoot { kLocalMachine, kCurrentUser };

// Value types with the numbers the registry itself uses.
enum RegType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
};

// One value's data. String kinds (kRegSz, kRegExpandSz, kRegMultiSz) keep their
// text in UTF-8 without the terminating zero (a multi-string keeps its inner
// zeros); kRegDword keeps `number`; every other type keeps its raw bytes.
struct RegValue {
  uint32_t type = kRegNone;
  std::string text;
  uint32_t number = 0;
  std::vector<uint8_t> bytes;

  static RegValue String(std::string s, uint32_t type = kRegSz);
  static RegValue Dword(uint32_t n);
  static RegValue Binary(std::vector<uint8_t> b, uint32_t type = kRegBinary);
  bool IsString() const { return type == kRegSz || type == kRegExpandSz; }
  bool operator==(const RegValue&) const = default;
};

// An opened key. Values are named case-insensitively; the empty name is the
// key's default value.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  virtual std::optional<RegValue> Read(std::string_view name) const = 0;
  virtual void Write(std::string_view name, const RegValue& value) = 0;
  // False when there was no such value.
  virtual bool DeleteValue(std::string_view name) = 0;
  // The names of all values, in the key's own order.
  virtual std::vector<std::string> ValueNames() const = 0;

  bool ValueExists(std::string_view name) const { return Read(name).has_value(); }
  // Throws ERegistryException when the value is missing or holds no string
  // (a plain or an expandable string both read as text).
  std::string ReadString(std::string_view name) const;
  // Throws ERegistryException when the value is missing or is not a DWORD.
  int32_t ReadInteger(std::string_view name) const;
  void WriteString(std::string_view name, std::string_view text);
  void WriteInteger(std::string_view name, int32_t n);
};

class Registry {
 public:
  virtual ~Registry() = default;

  // Opens `path` (separated by backslashes; a leading backslash is allowed)
  // below `root`. Without `create` a missing key gives nullptr; with it the
  // key and its missing parents are made.
  virtual std::unique_ptr<RegistryKey> OpenKey(RegRoot root, std::string_view path,
                                               bool create) = 0;
  // Makes the changes made so far durable. The memory backend has nothing to
  // do; a file backend writes its files.
  virtual void Flush() {}
};

// ASCII case folding, which is how the registry compares key and value names
// in practice (the names we deal with are ASCII).
std::string FoldCase(std::string_view s);
bool SameName(std::string_view a, std::string_view b);
// Splits a backslash path into its non-empty parts.
std::vector<std::string> SplitKeyPath(std::string_view path);

// The registry in memory. Keys keep their values in the order first written.
class MemoryRegistry : public Registry {
 public:
  struct KeyData {
    std::vector<std::pair<std::string, RegValue>> values;
  };

  MemoryRegistry();
  ~MemoryRegistry() override;
  std::unique_ptr<RegistryKey> OpenKey(RegRoot root, std::string_view path, bool create) override;
  bool KeyExists(RegRoot root, std::string_view path) const;

 private:
  // Keyed by root and the folded path with single backslashes; a key shared by
  // every handle opened on it.
  std::map<std::pair<RegRoot, std::string>, std::shared_ptr<KeyData>> keys_;
};

}  // namespace quz
