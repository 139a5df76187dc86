// libFuzzer target for the Wine registry file reader and editor
// (platform/WineRegistry). Any text is refused with ERegistryException or
// read, and read it writes back byte for byte. Then one value is written,
// into a key of the file or a new one: the text the unit would write reads
// again with the value, the preamble and every other key keep their bytes, and
// every other key keeps its values. Deleting a value and creating a key are
// held to the same.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WineRegistry.h"

namespace {

using quz::RegValue;
using quz::WineRegFile;

[[noreturn]] void Finding() { std::abort(); }

std::string_view Content(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The text cut into the preamble and one block per key header, each block
// its header line and the lines after it up to the next header; a value's
// data continued after a trailing "\" stays with its value.
struct TBlocks {
  std::string Preamble;
  std::vector<std::string> Keys;
};

TBlocks Blocks(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  TBlocks blocks;
  std::string* into = &blocks.Preamble;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = Content(lines[i]);
    if (!line.empty() && line.front() == '[') {
      // Only a header line after the preamble's first line starts a key.
      if (i > 0) {
        blocks.Keys.emplace_back();
        into = &blocks.Keys.back();
      }
    }
    *into += lines[i];
    if (!line.empty() && (line.front() == '"' || line.front() == '@') && into != &blocks.Preamble)
      while (!line.empty() && line.back() == '\\' && i + 1 < lines.size()) {
        *into += lines[++i];
        line = Content(lines[i]);
      }
  }
  return blocks;
}

// The key path of a header block, as the unit reads it.
std::string PathOf(std::string_view block) {
  size_t pos = 1;
  return WineRegFile::Unescape(Content(block.substr(0, block.find('\n'))), pos, ']');
}

// Printable ASCII only, with the characters the escaping must handle.
std::string Printable(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    text += u >= 0x20 && u < 0x7F ? c : static_cast<char>("\"\\[]=@ x"[u % 8]);
  }
  return text;
}

}  // namespace

// Input: a key pick, a byte for the value kind (% 3: string, DWORD, binary)
// and the edit (/ 3 % 3: write, delete, create the key), the value name and
// data (each up to a NUL byte), then the registry text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t key_pick = data[0];
  const int kind = data[1] % 3;
  const int op = data[1] / 3 % 3;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto field = [&rest]() -> std::optional<std::string_view> {
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    const std::string_view value = rest.substr(0, nul);
    rest.remove_prefix(nul + 1);
    return value;
  };
  const auto name_bytes = field();
  const auto data_bytes = name_bytes ? field() : std::nullopt;
  if (!data_bytes) return 0;
  const std::string_view text = rest;

  std::optional<WineRegFile> file;
  try {
    file.emplace(WineRegFile::Parse(text));
  } catch (const quz::ERegistryException&) {
    return 0;
  }
  if (file->Text() != text) Finding();

  // corpus-winereg/winereg-no-final-break: a value written after a last line
  // without a line break was once glued onto that line and lost.

  const TBlocks before = Blocks(text);
  std::string key;
  if (!before.Keys.empty() && key_pick < 0xC0) {
    key = PathOf(before.Keys[key_pick % before.Keys.size()]);
    if (key.empty()) return 0;
  } else {
    key = "Software\\Fuzz\\Key" + std::to_string(key_pick);
    if (file->HasKey(key)) return 0;
  }
  const std::string name = Printable(*name_bytes);
  RegValue value;
  if (kind == 0) {
    value = RegValue::String(Printable(*data_bytes));
  } else if (kind == 1) {
    uint32_t number = 0;
    for (char c : *data_bytes) number = number * 31 + static_cast<unsigned char>(c);
    value = RegValue::Dword(number);
  } else {
    value = RegValue::Binary(std::vector<uint8_t>(data_bytes->begin(), data_bytes->end()));
  }

  // The values of every key as they were, to compare after the edit.
  std::vector<std::vector<std::pair<std::string, std::optional<RegValue>>>> values;
  for (const std::string& block : before.Keys) {
    const std::string path = PathOf(block);
    auto& list = values.emplace_back();
    for (const std::string& value_name : file->ValueNames(path))
      list.emplace_back(value_name, file->Read(path, value_name));
  }

  // The edit: write the value, delete it, or create the key.
  std::optional<RegValue> expected = value;
  if (op == 0) {
    file->Write(key, name, value, 1700000000);
  } else if (op == 1) {
    const bool had = file->Read(key, name).has_value();
    if (file->DeleteValue(key, name, 1700000000) != had) Finding();
    expected.reset();
  } else {
    expected = file->Read(key, name);
    file->CreateKey(key, 1700000000);
    if (!file->HasKey(key)) Finding();
  }
  if (file->Read(key, name) != expected) Finding();
  const std::string after_text = file->Text();
  std::optional<WineRegFile> again;
  try {
    again.emplace(WineRegFile::Parse(after_text));
  } catch (const quz::ERegistryException&) {
    Finding();
  }
  if (again->Text() != after_text) Finding();
  if (again->Read(key, name) != expected || (op == 2 && !again->HasKey(key))) {
    const auto read = again->Read(key, name);
    std::fprintf(stderr, "key [%s] name [%s] read %s\n%s\n", key.c_str(), name.c_str(),
                 read ? read->text.c_str() : "(none)", after_text.c_str());
    Finding();
  }

  // At most one key's block changed, or one new block at the end (its blank
  // separator line may end the block before it).
  const TBlocks after = Blocks(after_text);
  if (after.Preamble != before.Preamble && !(before.Keys.empty() && after.Keys.size() == 1))
    Finding();
  if (after.Keys.size() == before.Keys.size()) {
    size_t changed = 0;
    for (size_t i = 0; i < before.Keys.size(); ++i) changed += before.Keys[i] != after.Keys[i];
    if (changed > 1) Finding();
  } else if (after.Keys.size() == before.Keys.size() + 1) {
    for (size_t i = 0; i < before.Keys.size(); ++i) {
      const std::string& old_block = before.Keys[i];
      const std::string& new_block = after.Keys[i];
      if (old_block == new_block) continue;
      const bool separated = i + 1 == before.Keys.size() &&
                             (new_block == old_block + "\n" || new_block == old_block + "\n\n");
      if (!separated) Finding();
    }
  } else {
    Finding();
  }
  // Every other value reads as before: the edit wrote one name of one key.
  auto same_name = [&name](const std::string& other) {
    if (other.size() != name.size()) return false;
    for (size_t i = 0; i < other.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(other[i])) !=
          std::tolower(static_cast<unsigned char>(name[i])))
        return false;
    return true;
  };
  for (size_t i = 0; i < before.Keys.size(); ++i) {
    const std::string path = PathOf(before.Keys[i]);
    for (const auto& [value_name, old_value] : values[i])
      if (!same_name(value_name) && again->Read(path, value_name) != old_value) Finding();
  }
  return 0;
}
