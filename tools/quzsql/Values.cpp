// Value texts of the driver's in-memory forms.
#include "Values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quz::sql {

namespace {

// Year, month and day of a count of days from 1970-01-01 (the civil calendar
// extended backwards).
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  // Moves the origin to 0000-03-01. With years that begin in March, the leap day is the last day
  // of a year and needs no special case.
  z += 719468;
  // Division truncates toward zero, so negative counts are shifted first to round down: -1 belongs
  // to era -1, not 0. An era is 400 years, or 146097 days.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so January and February are 10 and 11 and belong to the next
  // calendar year, hence the 1 added below. Day 0 of the input gives doy 306, mp 10 and so
  // 1970-01-01.
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Day 1 of the fldDATE scale is 0001-01-01, which lies 719162 days before
// 1970-01-01.
constexpr int64_t kDayOfEpoch = 719163;

}  // namespace

std::string DateText(int32_t dayNumber) {
  int y = 0, m = 0, d = 0;
  // Widened before subtracting, as a very low day number would overflow 32 bits.
  CivilFromDays(static_cast<int64_t>(dayNumber) - kDayOfEpoch, y, m, d);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// 3723004 gives "01:02:03.004". Hours are not wrapped at 24, so 86400000 gives "24:00:00.000".
std::string TimeText(uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", ms / 3600000u, ms / 60000u % 60u,
                ms / 1000u % 60u, ms % 1000u);
  return text;
}

std::string TimeStampText(const TSQLTimeStamp& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%03u", s.year,
                static_cast<unsigned>(s.month), static_cast<unsigned>(s.day),
                static_cast<unsigned>(s.hour), static_cast<unsigned>(s.minute),
                static_cast<unsigned>(s.second), static_cast<unsigned>(s.fractions));
  return text;
}

std::string MillisecondStampText(double milliseconds) {
  const int64_t total = static_cast<int64_t>(std::llround(milliseconds));
  // Rounds down, so that the rest is never negative: -1 falls on day -1 with 86399999 left, which
  // is 23:59:59.999.
  const int64_t day = total >= 0 ? total / 86400000 : (total - 86399999) / 86400000;
  const uint32_t rest = static_cast<uint32_t>(total - day * 86400000);
  return DateText(static_cast<int32_t>(day)) + " " + TimeText(rest);
}

// Only pads, never cuts or rounds: with scale 2, "7" becomes "7.00" and "1.234" stays.
std::string DecimalText(std::string text, int scale) {
  if (scale <= 0) return text;
  size_t point = text.find('.');
  if (point == std::string::npos) {
    point = text.size();
    text += '.';
  }
  const size_t places = text.size() - point - 1;
  if (places < static_cast<size_t>(scale)) text.append(static_cast<size_t>(scale) - places, '0');
  return text;
}

std::string DoubleText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char text[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // with a point in every locale: 0.1 gives "0.1".
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

// The subtype matters for blobs alone. Plain byte fields count as binary blobs, and a type not
// listed is treated as text.
TValueKind KindOfField(uint16_t logicalType, uint16_t subType) {
  switch (logicalType) {
    case fldINT16:
    case fldINT32:
    case fldUINT16:
    case fldINT64:
    case fldFLOAT:
    case fldBCD:
      return TValueKind::kNumber;
    case fldBOOL:
      return TValueKind::kBoolean;
    case fldDATE:
    case fldTIME:
    case fldTIMESTAMP:
    case fldDATETIME:
      return TValueKind::kTemporal;
    case fldBLOB:
      return subType == fldstMEMO ? TValueKind::kTextBlob : TValueKind::kBinaryBlob;
    case fldBYTES:
    case fldVARBYTES:
      return TValueKind::kBinaryBlob;
    default:
      return TValueKind::kText;
  }
}

}  // namespace quz::sql
