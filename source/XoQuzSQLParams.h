// TSQLParams, the input descriptor area of a statement: the SQL marker
// scanner that turns named markers into "?", one descriptor per marker
// (markers repeating a name share one value), and the typed setters. Handing
// the area to the client is the wrapper's business; so is asking the server
// what types it described for the markers (MarkServerTypes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "XoQuzDateTime.h"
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
  // boolean (IB7, IB71), else Firebird's where the server described one at
  // that marker (MarkServerTypes), else a SMALLINT. Firebird converts
  // neither a SMALLINT to a BOOLEAN column nor the other way.
  void SetAsBoolean(uint16_t Index, bool Value);

  // The types the prepared statement describes for its markers, one
  // descriptor per marker in order (sqltype, sqlscale, sqllen, sqlsubtype are
  // read); forgotten by Clear. Markers sharing a name that were described
  // differently get no server type.
  //
  // With a server type, the integer, currency, text and timestamp setters
  // bind a value in that type instead of the one the first setter fixed,
  // when the marker's fixed type is the setter's own and the value converts
  // to the server type exactly: an integer or currency that the scaled
  // SHORT / LONG / INT64 holds without losing a digit, a text of ASCII bytes
  // that a VARCHAR or CHAR (single-byte character set for a CHAR, blank
  // padded) holds, counting four bytes a character where the character set
  // may need them (a timestamp for a TIMESTAMP is in the server's type
  // already). The server then converts nothing, and stores what its own
  // conversion from the fixed type would have stored. Any other value goes
  // in the fixed type as before, so the server's conversion, rounding and
  // messages stay as they were. GetFieldType answers the fixed type either
  // way; the value getters read the value as bound (a CHAR's text with its
  // blanks).
  void MarkServerTypes(const std::vector<XSQLVAR>& Described);
  void SetAsInteger(uint16_t Index, int32_t Value);
  void SetAsSmallint(uint16_t Index, int16_t Value);
  void SetAsString(uint16_t Index, std::string_view Value);
  void SetAsInt64(uint16_t Index, int64_t Value);
  void SetAsDouble(uint16_t Index, double Value);
  void SetAsCurrency(uint16_t Index, int64_t Value);  // ten-thousandths
  // SetAsDateTime(DecodeTimeStamp(Value)), without the trip through the
  // float when the marker's type is a timestamp.
  void SetAsTimeStamp(uint16_t Index, const TServerTimeStamp& Value);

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
  // What is kept per name id (every descriptor sharing a name shares it).
  struct TMarker {
    // Bytes allocated for the value block (at least the sqllen of either
    // type).
    uint32_t Room = 0;
    // The server's type (Type 0: none), and its block width.
    int16_t ServerType = 0;
    int16_t ServerScale = 0;
    int16_t ServerLength = 0;
    int16_t ServerSubType = 0;
    int32_t ServerWidth = 0;
    // Precomputed for the exact binds: an integer's factor into the server's
    // scale (0: none), a currency's multiplier or divisor (one of them 1),
    // the characters a text may have.
    int64_t IntegerFactor = 0;
    int64_t CurrencyFactor = 0;
    int64_t CurrencyDivisor = 1;
    uint16_t TextCapacity = 0;
    // The type the first setter fixed, and the sqllen it had when the
    // descriptor last switched to the server's type.
    int16_t FixedType = 0;
    int16_t FixedScale = 0;
    int16_t FixedLength = 0;
    // What the descriptor holds now: the fixed type, the server's type, or
    // a server type described at an earlier prepare (switched anew by the
    // next exact bind).
    enum : uint8_t { kFixed, kServer, kEarlierServer } Bound = kFixed;
    // More than one descriptor has this name.
    bool Shared = false;
  };
  TMarker& MarkerOf(uint16_t Index);
  const TMarker& MarkerOf(uint16_t Index) const {
    return const_cast<TSQLParams*>(this)->MarkerOf(Index);
  }
  // FixParamType unless the type is fixed already.
  void FixOnFirstSet(uint16_t Index, int32_t Size, int16_t SqlType, int16_t Scale);
  // The setters' fast paths and their full paths (XoQuzSQLParams.cpp tells
  // which does what).
  enum class TScaledSetter { Integer, Smallint, Int64, Currency };
  enum class TFastPath { None, Server, Fixed };
  TFastPath FastPathOf(uint16_t Index, const TMarker& Marker, int16_t FixedType, int16_t FixedScale,
                       int16_t Width) const;
  template <typename T>
  void SetScaledKind(uint16_t Index, TScaledSetter Setter, T Value, int16_t FixedType,
                     int16_t FixedScale);
  [[gnu::noinline]] void SetScaled(uint16_t Index, TScaledSetter Setter, int64_t Value);
  [[gnu::noinline]] void SetText(uint16_t Index, std::string_view Value);
  [[gnu::noinline]] void SetTimeStamp(uint16_t Index, const TServerTimeStamp& Value);
  // The block of Index in the server's type, the descriptor switched to it.
  char* ServerBlock(uint16_t Index, TMarker& Marker);
  // Back to the fixed type before a value goes the old way; the return says
  // whether it switched (so that a failing conversion can switch back).
  bool LeaveServerType(uint16_t Index);
  void EnterServerType(uint16_t Index, TMarker& Marker);
  // The exact binds; false when the value does not fit the server's type.
  // InServerType: the descriptor is in it already (the fast paths).
  bool BindScaledExactly(uint16_t Index, TMarker& Marker, int64_t Count, int64_t Factor,
                         int64_t Divisor, bool InServerType);
  bool BindTextExactly(uint16_t Index, TMarker& Marker, std::string_view Text, bool InServerType);
  // Assign after LeaveServerType; a failing conversion puts the descriptor
  // back as it was, so that the previous value stays readable.
  void AssignFixed(uint16_t Index, const TValue& Value);
  // Gives every descriptor sharing Index's name id Index's type, value block
  // and indicator.
  void ShareWithSameName(uint16_t Index);
  // The value block of Index, at least Width bytes.
  char* EnsureBlock(uint16_t Index, int16_t Width) {
    XSQLVAR& v = Var(Index);
    if (v.sqldata != nullptr && v.sqllen >= Width) return v.sqldata;
    return GrowBlock(Index, Width);
  }
  char* GrowBlock(uint16_t Index, int16_t Width);
  // Bytes allocated for the value block of Index's name id (at least its
  // sqllen).
  uint32_t& RoomOf(uint16_t Index) { return MarkerOf(Index).Room; }
  void Resize(int N);

  int16_t FParamCount = 0;
  // Descriptors allocated; sqln is the number in use.
  int FCapacity = 0;
  // Lower-case name -> first descriptor, so that FindMarker stays cheap on
  // texts with many named markers.
  std::unordered_map<std::string, uint16_t> FFirstByName;
  // Per descriptor, whether the server described Firebird's boolean there.
  std::vector<bool> FServerBooleans;
  // Per name id (index 0 unused).
  std::vector<TMarker> FMarkers;
};

}  // namespace quz
