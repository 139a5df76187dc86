// The marker scanner, the descriptor bookkeeping and the setters of
// TSQLParams. The bookkeeping (type-unset flag, name id, name) lives in the
// descriptor's name fields, counted from the sqlname length field so that the
// same bytes serve on 32-bit and 64-bit builds.
#include "XoQuzSQLParams.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "Convert.h"
#include "Exception.h"
#include "Format.h"
#include "Int128.h"
#include "XoQuzDateTime.h"
#include "XoQuzErrors.h"
#include "XoQuzSQLDAImpl.h"

namespace quz {

using namespace detail;

namespace {

// The refusal of a text whose block comment never ends: sent on, the server
// would take the rest of the text for the comment and run what comes before
// it. Belongs with the other messages of XoQuzErrors.h.
constexpr const char* kUnterminatedComment =
    "Unterminated comment: the \"/*\" at character %d has no closing \"*/\"";

// Bookkeeping bytes, relative to the sqlname length field.
constexpr size_t kBookStart = offsetof(XSQLVAR, sqlname_length);
constexpr size_t kFlagAt = 0;
constexpr size_t kIdAt = 2;
constexpr size_t kNameLengthAt = 4;
constexpr size_t kNameAt = 6;
static_assert(kBookStart + kNameAt + TSQLParams::kMaxNameLength <= sizeof(XSQLVAR));

unsigned char* Book(XSQLVAR& v) { return reinterpret_cast<unsigned char*>(&v) + kBookStart; }
const unsigned char* Book(const XSQLVAR& v) {
  return reinterpret_cast<const unsigned char*>(&v) + kBookStart;
}

bool IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Truncation toward zero of Value × 10^Places, taken on the 15 significant
// digits the double stands for: 1.15 scaled by 100 is 115, not the 114 that
// binary multiplication gives.
int64_t ScaledTrunc(double Value, int Places) {
  if (!std::isfinite(Value)) CastError();
  if (Value == 0) return 0;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", Value);
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  int digits[15];
  int count = 0;
  for (; *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && count < 15) digits[count++] = *p - '0';
  const int e = std::atoi(p + 1) + Places;
  if (e < 0) return 0;
  if (e >= 19) CastError();
  TInt128 acc = 0;
  for (int k = 0; k <= e; ++k) acc = acc * 10 + (k < count ? digits[k] : 0);
  if (negative) acc = -acc;
  if (acc > INT64_MAX || acc < INT64_MIN) CastError();
  return static_cast<int64_t>(acc);
}

// A value bound to a boolean: "true" and "false" (any case) as the server
// spells them, any other source as a number that is not 0.
template <typename AsInteger>
bool AsTruth(const auto& value, AsInteger as_integer) {
  if (!value.Text.empty()) {
    std::string lower(value.Text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true") return true;
    if (lower == "false") return false;
  }
  return as_integer() != 0;
}

template <typename T>
T CheckedNarrow(TInt128 value) {
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) CastError();
  return static_cast<T>(value);
}

}  // namespace

TSQLParams::TSQLParams() { Resize(0); }

TSQLParams::~TSQLParams() {
  Clear();
  std::free(FXSQLDA);
}

void TSQLParams::Resize(int N) {
  if (N > kMaxMarkers) throw Exception(Format("Too many parameters (%d).", N));
  if (N > FCapacity || FXSQLDA == nullptr) {
    const int capacity = N > FCapacity ? std::max(N, FCapacity * 2) : std::max(FCapacity, 1);
    const int capped = std::min(capacity, kMaxMarkers);
    const size_t bytes = std::max(XSQLDA_LENGTH(static_cast<size_t>(capped)), sizeof(XSQLDA));
    void* area = std::realloc(FXSQLDA, bytes);
    if (area == nullptr) throw std::bad_alloc();
    if (FXSQLDA == nullptr) std::memset(area, 0, bytes);
    FXSQLDA = static_cast<XSQLDA*>(area);
    FCapacity = capped;
  }
  FXSQLDA->version = SQLDA_CURRENT_VERSION;
  FXSQLDA->sqln = static_cast<int16_t>(N);
  FXSQLDA->sqld = static_cast<int16_t>(N);
}

void TSQLParams::Clear() {
  FServerBooleans.clear();
  const uint16_t count = FieldCount();
  // Shared blocks belong to the first descriptor of their name id.
  std::vector<bool> freed(static_cast<size_t>(FParamCount) + 1, false);
  for (uint16_t i = 0; i < count; ++i) {
    XSQLVAR& v = Var(i);
    const uint16_t id = NameId(i);
    if (id < freed.size() && !freed[id]) {
      freed[id] = true;
      std::free(v.sqldata);
      std::free(v.sqlind);
    }
    v.sqldata = nullptr;
    v.sqlind = nullptr;
  }
  Resize(0);
  FParamCount = 0;
  FFirstByName.clear();
  FMarkers.clear();
}

std::string TSQLParams::ParseSQL(std::string_view Sql) {
  Clear();
  std::string out;
  out.reserve(Sql.size());
  const size_t n = Sql.size();
  size_t i = 0;
  while (i < n) {
    const char c = Sql[i];
    if (c == '"' || c == '\'') {
      const size_t close = Sql.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? n : close + 1;
      out.append(Sql.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < n && Sql[i + 1] == '-') {
      const size_t eol = Sql.find_first_of("\r\n", i + 2);
      i = eol == std::string_view::npos ? n : eol;
    } else if (c == '/' && i + 1 < n && Sql[i + 1] == '*') {
      const size_t close = Sql.find("*/", i + 2);
      if (close == std::string_view::npos)
        throw Exception(Format(kUnterminatedComment, static_cast<int>(i + 1)));
      // One blank where the comment was, so that the tokens on its two sides
      // stay apart: "N -/**/-1" must not become "N --1", a line comment.
      out += ' ';
      i = close + 2;
    } else if (c == ':' && i > 0 && Sql[i - 1] >= '0' && Sql[i - 1] <= '9') {
      // A colon right after a digit separates the bounds of an array
      // dimension ("INTEGER[0:3]"); a marker never follows a digit directly.
      out += c;
      ++i;
    } else if (c == ':') {
      size_t j = i + 1;
      while (j < n && IsIdentChar(Sql[j])) ++j;
      AddMarker(Sql.substr(i + 1, j - i - 1));
      out += '?';
      i = j;
    } else if (c == '?') {
      AddMarker({});
      out += '?';
      ++i;
    } else if ((c == 'b' || c == 'B') && (out.empty() || !IsIdentChar(Sql[i - 1])) && i + 5 <= n &&
               SameTextIgnoringCase(Sql.data() + i, 5, "begin") &&
               (i + 5 == n || !IsIdentChar(Sql[i + 5]))) {
      // Procedure and trigger bodies keep their own markers and comments.
      out.append(Sql.substr(i));
      break;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

uint16_t TSQLParams::AddMarker(std::string_view Name) {
  if (Name.size() > kMaxNameLength)
    throw Exception(Format(msg::kSizeNameTooBig, std::string(Name).c_str()));
  const uint16_t n = FieldCount();
  uint16_t k = 0;
  const bool shared = !Name.empty() && FindMarker(Name, k);
  Resize(n + 1);
  XSQLVAR& v = Var(n);
  if (shared) {
    std::memcpy(&v, &Var(k), sizeof(XSQLVAR));
    MarkerOf(n).Shared = true;
    return n;
  }
  int16_t* indicator = static_cast<int16_t*>(std::malloc(sizeof(int16_t)));
  if (indicator == nullptr) {
    Resize(n);
    throw std::bad_alloc();
  }
  try {
    FMarkers.resize(static_cast<size_t>(FParamCount) + 2);
  } catch (...) {
    std::free(indicator);
    Resize(n);
    throw;
  }
  *indicator = -1;
  ++FParamCount;
  std::memset(&v, 0, sizeof(XSQLVAR));
  v.sqltype = SQL_TEXT | 1;
  v.sqlind = indicator;
  unsigned char* book = Book(v);
  book[kFlagAt] = 1;
  Store<uint16_t>(reinterpret_cast<char*>(book + kIdAt), static_cast<uint16_t>(FParamCount));
  Store<uint16_t>(reinterpret_cast<char*>(book + kNameLengthAt),
                  static_cast<uint16_t>(Name.size()));
  if (!Name.empty()) std::memcpy(book + kNameAt, Name.data(), Name.size());
  if (!Name.empty()) FFirstByName.emplace(LowerCase(Name), n);
  return n;
}

bool TSQLParams::FindMarker(std::string_view Name, uint16_t& Index) const {
  if (!Name.empty()) {
    const auto it = FFirstByName.find(LowerCase(Name));
    if (it == FFirstByName.end()) return false;
    Index = it->second;
    return true;
  }
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    if (Load<uint16_t>(reinterpret_cast<const char*>(Book(Var(i)) + kNameLengthAt)) == 0) {
      Index = i;
      return true;
    }
  }
  return false;
}

std::string TSQLParams::ParamName(uint16_t Index) const {
  CheckIndex(Index);
  const unsigned char* book = Book(Var(Index));
  const uint16_t length = Load<uint16_t>(reinterpret_cast<const char*>(book + kNameLengthAt));
  return std::string(reinterpret_cast<const char*>(book + kNameAt),
                     std::min<size_t>(length, kMaxNameLength));
}

uint16_t TSQLParams::NameId(uint16_t Index) const {
  CheckIndex(Index);
  return Load<uint16_t>(reinterpret_cast<const char*>(Book(Var(Index)) + kIdAt));
}

bool TSQLParams::TypeUnset(uint16_t Index) const {
  CheckIndex(Index);
  return Book(Var(Index))[kFlagAt] != 0;
}

uint16_t TSQLParams::GetFieldIndex(const std::string& Name) const {
  uint16_t index = 0;
  if (!FindMarker(Name, index)) throw Exception(Format(msg::kParameterNotFound, Name.c_str()));
  return index;
}

TMetaFieldType TSQLParams::GetFieldType(uint16_t Index) const {
  if (IsNull(Index) && TypeUnset(Index)) return mftNone;
  const uint16_t id = NameId(Index);
  if (id < FMarkers.size() && FMarkers[id].Bound != TMarker::kFixed)
    return FieldTypeOf(FMarkers[id].FixedType, FMarkers[id].FixedScale);
  return TSQLDA::GetFieldType(Index);
}

namespace {

// What a value is bound as: the type, scale, subtype, length and value block.
void CopyBinding(XSQLVAR& to, const XSQLVAR& from) {
  to.sqltype = from.sqltype;
  to.sqlscale = from.sqlscale;
  to.sqlsubtype = from.sqlsubtype;
  to.sqllen = from.sqllen;
  to.sqldata = from.sqldata;
}

}  // namespace

void TSQLParams::ShareWithSameName(uint16_t Index) {
  const XSQLVAR& src = Var(Index);
  const uint16_t id = NameId(Index);
  // Positional markers share nothing.
  if (Load<uint16_t>(reinterpret_cast<const char*>(Book(src) + kNameLengthAt)) == 0) return;
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    if (i == Index || NameId(i) != id) continue;
    XSQLVAR& v = Var(i);
    CopyBinding(v, src);
    v.sqlind = src.sqlind;
    Book(v)[kFlagAt] = Book(src)[kFlagAt];
  }
}

void TSQLParams::FixParamType(uint16_t Index, int32_t Size, int16_t SqlType, int16_t Scale) {
  CheckIndex(Index);
  XSQLVAR& v = Var(Index);
  if (Book(v)[kFlagAt] == 0) return;
  // sqllen is 16-bit; longer texts are refused by StoreText.
  const int16_t length = static_cast<int16_t>(std::clamp<int32_t>(Size, 0, 32767));
  char* data = nullptr;
  if (length >= 1) {
    data = static_cast<char*>(std::calloc(static_cast<size_t>(length), 1));
    if (data == nullptr) throw std::bad_alloc();
  }
  Book(v)[kFlagAt] = 0;
  v.sqltype = SqlType;
  v.sqlscale = Scale;
  v.sqllen = length;
  std::free(v.sqldata);
  v.sqldata = data;
  TMarker& marker = MarkerOf(Index);
  marker.Room = static_cast<uint32_t>(length);
  marker.FixedType = SqlType;
  marker.FixedScale = Scale;
  marker.Bound = TMarker::kFixed;
  ShareWithSameName(Index);
}

inline TSQLParams::TMarker& TSQLParams::MarkerOf(uint16_t Index) {
  // AddMarker made a record for every name id.
  return FMarkers[Load<uint16_t>(reinterpret_cast<const char*>(Book(Var(Index)) + kIdAt))];
}

void TSQLParams::StoreText(int16_t TextType, uint16_t Index, std::string_view Text) {
  CheckIndex(Index);
  LeaveServerType(Index);
  XSQLVAR& v = Var(Index);
  const size_t L = Text.empty() ? 1 : Text.size();
  const bool varying = (TextType & ~1) == SQL_VARYING;
  const size_t bytes = varying ? L + 2 : L;
  // sqllen is a signed 16-bit length.
  if (bytes > 32767) CastError();
  // Text that lies in the block itself (a value read back from this
  // parameter) is copied first: the block may move or be overwritten.
  std::string own;
  if (!Text.empty() && v.sqldata != nullptr && v.sqllen > 0 &&
      std::less_equal<const char*>()(v.sqldata, Text.data()) &&
      std::less<const char*>()(Text.data(), v.sqldata + v.sqllen)) {
    own.assign(Text);
    Text = own;
  }
  // A block that already holds the text is reused: a run of values of
  // varying lengths reallocates only when one is longer than any before.
  uint32_t& room = RoomOf(Index);
  char* data = v.sqldata;
  if (data == nullptr || room < bytes) {
    data = static_cast<char*>(std::realloc(v.sqldata, bytes));
    if (data == nullptr) throw std::bad_alloc();
    room = static_cast<uint32_t>(bytes);
  }
  char* text = data;
  if (varying) {
    Store<uint16_t>(data, static_cast<uint16_t>(L));
    text += 2;
  }
  if (Text.empty())
    text[0] = '\0';
  else
    std::memcpy(text, Text.data(), L);
  const bool changed = data != v.sqldata || v.sqllen != static_cast<int16_t>(bytes);
  v.sqldata = data;
  v.sqllen = static_cast<int16_t>(bytes);
  // realloc may move the block even when the size stays: every sharer gets
  // the current pointer and length.
  if (changed) ShareWithSameName(Index);
}

void TSQLParams::SetNull(uint16_t Index, bool Value) {
  CheckIndex(Index);
  SetIndicator(Var(Index).sqlind, Value);
}

char* TSQLParams::GrowBlock(uint16_t Index, int16_t Width) {
  XSQLVAR& v = Var(Index);
  uint32_t& room = RoomOf(Index);
  // A block that already has the room (it held a wider value in the other
  // type) is kept.
  char* data = v.sqldata;
  if (data == nullptr || room < static_cast<uint32_t>(Width)) {
    data = static_cast<char*>(std::realloc(v.sqldata, static_cast<size_t>(Width)));
    if (data == nullptr) throw std::bad_alloc();
    room = static_cast<uint32_t>(Width);
  }
  std::memset(data, 0, static_cast<size_t>(Width));
  v.sqldata = data;
  v.sqllen = Width;
  ShareWithSameName(Index);
  return v.sqldata;
}

void TSQLParams::SetAsQuad(uint16_t Index, const ISC_QUAD& Value) {
  CheckIndex(Index);
  FixParamType(Index, 8, SQL_QUAD | 1, 0);
  LeaveServerType(Index);
  switch (Var(Index).sqltype & ~1) {
    case SQL_DOUBLE:
    case SQL_BLOB:
    case SQL_ARRAY:
    case SQL_QUAD:
    case SQL_INT64: {
      std::memcpy(EnsureBlock(Index, 8), &Value, 8);
      const bool allZero = Value.gds_quad_high == 0 && Value.gds_quad_low == 0;
      SetIndicator(Var(Index).sqlind, allZero);
      return;
    }
    default:
      UnexpectedCastError();
  }
}

namespace {

using TSource = detail::TParamSource;
using TValue = detail::TParamValue;

bool IsIntegerSource(TSource kind) {
  return kind == TSource::Integer || kind == TSource::Date || kind == TSource::Int64 ||
         kind == TSource::Time || kind == TSource::Boolean;
}

// The source as a float, for the targets that take one.
double FloatOf(const TValue& value) {
  switch (value.Kind) {
    case TSource::Float:
    case TSource::DateTime:
      return value.Float;
    case TSource::Currency:
      return static_cast<double>(value.Int) / 10000.0;
    case TSource::String:
      return StrToFloat(value.Text);
    default:
      return static_cast<double>(value.Int);
  }
}

// The source as an integer, truncated toward zero, for integer targets.
int64_t IntegerOf(const TValue& value) {
  switch (value.Kind) {
    case TSource::Float:
    case TSource::DateTime:
      return TruncToInt64(value.Float);
    case TSource::Currency:
      return value.Int / 10000;
    case TSource::String:
      return TruncToInt64(StrToFloat(value.Text));
    default:
      return value.Int;
  }
}

TServerTimeStamp StampOf(const TValue& value) {
  switch (value.Kind) {
    case TSource::Integer:
    case TSource::Date:
      return DayToTimeStamp(static_cast<int32_t>(value.Int));
    case TSource::Int64:
      return EncodeTimeStamp(static_cast<double>(value.Int));
    case TSource::Time:
      return TimeToTimeStamp(static_cast<uint32_t>(value.Int));
    case TSource::Boolean:
      CastError();
    case TSource::String:
      return EncodeTimeStamp(StrToDateTime(value.Text));
    default:
      return EncodeTimeStamp(FloatOf(value));
  }
}

int32_t DateOf(const TValue& value) {
  switch (value.Kind) {
    case TSource::Integer:
    case TSource::Date:
    case TSource::Int64:
      return EncodeSQLDate(static_cast<double>(value.Int));
    case TSource::Time:
      return 0;
    case TSource::Boolean:
      CastError();
    case TSource::String:
      return EncodeSQLDate(StrToDate(value.Text));
    default:
      return EncodeSQLDate(FloatOf(value));
  }
}

uint32_t TimeOf(const TValue& value) {
  switch (value.Kind) {
    case TSource::Integer:
    case TSource::Date:
    case TSource::Int64:
      return 0;
    case TSource::Time:
      return static_cast<uint32_t>(value.Int);
    case TSource::Boolean:
      CastError();
    case TSource::String:
      return DateTimeToSQLTime(StrToTime(value.Text));
    default:
      return DateTimeToSQLTime(FloatOf(value));
  }
}

// A count of ten-thousandths brought to the factor f of a scale, truncated
// toward zero: count × f / 10000. Every factor is a power of ten, so one of
// the two divides the other and no 128-bit division is needed.
TInt128 CurrencyScaled(int64_t count, int64_t f) {
  if (f >= 10000) return static_cast<TInt128>(count) * (f / 10000);
  return count / (10000 / f);
}

}  // namespace

template <typename T>
void TSQLParams::StoreValue(uint16_t Index, const T& Value) {
  constexpr int16_t kWidth = static_cast<int16_t>(sizeof(T));
  std::memcpy(EnsureBlock(Index, kWidth), &Value, sizeof(T));
  SetIndicator(Var(Index).sqlind, false);
}

void TSQLParams::Assign(uint16_t Index, const TValue& Value) {
  const XSQLVAR& v = Var(Index);
  const int16_t type = static_cast<int16_t>(v.sqltype & ~1);
  if (v.sqlscale < 0) return AssignScaled(Index, type, Value);
  switch (type) {
    case SQL_TIMESTAMP:
      return StoreValue(Index, StampOf(Value));
    case SQL_TYPE_DATE:
      return StoreValue(Index, DateOf(Value));
    case SQL_TYPE_TIME:
      return StoreValue(Index, TimeOf(Value));
    case SQL_VARYING:
    case SQL_TEXT:
      return AssignText(Index, type, Value);
    case SQL_DOUBLE:
      return StoreValue(Index, FloatOf(Value));
    case SQL_FLOAT:
    case SQL_D_FLOAT:
      return StoreValue(Index, static_cast<float>(FloatOf(Value)));
    // As on the scaled path, a value outside the target's range is a failed
    // cast, never a wrapped number.
    case SQL_LONG:
      return StoreValue(Index, CheckedNarrow<int32_t>(IntegerOf(Value)));
    case SQL_SHORT:
      return StoreValue(Index, CheckedNarrow<int16_t>(IntegerOf(Value)));
    case SQL_BOOLEAN:
      if (!kHasBoolean) CastError();
      return StoreValue(Index, static_cast<int16_t>(IntegerOf(Value)));
    case SQL_FB_BOOLEAN:
      return StoreValue(Index,
                        static_cast<uint8_t>(AsTruth(Value, [&] { return IntegerOf(Value); })));
    case SQL_INT64:
      return StoreValue(Index, IntegerOf(Value));
    default:
      CastError();
  }
}

// Only SHORT, LONG, INT64, QUAD and DOUBLE hold scaled numbers; a DOUBLE
// takes the value unscaled.
void TSQLParams::AssignScaled(uint16_t Index, int16_t Type, const TValue& Value) {
  if (Type != SQL_SHORT && Type != SQL_LONG && Type != SQL_INT64 && Type != SQL_QUAD &&
      Type != SQL_DOUBLE)
    UnexpectedCastError();
  const int16_t scale = Var(Index).sqlscale;
  const int64_t f = ScaleFactorOf(scale);
  if (Type == SQL_DOUBLE) return StoreValue(Index, FloatOf(Value));
  TInt128 scaled = 0;
  if (IsIntegerSource(Value.Kind))
    scaled = static_cast<TInt128>(Value.Int) * f;
  else if (Value.Kind == TSource::Currency)
    scaled = CurrencyScaled(Value.Int, f);
  else
    scaled =
        ScaledTrunc(Value.Kind == TSource::String ? StrToFloat(Value.Text) : Value.Float, -scale);
  switch (Type) {
    case SQL_LONG:
      return StoreValue(Index, CheckedNarrow<int32_t>(scaled));
    case SQL_SHORT:
      return StoreValue(Index, CheckedNarrow<int16_t>(scaled));
    default:
      return StoreValue(Index, CheckedNarrow<int64_t>(scaled));
  }
}

// Text goes into the block as it is; numbers are written as their text.
void TSQLParams::AssignText(uint16_t Index, int16_t Type, const TValue& Value) {
  switch (Value.Kind) {
    case TSource::String:
      StoreText(Type, Index, Value.Text);
      break;
    case TSource::Integer:
    case TSource::Int64: {
      char digits[24];
      const auto written = std::to_chars(digits, digits + sizeof digits, Value.Int);
      StoreText(Type, Index, std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
      break;
    }
    case TSource::Boolean: {
      const char digit = Value.Int != 0 ? '1' : '0';
      StoreText(Type, Index, std::string_view(&digit, 1));
      break;
    }
    case TSource::Float:
    case TSource::Currency:
      StoreText(Type, Index, FloatToStr(FloatOf(Value)));
      break;
    case TSource::DateTime:
      StoreText(Type, Index, DateTimeToStr(Value.Float));
      break;
    case TSource::Date:
      StoreText(Type, Index, DateToStr(static_cast<double>(Value.Int)));
      break;
    case TSource::Time:
      StoreText(Type, Index, TimeToStr(static_cast<double>(Value.Int) / kTimeUnitsPerDay));
      break;
  }
  SetIndicator(Var(Index).sqlind, false);
}

// ---- the server's types ---------------------------------------------------------

namespace {

// Character sets whose every character is one byte. Any other may take up to
// four bytes a character (the most any of Firebird's takes), so a text is
// held when its length is at most a quarter of the described bytes.
bool SingleByteCharacterSet(int16_t SubType) {
  switch (SubType & 0xFF) {
    case 0:   // NONE
    case 1:   // OCTETS
    case 2:   // ASCII
    case 21:  // ISO8859_1
    case 51:  // WIN1250
    case 52:  // WIN1251
    case 53:  // WIN1252
      return true;
    default:
      return false;
  }
}

// Eight bytes at a time, the last eight (or four) overlapping the ones
// before; the loop stops at the first high bit.
bool AsciiOnly(std::string_view Text) {
  const char* p = Text.data();
  const size_t n = Text.size();
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  if (n >= 8) {
    for (size_t k = 0; k + 8 < n; k += 8)
      if ((Load<uint64_t>(p + k) & kHigh) != 0) return false;
    return (Load<uint64_t>(p + n - 8) & kHigh) == 0;
  }
  if (n >= 4) return ((Load<uint32_t>(p) | Load<uint32_t>(p + n - 4)) & 0x80808080u) == 0;
  unsigned bits = 0;
  for (size_t k = 0; k < n; ++k) bits |= static_cast<unsigned char>(p[k]);
  return (bits & 0x80u) == 0;
}

// The block width of a described type the exact binds write; 0 for the types
// they do not write.
int32_t ServerWidthOf(int16_t Type, int16_t Scale, int16_t Length, int16_t SubType) {
  const bool scale_known = Scale <= 0 && Scale >= -kMaxScale;
  switch (Type) {
    case SQL_SHORT:
      return scale_known ? 2 : 0;
    case SQL_LONG:
      return scale_known ? 4 : 0;
    case SQL_INT64:
      return scale_known ? 8 : 0;
    case SQL_VARYING:
      return Length > 0 ? Length + 2 : 0;
    case SQL_TEXT:
      // A CHAR in a character set of several bytes a character, and OCTETS
      // (padded with zeros, not blanks), keep the old way.
      return Length > 0 && SingleByteCharacterSet(SubType) && (SubType & 0xFF) != 1 ? Length : 0;
    default:
      return 0;
  }
}

}  // namespace

void TSQLParams::MarkServerTypes(const std::vector<XSQLVAR>& Described) {
  const uint16_t count = FieldCount();
  FServerBooleans.assign(count, false);
  std::vector<bool> seen(FMarkers.size(), false);
  for (uint16_t i = 0; i < count; ++i) {
    TMarker& marker = MarkerOf(i);
    const uint16_t id = NameId(i);
    int16_t type = 0, scale = 0, length = 0, subtype = 0;
    if (i < Described.size()) {
      const XSQLVAR& d = Described[i];
      type = static_cast<int16_t>(d.sqltype & ~1);
      scale = d.sqlscale;
      length = d.sqllen;
      subtype = d.sqlsubtype;
      FServerBooleans[i] = type == SQL_FB_BOOLEAN;
    }
    const int32_t width = ServerWidthOf(type, scale, length, subtype);
    if (!seen[id]) {
      seen[id] = true;
      if (marker.Bound == TMarker::kServer) marker.Bound = TMarker::kEarlierServer;
      marker.ServerType = width > 0 ? type : 0;
      marker.ServerScale = scale;
      marker.ServerLength = length;
      marker.ServerSubType = subtype;
      marker.ServerWidth = width;
      const bool scaled = type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64;
      marker.IntegerFactor = scaled && width > 0 ? ScaleFactors[-scale] : 0;
      const int shift = -scale - 4;
      marker.CurrencyFactor = scaled && width > 0 && shift >= 0 ? ScaleFactors[shift] : 1;
      marker.CurrencyDivisor = scaled && width > 0 && shift < 0 ? ScaleFactors[-shift] : 1;
      const bool text = type == SQL_VARYING || type == SQL_TEXT;
      marker.TextCapacity =
          text && width > 0
              ? static_cast<uint16_t>(length / (SingleByteCharacterSet(subtype) ? 1 : 4))
              : 0;
    } else if (marker.ServerType != type || marker.ServerScale != scale ||
               marker.ServerLength != length || marker.ServerSubType != subtype) {
      // One value for markers the server sees as different types: only its
      // own conversions are right for all of them.
      marker.ServerType = 0;
      marker.TextCapacity = 0;
    }
  }
}

void TSQLParams::EnterServerType(uint16_t Index, TMarker& Marker) {
  XSQLVAR& v = Var(Index);
  if (Marker.Room < static_cast<uint32_t>(Marker.ServerWidth) || v.sqldata == nullptr) {
    char* data =
        static_cast<char*>(std::realloc(v.sqldata, static_cast<size_t>(Marker.ServerWidth)));
    if (data == nullptr) throw std::bad_alloc();
    v.sqldata = data;
    Marker.Room = static_cast<uint32_t>(Marker.ServerWidth);
  }
  if (Marker.Bound == TMarker::kFixed) Marker.FixedLength = v.sqllen;
  Marker.Bound = TMarker::kServer;
  v.sqltype = static_cast<int16_t>(Marker.ServerType | 1);
  v.sqlscale = Marker.ServerScale;
  v.sqlsubtype = Marker.ServerSubType;
  v.sqllen = Marker.ServerLength;
  if (Marker.Shared) ShareWithSameName(Index);
}

inline char* TSQLParams::ServerBlock(uint16_t Index, TMarker& Marker) {
  XSQLVAR& v = Var(Index);
  if (Marker.Bound != TMarker::kServer || v.sqldata == nullptr) EnterServerType(Index, Marker);
  return v.sqldata;
}

bool TSQLParams::LeaveServerType(uint16_t Index) {
  TMarker& marker = MarkerOf(Index);
  if (marker.Bound == TMarker::kFixed) return false;
  XSQLVAR& v = Var(Index);
  marker.Bound = TMarker::kFixed;
  v.sqltype = marker.FixedType;
  v.sqlscale = marker.FixedScale;
  v.sqlsubtype = 0;
  v.sqllen = marker.FixedLength;
  if (marker.Shared) ShareWithSameName(Index);
  return true;
}

void TSQLParams::AssignFixed(uint16_t Index, const TValue& Value) {
  TMarker& marker = MarkerOf(Index);
  if (marker.Bound == TMarker::kFixed) return Assign(Index, Value);
  const XSQLVAR before = Var(Index);
  const auto bound = marker.Bound;
  LeaveServerType(Index);
  try {
    Assign(Index, Value);
  } catch (...) {
    // Nothing was written: the block still holds the previous value, in the
    // type it was bound in.
    CopyBinding(Var(Index), before);
    marker.Bound = bound;
    if (marker.Shared) ShareWithSameName(Index);
    throw;
  }
}

namespace {

// Count × Factor / Divisor (one of the two is 1) as Stored, when no digit is
// lost and 64 bits hold it.
inline bool ScaledExactly(int64_t Count, int64_t Factor, int64_t Divisor, int64_t& Stored) {
  if (Divisor != 1) {
    if (Count % Divisor != 0) return false;
    Stored = Count / Divisor;
    return true;
  }
  return !__builtin_mul_overflow(Count, Factor, &Stored);
}

}  // namespace

// Count × Factor / Divisor into the server's scaled integer, when no digit is
// lost and the storage holds it. InServerType: the descriptor is in the
// server's type already (the setters' fast path), its block is the one.
inline bool TSQLParams::BindScaledExactly(uint16_t Index, TMarker& Marker, int64_t Count,
                                          int64_t Factor, int64_t Divisor, bool InServerType) {
  int64_t stored = 0;
  if (!ScaledExactly(Count, Factor, Divisor, stored)) return false;
  XSQLVAR& v = Var(Index);
  auto block = [&] { return InServerType ? v.sqldata : ServerBlock(Index, Marker); };
  switch (Marker.ServerType) {
    case SQL_SHORT:
      if (stored != static_cast<int16_t>(stored)) return false;
      Store<int16_t>(block(), static_cast<int16_t>(stored));
      break;
    case SQL_LONG:
      if (stored != static_cast<int32_t>(stored)) return false;
      Store<int32_t>(block(), static_cast<int32_t>(stored));
      break;
    case SQL_INT64:
      Store<int64_t>(block(), stored);
      break;
    default:
      return false;
  }
  SetIndicator(v.sqlind, false);
  return true;
}

inline bool TSQLParams::BindTextExactly(uint16_t Index, TMarker& Marker, std::string_view Text,
                                        bool InServerType) {
  // An empty text goes the old way (as one zero byte); so does one that lies
  // in the block itself (a value read back from this parameter), which the
  // old way copies first.
  const size_t n = Text.size();
  if (n - 1 >= Marker.TextCapacity) return false;
  XSQLVAR& v = Var(Index);
  if (reinterpret_cast<uintptr_t>(Text.data()) - reinterpret_cast<uintptr_t>(v.sqldata) <
          Marker.Room ||
      !AsciiOnly(Text))
    return false;
  char* block = InServerType ? v.sqldata : ServerBlock(Index, Marker);
  if (Marker.ServerType == SQL_VARYING) {
    Store<uint16_t>(block, static_cast<uint16_t>(n));
    std::memcpy(block + 2, Text.data(), n);
  } else {
    std::memcpy(block, Text.data(), n);
    std::memset(block + n, ' ', static_cast<size_t>(Marker.ServerLength) - n);
  }
  SetIndicator(v.sqlind, false);
  return true;
}

// ---- the setters -----------------------------------------------------------------
//
// Every setter checks the index once. The integer, currency, text and
// timestamp setters first try their fast path, a few instructions that need
// the type fixed to the setter's own and the descriptor already in the type
// the value goes into (the server's, or the fixed one when there is no
// server type to try), and that touch nothing when they do not apply.
// Everything else (the first call fixing the type, a switch of the
// descriptor's type, a value that does not fit) is the full path, out of
// line: the exact bind where the marker has a server type and its fixed type
// is the setter's own, else the conversion into the fixed type.

namespace {

// The setters of the scaled family: the type each fixes, and the source its
// value is.
struct TScaledSetterType {
  int16_t Size;
  int16_t Type;
  int16_t Scale;
  TSource Source;
};
constexpr TScaledSetterType kScaledSetterTypes[] = {
    {4, SQL_LONG | 1, 0, TSource::Integer},    // SetAsInteger
    {2, SQL_SHORT | 1, 0, TSource::Integer},   // SetAsSmallint
    {8, SQL_INT64 | 1, 0, TSource::Int64},     // SetAsInt64
    {8, SQL_INT64 | 1, -4, TSource::Currency}  // SetAsCurrency
};

}  // namespace

inline void TSQLParams::FixOnFirstSet(uint16_t Index, int32_t Size, int16_t SqlType,
                                      int16_t Scale) {
  if (Book(Var(Index))[kFlagAt] != 0) FixParamType(Index, Size, SqlType, Scale);
}

inline TSQLParams::TFastPath TSQLParams::FastPathOf(uint16_t Index, const TMarker& Marker,
                                                    int16_t FixedType, int16_t FixedScale,
                                                    int16_t Width) const {
  const XSQLVAR& v = Var(Index);
  if (Book(v)[kFlagAt] != 0 || Marker.FixedType != FixedType || Marker.FixedScale != FixedScale)
    return TFastPath::None;
  if (Marker.Bound == TMarker::kServer) return TFastPath::Server;
  // In the fixed type with no server type to try, and the block wide enough:
  // the old conversion of a value into its own type is a plain store.
  if (Marker.Bound == TMarker::kFixed && Marker.ServerType == 0 && v.sqldata != nullptr &&
      v.sqllen >= Width)
    return TFastPath::Fixed;
  return TFastPath::None;
}

void TSQLParams::SetScaled(uint16_t Index, TScaledSetter Setter, int64_t Value) {
  const TScaledSetterType& setter = kScaledSetterTypes[static_cast<int>(Setter)];
  FixOnFirstSet(Index, setter.Size, setter.Type, setter.Scale);
  TMarker& marker = MarkerOf(Index);
  if (marker.ServerType != 0 && marker.FixedType == setter.Type &&
      marker.FixedScale == setter.Scale) {
    const bool currency = Setter == TScaledSetter::Currency;
    if (BindScaledExactly(Index, marker, Value,
                          currency ? marker.CurrencyFactor : marker.IntegerFactor,
                          currency ? marker.CurrencyDivisor : 1, false))
      return;
  }
  AssignFixed(Index, {setter.Source, 0, Value, {}});
}

void TSQLParams::SetText(uint16_t Index, std::string_view Value) {
  FixOnFirstSet(Index, static_cast<int32_t>(std::min<size_t>(Value.size(), 32767)), SQL_TEXT | 1,
                0);
  TMarker& marker = MarkerOf(Index);
  if (marker.TextCapacity != 0 && marker.ServerType != 0 && marker.FixedType == (SQL_TEXT | 1) &&
      marker.FixedScale == 0 && BindTextExactly(Index, marker, Value, false))
    return;
  AssignFixed(Index, {TSource::String, 0, 0, Value});
}

void TSQLParams::SetTimeStamp(uint16_t Index, const TServerTimeStamp& Value) {
  FixOnFirstSet(Index, 8, SQL_TIMESTAMP | 1, 0);
  // A timestamp into the timestamp it fixed: already the server's type when
  // it described one, and no conversion to choose.
  const TMarker& marker = MarkerOf(Index);
  if (marker.Bound == TMarker::kFixed && marker.FixedType == (SQL_TIMESTAMP | 1))
    return StoreValue(Index, Value);
  AssignFixed(Index, {TSource::DateTime, DecodeTimeStamp(Value), 0, {}});
}

void TSQLParams::SetAsDateTime(uint16_t Index, double Value) {
  CheckIndex(Index);
  FixOnFirstSet(Index, 8, SQL_TIMESTAMP | 1, 0);
  const TMarker& marker = MarkerOf(Index);
  if (marker.Bound == TMarker::kFixed && marker.FixedType == (SQL_TIMESTAMP | 1))
    return StoreValue(Index, EncodeTimeStamp(Value));
  AssignFixed(Index, {TSource::DateTime, Value, 0, {}});
}

void TSQLParams::SetAsTimeStamp(uint16_t Index, const TServerTimeStamp& Value) {
  CheckIndex(Index);
  XSQLVAR& v = Var(Index);
  const TMarker& marker = MarkerOf(Index);
  if (Book(v)[kFlagAt] == 0 && marker.Bound == TMarker::kFixed &&
      marker.FixedType == (SQL_TIMESTAMP | 1) && v.sqldata != nullptr && v.sqllen >= 8) {
    Store<TServerTimeStamp>(v.sqldata, Value);
    SetIndicator(v.sqlind, false);
    return;
  }
  SetTimeStamp(Index, Value);
}

void TSQLParams::SetAsDate(uint16_t Index, int32_t Value) {
  CheckIndex(Index);
  FixOnFirstSet(Index, 4, SQL_TYPE_DATE | 1, 0);
  AssignFixed(Index, {TSource::Date, 0, Value, {}});
}

void TSQLParams::SetAsTime(uint16_t Index, uint32_t Value) {
  CheckIndex(Index);
  FixOnFirstSet(Index, 4, SQL_TYPE_TIME | 1, 0);
  AssignFixed(Index, {TSource::Time, 0, static_cast<int64_t>(Value), {}});
}

void TSQLParams::SetAsBoolean(uint16_t Index, bool Value) {
  CheckIndex(Index);
  if constexpr (kHasBoolean)
    FixParamType(Index, 2, SQL_BOOLEAN | 1, 0);
  else if (Index < FServerBooleans.size() && FServerBooleans[Index])
    FixParamType(Index, 1, SQL_FB_BOOLEAN | 1, 0);
  else
    FixParamType(Index, 2, SQL_SHORT | 1, 0);
  AssignFixed(Index, {TSource::Boolean, 0, Value ? 1 : 0, {}});
}

// The integer and currency setters: the fast path their marker allows (the
// server's type, which takes the value when it fits; the fixed type when it
// is the setter's own), else the full path. T is the setter's value type,
// FixedType and FixedScale the type its first call fixes.
template <typename T>
inline void TSQLParams::SetScaledKind(uint16_t Index, TScaledSetter Setter, T Value,
                                      int16_t FixedType, int16_t FixedScale) {
  CheckIndex(Index);
  TMarker& marker = MarkerOf(Index);
  const bool currency = Setter == TScaledSetter::Currency;
  switch (FastPathOf(Index, marker, FixedType, FixedScale, static_cast<int16_t>(sizeof(T)))) {
    case TFastPath::Server:
      if (BindScaledExactly(Index, marker, Value,
                            currency ? marker.CurrencyFactor : marker.IntegerFactor,
                            currency ? marker.CurrencyDivisor : 1, true))
        return;
      break;
    case TFastPath::Fixed:
      return StoreValue(Index, Value);
    case TFastPath::None:
      break;
  }
  SetScaled(Index, Setter, Value);
}

void TSQLParams::SetAsInteger(uint16_t Index, int32_t Value) {
  SetScaledKind<int32_t>(Index, TScaledSetter::Integer, Value, SQL_LONG | 1, 0);
}

void TSQLParams::SetAsSmallint(uint16_t Index, int16_t Value) {
  SetScaledKind<int16_t>(Index, TScaledSetter::Smallint, Value, SQL_SHORT | 1, 0);
}

void TSQLParams::SetAsInt64(uint16_t Index, int64_t Value) {
  SetScaledKind<int64_t>(Index, TScaledSetter::Int64, Value, SQL_INT64 | 1, 0);
}

void TSQLParams::SetAsCurrency(uint16_t Index, int64_t Value) {
  SetScaledKind<int64_t>(Index, TScaledSetter::Currency, Value, SQL_INT64 | 1, -4);
}

void TSQLParams::SetAsString(uint16_t Index, std::string_view Value) {
  CheckIndex(Index);
  const XSQLVAR& v = Var(Index);
  TMarker& marker = MarkerOf(Index);
  // In the server's type already: the exact bind, when the text fits.
  if (Book(v)[kFlagAt] == 0 && marker.Bound == TMarker::kServer &&
      marker.FixedType == (SQL_TEXT | 1) && marker.FixedScale == 0 &&
      BindTextExactly(Index, marker, Value, true))
    return;
  // Fixed to text with no server type to try: the old conversion is the
  // store of the text.
  if (Book(v)[kFlagAt] == 0 && marker.Bound == TMarker::kFixed && marker.ServerType == 0 &&
      marker.FixedType == (SQL_TEXT | 1) && marker.FixedScale == 0) {
    StoreText(SQL_TEXT, Index, Value);
    SetIndicator(Var(Index).sqlind, false);
    return;
  }
  SetText(Index, Value);
}

void TSQLParams::SetAsDouble(uint16_t Index, double Value) {
  CheckIndex(Index);
  FixOnFirstSet(Index, 8, SQL_DOUBLE | 1, 0);
  AssignFixed(Index, {TSource::Float, Value, 0, {}});
}

}  // namespace quz
