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

// Server date to year, month, day by the client's own civil-date arithmetic.
// The result is only meaningful for dates 0001-01-01 .. 9999-12-31.
void DecodeSQLDate(int32_t Date, int32_t& Year, int32_t& Month, int32_t& Day);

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
void DecodeSQLTime(uint32_t Time, uint16_t& Hour, uint16_t& Minute, uint16_t& Second,
                   uint32_t& Milliseconds);

// Server time from the time of day of a date-time value, rounded to the
// nearest ten-thousandth (a value that rounds to 864000000 gives 863999999).
uint32_t DateTimeToSQLTime(double DateTime);

}  // namespace quz
