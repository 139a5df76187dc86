// The metadata object and its list cursors. Every list describes its columns
// from a fixed table; tables, procedures and parameters are read from the
// tree while the host moves, columns and indices are copied when the list is
// made. Each operation runs in its slot's failure frame (DbxObject.h).
#include "DbxMetadata.h"

#include <cctype>
#include <cstring>

#include "DbxConnection.h"
#include "Exception.h"
#include "Format.h"
#include "XoQuzErrors.h"

namespace quz {

namespace {

// The column tables, in the order hosts read them.
constexpr TDbxMetaColumn kTableColumns[] = {
    {"RECNO", fldINT32},        {"CATALOG_NAME", fldZSTRING}, {"SCHEMA_NAME", fldZSTRING},
    {"TABLE_NAME", fldZSTRING}, {"TABLE_TYPE", fldINT32},
};
// Host column numbers are positions in this table counted from 1, and TColumnListColumn has to
// agree with them: COLUMN_POSITION is the sixth entry, so kColPosition is 6. The type given here
// is also a promise about width, so an fldINT16 entry must be written with PutInt16 in ReadValue
// and an fldINT32 entry with PutInt32.
constexpr TDbxMetaColumn kColumnColumns[] = {
    {"RECNO", fldINT32},          {"CATALOG_NAME", fldZSTRING},   {"SCHEMA_NAME", fldZSTRING},
    {"TABLE_NAME", fldZSTRING},   {"COLUMN_NAME", fldZSTRING},    {"COLUMN_POSITION", fldINT16},
    {"COLUMN_TYPE", fldINT32},    {"COLUMN_DATATYPE", fldINT16},  {"COLUMN_TYPENAME", fldZSTRING},
    {"COLUMN_SUBTYPE", fldINT16}, {"COLUMN_PRECISION", fldINT32}, {"COLUMN_SCALE", fldINT16},
    {"COLUMN_LENGTH", fldINT32},  {"COLUMN_NULLABLE", fldINT16},
};
// FILTER stands eleventh and has no enumerator in TIndexListColumn, because ReadValue answers it
// as blank before its switch.
constexpr TDbxMetaColumn kIndexColumns[] = {
    {"RECNO", fldINT32},         {"CATALOG_NAME", fldZSTRING},  {"SCHEMA_NAME", fldZSTRING},
    {"TABLE_NAME", fldZSTRING},  {"INDEX_NAME", fldZSTRING},    {"PKEY_NAME", fldZSTRING},
    {"COLUMN_NAME", fldZSTRING}, {"COLUMN_POSITION", fldINT16}, {"INDEX_TYPE", fldINT16},
    {"SORT_ORDER", fldZSTRING},  {"FILTER", fldZSTRING},
};
// ReadValue of the procedures list uses bare column numbers for these entries, so moving one here
// means renumbering its cases: PROC_NAME is 4 and OUT_PARAMS is 7.
constexpr TDbxMetaColumn kProcedureColumns[] = {
    {"RECNO", fldINT32},       {"CATALOG_NAME", fldZSTRING}, {"SCHEMA_NAME", fldZSTRING},
    {"PROC_NAME", fldZSTRING}, {"PROC_TYPE", fldINT32},      {"IN_PARAMS", fldINT16},
    {"OUT_PARAMS", fldINT16},
};
// The parameter list also switches on bare numbers. PARAM_POSITION sits at 4, before PROC_NAME at
// 5, unlike the other lists, where column 4 is a name.
constexpr TDbxMetaColumn kParamColumns[] = {
    {"RECNO", fldINT32},           {"CATALOG_NAME", fldZSTRING},
    {"SCHEMA_NAME", fldZSTRING},   {"PARAM_POSITION", fldINT32},
    {"PROC_NAME", fldZSTRING},     {"PARAM_NAME", fldZSTRING},
    {"PARAM_TYPE", fldINT16},      {"PARAM_DATATYPE", fldINT16},
    {"PARAM_SUBTYPE", fldINT16},   {"PARAM_TYPENAME", fldZSTRING},
    {"PARAM_PRECISION", fldINT32}, {"PARAM_SCALE", fldINT16},
    {"PARAM_LENGTH", fldINT32},    {"PARAM_NULLABLE", fldINT16},
};

// The array bound is deduced from the table itself, so the count used for the range check in
// Column follows when an entry is added or removed.
template <size_t N>
constexpr uint16_t CountOf(const TDbxMetaColumn (&)[N]) {
  return static_cast<uint16_t>(N);
}

// A null pointer gives an empty name. The cast to unsigned char is needed because toupper is
// undefined for negative values, which a plain char can hold for bytes above 127.
std::string UpperCase(const char* text) {
  std::string name = text != nullptr ? text : "";
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The length is size() + 1 so that the terminating zero goes along; an empty text still writes
// that one byte.
void PutText(void* value, const std::string& text) {
  std::memcpy(value, text.c_str(), text.size() + 1);
}
// Narrowing first makes the value two bytes wide, the length getColumnLength reports for fldINT16
// columns.
void PutInt16(void* value, int32_t number) { PutHostValue(value, static_cast<int16_t>(number)); }
void PutInt32(void* value, int32_t number) { PutHostValue(value, number); }

// Lists that copy rows at creation report RECNO, then the row's fields in
// table order; these column numbers follow the tables above.
enum TColumnListColumn : uint16_t {
  // The numbering jumps from 1 to 4 because columns 2 and 3 are blank in every list and have no
  // field in the row. From 4 on it counts up without gaps, which puts kColNullable at 14, the last
  // table entry.
  kColRecno = 1,
  kColTableName = 4,
  kColColumnName,
  kColPosition,
  kColType,
  kColDatatype,
  kColTypename,
  kColSubtype,
  kColPrecision,
  kColScale,
  kColLength,
  kColNullable,
};
// The same scheme as the column list: 2 and 3 are skipped, then the values run from 4 to
// kIdxSortOrder at 10.
enum TIndexListColumn : uint16_t {
  kIdxRecno = 1,
  kIdxTableName = 4,
  kIdxIndexName,
  kIdxPkeyName,
  kIdxColumnName,
  kIdxPosition,
  kIdxType,
  kIdxSortOrder,
};

// Empties the host's cursor variable; without one a new list could only leak.
void ClearOut(ISQLCursor** cursor) {
  if (cursor == nullptr) throw Exception(msg::kUnexpectedError);
  *cursor = nullptr;
}

// CATALOG_NAME and SCHEMA_NAME are columns 2 and 3 of every list.
bool AlwaysBlank(uint16_t column) { return column == 2 || column == 3; }

}  // namespace

// The source holds a reference to the connection, not a tree: each call asks the connection's
// database for its tree anew. The connection must therefore outlive every copy of the source,
// including those kept by lists.
TMetaTreeSource DbxConnectionTree(TQuzDbxConnection& connection) {
  return [&connection]() -> TMetaDataBase& { return *connection.DataBase().MetadataTree(false); };
}

// The lists in this file depend on these kinds: the column list reads table and view fields, the
// index list reads primary, unique and foreign keys and indices, and the parameter list reads
// procedure inputs and outputs. Dropping a kind here takes away the source of the matching rows.
TMetaDataOptions DbxMetaDataOptions() {
  TMetaDataOptions options;
  options.Objects = {OIDTable, OIDView, OIDProcedure};
  options.Tables = {OIDTableField, OIDPrimary, OIDForeign, OIDUnique, OIDIndex};
  options.Views = {OIDViewFields};
  options.Procedures = {OIDProcFieldIn, OIDProcFieldOut};
  options.SysInfos = true;
  return options;
}

// ---- type mapping ---------------------------------------------------------------

namespace dbxmeta {

// A type without a mapping gives 0 and no error, so a list can still show the field; Length then
// answers 0 for it too.
uint16_t LogicalType(TMetaFieldType type) {
  switch (type) {
    // A 64-bit integer is described as BCD like a scaled numeric; Precision and Scale below give
    // it fixed digits to match.
    case mftNumeric:
    case mftInt64:
      return fldBCD;
    case mftChar:
    case mftVarchar:
    case mftCstring:
      return fldZSTRING;
    case mftSmallint:
      return fldINT16;
    case mftInteger:
      return fldINT32;
    case mftFloat:
    case mftDoublePrecision:
      return fldFLOAT;
    case mftTimestamp:
      return fldTIMESTAMP;
    case mftBlob:
    case mftBlobId:
      return fldBLOB;
    case mftDate:
      return fldDATE;
    case mftTime:
      return fldTIME;
    case mftBoolean:
      return fldBOOL;
    default:
      return 0;
  }
}

// The choice is made on the logical type, so the length always fits what LogicalType tells the
// host: a 64-bit integer is fldBCD and answers 34, not 8. Only text uses the field's own length.
int32_t Length(const TMetaBaseField& field) {
  switch (LogicalType(field.FieldType)) {
    case fldBCD:
      return 34;
    case fldZSTRING:
      return field.Length;
    case fldINT16:
    case fldBOOL:
      return 2;
    case fldINT32:
    case fldDATE:
    case fldTIME:
      return 4;
    case fldFLOAT:
    case fldBLOB:
      return 8;
    case fldTIMESTAMP:
      return 16;
    default:
      return 0;
  }
}

// Subtype 1 is the only blob subtype reported as memo; 0 and any other number become graphic. CHAR
// is marked fixed, while VARCHAR falls to 0 although both share the logical type fldZSTRING.
int16_t SubType(const TMetaBaseField& field) {
  switch (field.FieldType) {
    case mftChar:
      return fldstFIXED;
    case mftBlob:
    case mftBlobId:
      return field.SubType == 1 ? fldstMEMO : fldstGRAPHIC;
    default:
      return 0;
  }
}

// For a 64-bit integer the field's own precision is ignored and 15 is reported, together with the
// scale 0 from Scale.
int32_t Precision(const TMetaBaseField& field) {
  return field.FieldType == mftInt64 ? 15 : field.Precision;
}

int16_t Scale(const TMetaBaseField& field) {
  return field.FieldType == mftInt64 ? 0 : static_cast<int16_t>(field.Scale);
}

// Only the prefix counts and the comparison is case-sensitive, so names must come as the tree
// stores them. TQuzDbxMetadataTables::Next uses this to decide which flag lets a table through.
bool IsSystemTableName(const std::string& name) {
  return name.starts_with("RDB$") || name.starts_with("MON$") || name.starts_with("SEC$");
}

}  // namespace dbxmeta

// ---- TQuzDbxMetadataCursor ----------------------------------------------------------

const ISQLCursorSlots TQuzDbxMetadataCursor::kSlots = CursorSlotsOf<TQuzDbxMetadataCursor>();

// Only the pointer to the column table is kept, so a derived list must pass a table that outlives
// it; the constexpr tables at the top of the file do.
TQuzDbxMetadataCursor::TQuzDbxMetadataCursor(TQuzDbxMetadata* metadata, TMetaTreeSource tree,
                                             const TDbxMetaColumn* columns, uint16_t column_count)
    : TDbxImplements(&kSlots),
      metadata_(metadata),
      tree_(std::move(tree)),
      columns_(columns),
      column_count_(column_count) {}

// Hosts count columns from 1, while the table and the number in the error count from 0. Column 1
// gives entry 0; column 9 of the five-column tables list throws with 8 in the message, and column
// 0 throws with -1.
const TDbxMetaColumn& TQuzDbxMetadataCursor::Column(uint16_t column) const {
  // The tables are static: a column outside one must not read past it.
  if (column == 0 || column > column_count_)
    throw Exception(Format(msg::kFieldNumNotFound, static_cast<int>(column) - 1));
  return columns_[column - 1];
}

SQLResult TQuzDbxMetadataCursor::SetOption(TSQLCursorOption, intptr_t) {
  return DBXERR_NOTSUPPORTED;
}

// Neither the value nor the length is written, so a host has only the result code to go by.
SQLResult TQuzDbxMetadataCursor::GetOption(TSQLCursorOption, void*, int16_t, int16_t*) {
  return DBXERR_NOTSUPPORTED;
}

SQLResult TQuzDbxMetadataCursor::getColumnCount(uint16_t* columns) {
  *columns = column_count_;
  return DBXERR_NONE;
}

// The search for the terminating zero is bounded by the size of the name field. The second Column
// call is the operand of sizeof and is never evaluated, so the range check runs once.
SQLResult TQuzDbxMetadataCursor::getColumnNameLength(uint16_t column, uint16_t* length) {
  *length = static_cast<uint16_t>(strnlen(Column(column).Name, sizeof Column(column).Name));
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadataCursor::getColumnName(uint16_t column, char* name) {
  // The whole name field is copied, not just the characters up to the zero, so the host's buffer
  // needs room for all of it even when the name is as short as RECNO.
  std::memcpy(name, Column(column).Name, sizeof Column(column).Name);
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadataCursor::getColumnType(uint16_t column, uint16_t* logical_type,
                                               uint16_t* sub_type) {
  // Column throws for a bad number before either output is written. Each text column of a list is
  // reported as fixed, and numbers have the subtype 0.
  const uint16_t type = Column(column).Type;
  *logical_type = type;
  *sub_type = type == fldZSTRING ? fldstFIXED : 0;
  return DBXERR_NONE;
}

// The tables in this file use just these three types. The default guards against a new table entry
// whose type has not been given a length here.
SQLResult TQuzDbxMetadataCursor::getColumnLength(uint16_t column, uint32_t* length) {
  switch (Column(column).Type) {
    case fldZSTRING:
      *length = kMetaTextLength;
      break;
    case fldINT16:
      *length = 2;
      break;
    case fldINT32:
      *length = 4;
      break;
    default:
      throw Exception(msg::kUnexpectedError);
  }
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadataCursor::getColumnPrecision(uint16_t column, int16_t* precision) {
  *precision = Column(column).Type == fldZSTRING ? kMetaTextPrecision : 0;
  return DBXERR_NONE;
}

// Column is called for its range check alone: a bad column number throws before the output is
// touched. The describing operations that follow use it the same way.
SQLResult TQuzDbxMetadataCursor::getColumnScale(uint16_t column, int16_t* scale) {
  (void)Column(column);
  *scale = 0;
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadataCursor::isNullable(uint16_t column, int32_t* nullable) {
  (void)Column(column);
  *nullable = 0;
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadataCursor::isAutoIncrement(uint16_t column, int32_t* auto_increment) {
  (void)Column(column);
  *auto_increment = 0;
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadataCursor::isReadOnly(uint16_t column, int32_t* read_only) {
  (void)Column(column);
  *read_only = kDbxTrue;
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadataCursor::isSearchable(uint16_t column, int32_t* searchable) {
  (void)Column(column);
  *searchable = kDbxTrue;
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadataCursor::isBlobSizeExact(uint16_t column, int32_t* exact) {
  (void)Column(column);
  *exact = 0;
  return DBXERR_NONE;
}

// The flag is cleared first because ReadValue only ever sets it, for a value that is missing. When
// it is set, value has been left as it was.
SQLResult TQuzDbxMetadataCursor::getValue(uint16_t column, void* value, int32_t* is_blank) {
  *is_blank = 0;
  ReadValue(column, value, is_blank);
  return DBXERR_NONE;
}

// No list has a blob column, so the column number is ignored and the answer is always an empty,
// blank blob.
SQLResult TQuzDbxMetadataCursor::getBlobSize(uint16_t, uint32_t* length, int32_t* is_blank) {
  *length = 0;
  *is_blank = kDbxTrue;
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadataCursor::getBlob(uint16_t column, void* value, int32_t* is_blank,
                                         uint32_t) {
  return getValue(column, value, is_blank);
}

// ---- tables ------------------------------------------------------------------------------

TQuzDbxMetadataTables::TQuzDbxMetadataTables(TQuzDbxMetadata* metadata, TMetaTreeSource tree,
                                             uint32_t table_types)
    : TQuzDbxMetadataCursor(metadata, std::move(tree), kTableColumns, CountOf(kTableColumns)),
      flags_(static_cast<uint8_t>(table_types & 0xFF)) {}

// One position runs over the tables and then the views. With 3 tables and 2 views, positions 0 to
// 2 are tables, 3 and 4 are views, and 5 is the end. Tables the flags exclude are stepped over
// inside the call, so the host never sees a gap.
SQLResult TQuzDbxMetadataTables::Next() {
  const TMetaDataBase& tree = Tree();
  ++position_;
  for (; position_ < tree.TableCount(); ++position_) {
    // A system table needs eSQLSystemTable and any other table needs eSQLTable; neither flag
    // implies the other. Views do not pass this test and depend on eSQLView alone.
    const TMetaTable* table = tree.Table(position_);
    const bool taken = dbxmeta::IsSystemTableName(table->Name) ? (flags_ & eSQLSystemTable) != 0
                                                               : (flags_ & eSQLTable) != 0;
    if (taken) {
      current_ = table;
      // The record number counts rows handed out, not positions: if the first two tables are
      // skipped, the third still gets RECNO 1.
      ++recno_;
      return DBXERR_NONE;
    }
  }
  // Getting here means that no table is left. Without eSQLView the list ends at once, and the
  // position is set behind the views as well. A further call steps one past that, fails the same
  // test and is set back, so the end is reported again.
  if ((flags_ & eSQLView) == 0 || position_ >= tree.TableCount() + tree.ViewCount()) {
    // Past the end there is no row to read.
    position_ = tree.TableCount() + tree.ViewCount();
    // ReadValue takes the null pointer as "no row" and answers blank, so a read after the end does
    // not return the last row again.
    current_ = nullptr;
    return DBXERR_EOF;
  }
  // The view index is what remains after the tables: position 4 with 3 tables is View(1).
  current_ = tree.View(position_ - tree.TableCount());
  ++recno_;
  return DBXERR_NONE;
}

void TQuzDbxMetadataTables::ReadValue(uint16_t column, void* value, int32_t* blank) {
  if (AlwaysBlank(column) || current_ == nullptr) {
    *blank = kDbxTrue;
    return;
  }
  switch (column) {
    case 1:
      // recno_ is used because position_ also counts the tables the flags excluded.
      PutInt32(value, recno_);
      break;
    case 4:
      PutText(value, current_->Name);
      break;
    case 5:
      // 2 stands for a view and 1 for a table. System tables answer 1 as well.
      PutInt32(value, current_->NodeKind() == ntView ? 2 : 1);
      break;
    default:
      break;
  }
}

// ---- columns -----------------------------------------------------------------------------

TQuzDbxMetadataColumns::TQuzDbxMetadataColumns(TQuzDbxMetadata* metadata, TMetaTreeSource tree,
                                               const std::string& table_name)
    : TQuzDbxMetadataCursor(metadata, std::move(tree), kColumnColumns, CountOf(kColumnColumns)) {
  // The rows are built completely here, so Next and ReadValue work on the copy and do not go back
  // to the tree.
  const std::string name = UpperCase(table_name.c_str());
  const TMetaDataBase& root = Tree();
  // The braces fill the row by position, so their order must follow the fields of the row type.
  // RECNO starts at 1 and COLUMN_POSITION at 0: the first field of a table gives 1 and 0, the
  // second 2 and 1. The last value turns "not null" around, so a NOT NULL field reports 0 and a
  // nullable one 1.
  auto add = [this](const TMetaField& field, int j, bool not_null) {
    rows_.push_back({
        j + 1,
        field.Owner() != nullptr ? field.Owner()->Name : std::string(),
        field.Name,
        static_cast<int16_t>(j),
        8,
        static_cast<int16_t>(dbxmeta::LogicalType(field.FieldType)),
        field.ShortTypeText(),
        dbxmeta::SubType(field),
        dbxmeta::Precision(field),
        dbxmeta::Scale(field),
        dbxmeta::Length(field),
        static_cast<int16_t>(not_null ? 0 : 1),
    });
  };
  // Tables are searched before views, and the first match ends the search. A name that matches
  // neither leaves the rows empty, and the first Next then answers DBXERR_EOF.
  for (int t = 0; t < root.TableCount(); ++t) {
    const TMetaTable* table = root.Table(t);
    if (table->Name != name) continue;
    for (int j = 0; j < table->FieldCount(); ++j) {
      const TMetaTableField* field = table->Field(j);
      add(*field, j, field->NotNull);
    }
    return;
  }
  for (int v = 0; v < root.ViewCount(); ++v) {
    const TMetaView* view = root.View(v);
    if (view->Name != name) continue;
    // View fields are passed with not_null false, so each of them reports COLUMN_NULLABLE 1.
    for (int j = 0; j < view->FieldCount(); ++j) add(*view->Field(j), j, false);
    return;
  }
}

SQLResult TQuzDbxMetadataColumns::Next() {
  // The position stops at the row count, so calls after the end keep answering DBXERR_EOF. The
  // cast to a signed type matters: against the unsigned size(), a negative position_ would compare
  // as a huge number and the list would never reach its first row.
  if (position_ < static_cast<int32_t>(rows_.size())) ++position_;
  return position_ < static_cast<int32_t>(rows_.size()) ? DBXERR_NONE : DBXERR_EOF;
}

void TQuzDbxMetadataColumns::ReadValue(uint16_t column, void* value, int32_t* blank) {
  // Positions before the first row and behind the last are answered as blank here, which keeps the
  // index into rows_ below within range.
  if (AlwaysBlank(column) || position_ < 0 || position_ >= static_cast<int32_t>(rows_.size())) {
    *blank = kDbxTrue;
    return;
  }
  const TComlumsResult& row = rows_[static_cast<size_t>(position_)];
  switch (column) {
    case kColRecno:
      PutInt32(value, row.RECNO);
      break;
    case kColTableName:
      PutText(value, row.TABLE_NAME);
      break;
    case kColColumnName:
      PutText(value, row.COLUMN_NAME);
      break;
    case kColPosition:
      PutInt16(value, row.COLUMN_POSITION);
      break;
    case kColType:
      PutInt32(value, row.COLUMN_TYPE);
      break;
    case kColDatatype:
      PutInt16(value, row.COLUMN_DATATYPE);
      break;
    case kColTypename:
      PutText(value, row.COLUMN_TYPENAME);
      break;
    case kColSubtype:
      PutInt16(value, row.COLUMN_SUBTYPE);
      break;
    case kColPrecision:
      PutInt32(value, row.COLUMN_PRECISION);
      break;
    case kColScale:
      PutInt16(value, row.COLUMN_SCALE);
      break;
    case kColLength:
      PutInt32(value, row.COLUMN_LENGTH);
      break;
    case kColNullable:
      PutInt16(value, row.COLUMN_NULLABLE);
      break;
    default:
      break;
  }
}

// ---- indices -----------------------------------------------------------------------------

TQuzDbxMetadataIndices::TQuzDbxMetadataIndices(TQuzDbxMetadata* metadata, TMetaTreeSource tree,
                                               const std::string& table_name, uint32_t index_types)
    : TQuzDbxMetadataCursor(metadata, std::move(tree), kIndexColumns, CountOf(kIndexColumns)) {
  // Only the low byte selects the kinds, and when it is 0 the value 7 is used instead: index_types
  // 0x100 has the low byte 0 and so behaves like 7. Rows added before a failure inside Build are
  // dropped along with the rest.
  const auto low = static_cast<uint8_t>(index_types & 0xFF);
  try {
    Build(UpperCase(table_name.c_str()), low != 0 ? low : 7);
  } catch (const std::exception&) {
    // No tree or no such table: the host sees an empty list, not a failure.
    rows_.clear();
  }
}

// The order of the blocks is the order the host sees: primary keys, unique constraints, unique
// indices, foreign keys, then the other indices.
void TQuzDbxMetadataIndices::Build(const std::string& name, uint8_t flags) {
  const TMetaTable* table = Tree().FindTable(name);
  // Adds one row per field of a key. RECNO continues across keys because it comes from the rows
  // collected so far, while the position starts again at 0 for each key: a two-field primary key
  // followed by a one-field unique key gives RECNO 1, 2, 3 and positions 0, 1, 0.
  auto add = [&](const TMetaConstraint& key, const std::string& pkey, int16_t type,
                 const char* order) {
    for (int j = 0; j < key.FieldCount(); ++j) {
      rows_.push_back({static_cast<int32_t>(rows_.size()) + 1, table->Name, key.Name, pkey,
                       key.Field(j)->Name, static_cast<int16_t>(j), type, order});
    }
  };
  // Primary keys are also listed when only unique ones are asked for. These are the only rows that
  // carry a PKEY_NAME, equal to their INDEX_NAME; the others pass an empty text.
  if ((flags & (eSQLPrimaryKey | eSQLUnique)) != 0)
    for (int i = 0; i < table->PrimaryCount(); ++i)
      add(*table->Primary(i), table->Primary(i)->Name, 6, "A");
  // Constraints are always given as ascending "A"; only a real index carries a direction of its
  // own, "A" or "D".
  if ((flags & eSQLUnique) != 0) {
    for (int i = 0; i < table->UniqueCount(); ++i) add(*table->Unique(i), "", 2, "A");
    for (int i = 0; i < table->IndexCount(); ++i) {
      const TMetaIndex& index = *table->Index(i);
      if (index.Unique) add(index, "", 2, index.Ascending ? "A" : "D");
    }
  }
  // Foreign keys count as non-unique. Since an index passes either this block or the one above
  // depending on its Unique flag, asking for both kinds does not list it twice.
  if ((flags & eSQLNonUnique) != 0) {
    for (int i = 0; i < table->ForeignCount(); ++i) add(*table->Foreign(i), "", 1, "A");
    for (int i = 0; i < table->IndexCount(); ++i) {
      const TMetaIndex& index = *table->Index(i);
      if (!index.Unique) add(index, "", 1, index.Ascending ? "A" : "D");
    }
  }
}

SQLResult TQuzDbxMetadataIndices::Next() {
  if (position_ < static_cast<int32_t>(rows_.size())) ++position_;
  return position_ < static_cast<int32_t>(rows_.size()) ? DBXERR_NONE : DBXERR_EOF;
}

void TQuzDbxMetadataIndices::ReadValue(uint16_t column, void* value, int32_t* blank) {
  // FILTER (11) is never given.
  if (AlwaysBlank(column) || column == 11 || position_ < 0 ||
      position_ >= static_cast<int32_t>(rows_.size())) {
    *blank = kDbxTrue;
    return;
  }
  const TIndicesResult& row = rows_[static_cast<size_t>(position_)];
  switch (column) {
    case kIdxRecno:
      PutInt32(value, row.RECNO);
      break;
    case kIdxTableName:
      PutText(value, row.TABLE_NAME);
      break;
    case kIdxIndexName:
      PutText(value, row.INDEX_NAME);
      break;
    case kIdxPkeyName:
      PutText(value, row.PKEY_NAME);
      break;
    case kIdxColumnName:
      PutText(value, row.COLUMN_NAME);
      break;
    case kIdxPosition:
      PutInt16(value, row.COLUMN_POSITION);
      break;
    case kIdxType:
      PutInt16(value, row.INDEX_TYPE);
      break;
    case kIdxSortOrder:
      PutText(value, row.SORT_ORDER);
      break;
    default:
      break;
  }
}

// ---- procedures --------------------------------------------------------------------------

TQuzDbxMetadataProcedures::TQuzDbxMetadataProcedures(TQuzDbxMetadata* metadata,
                                                     TMetaTreeSource tree)
    : TQuzDbxMetadataCursor(metadata, std::move(tree), kProcedureColumns,
                            CountOf(kProcedureColumns)) {}

// The count is asked from the tree on each call, because this list copies nothing and the position
// is its only state of its own.
SQLResult TQuzDbxMetadataProcedures::Next() {
  const int32_t count = Tree().ProcedureCount();
  if (position_ < count) ++position_;
  return position_ < count ? DBXERR_NONE : DBXERR_EOF;
}

void TQuzDbxMetadataProcedures::ReadValue(uint16_t column, void* value, int32_t* blank) {
  const TMetaDataBase& tree = Tree();
  // The position is checked again against the tree as it is now, not as it was at the last Next,
  // so a tree with fewer procedures gives blank values, not a read past its end.
  if (AlwaysBlank(column) || position_ < 0 || position_ >= tree.ProcedureCount()) {
    *blank = kDbxTrue;
    return;
  }
  const TMetaProcedure& procedure = *tree.Procedure(position_);
  switch (column) {
    case 1:
      // No procedure is skipped, so the record number can be derived from the position.
      PutInt32(value, position_ + 1);
      break;
    case 4:
      PutText(value, procedure.Name);
      break;
    case 5:
      // PROC_TYPE is 0 for every procedure.
      PutInt32(value, 0);
      break;
    case 6:
      PutInt16(value, procedure.InputFieldCount());
      break;
    case 7:
      PutInt16(value, procedure.OutputFieldCount());
      break;
    default:
      break;
  }
}

// ---- procedure parameters ----------------------------------------------------------------

TQuzDbxMetadataProcedureParams::TQuzDbxMetadataProcedureParams(TQuzDbxMetadata* metadata,
                                                               TMetaTreeSource tree,
                                                               const std::string& procedure_name)
    : TQuzDbxMetadataCursor(metadata, std::move(tree), kParamColumns, CountOf(kParamColumns)) {
  // The search stops at the first procedure of that name and keeps a pointer into the tree, not a
  // copy; later reads go through it, so the procedure must stay alive as long as the list is used.
  const std::string name = UpperCase(procedure_name.c_str());
  const TMetaDataBase& root = Tree();
  for (int i = 0; i < root.ProcedureCount(); ++i) {
    if (root.Procedure(i)->Name == name) {
      procedure_ = root.Procedure(i);
      break;
    }
  }
}

int32_t TQuzDbxMetadataProcedureParams::RowCount() const {
  // An unknown procedure leaves the pointer null and counts as zero rows, which makes the list
  // empty and stops ReadValue before it uses the pointer.
  return procedure_ == nullptr ? 0 : procedure_->InputFieldCount() + procedure_->OutputFieldCount();
}

SQLResult TQuzDbxMetadataProcedureParams::Next() {
  if (position_ < RowCount()) ++position_;
  return position_ < RowCount() ? DBXERR_NONE : DBXERR_EOF;
}

void TQuzDbxMetadataProcedureParams::ReadValue(uint16_t column, void* value, int32_t* blank) {
  if (AlwaysBlank(column) || position_ < 0 || position_ >= RowCount()) {
    *blank = kDbxTrue;
    return;
  }
  // The check above has already shown that there is a procedure, since a null one has no rows.
  // Inputs come first, then outputs: with 2 inputs and 1 output, position 2 is OutputField(0).
  const int32_t inputs = procedure_->InputFieldCount();
  const bool input = position_ < inputs;
  // The cast gives both branches the common base type, so one reference can serve either kind of
  // field in the cases below.
  const TMetaField& field = input
                                ? static_cast<const TMetaField&>(*procedure_->InputField(position_))
                                : *procedure_->OutputField(position_ - inputs);
  switch (column) {
    case 1:  // RECNO
    case 4:  // PARAM_POSITION: numbering runs on from the inputs into the outputs
      // With 2 inputs, the first output gets the number 3.
      PutInt32(value, position_ + 1);
      break;
    case 5:
      PutText(value, field.Owner() != nullptr ? field.Owner()->Name : std::string());
      break;
    case 6:
      PutText(value, field.Name);
      break;
    case 7:
      // 1 marks an input parameter and 2 an output parameter.
      PutInt16(value, input ? 1 : 2);
      break;
    case 8:
      PutInt16(value, dbxmeta::LogicalType(field.FieldType));
      break;
    case 9:
      PutInt16(value, dbxmeta::SubType(field));
      break;
    case 10:
      PutText(value, field.ShortTypeText());
      break;
    case 11:
      PutInt32(value, dbxmeta::Precision(field));
      break;
    case 12:
      PutInt16(value, dbxmeta::Scale(field));
      break;
    case 13:
      PutInt32(value, dbxmeta::Length(field));
      break;
    case 14:
      // Each parameter is reported as nullable, whatever its field says.
      PutInt16(value, 1);
      break;
    default:
      break;
  }
}

// ---- TQuzDbxMetadata ---------------------------------------------------------------------

const ISQLMetaDataSlots TQuzDbxMetadata::kSlots = {
    QUZ_DBX_STANDARD(TQuzDbxMetadata),
    QUZ_DBX_OP(TQuzDbxMetadata, SetOption),
    QUZ_DBX_OP(TQuzDbxMetadata, GetOption),
    QUZ_DBX_OP(TQuzDbxMetadata, getObjectList),
    QUZ_DBX_OP(TQuzDbxMetadata, getTables),
    QUZ_DBX_OP(TQuzDbxMetadata, getProcedures),
    QUZ_DBX_OP(TQuzDbxMetadata, getColumns),
    QUZ_DBX_OP(TQuzDbxMetadata, getProcedureParams),
    QUZ_DBX_OP(TQuzDbxMetadata, getIndices),
    QUZ_DBX_OP(TQuzDbxMetadata, getErrorMessage),
    QUZ_DBX_OP(TQuzDbxMetadata, getErrorMessageLen),
};

TQuzDbxMetadata::TQuzDbxMetadata(TQuzDbxConnection* connection, TMetaTreeSource tree)
    : TDbxImplements(&kSlots), connection_(connection), tree_(std::move(tree)) {}

// The three names are accepted and their value dropped, so a host that sets them as a matter of
// routine gets no error; nothing later depends on what it passed.
SQLResult TQuzDbxMetadata::SetOption(TSQLMetaDataOption option, intptr_t) {
  switch (option) {
    case eMetaCatalogName:
    case eMetaSchemaName:
    case eMetaPackageName:
      return DBXERR_NONE;
    default:
      return DBXERR_NOTSUPPORTED;
  }
}

SQLResult TQuzDbxMetadata::GetOption(TSQLMetaDataOption option, void* value, int16_t, int16_t*) {
  // This list must cover each option the switch below writes a value for. One added there but not
  // here would write through a null pointer, while an unsupported option is answered with
  // DBXERR_NOTSUPPORTED even when value is null.
  const bool answered = option == eMetaCatalogName || option == eMetaSchemaName ||
                        option == eMetaObjectQuoteChar || option == eMetaSupportsTransaction ||
                        option == eMetaSupportsTransactions;
  if (answered && value == nullptr) throw Exception(msg::kUnexpectedError);
  switch (option) {
    // The answer is an empty text, a single zero byte; the length output is not set.
    case eMetaCatalogName:
    case eMetaSchemaName:
    case eMetaObjectQuoteChar:
      *static_cast<char*>(value) = '\0';
      return DBXERR_NONE;
    case eMetaSupportsTransaction:
    case eMetaSupportsTransactions:
      // The flag is written as a 32-bit number, so the host's variable must be four bytes wide.
      PutInt32(value, kDbxTrue);
      return DBXERR_NONE;
    default:
      return DBXERR_NOTSUPPORTED;
  }
}

SQLResult TQuzDbxMetadata::getObjectList(int32_t, ISQLCursor** cursor) {
  // Nothing is created here, so a missing cursor variable is tolerated, unlike in the operations
  // below.
  if (cursor != nullptr) *cursor = nullptr;
  return DBXERR_NOTSUPPORTED;
}

SQLResult TQuzDbxMetadata::getTables(const char*, uint32_t table_type, ISQLCursor** cursor) {
  // Clearing comes before the list is built, so if the construction throws, the host finds nullptr
  // in its variable and not a stale pointer. The list receives its own copy of the tree source. Of
  // the filters only table_type narrows the rows; the name is not used.
  ClearOut(cursor);
  *cursor = HandOut(new TQuzDbxMetadataTables(this, tree_, table_type));
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadata::getProcedures(const char*, uint32_t, ISQLCursor** cursor) {
  // Neither the name nor the type narrows this list, which runs over all procedures of the tree.
  ClearOut(cursor);
  *cursor = HandOut(new TQuzDbxMetadataProcedures(this, tree_));
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadata::getColumns(const char* table_name, const char*, uint32_t,
                                      ISQLCursor** cursor) {
  // A null table name becomes an empty one, since a std::string must not be built from a null
  // pointer. The column name and column type are ignored, so the host gets all fields of the
  // table.
  ClearOut(cursor);
  *cursor =
      HandOut(new TQuzDbxMetadataColumns(this, tree_, table_name != nullptr ? table_name : ""));
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadata::getProcedureParams(const char* procedure_name, const char*,
                                              ISQLCursor** cursor) {
  // The parameter name is ignored, and a null procedure name is turned into an empty one as in
  // getColumns.
  ClearOut(cursor);
  *cursor = HandOut(new TQuzDbxMetadataProcedureParams(
      this, tree_, procedure_name != nullptr ? procedure_name : ""));
  return DBXERR_NONE;
}

SQLResult TQuzDbxMetadata::getIndices(const char* table_name, uint32_t index_type,
                                      ISQLCursor** cursor) {
  // index_type is passed on unchanged; the list itself reduces it to its low byte and replaces a
  // zero.
  ClearOut(cursor);
  *cursor = HandOut(
      new TQuzDbxMetadataIndices(this, tree_, table_name != nullptr ? table_name : "", index_type));
  return DBXERR_NONE;
}

}  // namespace quz
