// libFuzzer target for the database parameter block builder (BuildDPB). The
// input is a separator choice and then name=value pieces, where a piece may
// name a table entry by number (so that every kind is reached) or spell its
// own name. The block must be well formed (version byte 1, then items of a
// code from the table, a length byte where the code's kind has a value and
// that many bytes, walking exactly to the end), and its items must be,
// in order, those the pieces ask for: each known name with a usable value,
// with the value's bytes (numbers in the shortest of 1, 2 or 4 bytes, texts
// cut at 255).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "XoQuzLib.h"

namespace {

using namespace quz;

[[noreturn]] void Finding() { std::abort(); }

struct TItem {
  uint8_t Code = 0;
  std::string Value;  // the bytes after the length byte; empty for dpkNone
  bool operator==(const TItem&) const = default;
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// A decimal integer with an optional sign, nothing else, within 32 bits,
// leading zeros allowed (corpus-dpb/dpb-leading-zeros: "num_buffers=
// 000000000075" was once dropped).

std::optional<int64_t> Integer(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > (int64_t{1} << 32)) return std::nullopt;
  }
  value = negative ? -value : value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

// The item a piece asks for, if any.
std::optional<TItem> Expected(std::string_view piece) {
  const size_t equals = piece.find('=');
  std::string name(Trimmed(piece.substr(0, equals)));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view() : Trimmed(piece.substr(equals + 1));
  for (size_t i = 0; i < DPBTable.size(); ++i) {
    if (name != DPBTable[i].Name) continue;
    TItem item;
    item.Code = static_cast<uint8_t>(i + 1);
    switch (DPBTable[i].Kind) {
      case dpkNone:
        return item;
      case dpkIgnore:
        return std::nullopt;
      case dpkByte: {
        const auto number = Integer(value);
        if (!number || *number < 0 || *number > 255) return std::nullopt;
        item.Value.assign(1, static_cast<char>(*number));
        return item;
      }
      case dpkNumber: {
        const auto number = Integer(value);
        if (!number || *number <= 0) return std::nullopt;
        const int width = *number < 256 ? 1 : *number <= 65535 ? 2 : 4;
        for (int b = 0; b < width; ++b)
          item.Value += static_cast<char>((*number >> (8 * b)) & 0xFF);
        return item;
      }
      case dpkString:
        if (value.empty()) return std::nullopt;
        item.Value = std::string(value.substr(0, 255));
        return item;
    }
    Finding();  // a kind the table should not hold
  }
  return std::nullopt;
}

// The items of a block; anything malformed is a finding.
std::vector<TItem> Walk(const std::string& block) {
  if (block.empty() || block[0] != '\x01') Finding();
  std::vector<TItem> items;
  size_t pos = 1;
  while (pos < block.size()) {
    TItem item;
    item.Code = static_cast<uint8_t>(block[pos++]);
    if (item.Code == 0 || item.Code > DPBTable.size()) Finding();
    const TDPBParamKind kind = DPBTable[item.Code - 1].Kind;
    if (kind == dpkIgnore) Finding();
    if (kind != dpkNone) {
      if (pos >= block.size()) Finding();
      const size_t length = static_cast<uint8_t>(block[pos++]);
      if (pos + length > block.size()) Finding();
      if (kind == dpkByte && length != 1) Finding();
      if (kind == dpkNumber && length != 1 && length != 2 && length != 4) Finding();
      if (kind == dpkString && length == 0) Finding();
      item.Value = block.substr(pos, length);
      pos += length;
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

// Input: the first byte picks the separator; then pieces, each ending at a
// NUL byte. A piece whose first byte is below 0x80 names table entry
// (byte % entries) in the letter case the byte's bit 6 picks, with a blank
// or a line feed around it as bit 5 says, and the rest is its value text; any
// other piece is used as written (without that first byte).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr char kSeparators[] = {'\r', '\n', ';', ','};
  const char separator = kSeparators[data[0] % 4];
  std::string text;
  std::vector<std::string> pieces;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\0'), rest.size());
    std::string_view chunk = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (chunk.empty()) continue;
    const uint8_t head = static_cast<uint8_t>(chunk[0]);
    chunk.remove_prefix(1);
    std::string piece;
    if (head < 0x80) {
      std::string name = DPBTable[head % DPBTable.size()].Name;
      if (head & 0x40)
        for (char& c : name)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      piece = (head & 0x20 ? "\n " : "") + name + (head & 0x20 ? " =" : "=");
    }
    piece.append(chunk);
    if (!text.empty()) text += separator;
    text += piece;
  }
  // The pieces as the builder cuts them: at every separator, empty ones
  // skipped.
  std::vector<TItem> expected;
  std::string_view cut(text);
  while (!cut.empty()) {
    const size_t end = std::min(cut.find(separator), cut.size());
    const std::string_view piece = cut.substr(0, end);
    cut.remove_prefix(std::min(end + 1, cut.size()));
    if (piece.empty()) continue;
    if (auto item = Expected(piece)) expected.push_back(std::move(*item));
  }
  const std::string block = BuildDPB(text, separator);
  if (Walk(block) != expected) Finding();
  return 0;
}
