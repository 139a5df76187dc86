// The standard conversions: float text and its parser, integer parsing, and
// date/time encoding, formatting and parsing against FormatSettings().
#include "Convert.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Exception.h"
#include "Format.h"

namespace quz {

// The settings are one static object, built on the first call and handed out by reference. A
// caller that changes a separator or format changes the result of later conversions in both
// directions, text to value and value to text. No lock is taken here.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

namespace {

// Makes a null-terminated copy, because a string_view has no terminator and the error messages
// pass c_str() to Format. The quote marks themselves come from the message text.
std::string Quoted(std::string_view text) { return std::string(text); }

// The result is a view into the caller's text, so it must not outlive it. Blanks here are spaces
// and tabs; a line break stays and makes the parsers refuse the text.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Days from 0001-01-01 style civil arithmetic (proleptic Gregorian), as day
// numbers from 1899-12-30.
int32_t DaysFromCivil(int y, int m, int d) {
  // The year is counted from March, so January and February belong to the year before and the leap
  // day comes last, where it shifts no other month.
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Day of the March-based year: (153 * m + 2) / 5 yields the days before each month with its
  // 30/31 pattern. For 30 December, m is 9, giving 275 + 30 - 1 = 304.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days, after which the calendar repeats. For 1899-12-30, era 4
  // and doe 109511 give 693899 - 719468 = -25569, which the next line turns into day 0.
  const int32_t days1970 = era * 146097 + doe - 719468;
  return days1970 + 25569;  // 1970-01-01 is day 25569
}

// The inverse of DaysFromCivil, going through the same March-based era, year of era and day of
// year. The two must keep the same constants, or a date would not survive encoding and decoding.
void CivilFromDays(int32_t dayNumber, int& year, int& month, int& day) {
  const int32_t z = dayNumber - 25569 + 719468;
  const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int32_t doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365, so the last day of a leap year
  // does not spill into the next one. For day 0, doe is 109511 and (109511 - 75 + 2 - 0) / 365
  // gives 299, hence 1600 + 299 = 1899.
  const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int32_t mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

// ---- numbers ---------------------------------------------------------------

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Also catches negative zero, which compares equal to 0 and so loses its sign.
  if (value == 0) return "0";
  // 15 significant digits, correctly rounded, as d.dddddddddddddde±x.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", value);
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::string digits;
  // Collects digits and skips whatever decimal point snprintf wrote, so the C locale does not
  // matter. 1234.5 arrives as 1.23450000000000e+03 and leaves the digits 12345 with exponent 3
  // once the trailing zeros are gone.
  for (; *p != 'e'; ++p)
    if (IsDigit(*p)) digits += *p;
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int count = static_cast<int>(digits.size());
  const char sep = FormatSettings().DecimalSeparator;
  std::string out = negative ? "-" : "";
  // Plain notation covers exponents -5 to 14. Hence 0.00001 is written out in full, while 0.000001
  // becomes 1E-6 and 1e15 becomes 1E15.
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (count > 1) {
      out += sep;
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent >= 0) {
    const int before = exponent + 1;
    // With no more digits than places before the separator the value is whole, and zeros fill the
    // gap: 100 has the single digit 1, before is 3, so two zeros follow.
    if (count <= before) {
      out += digits;
      out.append(static_cast<size_t>(before - count), '0');
    } else {
      out.append(digits, 0, static_cast<size_t>(before));
      out += sep;
      out.append(digits, static_cast<size_t>(before), std::string::npos);
    }
  } else {
    out += '0';
    out += sep;
    // The first significant digit stands at place -exponent, so one zero fewer goes before it:
    // 0.00012 has exponent -4 and gets three zeros, then 12.
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

// Rewrites the text into the form from_chars understands while checking it, then converts the
// copy. Digits may be missing on one side of the separator but not on both, and anything left over
// after the number is an error.
double StrToFloat(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  const char sep = FormatSettings().DecimalSeparator;
  // Validate the shape ourselves (from_chars would accept "inf", hex and
  // the '.' separator regardless of the setting), then convert.
  std::string normal;
  size_t i = 0;
  bool ok = true;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    // A plus sign is accepted but not copied, since from_chars refuses a leading one.
    if (t[i] == '-') normal += '-';
    ++i;
  }
  size_t mantissaDigits = 0;
  while (i < t.size() && IsDigit(t[i])) normal += t[i++], ++mantissaDigits;
  if (i < t.size() && t[i] == sep) {
    normal += '.';
    ++i;
    while (i < t.size() && IsDigit(t[i])) normal += t[i++], ++mantissaDigits;
  }
  if (mantissaDigits == 0) ok = false;
  if (ok && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
    size_t expDigits = 0;
    while (i < t.size() && IsDigit(t[i])) normal += t[i++], ++expDigits;
    if (expDigits == 0) ok = false;
  }
  if (i != t.size()) ok = false;
  double value = 0;
  if (ok) {
    const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // A well-formed number can still fail here when it does not fit a double, such as 1e400.
    if (ec != std::errc() || end != normal.data() + normal.size()) ok = false;
  }
  if (!ok)
    throw EConvertError(Format("'%s' is not a valid floating point value", Quoted(text).c_str()));
  return value;
}

// Accepts an optional sign, then decimal digits or hexadecimal ones after $ or 0x. The sign comes
// before the prefix, so -$10 is -16.
int64_t StrToInt64(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t.front() == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  // The sign was already taken off, so a second one, as in --5 or $-5, is refused. A bare sign or
  // prefix leaves nothing to read and fails too.
  const bool shapeOk = !t.empty() && ec == std::errc() && end == t.data() + t.size() &&
                       t.front() != '+' && t.front() != '-';
  // The negative side reaches one further than the positive, so -9223372036854775808 is accepted
  // and the same number without the sign is not. Hexadecimal text obeys the same limit:
  // $FFFFFFFFFFFFFFFF is too large, not -1.
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  if (!shapeOk || magnitude > limit)
    throw EConvertError(Format("'%s' is not a valid integer value", Quoted(text).c_str()));
  // Negating while still unsigned avoids the signed overflow that the lowest value would cause.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int32_t StrToInt(std::string_view text) {
  int64_t value = 0;
  try {
    value = StrToInt64(text);
  } catch (const EConvertError&) {
    // Any value outside 32 bits will do: the range check below then throws this function's own
    // error, so bad text and numbers too large share one message.
    value = INT64_MAX;
  }
  if (value < INT32_MIN || value > INT32_MAX)
    throw EConvertError(Format("'%s' is not a valid integer value", Quoted(text).c_str()));
  return static_cast<int32_t>(value);
}

// ---- dates and times -------------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Guards the table index; a month outside 1 to 12 has no days.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Refuses dates that do not exist, such as 29 February 2023, by returning false and leaving
// dayNumber as it was.
bool TryEncodeDate(int year, int month, int day, int32_t& dayNumber) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  dayNumber = DaysFromCivil(year, month, day);
  return true;
}

int32_t EncodeDate(int year, int month, int day) {
  int32_t result = 0;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

int32_t DateTimeDay(double dateTime) {
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well. The check must come before the cast, which is undefined for values that do not fit. The
  // extra day on each side leaves room for the time of day on the first and last dates.
  if (!(dateTime > kMinDateTimeDay - 1.0 && dateTime < kMaxDateTimeDay + 1.0))
    throw EConvertError("Invalid argument to date decode");
  return static_cast<int32_t>(std::trunc(dateTime));
}

// The time of day counts forward even before day 0, so the sign is dropped: -1.25 is day -1 at
// 06:00, not 18:00 of the day before.
double DateTimeFraction(double dateTime) {
  const double f = dateTime - std::trunc(dateTime);
  return std::fabs(f);
}

// Joins what DateTimeDay and DateTimeFraction take apart. The fraction must point away from zero
// for negative days: day -1 with 0.25 gives -1.25, where plain addition would give -0.75 and so
// day 0.
double ComposeDateTime(int32_t day, double fraction) {
  return day < 0 ? day - fraction : day + fraction;
}

void DecodeDate(double dateTime, int& year, int& month, int& day) {
  const int32_t d = DateTimeDay(dateTime);
  if (d < kMinDateTimeDay || d > kMaxDateTimeDay)
    throw EConvertError("Invalid argument to date decode");
  CivilFromDays(d, year, month, day);
}

double EncodeTime(int hour, int minute, int second, int ms) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 ||
      ms > 999)
    throw EConvertError("Invalid argument to time encode");
  // The factor 1000.0 moves the sum to floating point, so the division keeps its fraction: 06:00
  // is 21600000 / 86400000 = 0.25.
  return (((hour * 60 + minute) * 60 + second) * 1000.0 + ms) / 86400000.0;
}

void DecodeTime(double dateTime, int& hour, int& minute, int& second, int& ms) {
  double f = std::isfinite(dateTime) ? DateTimeFraction(dateTime) : 0;
  long long total = std::llround(f * 86400000.0);
  // Rounding to the millisecond can reach a full day. It is held at 23:59:59.999, since the date
  // is decoded separately and could not move on with it.
  if (total >= 86400000) total = 86399999;
  ms = static_cast<int>(total % 1000);
  total /= 1000;
  second = static_cast<int>(total % 60);
  total /= 60;
  minute = static_cast<int>(total % 60);
  hour = static_cast<int>(total / 60);
}

// Walks the format by runs of the same letter, case ignored, and the length of a run selects
// padding. Quoted text is copied as it stands, and characters with no meaning are copied through.
std::string FormatDateTime(std::string_view format, double dateTime) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  bool haveDate = false;
  // The date is decoded when the first date field asks for it, so a format with time fields alone
  // works for values whose day is out of range.
  auto needDate = [&] {
    if (!haveDate) DecodeDate(dateTime, year, month, day);
    haveDate = true;
  };
  DecodeTime(dateTime, hour, minute, second, ms);
  const TFormatSettings& fs = FormatSettings();
  bool twelveHour = false;
  // The hour usually stands before its AM/PM mark, so the whole format is searched beforehand to
  // know which clock to use.
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if ((std::tolower(static_cast<unsigned char>(format[i])) == 'a') &&
        (format.substr(i, 4) == "ampm" || format.substr(i, 4) == "AMPM" ||
         format.substr(i, 5) == "am/pm" || format.substr(i, 5) == "AM/PM"))
      twelveHour = true;
  }
  auto pad = [](int value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
  };
  std::string out;
  bool lastWasHour = false;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < format.size() &&
           std::tolower(static_cast<unsigned char>(format[i + run])) == lc)
      ++run;
    if (c == '\'' || c == '"') {
      const size_t close = format.find(c, i + 1);
      // A quote without its partner runs to the end of the format.
      const size_t end = close == std::string_view::npos ? format.size() : close;
      out.append(format.substr(i + 1, end - i - 1));
      i = end == format.size() ? end : end + 1;
      continue;
    }
    if (lc == 'a' && (format.substr(i, 4) == "ampm" || format.substr(i, 4) == "AMPM")) {
      out += hour < 12 ? "AM" : "PM";
      i += 4;
      continue;
    }
    if (lc == 'a' && (format.substr(i, 5) == "am/pm" || format.substr(i, 5) == "AM/PM")) {
      out += hour < 12 ? (c == 'a' ? "am" : "AM") : (c == 'a' ? "pm" : "PM");
      i += 5;
      continue;
    }
    switch (lc) {
      case 'y':
        needDate();
        out += run <= 2 ? pad(year % 100, 2) : pad(year, 4);
        lastWasHour = false;
        break;
      case 'm':
        // The letter m means minutes after an hour field and months otherwise. In yyyy-mm-dd hh:mm
        // the first mm is the month and the second the minutes. Separators and literals leave
        // lastWasHour alone, so the colon between does not break the link.
        if (lastWasHour) {
          out += run >= 2 ? pad(minute, 2) : std::to_string(minute);
        } else {
          needDate();
          out += run >= 2 ? pad(month, 2) : std::to_string(month);
        }
        lastWasHour = false;
        break;
      case 'd':
        needDate();
        out += run >= 2 ? pad(day, 2) : std::to_string(day);
        lastWasHour = false;
        break;
      case 'h': {
        int h = hour;
        // On the twelve-hour clock both 0 and 12 show as 12.
        if (twelveHour) h = hour % 12 == 0 ? 12 : hour % 12;
        out += run >= 2 ? pad(h, 2) : std::to_string(h);
        lastWasHour = true;
        break;
      }
      case 'n':
        out += run >= 2 ? pad(minute, 2) : std::to_string(minute);
        lastWasHour = false;
        break;
      case 's':
        out += run >= 2 ? pad(second, 2) : std::to_string(second);
        lastWasHour = false;
        break;
      case 'z':
        out += run >= 3 ? pad(ms, 3) : std::to_string(ms);
        lastWasHour = false;
        break;
      case '/':
        out.append(run, fs.DateSeparator);
        break;
      case ':':
        out.append(run, fs.TimeSeparator);
        break;
      default:
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

std::string DateToStr(double dateTime) {
  return FormatDateTime(FormatSettings().ShortDateFormat, dateTime);
}

std::string TimeToStr(double dateTime) {
  return FormatDateTime(FormatSettings().LongTimeFormat, dateTime);
}

std::string DateTimeToStr(double dateTime) {
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(dateTime, h, n, s, ms);
  std::string text = DateToStr(dateTime);
  // At midnight the date stands alone. The test uses the rounded fields, so a remainder that
  // rounds to zero milliseconds does not bring out the time.
  if (h != 0 || n != 0 || s != 0 || ms != 0) {
    text += ' ';
    text += TimeToStr(dateTime);
  }
  return text;
}

namespace {

// Reads at most maxDigits digits and leaves further ones in place, where the caller's next check
// trips over them. The small limits passed here also keep the value within int. Returns false,
// with i unmoved, when there is no digit.
bool ReadNumber(std::string_view t, size_t& i, int& value, size_t maxDigits) {
  size_t start = i;
  long long v = 0;
  while (i < t.size() && IsDigit(t[i]) && i - start < maxDigits) v = v * 10 + (t[i++] - '0');
  if (i == start) return false;
  value = static_cast<int>(v);
  return true;
}

// A date at the start of t; i moves past it.
bool ScanDate(std::string_view t, size_t& i, int32_t& dayNumber) {
  const TFormatSettings& fs = FormatSettings();
  // Order of the year, month and day fields in the short format.
  char order[3] = {'y', 'm', 'd'};
  int n = 0;
  char found[3] = {0, 0, 0};
  // The first appearance of each letter sets the field order, so dd/mm/yyyy gives d, m, y. If one
  // of the three is absent, the order stays year, month, day.
  for (char c : fs.ShortDateFormat) {
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lc != 'y' && lc != 'm' && lc != 'd') continue;
    bool seen = false;
    for (int k = 0; k < n; ++k) seen = seen || found[k] == lc;
    if (!seen && n < 3) found[n++] = lc;
  }
  if (n == 3)
    for (int k = 0; k < 3; ++k) order[k] = found[k];
  int parts[3];
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= t.size() || t[i] != fs.DateSeparator) return false;
      ++i;
    }
    // Five digits let an overlong year such as 12024 be read whole and then refused by
    // TryEncodeDate.
    if (!ReadNumber(t, i, parts[k], 5)) return false;
  }
  int year = 0, month = 0, day = 0;
  for (int k = 0; k < 3; ++k) {
    if (order[k] == 'y') year = parts[k];
    if (order[k] == 'm') month = parts[k];
    if (order[k] == 'd') day = parts[k];
  }
  return TryEncodeDate(year, month, day, dayNumber);
}

// Hours and minutes are required; seconds, milliseconds and an AM/PM mark may follow. On success i
// stands after the last part used, and the callers check that nothing is left.
bool ScanTime(std::string_view t, size_t& i, double& fraction) {
  const TFormatSettings& fs = FormatSettings();
  int hour = 0, minute = 0, second = 0, ms = 0;
  if (!ReadNumber(t, i, hour, 2)) return false;
  if (i >= t.size() || t[i] != fs.TimeSeparator) return false;
  ++i;
  if (!ReadNumber(t, i, minute, 2)) return false;
  if (i < t.size() && t[i] == fs.TimeSeparator) {
    ++i;
    if (!ReadNumber(t, i, second, 2)) return false;
    if (i < t.size() && (t[i] == fs.DecimalSeparator || t[i] == '.')) {
      ++i;
      size_t start = i;
      if (!ReadNumber(t, i, ms, 3)) return false;
      // Scales a short fraction to milliseconds by its digit count: .5 becomes 500 and .05 becomes
      // 50.
      for (size_t d = i - start; d < 3; ++d) ms *= 10;
    }
  }
  // Looks past the blanks with a separate index, so i moves only when an AM/PM mark is really
  // there.
  size_t j = i;
  while (j < t.size() && t[j] == ' ') ++j;
  if (t.size() - j >= 2) {
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(t[j])));
    const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(t[j + 1])));
    if ((a == 'A' || a == 'P') && m == 'M') {
      // With a mark the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12, and 1 PM becomes
      // 13.
      if (hour < 1 || hour > 12) return false;
      if (a == 'A' && hour == 12) hour = 0;
      if (a == 'P' && hour != 12) hour += 12;
      i = j + 2;
    }
  }
  // Checked before EncodeTime, which would throw its own message; returning false lets the caller
  // report the text it was given.
  if (hour > 23 || minute > 59 || second > 59) return false;
  fraction = EncodeTime(hour, minute, second, ms);
  return true;
}

}  // namespace

double StrToDate(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  size_t i = 0;
  int32_t day = 0;
  if (!ScanDate(t, i, day) || i != t.size())
    throw EConvertError(Format("'%s' is not a valid date", Quoted(text).c_str()));
  return day;
}

double StrToTime(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  size_t i = 0;
  double fraction = 0;
  if (!ScanTime(t, i, fraction) || i != t.size())
    throw EConvertError(Format("'%s' is not a valid time", Quoted(text).c_str()));
  return fraction;
}

double StrToDateTime(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  size_t i = 0;
  int32_t day = 0;
  double fraction = 0;
  bool ok = false;
  if (ScanDate(t, i, day)) {
    if (i == t.size()) {
      ok = true;
    } else if (t[i] == ' ') {
      while (i < t.size() && t[i] == ' ') ++i;
      ok = ScanTime(t, i, fraction) && i == t.size();
    }
  } else {
    // ScanDate may have moved i before failing: for 12:30 it has read the 12. The time scan has to
    // start over from the beginning, and its result falls on day 0.
    i = 0;
    day = 0;
    ok = ScanTime(t, i, fraction) && i == t.size();
  }
  if (!ok) throw EConvertError(Format("'%s' is not a valid date and time", Quoted(text).c_str()));
  return ComposeDateTime(day, fraction);
}

}  // namespace quz
