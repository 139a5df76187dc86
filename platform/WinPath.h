// Windows paths, as the registry of a Wine prefix holds them, turned into the
// Unix paths of the same files. Drive letters go through the prefix's
// dosdevices links (drive_c for C: when the link is missing); each part of the
// path is matched case-insensitively against what is on disk, as Windows would.
#pragma once

#include <filesystem>
#include <string_view>

#include "Exception.h"

namespace quz {

// A path that names no file of the prefix: no drive letter, a network path, a
// drive the prefix does not map.
class EWinPathError : public Exception {
 public:
  using Exception::Exception;
};

// "C:\Program Files\x.ini" under prefix P becomes P/drive_c/Program Files/x.ini
// (or wherever P/dosdevices/c: leads). "." and ".." are resolved within the
// drive, as Windows resolves them. Parts that do not exist yet (a file still to
// be created) keep the spelling given.
std::filesystem::path MapWindowsPath(const std::filesystem::path& prefix, std::string_view path);

}  // namespace quz
