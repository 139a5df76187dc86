// Test helpers for the data areas: a descriptor area built from a list of
// columns with hand-made value bytes (so getters are checked against the
// server's layouts, not against our own setters), and a printer that turns
// any getter's result or failure into comparable text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "XoQuzDateTime.h"
#include "XoQuzErrors.h"
#include "XoQuzSQLDA.h"

namespace quz::test {

// Copies the object's memory as it stands, in the machine's byte order, as the client does when it
// writes a value. T must be trivially copyable.
template <typename T>
std::string Bytes(const T& value) {
  std::string out(sizeof value, '\0');
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

// One column of a test area: the descriptor's fields and the raw value. The functions below make
// columns by type, and Null, Scaled and Alias each return a changed copy, so they chain:
// Long(12345).Scaled(-2).Null() is a nullable column of scale -2 that holds null.
struct Column {
  Column() = default;
  Column(int16_t t, int16_t s, int16_t l, std::string v)
      : type(t), scale(s), len(l), value(std::move(v)) {}

  int16_t type = SQL_LONG;
  // A power of ten, so 12345 with scale -2 stands for 123.45.
  int16_t scale = 0;
  // The length given to the descriptor. For SQL_VARYING it leaves out the two count bytes, so
  // value is longer than len there.
  int16_t len = 4;
  std::string value;  // the value bytes as the client writes them
  bool nullable = false;
  // Has an effect only together with nullable, since a column that is not nullable gets no
  // indicator. Null sets both.
  bool null = false;
  std::string alias;

  // The value bytes stay in place, so a getter that overlooks the indicator returns them and is
  // caught.
  Column Null() const {
    Column c = *this;
    c.nullable = true;
    c.null = true;
    return c;
  }
  Column Scaled(int16_t s) const {
    Column c = *this;
    c.scale = s;
    return c;
  }
  Column Alias(std::string a) const {
    Column c = *this;
    c.alias = std::move(a);
    return c;
  }
};

inline Column Long(int32_t v) { return {SQL_LONG, 0, 4, Bytes(v)}; }
inline Column Short(int16_t v) { return {SQL_SHORT, 0, 2, Bytes(v)}; }
inline Column Int64(int64_t v) { return {SQL_INT64, 0, 8, Bytes(v)}; }
inline Column Quad(int64_t v) { return {SQL_QUAD, 0, 8, Bytes(v)}; }
inline Column Double(double v) { return {SQL_DOUBLE, 0, 8, Bytes(v)}; }
inline Column Float(float v) { return {SQL_FLOAT, 0, 4, Bytes(v)}; }
inline Column DFloat(float v) { return {SQL_D_FLOAT, 0, 4, Bytes(v)}; }
inline Column Boolean(int16_t v) { return {SQL_BOOLEAN, 0, 2, Bytes(v)}; }
// Firebird's one-byte boolean, at every level.
inline Column FirebirdBoolean(uint8_t v) { return {SQL_FB_BOOLEAN, 0, 1, Bytes(v)}; }
// The argument is the server's own day number, counted from 1858-11-17, and not the number the
// getters return: 2000-01-02 is 51545 here and 36527 there.
inline Column Date(int32_t serverDate) { return {SQL_TYPE_DATE, 0, 4, Bytes(serverDate)}; }
// Ten-thousandths of a second since midnight.
inline Column Time(uint32_t serverTime) { return {SQL_TYPE_TIME, 0, 4, Bytes(serverTime)}; }
inline Column TimeStamp(int32_t date, uint32_t time) {
  return {SQL_TIMESTAMP, 0, 8, Bytes(TServerTimeStamp{date, time})};
}
inline Column Blob(int32_t high, uint32_t low) {
  return {SQL_BLOB, 0, 8, Bytes(ISC_QUAD{high, low})};
}
inline Column Array(int32_t high, uint32_t low) {
  return {SQL_ARRAY, 0, 8, Bytes(ISC_QUAD{high, low})};
}
inline Column Text(const std::string& v) {
  return {SQL_TEXT, 0, static_cast<int16_t>(v.size()), v};
}
// A VARCHAR(maxLen) value: the 16-bit count, then the bytes.
// Count overrides the stored length (to model a damaged value).
inline Column Varying(const std::string& v, int16_t maxLen, int count = -100000) {
  // The default of -100000 means "use the real length"; it can't clash with a wanted count, as no
  // 16-bit count reaches it. Varying("ab", 5) stores count 2, and Varying("ab", 5, 9) stores 9
  // over the same text.
  const int16_t n = static_cast<int16_t>(count == -100000 ? static_cast<int>(v.size()) : count);
  std::string bytes = Bytes<int16_t>(n) + v;
  // The block always has the full declared size plus the count, 7 bytes for maxLen 5, with zeros
  // after the text.
  bytes.resize(static_cast<size_t>(maxLen) + 2, '\0');
  return {SQL_VARYING, 0, maxLen, bytes};
}

// A descriptor area owning hand-filled value blocks.
class TTestArea : public TSQLDA {
 public:
  explicit TTestArea(const std::vector<Column>& columns) {
    const size_t n = columns.size();
    // With no columns the computed length is smaller than the structure itself, so the larger of
    // the two is taken. The zeroed memory leaves every field not set below at 0.
    FXSQLDA = static_cast<XSQLDA*>(std::calloc(1, std::max(XSQLDA_LENGTH(n), sizeof(XSQLDA))));
    FXSQLDA->version = SQLDA_CURRENT_VERSION;
    FXSQLDA->sqln = FXSQLDA->sqld = static_cast<int16_t>(n);
    // Sized before the loop because sqlind points into this vector; growing it later could move
    // the elements and leave those pointers dangling.
    indicators_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const Column& c = columns[i];
      XSQLVAR& v = Var(static_cast<uint16_t>(i));
      // The low bit of sqltype marks a nullable column, and the rest is the type.
      v.sqltype = static_cast<int16_t>(c.type | (c.nullable ? 1 : 0));
      v.sqlscale = c.scale;
      v.sqllen = c.len;
      // The spare byte gives an empty value a block too. Each block is allocated on its own, so
      // sqldata stays valid when blocks_ grows.
      blocks_.emplace_back(new char[c.value.size() + 1]());
      std::memcpy(blocks_.back().get(), c.value.data(), c.value.size());
      v.sqldata = blocks_.back().get();
      // An indicator of -1 means null, and 0 means a value is present.
      indicators_[i] = c.null ? -1 : 0;
      v.sqlind = c.nullable ? &indicators_[i] : nullptr;
      v.aliasname_length = static_cast<int16_t>(c.alias.size());
      std::memcpy(v.aliasname, c.alias.data(), std::min(c.alias.size(), sizeof v.aliasname));
    }
  }
  // Matches the calloc in the constructor; delete would not.
  ~TTestArea() override { std::free(FXSQLDA); }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<int16_t> indicators_;
};

// Selects the getter that Call runs. Name uses the enumerator's number as an index, so the order
// here and in its table must stay the same.
enum class G {
  Double,
  Single,
  Integer,
  Smallint,
  Date,
  Time,
  Boolean,
  String,
  Wide,
  Variant,
  Quad
};

inline const char* Name(G g) {
  static const char* names[] = {"Double",  "Single", "Integer",    "Smallint", "Date", "Time",
                                "Boolean", "String", "WideString", "Variant",  "Quad"};
  return names[static_cast<int>(g)];
}

inline std::string Narrow(const std::u16string& w) {
  std::string out;
  // Characters below 256 become one byte each and the others '?', so the result has as many
  // characters as the input has UTF-16 units.
  for (char16_t c : w) out += c < 256 ? static_cast<char>(c) : '?';
  return out;
}

inline std::string Print(const TVariant& v) {
  char buf[64];
  // The case numbers are the positions of the alternatives in TVariant, so a change of their order
  // must be followed here. The prefix keeps the type in the text: "i16:5" and "i32:5" don't
  // compare equal.
  switch (v.index()) {
    case 0:
      return "null";
    case 1:
      return "i16:" + std::to_string(std::get<int16_t>(v));
    case 2:
      return "i32:" + std::to_string(std::get<int32_t>(v));
    case 3:
      return "i64:" + std::to_string(std::get<int64_t>(v));
    case 4:
      std::snprintf(buf, sizeof buf, "dbl:%.15g", std::get<double>(v));
      return buf;
    case 5:
      return std::get<bool>(v) ? "bool:true" : "bool:false";
    case 6:
      return "str:'" + std::get<std::string>(v) + "'";
    case 7:
      return "wstr:'" + Narrow(std::get<std::u16string>(v)) + "'";
    case 8:
      std::snprintf(buf, sizeof buf, "date:%.15g", std::get<TVarDate>(v).Value);
      return buf;
    default:
      return "bytes:" + std::to_string(std::get<TVarBytes>(v).size());
  }
}

// The getter's result as text; a failure as "!" and its message (conversion
// errors of the class library as "!parse: " and the message).
inline std::string Call(const TSQLDA& da, G g, uint16_t i) {
  char buf[64];
  try {
    switch (g) {
      case G::Double:
        std::snprintf(buf, sizeof buf, "%.15g", da.GetAsDouble(i));
        return buf;
      case G::Single:
        // Seven digits hide the noise of widening: 0.1f becomes 0.10000000149 as a double but
        // prints as "0.1".
        std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(da.GetAsSingle(i)));
        return buf;
      case G::Integer:
        return std::to_string(da.GetAsInteger(i));
      case G::Smallint:
        return std::to_string(da.GetAsSmallint(i));
      case G::Date:
        return std::to_string(da.GetAsDate(i));
      case G::Time:
        return std::to_string(da.GetAsTime(i));
      case G::Boolean:
        return da.GetAsBoolean(i) ? "true" : "false";
      case G::String:
        // The quotes make trailing blanks and an empty string visible in a failure message.
        return "'" + da.GetAsString(i) + "'";
      case G::Wide: {
        const std::u16string w = da.GetAsWideString(i);
        return std::to_string(w.size()) + ":'" + Narrow(w) + "'";
      }
      case G::Variant:
        return Print(da.GetAsVariant(i));
      case G::Quad: {
        const ISC_QUAD q = da.GetAsQuad(i);
        std::snprintf(buf, sizeof buf, "q:%d/%u", q.gds_quad_high, q.gds_quad_low);
        return buf;
      }
    }
  } catch (const EQuzConvertError& e) {
    // Handlers are tried in order, so the general Exception comes last. Its "!!" marks a failure
    // that neither conversion handler took.
    return "!" + e.Message();
  } catch (const EConvertError& e) {
    return "!parse: " + e.Message();
  } catch (const Exception& e) {
    return "!!" + e.Message();
  }
  return "?";
}

// Expected results of Call for a refused conversion, with the leading "!" that it puts before the
// message.
inline constexpr const char* kCast = "!Cast error.";
inline constexpr const char* kUnexpected = "!Unexpected error.: Cast error.";

}  // namespace quz::test
