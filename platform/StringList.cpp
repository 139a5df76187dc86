// The string list: lines, joined text and name=value lookups.
#include "StringList.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>

#include "Exception.h"
#include "Format.h"

namespace quz {

// Keeps lines and their object pointers in two parallel vectors and reports changes through an
// event. Adding, deleting and reordering treat both vectors alike, then end in Changed, which
// stays silent while an update is open. Lookups scan from the front, ignore case and return the
// first match; the name=value calls split a line at its first "=".
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Going through Assign keeps this list's own OnChange and open updates, and tells its listener
// about the new content.
TStringList& TStringList::operator=(const TStringList& other) {
  Assign(other);
  return *this;
}

// Guards access to an existing line: valid indices run from 0 to size - 1, so an empty list throws
// for any index.
size_t TStringList::Checked(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= lines_.size())
    throw EListError(Format("List index out of bounds (%d)", index));
  return static_cast<size_t>(index);
}

// The handler runs synchronously and may read the list, so callers do this last, once both vectors
// agree again.
void TStringList::Changed() {
  if (update_count_ == 0 && OnChange) OnChange();
}

// An unmatched call is ignored, so the count cannot go negative. The closing event fires even if
// nothing changed in between.
void TStringList::EndUpdate() {
  if (update_count_ == 0) return;
  if (--update_count_ == 0) Changed();
}

void TStringList::Add(std::string line) { AddObject(std::move(line), nullptr); }

void TStringList::AddObject(std::string line, void* object) {
  lines_.push_back(std::move(line));
  objects_.push_back(object);
  Changed();
}

void TStringList::Insert(int index, std::string line) {
  InsertObject(index, std::move(line), nullptr);
}

void TStringList::InsertObject(int index, std::string line, void* object) {
  // Unlike Checked, this allows an index equal to the count, which appends: with 3 lines, 3 is
  // valid and 4 throws.
  if (index < 0 || static_cast<size_t>(index) > lines_.size())
    throw EListError(Format("List index out of bounds (%d)", index));
  lines_.insert(lines_.begin() + index, std::move(line));
  objects_.insert(objects_.begin() + index, object);
  Changed();
}

void TStringList::Delete(int index) {
  const auto at = static_cast<std::ptrdiff_t>(Checked(index));
  lines_.erase(lines_.begin() + at);
  objects_.erase(objects_.begin() + at);
  Changed();
}

void TStringList::PutObject(int index, void* object) {
  objects_[Checked(index)] = object;
  Changed();
}

int TStringList::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (SameText(lines_[i], s)) return static_cast<int>(i);
  return -1;
}

int TStringList::CompareText(std::string_view a, std::string_view b) {
  // Fold case first so that "tab" and "Tab" sort together whatever the
  // collation does with case, then let the C library's collation order them.
  std::string fa(a), fb(b);
  for (char& c : fa) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : fb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const int order = std::strcoll(fa.c_str(), fb.c_str());
  // strcoll promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Each entry of order is the old index of the line that lands there: {2, 0, 1} turns a, b, c into
// c, a, b. Every index must appear exactly once, since lines are moved out and a repeat would find
// a moved-from string.
void TStringList::Reorder(const std::vector<size_t>& order) {
  std::vector<std::string> lines;
  std::vector<void*> objects;
  lines.reserve(order.size());
  objects.reserve(order.size());
  for (size_t from : order) {
    lines.push_back(std::move(lines_[from]));
    objects.push_back(objects_[from]);
  }
  lines_ = std::move(lines);
  objects_ = std::move(objects);
  Changed();
}

void TStringList::Sort() {
  CustomSort([](const TStringList& list, int a, int b) {
    return CompareText(list.lines_[static_cast<size_t>(a)], list.lines_[static_cast<size_t>(b)]);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  std::vector<size_t> order(lines_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Only indices are sorted here. The lines stay put until Reorder, so the positions handed to
  // compare remain valid throughout; compare must order consistently and leave the list alone.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return compare(*this, static_cast<int>(a), static_cast<int>(b)) < 0;
  });
  Reorder(order);
}

void TStringList::Put(int index, std::string line) {
  lines_[Checked(index)] = std::move(line);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list fires no event.
  if (lines_.empty()) return;
  lines_.clear();
  objects_.clear();
  Changed();
}

void TStringList::Assign(const TStringList& other) {
  if (&other == this) return;
  lines_ = other.lines_;
  objects_ = other.objects_;
  Changed();
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += kLineBreak;
  }
  return text;
}

void TStringList::SetText(std::string_view text) {
  // Lines are collected apart from lines_, so text may be a view into one of this list's own
  // lines.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // Only "\r\n" counts as one break. "a\n\nb" and "a\n\rb" both give a, an empty line and b.
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  lines_ = std::move(lines);
  // The old object pointers are dropped even where a line's text is the same as before.
  objects_.assign(lines_.size(), nullptr);
  Changed();
}

std::string_view TStringList::NamePart(std::string_view line) {
  const size_t equals = line.find('=');
  return equals == std::string_view::npos ? line : line.substr(0, equals);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string_view line = lines_[i];
    const size_t equals = line.find('=');
    // A line without "=" has no value, so it names nothing.
    if (equals != std::string_view::npos && SameText(line.substr(0, equals), name))
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Value(std::string_view name) const {
  const int index = IndexOfName(name);
  if (index < 0) return {};
  const std::string& line = lines_[static_cast<size_t>(index)];
  // Only the first "=" separates, so "a=b=c" has the value "b=c".
  return line.substr(line.find('=') + 1);
}

// An existing line is replaced whole: it takes the spelling of name given here but keeps its
// position and object. With an empty value only the first match is deleted, so a later duplicate
// then becomes the one found.
void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (index >= 0)
    Put(index, std::move(line));
  else
    Add(std::move(line));
}

std::string TStringList::Names(int index) const {
  const std::string& line = lines_[Checked(index)];
  const size_t equals = line.find('=');
  // A line without "=" gives an empty name here, whereas NamePart returns the whole line.
  return equals == std::string::npos ? std::string() : line.substr(0, equals);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& line = lines_[Checked(index)];
  const size_t equals = line.find('=');
  // For "a=" the start equals the line's length, which substr accepts and answers with an empty
  // string.
  return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

}  // namespace quz
