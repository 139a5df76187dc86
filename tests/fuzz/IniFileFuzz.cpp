// libFuzzer target for the profile file editor (platform/IniFile). Any text
// is either refused with EIniFileException or read; read, it gives back its
// bytes unchanged. Then one edit: replacing an existing key's value changes
// that key's line and no other; a new key adds one line to its section; a new
// section adds lines only at the end. Whatever was written reads back.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IniFile.h"

namespace {

using quz::IniFile;

[[noreturn]] void Finding() { std::abort(); }

// Lines with their line breaks; the last may lack one.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

// A line without its break (LF or CR LF; a CR alone is no break).
std::string_view Content(std::string_view line) {
  if (line.empty() || line.back() != '\n') return line;
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value a written text reads back as: trimmed, matching quotes removed.
std::string ReadBack(std::string_view value) {
  value = TrimBlanks(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The section names the headers of the text spell, in order.
std::vector<std::string> Sections(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    const std::string_view text = TrimBlanks(Content(line));
    if (text.empty() || text.front() != '[') continue;
    const size_t close = text.find(']');
    names.emplace_back(
        TrimBlanks(text.substr(1, close == std::string_view::npos ? close : close - 1)));
  }
  return names;
}

bool HasBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// A section or key name the editor writes: not empty, not padded, one line,
// without the character that would end it early, and no key that reads as a
// header or a comment.
bool WritableName(std::string_view name, std::string_view forbidden) {
  if (name.empty() || TrimBlanks(name) != name || HasBreak(name)) return false;
  if (name.find_first_of(forbidden) != std::string_view::npos) return false;
  return forbidden != "=" || (name.front() != '[' && name.front() != ';');
}

// Old lines equal new lines apart from a last old line without a line break
// that gained one (the editor ends it before appending).
bool SameOrEnded(const std::string& old_line, const std::string& new_line, bool last) {
  if (old_line == new_line) return true;
  if (!last || Content(old_line) != old_line || new_line.compare(0, old_line.size(), old_line) != 0)
    return false;
  const std::string_view added = std::string_view(new_line).substr(old_line.size());
  return added == "\n" || added == "\r\n";
}

}  // namespace

// Input: an edit kind, a section pick and a key pick (one byte each), the
// value text up to a NUL byte, then the profile text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int kind = data[0] % 3;
  const size_t section_pick = data[1];
  const size_t key_pick = data[2];
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const size_t nul = rest.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string value(rest.substr(0, nul));
  const std::string_view text = rest.substr(nul + 1);

  std::optional<IniFile> ini;
  try {
    ini.emplace(IniFile::FromText(text));
  } catch (const quz::EIniFileException&) {
    return 0;
  }
  if (ini->Text() != text) Finding();

  // A UTF-8 byte order mark stays where it is and is no part of a line.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const size_t bom = text.substr(0, 3) == kBom ? 3 : 0;
  const std::vector<std::string> before = Lines(text.substr(bom));
  const std::vector<std::string> sections = Sections(before);
  std::string section;
  std::string key;
  if (kind == 2 || sections.empty()) {
    section = "fuzz section " + std::to_string(section_pick);
    if (ini->SectionExists(section)) return 0;
  } else {
    section = sections[section_pick % sections.size()];
    if (section.empty() || !ini->SectionExists(section)) return 0;
  }
  const std::vector<std::string> keys = ini->Keys(section);
  const bool replace = kind == 0 && !keys.empty();
  if (replace) {
    key = keys[key_pick % keys.size()];
  } else {
    key = "FuzzKey" + std::to_string(key_pick);
    if (ini->Read(section, key)) return 0;
  }
  const std::optional<std::string> old_value = ini->Read(section, key);

  try {
    ini->WriteString(section, key, value);
  } catch (const quz::Exception& e) {
    // Only a value that would break the line structure is refused here, or
    // a name read from the file that the editor would not write (an empty
    // key, one holding a lone CR, which the reader keeps inside its line).
    if (!HasBreak(value) && WritableName(key, "=") && WritableName(section, "]")) {
      std::fprintf(stderr, "refused: %s\n", e.what());
      Finding();
    }
    if (ini->Text() != text) Finding();
    return 0;
  }
  if (HasBreak(value)) Finding();
  if (ini->Read(section, key) != ReadBack(value)) Finding();

  const std::string after_text = ini->Text();
  if (std::string_view(after_text).substr(0, bom) != text.substr(0, bom)) Finding();
  const std::vector<std::string> after = Lines(std::string_view(after_text).substr(bom));
  const std::string written = key + "=" + value;
  if (replace) {
    // One line, the key's, now reads key=value with its own line break.
    if (after.size() != before.size()) Finding();
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] == after[i]) continue;
      ++changed;
      // The first entry of the key, which may spell it in another case.
      const std::string_view line = Content(after[i]);
      if (line.size() != written.size() || !SameName(line.substr(0, key.size()), key) ||
          line.substr(key.size()) != written.substr(key.size()))
        Finding();
      if (after[i].substr(Content(after[i]).size()) != before[i].substr(Content(before[i]).size()))
        Finding();
    }
    if (changed > 1) Finding();
    if (changed == 0 && ReadBack(value) != old_value) Finding();
  } else if (kind != 2 && !sections.empty()) {
    // One line inserted, key=value; the rest as before.
    if (after.size() != before.size() + 1) Finding();
    bool found = false;
    for (size_t at = 0; at < after.size() && !found; ++at) {
      if (Content(after[at]) != written) continue;
      found = true;
      for (size_t i = 0; i < before.size() && found; ++i)
        found = SameOrEnded(before[i], after[i < at ? i : i + 1], i + 1 == before.size());
    }
    if (!found) Finding();
  } else {
    // The old lines, then a blank line unless the file was empty, the header
    // and the entry.
    const size_t added = before.empty() ? 2 : 3;
    if (after.size() != before.size() + added) Finding();
    for (size_t i = 0; i < before.size(); ++i)
      if (!SameOrEnded(before[i], after[i], i + 1 == before.size())) {
        std::fprintf(stderr, "line %zu was [%s], is [%s]\n", i, before[i].c_str(),
                     after[i].c_str());
        Finding();
      }
    if (added == 3 && !Content(after[before.size()]).empty()) Finding();
    if (Content(after[after.size() - 2]) != "[" + section + "]") Finding();
    if (Content(after.back()) != written) Finding();
  }
  // The edited text reads again, as written.
  const IniFile again = IniFile::FromText(after_text);
  if (again.Text() != after_text || again.Read(section, key) != ReadBack(value)) Finding();
  return 0;
}
