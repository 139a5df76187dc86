// Drive-letter and case-insensitive mapping of Windows paths into a Wine
// prefix. Reading or writing the files is left to the callers.
#include "WinPath.h"

#include <system_error>
#include <vector>

#include "Registry.h"

namespace quz {

namespace fs = std::filesystem;

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The entry of `dir` that is `part` apart from letter case; `part` itself
// when it exists as spelt or when nothing matches.
std::string MatchPart(const fs::path& dir, const std::string& part) {
  std::error_code ec;
  if (fs::exists(dir / part, ec)) return part;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (SameName(name, part)) return name;
  }
  return part;
}

}  // namespace

fs::path MapWindowsPath(const fs::path& prefix, std::string_view path) {
  std::string_view rest = path;
  // The Win32 long-path form "\\?\C:\..." names the same file.
  if (rest.substr(0, 4) == "\\\\?\\") rest.remove_prefix(4);
  if (rest.size() < 3 || !IsLetter(rest[0]) || rest[1] != ':' ||
      (rest[2] != '\\' && rest[2] != '/')) {
    throw EWinPathError("Not an absolute path on a drive: " + std::string(path));
  }
  char letter = static_cast<char>(FoldCase(std::string(1, rest[0]))[0]);
  rest.remove_prefix(3);

  std::error_code ec;
  fs::path drive = prefix / "dosdevices" / (std::string(1, letter) + ":");
  if (!fs::exists(drive, ec)) {
    if (letter != 'c')
      throw EWinPathError("Drive " + std::string(1, letter) + ": is not mapped in " +
                          prefix.string());
    drive = prefix / "drive_c";
  }

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string part(rest.substr(start, end - start));
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }

  fs::path result = drive;
  for (const std::string& part : parts) result /= MatchPart(result, part);
  return result;
}

}  // namespace quz
