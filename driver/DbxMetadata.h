// The dbExpress metadata object and its five list cursors (tables, columns,
// indices, procedures, procedure parameters), each with its fixed column
// table, over the database's metadata tree. Loading and caching the tree is
// the database component's business; the lists only read it, through a
// source function, so that they can also run over trees built by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DbxInterfaces.h"
#include "DbxObject.h"
#include "XoQuzMetaData.h"

namespace quz {

class TQuzDbxConnection;
class TQuzDbxMetadata;

// Hands out the tree the lists read; may load it, and may fail doing so.
using TMetaTreeSource = std::function<TMetaDataBase&()>;

// The tree of a connection's database, loaded on first use after a connect
// and kept until the next disconnect.
TMetaTreeSource DbxConnectionTree(TQuzDbxConnection& connection);

// The loading options every connection gives its database, so that the tree
// holds what the lists show: tables with columns, keys and indices, views
// with columns, procedures with parameters, and the system objects.
TMetaDataOptions DbxMetaDataOptions();

// One column of a list: the name zero-padded to 32 bytes, then the logical
// type (34 bytes).
struct TDbxMetaColumn {
  char Name[32];
  uint16_t Type;
};
static_assert(sizeof(TDbxMetaColumn) == 34);

// Text columns of the lists: as long as the level's names, plus the zero.
inline constexpr uint32_t kMetaTextLength = kVersion2Descriptors ? 69 : 33;
inline constexpr int16_t kMetaTextPrecision = kVersion2Descriptors ? 68 : 32;

// How a tree field reads in the column and parameter lists.
namespace dbxmeta {
uint16_t LogicalType(TMetaFieldType type);
int32_t Length(const TMetaBaseField& field);
int16_t SubType(const TMetaBaseField& field);
int32_t Precision(const TMetaBaseField& field);
int16_t Scale(const TMetaBaseField& field);
// Tables whose names mark them as the server's own: "RDB$", and Firebird's
// monitoring and security tables "MON$" and "SEC$".
bool IsSystemTableName(const std::string& name);
}  // namespace dbxmeta

// The base of the five lists: the cursor operations that every list answers
// alike, from its column table; each list moves and reads in its own way.
class TQuzDbxMetadataCursor : public TQuzDbxErrorSupport,
                              public TDbxImplements<ISQLCursor, TQuzDbxMetadataCursor> {
 public:
  TQuzDbxMetadataCursor(TQuzDbxMetadata* metadata, TMetaTreeSource tree,
                        const TDbxMetaColumn* columns, uint16_t column_count);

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
  SQLResult next() { return Next(); }
  SQLResult getValue(uint16_t column, void* value, int32_t* is_blank);
  SQLResult getBlobSize(uint16_t column, uint32_t* length, int32_t* is_blank);
  SQLResult getBlob(uint16_t column, void* value, int32_t* is_blank, uint32_t length);

 protected:
  // DBXERR_NONE on a row, DBXERR_EOF after the last.
  virtual SQLResult Next() = 0;
  // Writes column `column` (1-based) of the current row. A list with no
  // current row (before the first next, after the last) reports every column
  // blank.
  virtual void ReadValue(uint16_t column, void* value, int32_t* blank) = 0;

  TMetaDataBase& Tree() const { return tree_(); }
  const TDbxMetaColumn& Column(uint16_t column) const;

  TQuzDbxMetadata* metadata_;
  TMetaTreeSource tree_;
  const TDbxMetaColumn* columns_;
  uint16_t column_count_;
  int32_t position_ = -1;

 private:
  static const ISQLCursorSlots kSlots;
};

class TQuzDbxMetadataTables final : public TQuzDbxMetadataCursor {
 public:
  TQuzDbxMetadataTables(TQuzDbxMetadata* metadata, TMetaTreeSource tree, uint32_t table_types);

 protected:
  SQLResult Next() override;
  void ReadValue(uint16_t column, void* value, int32_t* blank) override;

 private:
  uint8_t flags_;
  const TMetaNode* current_ = nullptr;
  // The 1-based position of the current row in the list.
  int32_t recno_ = 0;
};

// One row of the column list.
struct TComlumsResult {
  int32_t RECNO;
  std::string TABLE_NAME;
  std::string COLUMN_NAME;
  int16_t COLUMN_POSITION;
  int32_t COLUMN_TYPE;
  int16_t COLUMN_DATATYPE;
  std::string COLUMN_TYPENAME;
  int16_t COLUMN_SUBTYPE;
  int32_t COLUMN_PRECISION;
  int16_t COLUMN_SCALE;
  int32_t COLUMN_LENGTH;
  int16_t COLUMN_NULLABLE;
};

class TQuzDbxMetadataColumns final : public TQuzDbxMetadataCursor {
 public:
  // Copies the rows of the table or view so named (any case) at once.
  TQuzDbxMetadataColumns(TQuzDbxMetadata* metadata, TMetaTreeSource tree,
                         const std::string& table_name);
  const std::vector<TComlumsResult>& Rows() const noexcept { return rows_; }

 protected:
  SQLResult Next() override;
  void ReadValue(uint16_t column, void* value, int32_t* blank) override;

 private:
  std::vector<TComlumsResult> rows_;
};

// One row of the index list.
struct TIndicesResult {
  int32_t RECNO;
  std::string TABLE_NAME;
  std::string INDEX_NAME;
  std::string PKEY_NAME;
  std::string COLUMN_NAME;
  int16_t COLUMN_POSITION;
  int16_t INDEX_TYPE;
  std::string SORT_ORDER;
};

class TQuzDbxMetadataIndices final : public TQuzDbxMetadataCursor {
 public:
  // Copies the rows at once; a tree that cannot be had or a table that is not
  // there gives an empty list.
  TQuzDbxMetadataIndices(TQuzDbxMetadata* metadata, TMetaTreeSource tree,
                         const std::string& table_name, uint32_t index_types);
  const std::vector<TIndicesResult>& Rows() const noexcept { return rows_; }

 protected:
  SQLResult Next() override;
  void ReadValue(uint16_t column, void* value, int32_t* blank) override;

 private:
  void Build(const std::string& table_name, uint8_t flags);
  std::vector<TIndicesResult> rows_;
};

class TQuzDbxMetadataProcedures final : public TQuzDbxMetadataCursor {
 public:
  TQuzDbxMetadataProcedures(TQuzDbxMetadata* metadata, TMetaTreeSource tree);

 protected:
  SQLResult Next() override;
  void ReadValue(uint16_t column, void* value, int32_t* blank) override;
};

class TQuzDbxMetadataProcedureParams final : public TQuzDbxMetadataCursor {
 public:
  TQuzDbxMetadataProcedureParams(TQuzDbxMetadata* metadata, TMetaTreeSource tree,
                                 const std::string& procedure_name);

 protected:
  SQLResult Next() override;
  void ReadValue(uint16_t column, void* value, int32_t* blank) override;

 private:
  int32_t RowCount() const;
  const TMetaProcedure* procedure_ = nullptr;
};

// The metadata object of a connection: makes the lists.
class TQuzDbxMetadata final : public TQuzDbxErrorSupport,
                              public TDbxImplements<ISQLMetaData, TQuzDbxMetadata> {
 public:
  TQuzDbxMetadata(TQuzDbxConnection* connection, TMetaTreeSource tree);

  SQLResult SetOption(TSQLMetaDataOption option, intptr_t value);
  SQLResult GetOption(TSQLMetaDataOption option, void* value, int16_t max_length, int16_t* length);
  SQLResult getObjectList(int32_t object_type, ISQLCursor** cursor);
  SQLResult getTables(const char* table_name, uint32_t table_type, ISQLCursor** cursor);
  SQLResult getProcedures(const char* procedure_name, uint32_t procedure_type, ISQLCursor** cursor);
  SQLResult getColumns(const char* table_name, const char* column_name, uint32_t column_type,
                       ISQLCursor** cursor);
  SQLResult getProcedureParams(const char* procedure_name, const char* parameter_name,
                               ISQLCursor** cursor);
  SQLResult getIndices(const char* table_name, uint32_t index_type, ISQLCursor** cursor);

 private:
  static const ISQLMetaDataSlots kSlots;
  TQuzDbxConnection* connection_;
  TMetaTreeSource tree_;
};

}  // namespace quz
