// The dbExpress binary-coded decimal record and its conversions from and to
// text and the host's 64-bit currency. The driver helper fills columns of
// this type; the meaning of each byte is fixed here, because hosts compare
// the records byte for byte.
#pragma once

#include <cstdint>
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
// must not be negative.
TBcd ScaledIntegerToBcd(int64_t stored, int places);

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

}  // namespace quz
