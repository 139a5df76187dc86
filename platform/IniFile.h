// Profile (INI) files edited the way the Windows profile functions edit them:
// sections and keys found case-insensitively, new keys appended to their
// section, existing keys replaced in place, everything else left line for line.
// Changes stay in memory until Save(), which replaces the file all at once.
// The grammar is written down in docs/ini-files.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

namespace quz {

// A profile file that cannot be read, parsed into lines or written; the
// message names the file.
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class IniFile {
 public:
  // Reads `path`; a missing file is an empty one (it is created on Save).
  // Text in an encoding the editor does not handle (UTF-16 or UTF-32, with or
  // without a byte order mark) is refused with EIniFileException naming the
  // file. A UTF-8 byte order mark is kept.
  explicit IniFile(std::filesystem::path path);
  // A file's content without a file behind it; Save() is refused. Refuses
  // UTF-16 and UTF-32 text as the constructor does.
  static IniFile FromText(std::string_view text);

  const std::filesystem::path& Path() const { return path_; }

  // The first section named `section`, the first entry named `key` in it. A
  // value in matching single or double quotes reads without them.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // Decimal (with sign) or hexadecimal ("$1F", "0x1F"); anything else, and a
  // value outside 32 bits, reads as `fallback`.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
  bool SectionExists(std::string_view section) const;
  // Entry names of the first section of that name, in file order.
  std::vector<std::string> Keys(std::string_view section) const;

  // Replaces the value of an existing entry in place, or appends the entry
  // after the last entry of the section, or appends the section at the end of
  // the file. Names or values that would break the line structure (line
  // breaks, "]" in a section name, "=" in a key, empty names) throw.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  // Removes the entry from every section of that name; false when none had it.
  bool DeleteKey(std::string_view section, std::string_view key);
  // Removes every section of that name: header, entries and blank lines.
  // Comment lines inside stay. False when there was no such section.
  bool EraseSection(std::string_view section);

  // The file as it will be written: untouched lines byte for byte, each with
  // its own line break; a file whose last line had no line break still ends
  // without one.
  std::string Text() const;
  bool Modified() const { return modified_; }
  // Writes the changes, if any. Refuses (EIniFileException naming the file)
  // when the file on disk no longer holds what was read from it.
  void Save();

 private:
  enum class Kind { kBlank, kComment, kSection, kEntry, kOther };
  struct Line {
    std::string raw;  // without its line break
    std::string eol;  // "\r\n", "\n", or "" for a last line without one
    Kind kind = Kind::kOther;
    std::string name;   // section name or entry key, trimmed
    std::string value;  // entry value, trimmed
  };

  IniFile() = default;
  void Parse(std::string_view text);
  static Line MakeLine(std::string raw, std::string eol);
  // Index of the header of the first section named `section`, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the last line belonging to the section whose header is at `header`.
  size_t SectionEnd(size_t header) const;
  size_t FindEntry(size_t header, std::string_view key) const;
  void EnsureLastLineEnds();

  std::filesystem::path path_;
  bool has_file_ = false;
  std::optional<std::string> on_disk_;  // what Save() expects to find
  std::string bom_;
  std::string eol_ = "\r\n";  // line break for new lines: the file's own
  std::vector<Line> lines_;
  bool final_break_ = true;  // false: the text read ended without a line break
  bool modified_ = false;
};

}  // namespace quz
