// The codes and records of the dbExpress boundary: result codes, logical field
// types and subtypes, the option codes the driver's interfaces accept or
// answer, isolation levels, table and index kinds, and the time stamp and
// transaction descriptor records. The interfaces themselves are in
// DbxInterfaces.h; the BCD record is platform/Bcd.h's.
#pragma once

#include <cstdint>
#include <cstring>

namespace quz {

// ---- conventions of the boundary, shared by every driver object

// The day scale of fldDATE begins at 0001-01-01 (day 1); date-time day 0 is
// day 693594 there. fldTIMESTAMP counts milliseconds on the same scale.
inline constexpr int32_t kDbxDayOffset = 693594;
inline constexpr double kDbxMsPerDay = 86400000.0;

// A 32-bit boolean the driver writes into a host variable: -1 (all bits set)
// for true, 0 for false.
inline constexpr int32_t kDbxTrue = -1;
constexpr int32_t DbxBool(bool value) { return value ? kDbxTrue : 0; }

// Host buffers carry no alignment promise, so values cross bytewise.
template <typename T>
void PutHostValue(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
}
template <typename T>
T TakeHostValue(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

struct TBcd;  // 34 bytes; platform/Bcd.h

// Every dbExpress operation answers one of these.
using SQLResult = uint16_t;
inline constexpr SQLResult DBXERR_NONE = 0;
inline constexpr SQLResult DBXERR_NOTSUPPORTED = 5;
inline constexpr SQLResult DBXERR_EOF = 10;
// The operation failed; its message is the object's last error text.
inline constexpr SQLResult kDbxDriverError = 256;

// Logical field types.
inline constexpr uint16_t fldZSTRING = 1;
inline constexpr uint16_t fldDATE = 2;
inline constexpr uint16_t fldBLOB = 3;
inline constexpr uint16_t fldBOOL = 4;
inline constexpr uint16_t fldINT16 = 5;
inline constexpr uint16_t fldINT32 = 6;
inline constexpr uint16_t fldFLOAT = 7;
inline constexpr uint16_t fldBCD = 8;
inline constexpr uint16_t fldBYTES = 9;
inline constexpr uint16_t fldTIME = 10;
inline constexpr uint16_t fldTIMESTAMP = 11;
inline constexpr uint16_t fldUINT16 = 12;
inline constexpr uint16_t fldVARBYTES = 15;
inline constexpr uint16_t fldINT64 = 18;
inline constexpr uint16_t fldDATETIME = 24;

// Field subtypes.
inline constexpr uint16_t fldstMEMO = 22;
inline constexpr uint16_t fldstGRAPHIC = 26;
inline constexpr uint16_t fldstFIXED = 31;

// Option codes are 32-bit at the boundary.
enum TSQLDriverOption : int32_t {};

enum TSQLConnectionOption : int32_t {
  eConnAutoCommit = 0,
  eConnBlobSize = 2,
  eConnRoleName = 3,
  eConnWaitOnLocks = 4,
  eConnCommitRetain = 5,
  eConnTxnIsoLevel = 6,
  eConnNativeHandle = 7,
  eConnCallBack = 9,
  eConnCallBackInfo = 12,
  eConnMaxActiveComm = 14,
  eConnServerCharSet = 15,
  eConnSqlDialect = 16,
  eConnRollbackRetain = 17,
  eConnTrimChar = 25,
  eConnQualifiedName = 26,
  eConnCatalogName = 27,
  eConnSchemaName = 28,
  eConnObjectName = 29,
  eConnQuotedObjectName = 30,
  // The driver's own (DbxConnection.h): the SQLSTATE of the connection's last
  // error, as text. Far above every host code, so none can mean it.
  eConnQuzLastSQLState = 0x51750002,
};

enum TSQLCommandOption : int32_t {
  eCommRowsetSize = 0,
  eCommParamCount = 4,
  eCommNativeHandle = 5,
  eCommStoredProc = 7,
  eCommTransactionID = 9,
  eCommPackageName = 10,
  // The driver's own (DbxCommand.h): whether a failing statement leaves its
  // transaction running. Far above every host code, so none can mean it.
  eCommQuzKeepTransactionOnError = 0x51750001,
  // The driver's own (DbxCommand.h): the SQLSTATE of the command's last
  // error, as text.
  eCommQuzLastSQLState = 0x51750002,
};

enum TSQLCursorOption : int32_t {};

enum TSQLMetaDataOption : int32_t {
  eMetaCatalogName = 0,
  eMetaSchemaName = 1,
  eMetaSupportsTransaction = 5,
  eMetaObjectQuoteChar = 11,
  eMetaSupportsTransactions = 15,
  eMetaPackageName = 16,
};

// Isolation levels of a transaction descriptor.
inline constexpr int32_t xilREADCOMMITTED = 0;
inline constexpr int32_t xilREPEATABLEREAD = 1;
inline constexpr int32_t xilDIRTYREAD = 2;
inline constexpr int32_t xilCUSTOM = 3;

// Table kinds of getTables and index kinds of getIndices (bit sets).
inline constexpr uint32_t eSQLTable = 1;
inline constexpr uint32_t eSQLView = 2;
inline constexpr uint32_t eSQLSystemTable = 4;
inline constexpr uint32_t eSQLNonUnique = 1;
inline constexpr uint32_t eSQLUnique = 2;
inline constexpr uint32_t eSQLPrimaryKey = 4;

// Parameter direction of setParameter.
inline constexpr int32_t paramIN = 1;

// A date and time value, 16 bytes.
struct TSQLTimeStamp {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fractions;  // milliseconds
};
static_assert(sizeof(TSQLTimeStamp) == 16);

// The host's transaction descriptor, read as exactly these 16 bytes.
struct TTransactionDesc {
  uint32_t TransactionID;
  uint32_t GlobalID;
  int32_t IsolationLevel;
  uint32_t CustomIsolation;
};
static_assert(sizeof(TTransactionDesc) == 16);

}  // namespace quz
