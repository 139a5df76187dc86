// Build-wide constants of the database library: the client API level chosen at
// compile time, and the enumerations shared by the data areas and the
// metadata tree.
#pragma once

#include <cstdint>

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

}  // namespace quz
