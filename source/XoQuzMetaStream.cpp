// The metadata byte stream: memory streams, the elementary items, and each
// node class's record (docs/metadata-stream.md has the grammar). The format
// carries no header or checksum, so the reader checks every count, length,
// enumeration value and position before it trusts it; damage raises
// EQuzMetaStreamError. Restoring whole subtrees is TMetaClass's business.
#include "XoQuzMetaStream.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "Format.h"
#include "XoQuzMetaData.h"

namespace quz {

// ---------------------------------------------------------------- streams

size_t TMetaMemoryStream::Read(void* buffer, size_t count) {
  // A request past the end is cut to what remains and the shorter count returned, with no
  // exception. With 3 bytes left, asking for 8 copies 3 and returns 3; at the end it returns 0.
  // ReadBytes is what turns a shortage into an error.
  const size_t n = std::min(count, Remaining());
  if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

void TMetaMemoryStream::Write(const void* buffer, size_t count) {
  // Returning early keeps memcpy away from a buffer pointer that may be null when there is nothing
  // to write.
  if (count == 0) return;
  // At the end the bytes are appended; elsewhere they overwrite in place, and the buffer grows
  // only if the write runs past its end. With 10 bytes stored and the position at 8, writing 5
  // resizes to 13, replaces bytes 8 to 12 and leaves the position at 13.
  if (position_ == data_.size()) {
    data_.append(static_cast<const char*>(buffer), count);
  } else {
    if (position_ + count > data_.size()) data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, buffer, count);
  }
  position_ += count;
}

size_t TMetaBufferStream::Read(void* buffer, size_t count) {
  const size_t n = std::min(count, Remaining());
  if (n > 0) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  return n;
}

// Throws whatever the count, so even an empty write fails here, whereas the memory stream accepts
// one as a no-op.
void TMetaBufferStream::Write(const void*, size_t) {
  throw EQuzMetaStreamError("Metadata stream is read-only.");
}

// Writes the bare characters with no length in front, so ReadString cannot read them back;
// WriteString is the form that pairs with it.
void WriteText(TMetaStream& stream, std::string_view text) {
  stream.Write(text.data(), text.size());
}

// ---------------------------------------------------------- elementary items

namespace metastream {

void ReadBytes(TMetaStream& stream, void* buffer, size_t count) {
  // Position and remaining size are taken before the read, so the error reports where the item
  // began rather than where the read stopped.
  const size_t at = stream.Position();
  const size_t left = stream.Remaining();
  // Checking first means a shortage is reported with the stream still at the start of the item and
  // the buffer untouched.
  if (count > left) throw EQuzMetaStreamError(Format(msg::kMetaStreamEnds, count, at, left));
  // Covers a stream whose Read delivers less than its Remaining promised; by then the position may
  // already have moved.
  if (stream.Read(buffer, count) != count)
    throw EQuzMetaStreamError(Format(msg::kMetaStreamEnds, count, at, left));
}

namespace {

template <typename T>
T ReadLittleEndian(TMetaStream& stream) {
  // The value is assembled from single bytes, so the result does not depend on the byte order or
  // alignment rules of the machine.
  uint8_t bytes[sizeof(T)];
  ReadBytes(stream, bytes, sizeof(T));
  using U = std::make_unsigned_t<T>;
  U value = 0;
  // Runs from the last byte, the most significant, down to the first. Bytes 34 12 (hex) give 0x12
  // and then 0x1234. Accumulating in the unsigned type keeps negative values out of the shifts;
  // the final cast restores the sign, so FF FF read as int16_t becomes -1.
  for (size_t i = sizeof(T); i-- > 0;) value = static_cast<U>((value << 8) | bytes[i]);
  return static_cast<T>(value);
}

template <typename T>
void WriteLittleEndian(TMetaStream& stream, T value) {
  using U = std::make_unsigned_t<T>;
  // Converting to unsigned first makes the right shifts bring in zeros and gives negative values
  // their two's complement bytes: -2 as int16_t is written FE FF.
  U bits = static_cast<U>(value);
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) {
    bytes[i] = static_cast<uint8_t>(bits & 0xFF);
    bits = static_cast<U>(bits >> 8);
  }
  stream.Write(bytes, sizeof(T));
}

}  // namespace

int8_t ReadInt8(TMetaStream& stream) { return ReadLittleEndian<int8_t>(stream); }
uint8_t ReadUInt8(TMetaStream& stream) { return ReadLittleEndian<uint8_t>(stream); }
int16_t ReadInt16(TMetaStream& stream) { return ReadLittleEndian<int16_t>(stream); }
uint16_t ReadUInt16(TMetaStream& stream) { return ReadLittleEndian<uint16_t>(stream); }
int32_t ReadInt32(TMetaStream& stream) { return ReadLittleEndian<int32_t>(stream); }

bool ReadBoolean(TMetaStream& stream) {
  const size_t at = stream.Position();
  const uint8_t value = ReadUInt8(stream);
  // A byte other than 0 or 1 is treated as damage, not as true. The offset was taken before the
  // byte was read, so the message points at the byte itself.
  if (value > 1) BadValue("boolean", value, at);
  return value == 1;
}

std::string ReadString(TMetaStream& stream) {
  const size_t at = stream.Position();
  const int32_t length = ReadInt32(stream);
  if (length < 0) throw EQuzMetaStreamError(Format(msg::kMetaStreamBadLength, length, at));
  std::string text;
  if (length == 0) return text;
  // The length is compared with the bytes left before the string is resized, so a damaged prefix
  // cannot cause a huge allocation. A prefix of 10 with 6 bytes left fails here, and the reported
  // position is the one just after the prefix.
  if (static_cast<size_t>(length) > stream.Remaining())
    throw EQuzMetaStreamError(Format(msg::kMetaStreamEnds, static_cast<size_t>(length),
                                     stream.Position(), stream.Remaining()));
  text.resize(static_cast<size_t>(length));
  ReadBytes(stream, text.data(), text.size());
  return text;
}

int32_t ReadCount(TMetaStream& stream, size_t minItemSize) {
  const size_t at = stream.Position();
  const int32_t count = ReadInt32(stream);
  // Dividing the remaining bytes, instead of multiplying the count, avoids overflow. With 20 bytes
  // left after the count and a minimum item of 4 bytes, 5 passes and 6 is refused. minItemSize
  // must not be zero. Passing is no proof that the items fit, since they may be larger than the
  // minimum.
  if (count < 0 || static_cast<size_t>(count) > stream.Remaining() / minItemSize)
    throw EQuzMetaStreamError(Format(msg::kMetaStreamBadCount, count, at));
  return count;
}

void WriteInt8(TMetaStream& stream, int8_t value) { WriteLittleEndian(stream, value); }
void WriteUInt8(TMetaStream& stream, uint8_t value) { WriteLittleEndian(stream, value); }
void WriteInt16(TMetaStream& stream, int16_t value) { WriteLittleEndian(stream, value); }
void WriteUInt16(TMetaStream& stream, uint16_t value) { WriteLittleEndian(stream, value); }
void WriteInt32(TMetaStream& stream, int32_t value) { WriteLittleEndian(stream, value); }
void WriteBoolean(TMetaStream& stream, bool value) { WriteUInt8(stream, value ? 1 : 0); }

// A four-byte length and then the raw bytes, without a terminator, so embedded zero bytes survive.
// An empty string takes four zero bytes.
void WriteString(TMetaStream& stream, std::string_view value) {
  WriteInt32(stream, static_cast<int32_t>(value.size()));
  stream.Write(value.data(), value.size());
}

// Does not return normally. Callers rely on that: they go on to use the value as if it were in
// range.
void BadValue(const char* what, int32_t value, size_t offset) {
  throw EQuzMetaStreamError(Format(msg::kMetaStreamBadValue, what, value, offset));
}

}  // namespace metastream

using namespace metastream;

namespace {

// A one-byte enumeration with values 0 .. last.
template <typename E>
E ReadEnum8(TMetaStream& stream, const char* what, int last) {
  const size_t at = stream.Position();
  const int8_t value = ReadInt8(stream);
  // The byte is read as signed, so 0x80 to 0xFF arrive negative and need the lower check; `last`
  // itself is a legal value.
  if (value < 0 || value > last) BadValue(what, value, at);
  return static_cast<E>(value);
}

// int32 positions into a list, each at least 0 (the upper bound is checked
// once the lists they point into are complete).
void ReadPositions(TMetaStream& stream, std::vector<int32_t>& positions, int32_t count,
                   const char* what) {
  // Replaces what the vector held, and a count of 0 empties it. Memory is allocated here from the
  // count, so callers must have passed it through ReadCount first.
  positions.assign(static_cast<size_t>(count), 0);
  for (int32_t& position : positions) {
    const size_t at = stream.Position();
    position = ReadInt32(stream);
    if (position < 0) BadValue(what, position, at);
  }
}

// Writes no count of its own; the caller must have written it earlier in the record, or
// ReadPositions would not know how many to take.
void WritePositions(TMetaStream& stream, const std::vector<int32_t>& positions) {
  for (int32_t position : positions) WriteInt32(stream, position);
}

// Names the node rather than a stream offset, because these checks run after reading, when the
// offset of the bad item is no longer known.
[[noreturn]] void BadPosition(const char* what, int32_t position, const TMetaNode& node) {
  throw EQuzMetaStreamError(Format(msg::kMetaStreamBadPosition, what, position, node.Name.c_str()));
}

// A key has at most as many columns as FieldCount can count.
constexpr int32_t kMaxKeyColumns = 0xFFFF;

}  // namespace

// ---------------------------------------------------------------- TMetaNode

void TMetaNode::WriteToStream(TMetaStream& stream) const { WriteChildLists(stream); }

void TMetaNode::WriteChildLists(TMetaStream& stream) const {
  // An empty list still writes its count of 0. Lists carry no tag, so their order in lists_ is
  // part of the format, and skipping or reordering one would make a reader take later bytes for
  // the wrong list.
  for (const TChildList& list : lists_) {
    WriteInt32(stream, static_cast<int32_t>(list.Items.size()));
    // Depth first: a child's record, including the lists it appends through
    // TMetaNode::WriteToStream, is complete before its next sibling starts. An exception from a
    // child leaves the counts and records already written in the stream, so that output is
    // incomplete.
    for (const TMetaNode* child : list.Items) child->WriteToStream(stream);
  }
}

// ------------------------------------------------------------ named nodes

void TMetaDataBase::ReadFromStream(TMetaStream& stream) { Name = ReadString(stream); }
void TMetaDataBase::WriteToStream(TMetaStream& stream) const {
  WriteString(stream, Name);
  // The child lists must come last: ReadFromStream takes just the node's own items and leaves the
  // stream at the first list's count. The same order holds for tables, views, procedures and
  // external functions.
  TMetaNode::WriteToStream(stream);
}

void TMetaTable::ReadFromStream(TMetaStream& stream) { Name = ReadString(stream); }
void TMetaTable::WriteToStream(TMetaStream& stream) const {
  WriteString(stream, Name);
  TMetaNode::WriteToStream(stream);
}

void TMetaView::ReadFromStream(TMetaStream& stream) {
  Name = ReadString(stream);
  Source = ReadString(stream);
}
void TMetaView::WriteToStream(TMetaStream& stream) const {
  WriteString(stream, Name);
  WriteString(stream, Source);
  TMetaNode::WriteToStream(stream);
}

void TMetaProcedure::ReadFromStream(TMetaStream& stream) {
  Name = ReadString(stream);
  Source = ReadString(stream);
}
void TMetaProcedure::WriteToStream(TMetaStream& stream) const {
  WriteString(stream, Name);
  WriteString(stream, Source);
  TMetaNode::WriteToStream(stream);
}

// Items have no tags or sizes, so this order and these widths must match WriteToStream exactly; a
// change on one side shifts whatever is read afterwards.
void TMetaUDF::ReadFromStream(TMetaStream& stream) {
  Name = ReadString(stream);
  Module = ReadString(stream);
  Entry = ReadString(stream);
  ReturnArgument = ReadInt16(stream);
}
void TMetaUDF::WriteToStream(TMetaStream& stream) const {
  WriteString(stream, Name);
  WriteString(stream, Module);
  WriteString(stream, Entry);
  WriteInt16(stream, ReturnArgument);
  TMetaNode::WriteToStream(stream);
}

void TMetaException::ReadFromStream(TMetaStream& stream) {
  Name = ReadString(stream);
  Message = ReadString(stream);
  Number = ReadInt32(stream);
}
// The record ends with the number: unlike a table or view, no child lists are appended. Roles,
// generators, checks and triggers end the same way.
void TMetaException::WriteToStream(TMetaStream& stream) const {
  WriteString(stream, Name);
  WriteString(stream, Message);
  WriteInt32(stream, Number);
}

void TMetaRole::ReadFromStream(TMetaStream& stream) {
  Name = ReadString(stream);
  OwnerName = ReadString(stream);
}
void TMetaRole::WriteToStream(TMetaStream& stream) const {
  WriteString(stream, Name);
  WriteString(stream, OwnerName);
}

void TMetaGenerator::ReadFromStream(TMetaStream& stream) {
  Name = ReadString(stream);
  // Read as signed 32 bits, the range WriteToStream admits, so a negative value keeps its sign.
  Value = ReadInt32(stream);
}
void TMetaGenerator::WriteToStream(TMetaStream& stream) const {
  // The stored format has 32 bits for the value, and others read it: a wider
  // value is refused before anything of the record is written, never cut
  // (a replayed cut value would rewind the generator).
  if (Value < INT32_MIN || Value > INT32_MAX)
    throw EQuzMetaStreamError(
        Format(msg::kMetaStreamValueTooWide, Name.c_str(), static_cast<long long>(Value)));
  WriteString(stream, Name);
  WriteInt32(stream, static_cast<int32_t>(Value));
}

void TMetaCheck::ReadFromStream(TMetaStream& stream) {
  Name = ReadString(stream);
  Constraint = ReadString(stream);
}
void TMetaCheck::WriteToStream(TMetaStream& stream) const {
  WriteString(stream, Name);
  WriteString(stream, Constraint);
}

void TMetaTrigger::ReadFromStream(TMetaStream& stream) {
  Name = ReadString(stream);
  Prefix = ReadEnum8<TTriggerTime>(stream, "trigger time", trAfter);
  const size_t at = stream.Position();
  const int8_t events = ReadInt8(stream);
  // Three event bits are allowed: 5 (binary 101) passes and 8 is refused. A byte of 0x80 or more
  // is sign-extended to a negative int and fails the mask as well. 0, no event at all, is
  // accepted.
  if (events & ~0x07) BadValue("trigger events", events, at);
  Suffix = TTriggerEvents::FromByte(static_cast<uint8_t>(events));
  Position = ReadInt16(stream);
  Active = ReadBoolean(stream);
  Source = ReadString(stream);
}
void TMetaTrigger::WriteToStream(TMetaStream& stream) const {
  WriteString(stream, Name);
  WriteInt8(stream, static_cast<int8_t>(Prefix));
  WriteInt8(stream, static_cast<int8_t>(Suffix.Bits()));
  WriteInt16(stream, Position);
  WriteBoolean(stream, Active);
  WriteString(stream, Source);
}

// ---------------------------------------------------------------- fields

void TMetaBaseField::ReadFieldRecord(TMetaStream& stream) {
  Name = ReadString(stream);
  const size_t at = stream.Position();
  const int32_t type = ReadInt32(stream);
  // Must precede the cast and the switch, because the type decides which bytes follow; an unknown
  // type would leave the rest of the record unreadable.
  if (type < 0 || type >= kMetaFieldTypeCount) BadValue("field type", type, at);
  FieldType = static_cast<TMetaFieldType>(type);
  // A group the type does not call for is absent; its attributes reset.
  // BytesPerCharacter keeps what the node was created with.
  Scale = 0;
  Precision = 0;
  Length = 0;
  CharSet.clear();
  SegmentLength = 0;
  SubType = 0;
  // These groups mirror the switch in WriteFieldRecord. A type that gains attributes needs its
  // case in both, with the same order and widths.
  switch (FieldType) {
    case mftNumeric:
      Scale = ReadUInt16(stream);
      Precision = ReadInt16(stream);
      break;
    case mftChar:
    case mftVarchar:
    case mftCstring:
      Length = ReadInt16(stream);
      CharSet = ReadString(stream);
      BytesPerCharacter = ReadInt16(stream);
      break;
    case mftBlob:
      SegmentLength = ReadInt16(stream);
      SubType = ReadInt16(stream);
      break;
    // Other types add nothing after the type code, so the next item in the stream follows
    // directly.
    default:
      break;
  }
}

// The size depends on the type: a numeric field named ID takes 6 bytes of name, 4 of type and 2
// each of scale and precision, 14 in total. Subclasses put their own items after this shared part.
void TMetaBaseField::WriteFieldRecord(TMetaStream& stream) const {
  WriteString(stream, Name);
  WriteInt32(stream, static_cast<int32_t>(FieldType));
  switch (FieldType) {
    case mftNumeric:
      WriteUInt16(stream, Scale);
      WriteInt16(stream, Precision);
      break;
    case mftChar:
    case mftVarchar:
    case mftCstring:
      WriteInt16(stream, Length);
      WriteString(stream, CharSet);
      WriteInt16(stream, BytesPerCharacter);
      break;
    case mftBlob:
      WriteInt16(stream, SegmentLength);
      WriteInt16(stream, SubType);
      break;
    default:
      break;
  }
}

void TMetaBaseField::ReadFromStream(TMetaStream& stream) { ReadFieldRecord(stream); }
void TMetaBaseField::WriteToStream(TMetaStream& stream) const { WriteFieldRecord(stream); }

void TMetaTableField::ReadFromStream(TMetaStream& stream) {
  ReadFieldRecord(stream);
  DefaultValue = ReadString(stream);
  NotNull = ReadBoolean(stream);
  const size_t at = stream.Position();
  DomainIndex = ReadInt32(stream);
  // -1 is accepted and points at no domain. The upper bound has to wait for
  // TMetaDataBase::CheckRestored, when the number of domains is known.
  if (DomainIndex < -1) BadValue("domain position", DomainIndex, at);
}
void TMetaTableField::WriteToStream(TMetaStream& stream) const {
  WriteFieldRecord(stream);
  WriteString(stream, DefaultValue);
  WriteBoolean(stream, NotNull);
  WriteInt32(stream, DomainIndex);
}

void TMetaUDFField::ReadFromStream(TMetaStream& stream) {
  ReadFieldRecord(stream);
  Position = ReadInt16(stream);
  Mechanism = ReadInt16(stream);
}
void TMetaUDFField::WriteToStream(TMetaStream& stream) const {
  WriteFieldRecord(stream);
  WriteInt16(stream, Position);
  WriteInt16(stream, Mechanism);
}

// ----------------------------------------------------------- constraints

void TMetaConstraint::ReadConstraintRecord(TMetaStream& stream) {
  const size_t at = stream.Position();
  // Four bytes per column is a lower bound, as the name also has to fit; ReadString and
  // ReadPositions catch a stream that ends too soon.
  const int32_t count = ReadCount(stream, sizeof(int32_t));
  if (count > kMaxKeyColumns) BadValue("column count", count, at);
  // A constraint with no columns stores no name.
  Name.clear();
  FieldIndexes.clear();
  // The stream now stands just after the count, which is where a subclass expects its own items.
  if (count == 0) return;
  Name = ReadString(stream);
  ReadPositions(stream, FieldIndexes, count, "column position");
}

void TMetaConstraint::WriteConstraintRecord(TMetaStream& stream) const {
  WriteInt32(stream, static_cast<int32_t>(FieldIndexes.size()));
  if (FieldIndexes.empty()) return;
  WriteString(stream, Name);
  WritePositions(stream, FieldIndexes);
}

void TMetaConstraint::ReadFromStream(TMetaStream& stream) { ReadConstraintRecord(stream); }
void TMetaConstraint::WriteToStream(TMetaStream& stream) const { WriteConstraintRecord(stream); }

void TMetaIndex::ReadFromStream(TMetaStream& stream) {
  ReadConstraintRecord(stream);
  Unique = ReadBoolean(stream);
  Active = ReadBoolean(stream);
  Ascending = ReadBoolean(stream);
}
// The three flags are written even when the constraint part is nothing but a zero count, so an
// index without columns takes 4 + 3 = 7 bytes.
void TMetaIndex::WriteToStream(TMetaStream& stream) const {
  WriteConstraintRecord(stream);
  WriteBoolean(stream, Unique);
  WriteBoolean(stream, Active);
  WriteBoolean(stream, Ascending);
}

void TMetaForeign::ReadFromStream(TMetaStream& stream) {
  ReadConstraintRecord(stream);
  size_t at = stream.Position();
  ForTableIndex = ReadInt32(stream);
  // A loaded foreign key always references a table (its DDL names it).
  if (ForTableIndex < 0) BadValue("table position", ForTableIndex, at);
  DeleteRule = ReadEnum8<TReferentialAction>(stream, "delete rule", frSetDefault);
  UpdateRule = ReadEnum8<TReferentialAction>(stream, "update rule", frSetDefault);
  // Taken again so that a bad count is reported at its own offset, not at that of the table
  // position.
  at = stream.Position();
  const int32_t count = ReadCount(stream, sizeof(int32_t));
  if (count > kMaxKeyColumns) BadValue("column count", count, at);
  ReadPositions(stream, ForFieldIndexes, count, "referenced column position");
}
void TMetaForeign::WriteToStream(TMetaStream& stream) const {
  WriteConstraintRecord(stream);
  WriteInt32(stream, ForTableIndex);
  WriteInt8(stream, static_cast<int8_t>(DeleteRule));
  WriteInt8(stream, static_cast<int8_t>(UpdateRule));
  // The referenced columns have their own count, separate from the key's own columns, and it is
  // written even when 0.
  WriteInt32(stream, static_cast<int32_t>(ForFieldIndexes.size()));
  WritePositions(stream, ForFieldIndexes);
}

// ------------------------------------------------- positions after restore

void TMetaTable::CheckRestored() const {
  // The column list comes first, so every key's columns can be checked once
  // the table is complete.
  const int fields = FieldCount();
  for (int list : {OIDPrimary, OIDForeign, OIDUnique, OIDIndex}) {
    for (int i = 0, n = ChildCount(list); i < n; ++i) {
      // The unchecked cast relies on these four lists holding nothing but TMetaConstraint and
      // classes derived from it.
      auto key = static_cast<const TMetaConstraint*>(Child(list, i));
      // The lower bound was enforced by ReadPositions, so the upper one is enough: in a table of 3
      // columns, 0 to 2 pass and 3 is refused.
      for (int32_t position : key->FieldIndexes)
        if (position >= fields) BadPosition("column position", position, *key);
    }
  }
}

void TMetaDataBase::CheckRestored() const {
  // Domain and referenced-table positions point into root lists, and a
  // foreign key may reference a table restored after its own.
  const int domains = DomainCount();
  auto checkDomain = [domains](const TMetaTableField& field) {
    // A DomainIndex of -1 is below any domain count and passes, even in a database without
    // domains.
    if (field.DomainIndex >= domains) BadPosition("domain position", field.DomainIndex, field);
  };
  // Domains are themselves table fields with a DomainIndex in their record, so they get the same
  // check as columns.
  for (int i = 0; i < domains; ++i) checkDomain(*Domain(i));
  const int tables = TableCount();
  for (int t = 0; t < tables; ++t) {
    const TMetaTable& table = *Table(t);
    for (int f = 0, n = table.FieldCount(); f < n; ++f) checkDomain(*table.Field(f));
    for (int k = 0, n = table.ForeignCount(); k < n; ++k) {
      const TMetaForeign& key = *table.Foreign(k);
      // Must come before the next statement, which uses this position to fetch the referenced
      // table.
      if (key.ForTableIndex >= tables) BadPosition("table position", key.ForTableIndex, key);
      const int referenced = Table(key.ForTableIndex)->FieldCount();
      // These positions count columns of the referenced table, not of the table that owns the key;
      // the key's own columns are checked in TMetaTable::CheckRestored.
      for (int32_t position : key.ForFieldIndexes)
        if (position >= referenced) BadPosition("referenced column position", position, key);
    }
  }
}

}  // namespace quz
