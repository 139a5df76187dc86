// Text and currency conversions of TBcd, following the one rule stated in
// Bcd.h so that equal values written the same way give equal bytes.
#include "Bcd.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Convert.h"
#include "Exception.h"
#include "Format.h"
#include "Int128.h"

namespace quz {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Nibble(const TBcd& bcd, int k) {
  const uint8_t b = bcd.Fraction[k / 2];
  return k % 2 == 0 ? b >> 4 : b & 0x0F;
}

// Digits (most significant first), places and sign into a record; false when
// the digits or places do not fit.
bool Pack(const std::string& digits, int places, bool negative, TBcd& bcd) {
  if (digits.empty() || digits.size() > static_cast<size_t>(kMaxBcdDigits) || places < 0 ||
      places > kMaxBcdPlaces || places > static_cast<int>(digits.size()))
    return false;
  TBcd out;
  out.Precision = static_cast<uint8_t>(digits.size());
  bool anyNonZero = false;
  for (size_t k = 0; k < digits.size(); ++k) {
    const int d = digits[k] - '0';
    anyNonZero = anyNonZero || d != 0;
    out.Fraction[k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? d << 4 : d);
  }
  out.SignSpecialPlaces = static_cast<uint8_t>(places | (negative && anyNonZero ? 0x80 : 0));
  bcd = out;
  return true;
}

void CheckRecord(const TBcd& bcd) {
  const int precision = bcd.Precision;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  bool ok = precision >= 1 && precision <= kMaxBcdDigits && places <= precision;
  for (int k = 0; ok && k < precision; ++k) ok = Nibble(bcd, k) <= 9;
  if (!ok) throw EConvertError("Invalid BCD value");
}

}  // namespace

bool TryStrToBcd(std::string_view text, TBcd& bcd) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const char sep = FormatSettings().DecimalSeparator;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string intDigits, fracDigits;
  while (i < text.size() && IsDigit(text[i])) intDigits += text[i++];
  if (i < text.size() && text[i] == sep) {
    ++i;
    while (i < text.size() && IsDigit(text[i])) fracDigits += text[i++];
  }
  if (intDigits.empty() && fracDigits.empty()) return false;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    size_t start = i;
    while (i < text.size() && IsDigit(text[i])) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  if (exponent > 1000 || exponent < -1000) return false;
  // Move the decimal point by the exponent.
  std::string all = intDigits + fracDigits;
  long pointPos = static_cast<long>(intDigits.size()) + exponent;
  if (pointPos < 0) {
    all.insert(0, static_cast<size_t>(-pointPos), '0');
    pointPos = 0;
  } else if (pointPos > static_cast<long>(all.size())) {
    all.append(static_cast<size_t>(pointPos - static_cast<long>(all.size())), '0');
  }
  std::string integer = all.substr(0, static_cast<size_t>(pointPos));
  const std::string fraction = all.substr(static_cast<size_t>(pointPos));
  size_t lead = 0;
  while (lead < integer.size() && integer[lead] == '0') ++lead;
  integer.erase(0, lead);
  std::string digits = integer + fraction;
  int places = static_cast<int>(fraction.size());
  if (digits.empty()) {
    digits = "0";
    places = 0;
  }
  return Pack(digits, places, negative, bcd);
}

TBcd StrToBcd(std::string_view text) {
  TBcd bcd;
  if (!TryStrToBcd(text, bcd))
    throw EConvertError(Format("'%s' is not a valid BCD value", std::string(text).c_str()));
  return bcd;
}

namespace {

// The text a scaled integer's record is refused for: sign, "0", the
// separator and the places (only reached past 63 places, where the integer
// part is always zero).
[[noreturn, gnu::noinline]] void RefuseScaledInteger(bool negative, uint64_t magnitude,
                                                     int places) {
  std::string digits = std::to_string(magnitude);
  digits.insert(0, static_cast<size_t>(places) - digits.size(), '0');
  std::string text = negative ? "-0" : "0";
  text += FormatSettings().DecimalSeparator;
  text += digits;
  throw EConvertError(Format("'%s' is not a valid BCD value", text.c_str()));
}

}  // namespace

namespace {

// Two decimal digits packed as one record byte: kPackedPairs[n] holds n / 10
// in the high nibble and n % 10 in the low one.
constexpr auto kPackedPairs = [] {
  struct {
    uint8_t Byte[100];
  } table{};
  for (int n = 0; n < 100; ++n) table.Byte[n] = static_cast<uint8_t>((n / 10) << 4 | (n % 10));
  return table;
}();

// A record byte's two digits as one number (0..99), or kBadPair when a
// nibble is no digit.
constexpr unsigned kBadPair = 0x100;
constexpr auto kPairValues = [] {
  struct {
    uint16_t Value[256];
  } table{};
  for (int b = 0; b < 256; ++b)
    table.Value[b] = static_cast<uint16_t>(
        (b >> 4) > 9 || (b & 0x0F) > 9 ? kBadPair : (b >> 4) * 10 + (b & 0x0F));
  return table;
}();

// Decimal digits of a nonzero magnitude (1..20), from its bit width: 1233 /
// 4096 is just above log10(2), so the estimate is the count or one short,
// and one look at the power of ten decides.
int DigitCount(uint64_t magnitude) {
  static constexpr uint64_t kPowers[20] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};
  const int estimate = (std::bit_width(magnitude) * 1233) >> 12;
  return estimate + (estimate < 20 && magnitude >= kPowers[estimate] ? 1 : 0);
}

}  // namespace

void WideScaledIntegerToBcd(int64_t stored, int places, TBcd& out) {
  // Made aside and stored whole, so that a refusal writes nothing.
  TBcd bcd;
  const bool negative = stored < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(stored) : static_cast<uint64_t>(stored);
  if (magnitude == 0) {
    bcd.Precision = 1;
    out = bcd;
    return;
  }
  while (places > 0 && magnitude % 10 == 0) {
    magnitude /= 10;
    --places;
  }
  const int count = DigitCount(magnitude);
  // With no integer digit, the fraction's leading zeros are digits too
  // ("0.05" stores 05).
  const int precision = count > places ? count : places;
  if (places > kMaxBcdPlaces) RefuseScaledInteger(negative, magnitude, places);
  bcd.Precision = static_cast<uint8_t>(precision);
  bcd.SignSpecialPlaces = static_cast<uint8_t>(places | (negative ? 0x80 : 0));
  // Digit k (0 = most significant) sits in byte k / 2, high nibble when k is
  // even. The last digit of an odd precision is a high nibble alone; every
  // byte before it takes two digits at once.
  int byte = precision / 2;
  if (precision % 2 != 0) {
    bcd.Fraction[byte] = static_cast<uint8_t>((magnitude % 10) << 4);
    magnitude /= 10;
  }
  // Four digits per 64-bit division while at least five are left, then the
  // last pairs.
  while (magnitude >= 10000) {
    const auto four = static_cast<uint32_t>(magnitude % 10000);
    magnitude /= 10000;
    bcd.Fraction[--byte] = kPackedPairs.Byte[four % 100];
    bcd.Fraction[--byte] = kPackedPairs.Byte[four / 100];
  }
  while (magnitude != 0) {
    bcd.Fraction[--byte] = kPackedPairs.Byte[magnitude % 100];
    magnitude /= 100;
  }
  out = bcd;
}

std::string BcdToStr(const TBcd& bcd) {
  CheckRecord(bcd);
  const int precision = bcd.Precision;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  std::string digits;
  bool anyNonZero = false;
  for (int k = 0; k < precision; ++k) {
    digits += static_cast<char>('0' + Nibble(bcd, k));
    anyNonZero = anyNonZero || digits.back() != '0';
  }
  std::string integer = digits.substr(0, static_cast<size_t>(precision - places));
  size_t lead = 0;
  while (lead + 1 < integer.size() && integer[lead] == '0') ++lead;
  integer.erase(0, lead);
  if (integer.empty()) integer = "0";
  std::string out = (bcd.SignSpecialPlaces & 0x80) && anyNonZero ? "-" : "";
  out += integer;
  if (places > 0) {
    out += FormatSettings().DecimalSeparator;
    out += digits.substr(static_cast<size_t>(precision - places));
  }
  return out;
}

TBcd CurrencyToBcd(int64_t currency) {
  const bool negative = currency < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(currency) : static_cast<uint64_t>(currency);
  std::string digits = std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  if (digits == "0") digits.clear();
  digits += fraction;
  TBcd bcd;
  Pack(digits, 4, negative, bcd);
  return bcd;
}

int64_t BcdToCurrency(const TBcd& bcd) {
  const int precision = bcd.Precision;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  const int kept = precision - places + (places < 4 ? places : 4);
  // Up to 18 digits in ten-thousandths (the kept ones and the zeros up to
  // four places) stay below 10^18: no overflow to watch for. The record is
  // checked in the same pass (CheckRecord's rule: every digit up to the
  // precision at most 9).
  if (precision >= 1 && precision <= kMaxBcdDigits && places <= precision &&
      kept + (places < 4 ? 4 - places : 0) <= 18) {
    // The kept digits two per record byte, then an odd last one.
    uint64_t small = 0;
    unsigned bad = 0;
    const unsigned pairs = static_cast<unsigned>(kept) / 2;
    for (unsigned byte = 0; byte < pairs; ++byte) {
      const unsigned pair = kPairValues.Value[bcd.Fraction[byte]];
      bad |= pair & kBadPair;
      small = small * 100 + pair;
    }
    if (kept % 2 != 0) {
      const unsigned digit = bcd.Fraction[pairs] >> 4;
      bad |= digit > 9 ? 1u : 0u;
      small = small * 10 + digit;
    }
    for (int k = kept; k < precision; ++k) bad |= Nibble(bcd, k) > 9 ? 1u : 0u;
    if (bad != 0) throw EConvertError("Invalid BCD value");
    static constexpr uint64_t kToFourPlaces[5] = {10000, 1000, 100, 10, 1};
    if (places < 4) small *= kToFourPlaces[places];
    if (places > 4 && Nibble(bcd, kept) >= 5) small += 1;
    return negative ? static_cast<int64_t>(0 - small) : static_cast<int64_t>(small);
  }
  CheckRecord(bcd);
  // Magnitude in ten-thousandths, with room to detect overflow.
  const TUInt128 limit =
      negative ? (static_cast<TUInt128>(1) << 63) : (static_cast<TUInt128>(1) << 63) - 1;
  TUInt128 value = 0;
  for (int k = 0; k < kept; ++k) {
    value = value * 10 + static_cast<unsigned>(Nibble(bcd, k));
    if (value > limit * 10) throw EConvertError("BCD overflow");
  }
  for (int k = places; k < 4; ++k) value *= 10;
  if (places > 4 && Nibble(bcd, kept) >= 5) value += 1;
  if (value > limit) throw EConvertError("BCD overflow");
  const uint64_t magnitude = static_cast<uint64_t>(value);
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace quz
