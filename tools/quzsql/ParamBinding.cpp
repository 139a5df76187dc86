// Command-line parameter values and the marker scan that places them.
#include "ParamBinding.h"

#include <cctype>

#include "ToolError.h"

namespace quz::sql {

namespace {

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
  // The same walk as the driver's parameter area, so that marker numbers
  // agree with the positions the driver's setParameter addresses.
  std::vector<std::string> markers;
  size_t i = 0;
  const size_t n = sql.size();
  bool wrote = false;  // has anything reached the driver's output yet
  while (i < n) {
    const char c = sql[i];
    if (c == '"' || c == '\'') {
      const size_t close = sql.find(c, i + 1);
      i = close == std::string_view::npos ? n : close + 1;
      wrote = true;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\r' && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      // The driver refuses a comment that never ends; the markers before it
      // are bound as usual and the driver's prepare reports the refusal.
      const size_t close = sql.find("*/", i + 2);
      if (close == std::string_view::npos) break;
      i = close + 2;
      wrote = true;  // the driver leaves one blank where the comment was
    } else if (c == ':' && i > 0 && sql[i - 1] >= '0' && sql[i - 1] <= '9') {
      ++i;  // array bounds ("INTEGER[0:3]"), as the driver reads them
      wrote = true;
    } else if (c == ':') {
      size_t end = i + 1;
      while (end < n && IsIdentChar(sql[end])) ++end;
      markers.emplace_back(sql.substr(i + 1, end - i - 1));
      i = end;
      wrote = true;
    } else if (c == '?') {
      markers.emplace_back();
      ++i;
      wrote = true;
    } else if ((c == 'b' || c == 'B') && (!wrote || i == 0 || !IsIdentChar(sql[i - 1])) &&
               i + 5 <= n && SameNameIgnoringCase(sql.substr(i, 5), "begin") &&
               (i + 5 == n || !IsIdentChar(sql[i + 5]))) {
      break;  // a body: its markers are the procedure's own variables
    } else {
      ++i;
      wrote = true;
    }
  }
  return markers;
}

std::vector<TBoundMarker> BindMarkers(const std::vector<std::string>& markers,
                                      const std::vector<TParamBinding>& bindings) {
  std::vector<TBoundMarker> bound;
  int unnamed = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    const std::string& name = markers[i];
    std::string key = name;
    if (name.empty()) key = std::to_string(++unnamed);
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
