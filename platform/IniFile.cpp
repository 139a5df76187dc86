// The profile-file editor: a list of lines, each classified once, edited in
// place so that untouched lines are written back byte for byte. Writing the
// file is left to FileSnapshot.
#include "IniFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "FileSnapshot.h"
#include "Registry.h"

namespace quz {

namespace {

// Parse moves this mark into bom_ and Text puts it back in front; left in place, it would hide a
// "[" or ";" that opens the first line.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A line break would end the line early and a NUL byte makes the file one
// that reading refuses: neither may be written.
bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Accumulates digits in 64 bits and narrows only at the end, so both sign and range are settled on
// the exact number. Blank text, a bare sign or a bare "$" gives nullopt.
std::optional<int32_t> ParseInteger(std::string_view text) {
  std::string s(Trim(text));
  if (s.empty()) return std::nullopt;
  bool negative = false;
  size_t pos = 0;
  if (s[pos] == '-' || s[pos] == '+') {
    negative = s[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (pos < s.size() && s[pos] == '$') {
    base = 16;
    // The prefix counts only with at least one character after it; "0x" alone stays decimal and
    // fails on the "x".
    ++pos;
  } else if (s.size() - pos > 2 && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= s.size()) return std::nullopt;
  long long n = 0;
  for (; pos < s.size(); ++pos) {
    char c = s[pos];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    n = n * base + digit;
    // Stops long digit strings before they can overflow: n is at most 2^32 when the next digit is
    // added, which fits easily in 64 bits.
    if (n > 0x100000000LL) return std::nullopt;
  }
  // The sign is applied before the range check, so "-2147483648" passes although 2147483648 alone
  // does not. For "$FFFFFFFF", n is 4294967295 and the next step subtracts 4294967296, giving -1.
  if (negative) n = -n;
  // Hexadecimal spells the bit pattern, so $FFFFFFFF is -1.
  if (base == 16 && n > INT32_MAX && n <= UINT32_MAX) n -= 0x100000000LL;
  if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(n);
}

// What the bytes are when they are no 8-bit text this editor can handle
// (UTF-16 or UTF-32, with or without a byte order mark); empty otherwise.
// Profile text never holds a NUL byte, so any NUL marks a wider encoding.
std::string UnhandledEncoding(std::string_view bytes) {
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  using namespace std::string_view_literals;
  // The UTF-32 little-endian mark begins with the UTF-16 one, so it must be tested first. The sv
  // literals keep their embedded NULs; plain C strings would end at the first.
  if (starts("\xFF\xFE\0\0"sv)) return "UTF-32 little-endian text";
  if (starts("\0\0\xFE\xFF"sv)) return "UTF-32 big-endian text";
  if (starts("\xFF\xFE"sv)) return "UTF-16 little-endian text";
  if (starts("\xFE\xFF"sv)) return "UTF-16 big-endian text";
  if (bytes.find('\0') == std::string_view::npos) return std::string();
  // With no mark, the first four bytes decide, taking the first character to be ASCII: "A" is 41
  // 00 in UTF-16 little-endian and 41 00 00 00 in UTF-32 little-endian. The UTF-32 patterns go
  // first because the UTF-16 test would match 41 00 00 00 too.
  auto zero = [&](size_t i) { return i < bytes.size() && bytes[i] == '\0'; };
  if (!zero(0) && zero(1) && zero(2) && zero(3)) return "UTF-32 little-endian text";
  if (zero(0) && zero(1) && zero(2) && !zero(3)) return "UTF-32 big-endian text";
  if (!zero(0) && zero(1)) return "UTF-16 little-endian text";
  if (zero(0) && !zero(1)) return "UTF-16 big-endian text";
  return "text with NUL bytes";
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)), has_file_(true) {
  try {
    // A missing file leaves on_disk_ as nullopt, not as an empty string. Save relies on the
    // difference to notice a file that has appeared since.
    on_disk_ = ReadWholeFile(path_);
  } catch (const Exception& e) {
    throw EIniFileException(e.Message());
  }
  if (on_disk_) {
    if (std::string encoding = UnhandledEncoding(*on_disk_); !encoding.empty()) {
      throw EIniFileException(path_.string() + " is " + encoding +
                              ", which the profile editor does not handle; it is left as it is");
    }
  }
  // For a missing file this parses empty text, so eol_ keeps its "\r\n" default and new lines end
  // that way.
  Parse(on_disk_.value_or(std::string()));
}

IniFile IniFile::FromText(std::string_view text) {
  if (std::string encoding = UnhandledEncoding(text); !encoding.empty()) {
    throw EIniFileException("Profile text is " + encoding +
                            ", which the profile editor does not handle");
  }
  IniFile ini;
  ini.Parse(text);
  return ini;
}

// Classifies by the first non-blank character, then by the presence of "=". The order matters: ";
// a=b" is a comment and "[a=b]" a section, not entries. The raw text is stored untouched; name and
// value are trimmed copies for lookup.
IniFile::Line IniFile::MakeLine(std::string raw, std::string eol) {
  Line line;
  line.raw = std::move(raw);
  line.eol = std::move(eol);
  std::string_view t = Trim(line.raw);
  if (t.empty()) {
    line.kind = Kind::kBlank;
  } else if (t.front() == ';') {
    line.kind = Kind::kComment;
  } else if (t.front() == '[') {
    line.kind = Kind::kSection;
    size_t close = t.find(']');
    // Without a "]" the rest of the line is the name; with one, text after it is ignored, so
    // "[Main] x" is named "Main".
    line.name = std::string(Trim(t.substr(1, close == std::string_view::npos ? close : close - 1)));
  } else if (size_t eq = t.find('='); eq != std::string_view::npos) {
    // The first "=" splits the line, so "a=b=c" has the name "a" and the value "b=c".
    line.kind = Kind::kEntry;
    line.name = std::string(Trim(t.substr(0, eq)));
    line.value = std::string(Trim(t.substr(eq + 1)));
  } else {
    line.kind = Kind::kOther;
  }
  return line;
}

void IniFile::Parse(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) {
    bom_ = std::string(kBom);
    text.remove_prefix(kBom.size());
  }
  bool eol_seen = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string raw, eol;
    if (nl == std::string_view::npos) {
      raw = std::string(text.substr(start));
      start = text.size();
    } else {
      raw = std::string(text.substr(start, nl - start));
      eol = "\n";
      // Only a "\r" directly before the "\n" belongs to the break; one elsewhere stays in the raw
      // text and is written back with it.
      if (!raw.empty() && raw.back() == '\r') {
        raw.pop_back();
        eol = "\r\n";
      }
      start = nl + 1;
      // The first break found becomes the one for new lines; in a file with mixed breaks the other
      // lines still keep their own.
      if (!eol_seen) {
        eol_ = eol;
        eol_seen = true;
      }
    }
    lines_.push_back(MakeLine(std::move(raw), std::move(eol)));
  }
  // Must be recorded now, since EnsureLastLineEnds may later give that last line a break.
  final_break_ = lines_.empty() || !lines_.back().eol.empty();
}

size_t IniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::kSection && SameName(lines_[i].name, section)) return i;
  }
  return std::string::npos;
}

// Returns lines_.size() for the last section, so the result can be an end bound but not always an
// index.
size_t IniFile::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::kSection) ++i;
  return i;
}

// The header must be a valid index: npos + 1 wraps to 0 and would search the lines before the
// first section. Callers test FindSection's result first.
size_t IniFile::FindEntry(size_t header, std::string_view key) const {
  size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::kEntry && SameName(lines_[i].name, key)) return i;
  }
  return std::string::npos;
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  size_t header = FindSection(section);
  if (header == std::string::npos) return std::nullopt;
  size_t at = FindEntry(header, key);
  if (at == std::string::npos) return std::nullopt;
  std::string value = lines_[at].value;
  // Strips one matching outer pair only. The size test keeps a lone quote, which is its own front
  // and back, as it is; two quotes read as an empty string.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  std::optional<std::string> v = Read(section, key);
  return v ? *v : std::string(fallback);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int32_t fallback) const {
  std::optional<std::string> v = Read(section, key);
  if (!v) return fallback;
  return ParseInteger(*v).value_or(fallback);
}

bool IniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != std::string::npos;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  size_t header = FindSection(section);
  if (header == std::string::npos) return keys;
  for (size_t i = header + 1; i < SectionEnd(header); ++i) {
    if (lines_[i].kind == Kind::kEntry) keys.push_back(lines_[i].name);
  }
  return keys;
}

// Needed before anything is appended, or the new line would run on from the last one. final_break_
// is left alone, so Text still omits the break after whichever line is last.
void IniFile::EnsureLastLineEnds() {
  if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol_;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string where = has_file_ ? " in " + path_.string() : std::string();
  // All checks run before lines_ is touched, so a refused write changes nothing. Outer blanks are
  // refused because MakeLine trims names, and the written name would no longer match the one asked
  // for.
  if (Trim(section).empty() || HasLineBreakOrNul(section) ||
      section.find(']') != std::string::npos || Trim(section) != section) {
    throw EIniFileException("Invalid section name '" + std::string(section) + "'" + where);
  }
  // A key starting with "[" or ";" would be read back as a section or a comment. "=" is refused
  // here but allowed in values, as only the first one splits.
  if (Trim(key).empty() || HasLineBreakOrNul(key) || key.find('=') != std::string::npos ||
      Trim(key) != key || key.front() == '[' || key.front() == ';') {
    throw EIniFileException("Invalid key name '" + std::string(key) + "'" + where);
  }
  if (HasLineBreakOrNul(value)) {
    throw EIniFileException("Invalid value for '" + std::string(key) + "'" + where);
  }

  Line entry = MakeLine(std::string(key) + "=" + std::string(value), eol_);
  size_t header = FindSection(section);
  if (header == std::string::npos) {
    EnsureLastLineEnds();
    // A blank line parts the new section from the text before it; erasing a
    // last section takes one such line with it (see EraseSection).
    if (!lines_.empty()) lines_.push_back(MakeLine("", eol_));
    lines_.push_back(MakeLine("[" + std::string(section) + "]", eol_));
    lines_.push_back(std::move(entry));
    modified_ = true;
    return;
  }
  size_t at = FindEntry(header, key);
  if (at != std::string::npos) {
    // Compares trimmed values, so a write that differs only in outer blanks leaves the line and
    // modified_ alone. Quotes count: the stored text "a" in quotes differs from a bare a.
    if (lines_[at].value == entry.value && lines_[at].name == entry.name) return;
    // The entry keeps its place and its own spelling of the key.
    entry.raw = lines_[at].name + "=" + std::string(value);
    // Name and break are copied from the old line before it is overwritten, so a line keeps its
    // own break even where it differs from eol_.
    entry.name = lines_[at].name;
    entry.eol = lines_[at].eol;
    lines_[at] = std::move(entry);
    modified_ = true;
    return;
  }
  size_t end = SectionEnd(header);
  // Starts just below the header, for a section without entries, and moves past each entry or
  // unclassified line. Trailing blank lines and comments therefore stay below the new entry:
  // header 0, entry 1, blank 2 gives an insert at 2.
  size_t insert = header + 1;
  for (size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::kEntry || lines_[i].kind == Kind::kOther) insert = i + 1;
  }
  if (insert == lines_.size()) EnsureLastLineEnds();
  lines_.insert(lines_.begin() + static_cast<long>(insert), std::move(entry));
  modified_ = true;
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  bool removed = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::kSection || !SameName(lines_[i].name, section)) continue;
    size_t end = SectionEnd(i);
    // Runs from the last line back to the one after the header, because erasing line j shifts only
    // later lines and the end found above needs no update. Duplicates of the key go as well.
    for (size_t j = end; j-- > i + 1;) {
      if (lines_[j].kind == Kind::kEntry && SameName(lines_[j].name, key)) {
        lines_.erase(lines_.begin() + static_cast<long>(j));
        removed = true;
      }
    }
  }
  modified_ |= removed;
  return removed;
}

bool IniFile::EraseSection(std::string_view section) {
  bool removed = false;
  // Searches afresh on each pass because the erase shifts indexes. It ends because each pass
  // removes one matching header and puts back only comments.
  for (size_t header = FindSection(section); header != std::string::npos;
       header = FindSection(section)) {
    size_t end = SectionEnd(header);
    std::vector<Line> kept;
    for (size_t i = header + 1; i < end; ++i) {
      if (lines_[i].kind == Kind::kComment) kept.push_back(std::move(lines_[i]));
    }
    // Taken before the erase, while end still refers to the old list. Surviving comments mean the
    // blank line above still separates something, so it then stays.
    bool was_last = end == lines_.size() && kept.empty();
    lines_.erase(lines_.begin() + static_cast<long>(header),
                 lines_.begin() + static_cast<long>(end));
    lines_.insert(lines_.begin() + static_cast<long>(header), kept.begin(), kept.end());
    // The blank line that parted a last section from the text before it goes
    // with the section, so that appending and erasing a section is a no-op.
    if (was_last && header > 0 && lines_[header - 1].kind == Kind::kBlank) {
      lines_.erase(lines_.begin() + static_cast<long>(header - 1));
    }
    removed = true;
  }
  // Combined with or, so a call that removes nothing does not cancel earlier unsaved changes.
  modified_ |= removed;
  return removed;
}

std::string IniFile::Text() const {
  std::string text = bom_;
  for (size_t i = 0; i < lines_.size(); ++i) {
    text += lines_[i].raw;
    // A file that ended without a line break keeps ending without one.
    if (i + 1 < lines_.size() || final_break_) text += lines_[i].eol;
  }
  return text;
}

void IniFile::Save() {
  if (!modified_) return;
  if (!has_file_) throw EIniFileException("Profile text has no file to be saved to");
  std::string text = Text();
  try {
    // Compares optionals: a file still missing matches nullopt, while one created, deleted or
    // altered since the read does not and is refused.
    if (ReadWholeFile(path_) != on_disk_) {
      throw EIniFileException("Unable to write to " + path_.string() +
                              ": it was changed by another program since it was read");
    }
    ReplaceFile(path_, text);
  } catch (const EIniFileException&) {
    throw;
  } catch (const Exception& e) {
    // Turns read and replace failures into this class's own exception type; the handler above lets
    // the refusal through as it is.
    throw EIniFileException(e.Message());
  }
  // Reached only after a successful replacement. The next Save then expects the text just written,
  // and after a failure modified_ stays set so that Save can be tried again.
  on_disk_ = std::move(text);
  modified_ = false;
}

}  // namespace quz
