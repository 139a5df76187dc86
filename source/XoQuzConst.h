// Build-wide constants of the database library: the client API level chosen at
// compile time, and the enumerations shared by the data areas and the
// metadata tree.
#pragma once

#include <cstdint>
#include <initializer_list>

#if (defined(QUZ_LEVEL_IB65) + defined(QUZ_LEVEL_IB7) + defined(QUZ_LEVEL_IB71) + \
     defined(QUZ_LEVEL_YAFFIL)) != 1
#error "Define exactly one of QUZ_LEVEL_IB65, QUZ_LEVEL_IB7, QUZ_LEVEL_IB71, QUZ_LEVEL_YAFFIL"
#endif

namespace quz {

// The client API level of this build.
enum class TClientLevel { IB65, IB7, IB71, YAFFIL };

#if defined(QUZ_LEVEL_IB65)
inline constexpr TClientLevel kClientLevel = TClientLevel::IB65;
#elif defined(QUZ_LEVEL_IB7)
inline constexpr TClientLevel kClientLevel = TClientLevel::IB7;
#elif defined(QUZ_LEVEL_IB71)
inline constexpr TClientLevel kClientLevel = TClientLevel::IB71;
#else
inline constexpr TClientLevel kClientLevel = TClientLevel::YAFFIL;
#endif

// IB7 and IB71 speak version 2 descriptor areas and know the SQL boolean type.
inline constexpr bool kVersion2Descriptors =
    kClientLevel == TClientLevel::IB7 || kClientLevel == TClientLevel::IB71;
inline constexpr bool kHasBoolean = kVersion2Descriptors;

// The column-type enumeration shared by the descriptor areas and the
// metadata tree. The numbers are stored in the metadata byte stream.
enum TMetaFieldType : uint8_t {
  mftNone = 0,
  mftNumeric = 1,
  mftChar = 2,
  mftVarchar = 3,
  mftCstring = 4,
  mftSmallint = 5,
  mftInteger = 6,
  mftQuad = 7,
  mftFloat = 8,
  mftDoublePrecision = 9,
  mftTimestamp = 10,
  mftBlob = 11,
  mftBlobId = 12,
  mftDate = 13,
  mftTime = 14,
  mftInt64 = 15,
  mftBoolean = 16,
};

// The kinds of metadata tree nodes. The numbers are the classes' NodeKind
// values; the enumeration is one byte wide.
enum TMetaNodeKind : uint8_t {
  ntNode = 0,
  ntDatabase = 1,
  ntException = 2,
  ntGenerator = 3,
  ntCheck = 4,
  ntTrigger = 5,
  ntUDF = 6,
  ntView = 7,
  ntProcedure = 8,
  ntRole = 9,
  ntTable = 10,
  ntBaseField = 11,
  ntUDFField = 12,
  ntField = 13,
  ntProcInField = 14,
  ntProcOutField = 15,
  ntTableField = 16,
  ntDomain = 17,
  ntConstraint = 18,
  ntForeign = 19,
  ntIndex = 20,
  ntPrimary = 21,
  ntUnique = 22,
};

// A one-byte set over an enumeration of at most eight values: bit n stands
// for the value with ordinal n, as the metadata options store it.
template <typename E>
class TMetaSet {
 public:
  constexpr TMetaSet() = default;
  constexpr TMetaSet(std::initializer_list<E> items) {
    for (E item : items) Include(item);
  }
  static constexpr TMetaSet FromByte(uint8_t bits) {
    TMetaSet set;
    set.bits_ = bits;
    return set;
  }
  constexpr bool Contains(E item) const { return (bits_ >> static_cast<unsigned>(item)) & 1u; }
  constexpr void Include(E item) {
    bits_ |= static_cast<uint8_t>(1u << static_cast<unsigned>(item));
  }
  constexpr void Exclude(E item) {
    bits_ &= static_cast<uint8_t>(~(1u << static_cast<unsigned>(item)));
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint8_t Bits() const { return bits_; }
  friend constexpr bool operator==(TMetaSet a, TMetaSet b) { return a.bits_ == b.bits_; }

 private:
  uint8_t bits_ = 0;
};

// The child lists of the metadata tree's node classes. The ordinal of each
// value is the index of the corresponding child list.
enum TOIDDatabase : uint8_t {
  OIDDomain,
  OIDTable,
  OIDView,
  OIDProcedure,
  OIDGenerator,
  OIDException,
  OIDUDF,
  OIDRole,
};
using TOIDDatabases = TMetaSet<TOIDDatabase>;

enum TOIDTable : uint8_t {
  OIDTableField,
  OIDPrimary,
  OIDForeign,
  OIDTableTrigger,
  OIDUnique,
  OIDIndex,
  OIDCheck,
};
using TOIDTables = TMetaSet<TOIDTable>;

enum TOIDView : uint8_t { OIDViewFields, OIDViewTrigers };
using TOIDViews = TMetaSet<TOIDView>;

enum TOIDProcedure : uint8_t { OIDProcFieldIn, OIDProcFieldOut };
using TOIDProcedures = TMetaSet<TOIDProcedure>;

enum TOIDUDF : uint8_t { OIDUDFField };
using TOIDUDFs = TMetaSet<TOIDUDF>;

}  // namespace quz
