// The records of the boundaries as 32-bit Windows lays them out, checked by the
// compiler in the 32-bit Windows build: the dbExpress interfaces and records a
// host passes, the client API's handles, status words, blob id, transaction
// block and descriptor areas of both versions, and the installer's driver
// table. A wrong size or offset stops the build; nothing here runs.
#include <cstddef>
#include <cstdint>

#include "Bcd.h"
#include "DbxInterfaces.h"
#include "DbxTypes.h"
#include "DynLib.h"
#include "Installer.h"
#include "XoQuzBase.h"
#include "XoQuzClientApi.h"

#if !(defined(_WIN32) && defined(__i386__))
#error "Layout32.cpp checks the 32-bit Windows layouts; build it only there"
#endif

namespace quz {

// Every boundary word is 32 bits: handles, addresses, interface pointers.
static_assert(sizeof(void*) == 4);
static_assert(sizeof(ModuleHandle) == 4);
static_assert(sizeof(isc_handle) == 4);
static_assert(sizeof(ISC_STATUS) == 4);
static_assert(sizeof(ISC_STATUS_ARRAY) == 20 * 4);
static_assert(sizeof(SQLResult) == 2);
static_assert(sizeof(HResult) == 4);
static_assert(sizeof(getSQLDriverINTERBASE_t) == 4);

// The interfaces: one word pointing at a table of 4-byte slots.
static_assert(sizeof(ISQLDriver) == 4 && sizeof(ISQLConnection) == 4 && sizeof(ISQLCommand) == 4 &&
              sizeof(ISQLCursor) == 4 && sizeof(ISQLMetaData) == 4);
static_assert(sizeof(ISQLDriverSlots) == 6 * 4);
static_assert(sizeof(ISQLConnectionSlots) == 14 * 4);
static_assert(sizeof(ISQLCommandSlots) == 15 * 4);
static_assert(sizeof(ISQLCursorSlots) == 31 * 4);
static_assert(sizeof(ISQLMetaDataSlots) == 13 * 4);
static_assert(offsetof(ISQLDriverSlots, getSQLConnection) == 12);
static_assert(offsetof(ISQLConnectionSlots, connect) == 12);
static_assert(offsetof(ISQLConnectionSlots, beginTransaction) == 36);
static_assert(offsetof(ISQLCommandSlots, prepare) == 28);
static_assert(offsetof(ISQLCommandSlots, execute) == 32);
static_assert(offsetof(ISQLCursorSlots, getColumnCount) == 28);
static_assert(offsetof(ISQLCursorSlots, next) == 76);
static_assert(offsetof(ISQLCursorSlots, getBlob) == 120);
static_assert(offsetof(ISQLMetaDataSlots, getTables) == 24);

// Records the host passes.
static_assert(sizeof(TGUID) == 16);
static_assert(sizeof(TBcd) == 34 && offsetof(TBcd, SignSpecialPlaces) == 1 &&
              offsetof(TBcd, Fraction) == 2);
static_assert(sizeof(TSQLTimeStamp) == 16);
static_assert(offsetof(TSQLTimeStamp, month) == 2 && offsetof(TSQLTimeStamp, day) == 4 &&
              offsetof(TSQLTimeStamp, hour) == 6 && offsetof(TSQLTimeStamp, minute) == 8 &&
              offsetof(TSQLTimeStamp, second) == 10 && offsetof(TSQLTimeStamp, fractions) == 12);
static_assert(sizeof(TTransactionDesc) == 16);
static_assert(offsetof(TTransactionDesc, GlobalID) == 4 &&
              offsetof(TTransactionDesc, IsolationLevel) == 8 &&
              offsetof(TTransactionDesc, CustomIsolation) == 12);

// The client's records.
static_assert(sizeof(ISC_QUAD) == 8 && offsetof(ISC_QUAD, gds_quad_low) == 4);
static_assert(sizeof(ISC_TEB) == 12 && offsetof(ISC_TEB, tpb_len) == 4 &&
              offsetof(ISC_TEB, tpb_ptr) == 8);

// Version 1 column descriptor: 152 bytes.
static_assert(sizeof(XSQLVAR_V1) == 152);
static_assert(offsetof(XSQLVAR_V1, sqlscale) == 2 && offsetof(XSQLVAR_V1, sqlsubtype) == 4 &&
              offsetof(XSQLVAR_V1, sqllen) == 6 && offsetof(XSQLVAR_V1, sqldata) == 8 &&
              offsetof(XSQLVAR_V1, sqlind) == 12);
static_assert(offsetof(XSQLVAR_V1, sqlname_length) == 16 && offsetof(XSQLVAR_V1, sqlname) == 18);
static_assert(offsetof(XSQLVAR_V1, relname_length) == 50 && offsetof(XSQLVAR_V1, relname) == 52);
static_assert(offsetof(XSQLVAR_V1, ownname_length) == 84 && offsetof(XSQLVAR_V1, ownname) == 86);
static_assert(offsetof(XSQLVAR_V1, aliasname_length) == 118 &&
              offsetof(XSQLVAR_V1, aliasname) == 120);

// Version 2 column descriptor: 300 bytes, two bytes of alignment before the
// data address.
static_assert(sizeof(XSQLVAR_V2) == 300);
static_assert(offsetof(XSQLVAR_V2, sqlprecision) == 4 && offsetof(XSQLVAR_V2, sqlsubtype) == 6 &&
              offsetof(XSQLVAR_V2, sqllen) == 8 && offsetof(XSQLVAR_V2, sqldata) == 12 &&
              offsetof(XSQLVAR_V2, sqlind) == 16);
static_assert(offsetof(XSQLVAR_V2, sqlname_length) == 20 && offsetof(XSQLVAR_V2, sqlname) == 22);
static_assert(offsetof(XSQLVAR_V2, relname_length) == 90 && offsetof(XSQLVAR_V2, relname) == 92);
static_assert(offsetof(XSQLVAR_V2, ownname_length) == 160 && offsetof(XSQLVAR_V2, ownname) == 162);
static_assert(offsetof(XSQLVAR_V2, aliasname_length) == 230 &&
              offsetof(XSQLVAR_V2, aliasname) == 232);

// The descriptor area header of both versions: 20 bytes.
static_assert(offsetof(XSQLDA_V1, sqldaid) == 2 && offsetof(XSQLDA_V1, sqldabc) == 12 &&
              offsetof(XSQLDA_V1, sqln) == 16 && offsetof(XSQLDA_V1, sqld) == 18 &&
              offsetof(XSQLDA_V1, sqlvar) == 20);
static_assert(offsetof(XSQLDA_V2, sqlvar) == 20);
static_assert(XSQLDA_LENGTH(1) == 20 + sizeof(XSQLVAR));

// The installer's driver rows: a 32-bit number and four text addresses.
static_assert(sizeof(TDriverInfo) == 20 && offsetof(TDriverInfo, Name) == 4 &&
              offsetof(TDriverInfo, LibraryName) == 8 && offsetof(TDriverInfo, VendorLib) == 12 &&
              offsetof(TDriverInfo, DatabaseExtension) == 16);
static_assert(sizeof(TIdeVersion) == 8);

}  // namespace quz
