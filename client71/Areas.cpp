// Descriptor translation between the 7.x client's forms and Firebird's.
#include "Areas.h"

#include <algorithm>
#include <cstring>

namespace quz::client71 {

namespace {

// Rebuilds a caller's descriptors in the form the engine takes and carries the answers back. Reset
// lays out a zeroed version-1 area in bytes_, and ForDescribe, ForInput or ForOutput returns a
// pointer into it that holds until the next of these calls on the same object. DescribeInto reads
// that area after the engine has filled it, so it must follow ForDescribe with no other reset
// between. WidenBooleans instead works from the caller's area alone and belongs after a call that
// delivered a row. The blob and array conversions keep no state.
bool IsBoolean(int16_t sqltype) { return (sqltype & ~1) == SQL_BOOLEAN; }
bool IsFirebirdBoolean(int16_t sqltype) { return (sqltype & ~1) == SQL_FB_BOOLEAN; }
// The low bit of a type code marks a nullable column and must survive a change of type: 591 is a
// nullable 590, so it becomes 32765, not 32764.
int16_t NullableBit(int16_t sqltype) { return static_cast<int16_t>(sqltype & 1); }

// Copies a counted name into a wider or narrower field, zero-filled.
template <size_t To, size_t From>
void CopyName(int16_t& to_length, char (&to)[To], int16_t from_length, const char (&from)[From]) {
  // The stated length is limited by both fields, and a negative one counts as 0. A length of 40
  // from a 32-byte field copies 32 bytes. No terminator is promised, since the length travels
  // beside the name.
  const size_t length =
      std::min<size_t>({static_cast<size_t>(std::max<int16_t>(from_length, 0)), From, To});
  std::memset(to, 0, To);
  std::memcpy(to, from, length);
  to_length = static_cast<int16_t>(length);
}

// Copies a zero-terminated name field into another, zero-filled; false when
// it does not fit with its terminator.
template <typename C, size_t To, typename D, size_t From>
bool CopyTerminated(C (&to)[To], const D (&from)[From]) {
  // The search stops at the end of the source field, so a field without a terminator counts as
  // full. For a 32-byte target, 31 characters fit and 32 are refused, before anything in the
  // target is changed.
  const size_t length = strnlen(reinterpret_cast<const char*>(from), From);
  if (length >= To) return false;
  std::memset(to, 0, To);
  std::memcpy(to, from, length);
  return true;
}

}  // namespace

bool IsVersion2(const void* area) {
  // Reads the version word alone, so a version-1 area may be passed here through the same pointer.
  // Null answers false.
  return area != nullptr && static_cast<const XSQLDA_V2*>(area)->version == 2;
}

int TV1Area::Shared(const XSQLDA_V2& caller) {
  // A describe may leave sqld above sqln, and only sqln descriptors were allocated: sqld 5 with
  // sqln 3 gives 3. A negative count gives 0, so the loops do not run.
  return std::max(0, std::min<int>(caller.sqld, caller.sqln));
}

XSQLDA_V1* TV1Area::Reset(const XSQLDA_V2& caller) {
  // Room for sqld descriptors too when the caller claims more than it
  // allocated: Firebird refuses such an area, but must not read past ours
  // while it checks.
  const size_t count = static_cast<size_t>(
      std::max({1, static_cast<int>(caller.sqln), static_cast<int>(caller.sqld)}));
  const size_t bytes = offsetof(XSQLDA_V1, sqlvar) + count * sizeof(XSQLVAR_V1);
  // Rounds up to whole max_align_t units, which keeps the buffer aligned for the descriptor
  // structures. With 16-byte units, 170 bytes take 11 of them.
  const size_t words = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  // The buffer grows but does not shrink. Growing may move it, so an area pointer from an earlier
  // call must not be kept.
  if (bytes_.size() < words) bytes_.resize(words);
  // Clears what an earlier call left, so a descriptor that is not filled in carries null data and
  // indicator pointers.
  std::memset(bytes_.data(), 0, bytes);
  XSQLDA_V1* area = Area();
  area->version = 1;
  area->sqln = caller.sqln;
  area->sqld = caller.sqld;
  return area;
}

XSQLDA_V1* TV1Area::ForDescribe(const XSQLDA_V2& caller) { return Reset(caller); }

void TV1Area::DescribeInto(XSQLDA_V2& caller) const {
  const XSQLDA_V1* area = Area();
  // Copied even when it exceeds sqln: that is how the caller learns how many descriptors to
  // allocate before it describes again.
  caller.sqld = area->sqld;
  const int shared = std::max(0, std::min<int>(area->sqld, caller.sqln));
  for (int i = 0; i < shared; ++i) {
    const XSQLVAR_V1& from = area->sqlvar[i];
    XSQLVAR_V2& to = caller.sqlvar[i];
    if (IsFirebirdBoolean(from.sqltype)) {
      to.sqltype = static_cast<int16_t>(SQL_BOOLEAN | NullableBit(from.sqltype));
      // The caller is told two bytes, the size of its own boolean, although the engine's value
      // takes one. It will allocate its buffer from this length.
      to.sqllen = sizeof(int16_t);
    } else {
      to.sqltype = from.sqltype;
      to.sqllen = from.sqllen;
    }
    to.sqlscale = from.sqlscale;
    to.sqlprecision = 0;
    to.sqlsubtype = from.sqlsubtype;
    CopyName(to.sqlname_length, to.sqlname, from.sqlname_length, from.sqlname);
    CopyName(to.relname_length, to.relname, from.relname_length, from.relname);
    CopyName(to.ownname_length, to.ownname, from.ownname_length, from.ownname);
    CopyName(to.aliasname_length, to.aliasname, from.aliasname_length, from.aliasname);
  }
}

XSQLDA_V1* TV1Area::ForInput(const XSQLDA_V2& caller, const std::vector<bool>* boolean_markers) {
  XSQLDA_V1* area = Reset(caller);
  const int shared = Shared(caller);
  // Sized before any address is taken: the descriptors point into them.
  booleans_.assign(static_cast<size_t>(shared), 0);
  smallints_.assign(static_cast<size_t>(shared), 0);
  for (int i = 0; i < shared; ++i) {
    const XSQLVAR_V2& from = caller.sqlvar[i];
    XSQLVAR_V1& to = area->sqlvar[i];
    to.sqltype = from.sqltype;
    to.sqlscale = from.sqlscale;
    to.sqlsubtype = from.sqlsubtype;
    to.sqllen = from.sqllen;
    to.sqldata = from.sqldata;
    to.sqlind = from.sqlind;
    const auto at = static_cast<size_t>(i);
    // A marker whose position lies beyond the known list falls to the next branch and goes as the
    // engine's boolean. At a marker known to be something else, a caller's 5 is sent as the
    // SMALLINT 1.
    if (IsBoolean(from.sqltype) && boolean_markers != nullptr && at < boolean_markers->size() &&
        !(*boolean_markers)[at]) {
      to.sqltype = static_cast<int16_t>(SQL_SHORT | NullableBit(from.sqltype));
      to.sqllen = sizeof(int16_t);
      to.sqlscale = 0;
      // A null data pointer stays null; the type and length are still changed so that the
      // descriptor is consistent.
      if (from.sqldata != nullptr) {
        int16_t value = 0;
        // Copied rather than read through a cast pointer, since the caller's buffer need not be
        // aligned for 16 bits.
        std::memcpy(&value, from.sqldata, sizeof value);
        smallints_[at] = value != 0 ? 1 : 0;
        to.sqldata = reinterpret_cast<char*>(&smallints_[at]);
      }
    } else if (IsBoolean(from.sqltype)) {
      to.sqltype = static_cast<int16_t>(SQL_FB_BOOLEAN | NullableBit(from.sqltype));
      to.sqllen = 1;
      if (from.sqldata != nullptr) {
        int16_t value = 0;
        std::memcpy(&value, from.sqldata, sizeof value);
        booleans_[static_cast<size_t>(i)] = value != 0 ? 1 : 0;
        to.sqldata = reinterpret_cast<char*>(&booleans_[static_cast<size_t>(i)]);
      }
    }
  }
  return area;
}

XSQLDA_V1* TV1Area::ForOutput(const XSQLDA_V2& caller) {
  XSQLDA_V1* area = Reset(caller);
  const int shared = Shared(caller);
  for (int i = 0; i < shared; ++i) {
    const XSQLVAR_V2& from = caller.sqlvar[i];
    XSQLVAR_V1& to = area->sqlvar[i];
    to.sqltype = from.sqltype;
    to.sqlscale = from.sqlscale;
    to.sqlsubtype = from.sqlsubtype;
    to.sqllen = from.sqllen;
    to.sqldata = from.sqldata;
    to.sqlind = from.sqlind;
    if (IsBoolean(from.sqltype)) {
      to.sqltype = static_cast<int16_t>(SQL_FB_BOOLEAN | NullableBit(from.sqltype));
      // Only our copy says one byte. The caller's descriptor keeps its own length, which
      // WidenBooleans checks afterwards.
      to.sqllen = 1;
    }
  }
  return area;
}

void TV1Area::WidenBooleans(const XSQLDA_V2& caller) const {
  const int shared = Shared(caller);
  for (int i = 0; i < shared; ++i) {
    const XSQLVAR_V2& var = caller.sqlvar[i];
    // Two bytes are about to be written, so a buffer declared shorter than that is left as it is.
    if (!IsBoolean(var.sqltype) || var.sqldata == nullptr || var.sqllen < 2) continue;
    if (var.sqlind != nullptr && *var.sqlind == -1) continue;
    // The engine set just the first byte; the second still holds what was there before. Both are
    // rewritten here, or a true value could be read as some other 16-bit number.
    const int16_t value = static_cast<uint8_t>(var.sqldata[0]) != 0 ? 1 : 0;
    std::memcpy(var.sqldata, &value, sizeof value);
  }
}

// ---- blob and array descriptors --------------------------------------------

bool FitsFirebird(const void* name) {
  // Looks at no more than 32 bytes: a name of 31 passes, and a longer one is refused without a
  // search for its end.
  return name == nullptr ||
         strnlen(static_cast<const char*>(name), kFirebirdNameLength + 1) <= kFirebirdNameLength;
}

bool ToFirebird(const ISC_ARRAY_DESC_V2& from, ISC_ARRAY_DESC_V1& to) {
  if (from.array_desc_version != kArrayDescVersion2 || from.array_desc_subtype != 0) return false;
  // Filled in a local first and assigned at the end, so a refusal halfway leaves the caller's
  // target untouched.
  ISC_ARRAY_DESC_V1 result{};
  if (!CopyTerminated(result.array_desc_field_name, from.array_desc_field_name) ||
      !CopyTerminated(result.array_desc_relation_name, from.array_desc_relation_name))
    return false;
  result.array_desc_dtype = from.array_desc_dtype;
  result.array_desc_scale = from.array_desc_scale;
  result.array_desc_length = from.array_desc_length;
  result.array_desc_dimensions = from.array_desc_dimensions;
  result.array_desc_flags = from.array_desc_flags;
  // The whole table of 16 bounds is copied, whatever the number of dimensions in use.
  std::memcpy(result.array_desc_bounds, from.array_desc_bounds, sizeof result.array_desc_bounds);
  to = result;
  return true;
}

void FromFirebird(const ISC_ARRAY_DESC_V1& from, ISC_ARRAY_DESC_V2& to) {
  to = ISC_ARRAY_DESC_V2{};
  to.array_desc_version = kArrayDescVersion2;
  to.array_desc_dtype = from.array_desc_dtype;
  to.array_desc_subtype = 0;
  to.array_desc_scale = from.array_desc_scale;
  to.array_desc_length = from.array_desc_length;
  // The result can be ignored: a 32-byte source always fits a 68-byte field with room for a
  // terminator.
  CopyTerminated(to.array_desc_field_name, from.array_desc_field_name);
  CopyTerminated(to.array_desc_relation_name, from.array_desc_relation_name);
  to.array_desc_dimensions = from.array_desc_dimensions;
  to.array_desc_flags = from.array_desc_flags;
  std::memcpy(to.array_desc_bounds, from.array_desc_bounds, sizeof to.array_desc_bounds);
}

bool ToFirebird(const ISC_BLOB_DESC_V2& from, ISC_BLOB_DESC_V1& to) {
  if (from.blob_desc_version != kBlobDescVersion2) return false;
  ISC_BLOB_DESC_V1 result{};
  // These name fields are unsigned bytes where the array descriptor has char; CopyTerminated takes
  // the element types as template parameters to serve both.
  if (!CopyTerminated(result.blob_desc_field_name, from.blob_desc_field_name) ||
      !CopyTerminated(result.blob_desc_relation_name, from.blob_desc_relation_name))
    return false;
  result.blob_desc_subtype = from.blob_desc_subtype;
  result.blob_desc_charset = from.blob_desc_charset;
  result.blob_desc_segment_size = from.blob_desc_segment_size;
  to = result;
  return true;
}

void FromFirebird(const ISC_BLOB_DESC_V1& from, ISC_BLOB_DESC_V2& to) {
  to = ISC_BLOB_DESC_V2{};
  to.blob_desc_version = kBlobDescVersion2;
  to.blob_desc_subtype = from.blob_desc_subtype;
  to.blob_desc_charset = from.blob_desc_charset;
  to.blob_desc_segment_size = from.blob_desc_segment_size;
  CopyTerminated(to.blob_desc_field_name, from.blob_desc_field_name);
  CopyTerminated(to.blob_desc_relation_name, from.blob_desc_relation_name);
}

}  // namespace quz::client71
