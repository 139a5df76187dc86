// libFuzzer target for the SQL marker scanner (TSQLParams::ParseSQL). The
// text it returns is checked against the input by an independent walk: every
// character outside comments and markers comes through unchanged and in
// order, a line comment goes away up to its line break, a block comment
// becomes one blank, each marker becomes "?" and is recorded under its name
// (in order), and from a BEGIN word on the text is copied as it stands. The
// only failures allowed are the library's own exceptions, and only where the
// walk finds an unclosed "/*", a name too long or too many markers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Exception.h"
#include "XoQuzSQLParams.h"

namespace {

using quz::TSQLParams;

bool Ident(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// What the walk expects of the scan: an error, or this many markers.
struct TExpected {
  bool Error = false;
  size_t Markers = 0;
};

[[noreturn]] void Finding() { std::abort(); }

// Walks the input and the output side by side; any disagreement is a finding.
// With output == nullptr it only predicts whether the scan fails.
TExpected Walk(std::string_view in, const std::string* out, const TSQLParams* params) {
  TExpected expected;
  size_t k = 0;  // position in out
  auto emit = [&](char c) {
    if (out == nullptr) return;
    if (k >= out->size() || (*out)[k] != c) Finding();
    ++k;
  };
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c == '\'' || c == '"') {
      // A quoted run up to the same quote (a doubled quote just closes and
      // opens again, with the same effect).
      size_t j = i + 1;
      while (j < in.size() && in[j] != c) ++j;
      if (j < in.size()) ++j;
      for (; i < j; ++i) emit(in[i]);
      continue;
    }
    if (c == '-' && i + 1 < in.size() && in[i + 1] == '-') {
      while (i < in.size() && in[i] != '\r' && in[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      size_t j = i + 2;
      while (j + 1 < in.size() && !(in[j] == '*' && in[j + 1] == '/')) ++j;
      if (j + 1 >= in.size()) {
        expected.Error = true;
        return expected;
      }
      emit(' ');
      i = j + 2;
      continue;
    }
    if (c == ':' && i > 0 && in[i - 1] >= '0' && in[i - 1] <= '9') {
      emit(c);
      ++i;
      continue;
    }
    if (c == ':' || c == '?') {
      size_t j = i + 1;
      if (c == ':')
        while (j < in.size() && Ident(in[j])) ++j;
      const std::string_view name = c == ':' ? in.substr(i + 1, j - i - 1) : std::string_view();
      if (name.size() > TSQLParams::kMaxNameLength ||
          expected.Markers + 1 > static_cast<size_t>(TSQLParams::kMaxMarkers)) {
        expected.Error = true;
        return expected;
      }
      emit('?');
      if (params != nullptr) {
        if (expected.Markers >= params->FieldCount()) Finding();
        // A repeated name shares the first marker's descriptor, spelling
        // included, so names compare without regard to case.
        if (!SameName(params->ParamName(static_cast<uint16_t>(expected.Markers)), name)) Finding();
      }
      ++expected.Markers;
      i = j;
      continue;
    }
    if (Upper(c) == 'B' && (i == 0 || !Ident(in[i - 1])) && i + 5 <= in.size() &&
        SameName(in.substr(i, 5), "BEGIN") && (i + 5 == in.size() || !Ident(in[i + 5]))) {
      for (; i < in.size(); ++i) emit(in[i]);
      break;
    }
    emit(c);
    ++i;
  }
  if (out != nullptr && k != out->size()) Finding();
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  TSQLParams params;
  std::string out;
  try {
    out = params.ParseSQL(sql);
  } catch (const quz::Exception&) {
    if (!Walk(sql, nullptr, nullptr).Error) Finding();
    return 0;
  }
  const TExpected expected = Walk(sql, &out, &params);
  if (expected.Error || expected.Markers != params.FieldCount()) Finding();
  // Distinct names: every unnamed marker and every first use of a name.
  if (params.ParamCount() > params.FieldCount()) Finding();
  // A second scan on the same area starts afresh.
  if (params.ParseSQL(sql) != out || params.FieldCount() != expected.Markers) Finding();
  return 0;
}
