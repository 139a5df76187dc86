// The registry as a program of the class library reaches it: one registry
// per process (the host sets it: a Wine prefix's files or one in memory),
// and TRegistry, which opens a key below a root and reads and writes values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Registry.h"

namespace quz {

// The process's registry; nullptr until a host sets it. It stays the host's.
Registry* SystemRegistry();
void SetSystemRegistry(Registry* registry);

class TRegistry {
 public:
  TRegistry();
  ~TRegistry();
  RegRoot RootKey() const noexcept { return root_; }
  void SetRootKey(RegRoot root) noexcept { root_ = root; }

  // Opens `key` below the root, creating it when asked; false when it does not
  // exist (or cannot be made) or there is no system registry.
  bool OpenKey(std::string_view key, bool can_create);
  void CloseKey();
  bool KeyOpen() const noexcept { return key_ != nullptr; }
  // ERegistryException when no key is open or the value is missing or of
  // another type ("Invalid data type for 'X'").
  int32_t ReadInteger(std::string_view name) const;
  // As the class library's: a missing value reads as an empty string; one
  // of another type raises as above.
  std::string ReadString(std::string_view name) const;
  bool ReadBool(std::string_view name) const { return ReadInteger(name) != 0; }
  void WriteInteger(std::string_view name, int32_t value);
  void WriteString(std::string_view name, std::string_view value);
  void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
  bool ValueExists(std::string_view name) const;
  bool DeleteValue(std::string_view name);

 private:
  RegistryKey& Open() const;
  RegRoot root_ = RegRoot::kCurrentUser;
  std::unique_ptr<RegistryKey> key_;
};

}  // namespace quz
