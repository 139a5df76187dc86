// Server date and time arithmetic, checked against std::chrono civil dates
// over the whole supported calendar.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <tuple>
#include <vector>

#include "Convert.h"
#include "Exception.h"
#include "XoQuzDateTime.h"

namespace quz {
namespace {

using namespace std::chrono;

// Walks a std::chrono day count one day at a time and checks both directions: the server number is
// decoded into year, month and day, and converted to and from the client's day number. ASSERT
// rather than EXPECT stops at the first wrong day, since a broken formula would otherwise report
// millions of failures.
TEST(SQLDate, EveryDayFromYearOneToYear9999RoundTrips) {
  // The two counts start at different days: server number 0 is 1858-11-17 and client day 0 is
  // 1899-12-30, which lie 15018 days apart. Client day 36527, which is 2000-01-01, is therefore
  // server day 51545.
  const sys_days serverEpoch = year{1858} / November / 17;
  const sys_days dayZero = year{1899} / December / 30;
  for (sys_days d = year{1} / January / 1; d <= sys_days{year{9999} / December / 31};
       d += days{1}) {
    const year_month_day ymd{d};
    const int32_t server = static_cast<int32_t>((d - serverEpoch).count());
    const int32_t day = static_cast<int32_t>((d - dayZero).count());
    int32_t y = 0, m = 0, dd = 0;
    DecodeSQLDate(server, y, m, dd);
    ASSERT_EQ(y, static_cast<int>(ymd.year())) << server;
    ASSERT_EQ(m, static_cast<int>(static_cast<unsigned>(ymd.month()))) << server;
    ASSERT_EQ(dd, static_cast<int>(static_cast<unsigned>(ymd.day()))) << server;
    ASSERT_EQ(EncodeSQLDate(day), server) << day;
    ASSERT_EQ(SQLDateToDay(server), day) << server;
  }
}

// The inline decoder takes the dates from 1 March of year 0 for 2^30 days;
// the client's arithmetic takes every other one. Both must give the same
// date wherever the inline one answers, its edges above all.
TEST(SQLDate, ShortDecoderAgreesWithTheClientsArithmetic) {
  constexpr int64_t kFirst = -678881;  // 0000-03-01
  // The shift is done in 64 bits and the range is half open, so the last date is -678881 +
  // 1073741824 - 1 = 1073062942, which still fits in int32_t.
  constexpr int64_t kLast = kFirst + (int64_t{1} << 30) - 1;
  std::vector<int64_t> dates;
  // The 64-bit loop variable lets the window run 400 days past INT32_MIN and INT32_MAX without
  // overflow. The filter then drops the values that do not fit the int32_t cast made later.
  for (int64_t edge : {int64_t{INT32_MIN}, kFirst, kLast, int64_t{INT32_MAX}})
    for (int64_t d = edge - 400; d <= edge + 400; ++d)
      if (d >= INT32_MIN && d <= INT32_MAX) dates.push_back(d);
  // Across the range, on a stride prime to every calendar cycle.
  for (int64_t d = INT32_MIN; d <= INT32_MAX; d += 1000003) dates.push_back(d);
  for (int64_t date : dates) {
    const auto server = static_cast<int32_t>(date);
    int32_t y = 0, m = 0, d = 0, far_y = 0, far_m = 0, far_d = 0;
    DecodeSQLDate(server, y, m, d);
    DecodeFarSQLDate(server, far_y, far_m, far_d);
    ASSERT_EQ(std::tie(y, m, d), std::tie(far_y, far_m, far_d)) << server;
  }
  // And the calendar's own answer beyond year 9999.
  const sys_days serverEpoch = year{1858} / November / 17;
  // Year 32767 is the largest that std::chrono::year can hold, so the loop must end there. Steps
  // of 97 days keep the run short while still landing on different months and days.
  for (sys_days day = year{9999} / December / 31; day <= sys_days{year{32767} / December / 31};
       day += days{97}) {
    const year_month_day ymd{day};
    int32_t y = 0, m = 0, d = 0;
    DecodeSQLDate(static_cast<int32_t>((day - serverEpoch).count()), y, m, d);
    ASSERT_EQ(y, static_cast<int>(ymd.year()));
    ASSERT_EQ(m, static_cast<int>(static_cast<unsigned>(ymd.month())));
    ASSERT_EQ(d, static_cast<int>(static_cast<unsigned>(ymd.day())));
  }
}

TEST(SQLDate, DateTimeValueIgnoresTheTimeOfDay) {
  EXPECT_EQ(EncodeSQLDate(36527.99), 51545);
  EXPECT_EQ(EncodeSQLDate(0), 15018);
  // Day -1 lies before day zero, where the fraction must not move the date: -1 with a time of 0.75
  // is still 15018 - 1 = 15017.
  EXPECT_EQ(EncodeSQLDate(ComposeDateTime(-1, 0.75)), 15017);
  EXPECT_DOUBLE_EQ(SQLDateToDateTime(51545), 36527);
}

TEST(SQLDate, DatesOutsideTheCalendarAreRefusedOrZero) {
  // The two limits are taken from the encoder, so these are the nearest server days on either side
  // that have no client date.
  const int32_t afterLast = EncodeSQLDate(kMaxDateTimeDay) + 1;
  const int32_t beforeFirst = EncodeSQLDate(kMinDateTimeDay) - 1;
  for (int32_t server : {afterLast, beforeFirst, INT32_MAX, INT32_MIN}) {
    // The 0 is ambiguous for a caller, because server day 15018 also converts to day 0.
    // SQLDateToDateTime tells the two apart by throwing.
    EXPECT_EQ(SQLDateToDay(server), 0) << server;
    EXPECT_THROW(SQLDateToDateTime(server), EConvertError) << server;
  }
  EXPECT_THROW(EncodeSQLDate(kMaxDateTimeDay + 1.0), EConvertError);
  EXPECT_THROW(EncodeSQLDate(NAN), EConvertError);
}

TEST(SQLTimeStamp, EncodeAndDecode) {
  struct Case {
    double dateTime;
    TServerTimeStamp stamp;
  };
  // The second member counts ten-thousandths of a second since midnight, 864000000 to a day. Half
  // a day gives 432000000 and a quarter gives 216000000.
  const Case cases[] = {
      {36527.5, {51545, 432000000}},
      {0, {15018, 0}},
      {ComposeDateTime(-1, 0.25), {15017, 216000000}},  // 1899-12-29 06:00
      {36527 + 1.0 / 864000000, {51545, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeTimeStamp(c.dateTime), c.stamp) << c.dateTime;
    // One unit of the stamp is about 1.16e-9 days, so this tolerance is just under a single unit.
    EXPECT_NEAR(DecodeTimeStamp(c.stamp), c.dateTime, 1e-9) << c.dateTime;
  }
  // A time that rounds up to midnight belongs to the next day.
  EXPECT_EQ(EncodeTimeStamp(36527.9999999999), (TServerTimeStamp{51546, 0}));
  EXPECT_EQ(DayToTimeStamp(36527), (TServerTimeStamp{51545, 0}));
  EXPECT_EQ(TimeToTimeStamp(77), (TServerTimeStamp{15018, 77}));
}

TEST(SQLTime, DecodesIntoParts) {
  struct Case {
    uint32_t time;
    uint16_t h, m, s;
    uint32_t ms;
  };
  // The parts are cut off, not rounded: 45296789 is 4529.6789 seconds, which leaves 29.6789 after
  // 1 h 15 min and gives 678 ms. Likewise 9 units are less than a millisecond and give 0.
  const Case cases[] = {
      {45296789, 1, 15, 29, 678},  // 1:15:29 and 6789 ten-thousandths
      {36000000 * 5, 5, 0, 0, 0},  // whole hours
      {863999999, 23, 59, 59, 999}, {9, 0, 0, 0, 0}, {600000 + 10, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    // The outputs start at 99, a value no case expects, so a part that the decoder leaves
    // unwritten shows up.
    uint16_t h = 99, m = 99, s = 99;
    uint32_t ms = 99;
    DecodeSQLTime(c.time, h, m, s, ms);
    EXPECT_EQ(h, c.h) << c.time;
    EXPECT_EQ(m, c.m) << c.time;
    EXPECT_EQ(s, c.s) << c.time;
    EXPECT_EQ(ms, c.ms) << c.time;
  }
  EXPECT_EQ(DateTimeToSQLTime(0.5), 432000000u);
  EXPECT_EQ(DateTimeToSQLTime(36527.25), 216000000u);
  // A time alone has no date to carry into, so it stays at the last unit of the day, whereas
  // EncodeTimeStamp moves a time this close to midnight to the next day.
  EXPECT_EQ(DateTimeToSQLTime(0.99999999999), 863999999u);
}

}  // namespace
}  // namespace quz
