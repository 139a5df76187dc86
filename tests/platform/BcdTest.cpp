// The TBcd record a text or a currency value gives, byte for byte, and the
// way back to text and currency.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "Bcd.h"
#include "Convert.h"
#include "Exception.h"

namespace quz {
namespace {

// The record as "precision/places/sign digits", the digits taken from the
// nibbles; fails the test when a nibble after the last digit is not zero.
std::string Describe(const TBcd& bcd) {
  std::string digits;
  for (int k = 0; k < 64; ++k) {
    const int nibble = k % 2 == 0 ? bcd.Fraction[k / 2] >> 4 : bcd.Fraction[k / 2] & 0x0F;
    if (k < bcd.Precision)
      digits += static_cast<char>('0' + nibble);
    else
      EXPECT_EQ(nibble, 0) << "nibble " << k << " after the digits";
  }
  char head[32];
  std::snprintf(head, sizeof head, "%d/%d/%c ", bcd.Precision, bcd.SignSpecialPlaces & 0x3F,
                (bcd.SignSpecialPlaces & 0x80) ? '-' : '+');
  EXPECT_EQ(bcd.SignSpecialPlaces & 0x40, 0);
  return head + digits;
}

TEST(StrToBcd, OneRecordPerText) {
  struct Case {
    const char* text;
    const char* record;
  };
  const Case cases[] = {
      {"123.45", "5/2/+ 12345"},
      {"-123.45", "5/2/- 12345"},
      {"0", "1/0/+ 0"},
      {"000", "1/0/+ 0"},
      {"-0", "1/0/+ 0"},
      {"000123", "3/0/+ 123"},
      {"1.50", "3/2/+ 150"},
      {"0.05", "2/2/+ 05"},
      {"-0.05", "2/2/- 05"},
      {"-0.00", "2/2/+ 00"},
      {"  +7 ", "1/0/+ 7"},
      {".5", "1/1/+ 5"},
      {"12.", "2/0/+ 12"},
      {"1E3", "4/0/+ 1000"},
      {"1.5E-7", "8/8/+ 00000015"},
      {"-2.5e1", "2/0/- 25"},
      {"9.22337203685478E18", "19/0/+ 9223372036854780000"},
      {"0.123456789012345678", "18/18/+ 123456789012345678"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(StrToBcd(c.text)), c.record) << c.text;
}

TEST(StrToBcd, RejectsMalformedOrOversizedText) {
  const std::string digits65(65, '1');
  const std::string places64 = "0." + std::string(64, '1');
  for (const std::string& bad :
       {std::string(""), std::string("-"), std::string("."), std::string("1.2.3"),
        std::string("abc"), std::string("1e"), std::string("1 2"), std::string("1,5"), digits65,
        places64, std::string("1E-70")}) {
    try {
      StrToBcd(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + bad + "' is not a valid BCD value");
    }
  }
  EXPECT_EQ(Describe(StrToBcd(std::string(64, '9'))).substr(0, 7), "64/0/+ ");
}

TEST(StrToBcd, FollowsTheDecimalSeparatorSetting) {
  const TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(Describe(StrToBcd("-1,25")), "3/2/- 125");
  EXPECT_EQ(BcdToStr(StrToBcd("-1,25")), "-1,25");
  EXPECT_THROW(StrToBcd("1.25"), EConvertError);
  FormatSettings() = saved;
}

TEST(BcdToStr, ReadsBackWhatTheTextGave) {
  for (const char* text : {"123.45", "-0.05", "0", "1.50", "1000", "-7"})
    EXPECT_EQ(BcdToStr(StrToBcd(text)), text);
  EXPECT_EQ(BcdToStr(StrToBcd("000123.40")), "123.40");
  TBcd broken = StrToBcd("12");
  broken.Fraction[0] = 0x1A;  // nibble 10 is no digit
  EXPECT_THROW(BcdToStr(broken), EConvertError);
  TBcd empty;
  EXPECT_THROW(BcdToStr(empty), EConvertError);
}

TEST(CurrencyBcd, FourPlacesEachWay) {
  struct Case {
    int64_t currency;
    const char* record;
  };
  const Case cases[] = {
      {12345, "5/4/+ 12345"},
      {0, "4/4/+ 0000"},
      {-10000, "5/4/- 10000"},
      {50, "4/4/+ 0050"},
      {INT64_MAX, "19/4/+ 9223372036854775807"},
      {INT64_MIN, "19/4/- 9223372036854775808"},
  };
  for (const Case& c : cases) {
    const TBcd bcd = CurrencyToBcd(c.currency);
    EXPECT_EQ(Describe(bcd), c.record) << c.currency;
    EXPECT_EQ(BcdToCurrency(bcd), c.currency);
  }
  struct Back {
    const char* text;
    int64_t currency;
  };
  const Back back[] = {{"1.23456", 12346},
                       {"-1.23455", -12346},
                       {"1.23454", 12345},
                       {"7", 70000},
                       {"0.00004", 0},
                       {"-0.00005", -1},
                       {"922337203685477.5807", INT64_MAX},
                       {"-922337203685477.5808", INT64_MIN},
                       {"00000000000000000000000000000001.5", 15000}};
  for (const Back& b : back) EXPECT_EQ(BcdToCurrency(StrToBcd(b.text)), b.currency) << b.text;
  for (const char* over : {"922337203685477.5808", "922337203685477.58075", "1E20"})
    EXPECT_THROW(BcdToCurrency(StrToBcd(over)), EConvertError) << over;
}

// Records of up to 18 digits in ten-thousandths take a short path of their
// own; the values on both sides of that length, the rounding digit and the
// malformed records must come out as on the long one.
TEST(CurrencyBcd, ShortAndLongRecordsGiveTheSameValuesAndRefusals) {
  struct Back {
    const char* text;
    int64_t currency;
  };
  const Back back[] = {
      {"99999999999999.9999", 999999999999999999},  // 18 digits: short path
      {"-99999999999999.9999", -999999999999999999},
      {"100000000000000", 1000000000000000000},       // 19 digits: long path
      {"99999999999999.99995", 1000000000000000000},  // rounds over the edge
      {"12345678901234.56785", 123456789012345679},
      {"-12345678901234.56784", -123456789012345678},
      {"0.0001", 1},
      {"-0.00004", 0},
      {"12.5", 125000},
  };
  for (const Back& b : back) {
    SCOPED_TRACE(b.text);
    EXPECT_EQ(BcdToCurrency(StrToBcd(b.text)), b.currency);
  }
  auto message = [](const TBcd& bcd) {
    try {
      BcdToCurrency(bcd);
    } catch (const EConvertError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  TBcd short_bad = StrToBcd("12.34");
  short_bad.Fraction[1] = 0x3B;  // a kept digit that is no digit
  TBcd dropped_bad = StrToBcd("1.234567");
  dropped_bad.Fraction[2] = 0x5F;  // the sixth place: checked, though not kept
  TBcd long_bad = StrToBcd("1234567890123456.78");
  long_bad.Fraction[2] = 0xC0;
  TBcd no_digits;
  TBcd places_over = StrToBcd("1.5");
  places_over.SignSpecialPlaces = 3;  // more places than digits
  for (const TBcd* bad : {&short_bad, &dropped_bad, &long_bad, &no_digits, &places_over}) {
    SCOPED_TRACE(Describe(*bad));
    EXPECT_EQ(message(*bad), "Invalid BCD value");
  }
}

// The text path ScaledIntegerToBcd replaces, kept as the reference: the exact
// text of the scaled integer, fraction's trailing zeros dropped, read back by
// StrToBcd.
std::string ReferenceScaledText(int64_t stored, int places) {
  const bool negative = stored < 0;
  uint64_t magnitude =
      negative ? static_cast<uint64_t>(-(stored + 1)) + 1 : static_cast<uint64_t>(stored);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  const size_t count = static_cast<size_t>(places);
  if (digits.size() <= count) digits.insert(0, count + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - count);
  std::string fraction = digits.substr(digits.size() - count);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string text = negative ? "-" + whole : whole;
  if (!fraction.empty()) text += FormatSettings().DecimalSeparator + fraction;
  return text;
}

// Both paths on one value: the same 34 bytes, or the same refusal.
void ExpectSameAsTextPath(int64_t stored, int places) {
  std::string expected_error, error;
  TBcd expected, packed;
  // Different filling, so that a record left unwritten cannot match.
  expected.Precision = 0xAA;
  packed.Precision = 0x55;
  try {
    expected = StrToBcd(ReferenceScaledText(stored, places));
  } catch (const EConvertError& e) {
    expected_error = e.what();
  }
  try {
    packed = ScaledIntegerToBcd(stored, places);
  } catch (const EConvertError& e) {
    error = e.what();
  }
  ASSERT_EQ(error, expected_error) << stored << " at " << places << " places";
  // The form that writes into a record the caller has (a host's buffer):
  // every byte on success, none on a refusal.
  TBcd in_place;
  std::memset(static_cast<void*>(&in_place), 0xA5, sizeof in_place);
  const TBcd before = in_place;
  try {
    ScaledIntegerToBcd(stored, places, in_place);
  } catch (const EConvertError&) {
  }
  if (expected_error.empty()) {
    ASSERT_EQ(std::memcmp(&packed, &expected, sizeof packed), 0)
        << stored << " at " << places << " places: " << Describe(packed) << " against "
        << Describe(expected);
    ASSERT_EQ(std::memcmp(&in_place, &expected, sizeof in_place), 0)
        << stored << " at " << places << " places, in place: " << Describe(in_place);
  } else {
    ASSERT_EQ(std::memcmp(&in_place, &before, sizeof in_place), 0)
        << stored << " at " << places << " places: a refusal wrote the record";
  }
}

TEST(ScaledIntegerToBcd, GivesTheTextPathsBytesForEdgeValues) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t values[] = {0,
                            1,
                            -1,
                            9,
                            -9,
                            10,
                            -10,
                            100,
                            1000000,
                            -1000000,
                            120000,
                            -1234500,
                            5,
                            50,
                            500000000000000000,
                            999999999999999999,
                            -999999999999999999,
                            1000000000000000000,
                            -1000000000000000000,
                            kMax,
                            kMin,
                            kMax - 1,
                            kMin + 1,
                            std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int16_t>::max(),
                            std::numeric_limits<int16_t>::min()};
  for (int places = 0; places <= 18; ++places) {
    for (int64_t value : values) {
      SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(places) + " places");
      ExpectSameAsTextPath(value, places);
      // Every power of ten, and one either side of it.
      if (value == 1)
        for (int64_t power = 10; power <= kMax / 10; power *= 10)
          for (int64_t near : {power - 1, power, power + 1, -power + 1, -power, -power - 1})
            ExpectSameAsTextPath(near, places);
    }
  }
}

TEST(ScaledIntegerToBcd, Numeric18_18KeepsTheFractionsLeadingZeros) {
  // NUMERIC(18,18): no integer digit, so the record stores the fraction with
  // its leading zeros.
  EXPECT_EQ(Describe(ScaledIntegerToBcd(5, 18)), "18/18/+ 000000000000000005");
  EXPECT_EQ(Describe(ScaledIntegerToBcd(-50, 18)), "17/17/- 00000000000000005");
  EXPECT_EQ(Describe(ScaledIntegerToBcd(999999999999999999, 18)), "18/18/+ 999999999999999999");
  EXPECT_EQ(Describe(ScaledIntegerToBcd(-1000, 18)), "15/15/- 000000000000001");
  EXPECT_EQ(Describe(ScaledIntegerToBcd(0, 18)), "1/0/+ 0");
  EXPECT_EQ(Describe(ScaledIntegerToBcd(-1250, 2)), "3/1/- 125");
}

TEST(ScaledIntegerToBcd, RefusesPastSixtyThreePlacesAsTheTextDoes) {
  // Scales past 18 only come from a damaged area; the refusal must still be
  // the text path's, message included.
  for (int places = 19; places <= 80; ++places) {
    for (int64_t value : {int64_t{0}, int64_t{1}, int64_t{-7}, int64_t{10}, int64_t{123000},
                          std::numeric_limits<int64_t>::min()}) {
      SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(places) + " places");
      ExpectSameAsTextPath(value, places);
    }
  }
  EXPECT_THROW(ScaledIntegerToBcd(1, 64), EConvertError);
  EXPECT_NO_THROW(ScaledIntegerToBcd(10, 64));
}

TEST(ScaledIntegerToBcd, GivesTheTextPathsBytesForRandomValues) {
  std::mt19937_64 random(20261221);
  for (int places = 0; places <= 18; ++places) {
    SCOPED_TRACE(places);
    for (int k = 0; k < 300000; ++k) {
      int64_t value = static_cast<int64_t>(random());
      // Short values and trailing zeros as often as full-width ones.
      switch (k % 4) {
        case 1:
          value %= 1000000;
          break;
        case 2:
          value = value / 1000 * 1000;
          break;
        case 3:
          value >>= random() % 64;
          break;
        default:
          break;
      }
      ExpectSameAsTextPath(value, places);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(ScaledIntegerToBcd, FollowsTheDecimalSeparatorSettingInItsRefusal) {
  const char saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = ',';
  ExpectSameAsTextPath(-12345, 2);
  ExpectSameAsTextPath(7, 70);
  FormatSettings().DecimalSeparator = saved;
}

}  // namespace
}  // namespace quz
