// The variant value the data areas hand out from GetAsVariant and the cached
// blob readers: Null, the integer widths, double, boolean, 8-bit and UTF-16
// text, a date-time value and a byte array. Conversions between alternatives
// are left to the caller (the driver cursor picks the alternative it needs).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quz {

// A date-time value (days from 30 December 1899, time of day as the fraction)
// kept apart from a plain double so that a caller can tell a date column from
// a floating-point one.
struct TVarDate {
  double Value = 0;
  friend bool operator==(const TVarDate&, const TVarDate&) = default;
};

// A variant array of bytes with bounds 0 to size - 1.
using TVarBytes = std::vector<uint8_t>;

// std::monostate is the Null variant.
using TVariant = std::variant<std::monostate, int16_t, int32_t, int64_t, double, bool, std::string,
                              std::u16string, TVarDate, TVarBytes>;

inline bool VarIsNull(const TVariant& value) {
  return std::holds_alternative<std::monostate>(value);
}

}  // namespace quz
