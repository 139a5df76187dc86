// TSQLDA, the wrapper of one client descriptor area (XSQLDA): column
// description and value getters converting from the server types, plus the
// decimal ScaleFactors. The area memory itself is allocated and freed by the
// derived classes TSQLResult (fetched rows) and TSQLParams (parameters).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Variant.h"
#include "XoQuzClientApi.h"
#include "XoQuzConst.h"

namespace quz {

// 10^-scale for scales -1 .. -18 (index 1 .. 18; index 0 is 1). Scales -16 to
// -18 exist (NUMERIC(18,18)), so the table goes past 10^15.
inline constexpr int kMaxScale = 18;
inline constexpr int64_t ScaleFactors[kMaxScale + 1] = {1LL,
                                                        10LL,
                                                        100LL,
                                                        1000LL,
                                                        10000LL,
                                                        100000LL,
                                                        1000000LL,
                                                        10000000LL,
                                                        100000000LL,
                                                        1000000000LL,
                                                        10000000000LL,
                                                        100000000000LL,
                                                        1000000000000LL,
                                                        10000000000000LL,
                                                        100000000000000LL,
                                                        1000000000000000LL,
                                                        10000000000000000LL,
                                                        100000000000000000LL,
                                                        1000000000000000000LL};

// The factor of a negative scale; EQuzConvertError "Unexpected error.: Cast
// error." for a scale below -18 (no such factor).
int64_t ScaleFactorOf(int16_t scale);

// Server type code to TMetaFieldType (negative scale wins over the type).
TMetaFieldType FieldTypeOf(int16_t sqltype, int16_t sqlscale);

// The text of a text descriptor's value block: VARYING the counted bytes
// (the count clamped to the declared length), TEXT all sqllen bytes, blanks
// kept; empty without a block.
inline std::string_view DescriptorText(const XSQLVAR& v) {
  if (v.sqldata == nullptr || v.sqllen <= 0) return {};
  if ((v.sqltype & ~1) == SQL_VARYING) {
    int16_t stored = 0;
    std::memcpy(&stored, v.sqldata, sizeof stored);
    // Clamped without branches: a fetched row reads this for every column.
    const int32_t count = std::min<int32_t>(std::max<int32_t>(stored, 0), v.sqllen);
    return std::string_view(v.sqldata + 2, static_cast<size_t>(count));
  }
  return std::string_view(v.sqldata, static_cast<size_t>(v.sqllen));
}

class TSQLDA {
 public:
  TSQLDA() = default;
  TSQLDA(const TSQLDA&) = delete;
  TSQLDA& operator=(const TSQLDA&) = delete;
  virtual ~TSQLDA() = default;

  // The descriptor area handed to the client.
  XSQLDA* GetXSQLDA() const { return FXSQLDA; }

  // "Field num: %d not found." unless Index is below sqln. Every getter
  // starts with it, so the check is inline and the failure out of line.
  void CheckIndex(uint16_t Index) const {
    if (Index >= FieldCount()) FieldNumNotFound(Index);
  }
  // sqln, the allocated count (0 without an area).
  uint16_t FieldCount() const {
    return FXSQLDA == nullptr || FXSQLDA->sqln < 0 ? 0 : static_cast<uint16_t>(FXSQLDA->sqln);
  }

  // The descriptor of an index the caller has checked.
  const XSQLVAR& CheckedVar(uint16_t Index) const { return Var(Index); }

  std::string AliasName(uint16_t Index) const;
  std::string RelName(uint16_t Index) const;
  std::string SqlName(uint16_t Index) const;
  bool IsNull(uint16_t Index) const;
  bool IsNullable(uint16_t Index) const;
  bool IsBlob(uint16_t Index) const;

  // VARYING: the counted bytes; TEXT: all sqllen bytes, blanks kept.
  std::string RawText(uint16_t Index) const;
  // The same bytes seen in the column's value block, copying nothing: valid
  // until the block changes (the next fetch into a result area, the next
  // setter of a parameter).
  std::string_view RawTextView(uint16_t Index) const;
  // The same bytes as UTF-16 (byte count div 2 characters).
  std::u16string RawWideText(uint16_t Index) const;

  double GetAsDouble(uint16_t Index) const;
  float GetAsSingle(uint16_t Index) const;
  // The integer getters raise EQuzConvertError "Cast error." for a value
  // outside their type's range instead of wrapping it.
  int64_t GetAsInt64(uint16_t Index) const;
  int32_t GetAsInteger(uint16_t Index) const;
  int16_t GetAsSmallint(uint16_t Index) const;
  int32_t GetAsDate(uint16_t Index) const;   // day number
  uint32_t GetAsTime(uint16_t Index) const;  // server time
  // SQL_BOOLEAN columns exist only at IB7 and IB71; at the other levels the
  // getter still converts numbers and text, so callers need no level switch.
  bool GetAsBoolean(uint16_t Index) const;
  ISC_QUAD GetAsQuad(uint16_t Index) const;

  // Slot order as the derived classes override them.
  virtual std::string GetAsString(uint16_t Index) const;
  virtual std::u16string GetAsWideString(uint16_t Index) const;
  virtual TVariant GetAsVariant(uint16_t Index) const;
  virtual TMetaFieldType GetFieldType(uint16_t Index) const;
  // First descriptor whose alias equals Name ignoring case; else
  // "Field \"%s\" not found.".
  virtual uint16_t GetFieldIndex(const std::string& Name) const;

 protected:
  [[noreturn]] static void FieldNumNotFound(uint16_t Index);
  XSQLVAR& Var(uint16_t Index) const { return (&FXSQLDA->sqlvar[0])[Index]; }
  // CheckIndex, then true when the column is not null and has a value block.
  bool HasValue(uint16_t Index) const;

  XSQLDA* FXSQLDA = nullptr;
};

}  // namespace quz
