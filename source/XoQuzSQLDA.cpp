// Column description and the getters of TSQLDA. Each getter checks the index,
// returns its empty value for a null column, then dispatches on the server
// type (nullable bit cleared) and on the sign of the scale. The index is
// checked once per value: the conversions a getter shares with another run on
// the column's descriptor (the ...Of helpers), not through the other getter.
#include "XoQuzSQLDA.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "Convert.h"
#include "Exception.h"
#include "Format.h"
#include "XoQuzDateTime.h"
#include "XoQuzErrors.h"
#include "XoQuzSQLDAImpl.h"

namespace quz {

namespace detail {

// Turns the raw value blocks of a row's columns into C++ values, names and type codes. A getter
// first passes HasValue or CheckIndex, then hands the descriptor to a helper such as IntegerValue,
// DoubleOf or StringOf, which picks the conversion by server type and scale. Conversions without a
// rule end in CastError or UnexpectedCastError, both of which throw and never return. The helpers
// read sqldata without a null test of their own, so HasValue must come before them.
void CastError() { throw EQuzConvertError(msg::kCastError); }

void UnexpectedCastError() {
  throw EQuzConvertError(std::string(msg::kUnexpectedError) + ": " + msg::kCastError);
}

// The upper bound is exclusive because 2^63 exists as a double but not as an int64_t, while -2^63
// fits exactly. The fraction is dropped toward zero, so -2.7 gives -2.
int64_t TruncToInt64(double value) {
  // The range test also rejects NaN; converting such a value would be
  // undefined, so it is a failed cast rather than a garbage number.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) CastError();
  return static_cast<int64_t>(value);
}

// Takes an explicit length because a descriptor's name need not end in a zero byte. The casts to
// unsigned char matter: tolower is undefined for negative values, which plain char can give for
// bytes above 127.
bool SameTextIgnoringCase(const char* a, size_t length, std::string_view b) {
  if (length != b.size()) return false;
  for (size_t k = 0; k < length; ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) !=
        std::tolower(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

// Each byte becomes one code unit with no character set decoding, so byte 0xE9 gives U+00E9.
// Iterating as unsigned char prevents sign extension, which would turn that byte into 0xFFE9.
std::u16string Widen(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char c : text) out += static_cast<char16_t>(c);
  return out;
}

}  // namespace detail

using namespace detail;

int64_t ScaleFactorOf(int16_t scale) {
  if (scale >= 0) return 1;
  // Tested before the lookup so that the index below stays within kMaxScale; scale -2, for
  // example, reads entry 2.
  if (scale < -kMaxScale) UnexpectedCastError();
  return ScaleFactors[-scale];
}

TMetaFieldType FieldTypeOf(int16_t sqltype, int16_t sqlscale) {
  // A negative scale decides before the server type does, so a SQL_LONG or SQL_DOUBLE column with
  // scale -2 reports mftNumeric, not mftInteger or mftDoublePrecision.
  if (sqlscale < 0) return mftNumeric;
  switch (sqltype & ~1) {
    case SQL_TEXT:
      return mftChar;
    case SQL_VARYING:
      return mftVarchar;
    case SQL_SHORT:
      return mftSmallint;
    case SQL_LONG:
      return mftInteger;
    case SQL_QUAD:
    case SQL_ARRAY:
      return mftQuad;
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      return mftFloat;
    case SQL_DOUBLE:
      return mftDoublePrecision;
    case SQL_TIMESTAMP:
      return mftTimestamp;
    case SQL_BLOB:
      return mftBlob;
    case SQL_TYPE_DATE:
      return mftDate;
    case SQL_TYPE_TIME:
      return mftTime;
    case SQL_INT64:
      return mftInt64;
    case SQL_BOOLEAN:
      return kHasBoolean ? mftBoolean : mftNone;
    case SQL_FB_BOOLEAN:
      return mftBoolean;
    default:
      return mftNone;
  }
}

void TSQLDA::FieldNumNotFound(uint16_t Index) {
  throw Exception(Format(msg::kFieldNumNotFound, Index));
}

namespace {
template <size_t N>
std::string NameText(int16_t length, const char (&name)[N]) {
  // The length comes from the descriptor, so it is clamped to 0..N before it is used: a negative
  // one gives an empty name and one above the array size stops at the array's end.
  const size_t n = length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), N);
  return std::string(name, n);
}
}  // namespace

std::string TSQLDA::AliasName(uint16_t Index) const {
  CheckIndex(Index);
  return NameText(Var(Index).aliasname_length, Var(Index).aliasname);
}

std::string TSQLDA::RelName(uint16_t Index) const {
  CheckIndex(Index);
  return NameText(Var(Index).relname_length, Var(Index).relname);
}

std::string TSQLDA::SqlName(uint16_t Index) const {
  CheckIndex(Index);
  return NameText(Var(Index).sqlname_length, Var(Index).sqlname);
}

bool TSQLDA::IsNull(uint16_t Index) const {
  CheckIndex(Index);
  return IndicatorIsNull(Var(Index).sqlind);
}

bool TSQLDA::IsNullable(uint16_t Index) const {
  CheckIndex(Index);
  // Judged by the presence of an indicator, not by the nullable bit of sqltype; IsNull answers
  // whether the current value is null.
  return Var(Index).sqlind != nullptr;
}

bool TSQLDA::IsBlob(uint16_t Index) const {
  CheckIndex(Index);
  return (Var(Index).sqltype & ~1) == SQL_BLOB;
}

namespace {

// The bytes RawText gives, viewed in the column's value block.
std::u16string WideTextOf(const XSQLVAR& v) {
  const std::string_view bytes = DescriptorText(v);
  // Two bytes make one code unit, and an odd last byte is dropped: 5 bytes give 2 units.
  std::u16string out(bytes.size() / 2, u'\0');
  // The bytes are copied, not read through a char16_t pointer, because the value block may not be
  // aligned for it. They keep their stored order, with no byte swapping.
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

}  // namespace

std::string TSQLDA::RawText(uint16_t Index) const {
  CheckIndex(Index);
  return std::string(DescriptorText(Var(Index)));
}

// The view points into the column's value block and owns nothing, so it must not be used after
// that block is refilled or freed; RawText returns a copy that can be kept.
std::string_view TSQLDA::RawTextView(uint16_t Index) const {
  CheckIndex(Index);
  return DescriptorText(Var(Index));
}

std::u16string TSQLDA::RawWideText(uint16_t Index) const {
  CheckIndex(Index);
  return WideTextOf(Var(Index));
}

namespace {

// What the integer-valued getters want from a column.
enum class TIntKind { Integer, Date, Time };

// Expects the type with its nullable bit already cleared; an odd type code would match none of
// these.
bool IsScaledIntegerType(int16_t type) {
  return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64 || type == SQL_QUAD;
}

// The stored integer of SHORT, LONG, INT64, QUAD (and BOOLEAN) columns.
int64_t StoredInteger(const XSQLVAR& v) {
  // The scale is not applied here: with scale -2, a stored 1234 comes back as 1234, and the caller
  // divides by ScaleFactorOf to get 12.34.
  switch (v.sqltype & ~1) {
    case SQL_SHORT:
      return Load<int16_t>(v.sqldata);
    case SQL_LONG:
      return Load<int32_t>(v.sqldata);
    case SQL_INT64:
    case SQL_QUAD:
      return Load<int64_t>(v.sqldata);
    default:
      return Load<int16_t>(v.sqldata);  // BOOLEAN
  }
}

// The kind changes the result only for text, timestamp, date and time columns; numeric and boolean
// columns give the same integer for all three.
int64_t IntegerValue(const XSQLVAR& v, TIntKind kind) {
  const int16_t type = static_cast<int16_t>(v.sqltype & ~1);
  if (v.sqlscale < 0) {
    if (IsScaledIntegerType(type)) {
      const int64_t d = ScaleFactorOf(v.sqlscale);
      // With a factor of 100, a stored 1299 gives 12 and -1299 gives -12.
      return StoredInteger(v) / d;  // truncates toward zero
    }
    // A double already holds the real value even when its column declares a scale, so dividing by
    // the factor here would shrink it a second time.
    if (type == SQL_DOUBLE) return TruncToInt64(Load<double>(v.sqldata));
    UnexpectedCastError();
  }
  switch (type) {
    case SQL_VARYING:
    case SQL_TEXT:
      if (kind == TIntKind::Date) return TruncToInt64(StrToDate(DescriptorText(v)));
      return StrToInt(DescriptorText(v));
    case SQL_DOUBLE:
      return TruncToInt64(Load<double>(v.sqldata));
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      return TruncToInt64(Load<float>(v.sqldata));
    case SQL_LONG:
      return Load<int32_t>(v.sqldata);
    case SQL_SHORT:
      return Load<int16_t>(v.sqldata);
    case SQL_INT64:
      return Load<int64_t>(v.sqldata);
    case SQL_TIMESTAMP: {
      const auto ts = Load<TServerTimeStamp>(v.sqldata);
      // A timestamp is split by kind: Time takes its time units, while Date and Integer both take
      // the day number and lose the time of day.
      return kind == TIntKind::Time ? ts.Time : SQLDateToDay(ts.Date);
    }
    case SQL_TYPE_DATE:
      // A date column has no time part and a time column no day, so asking either for the part it
      // lacks gives 0, not a cast error.
      return kind == TIntKind::Time ? 0 : SQLDateToDay(Load<int32_t>(v.sqldata));
    case SQL_TYPE_TIME:
      return kind == TIntKind::Time ? Load<uint32_t>(v.sqldata) : 0;
    case SQL_BOOLEAN:
      if (kHasBoolean) return Load<int16_t>(v.sqldata);
      break;
    case SQL_FB_BOOLEAN:
      return Load<uint8_t>(v.sqldata) != 0;
    default:
      break;
  }
  CastError();
}

}  // namespace

// Checks the index on behalf of the getters, which may then call Var directly. Unlike IsNull, it
// also counts a column without a value block as having no value, so the getters return their empty
// value for it.
bool TSQLDA::HasValue(uint16_t Index) const {
  CheckIndex(Index);
  const XSQLVAR& v = Var(Index);
  return v.sqldata != nullptr && !IndicatorIsNull(v.sqlind);
}

namespace {

// GetAsDouble of a column that has a value.
double DoubleOf(const XSQLVAR& v) {
  const int16_t type = static_cast<int16_t>(v.sqltype & ~1);
  if (v.sqlscale < 0) {
    // Both operands become doubles before the division so that the fraction survives: 12345 with a
    // factor of 100 gives 123.45. Stored integers beyond 2^53 may lose their lowest digits.
    if (IsScaledIntegerType(type))
      return static_cast<double>(StoredInteger(v)) / static_cast<double>(ScaleFactorOf(v.sqlscale));
    if (type == SQL_DOUBLE) return Load<double>(v.sqldata);
    UnexpectedCastError();
  }
  switch (type) {
    case SQL_VARYING:
    case SQL_TEXT:
      return StrToFloat(DescriptorText(v));
    case SQL_DOUBLE:
      return Load<double>(v.sqldata);
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      return Load<float>(v.sqldata);
    case SQL_LONG:
      return Load<int32_t>(v.sqldata);
    case SQL_SHORT:
      return Load<int16_t>(v.sqldata);
    case SQL_INT64:
      return static_cast<double>(Load<int64_t>(v.sqldata));
    case SQL_TIMESTAMP:
      return DecodeTimeStamp(Load<TServerTimeStamp>(v.sqldata));
    case SQL_TYPE_DATE:
      return SQLDateToDateTime(Load<int32_t>(v.sqldata));
    case SQL_TYPE_TIME:
      // Converts time units to a fraction of a day, the form date-time values use: noon gives 0.5.
      return Load<uint32_t>(v.sqldata) / static_cast<double>(kTimeUnitsPerDay);
    case SQL_BOOLEAN:
      if (kHasBoolean) return Load<int16_t>(v.sqldata);
      break;
    case SQL_FB_BOOLEAN:
      return Load<uint8_t>(v.sqldata) != 0;
    default:
      break;
  }
  CastError();
}

}  // namespace

double TSQLDA::GetAsDouble(uint16_t Index) const {
  if (!HasValue(Index)) return 0;
  return DoubleOf(Var(Index));
}

float TSQLDA::GetAsSingle(uint16_t Index) const {
  if (!HasValue(Index)) return 0;
  const XSQLVAR& v = Var(Index);
  // A date read as a single is its day number, without the time.
  if (v.sqlscale >= 0 && (v.sqltype & ~1) == SQL_TYPE_DATE)
    return static_cast<float>(SQLDateToDay(Load<int32_t>(v.sqldata)));
  // A float holds 24 significant bits, so larger integers are rounded: 16777217 becomes 16777216.
  return static_cast<float>(DoubleOf(v));
}

namespace {
template <typename T>
T Narrowed(int64_t value) {
  // Out-of-range values raise a cast error instead of wrapping: 40000 read through GetAsSmallint
  // fails, while 32767 passes.
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) CastError();
  return static_cast<T>(value);
}
}  // namespace

int64_t TSQLDA::GetAsInt64(uint16_t Index) const {
  if (!HasValue(Index)) return 0;
  return IntegerValue(Var(Index), TIntKind::Integer);
}

int32_t TSQLDA::GetAsInteger(uint16_t Index) const {
  if (!HasValue(Index)) return 0;
  return Narrowed<int32_t>(IntegerValue(Var(Index), TIntKind::Integer));
}

int16_t TSQLDA::GetAsSmallint(uint16_t Index) const {
  if (!HasValue(Index)) return 0;
  return Narrowed<int16_t>(IntegerValue(Var(Index), TIntKind::Integer));
}

// Gives a day number. Text is parsed as a date here, whereas GetAsInteger parses the same column
// as a whole number.
int32_t TSQLDA::GetAsDate(uint16_t Index) const {
  if (!HasValue(Index)) return 0;
  return static_cast<int32_t>(IntegerValue(Var(Index), TIntKind::Date));
}

// Gives the time of day in the server's units, not as the fraction of a day that GetAsDouble
// returns for a time column.
uint32_t TSQLDA::GetAsTime(uint16_t Index) const {
  if (!HasValue(Index)) return 0;
  return static_cast<uint32_t>(IntegerValue(Var(Index), TIntKind::Time));
}

bool TSQLDA::GetAsBoolean(uint16_t Index) const {
  if (!HasValue(Index)) return false;
  const XSQLVAR& v = Var(Index);
  const int16_t type = static_cast<int16_t>(v.sqltype & ~1);
  if (v.sqlscale < 0) {
    // The division comes before the comparison, so only the whole part counts: with a factor of
    // 100, a stored 50 (0.50) is false and 150 (1.50) is true.
    if (IsScaledIntegerType(type)) return StoredInteger(v) / ScaleFactorOf(v.sqlscale) != 0;
    if (type == SQL_DOUBLE) return std::trunc(Load<double>(v.sqldata)) > 0;
    UnexpectedCastError();
  }
  switch (type) {
    case SQL_VARYING:
    case SQL_TEXT:
      return StrToInt(DescriptorText(v)) != 0;
    case SQL_DOUBLE:
      // Truncated first to match the integer getters: 0.9 is false and -1.5 is true.
      return std::trunc(Load<double>(v.sqldata)) != 0;
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      return std::trunc(Load<float>(v.sqldata)) != 0;
    case SQL_LONG:
      return Load<int32_t>(v.sqldata) != 0;
    case SQL_SHORT:
      return Load<int16_t>(v.sqldata) != 0;
    case SQL_INT64:
      return Load<int64_t>(v.sqldata) != 0;
    case SQL_BOOLEAN:
      if (kHasBoolean) return Load<int16_t>(v.sqldata) != 0;
      break;
    case SQL_FB_BOOLEAN:
      return Load<uint8_t>(v.sqldata) != 0;
    default:
      break;
  }
  // Dates, times, timestamps, blobs and arrays have no truth value and end here.
  CastError();
}

// Copies the eight stored bytes without converting them: a blob or array column yields its id, and
// a double yields its bit pattern. The scale is ignored. Narrower types are refused, since copying
// eight bytes would read past their value. A null column gives a quad of two zeros.
ISC_QUAD TSQLDA::GetAsQuad(uint16_t Index) const {
  ISC_QUAD quad{0, 0};
  if (!HasValue(Index)) return quad;
  const XSQLVAR& v = Var(Index);
  switch (v.sqltype & ~1) {
    case SQL_DOUBLE:
    case SQL_BLOB:
    case SQL_ARRAY:
    case SQL_QUAD:
    case SQL_INT64:
      std::memcpy(&quad, v.sqldata, sizeof quad);
      return quad;
    default:
      UnexpectedCastError();
  }
}

namespace {

// TSQLDA::GetAsString of a column that has a value.
std::string StringOf(const XSQLVAR& v) {
  const int16_t type = static_cast<int16_t>(v.sqltype & ~1);
  if (v.sqlscale < 0) {
    // Scaled values are formatted through a double, so a stored 12345 with scale -2 is written as
    // 123.45, and digits beyond a double's precision are rounded.
    if (IsScaledIntegerType(type) || type == SQL_DOUBLE) return FloatToStr(DoubleOf(v));
    UnexpectedCastError();
  }
  switch (type) {
    case SQL_VARYING:
    case SQL_TEXT:
      return std::string(DescriptorText(v));
    case SQL_DOUBLE:
      return FloatToStr(Load<double>(v.sqldata));
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      return FloatToStr(Load<float>(v.sqldata));
    case SQL_LONG:
      return std::to_string(Load<int32_t>(v.sqldata));
    case SQL_SHORT:
      return std::to_string(Load<int16_t>(v.sqldata));
    case SQL_INT64:
      return std::to_string(Load<int64_t>(v.sqldata));
    case SQL_TIMESTAMP:
      return DateTimeToStr(DecodeTimeStamp(Load<TServerTimeStamp>(v.sqldata)));
    case SQL_TYPE_DATE:
      return DateToStr(SQLDateToDay(Load<int32_t>(v.sqldata)));
    case SQL_TYPE_TIME:
      return TimeToStr(Load<uint32_t>(v.sqldata) / static_cast<double>(kTimeUnitsPerDay));
    case SQL_BOOLEAN:
      if (kHasBoolean) return Load<int16_t>(v.sqldata) == 1 ? "True" : "False";
      break;
    case SQL_FB_BOOLEAN:
      return Load<uint8_t>(v.sqldata) != 0 ? "True" : "False";
    default:
      break;
  }
  CastError();
}

}  // namespace

std::string TSQLDA::GetAsString(uint16_t Index) const {
  if (!HasValue(Index)) return {};
  return StringOf(Var(Index));
}

std::u16string TSQLDA::GetAsWideString(uint16_t Index) const {
  if (!HasValue(Index)) return {};
  const XSQLVAR& v = Var(Index);
  const int16_t type = static_cast<int16_t>(v.sqltype & ~1);
  // Text columns are taken as UTF-16 data, two bytes to a unit, so they must not go through Widen,
  // which would make a unit of each byte. Other types, and scaled columns, are formatted by
  // StringOf first and then widened.
  if (v.sqlscale >= 0 && (type == SQL_VARYING || type == SQL_TEXT)) return WideTextOf(v);
  return Widen(StringOf(v));
}

TVariant TSQLDA::GetAsVariant(uint16_t Index) const {
  if (!HasValue(Index)) return TVariant{};
  const XSQLVAR& v = Var(Index);
  const int16_t type = static_cast<int16_t>(v.sqltype & ~1);
  if (v.sqlscale < 0) {
    // Scaled integers become doubles in the variant; unscaled ones below keep their own width, so
    // the type a caller finds in it depends on the column.
    if (IsScaledIntegerType(type) || type == SQL_DOUBLE) return DoubleOf(v);
    UnexpectedCastError();
  }
  switch (type) {
    case SQL_VARYING:
    case SQL_TEXT:
      return std::string(DescriptorText(v));
    case SQL_DOUBLE:
      return Load<double>(v.sqldata);
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      return static_cast<double>(Load<float>(v.sqldata));
    case SQL_LONG:
      return Load<int32_t>(v.sqldata);
    case SQL_SHORT:
      return Load<int16_t>(v.sqldata);
    case SQL_INT64:
      return Load<int64_t>(v.sqldata);
    case SQL_TIMESTAMP:
      // Wrapped in TVarDate so that the variant can tell a date from an ordinary double. A time
      // column is not wrapped and arrives as a plain fraction of a day.
      return TVarDate{DecodeTimeStamp(Load<TServerTimeStamp>(v.sqldata))};
    case SQL_TYPE_DATE:
      return TVarDate{SQLDateToDateTime(Load<int32_t>(v.sqldata))};
    case SQL_TYPE_TIME:
      return Load<uint32_t>(v.sqldata) / static_cast<double>(kTimeUnitsPerDay);
    case SQL_BOOLEAN:
      if (kHasBoolean) return Load<int16_t>(v.sqldata) == 1;
      break;
    case SQL_FB_BOOLEAN:
      return Load<uint8_t>(v.sqldata) != 0;
    default:
      break;
  }
  CastError();
}

TMetaFieldType TSQLDA::GetFieldType(uint16_t Index) const {
  CheckIndex(Index);
  return FieldTypeOf(Var(Index).sqltype, Var(Index).sqlscale);
}

// Searches the aliases from the first column on, ignoring case, so with duplicate names the lowest
// index wins: for columns ID and id, either spelling finds 0. A name that matches nothing raises
// an exception, so no index value is reserved for failure. Each call scans the columns again; a
// caller reading many rows does better to keep the index.
uint16_t TSQLDA::GetFieldIndex(const std::string& Name) const {
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const XSQLVAR& v = Var(i);
    const size_t length =
        v.aliasname_length < 0
            ? 0
            : std::min<size_t>(static_cast<size_t>(v.aliasname_length), sizeof v.aliasname);
    if (SameTextIgnoringCase(v.aliasname, length, Name)) return i;
  }
  throw Exception(Format(msg::kFieldNotFound, Name.c_str()));
}

}  // namespace quz
