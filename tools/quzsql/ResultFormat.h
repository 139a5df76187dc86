// Writing result sets: an aligned table (psql's look), CSV or JSON lines, with
// nulls shown distinctly from empty text, text blobs in full and binary blobs
// as their size unless asked for. The values arrive already as text (Session
// reads and converts them); this unit only lays them out.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quz::sql {

enum class TOutputFormat { kTable, kCsv, kJson, kVertical };

// "table", "csv", "json" (also "jsonl"), "vertical" (one column per line);
// throws EUsageError otherwise.
TOutputFormat ParseOutputFormat(const std::string& name);

struct TFormatOptions {
  std::string NullText = "<null>";  // the table's null; CSV writes an unquoted empty field
  bool BinaryBlobs = false;         // binary blobs as hexadecimal instead of their size
};

// How a column's values are written.
enum class TValueKind {
  kText,        // quoted in CSV when needed, a JSON string
  kNumber,      // right-aligned, a JSON number
  kBoolean,     // "TRUE"/"FALSE", a JSON boolean
  kTemporal,    // dates and times: text, a JSON string
  kTextBlob,    // text in full
  kBinaryBlob,  // its size, or its bytes in hexadecimal when asked for
};

struct TColumn {
  std::string Name;
  TValueKind Kind = TValueKind::kText;
};

struct TCell {
  bool Null = false;
  std::string Text;       // the value as text; a binary blob's bytes
  uint64_t BlobSize = 0;  // binary blobs
};

// Receives one result set. Row count and timing are the caller's.
class TResultWriter {
 public:
  virtual ~TResultWriter() = default;
  virtual void Begin(const std::vector<TColumn>& columns) = 0;
  virtual void Row(const std::vector<TCell>& cells) = 0;
  virtual void End() = 0;
};

std::unique_ptr<TResultWriter> MakeResultWriter(TOutputFormat format, const TFormatOptions& options,
                                                std::ostream& out);

// The text a cell shows in the table and in CSV (without CSV quoting).
std::string CellText(const TColumn& column, const TCell& cell, const TFormatOptions& options);

// A JSON string literal of 8-bit text: valid UTF-8 stays as it is, every
// other byte is taken as the Latin-1 character of that code.
std::string JsonString(std::string_view text);

// Cells a text takes on a terminal: East Asian wide and full-width
// characters two, combining marks none, every other character (and every
// byte that starts no UTF-8 sequence) one.
size_t DisplayWidth(std::string_view text);

// Rows the table holds before it lays them out; later rows keep the widths
// of the first ones, so memory stays flat however many rows come.
inline constexpr size_t kTableBatchRows = 1000;

// Lower-case hexadecimal of bytes, "0x" first.
std::string HexBytes(std::string_view bytes);

}  // namespace quz::sql
