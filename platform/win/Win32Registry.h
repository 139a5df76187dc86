// The system's registry behind the Registry interface, through the Win32
// registry functions (RegOpenKeyEx and its relatives). Keys are opened for
// full access; a key that cannot be opened that way (missing, or refused to
// this user) is no key, so callers fall back as they would on any missing key.
// Names and texts are UTF-8 here and UTF-16 in the registry. Windows builds
// only; WineRegistry.h is the Linux counterpart over a Wine prefix's files.
#pragma once

#include <memory>
#include <string_view>

#include "Registry.h"

namespace quz {

struct Win32RegistryOptions {
  // Open keys in the 32-bit view, where a 32-bit IDE keeps the Software key
  // of HKEY_LOCAL_MACHINE (below Wow6432Node when seen from a 64-bit program). A 32-bit
  // program sees that view anyway; a 64-bit build would otherwise miss it.
  bool wow64_32bit_view = true;
};

class Win32Registry : public Registry {
 public:
  explicit Win32Registry(Win32RegistryOptions options = {});

  // Without `create` any failure to open gives nullptr; with it a failure
  // throws ERegistryException with the system's reason.
  std::unique_ptr<RegistryKey> OpenKey(RegRoot root, std::string_view path, bool create) override;
  // Changes are the system's as soon as they are made; nothing to flush.

 private:
  Win32RegistryOptions options_;
};

}  // namespace quz
