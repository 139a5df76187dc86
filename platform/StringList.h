// A list of text lines in the shape of the class library's string list: the
// lines joined as one text, name=value access with names compared without
// regard to case, and a change event. Sorting, objects and duplicates
// handling are left out: nothing here needs them.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quz {

class TStringList {
 public:
  // The line break Text() puts after each line.
  static constexpr std::string_view kLineBreak = "\r\n";

  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}
  // A copy takes the lines, not the change event.
  TStringList(const TStringList& other) : lines_(other.lines_) {}
  TStringList& operator=(const TStringList& other);

  int Count() const noexcept { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const { return lines_.at(Checked(index)); }
  const std::vector<std::string>& Lines() const noexcept { return lines_; }

  void Add(std::string line);
  void Insert(int index, std::string line);
  void Delete(int index);
  void Put(int index, std::string line);
  void Clear();
  // Replaces every line by a copy of `other`'s (one change event).
  void Assign(const TStringList& other);

  // Every line followed by kLineBreak.
  std::string Text() const;
  // Splits at carriage return, line feed or both in a row; a final break adds
  // no empty line.
  void SetText(std::string_view text);

  // The part of a line before its first "=", or the whole line.
  static std::string_view NamePart(std::string_view line);
  // The first line whose name part equals `name`, compared without regard to
  // case; -1 when none.
  int IndexOfName(std::string_view name) const;
  // The text after the name and its "=" of the first line named `name`;
  // empty when there is none.
  std::string Value(std::string_view name) const;

  // Fired after every change of the lines.
  std::function<void()> OnChange;

 private:
  size_t Checked(int index) const;
  void Changed();

  std::vector<std::string> lines_;
};

}  // namespace quz
