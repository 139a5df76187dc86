// Our own declarations of the InterBase-family client API conventions: handle
// and status-vector widths, the blob id, the transaction existence block and
// the SQL descriptor areas of both versions. The layouts follow what the
// client publishes; the compiler lays them out as the client does on each
// platform. Nothing here calls the client.
#pragma once

#include <cstddef>
#include <cstdint>

#include "XoQuzConst.h"

namespace quz {

// Database, transaction, statement and blob handles are 32-bit values; 0 is
// none. The client takes them by address.
using isc_handle = uint32_t;

// One status word is as wide as the client's ISC_STATUS, which is a long
// integer: 32 bits on 32-bit x86, but 64 bits on x86-64. A 32-bit declaration
// there would let every client call write past the vector.
using ISC_STATUS = intptr_t;
inline constexpr int kStatusWords = 20;
using ISC_STATUS_ARRAY = ISC_STATUS[kStatusWords];

// An SQLSTATE: five characters of digits and capital letters. Firebird's
// fb_sqlstate writes them and a terminating zero into a buffer of
// kSqlStateBufferSize bytes; InterBase clients have no such call.
inline constexpr size_t kSqlStateLength = 5;
inline constexpr size_t kSqlStateBufferSize = kSqlStateLength + 1;

// A blob or array id: 8 bytes, high word first.
struct ISC_QUAD {
  int32_t gds_quad_high;
  uint32_t gds_quad_low;
};
static_assert(sizeof(ISC_QUAD) == 8);

// One database and its transaction parameter block for isc_start_multiple.
// The length field is a 32-bit integer; on x86-64 the pointer that follows is
// aligned to 8 bytes.
struct ISC_TEB {
  isc_handle* db_ptr;
  int32_t tpb_len;
  const char* tpb_ptr;
};

// Server type codes (sqltype with bit 0, the nullable flag, cleared).
inline constexpr int16_t SQL_VARYING = 448;
inline constexpr int16_t SQL_TEXT = 452;
inline constexpr int16_t SQL_DOUBLE = 480;
inline constexpr int16_t SQL_FLOAT = 482;
inline constexpr int16_t SQL_LONG = 496;
inline constexpr int16_t SQL_SHORT = 500;
inline constexpr int16_t SQL_TIMESTAMP = 510;
inline constexpr int16_t SQL_BLOB = 520;
inline constexpr int16_t SQL_D_FLOAT = 530;
inline constexpr int16_t SQL_ARRAY = 540;
inline constexpr int16_t SQL_QUAD = 550;
inline constexpr int16_t SQL_TYPE_TIME = 560;
inline constexpr int16_t SQL_TYPE_DATE = 570;
inline constexpr int16_t SQL_INT64 = 580;
inline constexpr int16_t SQL_BOOLEAN = 590;  // IB7 and IB71 only
// Firebird's boolean: one byte, 0 or 1. The Firebird client answers it at
// every level, so every level reads and binds it.
inline constexpr int16_t SQL_FB_BOOLEAN = 32764;

// Version 1 column descriptor (IB65, YAFFIL): 152 bytes on 32-bit x86.
struct XSQLVAR_V1 {
  int16_t sqltype;     // server type code, bit 0 set when nullable
  int16_t sqlscale;    // decimal scale, <= 0
  int16_t sqlsubtype;  // blob subtype or character set
  int16_t sqllen;      // value length in bytes
  char* sqldata;       // the value
  int16_t* sqlind;     // null indicator (-1 = null), absent when not nullable
  int16_t sqlname_length;
  char sqlname[32];  // column name
  int16_t relname_length;
  char relname[32];  // table name
  int16_t ownname_length;
  char ownname[32];  // owner name
  int16_t aliasname_length;
  char aliasname[32];  // alias name
};

// Version 2 column descriptor (IB7, IB71): 300 bytes on 32-bit x86.
struct XSQLVAR_V2 {
  int16_t sqltype;
  int16_t sqlscale;
  int16_t sqlprecision;  // declared precision
  int16_t sqlsubtype;
  int16_t sqllen;
  // two bytes of alignment follow on 32-bit x86 (six on x86-64)
  char* sqldata;
  int16_t* sqlind;
  int16_t sqlname_length;
  char sqlname[68];
  int16_t relname_length;
  char relname[68];
  int16_t ownname_length;
  char ownname[68];
  int16_t aliasname_length;
  char aliasname[68];
};

// The descriptor area header; the descriptors follow it.
template <typename Var>
struct XSQLDA_T {
  int16_t version;  // 1 or 2
  char sqldaid[8];  // reserved
  int32_t sqldabc;  // reserved
  int16_t sqln;     // allocated descriptors
  int16_t sqld;     // described columns
  Var sqlvar[1];    // sqln descriptors
};

using XSQLDA_V1 = XSQLDA_T<XSQLVAR_V1>;
using XSQLDA_V2 = XSQLDA_T<XSQLVAR_V2>;

#if defined(__i386__)
static_assert(sizeof(XSQLVAR_V1) == 152);
static_assert(sizeof(XSQLVAR_V2) == 300);
static_assert(offsetof(XSQLDA_V1, sqlvar) == 20);
static_assert(offsetof(XSQLDA_V2, sqlvar) == 20);
#endif

// The layout of this build's client API level.
#if defined(QUZ_LEVEL_IB7) || defined(QUZ_LEVEL_IB71)
using XSQLVAR = XSQLVAR_V2;
using XSQLDA = XSQLDA_V2;
inline constexpr int16_t SQLDA_CURRENT_VERSION = 2;
#else
using XSQLVAR = XSQLVAR_V1;
using XSQLDA = XSQLDA_V1;
inline constexpr int16_t SQLDA_CURRENT_VERSION = 1;
#endif

// Bytes of a descriptor area with n descriptors.
constexpr size_t XSQLDA_LENGTH(size_t n) { return offsetof(XSQLDA, sqlvar) + n * sizeof(XSQLVAR); }

}  // namespace quz
