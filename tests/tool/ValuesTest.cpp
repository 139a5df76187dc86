// Value texts of the driver's forms: the day scale's ends and leap days,
// time stamps, decimals padded to their scale, doubles that read back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Values.h"

namespace quz::sql {
namespace {

TEST(ValueText, DayNumbersOfTheDriversScale) {
  struct Case {
    int32_t day;
    const char* text;
  } cases[] = {
      {1, "0001-01-01"},      {693594, "1899-12-30"},
      {693595, "1899-12-31"}, {693594 + 38046, "2004-02-29"},
      {719163, "1970-01-01"}, {3652059, "9999-12-31"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateText(c.day), c.text) << c.day;
}

TEST(ValueText, TimesAndStamps) {
  EXPECT_EQ(TimeText(0), "00:00:00.000");
  EXPECT_EQ(TimeText(49507123), "13:45:07.123");
  EXPECT_EQ(TimeText(86399999), "23:59:59.999");
  EXPECT_EQ(TimeStampText(TSQLTimeStamp{2004, 2, 29, 13, 45, 7, 123}), "2004-02-29 13:45:07.123");
  // fldTIMESTAMP: milliseconds on the day scale.
  EXPECT_EQ(MillisecondStampText((693594.0 + 38046.0) * 86400000.0 + 49507123.0),
            "2004-02-29 13:45:07.123");
}

TEST(ValueText, DecimalsPaddedToTheirScale) {
  struct Case {
    const char* in;
    int scale;
    const char* out;
  } cases[] = {{"12.5", 2, "12.50"},  {"12", 2, "12.00"}, {"-0.05", 2, "-0.05"},
               {"0.123", 2, "0.123"}, {"7", 0, "7"},      {"-3", 4, "-3.0000"}};
  for (const Case& c : cases) EXPECT_EQ(DecimalText(c.in, c.scale), c.out) << c.in;
}

TEST(ValueText, DoublesReadBackExactly) {
  for (double v : {0.1, 1.0 / 3.0, -2.5e-300, 1e22, 123456789.125}) {
    const std::string text = DoubleText(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
  EXPECT_EQ(DoubleText(1.5), "1.5");
}

}  // namespace
}  // namespace quz::sql
