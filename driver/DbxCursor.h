// The result cursor a command hands out, and the column rules behind it: how
// each column type of a descriptor area is described in dbExpress terms
// (logical type, subtype, length, precision, scale, flags) and the one
// value-read routine behind every get operation. Rows come from the command's
// statement; fetching and blob reading are the statement's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "DbxInterfaces.h"
#include "DbxObject.h"
#include "XoQuzSQLDA.h"

namespace quz {

class TQuzDbxCommand;
class TXoQuzStatement;
class TSQLResult;
struct TBcd;

namespace msg {
// The driver's own spelling, kept as hosts have always seen it.
inline constexpr const char* kUnsupportedColumn = "unsuported datatype, column %s";
inline constexpr const char* kUnmanagedDatatype = "Unmanaged datatype.";
}  // namespace msg

// The dbExpress description of column Index (zero-based) of an area. The
// area may be any descriptor area: the cursor passes its statement's result
// area, tests pass areas they build.
namespace dbxcolumn {

struct TLogicalType {
  uint16_t Type = 0;
  uint16_t SubType = 0;
};

// Logical type and subtype; "unsuported datatype, column <alias>" for the
// types the driver cannot describe.
TLogicalType ColumnType(const TSQLDA& area, uint16_t index);
// Bytes a host reserves for a value; the same failure as ColumnType where it
// has one.
uint32_t ColumnLength(const TSQLDA& area, uint16_t index);
// Digits; for scaled numerics by the storage type, "Unexpected error. <code>"
// for a storage the server should never use for them.
int16_t ColumnPrecision(const TSQLDA& area, uint16_t index);
// The absolute value of the scale.
int16_t ColumnScale(const TSQLDA& area, uint16_t index);
// No relation: a computed column.
bool ColumnReadOnly(const TSQLDA& area, uint16_t index);
// From a relation and not a blob.
bool ColumnSearchable(const TSQLDA& area, uint16_t index);

// The decimal value of a scaled numeric or 64-bit integer column. Integer
// storage is converted exactly; a double-stored numeric goes through its
// float text.
TBcd ColumnBcd(const TSQLDA& area, uint16_t index);

// Copies a whole blob column of the current row into a buffer the host sized.
// A reference to a callable the caller keeps alive for the call (nothing is
// copied or allocated: the value read runs once per column and row); nullptr
// for areas that hold no blobs, where meeting one is "Unexpected error.".
class TBlobReader {
  template <typename F>
  static constexpr bool kReader = !std::is_same_v<std::remove_cvref_t<F>, TBlobReader> &&
                                  std::is_invocable_v<std::remove_reference_t<F>&, uint16_t, void*>;

 public:
  TBlobReader(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  // Converts as a std::function would.
  template <typename F, typename = std::enable_if_t<kReader<F>>>
  TBlobReader(F&& reader) noexcept  // NOLINT(google-explicit-constructor)
      : context_(const_cast<void*>(static_cast<const void*>(std::addressof(reader)))),
        call_([](void* context, uint16_t index, void* buffer) {
          (*static_cast<std::remove_reference_t<F>*>(context))(index, buffer);
        }) {}

  void operator()(uint16_t index, void* buffer) const;

 private:
  void* context_ = nullptr;
  void (*call_)(void*, uint16_t, void*) = nullptr;
};

// Writes column Index into Value in the form its type gives, whatever get
// operation the host called; a null column writes nothing. Answers whether
// the column was null. "Unexpected error." for a type without a value form.
// Values are copied from the area's value block straight into Value.
bool ReadValue(const TSQLDA& area, uint16_t index, void* value, TBlobReader read_blob);
// ReadValue of a statement's result area: the column's type is the one the
// area laid its row out for, read without a virtual call.
bool ReadResultValue(const TSQLResult& area, uint16_t index, void* value, TBlobReader read_blob);

}  // namespace dbxcolumn

// The cursor over the result of one command. It holds nothing of its own:
// every answer is read from the command's statement at the moment of the
// call, so after the command's close or a new prepare it fails with "Query
// not open." or describes the new statement.
class TQuzDbxCursor final : public TQuzDbxErrorSupport,
                            public TDbxImplements<ISQLCursor, TQuzDbxCursor> {
 public:
  explicit TQuzDbxCursor(TQuzDbxCommand* command);

  SQLResult SetOption(TSQLCursorOption option, intptr_t value);
  SQLResult GetOption(TSQLCursorOption option, void* value, int16_t max_length, int16_t* length);
  SQLResult getColumnCount(uint16_t* columns);
  SQLResult getColumnNameLength(uint16_t column, uint16_t* length);
  SQLResult getColumnName(uint16_t column, char* name);
  SQLResult getColumnType(uint16_t column, uint16_t* logical_type, uint16_t* sub_type);
  SQLResult getColumnLength(uint16_t column, uint32_t* length);
  SQLResult getColumnPrecision(uint16_t column, int16_t* precision);
  SQLResult getColumnScale(uint16_t column, int16_t* scale);
  SQLResult isNullable(uint16_t column, int32_t* nullable);
  SQLResult isAutoIncrement(uint16_t column, int32_t* auto_increment);
  SQLResult isReadOnly(uint16_t column, int32_t* read_only);
  SQLResult isSearchable(uint16_t column, int32_t* searchable);
  SQLResult isBlobSizeExact(uint16_t column, int32_t* exact);
  SQLResult next();
  // Every get operation is the one value read.
  SQLResult getValue(uint16_t column, void* value, int32_t* is_blank);
  // The common way of every get operation (and the slot of getDate and
  // getBytes): the values that cannot fail (text, the integers, the floats,
  // timestamps, times, integer-stored NUMERICs) straight from the result
  // area, without the failure frame they cannot need; nulls and everything
  // else through getValue.
  [[gnu::noinline]] static SQLResult QUZ_DBX_CALL ValueSlot(ISQLCursor* self, uint16_t column,
                                                            void* value,
                                                            int32_t* is_blank) noexcept;
  // The slot of a get operation whose own column types (kOwn, kAlso) are
  // what a host reads with it: for them the value is written without the
  // dispatch on the column's type; any other column goes through ValueSlot.
  template <TMetaFieldType kOwn, TMetaFieldType kAlso = kOwn>
  static SQLResult QUZ_DBX_CALL OwnTypeSlot(ISQLCursor* self, uint16_t column, void* value,
                                            int32_t* is_blank) noexcept;
  // getValue's slot in its frame, out of line so that ValueSlot stays small.
  [[gnu::noinline]] static SQLResult QUZ_DBX_CALL FramedValue(ISQLCursor* self, uint16_t column,
                                                              void* value,
                                                              int32_t* is_blank) noexcept;
  SQLResult getBlobSize(uint16_t column, uint32_t* length, int32_t* is_blank);
  SQLResult getBlob(uint16_t column, void* value, int32_t* is_blank, uint32_t length);

 private:
  static const ISQLCursorSlots kSlots;
  // The descriptor of host column `column` of the statement's result and the
  // type its row was laid out for, when the column has a value in the
  // current row; nullptr without a result, past the columns, without a value
  // block and for a null. The start of every get slot.
  static const XSQLVAR* PresentVar(ISQLCursor* self, uint16_t column,
                                   TMetaFieldType& type) noexcept;
  TXoQuzStatement& Statement() const;
  // The result area and the zero-based position of host column `column`.
  const TSQLDA& Area(uint16_t column, uint16_t& index) const;

  // The command's statement, which lives as long as the command.
  TXoQuzStatement* statement_;
};

// Copies up to 32 bytes of `name`, with a terminating zero when fewer were
// copied (hosts reserve 32 bytes for a column name).
void CopyColumnName(const std::string& name, char* buffer);

}  // namespace quz
