// Command-line parameter values and where they go: the markers come from
// the database library's scanner, the one the driver's parameter area runs.
#include "ParamBinding.h"

#include <cctype>

#include "ToolError.h"
#include "XoQuzSQLParams.h"

namespace quz::sql {

namespace {

// Turns command-line parameter texts into bindings and matches them to the markers of a statement.
// ParseParamBinding and NullParamBinding check the name and make one binding each, ScanMarkers
// lists a statement's markers in order, and BindMarkers pairs every marker with a binding or
// throws. The results of BindMarkers point into the list of bindings passed to it, so that list
// must stay alive and unchanged while they are used.
bool IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

void CheckName(std::string_view name, std::string_view argument) {
  if (name.empty())
    throw EUsageError("parameter without a name: \"" + std::string(argument) + "\"");
  for (char c : name)
    if (!IsIdentChar(c))
      throw EUsageError("parameter name \"" + std::string(name) +
                        "\" may hold only letters, digits and underscores");
}

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char may hold.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

TParamBinding ParseParamBinding(std::string_view text) {
  // The first "=" splits the text, so A=b=c binds A to "b=c", and A= binds an empty text, which is
  // not null.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos)
    throw EUsageError("parameter \"" + std::string(text) + "\" needs the form NAME=VALUE");
  const std::string_view name = text.substr(0, eq);
  CheckName(name, text);
  return TParamBinding{std::string(name), std::string(text.substr(eq + 1))};
}

TParamBinding NullParamBinding(std::string_view name) {
  CheckName(name, name);
  return TParamBinding{std::string(name), std::nullopt};
}

std::vector<std::string> ScanMarkers(std::string_view sql) {
  // The driver's own scanner (its parameter area's), so that marker numbers
  // agree with the positions the driver's setParameter addresses.
  TSQLParams params;
  try {
    params.ParseSQL(sql);
  } catch (const Exception& e) {
    // Scanner errors become usage errors, so callers handle one kind of exception for bad input.
    throw EUsageError(e.Message());
  }
  std::vector<std::string> markers;
  markers.reserve(params.FieldCount());
  for (uint16_t i = 0; i < params.FieldCount(); ++i) markers.push_back(params.ParamName(i));
  return markers;
}

std::vector<TBoundMarker> BindMarkers(const std::vector<std::string>& markers,
                                      const std::vector<TParamBinding>& bindings) {
  std::vector<TBoundMarker> bound;
  // Counts only the markers without a name, while i counts all of them. For the markers ID, ?, id,
  // ? the unnamed ones have the keys 1 and 2 but the numbers 2 and 4, and one binding for ID
  // serves numbers 1 and 3.
  int unnamed = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    const std::string& name = markers[i];
    std::string key = name;
    if (name.empty()) key = std::to_string(++unnamed);
    // Unnamed markers compare the key as text, so a binding named 01 does not serve marker 1.
    const TParamBinding* found = nullptr;
    // The last binding of a name wins, as later options override earlier ones.
    for (const TParamBinding& binding : bindings)
      if (name.empty() ? (AllDigits(binding.Name) && binding.Name == key)
                       : SameNameIgnoringCase(binding.Name, name))
        found = &binding;
    if (found == nullptr) {
      if (name.empty())
        throw EUsageError("no value for parameter marker " + key +
                          " (\"?\"); give it with --param " + key + "=VALUE");
      throw EUsageError("no value for parameter :" + name + "; give it with --param " + name +
                        "=VALUE");
    }
    bound.push_back(TBoundMarker{static_cast<int>(i + 1), found});
  }
  return bound;
}

}  // namespace quz::sql
