// The TBcd record a text or a currency value gives, byte for byte, and the
// way back to text and currency.
#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
}  // namespace quz
