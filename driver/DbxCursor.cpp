// The result cursor: the column rules (description and value forms by
// column type, read straight from a descriptor area) and the cursor object
// that puts them behind the slot table over its command's statement.
#include "DbxCursor.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "Bcd.h"
#include "Convert.h"
#include "DbxCommand.h"
#include "Exception.h"
#include "Format.h"
#include "XoQuzDateTime.h"
#include "XoQuzErrors.h"
#include "XoQuzSQLResult.h"
#include "XoQuzStatement.h"

namespace quz {

namespace {

const XSQLVAR& VarOf(const TSQLDA& area, uint16_t index) {
  area.CheckIndex(index);
  return (&area.GetXSQLDA()->sqlvar[0])[index];
}

int16_t StorageType(const XSQLVAR& var) { return static_cast<int16_t>(var.sqltype & ~1); }

[[noreturn]] void Unsupported(const TSQLDA& area, uint16_t index) {
  throw Exception(Format(msg::kUnsupportedColumn, area.AliasName(index).c_str()));
}

}  // namespace

void CopyColumnName(const std::string& name, char* buffer) {
  constexpr size_t kNameBytes = 32;
  const size_t count = name.size() < kNameBytes ? name.size() : kNameBytes;
  std::memcpy(buffer, name.data(), count);
  if (count < kNameBytes) buffer[count] = '\0';
}

namespace dbxcolumn {

TLogicalType ColumnType(const TSQLDA& area, uint16_t index) {
  const XSQLVAR& var = VarOf(area, index);
  switch (area.GetFieldType(index)) {
    case mftNumeric:
    case mftInt64:
      return {fldBCD, 0};
    case mftChar:
      return {fldZSTRING, fldstFIXED};
    case mftVarchar:
    case mftCstring:
      return {fldZSTRING, 0};
    case mftSmallint:
      return {fldINT16, 0};
    case mftInteger:
      return {fldINT32, 0};
    case mftFloat:
    case mftDoublePrecision:
      return {fldFLOAT, 0};
    case mftTimestamp:
      return {fldDATETIME, 0};
    case mftBlob:
      return {fldBLOB, var.sqlsubtype == 1 ? fldstMEMO : fldstGRAPHIC};
    case mftDate:
      return {fldDATE, 0};
    case mftTime:
      return {fldTIME, 0};
    case mftBoolean:
      return {fldBOOL, 0};
    default:
      break;
  }
  Unsupported(area, index);
}

uint32_t ColumnLength(const TSQLDA& area, uint16_t index) {
  const XSQLVAR& var = VarOf(area, index);
  switch (area.GetFieldType(index)) {
    case mftNumeric:
    case mftInt64:
      return sizeof(TBcd);
    case mftChar:
    case mftVarchar:
      return static_cast<uint32_t>(static_cast<uint16_t>(var.sqllen)) + 1;
    case mftSmallint:
      return 2;
    case mftInteger:
    case mftDate:
    case mftTime:
      return 4;
    case mftFloat:
    case mftDoublePrecision:
      return 8;
    case mftTimestamp:
      return sizeof(TSQLTimeStamp);
    case mftBlob:
      return 0;
    case mftBoolean:
      return 2;
    default:
      break;
  }
  Unsupported(area, index);
}

int16_t ColumnPrecision(const TSQLDA& area, uint16_t index) {
  const XSQLVAR& var = VarOf(area, index);
  switch (area.GetFieldType(index)) {
    case mftNumeric:
      switch (const int16_t storage = StorageType(var); storage) {
        case SQL_SHORT:
          return var.sqlscale == -4 ? 5 : 4;
        case SQL_LONG:
        case SQL_DOUBLE:
          return var.sqlscale == -9 ? 10 : 9;
        case SQL_QUAD:
        case SQL_INT64:
          return var.sqlscale == -18 ? 19 : 18;
        default:
          throw Exception(std::string(msg::kUnexpectedError) + " " + std::to_string(storage));
      }
    case mftChar:
    case mftVarchar:
      return var.sqllen;
    case mftInt64:
      return 15;
    default:
      return 0;
  }
}

int16_t ColumnScale(const TSQLDA& area, uint16_t index) {
  const int scale = VarOf(area, index).sqlscale;
  // A text blob carries its character set where other columns keep their
  // scale; a blob has no scale to report.
  if (area.GetFieldType(index) == mftBlob) return 0;
  return static_cast<int16_t>(std::abs(scale));
}

bool ColumnReadOnly(const TSQLDA& area, uint16_t index) { return area.RelName(index).empty(); }

bool ColumnSearchable(const TSQLDA& area, uint16_t index) {
  if (area.RelName(index).empty()) return false;
  const TMetaFieldType type = area.GetFieldType(index);
  return type != mftBlob && type != mftBlobId;
}

namespace {

// The integer a column with a value block stores, when its storage is one.
// The 64-bit storage (the numerics of ten digits and more) is tested first
// and falls straight through.
inline bool StoredInteger(const XSQLVAR& var, int64_t& stored) {
  const int16_t storage = StorageType(var);
  if (storage == SQL_INT64 || storage == SQL_QUAD) [[likely]] {
    stored = TakeHostValue<int64_t>(var.sqldata);
    return true;
  }
  if (storage == SQL_LONG) {
    stored = TakeHostValue<int32_t>(var.sqldata);
    return true;
  }
  if (storage == SQL_SHORT) {
    stored = TakeHostValue<int16_t>(var.sqldata);
    return true;
  }
  return false;
}

// ColumnBcd of a column whose descriptor is already checked.
TBcd BcdOf(const TSQLDA& area, uint16_t index, const XSQLVAR& var) {
  // The float text keeps 15 digits; NUMERIC(18,4) holds 18. Integer storage
  // is therefore written out digit by digit.
  int64_t stored = 0;
  if (var.sqlscale < 0 && var.sqldata != nullptr && StoredInteger(var, stored))
    return ScaledIntegerToBcd(stored, -var.sqlscale);
  return StrToBcd(area.GetAsString(index));
}

bool IndicatorNull(const XSQLVAR& var) {
  return var.sqlind != nullptr && TakeHostValue<int16_t>(var.sqlind) == -1;
}

// The writers below that make a call of their own are out of line or make
// it last: the get slot calls them last, with nothing of its own left to
// keep across the call, so that it needs no frame.

// Text columns: the value's bytes (VARCHAR) or all declared bytes (CHAR),
// then a zero, copied straight from the value block (the zero goes first, so
// that the copy is the last call).
void PutText(void* value, std::string_view text) {
  static_cast<char*>(value)[text.size()] = '\0';
  std::memcpy(value, text.data(), text.size());
}

// A server timestamp in the host's record, from its decoded date.
[[gnu::always_inline]] inline void PutStampOfDate(void* value, int32_t year, int32_t month,
                                                  int32_t day, uint32_t time) {
  uint16_t hour = 0, minute = 0, second = 0;
  uint32_t milliseconds = 0;
  DecodeSQLTime(time, hour, minute, second, milliseconds);
  // Field by field into the host's record, which may lie anywhere.
  char* out = static_cast<char*>(value);
  PutHostValue(out + offsetof(TSQLTimeStamp, year), static_cast<int16_t>(year));
  PutHostValue(out + offsetof(TSQLTimeStamp, month), static_cast<uint16_t>(month));
  PutHostValue(out + offsetof(TSQLTimeStamp, day), static_cast<uint16_t>(day));
  PutHostValue(out + offsetof(TSQLTimeStamp, hour), hour);
  PutHostValue(out + offsetof(TSQLTimeStamp, minute), minute);
  PutHostValue(out + offsetof(TSQLTimeStamp, second), second);
  PutHostValue(out + offsetof(TSQLTimeStamp, fractions), milliseconds);
}

// The dates DecodeNearSQLDate leaves.
[[gnu::noinline]] void PutFarStamp(void* value, TServerTimeStamp stamp) {
  int32_t year = 0, month = 0, day = 0;
  DecodeFarSQLDate(stamp.Date, year, month, day);
  PutStampOfDate(value, year, month, day, stamp.Time);
}

// A server timestamp in the host's record. The far dates are a tail call, so
// that the common one needs no frame.
[[gnu::noinline]] void PutStamp(void* value, TServerTimeStamp stamp) {
  int32_t year, month, day;
  if (!DecodeNearSQLDate(stamp.Date, year, month, day)) [[unlikely]]
    return PutFarStamp(value, stamp);
  PutStampOfDate(value, year, month, day, stamp.Time);
}

// The values that cannot fail, written from a non-null descriptor that has a
// value block, with a false blank flag: text, the integers, the floats,
// timestamps, times, and the scaled numerics stored as integers (exactly,
// digit by digit: the float text keeps 15 digits where NUMERIC(18,4) holds
// 18). False for the other types, with nothing written. The result cursor's
// get slot runs it before, and outside, its failure frame: a fetched row is
// made of these.
[[gnu::always_inline]] inline bool PutPlainValue(const XSQLVAR& var, TMetaFieldType type,
                                                 void* value, int32_t* is_blank) {
  const char* data = var.sqldata;
  switch (type) {
    case mftChar:
    case mftVarchar:
      *is_blank = DbxBool(false);
      PutText(value, DescriptorText(var));
      return true;
    case mftSmallint:
      *is_blank = DbxBool(false);
      PutHostValue<int16_t>(value, TakeHostValue<int16_t>(data));
      return true;
    case mftInteger:
      *is_blank = DbxBool(false);
      PutHostValue<int32_t>(value, TakeHostValue<int32_t>(data));
      return true;
    case mftFloat:
      *is_blank = DbxBool(false);
      PutHostValue<double>(value, static_cast<double>(TakeHostValue<float>(data)));
      return true;
    case mftDoublePrecision:
      *is_blank = DbxBool(false);
      PutHostValue<double>(value, TakeHostValue<double>(data));
      return true;
    case mftTimestamp:
      *is_blank = DbxBool(false);
      PutStamp(value, TakeHostValue<TServerTimeStamp>(data));
      return true;
    case mftTime:
      *is_blank = DbxBool(false);
      PutHostValue<uint32_t>(value, TakeHostValue<uint32_t>(data) / 10);
      return true;
    case mftNumeric:
    case mftInt64: {
      // Within the scales a record holds, packing cannot fail.
      int64_t stored = 0;
      if (var.sqlscale >= 0 || var.sqlscale < -18 || !StoredInteger(var, stored)) [[unlikely]]
        return false;
      *is_blank = DbxBool(false);
      // The record is made in the host's record itself (a record of bytes
      // needs no alignment).
      static_assert(alignof(TBcd) == 1);
      ScaledIntegerToBcd(stored, -var.sqlscale, *static_cast<TBcd*>(value));
      return true;
    }
    default:
      return false;
  }
}

// True when PutPlainValue writes the two types by the same case, so that a
// slot taking both needs one copy of it.
constexpr bool WrittenAlike(TMetaFieldType a, TMetaFieldType b) {
  const auto family = [](TMetaFieldType type) {
    switch (type) {
      case mftChar:
      case mftVarchar:
        return 1;
      case mftNumeric:
      case mftInt64:
        return 2;
      default:
        return 0;
    }
  };
  return a == b || (family(a) != 0 && family(a) == family(b));
}

}  // namespace

TBcd ColumnBcd(const TSQLDA& area, uint16_t index) {
  return BcdOf(area, index, VarOf(area, index));
}

void TBlobReader::operator()(uint16_t index, void* buffer) const {
  if (call_ == nullptr) throw Exception(msg::kUnexpectedError);
  call_(context_, index, buffer);
}

namespace {

// The value read of a checked index whose type the caller knows. The getters
// of the area run only for the rare types and for a column without a value
// block, where they give their empty values. Inlined into its two callers:
// a separate frame per value is a fair part of a value's cost.
[[gnu::always_inline]] inline bool ReadCheckedValue(const TSQLDA& area, uint16_t index,
                                                    TMetaFieldType type, void* value,
                                                    TBlobReader read_blob) {
  const XSQLVAR& var = area.CheckedVar(index);
  if (IndicatorNull(var)) return true;
  int32_t plain_blank = 0;
  if (var.sqldata != nullptr && PutPlainValue(var, type, value, &plain_blank)) return false;
  // What is left: the other types, the scaled numerics the plain values do
  // not take, and a column without a value block, whose types give their
  // empty values.
  switch (type) {
    case mftNumeric:
    case mftInt64:
      PutHostValue(value, BcdOf(area, index, var));
      break;
    case mftChar:
    case mftVarchar:
      PutText(value, {});
      break;
    case mftSmallint:
      PutHostValue<int16_t>(value, 0);
      break;
    case mftInteger:
      PutHostValue<int32_t>(value, 0);
      break;
    case mftFloat:
    case mftDoublePrecision:
      PutHostValue<double>(value, 0.0);
      break;
    case mftTimestamp:
      PutStamp(value, TServerTimeStamp{0, 0});
      break;
    case mftTime:
      PutHostValue<uint32_t>(value, 0);
      break;
    case mftBlob:
      read_blob(index, value);
      break;
    case mftDate:
      PutHostValue<int32_t>(value, area.GetAsDate(index) + kDbxDayOffset);
      break;
    case mftBoolean:
      PutHostValue<int16_t>(value, area.GetAsBoolean(index) ? -1 : 0);
      break;
    default:
      throw Exception(msg::kUnexpectedError);
  }
  return false;
}

}  // namespace

bool ReadValue(const TSQLDA& area, uint16_t index, void* value, TBlobReader read_blob) {
  area.CheckIndex(index);
  return ReadCheckedValue(area, index, area.GetFieldType(index), value, read_blob);
}

bool ReadResultValue(const TSQLResult& area, uint16_t index, void* value, TBlobReader read_blob) {
  area.CheckIndex(index);
  // The type the area laid its row out for, without the virtual call.
  return ReadCheckedValue(area, index, area.CheckedFieldType(index), value, read_blob);
}

}  // namespace dbxcolumn

// ---- TQuzDbxCursor ----------------------------------------------------------------

inline const XSQLVAR* TQuzDbxCursor::PresentVar(ISQLCursor* self, uint16_t column,
                                                TMetaFieldType& type) noexcept {
  const TSQLResult* area = FromInterface(self)->statement_->ResultView();
  // Column 0 becomes 65535, which no area has.
  const XSQLVAR* var =
      area != nullptr ? area->LaidOutVar(static_cast<uint16_t>(column - 1), type) : nullptr;
  if (var == nullptr || var->sqldata == nullptr || dbxcolumn::IndicatorNull(*var)) [[unlikely]]
    return nullptr;
  return var;
}

SQLResult QUZ_DBX_CALL TQuzDbxCursor::ValueSlot(ISQLCursor* self, uint16_t column, void* value,
                                                int32_t* is_blank) noexcept {
  TMetaFieldType type = mftNone;
  const XSQLVAR* var = PresentVar(self, column, type);
  if (var != nullptr && dbxcolumn::PutPlainValue(*var, type, value, is_blank)) [[likely]]
    return DBXERR_NONE;
  return FramedValue(self, column, value, is_blank);
}

template <TMetaFieldType kOwn, TMetaFieldType kAlso>
SQLResult QUZ_DBX_CALL TQuzDbxCursor::OwnTypeSlot(ISQLCursor* self, uint16_t column, void* value,
                                                  int32_t* is_blank) noexcept {
  TMetaFieldType type = mftNone;
  const XSQLVAR* var = PresentVar(self, column, type);
  if (var == nullptr || (type != kOwn && type != kAlso)) [[unlikely]]
    return ValueSlot(self, column, value, is_blank);
  // The type is a constant in each branch, so each write is the one case.
  if (type == kOwn || dbxcolumn::WrittenAlike(kOwn, kAlso)
          ? dbxcolumn::PutPlainValue(*var, kOwn, value, is_blank)
          : dbxcolumn::PutPlainValue(*var, kAlso, value, is_blank)) [[likely]]
    return DBXERR_NONE;
  return ValueSlot(self, column, value, is_blank);
}

namespace {

// Every get slot starts with the plain values, outside the failure frame,
// those of its own column types first; the others, nulls and every failure
// go through getValue in its frame.
constexpr ISQLCursorSlots ResultCursorSlots() {
  ISQLCursorSlots slots = CursorSlotsOf<TQuzDbxCursor>();
  slots.getString = &TQuzDbxCursor::OwnTypeSlot<mftVarchar, mftChar>;
  slots.getShort = &TQuzDbxCursor::OwnTypeSlot<mftSmallint>;
  slots.getLong = &TQuzDbxCursor::OwnTypeSlot<mftInteger>;
  slots.getDouble = &TQuzDbxCursor::OwnTypeSlot<mftDoublePrecision, mftFloat>;
  slots.getBcd = &TQuzDbxCursor::OwnTypeSlot<mftNumeric, mftInt64>;
  slots.getTimeStamp = &TQuzDbxCursor::OwnTypeSlot<mftTimestamp>;
  slots.getTime = &TQuzDbxCursor::OwnTypeSlot<mftTime>;
  slots.getDate = slots.getBytes = &TQuzDbxCursor::ValueSlot;
  return slots;
}

}  // namespace

const ISQLCursorSlots TQuzDbxCursor::kSlots = ResultCursorSlots();

SQLResult QUZ_DBX_CALL TQuzDbxCursor::FramedValue(ISQLCursor* self, uint16_t column, void* value,
                                                  int32_t* is_blank) noexcept {
  return TDbxSlot<TQuzDbxCursor, &TQuzDbxCursor::getValue>::Call(self, column, value, is_blank);
}

TQuzDbxCursor::TQuzDbxCursor(TQuzDbxCommand* command)
    : TDbxImplements(&kSlots), statement_(&command->Statement()) {}

TXoQuzStatement& TQuzDbxCursor::Statement() const { return *statement_; }

const TSQLDA& TQuzDbxCursor::Area(uint16_t column, uint16_t& index) const {
  // Column 0 becomes 65535, which the area's range check refuses.
  index = static_cast<uint16_t>(column - 1);
  return Statement().CurrentResult();
}

SQLResult TQuzDbxCursor::SetOption(TSQLCursorOption, intptr_t) { return DBXERR_NOTSUPPORTED; }

SQLResult TQuzDbxCursor::GetOption(TSQLCursorOption, void*, int16_t, int16_t*) {
  return DBXERR_NOTSUPPORTED;
}

SQLResult TQuzDbxCursor::getColumnCount(uint16_t* columns) {
  *columns = Statement().CurrentResult().FieldCount();
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::getColumnNameLength(uint16_t column, uint16_t* length) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  *length = static_cast<uint16_t>(area.AliasName(index).size());
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::getColumnName(uint16_t column, char* name) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  CopyColumnName(area.AliasName(index), name);
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::getColumnType(uint16_t column, uint16_t* logical_type,
                                       uint16_t* sub_type) {
  *sub_type = 0;
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  const dbxcolumn::TLogicalType type = dbxcolumn::ColumnType(area, index);
  *logical_type = type.Type;
  *sub_type = type.SubType;
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::getColumnLength(uint16_t column, uint32_t* length) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  *length = dbxcolumn::ColumnLength(area, index);
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::getColumnPrecision(uint16_t column, int16_t* precision) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  *precision = dbxcolumn::ColumnPrecision(area, index);
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::getColumnScale(uint16_t column, int16_t* scale) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  *scale = dbxcolumn::ColumnScale(area, index);
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::isNullable(uint16_t column, int32_t* nullable) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  *nullable = DbxBool(area.IsNullable(index));
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::isAutoIncrement(uint16_t column, int32_t* auto_increment) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  area.CheckIndex(index);
  *auto_increment = 0;
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::isReadOnly(uint16_t column, int32_t* read_only) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  *read_only = DbxBool(dbxcolumn::ColumnReadOnly(area, index));
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::isSearchable(uint16_t column, int32_t* searchable) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  *searchable = DbxBool(dbxcolumn::ColumnSearchable(area, index));
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::isBlobSizeExact(uint16_t column, int32_t* exact) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  area.CheckIndex(index);
  *exact = kDbxTrue;
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::next() {
  // The server refuses a fetch past the end, and the statement would answer
  // that refusal by rolling its transaction back: the statement reports the
  // end again instead. Whether a row is current is decided under its lock
  // with the step, so a statement that another thread's disconnect or
  // teardown closes never reads as the end of the rows.
  return Statement().FetchNext() ? DBXERR_NONE : DBXERR_EOF;
}

SQLResult TQuzDbxCursor::getValue(uint16_t column, void* value, int32_t* is_blank) {
  TXoQuzStatement& statement = Statement();
  // Column 0 becomes 65535, which the area's range check refuses.
  const auto index = static_cast<uint16_t>(column - 1);
  auto read_blob = [&statement](uint16_t i, void* buffer) { statement.ReadBlobInto(i, buffer); };
  const bool blank = dbxcolumn::ReadResultValue(statement.CurrentResult(), index, value, read_blob);
  *is_blank = DbxBool(blank);
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::getBlobSize(uint16_t column, uint32_t* length, int32_t* is_blank) {
  uint16_t index;
  const TSQLDA& area = Area(column, index);
  const bool blank = area.IsNull(index);
  *is_blank = DbxBool(blank);
  if (!blank) *length = Statement().BlobLength(index);
  return DBXERR_NONE;
}

SQLResult TQuzDbxCursor::getBlob(uint16_t column, void* value, int32_t* is_blank, uint32_t) {
  return getValue(column, value, is_blank);
}

}  // namespace quz
