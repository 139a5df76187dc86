// Reading a cursor as a host reads it: the description of each column, and
// each value of the current row in the form the driver hands it out (the
// characters of a string, a BCD record, day numbers, a blob's bytes). What
// the values mean to the reader (text for a person, a metadata row) is the
// caller's business. The cursor stays the caller's; the reader only calls it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Bcd.h"
#include "DbxHost.h"
#include "Exception.h"

namespace quz {

// A driver call that failed. The message is the object's last error text,
// else the call's name and its result code.
class EDbxError : public Exception {
 public:
  using Exception::Exception;
};

// Throws EDbxError when `result` is not DBXERR_NONE; `what` names the call
// for a driver that gives no error text.
template <typename I>
void DbxCheck(SQLResult result, const TDbxRef<I>& object, const char* what) {
  if (result == DBXERR_NONE) return;
  std::string message = result == kDbxDriverError ? DbxErrorMessage(object) : std::string();
  if (message.empty())
    message = std::string(what) + " answered " + std::to_string(result) +
              (result == DBXERR_NOTSUPPORTED ? " (not supported)" : "");
  throw EDbxError(message);
}

// One column as the cursor describes it.
struct TDbxColumn {
  uint16_t Number = 0;  // the cursor's 1-based number
  std::string Name;
  uint16_t Type = 0;  // logical type, fld...
  uint16_t SubType = 0;
  uint32_t Length = 0;  // characters of a fldZSTRING column
  int16_t Scale = 0;    // digits after the point of a fldBCD column
};

// One value of the current row. Which member holds it follows the column's
// type; the others keep whatever an earlier read left (a value is reused
// row after row, so that reading allocates only when a text grows).
struct TDbxValue {
  bool Null = true;
  // fldINT16, fldUINT16, fldINT32, fldINT64; fldBOOL (0 false); fldDATE (the
  // day number, 1 = 0001-01-01); fldTIME (milliseconds since midnight).
  int64_t Integer = 0;
  // fldFLOAT; fldTIMESTAMP (milliseconds on the fldDATE day scale).
  double Float = 0;
  TBcd Bcd{};             // fldBCD
  TSQLTimeStamp Stamp{};  // fldDATETIME
  std::string Bytes;      // fldZSTRING's characters; a fldBLOB's bytes, when read
  uint32_t BlobSize = 0;  // fldBLOB
  bool Known = true;      // false for a type the reader does not read (nothing read)
};

class TDbxColumnReader {
 public:
  // Describes every column of `cursor`, which must outlive the reader.
  // Throws EDbxError when the cursor refuses a description call.
  explicit TDbxColumnReader(const TDbxRef<ISQLCursor>& cursor);

  const std::vector<TDbxColumn>& Columns() const { return columns_; }

  // Moves to the next row; false after the last. Throws EDbxError when the
  // fetch fails.
  bool Next() const;
  // Reads column `index` (0-based in Columns()) of the current row into
  // `value`. A blob's size is always read, its bytes only with `blob_bytes`.
  // Throws EDbxError when the driver refuses the value.
  void Read(size_t index, TDbxValue& value, bool blob_bytes = true) const;

 private:
  const TDbxRef<ISQLCursor>& cursor_;
  std::vector<TDbxColumn> columns_;
};

}  // namespace quz
