// The class library's standard text, number and date conversions as the data
// areas and the driver use them: float text, date and time text, and the
// parsers that raise EConvertError on bad text. Locale-like settings live in
// one process-wide object that a host may change; nothing here is thread-aware
// beyond reading that object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quz {

// Conversion settings. The defaults give locale-neutral text:
//   DecimalSeparator '.'   -> 123.45
//   DateSeparator    '-'   (replaces '/' in the formats)
//   TimeSeparator    ':'   (replaces ':' in the formats)
//   ShortDateFormat  "yyyy/mm/dd" -> 2024-03-05
//   LongTimeFormat   "hh:nn:ss"   -> 13:05:09
// Format letters (case-insensitive): yyyy or yy (year), m or mm (month; after an
// hour token they mean minutes), d or dd, h or hh, n or nn (minutes), s or ss,
// z or zzz (milliseconds), ampm or am/pm (12-hour clock with AM/PM), "/" and
// ":" for the separators, text in single or double quotes copied as it is.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char DateSeparator = '-';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "yyyy/mm/dd";
  std::string LongTimeFormat = "hh:nn:ss";
};

// The settings every conversion below reads. Change them before use, not
// while other threads convert.
TFormatSettings& FormatSettings();

// ---- numbers -------------------------------------------------------------

// General floating-point text with 15 significant digits: fixed notation
// unless the value needs more than 15 digits before the point or its
// magnitude is below 0.00001, else scientific ("1E20", "1.5E-7"); trailing
// zeros dropped; the DecimalSeparator. Infinity and NaN give "INF", "-INF",
// "NAN".
std::string FloatToStr(double value);

// Text as a float: optional blanks, sign, digits with the DecimalSeparator,
// optional exponent, optional blanks. EConvertError
// "'%s' is not a valid floating point value" otherwise.
double StrToFloat(std::string_view text);

// Text as a 32-bit or 64-bit integer: optional blanks, sign, decimal digits
// or "$" / "0x" followed by hex digits, optional trailing blanks; EConvertError
// "'%s' is not a valid integer value" otherwise, also when out of range.
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

// ---- dates and times -------------------------------------------------------
// A date-time value is a double: the integer part counts days from 30
// December 1899 (day 0), the fraction is the time of day. Before day 0 the
// fraction still counts forward from midnight: -1.25 is 29 December 1899,
// 06:00.

inline constexpr int32_t kMinDateTimeDay = -693593;  // 0001-01-01
inline constexpr int32_t kMaxDateTimeDay = 2958465;  // 9999-12-31

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// False for year outside 1..9999, month outside 1..12, day outside the month.
bool TryEncodeDate(int year, int month, int day, int32_t& dayNumber);
// EConvertError "Invalid argument to date encode" for an impossible date.
int32_t EncodeDate(int year, int month, int day);
// Splits a day number (or the integer part of a date-time value). Day
// numbers outside 0001-01-01 .. 9999-12-31 raise EConvertError
// "Invalid argument to date decode".
void DecodeDate(double dateTime, int& year, int& month, int& day);

// Fraction of a day; EConvertError "Invalid argument to time encode" unless
// hour < 24, minute < 60, second < 60 and ms < 1000.
double EncodeTime(int hour, int minute, int second, int ms);
// Time of day of a date-time value, rounded to the nearest millisecond.
void DecodeTime(double dateTime, int& hour, int& minute, int& second, int& ms);

// The day and time-of-day fraction of a date-time value, following the sign
// convention above (fraction always in [0, 1)).
int32_t DateTimeDay(double dateTime);
double DateTimeFraction(double dateTime);
// Day plus time of day as one date-time value (the inverse of the two above).
double ComposeDateTime(int32_t day, double fraction);

// Texts in the ShortDateFormat, the LongTimeFormat, and both separated by a
// blank (the time omitted when it is exactly midnight).
std::string DateToStr(double dateTime);
std::string TimeToStr(double dateTime);
std::string DateTimeToStr(double dateTime);
// Free formatting with the letters above.
std::string FormatDateTime(std::string_view format, double dateTime);

// Parsers. A date is three numbers separated by the DateSeparator in the order
// of year, month and day in ShortDateFormat (years taken as written); a time
// is hour and minute, optionally seconds and milliseconds (after the
// DecimalSeparator or '.'), separated by the TimeSeparator, optionally
// followed by AM or PM; a date and time is a date, optionally followed by
// blanks and a time, or a time alone. Leading and trailing blanks are
// allowed. EConvertError "'%s' is not a valid date", "'%s' is not a valid
// time" or "'%s' is not a valid date and time" otherwise.
double StrToDate(std::string_view text);
double StrToTime(std::string_view text);
double StrToDateTime(std::string_view text);

}  // namespace quz
