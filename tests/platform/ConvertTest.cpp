// The standard conversions: float text, number parsing, date and time
// encoding against an independent civil-date computation, date/time text and
// its parsers under default and changed settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Convert.h"
#include "Exception.h"

namespace quz {
namespace {

// Restores the default settings after a test that changes them.
class SettingsGuard {
 public:
  // The constructor copies the current settings and the destructor assigns them back, so they are
  // restored even when a fatal assertion or an exception leaves the test early. Declare the guard
  // before the first change, or the changed values are what it saves.
  SettingsGuard() : saved_(FormatSettings()) {}
  ~SettingsGuard() { FormatSettings() = saved_; }

 private:
  TFormatSettings saved_;
};

TEST(FloatToStr, GeneralFormWithFifteenSignificantDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // Fifteen significant digits hide binary noise: 0.1 + 0.2 is slightly above 0.3 and rounds to
  // it. Fifteen integer digits still print plainly, while 1e15 needs a sixteenth and switches to
  // the exponent form. At the small end 0.00001 stays plain and 0.000001 becomes 1E-6. Negative
  // zero loses its sign.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {123.45, "123.45"},
      {-0.5, "-0.5"},
      {100, "100"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e20, "1E20"},
      {-1.5e20, "-1.5E20"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {0.000001, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {static_cast<double>(0.1f), "0.100000001490116"},
      {INFINITY, "INF"},
      {-INFINITY, "-INF"},
      {NAN, "NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
}

TEST(FloatToStr, UsesTheDecimalSeparatorSetting) {
  SettingsGuard guard;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  EXPECT_EQ(FloatToStr(-1.25e-9), "-1,25E-9");
  EXPECT_DOUBLE_EQ(StrToFloat("2,5"), 2.5);
  // The separator is replaced, not added to: with a comma set, the point is no longer accepted.
  EXPECT_THROW(StrToFloat("2.5"), EConvertError);
}

TEST(StrToFloat, AcceptsPlainAndScientificTextAndRejectsTheRest) {
  struct Good {
    const char* text;
    double value;
  };
  const Good good[] = {{"12.5", 12.5},     {"  -0.25 ", -0.25}, {"+3", 3}, {"1e3", 1000},
                       {"1.5E-7", 1.5e-7}, {".5", 0.5},         {"5.", 5}, {"007", 7}};
  for (const Good& g : good) EXPECT_DOUBLE_EQ(StrToFloat(g.text), g.value) << g.text;
  // The words inf and nan are refused here although FloatToStr produces INF and NAN, so those
  // values do not survive a round trip. "1,5" fails because the default separator is a point. The
  // message must quote the input unchanged, blanks included.
  for (const char* bad :
       {"", " ", "abc", "1.2.3", "1e", "e5", "inf", "nan", "0x10", "1 2", "--1", "1,5", "12a"}) {
    try {
      StrToFloat(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid floating point value");
    }
  }
}

TEST(StrToInt, DecimalAndHexWithinRange) {
  struct Good {
    const char* text;
    int64_t value;
  };
  // Outer blanks are ignored and a sign goes before the hex prefix, so "-$10" gives -16. The last
  // two rows are the exact limits of 32 bits.
  const Good good[] = {{"42", 42},
                       {" -7 ", -7},
                       {"+5", 5},
                       {"$FF", 255},
                       {"0x10", 16},
                       {"-$10", -16},
                       {"12   ", 12},
                       {"-2147483648", INT32_MIN},
                       {"2147483647", INT32_MAX}};
  for (const Good& g : good) EXPECT_EQ(StrToInt(g.text), g.value) << g.text;
  // Each limit exceeded by one must fail, not wrap. A prefix without digits, a blank after the
  // sign and a second sign are errors too.
  for (const char* bad : {"", "2147483648", "-2147483649", "12a", "- 5", "1.5", "$", "0x", "+-1"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
    }
  }
  // The lowest value has no positive counterpart in 64 bits, so reading the digits as a signed
  // number and negating afterwards would overflow on it.
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

TEST(DateEncoding, MatchesCivilCalendarOverTheWholeRange) {
  using namespace std::chrono;
  // Day zero is 30 December 1899; earlier dates have negative day numbers.
  const sys_days epoch = year{1899} / December / 30;
  const sys_days first = year{1} / January / 1;
  const sys_days last = year{9999} / December / 31;
  EXPECT_EQ((first - epoch).count(), kMinDateTimeDay);
  EXPECT_EQ((last - epoch).count(), kMaxDateTimeDay);
  for (sys_days d = first; d <= last; d += days{1}) {
    const year_month_day ymd{d};
    const int y = static_cast<int>(ymd.year());
    const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const int32_t expected = static_cast<int32_t>((d - epoch).count());
    int32_t encoded = 0;
    // Assertions are fatal here so that a broken conversion stops at the first wrong day and does
    // not report millions of them.
    ASSERT_TRUE(TryEncodeDate(y, m, dd, encoded));
    ASSERT_EQ(encoded, expected);
    int y2 = 0, m2 = 0, d2 = 0;
    // The time of day must not shift the date. For day -1 the composed value is -1.75, which has
    // to decode as day -1; rounding down would give day -2.
    DecodeDate(ComposeDateTime(expected, 0.75), y2, m2, d2);
    ASSERT_EQ(y2 * 10000 + m2 * 100 + d2, y * 10000 + m * 100 + dd);
  }
}

TEST(DateEncoding, RefusesImpossibleDates) {
  struct Case {
    int y, m, d;
  };
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 below has one.
  // The other rows step just outside the range of a year, month or day.
  for (const Case& c : {Case{2023, 2, 29}, Case{1900, 2, 29}, Case{2024, 4, 31}, Case{0, 1, 1},
                        Case{10000, 1, 1}, Case{2024, 13, 1}, Case{2024, 1, 0}}) {
    EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(EncodeDate(2000, 2, 29), 36585);
  int y = 0, m = 0, d = 0;
  // Decoding refuses values it has no date for: the day after the last valid one, and NaN, for
  // which every ordered comparison is false, so a plain "too small or too large" test would let it
  // through.
  EXPECT_THROW(DecodeDate(kMaxDateTimeDay + 1.0, y, m, d), EConvertError);
  EXPECT_THROW(DecodeDate(NAN, y, m, d), EConvertError);
}

TEST(DateTimeValue, FractionCountsForwardFromMidnightBeforeDayZero) {
  // The sign belongs to the day and the fraction is added away from zero. Day -1 at a quarter past
  // midnight's start is therefore -1.25, not -0.75. As a result such values do not sort by time
  // within a day: -1.75 is later than -1.25.
  EXPECT_DOUBLE_EQ(ComposeDateTime(-1, 0.25), -1.25);
  EXPECT_DOUBLE_EQ(ComposeDateTime(2, 0.25), 2.25);
  EXPECT_EQ(DateTimeDay(-1.25), -1);
  EXPECT_DOUBLE_EQ(DateTimeFraction(-1.25), 0.25);
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(DateTimeToStr(-1.25), "1899-12-29 06:00:00");
  // The parser has to join its two parts with the same rule; adding -1 and 0.25 would give a
  // different day.
  EXPECT_DOUBLE_EQ(StrToDateTime("1899-12-29 06:00"), -1.25);
}

TEST(DateTimeText, DefaultFormats) {
  const double day = EncodeDate(2024, 3, 5);
  const double time = EncodeTime(13, 5, 9, 250);
  EXPECT_EQ(DateToStr(day), "2024-03-05");
  EXPECT_EQ(TimeToStr(time), "13:05:09");
  EXPECT_EQ(DateTimeToStr(day + time), "2024-03-05 13:05:09");
  EXPECT_EQ(DateTimeToStr(day), "2024-03-05");  // midnight: no time part
  EXPECT_EQ(DateToStr(EncodeDate(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(FormatDateTime("d.m.yy h:nn:ss.zzz", day + time), "5.3.24 13:05:09.250");
  EXPECT_EQ(FormatDateTime("hh:mm", time), "13:05");  // mm after an hour means minutes
  // The marker follows the spelling in the format: ampm gives PM here, and lower-case am/pm gives
  // am. Hour 0 shows as 12 on the twelve-hour clock.
  EXPECT_EQ(FormatDateTime("h:nn ampm", time), "1:05 PM");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");
  // Quoted text is copied as it stands; without the quotes its d would be read as a day field.
  EXPECT_EQ(FormatDateTime("'day' d", day), "day 5");
}

TEST(DateTimeText, ChangedSettingsDriveFormattingAndParsing) {
  SettingsGuard guard;
  FormatSettings().DateSeparator = '.';
  // The slash is a placeholder for DateSeparator, which is why the output has points. The order of
  // the fields also guides parsing, so "5.3.2024" below is 5 March.
  FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  FormatSettings().TimeSeparator = '.';
  FormatSettings().LongTimeFormat = "hh:nn";
  const double day = EncodeDate(2024, 3, 5);
  EXPECT_EQ(DateToStr(day), "05.03.2024");
  EXPECT_DOUBLE_EQ(StrToDate("5.3.2024"), day);
  EXPECT_THROW(StrToDate("2024-03-05"), EConvertError);
  EXPECT_EQ(TimeToStr(EncodeTime(7, 8, 0, 0)), "07.08");
  EXPECT_DOUBLE_EQ(StrToTime("7.08"), EncodeTime(7, 8, 0, 0));
}

TEST(DateTimeParsing, AcceptsWellFormedTextAndNamesTheKindOnError) {
  struct Case {
    const char* text;
    double value;
  };
  const double day = EncodeDate(2024, 3, 5);
  const Case dates[] = {{"2024-03-05", day}, {" 2024-3-5 ", day}, {"0001-01-01", kMinDateTimeDay}};
  for (const Case& c : dates) EXPECT_DOUBLE_EQ(StrToDate(c.text), c.value) << c.text;
  // Digits after the seconds are a decimal fraction, so .25 means 250 milliseconds, not 25.
  // Midnight written as 12:00 am is 0.
  const Case times[] = {{"13:05", EncodeTime(13, 5, 0, 0)},
                        {"13:05:09", EncodeTime(13, 5, 9, 0)},
                        {"13:05:09.25", EncodeTime(13, 5, 9, 250)},
                        {"1:05 PM", EncodeTime(13, 5, 0, 0)},
                        {"12:00 am", 0}};
  for (const Case& c : times) EXPECT_DOUBLE_EQ(StrToTime(c.text), c.value) << c.text;
  // Either part may be missing: a date alone means midnight, and a time alone falls on day zero,
  // so "06:00" is 0.25.
  const Case dateTimes[] = {
      {"2024-03-05 13:05:09", day + EncodeTime(13, 5, 9, 0)}, {"2024-03-05", day}, {"06:00", 0.25}};
  for (const Case& c : dateTimes) EXPECT_DOUBLE_EQ(StrToDateTime(c.text), c.value) << c.text;

  struct Bad {
    double (*parse)(std::string_view);
    const char* text;
    const char* kind;
  };
  // A time needs at least hours and minutes, hours end at 23, and 13 cannot be combined with PM.
  // StrToDate refuses a trailing time instead of dropping it.
  const Bad bad[] = {{StrToDate, "2023-02-29", "date"},
                     {StrToDate, "2024-03", "date"},
                     {StrToDate, "x", "date"},
                     {StrToDate, "2024-03-05 1:00", "date"},
                     {StrToTime, "24:00", "time"},
                     {StrToTime, "12", "time"},
                     {StrToTime, "12:60", "time"},
                     {StrToTime, "13:00 PM", "time"},
                     {StrToDateTime, "2024-03-05x", "date and time"},
                     {StrToDateTime, "", "date and time"}};
  for (const Bad& b : bad) {
    try {
      b.parse(b.text);
      ADD_FAILURE() << "accepted '" << b.text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + b.text + "' is not a valid " + b.kind);
    }
  }
}

}  // namespace
}  // namespace quz
