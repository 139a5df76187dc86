// Helpers shared by the data-area units (not part of their interface):
// unaligned loads and stores into row buffers and parameter blocks, and the
// two conversion failures.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quz::detail {

template <typename T>
T Load(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
void Store(char* p, const T& value) {
  std::memcpy(p, &value, sizeof value);
}

// Null indicators of a result row sit unaligned in the packed row buffer, so
// they are read and written bytewise.
inline bool IndicatorIsNull(const int16_t* indicator) {
  return indicator != nullptr && Load<int16_t>(reinterpret_cast<const char*>(indicator)) == -1;
}
inline void SetIndicator(int16_t* indicator, bool null) {
  if (indicator != nullptr) Store<int16_t>(reinterpret_cast<char*>(indicator), null ? -1 : 0);
}

// EQuzConvertError "Cast error.".
[[noreturn]] void CastError();
// EQuzConvertError "Unexpected error.: Cast error.".
[[noreturn]] void UnexpectedCastError();
// Truncation toward zero; a value outside the 64-bit range (or NaN) is a
// failed cast.
int64_t TruncToInt64(double value);
bool SameTextIgnoringCase(const char* a, size_t length, std::string_view b);
// 8-bit text to UTF-16, one code unit per byte.
std::u16string Widen(const std::string& text);

}  // namespace quz::detail
