// The five dbExpress interfaces as the host sees them: an interface pointer is
// the address of a word that holds the address of a slot table; the first
// three slots are the platform's query-interface, add-reference and release,
// the dbExpress operations follow in their published order, and every
// operation takes the interface pointer first and answers a 16-bit SQLResult.
// Nothing else is in a table: no destructor slot, no identifier.
//
// Widths. On 32-bit x86 every argument was a 32-bit word. On 64-bit targets an
// argument that can carry an address is pointer-sized: the option value of
// every SetOption (a number, or the address of text: numbers are read from its
// low 32 bits), the descriptor address of beginTransaction, commit and
// rollback, and so the callback and callback info stored through SetOption.
// Counts, lengths, column numbers and flags keep their published widths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DbxTypes.h"

// The calling convention of every slot and of the export: stdcall on 32-bit x86
// Windows, the platform's ordinary convention elsewhere.
#if defined(_WIN32) && defined(__i386__)
#define QUZ_DBX_CALL __attribute__((stdcall))
#else
#define QUZ_DBX_CALL
#endif

namespace quz {

// The platform's interface identifier, as query-interface receives it.
struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];
};

// Answers of the three standard slots.
using HResult = int32_t;
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);

struct ISQLDriver;
struct ISQLConnection;
struct ISQLCommand;
struct ISQLCursor;
struct ISQLMetaData;

// The three standard slots of an interface I.
#define QUZ_DBX_STANDARD_SLOTS(I)                                                   \
  HResult(QUZ_DBX_CALL* QueryInterface)(I * self, const TGUID* iid, void** object); \
  uint32_t(QUZ_DBX_CALL* AddRef)(I * self);                                         \
  uint32_t(QUZ_DBX_CALL* Release)(I * self)

#define QUZ_DBX_SLOT(I, name, ...) SQLResult(QUZ_DBX_CALL* name)(I * self, __VA_ARGS__)
#define QUZ_DBX_SLOT0(I, name) SQLResult(QUZ_DBX_CALL* name)(I * self)

struct ISQLDriverSlots {
  QUZ_DBX_STANDARD_SLOTS(ISQLDriver);
  QUZ_DBX_SLOT(ISQLDriver, getSQLConnection, ISQLConnection** connection);
  QUZ_DBX_SLOT(ISQLDriver, SetOption, TSQLDriverOption option, intptr_t value);
  QUZ_DBX_SLOT(ISQLDriver, GetOption, TSQLDriverOption option, void* value, int16_t max_length,
               int16_t* length);
};

struct ISQLConnectionSlots {
  QUZ_DBX_STANDARD_SLOTS(ISQLConnection);
  QUZ_DBX_SLOT(ISQLConnection, connect, const char* server_name, const char* user_name,
               const char* password);
  QUZ_DBX_SLOT0(ISQLConnection, disconnect);
  QUZ_DBX_SLOT(ISQLConnection, getSQLCommand, ISQLCommand** command);
  QUZ_DBX_SLOT(ISQLConnection, getSQLMetaData, ISQLMetaData** metadata);
  QUZ_DBX_SLOT(ISQLConnection, SetOption, TSQLConnectionOption option, intptr_t value);
  QUZ_DBX_SLOT(ISQLConnection, GetOption, TSQLConnectionOption option, void* value,
               int16_t max_length, int16_t* length);
  QUZ_DBX_SLOT(ISQLConnection, beginTransaction, TTransactionDesc* desc);
  QUZ_DBX_SLOT(ISQLConnection, commit, TTransactionDesc* desc);
  QUZ_DBX_SLOT(ISQLConnection, rollback, TTransactionDesc* desc);
  QUZ_DBX_SLOT(ISQLConnection, getErrorMessage, char* error);
  QUZ_DBX_SLOT(ISQLConnection, getErrorMessageLen, int16_t* error_length);
};

struct ISQLCommandSlots {
  QUZ_DBX_STANDARD_SLOTS(ISQLCommand);
  QUZ_DBX_SLOT(ISQLCommand, SetOption, TSQLCommandOption option, intptr_t value);
  QUZ_DBX_SLOT(ISQLCommand, GetOption, TSQLCommandOption option, void* value, int16_t max_length,
               int16_t* length);
  QUZ_DBX_SLOT(ISQLCommand, setParameter, uint16_t parameter_number, uint16_t child_position,
               int32_t direction, uint16_t logical_type, uint16_t sub_type, int32_t precision,
               int32_t scale, uint32_t length, void* value, int32_t is_null);
  QUZ_DBX_SLOT(ISQLCommand, getParameter, uint16_t parameter_number, uint16_t child_position,
               void* value, int32_t length, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCommand, prepare, const char* sql, uint16_t parameter_count);
  QUZ_DBX_SLOT(ISQLCommand, execute, ISQLCursor** cursor);
  QUZ_DBX_SLOT(ISQLCommand, executeImmediate, const char* sql, ISQLCursor** cursor);
  QUZ_DBX_SLOT(ISQLCommand, getNextCursor, ISQLCursor** cursor);
  QUZ_DBX_SLOT(ISQLCommand, getRowsAffected, uint32_t* rows);
  QUZ_DBX_SLOT0(ISQLCommand, close);
  QUZ_DBX_SLOT(ISQLCommand, getErrorMessage, char* error);
  QUZ_DBX_SLOT(ISQLCommand, getErrorMessageLen, int16_t* error_length);
};

// Booleans the cursor answers are 32-bit: 0 false, -1 true.
struct ISQLCursorSlots {
  QUZ_DBX_STANDARD_SLOTS(ISQLCursor);
  QUZ_DBX_SLOT(ISQLCursor, SetOption, TSQLCursorOption option, intptr_t value);
  QUZ_DBX_SLOT(ISQLCursor, GetOption, TSQLCursorOption option, void* value, int16_t max_length,
               int16_t* length);
  QUZ_DBX_SLOT(ISQLCursor, getErrorMessage, char* error);
  QUZ_DBX_SLOT(ISQLCursor, getErrorMessageLen, int16_t* error_length);
  QUZ_DBX_SLOT(ISQLCursor, getColumnCount, uint16_t* columns);
  QUZ_DBX_SLOT(ISQLCursor, getColumnNameLength, uint16_t column, uint16_t* length);
  QUZ_DBX_SLOT(ISQLCursor, getColumnName, uint16_t column, char* name);
  QUZ_DBX_SLOT(ISQLCursor, getColumnType, uint16_t column, uint16_t* logical_type,
               uint16_t* sub_type);
  QUZ_DBX_SLOT(ISQLCursor, getColumnLength, uint16_t column, uint32_t* length);
  QUZ_DBX_SLOT(ISQLCursor, getColumnPrecision, uint16_t column, int16_t* precision);
  QUZ_DBX_SLOT(ISQLCursor, getColumnScale, uint16_t column, int16_t* scale);
  QUZ_DBX_SLOT(ISQLCursor, isNullable, uint16_t column, int32_t* nullable);
  QUZ_DBX_SLOT(ISQLCursor, isAutoIncrement, uint16_t column, int32_t* auto_increment);
  QUZ_DBX_SLOT(ISQLCursor, isReadOnly, uint16_t column, int32_t* read_only);
  QUZ_DBX_SLOT(ISQLCursor, isSearchable, uint16_t column, int32_t* searchable);
  QUZ_DBX_SLOT(ISQLCursor, isBlobSizeExact, uint16_t column, int32_t* exact);
  QUZ_DBX_SLOT0(ISQLCursor, next);
  QUZ_DBX_SLOT(ISQLCursor, getString, uint16_t column, void* value, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCursor, getShort, uint16_t column, void* value, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCursor, getLong, uint16_t column, void* value, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCursor, getDouble, uint16_t column, void* value, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCursor, getBcd, uint16_t column, void* value, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCursor, getTimeStamp, uint16_t column, void* value, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCursor, getTime, uint16_t column, void* value, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCursor, getDate, uint16_t column, void* value, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCursor, getBytes, uint16_t column, void* value, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCursor, getBlobSize, uint16_t column, uint32_t* length, int32_t* is_blank);
  QUZ_DBX_SLOT(ISQLCursor, getBlob, uint16_t column, void* value, int32_t* is_blank,
               uint32_t length);
};

struct ISQLMetaDataSlots {
  QUZ_DBX_STANDARD_SLOTS(ISQLMetaData);
  QUZ_DBX_SLOT(ISQLMetaData, SetOption, TSQLMetaDataOption option, intptr_t value);
  QUZ_DBX_SLOT(ISQLMetaData, GetOption, TSQLMetaDataOption option, void* value, int16_t max_length,
               int16_t* length);
  QUZ_DBX_SLOT(ISQLMetaData, getObjectList, int32_t object_type, ISQLCursor** cursor);
  QUZ_DBX_SLOT(ISQLMetaData, getTables, const char* table_name, uint32_t table_type,
               ISQLCursor** cursor);
  QUZ_DBX_SLOT(ISQLMetaData, getProcedures, const char* procedure_name, uint32_t procedure_type,
               ISQLCursor** cursor);
  QUZ_DBX_SLOT(ISQLMetaData, getColumns, const char* table_name, const char* column_name,
               uint32_t column_type, ISQLCursor** cursor);
  QUZ_DBX_SLOT(ISQLMetaData, getProcedureParams, const char* procedure_name,
               const char* parameter_name, ISQLCursor** cursor);
  QUZ_DBX_SLOT(ISQLMetaData, getIndices, const char* table_name, uint32_t index_type,
               ISQLCursor** cursor);
  QUZ_DBX_SLOT(ISQLMetaData, getErrorMessage, char* error);
  QUZ_DBX_SLOT(ISQLMetaData, getErrorMessageLen, int16_t* error_length);
};

#undef QUZ_DBX_STANDARD_SLOTS
#undef QUZ_DBX_SLOT
#undef QUZ_DBX_SLOT0

// An interface pointer points at the word that holds its slot table.
#define QUZ_DBX_INTERFACE(I) \
  struct I {                 \
    using Slots = I##Slots;  \
    const I##Slots* slots;   \
  };                         \
  static_assert(sizeof(I) == sizeof(void*))
QUZ_DBX_INTERFACE(ISQLDriver);
QUZ_DBX_INTERFACE(ISQLConnection);
QUZ_DBX_INTERFACE(ISQLCommand);
QUZ_DBX_INTERFACE(ISQLCursor);
QUZ_DBX_INTERFACE(ISQLMetaData);
#undef QUZ_DBX_INTERFACE

// Each table holds exactly its slots: the three standard ones and the
// operations in order, every slot one code address.
static_assert(sizeof(ISQLDriverSlots) == 6 * sizeof(void*));
static_assert(sizeof(ISQLConnectionSlots) == 14 * sizeof(void*));
static_assert(sizeof(ISQLCommandSlots) == 15 * sizeof(void*));
static_assert(sizeof(ISQLCursorSlots) == 31 * sizeof(void*));
static_assert(sizeof(ISQLMetaDataSlots) == 13 * sizeof(void*));
static_assert(offsetof(ISQLDriverSlots, GetOption) == 5 * sizeof(void*));
static_assert(offsetof(ISQLConnectionSlots, getErrorMessageLen) == 13 * sizeof(void*));
static_assert(offsetof(ISQLCommandSlots, getErrorMessageLen) == 14 * sizeof(void*));
static_assert(offsetof(ISQLCursorSlots, getErrorMessage) == 5 * sizeof(void*));
static_assert(offsetof(ISQLCursorSlots, next) == 19 * sizeof(void*));
static_assert(offsetof(ISQLCursorSlots, getBlob) == 30 * sizeof(void*));
static_assert(offsetof(ISQLMetaDataSlots, getErrorMessageLen) == 12 * sizeof(void*));

// The one export of every driver build.
using getSQLDriverINTERBASE_t = SQLResult(QUZ_DBX_CALL*)(const char* vendor_lib,
                                                         const char* resource_file,
                                                         ISQLDriver** driver);
inline constexpr const char* kDriverExportName = "getSQLDriverINTERBASE";

}  // namespace quz
