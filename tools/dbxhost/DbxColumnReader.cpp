// Describing a cursor's columns and reading their values through its slots.
#include "DbxColumnReader.h"

#include <algorithm>
#include <cstring>

namespace quz {

TDbxColumnReader::TDbxColumnReader(const TDbxRef<ISQLCursor>& cursor) : cursor_(cursor) {
  uint16_t count = 0;
  DbxCheck(cursor_.Call(&ISQLCursorSlots::getColumnCount, &count), cursor_, "getColumnCount");
  // Sized once before the loop, so the references taken to its elements stay valid while the
  // columns are filled in.
  columns_.resize(count);
  std::vector<char> name;
  for (uint16_t n = 1; n <= count; ++n) {
    TDbxColumn& column = columns_[n - 1];
    // The driver counts columns from 1 while the vector counts from 0, so column 1 is stored at
    // index 0.
    column.Number = n;
    uint16_t name_length = 0;
    DbxCheck(cursor_.Call(&ISQLCursorSlots::getColumnNameLength, n, &name_length), cursor_,
             "getColumnNameLength");
    // Room for a driver that counts the name without its terminating zero,
    // or not at all.
    name.assign(std::max<size_t>(name_length, 32) + 1, '\0');
    DbxCheck(cursor_.Call(&ISQLCursorSlots::getColumnName, n, name.data()), cursor_,
             "getColumnName");
    // The scan is bounded by the buffer, whatever length the driver reported.
    column.Name.assign(name.data(), strnlen(name.data(), name.size()));
    DbxCheck(cursor_.Call(&ISQLCursorSlots::getColumnType, n, &column.Type, &column.SubType),
             cursor_, "getColumnType");
    // The length is needed for strings alone: Read sizes its buffer from it. A length of 20 gives
    // 22 bytes there.
    if (column.Type == fldZSTRING)
      DbxCheck(cursor_.Call(&ISQLCursorSlots::getColumnLength, n, &column.Length), cursor_,
               "getColumnLength");
    if (column.Type == fldBCD)
      DbxCheck(cursor_.Call(&ISQLCursorSlots::getColumnScale, n, &column.Scale), cursor_,
               "getColumnScale");
  }
}

// The end of the rows is an ordinary result, so it is singled out before DbxCheck sees the code.
// Read belongs after a call that returned true.
bool TDbxColumnReader::Next() const {
  const SQLResult result = cursor_.Call(&ISQLCursorSlots::next);
  if (result == DBXERR_EOF) return false;
  DbxCheck(result, cursor_, "next");
  return true;
}

// The index counts from 0. The value may be reused from row to row: just the members that suit the
// column's type are written, so the others can still hold an earlier column's data, and the caller
// must go by the type, Known and Null.
void TDbxColumnReader::Read(size_t index, TDbxValue& value, bool blob_bytes) const {
  const TDbxColumn& column = columns_[index];
  const uint16_t n = column.Number;
  int32_t blank = 0;
  value.Known = true;
  // Each getter copies the value in the column's own form into `target`.
  const auto get = [&](auto slot, void* target) {
    DbxCheck(cursor_.Call(slot, n, target, &blank), cursor_, "reading a value");
  };
  switch (column.Type) {
    case fldZSTRING: {
      // The characters and their terminating zero, with one byte to spare;
      // the string keeps its room from row to row.
      value.Bytes.assign(static_cast<size_t>(column.Length) + 2, '\0');
      get(&ISQLCursorSlots::getString, value.Bytes.data());
      value.Bytes.resize(strnlen(value.Bytes.data(), value.Bytes.size()));
      break;
    }
    case fldINT16:
    case fldBOOL: {
      int16_t number = 0;
      get(&ISQLCursorSlots::getShort, &number);
      value.Integer = number;
      break;
    }
    // The same slot as for signed numbers, but read into an unsigned variable: the bits FFFF
    // become 65535 here, where fldINT16 would give -1.
    case fldUINT16: {
      uint16_t number = 0;
      get(&ISQLCursorSlots::getShort, &number);
      value.Integer = number;
      break;
    }
    case fldINT32: {
      int32_t number = 0;
      get(&ISQLCursorSlots::getLong, &number);
      value.Integer = number;
      break;
    }
    case fldINT64: {
      // dbExpress has no getter of its own for 64 bits: the value's eight
      // bytes come as they are.
      int64_t number = 0;
      get(&ISQLCursorSlots::getBytes, &number);
      value.Integer = number;
      break;
    }
    case fldDATE: {
      int32_t day = 0;
      get(&ISQLCursorSlots::getDate, &day);
      value.Integer = day;
      break;
    }
    case fldTIME: {
      uint32_t milliseconds = 0;
      get(&ISQLCursorSlots::getTime, &milliseconds);
      value.Integer = milliseconds;
      break;
    }
    case fldFLOAT:
      get(&ISQLCursorSlots::getDouble, &value.Float);
      break;
    case fldTIMESTAMP:
      get(&ISQLCursorSlots::getDouble, &value.Float);
      break;
    case fldBCD:
      value.Bcd = TBcd{};
      get(&ISQLCursorSlots::getBcd, &value.Bcd);
      break;
    case fldDATETIME:
      value.Stamp = TSQLTimeStamp{};
      get(&ISQLCursorSlots::getTimeStamp, &value.Stamp);
      break;
    // The size is fetched even when the caller does not want the bytes. Bytes is cleared first, so
    // a NULL, empty or unrequested blob leaves no content from the previous row.
    case fldBLOB: {
      value.BlobSize = 0;
      value.Bytes.clear();
      DbxCheck(cursor_.Call(&ISQLCursorSlots::getBlobSize, n, &value.BlobSize, &blank), cursor_,
               "getBlobSize");
      // The bytes are requested after the size call has shown a value that is neither NULL nor
      // empty, and the buffer is given exactly that size.
      if (blank == 0 && blob_bytes && value.BlobSize > 0) {
        value.Bytes.resize(value.BlobSize);
        DbxCheck(
            cursor_.Call(&ISQLCursorSlots::getBlob, n, value.Bytes.data(), &blank, value.BlobSize),
            cursor_, "getBlob");
      }
      break;
    }
    // No getter runs for an unlisted type, so blank stays 0 and the value ends up as not Known and
    // not Null.
    default:
      value.Known = false;
      break;
  }
  // Set after the getter has filled in the flag. For a NULL the number or text above carries no
  // meaning, so Null has to be tested first.
  value.Null = blank != 0;
}

}  // namespace quz
