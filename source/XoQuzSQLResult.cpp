// The row buffer layout, the store of fetched rows and the blob slots of
// TSQLResult, and the block allocator TMemoryPool behind the store.
#include "XoQuzSQLResult.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Exception.h"
#include "Format.h"
#include "XoQuzErrors.h"
#include "XoQuzSQLDAImpl.h"

namespace quz {

using namespace detail;

namespace {
[[noreturn]] void ListIndexError(long long index) {
  throw EListError(Format("List index out of bounds (%lld)", index));
}
}  // namespace

// ---- TMemoryPool -------------------------------------------------------------

TMemoryPool::TMemoryPool(uint32_t SlotSize, uint32_t SlotsPerBlock) {
  // An item must hold the free-list link.
  FSlotSize = std::max<uint32_t>({SlotSize, 6u, static_cast<uint32_t>(sizeof(char*))});
  // A block always holds at least one slot, even for a zero request or a row
  // wider than a block.
  uint64_t slots = std::max<uint32_t>(SlotsPerBlock, 1u);
  // Two bytes in front of the item hold the slot's number. A 64-bit build asked for a 4-byte slot
  // gets an 8-byte item, since the link needs that much, and a stride of 10.
  const uint64_t stride = uint64_t{FSlotSize} + 2;
  if (slots * stride > kBlockSlotBytes) slots = std::max<uint64_t>(kBlockSlotBytes / stride, 1);
  FSlotsPerBlock = static_cast<uint32_t>(slots);
  FBlockBytes = static_cast<uint32_t>(slots * stride + kBlockHeader);
}

// Walks the chain of blocks through the link at the start of each one, reading it before the block
// is freed. Blob buffers that items point to are not touched here, so their owner must free them
// first.
TMemoryPool::~TMemoryPool() {
  char* block = FFirstBlock;
  while (block != nullptr) {
    char* next = Load<char*>(block);
    std::free(block);
    block = next;
  }
}

// Links the new block in front of the chain, then pushes its slots onto the free list. A failed
// malloc throws before any member changes, so the pool stays as it was.
void TMemoryPool::NewBlock() {
  char* block = static_cast<char*>(std::malloc(FBlockBytes));
  if (block == nullptr) throw std::bad_alloc();
  Store<char*>(block, FFirstBlock);
  Store<uint32_t>(block + sizeof(char*), FSlotsPerBlock);
  FFirstBlock = block;
  ++FBlockCount;
  const uint32_t stride = FSlotSize + 2;
  for (uint32_t j = 0; j < FSlotsPerBlock; ++j) {
    char* slot = block + kBlockHeader + size_t{j} * stride;
    // The slot's number in its block; kept for the layout, never read back.
    Store<uint16_t>(slot, static_cast<uint16_t>(j));
    // Items start two bytes into the slot and strides can be any size, so pointers here may be
    // unaligned; that is why they go through Load and Store.
    char* item = slot + 2;
    Store<char*>(item, FFreeList);
    FFreeList = item;  // the last slot ends up first in the list
  }
}

// Pops the head of the free list and records it in FItems, whose order gives the row numbers
// whatever the addresses are. The item is not cleared: it still starts with the old link until the
// caller fills it.
char* TMemoryPool::TakeSlot() {
  if (FFreeList == nullptr) NewBlock();
  char* item = FFreeList;
  FFreeList = Load<char*>(item);
  FItems.push_back(item);
  return item;
}

char* TMemoryPool::Items(size_t Index) const {
  if (Index >= FItems.size()) ListIndexError(static_cast<long long>(Index));
  return FItems[Index];
}

// ---- TSQLResult --------------------------------------------------------------

TSQLResult::TSQLResult(int Fields, bool CachedFetch, bool FetchBlobs, uint32_t BufferChunks)
    : FCachedFetch(CachedFetch), FFetchBlobs(FetchBlobs), FBufferChunks(BufferChunks) {
  SetAreaSize(std::max(Fields, 0));
}

// The row buffer has to go last, because both cleanup calls read or write blob slots inside it.
TSQLResult::~TSQLResult() {
  ClearStoredRows();
  FreeOwnedSlots();
  std::free(FXSQLDA);
  std::free(FRowBuffer);
}

// Resizes the descriptor area and keeps the descriptors that fit. Growing from 3 to 5 zeroes
// descriptors 3 and 4; shrinking zeroes nothing.
void TSQLResult::SetAreaSize(int N) {
  // New descriptors are described anew; their types are known again at the
  // next layout.
  FColumnTypes.clear();
  if (N > 32767) throw Exception(Format(msg::kIndexOutOfBound, N));
  const int old = FXSQLDA == nullptr ? 0 : std::max<int>(FXSQLDA->sqln, 0);
  // XSQLDA already contains one XSQLVAR, so the length computed for zero descriptors would be
  // smaller than the struct itself.
  const size_t bytes = std::max(XSQLDA_LENGTH(static_cast<size_t>(N)), sizeof(XSQLDA));
  // The result goes to a local first: when realloc fails, FXSQLDA still points to the old area and
  // the destructor can free it.
  void* area = std::realloc(FXSQLDA, bytes);
  if (area == nullptr) throw std::bad_alloc();
  if (FXSQLDA == nullptr) std::memset(area, 0, bytes);
  FXSQLDA = static_cast<XSQLDA*>(area);
  if (N > old)
    std::memset(&FXSQLDA->sqlvar[0] + old, 0, static_cast<size_t>(N - old) * sizeof(XSQLVAR));
  FXSQLDA->version = SQLDA_CURRENT_VERSION;
  FXSQLDA->sqln = static_cast<int16_t>(N);
  FXSQLDA->sqld = static_cast<int16_t>(N);
}

void TSQLResult::ResizeDescriptors(int N) { SetAreaSize(std::max(N, 1)); }

// Works in two passes: offsets are collected first, and the descriptors get their pointers only
// after realloc, which may move the buffer. Values are packed without alignment, and the blob
// slots follow the last column.
void TSQLResult::LayOutRowBuffer() {
  // Stored rows have the old width; they cannot outlive a new layout.
  ClearStoredRows();
  FreeOwnedSlots();
  FBlobColumns.clear();
  const uint16_t count = FieldCount();
  std::vector<uint32_t> valueAt(count), indicatorAt(count);
  uint64_t length = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const XSQLVAR& v = Var(i);
    valueAt[i] = static_cast<uint32_t>(length);
    // A VARYING value carries a 2-byte length before its text. A nullable one with sqllen 10 at
    // offset 0 takes 12 bytes, its indicator sits at 12, and the next column starts at 14.
    length += static_cast<uint64_t>(std::max<int16_t>(v.sqllen, 0)) +
              ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
    // The low bit of sqltype marks a nullable column; a column without it gets no indicator and a
    // null sqlind.
    if (v.sqltype & 1) {
      indicatorAt[i] = static_cast<uint32_t>(length);
      length += 2;
    }
    if (FFetchBlobs && (v.sqltype & ~1) == SQL_BLOB) FBlobColumns.push_back(i);
  }
  FColumnTypes.resize(count);
  for (uint16_t i = 0; i < count; ++i)
    FColumnTypes[i] = FieldTypeOf(Var(i).sqltype, Var(i).sqlscale);
  length += uint64_t{kBlobSlotBytes} * FBlobColumns.size();
  FRowBufferLength = static_cast<uint32_t>(length);
  char* buffer = static_cast<char*>(std::realloc(FRowBuffer, std::max<size_t>(length, 1)));
  if (buffer == nullptr) throw std::bad_alloc();
  FRowBuffer = buffer;
  // Zeroing makes the blob slots start as size 0 with a null buffer, which the readers and the
  // freeing code take as empty.
  std::memset(FRowBuffer, 0, std::max<size_t>(length, 1));
  FBlobSlots = FRowBuffer + FRowBufferLength - kBlobSlotBytes * FBlobColumns.size();
  FSlotOwned.assign(FBlobColumns.size(), false);
  for (uint16_t i = 0; i < count; ++i) {
    XSQLVAR& v = Var(i);
    v.sqldata = FRowBuffer + valueAt[i];
    v.sqlind = (v.sqltype & 1) ? reinterpret_cast<int16_t*>(FRowBuffer + indicatorAt[i]) : nullptr;
  }
}

// Row may be the row buffer or a stored item: both have the same layout, so the offset measured in
// the row buffer holds for either.
char* TSQLResult::SlotAddress(const char* Row, uint16_t Slot) const {
  const size_t offset =
      static_cast<size_t>(FBlobSlots - FRowBuffer) + size_t{Slot} * kBlobSlotBytes;
  return const_cast<char*>(Row) + offset;
}

void TSQLResult::ReadSlot(const char* Row, uint16_t Slot, uint32_t& Size, char*& Buffer) const {
  const char* p = SlotAddress(Row, Slot);
  Size = Load<uint32_t>(p);
  Buffer = Load<char*>(p + 4);
}

void TSQLResult::WriteSlot(char* Row, uint16_t Slot, uint32_t Size, char* Buffer) {
  char* p = SlotAddress(Row, Slot);
  Store<uint32_t>(p, Size);
  Store<char*>(p + 4, Buffer);
}

// Frees the blob buffers that belong to the row buffer alone. Slots not marked as owned share
// their buffer with a stored row and are skipped; freed slots are blanked so that a second call
// does nothing.
void TSQLResult::FreeOwnedSlots() {
  for (uint16_t k = 0; k < FSlotOwned.size(); ++k) {
    if (!FSlotOwned[k]) continue;
    uint32_t size = 0;
    char* buffer = nullptr;
    ReadSlot(FRowBuffer, k, size, buffer);
    FreeBlobBuffer(buffer);
    WriteSlot(FRowBuffer, k, 0, nullptr);
    FSlotOwned[k] = false;
  }
}

void TSQLResult::ForgetBorrowedSlots() {
  // Slots of the current row that point into stored rows' buffers.
  for (uint16_t k = 0; k < FSlotOwned.size(); ++k)
    if (!FSlotOwned[k]) WriteSlot(FRowBuffer, k, 0, nullptr);
}

// Copies the row as raw bytes, so afterwards the stored item and the row buffer hold the same blob
// pointers. The ownership flags are dropped only after TakeSlot has succeeded; if it throws, the
// row buffer still owns its blobs.
void TSQLResult::StoreCurrentRow() {
  if (FRowBuffer == nullptr) LayOutRowBuffer();
  // The pool is made on first use because its slot size is the row length, known only once the
  // buffer is laid out.
  if (FPool == nullptr) FPool = new TMemoryPool(FRowBufferLength, FBufferChunks);
  char* item = FPool->TakeSlot();
  std::memcpy(item, FRowBuffer, FRowBufferLength);
  // The stored copy owns the blob buffers from now on.
  std::fill(FSlotOwned.begin(), FSlotOwned.end(), false);
  FCurrentRow = static_cast<int32_t>(FPool->Count()) - 1;
}

// Blob buffers go before the pool, since the pointers to them live in the pool's items. Blobs of a
// fetched but unstored row stay with the row buffer.
void TSQLResult::ClearStoredRows() {
  FAtEnd = false;
  if (FPool == nullptr) return;
  if (FFetchBlobs)
    for (int32_t row = 0; row < StoredRowCount(); ++row) FreeRowBlobs(row);
  if (FRowBuffer != nullptr) ForgetBorrowedSlots();
  delete FPool;
  FPool = nullptr;
  FCurrentRow = -1;
}

void TSQLResult::SelectStoredRow(int32_t Index) {
  if (Index == CurrentRow()) return;
  if (Index < 0 || Index >= StoredRowCount()) ListIndexError(Index);
  // A fetched row that was never stored still owns its blob buffers.
  FreeOwnedSlots();
  // The descriptors point into the row buffer, so overwriting its bytes is enough to make them
  // show the chosen row. Its blob slots are now borrowed from the store, with their owned flags
  // already false.
  std::memcpy(FRowBuffer, FPool->Items(static_cast<size_t>(Index)), FRowBufferLength);
  FCurrentRow = Index;
}

// The row itself stays in the store with empty blob slots, so freeing it again is harmless.
void TSQLResult::FreeRowBlobs(int32_t Row) {
  if (Row < 0 || Row >= StoredRowCount()) ListIndexError(Row);
  char* row = FPool->Items(static_cast<size_t>(Row));
  for (uint16_t k = 0; k < FBlobColumns.size(); ++k) {
    uint32_t size = 0;
    char* buffer = nullptr;
    ReadSlot(row, k, size, buffer);
    if (size != 0) FreeBlobBuffer(buffer);
    WriteSlot(row, k, 0, nullptr);
  }
  // The row buffer holds copies of the pointers just freed and would otherwise keep them dangling.
  if (Row == FCurrentRow && FRowBuffer != nullptr) ForgetBorrowedSlots();
}

// Slots are numbered by blob column, not by field: with blobs in fields 1 and 3, field 3 has slot
// 1. Throws when blob fetching is off or the field is no blob column.
uint16_t TSQLResult::BlobSlotOf(uint16_t Index) const {
  CheckIndex(Index);
  if (!FFetchBlobs) throw Exception(msg::kFetchBlobNotSet);
  const auto it = std::find(FBlobColumns.begin(), FBlobColumns.end(), Index);
  if (it == FBlobColumns.end()) throw Exception(Format(msg::kBlobFieldNumNotFound, Index));
  return static_cast<uint16_t>(it - FBlobColumns.begin());
}

char* TSQLResult::AllocBlobBuffer(uint32_t Size) {
  // One byte is requested for size 0, because malloc(0) may return null, which would look like a
  // failure here.
  char* buffer = static_cast<char*>(std::malloc(std::max<uint32_t>(Size, 1)));
  if (buffer == nullptr) throw std::bad_alloc();
  return buffer;
}

void TSQLResult::FreeBlobBuffer(char* Buffer) { std::free(Buffer); }

// Takes over Buffer in every case, even when it throws for a bad slot, so the caller must not free
// it afterwards. Buffer has to come from malloc, as AllocBlobBuffer's does.
void TSQLResult::SetBlobSlot(uint16_t Slot, uint32_t Size, char* Buffer) {
  if (Slot >= FBlobColumns.size()) {
    FreeBlobBuffer(Buffer);
    ListIndexError(Slot);
  }
  if (FSlotOwned[Slot]) {
    uint32_t oldSize = 0;
    char* old = nullptr;
    ReadSlot(FRowBuffer, Slot, oldSize, old);
    FreeBlobBuffer(old);
  }
  // An empty blob is kept as size 0 with no buffer, which lets FreeRowBlobs skip slots by their
  // size.
  if (Size == 0) {
    FreeBlobBuffer(Buffer);
    Buffer = nullptr;
  }
  WriteSlot(FRowBuffer, Slot, Buffer == nullptr ? 0 : Size, Buffer);
  FSlotOwned[Slot] = Buffer != nullptr;
}

uint32_t TSQLResult::BlobSlotSize(uint16_t Slot) const {
  if (Slot >= FBlobColumns.size()) ListIndexError(Slot);
  uint32_t size = 0;
  char* buffer = nullptr;
  ReadSlot(FRowBuffer, Slot, size, buffer);
  return size;
}

// The buffer stays the property of the row or the store, and is null for an empty blob. It carries
// no terminator of its own, so read it together with BlobSlotSize.
const char* TSQLResult::BlobSlotBuffer(uint16_t Slot) const {
  if (Slot >= FBlobColumns.size()) ListIndexError(Slot);
  uint32_t size = 0;
  char* buffer = nullptr;
  ReadSlot(FRowBuffer, Slot, size, buffer);
  return buffer;
}

void TSQLResult::ReadCachedBlob(uint16_t Index, std::string& Value) const {
  const uint16_t k = BlobSlotOf(Index);
  Value.assign(BlobSlotBuffer(k) == nullptr ? "" : BlobSlotBuffer(k), BlobSlotSize(k));
}

void TSQLResult::ReadCachedBlob(uint16_t Index, std::u16string& Value) const {
  const uint16_t k = BlobSlotOf(Index);
  // Two bytes make one UTF-16 unit, and an odd last byte is dropped: 7 bytes give 3 units.
  Value.assign(BlobSlotSize(k) / 2, u'\0');
  if (!Value.empty()) std::memcpy(Value.data(), BlobSlotBuffer(k), Value.size() * 2);
}

void TSQLResult::ReadCachedBlob(uint16_t Index, TVariant& Value) const {
  const uint16_t k = BlobSlotOf(Index);
  const uint32_t size = BlobSlotSize(k);
  // An empty blob becomes a byte array of length 0.
  TVarBytes bytes(size);
  if (size != 0) std::memcpy(bytes.data(), BlobSlotBuffer(k), size);
  Value = std::move(bytes);
}

// Nothing checks the room in Buffer: the caller must provide at least CachedBlobSize bytes. An
// empty blob leaves it untouched.
void TSQLResult::ReadCachedBlob(uint16_t Index, void* Buffer) const {
  const uint16_t k = BlobSlotOf(Index);
  if (BlobSlotSize(k) != 0) std::memcpy(Buffer, BlobSlotBuffer(k), BlobSlotSize(k));
}

uint32_t TSQLResult::CachedBlobSize(uint16_t Index) const {
  return BlobSlotSize(BlobSlotOf(Index));
}

// A blob column with a value is read from its cached slot, byte for byte, and throws if blob
// fetching is off; everything else goes to the base class.
std::string TSQLResult::GetAsString(uint16_t Index) const {
  if (HasValue(Index) && IsBlob(Index)) {
    std::string value;
    ReadCachedBlob(Index, value);
    return value;
  }
  return TSQLDA::GetAsString(Index);
}

std::u16string TSQLResult::GetAsWideString(uint16_t Index) const {
  if (HasValue(Index) && IsBlob(Index)) {
    std::u16string value;
    ReadCachedBlob(Index, value);
    return value;
  }
  return TSQLDA::GetAsWideString(Index);
}

TMetaFieldType TSQLResult::GetFieldType(uint16_t Index) const {
  CheckIndex(Index);
  return CheckedFieldType(Index);
}

TVariant TSQLResult::GetAsVariant(uint16_t Index) const {
  if (HasValue(Index)) {
    if (IsBlob(Index)) {
      TVariant value;
      ReadCachedBlob(Index, value);
      return value;
    }
    const XSQLVAR& v = Var(Index);
    // The two boolean types differ in width: SQL_BOOLEAN is read as 16 bits, Firebird's as a
    // single byte. Reading the latter as 16 bits would take in a byte of whatever follows it in
    // the packed row.
    if (kHasBoolean && v.sqlscale >= 0 && (v.sqltype & ~1) == SQL_BOOLEAN)
      return Load<int16_t>(v.sqldata) != 0;
    if (v.sqlscale >= 0 && (v.sqltype & ~1) == SQL_FB_BOOLEAN) return Load<uint8_t>(v.sqldata) != 0;
  }
  return TSQLDA::GetAsVariant(Index);
}

}  // namespace quz
