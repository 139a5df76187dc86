// The cleaning walk over the known-package keys. Opening and saving the
// registry are the caller's.
#include "Regmend.h"

#include <memory>
#include <string>
#include <vector>

namespace quz {

const char* const kKnownPackageKeys[4] = {
    "Software\\Borland\\C++Builder\\5.0\\Known Packages",
    "Software\\Borland\\C++Builder\\6.0\\Known Packages",
    "Software\\Borland\\Delphi\\5.0\\Known Packages",
    "Software\\Borland\\Delphi\\6.0\\Known Packages",
};

int RunRegmend(Registry& registry) {
  try {
    for (const char* path : kKnownPackageKeys) {
      std::unique_ptr<RegistryKey> key = registry.OpenKey(RegRoot::kCurrentUser, path, false);
      if (!key) continue;
      // Deleting while walking the live list would skip the value after each
      // deleted one; the snapshot is walked instead.
      const std::vector<std::string> names = key->ValueNames();
      for (const std::string& name : names) {
        if (key->ReadString(name) == kExpertDescription) key->DeleteValue(name);
      }
    }
  } catch (const Exception&) {
    // The cleaner reports nothing; the run just ends here.
  }
  return 0;
}

}  // namespace quz
