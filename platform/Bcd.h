// The dbExpress binary-coded decimal record and its conversions from and to
// text and the host's 64-bit currency. The driver helper fills columns of
// this type; the meaning of each byte is fixed here, because hosts compare
// the records byte for byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quz {

// 34 bytes: Precision = number of digits stored (1..64); SignSpecialPlaces bit
// 7 = negative, bits 0-5 = digits after the decimal point; Fraction = the
// digits, two per byte, high nibble first, most significant digit first.
struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);

inline constexpr int kMaxBcdDigits = 64;
inline constexpr int kMaxBcdPlaces = 63;

// The one rule for the record a text gives (StrToBcd, and CurrencyToBcd
// through its 4-place text):
//  - text: optional blanks, sign, digits with at most one DecimalSeparator
//    (FormatSettings), optional exponent (E or e, optional sign, digits),
//    optional blanks; at least one mantissa digit;
//  - the exponent moves the decimal point; the digits after the point are
//    kept as written, trailing zeros included ("1.50" has 2 places);
//  - leading zeros of the integer part are dropped; a value with no integer
//    digit left stores only its fraction digits ("0.05" -> digits 05,
//    precision 2, places 2); a value with no digit left at all is one 0 digit
//    with 0 places;
//  - the sign bit is set only when some digit is not zero (no negative zero);
//  - every nibble after the last digit is zero.
// More than 64 digits or 63 places, or malformed text, raise EConvertError
// "'%s' is not a valid BCD value".
TBcd StrToBcd(std::string_view text);
bool TryStrToBcd(std::string_view text, TBcd& bcd);

// The record of stored / 10^places (a NUMERIC's stored integer and its scale
// negated), the fraction's trailing zeros dropped: the same 34 bytes as
// StrToBcd of that value's shortest exact text ("-12.5" for -1250 at 2
// places, "0" for 0 at any places), packed from the integer without text.
// More than 63 places left after the trailing zeros go raises the same
// EConvertError "'%s' is not a valid BCD value" as that text would. places
// must not be negative. The second form writes the record into `bcd` (all 34
// bytes; nothing when it raises). Inline for the magnitudes below 10^16 at up
// to 16 places (a fetched NUMERIC column makes one record per row, straight
// into the host's buffer); the wider ones go to WideScaledIntegerToBcd.
inline TBcd ScaledIntegerToBcd(int64_t stored, int places);
inline void ScaledIntegerToBcd(int64_t stored, int places, TBcd& bcd);
void WideScaledIntegerToBcd(int64_t stored, int places, TBcd& bcd);

// Decimal text of a record: sign, integer digits (at least "0"), the
// DecimalSeparator and the places when there are any ("-12.50", "0.05").
// EConvertError "Invalid BCD value" for a malformed record.
std::string BcdToStr(const TBcd& bcd);

// The host's currency: a 64-bit count of ten-thousandths. CurrencyToBcd gives
// StrToBcd of its text with exactly four places (12345 -> "1.2345").
TBcd CurrencyToBcd(int64_t currency);
// Places beyond the fourth are rounded half away from zero. EConvertError
// "BCD overflow" when the value does not fit, "Invalid BCD value" for a
// malformed record.
int64_t BcdToCurrency(const TBcd& bcd);

// ---- inline --------------------------------------------------------------------

namespace bcd_internal {

// The eight decimal digits of x (below 10^8) as packed decimal in the low 32
// bits, most significant digit on top, without a division per digit: the
// two four-digit halves go to the word's two 32-bit lanes, each lane splits
// into hundreds and the rest (16-bit lanes, 0..99), each of those into tens
// and units (16t + u = v + 6t), and the four bytes close up.
inline uint32_t PackedEight(uint32_t x) {
  uint64_t word = uint64_t{x / 10000} << 32 | x % 10000;
  // x * 5243 >> 19 is x / 100 below 43699; a lane's product stays in its lane.
  const uint64_t hundreds = (word * 5243 >> 19) & 0x0000007F0000007FULL;
  word = hundreds << 16 | (word - hundreds * 100);
  // v * 103 >> 10 is v / 10 below 179.
  const uint64_t tens = (word * 103 >> 10) & 0x000F000F000F000FULL;
  word += tens * 6;
  word = (word | word >> 8) & 0x0000FFFF0000FFFFULL;
  return static_cast<uint32_t>(word | word >> 16);
}

}  // namespace bcd_internal

inline void ScaledIntegerToBcd(int64_t stored, int places, TBcd& bcd) {
  // The magnitude without a branch on the sign, which varies from row to row
  // as the values do: all ones for a negative value, else zero.
  const uint64_t sign = static_cast<uint64_t>(stored >> 63);
  const uint64_t magnitude = (static_cast<uint64_t>(stored) ^ sign) - sign;
  if (magnitude >= 10000000000000000ULL || places > 16 || magnitude == 0) [[unlikely]]
    return WideScaledIntegerToBcd(stored, places, bcd);
  // Up to sixteen digits as packed decimal in one word, least significant in
  // its low nibble: the fraction's trailing zeros are its trailing zero
  // nibbles, the digit count its width in nibbles, and a fraction's leading
  // zeros its zero top. Moved to its top and stored most significant byte
  // first, the digits are the record's first eight bytes.
  uint64_t packed = 0;
  if (magnitude < 100000000) [[likely]] {
    packed = bcd_internal::PackedEight(static_cast<uint32_t>(magnitude));
  } else {
    const auto high = static_cast<uint32_t>(magnitude / 100000000);
    packed =
        bcd_internal::PackedEight(static_cast<uint32_t>(magnitude - uint64_t{high} * 100000000)) |
        uint64_t{bcd_internal::PackedEight(high)} << 32;
  }
  const int trailing = std::countr_zero(packed) / 4;
  const int zeros = trailing < places ? trailing : places;
  packed >>= 4 * zeros;
  places -= zeros;
  const int count = (std::bit_width(packed) + 3) / 4;
  const int precision = count > places ? count : places;
  packed <<= 64 - 4 * precision;
  if constexpr (std::endian::native == std::endian::little) packed = __builtin_bswap64(packed);
  bcd = TBcd{};
  bcd.Precision = static_cast<uint8_t>(precision);
  bcd.SignSpecialPlaces = static_cast<uint8_t>(places | (sign & 0x80));
  std::memcpy(bcd.Fraction, &packed, sizeof packed);
}

inline TBcd ScaledIntegerToBcd(int64_t stored, int places) {
  TBcd bcd;
  ScaledIntegerToBcd(stored, places, bcd);
  return bcd;
}

}  // namespace quz
