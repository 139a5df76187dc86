// Turning the driver's value forms into the text quzsql shows: day numbers,
// milliseconds, time stamp records, BCD records and doubles, and the kind of
// output value each logical field type gives. Reading them from a cursor is
// Session's part.
#pragma once

#include <cstdint>
#include <string>

#include "DbxTypes.h"
#include "ResultFormat.h"

namespace quz::sql {

// "YYYY-MM-DD" of a fldDATE day number (1 is 0001-01-01).
std::string DateText(int32_t dayNumber);
// "HH:MM:SS.mmm" of milliseconds since midnight.
std::string TimeText(uint32_t milliseconds);
// "YYYY-MM-DD HH:MM:SS.mmm".
std::string TimeStampText(const TSQLTimeStamp& stamp);
// A fldTIMESTAMP value: milliseconds on the fldDATE day scale.
std::string MillisecondStampText(double milliseconds);
// A decimal text with at least `scale` digits after its point: the BCD
// record keeps only the digits the value needs ("12.5" of a NUMERIC(9,2)
// shows as "12.50").
std::string DecimalText(std::string text, int scale);
// The shortest text that reads back as the same double.
std::string DoubleText(double value);

// How a column of that logical type and subtype is written.
TValueKind KindOfField(uint16_t logicalType, uint16_t subType);

}  // namespace quz::sql
