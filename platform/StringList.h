// A list of text lines in the shape of the class library's string list: the
// lines joined as one text, name=value access with names compared without
// regard to case, an object pointer beside each line (borrowed: the list never
// frees it), sorting, update brackets and a change event. Duplicates are always
// kept and the list never sorts itself on insert.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quz {

// Equal up to the case of ASCII letters, as the lists' names compare.
bool SameText(std::string_view a, std::string_view b);

class TStringList {
 public:
  // The line break Text() puts after each line.
  static constexpr std::string_view kLineBreak = "\r\n";

  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines)
      : lines_(lines), objects_(lines_.size(), nullptr) {}
  // A copy takes the lines and objects, not the change event.
  TStringList(const TStringList& other) : lines_(other.lines_), objects_(other.objects_) {}
  TStringList& operator=(const TStringList& other);

  virtual ~TStringList() = default;

  int Count() const noexcept { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const { return lines_.at(Checked(index)); }
  const std::vector<std::string>& Lines() const noexcept { return lines_; }

  void Add(std::string line);
  void AddObject(std::string line, void* object);
  void Insert(int index, std::string line);
  void InsertObject(int index, std::string line, void* object);
  void Delete(int index);
  void Put(int index, std::string line);
  void Clear();
  // Replaces every line and object by a copy of `other`'s (one change event).
  void Assign(const TStringList& other);

  // The object stored beside a line (nullptr when none was given).
  void* Objects(int index) const { return objects_.at(Checked(index)); }
  void PutObject(int index, void* object);

  // The first line equal to `s` without regard to ASCII case; -1 when none.
  int IndexOf(std::string_view s) const;

  // Sorts by CompareText (case-insensitive, the C library's collation); lines
  // that compare equal keep their order. Objects move with their lines.
  void Sort();
  // Sorts with `compare` (negative: line a before line b), called with the
  // indices of two lines of this list as it stands before the sort.
  using TStringListSortCompare = std::function<int(const TStringList& list, int a, int b)>;
  void CustomSort(const TStringListSortCompare& compare);
  // The ordering Sort uses.
  static int CompareText(std::string_view a, std::string_view b);

  // While an update is open (they nest) changes fire no event; closing the
  // last one fires a single change event.
  void BeginUpdate() noexcept { ++update_count_; }
  void EndUpdate();
  int UpdateCount() const noexcept { return update_count_; }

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
  // Sets the value of the first line named `name`, adding "name=value" when
  // there is none; an empty value deletes the line.
  void SetValue(std::string_view name, std::string_view value);
  // The name part and the value part of line `index`.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;

  // Fired after every change of the lines.
  std::function<void()> OnChange;

 private:
  size_t Checked(int index) const;
  void Changed();
  void Reorder(const std::vector<size_t>& order);

  std::vector<std::string> lines_;
  std::vector<void*> objects_;  // one per line
  int update_count_ = 0;
};

}  // namespace quz
