// Server date and time arithmetic. DecodeFarSQLDate keeps the client's own
// civil-date formulas (day 0 = 17 November 1858); a date is stored as the
// platform's day count moved to the server's day 0, which those formulas
// give for every day of the platform's calendar. Everything else goes
// through the platform's date-time values.
#include "XoQuzDateTime.h"

#include <cmath>

#include "Convert.h"
#include "Exception.h"

namespace quz {

void DecodeFarSQLDate(int32_t Date, int32_t& Year, int32_t& Month, int32_t& Day) {
  // 64-bit intermediates: 4n overflows 32 bits for large dates.
  int64_t n = static_cast<int64_t>(Date) + 678882;
  const int64_t c = (4 * n - 1) / 146097;
  n = 4 * n - 1 - 146097 * c;
  int64_t d = n / 4;
  n = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * n;
  d = (d + 4) / 4;
  int64_t m = (5 * d - 3) / 153;
  d = 5 * d - 3 - 153 * m;
  d = (d + 5) / 5;
  int64_t y = 100 * c + n;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  Year = static_cast<int32_t>(y);
  Month = static_cast<int32_t>(m);
  Day = static_cast<int32_t>(d);
}

double SQLDateToDateTime(int32_t Date) {
  int32_t y = 0, m = 0, d = 0;
  DecodeSQLDate(Date, y, m, d);
  return EncodeDate(y, m, d);
}

int32_t SQLDateToDay(int32_t Date) {
  int32_t y = 0, m = 0, d = 0;
  DecodeSQLDate(Date, y, m, d);
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return 0;
  int32_t dayOfYear = d;
  for (int k = 1; k < m; ++k) dayOfYear += DaysInMonth(y, k);
  const int32_t k = y - 1;
  return k * 365 + k / 4 - k / 100 + k / 400 + dayOfYear - 693594;
}

namespace {

// The platform's day 0 (30 December 1899) is the server's day 15018. Over the
// platform's date range, the server's civil-date formula applied to a day's
// year, month and day gives exactly that day plus this offset, so a value
// is stored without decoding its date.
constexpr int32_t kServerDayOfPlatformDay0 = 15018;

int32_t ServerDateOfDay(int32_t Day) {
  if (Day < kMinDateTimeDay || Day > kMaxDateTimeDay)
    throw EConvertError("Invalid argument to date decode");
  return Day + kServerDayOfPlatformDay0;
}

}  // namespace

int32_t EncodeSQLDate(double DateTime) { return ServerDateOfDay(DateTimeDay(DateTime)); }

double DecodeTimeStamp(const TServerTimeStamp& TimeStamp) {
  const double day = SQLDateToDateTime(TimeStamp.Date);
  const double fraction = static_cast<double>(TimeStamp.Time) / kTimeUnitsPerDay;
  // Before 30 December 1899 the fraction still counts forward from midnight.
  return ComposeDateTime(static_cast<int32_t>(day), fraction);
}

TServerTimeStamp EncodeTimeStamp(double DateTime) {
  int32_t day = DateTimeDay(DateTime);
  double units = std::round(DateTimeFraction(DateTime) * kTimeUnitsPerDay);
  if (units >= kTimeUnitsPerDay) {
    units = 0;
    day += 1;
  }
  TServerTimeStamp ts;
  ts.Date = ServerDateOfDay(day);
  ts.Time = static_cast<uint32_t>(units);
  return ts;
}

TServerTimeStamp DayToTimeStamp(int32_t Day) { return {ServerDateOfDay(Day), 0}; }

TServerTimeStamp TimeToTimeStamp(uint32_t Time) { return {ServerDateOfDay(0), Time}; }

uint32_t DateTimeToSQLTime(double DateTime) {
  if (!std::isfinite(DateTime)) throw EConvertError("Invalid argument to time encode");
  double units = std::round(DateTimeFraction(DateTime) * kTimeUnitsPerDay);
  if (units >= kTimeUnitsPerDay) units = kTimeUnitsPerDay - 1;
  return static_cast<uint32_t>(units);
}

}  // namespace quz
