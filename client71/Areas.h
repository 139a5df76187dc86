// The translation between the descriptors of the 7.x client and Firebird's:
// SQL descriptor areas (version 2, 300-byte column descriptors, on the
// caller's side; version 1, 152 bytes, on Firebird's), with the boolean type
// (SQL_BOOLEAN 590, 16 bits, for the caller; Firebird's 32764, one byte, for
// the engine), and the second-version blob and array descriptors. Calling the
// client is left to Entries.cpp; nothing here owns a caller's memory.
#pragma once

#include <cstdint>
#include <vector>

#include "XoQuzClientApi.h"

namespace quz::client71 {

// The longest name Firebird holds (its version-1 fields are 32 bytes, the
// last a terminator), and the 7.x client's name fields.
inline constexpr size_t kFirebirdNameLength = 31;
inline constexpr size_t kV2NameField = 68;

// True when `area` is a version 2 area, the one kind this client translates.
// Firebird's own version 1 and anything else go to Firebird unchanged: the
// first it serves, the others it refuses with its own status.
bool IsVersion2(const void* area);

// A version-1 area made from a caller's version-2 area for one call of
// Firebird's client. The column values stay in the caller's buffers: a
// descriptor points at the caller's data and indicator, except that an input
// boolean is narrowed into a byte of this object. Reused call after call
// (one per thread and role), so a fetch allocates nothing once warm.
class TV1Area {
 public:
  // For prepare, describe and describe-bind: the caller's header, sqln empty
  // descriptors.
  XSQLDA_V1* ForDescribe(const XSQLDA_V2& caller);
  // After a describe that succeeded: sqld, then the description of each of
  // the first min(sqld, sqln) columns, into the caller's area. The caller's
  // data and indicator pointers are left as they are, as a describe leaves
  // them. Firebird's descriptors carry no precision: sqlprecision is 0.
  void DescribeInto(XSQLDA_V2& caller) const;

  // For parameters (execute, execute-immediate, insert): the caller's types,
  // scales, lengths, data and indicators; SQL_BOOLEAN becomes Firebird's
  // boolean holding 1 for any nonzero 16-bit value. Where `boolean_markers`
  // (the statement's markers, when known) says a marker is not a boolean,
  // an SQL_BOOLEAN value goes as the SMALLINT 0 or 1 instead: Firebird
  // converts no boolean to another type, an InterBase 7 server its 16-bit
  // boolean to numbers and text.
  XSQLDA_V1* ForInput(const XSQLDA_V2& caller, const std::vector<bool>* boolean_markers = nullptr);
  // For results (fetch, execute2): the same, with an SQL_BOOLEAN column
  // pointing at the caller's own two bytes, which Firebird fills with one.
  XSQLDA_V1* ForOutput(const XSQLDA_V2& caller);
  // After a fetch or execute2 that delivered a row: each SQL_BOOLEAN column
  // that is not null is widened in place to the 16-bit 0 or 1.
  void WidenBooleans(const XSQLDA_V2& caller) const;

 private:
  XSQLDA_V1* Reset(const XSQLDA_V2& caller);
  XSQLDA_V1* Area() { return reinterpret_cast<XSQLDA_V1*>(bytes_.data()); }
  const XSQLDA_V1* Area() const { return reinterpret_cast<const XSQLDA_V1*>(bytes_.data()); }
  // The descriptors both areas hold: min(sqld, sqln) of the caller's.
  static int Shared(const XSQLDA_V2& caller);

  std::vector<std::max_align_t> bytes_;
  std::vector<uint8_t> booleans_;
  std::vector<int16_t> smallints_;
};

// ---- blob and array descriptors --------------------------------------------

struct ISC_ARRAY_BOUND {
  int16_t array_bound_lower;
  int16_t array_bound_upper;
};

// Firebird's array descriptor.
struct ISC_ARRAY_DESC_V1 {
  uint8_t array_desc_dtype;
  int8_t array_desc_scale;
  uint16_t array_desc_length;
  char array_desc_field_name[32];
  char array_desc_relation_name[32];
  int16_t array_desc_dimensions;
  int16_t array_desc_flags;
  ISC_ARRAY_BOUND array_desc_bounds[16];
};

// The 7.x client's second version: a version word, a subtype, longer names.
struct ISC_ARRAY_DESC_V2 {
  int16_t array_desc_version;  // kArrayDescVersion2
  uint8_t array_desc_dtype;
  int8_t array_desc_subtype;
  int8_t array_desc_scale;
  uint16_t array_desc_length;
  char array_desc_field_name[kV2NameField];
  char array_desc_relation_name[kV2NameField];
  int16_t array_desc_dimensions;
  int16_t array_desc_flags;
  ISC_ARRAY_BOUND array_desc_bounds[16];
};
inline constexpr int16_t kArrayDescVersion2 = 2;

struct ISC_BLOB_DESC_V1 {
  int16_t blob_desc_subtype;
  int16_t blob_desc_charset;
  int16_t blob_desc_segment_size;
  uint8_t blob_desc_field_name[32];
  uint8_t blob_desc_relation_name[32];
};

struct ISC_BLOB_DESC_V2 {
  int16_t blob_desc_version;  // kBlobDescVersion2
  int16_t blob_desc_subtype;
  int16_t blob_desc_charset;
  int16_t blob_desc_segment_size;
  uint8_t blob_desc_field_name[kV2NameField];
  uint8_t blob_desc_relation_name[kV2NameField];
};
inline constexpr int16_t kBlobDescVersion2 = 2;

// Second-version descriptors in Firebird's form. False, leaving `to` as it
// was, when they do not agree: another version, a name longer than
// Firebird's, or (arrays) a subtype, which Firebird's form cannot carry.
bool ToFirebird(const ISC_ARRAY_DESC_V2& from, ISC_ARRAY_DESC_V1& to);
bool ToFirebird(const ISC_BLOB_DESC_V2& from, ISC_BLOB_DESC_V1& to);
// Firebird's descriptors in the second version (subtype 0 for arrays).
void FromFirebird(const ISC_ARRAY_DESC_V1& from, ISC_ARRAY_DESC_V2& to);
void FromFirebird(const ISC_BLOB_DESC_V1& from, ISC_BLOB_DESC_V2& to);

// True when a caller's name (zero-terminated, or null) fits Firebird.
bool FitsFirebird(const void* name);

}  // namespace quz::client71
