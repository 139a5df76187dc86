// The byte streams the metadata tree is saved to, restored from and writes its
// DDL text into, and the readers and writers of the stream's elementary items
// (little-endian integers, booleans, length-prefixed strings). The node
// records themselves are written by the node classes (XoQuzMetaData).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "XoQuzErrors.h"

namespace quz {

// A metadata stream that is truncated or holds values no saved tree can
// hold. The format has no checks of its own, so the reader raises this
// before it trusts a count, a length or a position.
class EQuzMetaStreamError : public EQuzError {
 public:
  using EQuzError::EQuzError;
};

namespace msg {
inline constexpr const char* kMetaStreamEnds =
    "Metadata stream ends early: %zu bytes needed at offset %zu, %zu left.";
inline constexpr const char* kMetaStreamBadLength =
    "Metadata stream is corrupt: string length %d at offset %zu.";
inline constexpr const char* kMetaStreamBadCount =
    "Metadata stream is corrupt: count %d at offset %zu.";
inline constexpr const char* kMetaStreamBadValue =
    "Metadata stream is corrupt: %s %d at offset %zu.";
inline constexpr const char* kMetaStreamValueTooWide =
    "Generator \"%s\" cannot be saved: its value %lld does not fit the metadata stream's 32 "
    "bits.";
inline constexpr const char* kMetaStreamBadPosition =
    "Metadata stream is corrupt: %s %d of \"%s\" is outside its list.";
}  // namespace msg

// A sequential byte stream with a known size, as the class library's stream
// is used here: reads advance the position and report how much they got.
class TMetaStream {
 public:
  virtual ~TMetaStream() = default;
  // Copies up to count bytes to buffer; returns the number copied.
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual void Write(const void* buffer, size_t count) = 0;
  virtual size_t Size() const = 0;
  virtual size_t Position() const = 0;
  size_t Remaining() const { return Size() > Position() ? Size() - Position() : 0; }
};

// A stream held in memory; writes append at the position.
class TMetaMemoryStream : public TMetaStream {
 public:
  TMetaMemoryStream() = default;
  explicit TMetaMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  size_t Size() const override { return data_.size(); }
  size_t Position() const override { return position_; }
  void Seek(size_t position) { position_ = position < data_.size() ? position : data_.size(); }

  const std::string& Bytes() const { return data_; }

 private:
  std::string data_;
  size_t position_ = 0;
};

// A read-only stream over bytes the caller keeps alive (the fuzz target's
// input, a mapped file).
class TMetaBufferStream : public TMetaStream {
 public:
  TMetaBufferStream(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit TMetaBufferStream(std::string_view bytes)
      : TMetaBufferStream(bytes.data(), bytes.size()) {}

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;  // raises EQuzMetaStreamError
  size_t Size() const override { return size_; }
  size_t Position() const override { return position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Elementary items of the metadata stream. Every reader raises
// EQuzMetaStreamError when the stream ends before the item does.
namespace metastream {

void ReadBytes(TMetaStream& stream, void* buffer, size_t count);
int8_t ReadInt8(TMetaStream& stream);
uint8_t ReadUInt8(TMetaStream& stream);
int16_t ReadInt16(TMetaStream& stream);
uint16_t ReadUInt16(TMetaStream& stream);
int32_t ReadInt32(TMetaStream& stream);
// One byte, 0 or 1; any other byte is corruption.
bool ReadBoolean(TMetaStream& stream);
// int32 length n, then n bytes. A negative length, or one longer than the
// rest of the stream, is corruption; 0 is the empty string.
std::string ReadString(TMetaStream& stream);
// An int32 count of items that take at least minItemSize bytes each: a
// negative count, or one the rest of the stream cannot hold, is corruption.
// Checking before anything is allocated keeps a damaged count from making
// the reader allocate more than the stream could describe.
int32_t ReadCount(TMetaStream& stream, size_t minItemSize);

void WriteInt8(TMetaStream& stream, int8_t value);
void WriteUInt8(TMetaStream& stream, uint8_t value);
void WriteInt16(TMetaStream& stream, int16_t value);
void WriteUInt16(TMetaStream& stream, uint16_t value);
void WriteInt32(TMetaStream& stream, int32_t value);
void WriteBoolean(TMetaStream& stream, bool value);
void WriteString(TMetaStream& stream, std::string_view value);

// Raises EQuzMetaStreamError for a value the reader cannot accept; offset is
// where the value started.
[[noreturn]] void BadValue(const char* what, int32_t value, size_t offset);

}  // namespace metastream

// Appends text to a stream as its bytes, with no terminator (the DDL writer).
void WriteText(TMetaStream& stream, std::string_view text);

}  // namespace quz
