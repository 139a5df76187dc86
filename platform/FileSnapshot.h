// Whole-file reads and all-or-nothing replacement of a file, shared by the
// profile files and the Wine registry files. Callers keep what they read and
// compare it with the disk before they replace, so a change made by someone
// else in between is refused rather than overwritten.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quz {

// The file's bytes, or nullopt when it does not exist. Any other failure
// throws Exception with a message that names the file.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Writes `content` to a temporary file beside `path` (beside the final target
// when `path` is a symbolic link), flushes it and renames it over the target,
// keeping an existing file's permission bits. The target is either left as it
// was or fully replaced. Failures throw Exception naming `path`.
void ReplaceFile(const std::filesystem::path& path, std::string_view content);

}  // namespace quz
