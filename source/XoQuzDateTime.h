// Date arithmetic between the server's encodings (days from 17 November
// 1858; ten-thousandths of a second since midnight) and the class library's
// date-time values (days from 30 December 1899). Used by the data-area
// conversions and by the driver; the text forms live in platform/Convert.h.
#pragma once

#include <cstdint>

namespace quz {

// A server timestamp as the client lays it out: the date, then the time.
struct TServerTimeStamp {
  int32_t Date = 0;
  uint32_t Time = 0;
  friend bool operator==(const TServerTimeStamp&, const TServerTimeStamp&) = default;
};
static_assert(sizeof(TServerTimeStamp) == 8);

inline constexpr uint32_t kTimeUnitsPerDay = 864000000;  // ten-thousandths of a second

// Server date to year, month, day by the client's own civil-date arithmetic,
// for every 32-bit date (the result is only meaningful for dates
// 0001-01-01 .. 9999-12-31).
void DecodeFarSQLDate(int32_t Date, int32_t& Year, int32_t& Month, int32_t& Day);

// DecodeFarSQLDate, by a shorter arithmetic that gives the same results for
// the 2^30 days from 1 March of year 0 on (every date a server stores): the
// days are counted from that 1 March in unsigned words, so that every
// division is by a constant and the month and day come from one product
// (the affine forms of Neri and Schneider). False, with nothing written, for
// a date before that day or too far after it. Inline: a timestamp column
// decodes one date per fetched row.
inline bool DecodeNearSQLDate(int32_t Date, int32_t& Year, int32_t& Month, int32_t& Day) {
  const uint32_t days = static_cast<uint32_t>(Date) + 678881u;
  if (days >= (1u << 30)) [[unlikely]]
    return false;
  const uint32_t quarter_days = 4 * days + 3;
  const uint32_t century = quarter_days / 146097;
  // The days into the century, times four, plus three.
  const uint32_t in_century = (quarter_days % 146097) | 3;
  const uint64_t product = uint64_t{2939745} * in_century;
  const auto year_of_century = static_cast<uint32_t>(product >> 32);
  // Days since 1 March of the year: 0 .. 365.
  const uint32_t day_of_year = static_cast<uint32_t>(product) / 2939745 / 4;
  const uint32_t month_day = 2141 * day_of_year + 197913;
  const uint32_t month = month_day >> 16;  // 3 .. 14: March of this year .. February of the next
  // January and February belong to the next year: 1 for them, else 0, used
  // as a number so that the dates of a column, which mix the months, make no
  // branch.
  const uint32_t next_year = day_of_year >= 306 ? 1 : 0;
  Year = static_cast<int32_t>(100 * century + year_of_century + next_year);
  Month = static_cast<int32_t>(month - 12 * next_year);
  Day = static_cast<int32_t>((month_day & 0xFFFF) / 2141 + 1);
  return true;
}

// DecodeFarSQLDate, by DecodeNearSQLDate where it serves.
inline void DecodeSQLDate(int32_t Date, int32_t& Year, int32_t& Month, int32_t& Day) {
  if (!DecodeNearSQLDate(Date, Year, Month, Day)) DecodeFarSQLDate(Date, Year, Month, Day);
}

// Date-time value of a server date; EConvertError for an impossible date.
double SQLDateToDateTime(int32_t Date);

// Day number of a server date; 0 when the date lies outside 0001..9999.
int32_t SQLDateToDay(int32_t Date);

// Server date of a day number or of a date-time value's integer part.
// EConvertError "Invalid argument to date decode" outside 0001..9999.
int32_t EncodeSQLDate(double DateTime);

// Timestamp to date-time value and back. EncodeTimeStamp rounds the time to
// the nearest ten-thousandth; a time that rounds up to midnight moves to the
// next day instead of producing an out-of-range time.
double DecodeTimeStamp(const TServerTimeStamp& TimeStamp);
TServerTimeStamp EncodeTimeStamp(double DateTime);
TServerTimeStamp DayToTimeStamp(int32_t Day);
TServerTimeStamp TimeToTimeStamp(uint32_t Time);

// Server time to its parts (Milliseconds: the ten-thousandths divided by 10).
inline void DecodeSQLTime(uint32_t Time, uint16_t& Hour, uint16_t& Minute, uint16_t& Second,
                          uint32_t& Milliseconds) {
  Hour = static_cast<uint16_t>(Time / 36000000);
  uint32_t r = Time % 36000000;
  Minute = static_cast<uint16_t>(r / 600000);
  r %= 600000;
  Second = static_cast<uint16_t>(r / 10000);
  Milliseconds = (r % 10000) / 10;
}

// Server time from the time of day of a date-time value, rounded to the
// nearest ten-thousandth (a value that rounds to 864000000 gives 863999999).
uint32_t DateTimeToSQLTime(double DateTime);

}  // namespace quz
