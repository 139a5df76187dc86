// The string list: lines, joined text and name=value lookups.
#include "StringList.h"

#include <cctype>

#include "Exception.h"
#include "Format.h"

namespace quz {

namespace {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

TStringList& TStringList::operator=(const TStringList& other) {
  Assign(other);
  return *this;
}

size_t TStringList::Checked(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= lines_.size())
    throw EListError(Format("List index out of bounds (%d)", index));
  return static_cast<size_t>(index);
}

void TStringList::Changed() {
  if (OnChange) OnChange();
}

void TStringList::Add(std::string line) {
  lines_.push_back(std::move(line));
  Changed();
}

void TStringList::Insert(int index, std::string line) {
  if (index < 0 || static_cast<size_t>(index) > lines_.size())
    throw EListError(Format("List index out of bounds (%d)", index));
  lines_.insert(lines_.begin() + index, std::move(line));
  Changed();
}

void TStringList::Delete(int index) {
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(Checked(index)));
  Changed();
}

void TStringList::Put(int index, std::string line) {
  lines_[Checked(index)] = std::move(line);
  Changed();
}

void TStringList::Clear() {
  if (lines_.empty()) return;
  lines_.clear();
  Changed();
}

void TStringList::Assign(const TStringList& other) {
  if (&other == this) return;
  lines_ = other.lines_;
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
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  lines_ = std::move(lines);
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
  return line.substr(line.find('=') + 1);
}

}  // namespace quz
