// TSQLParams, the input descriptor area of a statement: the SQL marker
// scanner that turns named markers into "?", one descriptor per marker
// (markers repeating a name share one value), and the typed setters. Handing
// the area to the client is the wrapper's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "XoQuzSQLDA.h"

namespace quz {

namespace detail {
// What a setter hands on to the conversion into the parameter's type: the
// kind of source and its value (a number, a count of ten-thousandths, a day,
// a server time, or text the caller keeps alive for the call).
enum class TParamSource { Float, DateTime, Currency, Integer, Date, Int64, Time, Boolean, String };
struct TParamValue {
  TParamSource Kind;
  double Float = 0;
  int64_t Int = 0;
  std::string_view Text;
};
}  // namespace detail

class TSQLParams : public TSQLDA {
 public:
  // The longest parameter name the descriptor's name fields hold.
  static constexpr size_t kMaxNameLength = kVersion2Descriptors ? 274 : 125;
  // sqln is a signed 16-bit count.
  static constexpr int kMaxMarkers = 32767;

  TSQLParams();
  ~TSQLParams() override;

  int16_t ParamCount() const { return FParamCount; }

  // Frees every value and indicator once and empties the area.
  void Clear();
  // Clear, scan Sql for markers, return it with named markers as "?". Any
  // length of text is handled. A removed block comment leaves one blank (so
  // "N -/**/-1" stays two minus signs); a colon right after a digit (array
  // bounds) marks nothing. Throws Exception for a "/*" that is never closed.
  std::string ParseSQL(std::string_view Sql);
  uint16_t AddMarker(std::string_view Name);
  bool FindMarker(std::string_view Name, uint16_t& Index) const;

  // The name stored for a marker ("" for positional markers).
  std::string ParamName(uint16_t Index) const;
  uint16_t NameId(uint16_t Index) const;
  // True until the first setter fixed the type.
  bool TypeUnset(uint16_t Index) const;

  uint16_t GetFieldIndex(const std::string& Name) const override;
  TMetaFieldType GetFieldType(uint16_t Index) const override;

  void FixParamType(uint16_t Index, int32_t Size, int16_t SqlType, int16_t Scale);
  void StoreText(int16_t TextType, uint16_t Index, std::string_view Text);
  void SetNull(uint16_t Index, bool Value);

  void SetAsQuad(uint16_t Index, const ISC_QUAD& Value);
  void SetAsDateTime(uint16_t Index, double Value);
  void SetAsDate(uint16_t Index, int32_t Value);   // day number
  void SetAsTime(uint16_t Index, uint32_t Value);  // server time
  // The first setter fixes a marker's type: a boolean binds the level's
  // boolean (IB7, IB71), else Firebird's where the server asked for one at
  // that marker (MarkServerBooleans), else a SMALLINT. Firebird converts
  // neither a SMALLINT to a BOOLEAN column nor the other way.
  void SetAsBoolean(uint16_t Index, bool Value);
  // The markers the prepared statement describes as Firebird booleans;
  // forgotten by Clear.
  void MarkServerBooleans(std::vector<bool> Booleans) { FServerBooleans = std::move(Booleans); }
  void SetAsInteger(uint16_t Index, int32_t Value);
  void SetAsSmallint(uint16_t Index, int16_t Value);
  void SetAsString(uint16_t Index, std::string_view Value);
  void SetAsInt64(uint16_t Index, int64_t Value);
  void SetAsDouble(uint16_t Index, double Value);
  void SetAsCurrency(uint16_t Index, int64_t Value);  // ten-thousandths

 private:
  using TSource = detail::TParamSource;
  using TValue = detail::TParamValue;
  // The conversion into the parameter's current type: one dispatch on the
  // target, then one function per target family (scaled numbers, text; the
  // plain number, date and time targets write the value their converter in
  // the .cpp gives).
  void Assign(uint16_t Index, const TValue& Value);
  void AssignScaled(uint16_t Index, int16_t Type, const TValue& Value);
  void AssignText(uint16_t Index, int16_t Type, const TValue& Value);
  // Writes the converted value (as wide as the target type) and clears the
  // null indicator.
  template <typename T>
  void StoreValue(uint16_t Index, const T& Value);
  // Gives every descriptor sharing Index's name id Index's type, value block
  // and indicator.
  void ShareWithSameName(uint16_t Index);
  // The value block of Index, at least Width bytes.
  char* EnsureBlock(uint16_t Index, int16_t Width);
  // Bytes allocated for the value block of Index's name id (at least its
  // sqllen).
  uint32_t& RoomOf(uint16_t Index);
  void Resize(int N);

  int16_t FParamCount = 0;
  // Descriptors allocated; sqln is the number in use.
  int FCapacity = 0;
  // Lower-case name -> first descriptor, so that FindMarker stays cheap on
  // texts with many named markers.
  std::unordered_map<std::string, uint16_t> FFirstByName;
  std::vector<bool> FServerBooleans;
  // Per name id, the bytes allocated for its value block.
  std::vector<uint32_t> FRoom;
};

}  // namespace quz
