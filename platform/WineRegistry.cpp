// Wine's registry text files: parsing into keys and items that remember their
// raw lines, edits that rewrite only the keys they touch, and the two-file
// registry of a prefix with its wineserver and changed-file checks. The text
// conversion between the files' UTF-16 escapes and our UTF-8 is here too.
#include "WineRegistry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "FileSnapshot.h"

namespace quz {

namespace fs = std::filesystem;

namespace {

// Each root's file is read at most once successfully: the first use parses it into keys and items,
// and later calls work on that copy in memory. OpenKey hands out WineKey handles that hold a path
// and references to the parsed file and its changed flag, so they must not outlive the
// WineRegistry. Edits mark a key dirty and clear the raw text of the item they replace; Text()
// then generates only those pieces and copies the rest. Nothing reaches the disk before Flush,
// which checks for a running wineserver and for a file altered since loading. Strings pass through
// UTF-16 in both directions because the escapes stand for UTF-16 units, not bytes.
constexpr std::string_view kSignature = "WINE REGISTRY Version 2";
// Seconds between 1601-01-01 (FILETIME) and 1970-01-01 (Unix time).
constexpr int64_t kFileTimeEpoch = 11644473600LL;

// UTF-8 to UTF-16 code units; a byte that starts no valid sequence stands for
// the code point of the same number, so nothing is ever dropped.
std::u16string ToUtf16(std::string_view s) {
  // A sequence cut short or with a bad continuation byte advances by one byte only, so the bytes
  // after it get their own chance to decode. The lone byte E9 becomes U+00E9, for example.
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xC0) {
      size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
      // for four. E2 82 AC gives 2, then 0x82, then 0x20AC.
      uint32_t v = c & (0x3F >> (need - 1));
      bool ok = i + need <= s.size() && c < 0xF8;
      for (size_t k = 1; ok && k < need; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        ok = (cc & 0xC0) == 0x80;
        v = (v << 6) | (cc & 0x3F);
      }
      if (ok) {
        cp = v;
        len = need;
      }
    }
    i += len;
    // Code points beyond the 16-bit range need a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
    // whose upper bits give D83D and whose low ten bits give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Surrogate values get the ordinary three-byte form instead of being refused. ToUtf16 accepts that
// form too, so a lone half from a file survives the round trip through UTF-8.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 units to UTF-8; surrogate pairs are joined, lone halves kept as is.
std::string FromUtf16(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      // Reverses the split in ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra increment skips the low half, which would otherwise be written a second time.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, u);
  }
  return out;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that IsHex has accepted; anything else would yield a meaningless number, so
// callers test first.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Lower-case digits, padded with zeros to `width`; a width of 0 means no padding. Hex(10) is "a"
// and Hex(10, 8) is "0000000a".
std::string Hex(uint64_t n, int width = 0) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llx", width, static_cast<unsigned long long>(n));
  return buffer;
}

// The form in which key paths are compared. Both sides must go through here, since a stored path
// keeps the spelling of the file and a caller's path has its own.
std::string FoldedPath(std::string_view path) {
  std::string joined;
  for (const std::string& part : SplitKeyPath(path)) {
    if (!joined.empty()) joined += '\\';
    joined += FoldCase(part);
  }
  return joined;
}

// Bytes of a "hex:" list: "01,02,ff" with optional spaces.
std::optional<std::vector<uint8_t>> ParseHexList(std::string_view text) {
  // Each byte needs exactly two digits, so "1" or "01 02" fails as a whole. Empty text is an empty
  // list, which matches what FormatValue writes for a value without bytes, and a comma after the
  // last byte is accepted.
  std::vector<uint8_t> bytes;
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skip();
  while (i < text.size()) {
    if (i + 1 >= text.size() || !IsHex(text[i]) || !IsHex(text[i + 1])) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
    i += 2;
    skip();
    if (i < text.size()) {
      if (text[i] != ',') return std::nullopt;
      ++i;
      skip();
    }
  }
  return bytes;
}

// Reads little-endian UTF-16 and ignores an odd last byte. Just one terminating zero is dropped:
// 41,00,00,00 becomes "A", while the inner zeros that separate the strings of a multi-string value
// stay in the text.
RegValue StringFromBytes(const std::vector<uint8_t>& bytes, uint32_t type) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  if (!units.empty() && units.back() == 0) units.pop_back();
  return RegValue::String(FromUtf16(units), type);
}

// The data after "name=", or nullopt when it is none of the forms Wine writes.
std::optional<RegValue> ParseData(std::string_view data) {
  if (!data.empty() && data.front() == '"') {
    size_t pos = 1;
    bool closed = false;
    std::string text = WineRegFile::Unescape(data, pos, '"', &closed);
    // Anything after the closing quote makes the data unknown, so Parse refuses the file instead
    // of silently losing that remainder on a later rewrite.
    if (!closed || pos != data.size()) return std::nullopt;
    return RegValue::String(std::move(text));
  }
  // The number in brackets is the value type in hexadecimal, and the text after it is escaped like
  // a plain string. "str(2):\"%PATH%\"" is thus a string of type 2.
  if (data.substr(0, 4) == "str(") {
    size_t close = data.find(')');
    if (close == std::string_view::npos || data.substr(close, 3) != "):\"") return std::nullopt;
    uint32_t type = static_cast<uint32_t>(
        std::strtoul(std::string(data.substr(4, close - 4)).c_str(), nullptr, 16));
    size_t pos = close + 3;
    bool closed = false;
    std::string text = WineRegFile::Unescape(data, pos, '"', &closed);
    if (!closed || pos != data.size()) return std::nullopt;
    return RegValue::String(std::move(text), type);
  }
  if (data.substr(0, 6) == "dword:") {
    std::string_view digits = data.substr(6);
    if (digits.empty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), IsHex)) {
      return std::nullopt;
    }
    return RegValue::Dword(
        static_cast<uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 16)));
  }
  if (data.substr(0, 3) == "hex") {
    uint32_t type = kRegBinary;
    size_t colon = data.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // A colon at index 3 is plain "hex:" and keeps the binary type. Otherwise the type stands
    // between the brackets: in "hex(7):" the colon is at 6, so one character is taken from index
    // 4.
    if (colon > 3) {
      if (data[3] != '(' || data[colon - 1] != ')') return std::nullopt;
      type = static_cast<uint32_t>(
          std::strtoul(std::string(data.substr(4, colon - 5)).c_str(), nullptr, 16));
    }
    std::optional<std::vector<uint8_t>> bytes = ParseHexList(data.substr(colon + 1));
    if (!bytes) return std::nullopt;
    // String types written as bytes become text here, so callers see the same kind of RegValue
    // whichever form the file used. If such a value is edited later, FormatValue writes it in the
    // quoted form.
    if (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz) {
      return StringFromBytes(*bytes, type);
    }
    // Only four bytes make a number, lowest byte first: 01,02,00,00 is 513. With another length
    // the bytes are kept under their type. The top byte is widened to unsigned before its shift so
    // that it cannot run into the sign bit of an int.
    if (type == kRegDword && bytes->size() == 4) {
      return RegValue::Dword(static_cast<uint32_t>((*bytes)[0] | ((*bytes)[1] << 8) |
                                                   ((*bytes)[2] << 16) |
                                                   (static_cast<uint32_t>((*bytes)[3]) << 24)));
    }
    return RegValue::Binary(std::move(*bytes), type);
  }
  return std::nullopt;
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The file counts in units of 100 nanoseconds, hence the factor of ten million. Unix time 0 gives
// "#time=19db1ded53e8000".
std::string TimeLine(int64_t unix_seconds) {
  return "#time=" + Hex(static_cast<uint64_t>(unix_seconds + kFileTimeEpoch) * 10000000ULL) + "\n";
}

}  // namespace

// ---- escaping ---------------------------------------------------------------

std::string WineRegFile::Escape(std::string_view utf8, char delimiter) {
  // Indexed by the control character itself, which the test for c < 32 below keeps in range. A
  // zero entry means there is no letter for it, and the octal form is used.
  static constexpr char kNamed[32] = {0, 0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r', 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   'e', 0,   0,   0, 0};
  std::u16string units = ToUtf16(utf8);
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t c = units[i];
    char16_t next = i + 1 < units.size() ? units[i + 1] : 0;
    if (c > 127) {
      // A following hex digit would be read as part of a short escape.
      bool pad = next < 128 && IsHex(static_cast<char>(next));
      // With four digits the reader stops at its limit: U+00E9 before "a" is written "\x00e9a",
      // but before "z" the short "\xe9z" is enough. A code point beyond 16 bits comes out as two
      // such escapes, one for each surrogate.
      out += "\\x" + Hex(c, pad ? 4 : 0);
    } else if (c < 32) {
      if (kNamed[c] != 0) {
        out += '\\';
        out += kNamed[c];
      } else {
        char buffer[8];
        // The same precaution for octal, where the reader takes up to three digits: character 1
        // before "2" becomes "\0012", since "\12" would be read as a line feed.
        bool pad = next >= '0' && next <= '7';
        std::snprintf(buffer, sizeof buffer, pad ? "\\%03o" : "\\%o", static_cast<unsigned>(c));
        out += buffer;
      }
    } else {
      // In key names the opening bracket is escaped along with the closing one, so "a[1]" becomes
      // "a\[1\]". In quoted text brackets stay as they are and the quote is escaped instead.
      if (c == '\\' || c == static_cast<char16_t>(delimiter) || (delimiter == ']' && c == '[')) {
        out += '\\';
      }
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The caller sets `pos` behind the opening delimiter. Without a closing one the text read so far
// is still returned, so callers that need a complete string must check `closed`. A backslash as
// the very last character counts as a plain character.
std::string WineRegFile::Unescape(std::string_view text, size_t& pos, char delimiter,
                                  bool* closed) {
  if (closed != nullptr) *closed = false;
  std::u16string units;
  std::string pending;  // raw bytes, decoded as UTF-8 when an escape or the end comes
  auto flush = [&] {
    // Raw bytes are collected first because a UTF-8 character may span several of them; converting
    // byte by byte would turn each into a character of its own.
    units += ToUtf16(pending);
    pending.clear();
  };
  while (pos < text.size()) {
    char c = text[pos];
    if (delimiter != 0 && c == delimiter) {
      ++pos;
      if (closed != nullptr) *closed = true;
      break;
    }
    if (c != '\\' || pos + 1 >= text.size()) {
      pending += c;
      ++pos;
      continue;
    }
    // The bytes before the escape must enter `units` ahead of the unit it produces, or the order
    // of the text would change.
    flush();
    char e = text[pos + 1];
    pos += 2;
    switch (e) {
      case 'a':
        units += u'\a';
        break;
      case 'b':
        units += u'\b';
        break;
      case 'e':
        units += char16_t{27};
        break;
      case 'f':
        units += u'\f';
        break;
      case 'n':
        units += u'\n';
        break;
      case 'r':
        units += u'\r';
        break;
      case 't':
        units += u'\t';
        break;
      case 'v':
        units += u'\v';
        break;
      case 'x': {
        uint32_t v = 0;
        int n = 0;
        // At most four digits belong to the escape, matching the padding in Escape. A pair such as
        // "\xd83d\xde00" arrives as two units, which FromUtf16 joins at the end.
        while (n < 4 && pos < text.size() && IsHex(text[pos])) {
          v = v * 16 + static_cast<uint32_t>(HexDigit(text[pos++]));
          ++n;
        }
        if (n == 0)
          units += u'x';
        else
          units += static_cast<char16_t>(v);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          uint32_t v = static_cast<uint32_t>(e - '0');
          for (int n = 1; n < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++n) {
            v = v * 8 + static_cast<uint32_t>(text[pos++] - '0');
          }
          units += static_cast<char16_t>(v);
        } else {
          // Covers escaped backslashes, quotes and brackets. The character goes to `pending`, not
          // `units`, because it may be the first byte of a longer UTF-8 sequence whose other bytes
          // follow.
          pending += e;
        }
    }
  }
  flush();
  return FromUtf16(units);
}

// The inverse of a value line in Parse. An empty name is the key's default value, written "@".
// Strings use `text`, numbers `number`, and the remaining types `bytes`.
std::string WineRegFile::FormatValue(std::string_view name, const RegValue& value) {
  std::string line = name.empty() ? "@=" : "\"" + Escape(name, '"') + "\"=";
  switch (value.type) {
    case kRegSz:
      return line + "\"" + Escape(value.text, '"') + "\"\n";
    case kRegExpandSz:
    case kRegMultiSz:
      return line + "str(" + Hex(value.type) + "):\"" + Escape(value.text, '"') + "\"\n";
    case kRegDword:
      return line + "dword:" + Hex(value.number, 8) + "\n";
    default:
      break;
  }
  line += value.type == kRegBinary ? "hex:" : "hex(" + Hex(value.type) + "):";
  size_t width = line.size();
  for (size_t i = 0; i < value.bytes.size(); ++i) {
    line += Hex(value.bytes[i], 2);
    width += 2;
    if (i + 1 < value.bytes.size()) {
      line += ',';
      ++width;
      // Lines break only after a comma, so the last byte is never followed by a continuation mark.
      // A name of one letter makes the start `"x"=hex:` 8 wide; at three columns per byte the
      // break comes after 23 bytes, where the width reaches 77.
      if (width > 76) {
        line += "\\\n  ";
        width = 2;
      }
    }
  }
  return line + "\n";
}

// ---- one file ---------------------------------------------------------------

WineRegFile WineRegFile::Parse(std::string_view text) {
  // Lines are views that include their line breaks, so that the raw copies stored below add up to
  // the input again. The text behind the views must stay alive until Parse returns, but the result
  // owns its strings.
  WineRegFile file;
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  auto content = [](std::string_view raw) {
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    return raw;
  };
  auto fail = [](size_t line, const std::string& why) {
    throw ERegistryException("Line " + std::to_string(line + 1) + ": " + why);
  };

  // Wine ends its lines with LF (a CR LF is read as well). A CR alone would
  // hide every line after it inside one long line, and the file would read
  // as a registry without keys; such a file is refused instead.
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view raw = lines[n];
    for (size_t cr = raw.find('\r'); cr != std::string_view::npos; cr = raw.find('\r', cr + 1)) {
      if (cr + 1 < raw.size() && raw[cr + 1] == '\n') continue;
      fail(n, "a lone CR (carriage return without line feed) as line break, which is not read");
    }
  }
  if (lines.empty() || content(lines[0]) != kSignature) {
    fail(0, "not a registry file of format version 2");
  }
  // Everything before the first "[" line, the signature included, goes into the preamble
  // unchanged. Text() writes it back as it is, so the architecture is only picked out here, not
  // removed.
  size_t i = 0;
  for (; i < lines.size() && content(lines[i]).substr(0, 1) != "["; ++i) {
    std::string_view line = content(lines[i]);
    if (line.substr(0, 6) == "#arch=") file.arch_ = std::string(line.substr(6));
    file.preamble_ += lines[i];
  }

  while (i < lines.size()) {
    std::string_view line = content(lines[i]);
    Key key;
    key.header = std::string(lines[i]);
    size_t pos = 1;
    bool closed = false;
    key.path = Unescape(line, pos, ']', &closed);
    if (!closed) fail(i, "key name without closing bracket");
    // The modification time follows the bracket as decimal seconds; strtoll skips the space before
    // it and gives 0 when no number is there.
    key.mtime = std::strtoll(std::string(line.substr(pos)).c_str(), nullptr, 10);
    ++i;
    for (; i < lines.size() && content(lines[i]).substr(0, 1) != "["; ++i) {
      Item item;
      line = content(lines[i]);
      item.raw = std::string(lines[i]);
      if (line.empty()) {
        item.kind = Item::Kind::kBlank;
      } else if (line.front() == '"' || line.front() == '@') {
        // Long data runs over several lines, each but the last ending in "\".
        std::string joined(line);
        // Complete quoted data ends in its quote, so a backslash at the very end marks a
        // continuation. `raw` takes the lines with their breaks for writing back, while `joined`
        // drops the backslash and indentation for parsing: "01,\" and "  02" become "01,02".
        while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size()) {
          joined.pop_back();
          ++i;
          item.raw += lines[i];
          std::string_view more = content(lines[i]);
          joined += more.substr(std::min(more.find_first_not_of(" \t"), more.size()));
        }
        // For "@" the equals sign is expected at index 1. For a quoted name the same index is
        // where its text begins, and Unescape moves it past the closing quote.
        size_t at = 1;
        if (line.front() == '"') {
          bool closed = false;
          item.name = Unescape(joined, at, '"', &closed);
          if (!closed) fail(i, "value name without quote");
        }
        if (at >= joined.size() || joined[at] != '=') fail(i, "value without '='");
        std::optional<RegValue> value = ParseData(std::string_view(joined).substr(at + 1));
        if (!value) fail(i, "value data of unknown form");
        item.kind = Item::Kind::kValue;
        item.value = std::move(*value);
      } else if (line.substr(0, 6) == "#time=") {
        item.kind = Item::Kind::kTime;
      } else if (line.front() == '#' || line.front() == ';') {
        item.kind = Item::Kind::kOther;
      } else {
        fail(i, "line of unknown kind");
      }
      key.items.push_back(std::move(item));
    }
    file.keys_.push_back(std::move(key));
  }
  return file;
}

// Clean keys are the header and raw items joined together. A dirty key gets a new header with its
// current time, yet its comments, blank lines and unedited values are still copied raw.
std::string WineRegFile::Text() const {
  std::string text = preamble_;
  for (const Key& key : keys_) {
    // A new key is set off by an empty line. The text before it may end in no line break, one or
    // two, and just the missing ones are added.
    if (key.fresh && !text.empty() &&
        !(text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0)) {
      text += text.back() == '\n' ? "\n" : "\n\n";
    }
    if (!key.dirty) {
      text += key.header;
      for (const Item& item : key.items) text += item.raw;
      continue;
    }
    text += "[" + Escape(key.path, ']') + "] " + std::to_string(key.mtime) + "\n";
    bool timed = false;
    for (const Item& item : key.items) {
      // The file's last line may lack its line break: an item written after
      // it must start a line of its own.
      if (text.back() != '\n') text += '\n';
      if (item.kind == Item::Kind::kTime) {
        // The first time line is made anew from the key's time and further ones are dropped. A key
        // that was read without such a line does not gain one.
        if (!timed) text += TimeLine(key.mtime);
        timed = true;
      } else if (item.kind == Item::Kind::kValue && item.raw.empty()) {
        text += FormatValue(item.name, item.value);
      } else {
        text += item.raw;
      }
    }
  }
  return text;
}

// The pointer leads into `keys_` and is good only until a key is added, as the vector may then
// move its elements. If several entries match, the first one in the file is used.
WineRegFile::Key* WineRegFile::Find(std::string_view path) {
  std::string folded = FoldedPath(path);
  for (Key& key : keys_) {
    if (FoldedPath(key.path) == folded) return &key;
  }
  return nullptr;
}

// Shares the search with the other overload, which changes nothing itself; the result is const
// again for the caller.
const WineRegFile::Key* WineRegFile::Find(std::string_view path) const {
  return const_cast<WineRegFile*>(this)->Find(path);
}

// `now` matters only for a new key. That key goes to the end of the file with a time item whose
// raw text is empty, which Text() fills in from the key's time.
WineRegFile::Key& WineRegFile::FindOrCreate(std::string_view path, int64_t now) {
  if (Key* key = Find(path)) return *key;
  Key key;
  std::vector<std::string> parts = SplitKeyPath(path);
  for (const std::string& part : parts) {
    if (!key.path.empty()) key.path += '\\';
    key.path += part;
  }
  key.dirty = key.fresh = true;
  key.mtime = now;
  Item time;
  time.kind = Item::Kind::kTime;
  key.items.push_back(std::move(time));
  keys_.push_back(std::move(key));
  return keys_.back();
}

// Parents without a line of their own count as existing, as does the empty path. The backslash
// test keeps names whole: "Software\Wine\Fonts" proves "Software\Wine" but not "Software\Win".
bool WineRegFile::HasKey(std::string_view path) const {
  std::string folded = FoldedPath(path);
  if (folded.empty()) return true;
  for (const Key& key : keys_) {
    std::string other = FoldedPath(key.path);
    if (other == folded ||
        (other.size() > folded.size() && other.compare(0, folded.size(), folded) == 0 &&
         other[folded.size()] == '\\')) {
      return true;
    }
  }
  return false;
}

bool WineRegFile::HasOwnEntry(std::string_view path) const { return Find(path) != nullptr; }

std::optional<RegValue> WineRegFile::Read(std::string_view key, std::string_view name) const {
  const Key* k = Find(key);
  if (k == nullptr) return std::nullopt;
  // A name given twice in one key (Wine writes none such) is the last one,
  // as Wine loads it.
  for (auto item = k->items.rbegin(); item != k->items.rend(); ++item) {
    if (item->kind == Item::Kind::kValue && SameName(item->name, name)) return item->value;
  }
  return std::nullopt;
}

// Names come in file order, with the default value as an empty string. A key that exists only
// through its subkeys gives an empty list, just like a missing one.
std::vector<std::string> WineRegFile::ValueNames(std::string_view key) const {
  std::vector<std::string> names;
  if (const Key* k = Find(key)) {
    for (const Item& item : k->items) {
      if (item.kind == Item::Kind::kValue) names.push_back(item.name);
    }
  }
  return names;
}

void WineRegFile::CreateKey(std::string_view key, int64_t now) { FindOrCreate(key, now); }

void WineRegFile::Write(std::string_view key, std::string_view name, const RegValue& value,
                        int64_t now) {
  // The key counts as edited even when the new value equals the old one, so its header and time
  // line are written anew.
  Key& k = FindOrCreate(key, now);
  k.dirty = true;
  k.mtime = now;
  bool replaced = false;
  for (size_t j = 0; j < k.items.size();) {
    Item& item = k.items[j];
    if (item.kind != Item::Kind::kValue || !SameName(item.name, name)) {
      ++j;
    } else if (!replaced) {
      item.value = value;
      // The empty raw text is the signal for Text() to format the value. The item keeps its place
      // and the spelling of its name.
      item.raw.clear();
      replaced = true;
      ++j;
    } else {
      // A second line of the same name would hide the value written.
      k.items.erase(k.items.begin() + static_cast<long>(j));
    }
  }
  if (replaced) return;
  // Wine keeps a key's values sorted by name, ignoring case; a new value goes
  // where Wine itself would put it, ahead of the key's trailing blank lines.
  Item item;
  item.kind = Item::Kind::kValue;
  item.name = std::string(name);
  item.value = value;
  std::string folded = FoldCase(name);
  size_t at = k.items.size();
  while (at > 0 && k.items[at - 1].kind == Item::Kind::kBlank) --at;
  // The new item goes before the first value whose folded name is greater: "b" lands between "a"
  // and "C". With no greater name it stays at the position found above.
  for (size_t j = 0; j < k.items.size(); ++j) {
    if (k.items[j].kind == Item::Kind::kValue && FoldCase(k.items[j].name) > folded) {
      at = j;
      break;
    }
  }
  k.items.insert(k.items.begin() + static_cast<long>(at), std::move(item));
}

// Neither a missing key nor a missing value is an error: the result is false, no key is created,
// and the time stays as it was.
bool WineRegFile::DeleteValue(std::string_view key, std::string_view name, int64_t now) {
  Key* k = Find(key);
  if (k == nullptr) return false;
  // Every line of the name goes: one left behind would still be read.
  bool removed = false;
  for (size_t j = 0; j < k->items.size();) {
    if (k->items[j].kind == Item::Kind::kValue && SameName(k->items[j].name, name)) {
      k->items.erase(k->items.begin() + static_cast<long>(j));
      removed = true;
    } else {
      ++j;
    }
  }
  if (removed) {
    k->dirty = true;
    k->mtime = now;
  }
  return removed;
}

// ---- the prefix's registry --------------------------------------------------

struct WineRegistry::Loaded {
  fs::path path;
  std::optional<std::string> on_disk;  // nullopt: the prefix has no such file
  // Set exactly when `on_disk` is, once Load has succeeded. `on_disk` stays the text as last read
  // or written, whatever edits are made here.
  std::optional<WineRegFile> file;
  // Set through the references held by WineKey and by OpenKey when it creates a key; cleared by
  // Flush after the file has been replaced.
  bool changed = false;
};

namespace {

// Keeps the path and not a pointer to the key, since adding keys may move them in memory. Each
// call looks the key up again, so a handle to a key without its own entry works too: reads find
// nothing and the first write creates it.
class WineKey : public RegistryKey {
 public:
  WineKey(WineRegFile& file, std::string path, bool& changed)
      : file_(file), path_(std::move(path)), changed_(changed) {}

  std::optional<RegValue> Read(std::string_view name) const override {
    return file_.Read(path_, name);
  }
  void Write(std::string_view name, const RegValue& value) override {
    file_.Write(path_, name, value, Now());
    changed_ = true;
  }
  bool DeleteValue(std::string_view name) override {
    bool deleted = file_.DeleteValue(path_, name, Now());
    // Combined with the old flag, because a deletion that finds nothing must not cancel an earlier
    // change still waiting for Flush.
    changed_ |= deleted;
    return deleted;
  }
  std::vector<std::string> ValueNames() const override { return file_.ValueNames(path_); }

 private:
  WineRegFile& file_;
  std::string path_;
  bool& changed_;
};

}  // namespace

WineRegistry::WineRegistry(WineRegistryOptions options) : options_(std::move(options)) {}
WineRegistry::~WineRegistry() = default;

// Empty variables count as unset. Without HOME the directory comes from the user database, and the
// root directory is the last resort.
fs::path WineRegistry::DefaultPrefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
    return prefix;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw != nullptr ? pw->pw_dir : "/";
  }
  return fs::path(home) / ".wine";
}

bool WineRegistry::WineServerRunning(const fs::path& prefix, const fs::path& server_root) {
  struct stat st {};
  // The server directory is named after the prefix's device and inode in hexadecimal, so device
  // 0x801 and inode 0x2a give "server-801-2a". stat follows links, so a linked prefix leads to the
  // same server as its target.
  if (::stat(prefix.c_str(), &st) != 0) return false;
  fs::path dir = server_root / (".wine-" + std::to_string(::getuid())) /
                 ("server-" + Hex(static_cast<uint64_t>(st.st_dev)) + "-" +
                  Hex(static_cast<uint64_t>(st.st_ino)));
  int fd = ::open((dir / "lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A running server holds a write lock on this file for its whole life;
  // asking who holds it takes no lock and disturbs nobody.
  struct flock probe {};
  // Asking about a write lock reports a conflict with either kind of lock held by another process.
  // The length of 0 covers the whole file. The kernel sets the type to F_UNLCK when nothing is in
  // the way.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

fs::path WineRegistry::FilePath(RegRoot root) const {
  return options_.prefix / (root == RegRoot::kLocalMachine ? "system.reg" : "user.reg");
}

// A missing file is remembered as a Loaded without `file`, so it is not looked for again. The slot
// is filled last: after a read or parse error it remains empty, and the next call starts over.
WineRegistry::Loaded& WineRegistry::Load(RegRoot root) {
  std::unique_ptr<Loaded>& slot = root == RegRoot::kLocalMachine ? machine_ : user_;
  if (!slot) {
    auto loaded = std::make_unique<Loaded>();
    loaded->path = FilePath(root);
    try {
      loaded->on_disk = ReadWholeFile(loaded->path);
    } catch (const Exception& e) {
      throw ERegistryException(e.Message());
    }
    if (loaded->on_disk) {
      try {
        loaded->file = WineRegFile::Parse(*loaded->on_disk);
      } catch (const ERegistryException& e) {
        throw ERegistryException(loaded->path.string() + ": " + e.Message());
      }
    }
    slot = std::move(loaded);
  }
  return *slot;
}

WineRegFile* WineRegistry::File(RegRoot root) {
  Loaded& loaded = Load(root);
  return loaded.file ? &*loaded.file : nullptr;
}

bool WineRegistry::HasFiles() {
  // Both files are read (and a damaged one refused) before either is judged.
  const bool machine = File(RegRoot::kLocalMachine) != nullptr;
  const bool user = File(RegRoot::kCurrentUser) != nullptr;
  return machine || user;
}

// On a "win64" prefix "Software\Foo" becomes "Software\Wow6432Node\Foo". A path that already names
// Wow6432Node is left alone, so the part is not inserted twice. User keys and other architectures
// keep their paths.
std::string WineRegistry::ViewPath(RegRoot root, std::string_view path) {
  std::vector<std::string> parts = SplitKeyPath(path);
  WineRegFile* file = File(root);
  if (options_.wow64_32bit_view && root == RegRoot::kLocalMachine && file != nullptr &&
      file->Arch() == "win64" && !parts.empty() && SameName(parts[0], "Software") &&
      !(parts.size() > 1 && SameName(parts[1], "Wow6432Node"))) {
    parts.insert(parts.begin() + 1, "Wow6432Node");
  }
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += '\\';
    joined += part;
  }
  return joined;
}

// Only keys are created, never a registry file: in a prefix without one, `create` leads to an
// exception. A new key sets the changed flag at once, so Flush writes it even if it receives no
// values.
std::unique_ptr<RegistryKey> WineRegistry::OpenKey(RegRoot root, std::string_view path,
                                                   bool create) {
  Loaded& loaded = Load(root);
  std::string view = ViewPath(root, path);
  if (!loaded.file) {
    if (!create) return nullptr;
    throw ERegistryException("Wine prefix " + options_.prefix.string() + " has no " +
                             loaded.path.filename().string());
  }
  if (!loaded.file->HasKey(view)) {
    if (!create) return nullptr;
    loaded.file->CreateKey(view, Now());
    loaded.changed = true;
  }
  return std::make_unique<WineKey>(*loaded.file, view, loaded.changed);
}

// The machine file is handled before the user file, each on its own. If the second one fails, the
// first is already written; the failed one keeps its changed flag and its edits, so Flush can be
// called again.
void WineRegistry::Flush() {
  for (Loaded* loaded : {machine_.get(), user_.get()}) {
    if (loaded == nullptr || !loaded->changed) continue;
    if (WineServerRunning(options_.prefix, options_.server_root)) {
      throw ERegistryException(
          "The wineserver of " + options_.prefix.string() + " is running and would overwrite " +
          loaded->path.string() +
          "; run \"wineserver -k\" (or close the Wine programs) and try again");
    }
    std::string text = loaded->file->Text();
    try {
      // Compares whole contents, so a file that has since vanished also counts as changed. Writing
      // regardless would replace the other program's edits with our older copy.
      if (ReadWholeFile(loaded->path) != loaded->on_disk) {
        throw ERegistryException(loaded->path.string() +
                                 " was changed by another program since it was read; nothing "
                                 "was written");
      }
      ReplaceFile(loaded->path, text);
    } catch (const ERegistryException&) {
      throw;
    } catch (const Exception& e) {
      throw ERegistryException(e.Message());
    }
    // The text just written becomes the basis for the next comparison; otherwise a second Flush
    // would take our own write for a foreign change.
    loaded->on_disk = std::move(text);
    loaded->changed = false;
  }
}

}  // namespace quz
