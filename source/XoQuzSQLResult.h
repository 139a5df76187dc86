// TSQLResult, the output descriptor area of a statement: one contiguous row
// buffer the client fetches into, the optional store of fetched rows
// (TMemoryPool) and the blob slots holding whole blob contents. Reading blobs
// from the server is left to the client wrapper, which fills the slots
// through SetBlobSlot; nothing here calls the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "XoQuzSQLDA.h"

namespace quz {

// Fixed-size slots carved out of large blocks; items are handed out in order
// and freed only all at once.
class TMemoryPool {
 public:
  // Bytes of a block header (next-block pointer and a 32-bit count).
  static constexpr uint32_t kBlockHeader = sizeof(void*) == 8 ? 16 : 8;
  // A block holds at most this many bytes of slots (plus the header), unless
  // one slot alone is larger: then a block holds exactly one slot.
  static constexpr uint32_t kBlockSlotBytes = 65544;

  TMemoryPool(uint32_t SlotSize, uint32_t SlotsPerBlock);
  ~TMemoryPool();
  TMemoryPool(const TMemoryPool&) = delete;
  TMemoryPool& operator=(const TMemoryPool&) = delete;

  char* TakeSlot();
  size_t Count() const { return FItems.size(); }
  // EListError "List index out of bounds (%d)" when Index is not below Count.
  char* Items(size_t Index) const;

  uint32_t SlotSize() const { return FSlotSize; }
  uint32_t SlotsPerBlock() const { return FSlotsPerBlock; }
  uint32_t BlockBytes() const { return FBlockBytes; }
  size_t BlockCount() const { return FBlockCount; }

 private:
  void NewBlock();

  uint32_t FSlotSize;
  uint32_t FSlotsPerBlock;
  uint32_t FBlockBytes;
  char* FFirstBlock = nullptr;
  char* FFreeList = nullptr;
  size_t FBlockCount = 0;
  std::vector<char*> FItems;
};

class TSQLResult : public TSQLDA {
 public:
  // A blob slot in the row buffer: the 32-bit size, then the buffer pointer
  // (4 + 4 bytes on 32-bit x86, 4 + 8 on x86-64), unaligned.
  static constexpr uint32_t kBlobSlotBytes = 4 + sizeof(char*);

  TSQLResult(int Fields, bool CachedFetch, bool FetchBlobs, uint32_t BufferChunks);
  ~TSQLResult() override;

  // Resizes the area to N descriptors (at least 1); sqln = sqld = that count.
  void ResizeDescriptors(int N);
  // Lays the columns out in the row buffer and points sqldata/sqlind into it.
  void LayOutRowBuffer();

  void StoreCurrentRow();
  void ClearStoredRows();
  void SelectStoredRow(int32_t Index);
  int32_t StoredRowCount() const {
    return FPool == nullptr ? 0 : static_cast<int32_t>(FPool->Count());
  }
  int32_t CurrentRow() const { return FPool == nullptr ? -1 : FCurrentRow; }
  bool AtEnd() const { return FAtEnd; }
  void SetAtEnd(bool Value) { FAtEnd = Value; }

  bool CachedFetch() const { return FCachedFetch; }
  bool FetchBlobs() const { return FFetchBlobs; }
  uint32_t BufferChunks() const { return FBufferChunks; }
  // 32-bit: rows wider than 65535 bytes are laid out in full.
  uint32_t RowBufferLength() const { return FRowBufferLength; }
  const char* RowBuffer() const { return FRowBuffer; }
  // The blob columns in column order (filled only with FetchBlobs).
  const std::vector<uint16_t>& BlobColumns() const { return FBlobColumns; }

  // Frees the blob buffers of stored row Row.
  void FreeRowBlobs(int32_t Row);

  // Position of column Index in BlobColumns; "FetchBlob property must be set
  // to use this method." without FetchBlobs, "Blob field num: %d not found."
  // for a column that is not a fetched blob.
  uint16_t BlobSlotOf(uint16_t Index) const;

  // Hooks for the client wrapper's blob fetch. Buffers come from
  // AllocBlobBuffer; SetBlobSlot takes ownership of Buffer for the current
  // row and frees the slot's previous buffer when the current row still owned
  // it (a row not yet stored). The wrapper never frees slot buffers itself.
  // Size 0 and no buffer stand for a null blob. Slot is the position k in
  // BlobColumns.
  static char* AllocBlobBuffer(uint32_t Size);
  static void FreeBlobBuffer(char* Buffer);
  void SetBlobSlot(uint16_t Slot, uint32_t Size, char* Buffer);
  void ClearBlobSlot(uint16_t Slot) { SetBlobSlot(Slot, 0, nullptr); }
  uint32_t BlobSlotSize(uint16_t Slot) const;
  const char* BlobSlotBuffer(uint16_t Slot) const;

  void ReadCachedBlob(uint16_t Index, std::string& Value) const;
  void ReadCachedBlob(uint16_t Index, std::u16string& Value) const;
  void ReadCachedBlob(uint16_t Index, TVariant& Value) const;
  // Buffer must hold CachedBlobSize(Index) bytes.
  void ReadCachedBlob(uint16_t Index, void* Buffer) const;
  uint32_t CachedBlobSize(uint16_t Index) const;

  std::string GetAsString(uint16_t Index) const override;
  std::u16string GetAsWideString(uint16_t Index) const override;
  TVariant GetAsVariant(uint16_t Index) const override;
  // The type each column had when the row buffer was laid out (the client
  // writes values into a described area, never types), so the value read of
  // every fetched row finds it without recomputing; before a layout, and
  // after ResizeDescriptors, it is computed from the descriptor.
  TMetaFieldType GetFieldType(uint16_t Index) const override;
  // GetFieldType of an index the caller has checked, without the virtual
  // call: the value read of every fetched column starts with it.
  TMetaFieldType CheckedFieldType(uint16_t Index) const {
    if (Index < FColumnTypes.size()) return FColumnTypes[Index];
    return FieldTypeOf(Var(Index).sqltype, Var(Index).sqlscale);
  }
  // The descriptor of column Index and the type the row buffer was laid out
  // for; nullptr before the layout or past the columns. One range check
  // serves both: the layout keeps a type for every descriptor the area has,
  // and a new area size drops them all.
  const XSQLVAR* LaidOutVar(uint16_t Index, TMetaFieldType& Type) const {
    if (Index >= FColumnTypes.size()) return nullptr;
    Type = FColumnTypes[Index];
    return &Var(Index);
  }

 private:
  void SetAreaSize(int N);
  char* SlotAddress(const char* Row, uint16_t Slot) const;
  void ReadSlot(const char* Row, uint16_t Slot, uint32_t& Size, char*& Buffer) const;
  void WriteSlot(char* Row, uint16_t Slot, uint32_t Size, char* Buffer);
  void FreeOwnedSlots();
  void ForgetBorrowedSlots();

  TMemoryPool* FPool = nullptr;
  bool FCachedFetch;
  bool FFetchBlobs;
  char* FRowBuffer = nullptr;
  char* FBlobSlots = nullptr;
  uint32_t FRowBufferLength = 0;
  std::vector<uint16_t> FBlobColumns;
  int32_t FCurrentRow = -1;
  uint32_t FBufferChunks;
  bool FAtEnd = false;
  // Per descriptor of the area (all sqln of them), the type at the last
  // LayOutRowBuffer; empty again after every new area size.
  std::vector<TMetaFieldType> FColumnTypes;
  // Per blob slot: the current row's buffer is owned by the row buffer (not
  // yet copied into the store), so it must be freed when replaced.
  std::vector<bool> FSlotOwned;
};

}  // namespace quz
