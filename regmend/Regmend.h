// The known-packages cleaner: removes the palette expert's package
// registrations (values whose data is exactly "Mirelo") from the known-package
// keys of four IDE versions in the current user's registry. The registry is
// handed in; Main.cpp opens the real one and writes it back.
#pragma once

#include "Registry.h"

namespace quz {

extern const char* const kKnownPackageKeys[4];
inline constexpr const char* kExpertDescription = "Mirelo";

// Cleans the keys in order. The first failure (a value that holds no string,
// a registry error) ends the cleaning where it stands, silently; what was
// deleted before stays deleted. Always returns the exit code 0.
int RunRegmend(Registry& registry);

}  // namespace quz
