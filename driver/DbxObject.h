// How driver objects stand behind the slot tables: the atomic reference count,
// the record an interface pointer points at, the slot functions that find the
// object from the interface pointer and run the operation, and the failure
// frame that keeps every exception inside the driver. Each object class
// supplies its own table (MainDriver and the classes built on it).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "DbxInterfaces.h"
#include "Exception.h"
#include "XoQuzClientApi.h"
#include "XoQuzErrors.h"

namespace quz {

// A driver object's reference count: a new object starts at 0, the operation
// that makes it hands one reference out, release to 0 destroys it.
class TQuzDbxRefCounted {
 public:
  TQuzDbxRefCounted() = default;
  TQuzDbxRefCounted(const TQuzDbxRefCounted&) = delete;
  TQuzDbxRefCounted& operator=(const TQuzDbxRefCounted&) = delete;
  virtual ~TQuzDbxRefCounted() = default;

  uint32_t AddRef() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() noexcept {
    const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<uint32_t> count_{0};
};

// The part of an object that the host holds: the interface word (the slot
// table's address). It is this base's only member, so the interface pointer
// is the base's address, and a slot function gets back to its object by the
// base's fixed offset in it, without a load.
template <typename I, typename Self>
class TDbxImplements {
 public:
  using Interface = I;

  I* GetInterface() noexcept { return &iface_; }
  static Self* FromInterface(I* iface) noexcept {
    static_assert(std::is_standard_layout_v<TDbxImplements>);
    // Through a reference: a slot is never called without its interface, and
    // a pointer cast would test for null.
    return &static_cast<Self&>(*reinterpret_cast<TDbxImplements*>(iface));
  }

 protected:
  explicit TDbxImplements(const typename I::Slots* slots) noexcept : iface_{slots} {}

 private:
  I iface_;
};

// Adds the host's reference and returns the interface to store in its variable.
template <typename C>
typename C::Interface* HandOut(C* object) noexcept {
  object->AddRef();
  return object->GetInterface();
}

// The base of every driver object except the driver: its last error text and
// SQLSTATE, the two error operations, and the failure frame every operation
// runs in.
class TQuzDbxErrorSupport : public TQuzDbxRefCounted {
 public:
  // The longest text the 16-bit length of getErrorMessageLen can report.
  static constexpr size_t kMaxErrorLength = 32767;

  const std::string& LastError() const noexcept { return last_error_; }
  // The SQLSTATE of the last error: five characters, or empty when the
  // failure had none (not a server error, or a client that gives none).
  std::string_view LastSqlState() const noexcept {
    return std::string_view(last_sql_state_.data(), sql_state_length_);
  }
  // Keeps `text`, cut to kMaxErrorLength so that length and copy agree, and
  // `sql_state` with it (kept only when it has the five characters of one);
  // when not even the text can be stored, the previous text and SQLSTATE stay.
  void SetLastError(const std::string& text, std::string_view sql_state = {}) noexcept;

  // The answer of the driver's last-SQLSTATE option: the five characters and
  // a terminating zero, or the zero alone when the last error had none.
  // `max_length` is the buffer's size in bytes; one too small for the answer
  // (or none) gets nothing written and fails with "Buffer too small.", which
  // becomes the last error. `length`, when given, receives the characters.
  SQLResult AnswerLastSqlState(void* value, int16_t max_length, int16_t* length) noexcept;

  // Copies the characters of the last error, without a terminating zero.
  SQLResult getErrorMessage(char* error);
  // The number of characters of the last error.
  SQLResult getErrorMessageLen(int16_t* error_length);

  // Runs `body`; a failure of any kind becomes the last error text and result
  // 256, and nothing leaves the frame.
  template <typename F>
  SQLResult Frame(F&& body) noexcept {
    try {
      return body();
    } catch (const EQuzError& error) {
      SetLastError(error.Message(), error.SQLState);
    } catch (const Exception& error) {
      SetLastError(error.Message());
    } catch (const std::exception& error) {
      SetLastError(error.what());
    } catch (...) {
      SetLastError(msg::kUnexpectedError);
    }
    return kDbxDriverError;
  }

 private:
  std::string last_error_;
  // Held in place so that keeping it can neither fail nor allocate.
  std::array<char, kSqlStateLength> last_sql_state_{};
  size_t sql_state_length_ = 0;
};

// The slot function of operation M for objects of class C: finds the object,
// runs M in C's failure frame (the driver, which has no error text, answers
// 256 for any failure) and returns its code. M may be const or noexcept.
template <typename C, auto M, typename... A>
struct TDbxSlotCall {
  static SQLResult QUZ_DBX_CALL Call(typename C::Interface* self, A... args) noexcept {
    C* object = C::FromInterface(self);
    if constexpr (std::is_base_of_v<TQuzDbxErrorSupport, C>) {
      return object->Frame([&] { return (object->*M)(args...); });
    } else {
      try {
        return (object->*M)(args...);
      } catch (...) {
        return kDbxDriverError;
      }
    }
  }
};

// The argument list of an operation, whatever its qualifiers.
template <typename F>
struct TDbxOperation;
template <typename B, typename... A>
struct TDbxOperation<SQLResult (B::*)(A...)> {
  template <typename C, auto M>
  using Slot = TDbxSlotCall<C, M, A...>;
};
template <typename B, typename... A>
struct TDbxOperation<SQLResult (B::*)(A...) noexcept> : TDbxOperation<SQLResult (B::*)(A...)> {};
template <typename B, typename... A>
struct TDbxOperation<SQLResult (B::*)(A...) const> : TDbxOperation<SQLResult (B::*)(A...)> {};
template <typename B, typename... A>
struct TDbxOperation<SQLResult (B::*)(A...) const noexcept>
    : TDbxOperation<SQLResult (B::*)(A...)> {};

template <typename C, auto M>
struct TDbxSlot : TDbxOperation<decltype(M)>::template Slot<C, M> {};

// The three standard slots of class C. Query-interface answers no interface:
// the host holds each object by the one interface it was handed.
template <typename C>
struct TDbxStandardSlots {
  using I = typename C::Interface;
  static HResult QUZ_DBX_CALL QueryInterface(I*, const TGUID*, void** object) noexcept {
    if (object != nullptr) *object = nullptr;
    return kNoInterface;
  }
  static uint32_t QUZ_DBX_CALL AddRef(I* self) noexcept { return C::FromInterface(self)->AddRef(); }
  static uint32_t QUZ_DBX_CALL Release(I* self) noexcept {
    return C::FromInterface(self)->Release();
  }
};

// Slot-table entries: QUZ_DBX_STANDARD(C) for the first three, QUZ_DBX_OP(C, op)
// for each operation.
#define QUZ_DBX_STANDARD(C)                                                           \
  &::quz::TDbxStandardSlots<C>::QueryInterface, &::quz::TDbxStandardSlots<C>::AddRef, \
      &::quz::TDbxStandardSlots<C>::Release
#define QUZ_DBX_OP(C, op) &::quz::TDbxSlot<C, &C::op>::Call

// The ISQLCursor slot table of a cursor class. The result cursor and the
// metadata lists implement the same operations; every get operation is the
// class's one value read, getValue.
template <class C>
constexpr ISQLCursorSlots CursorSlotsOf() {
  return ISQLCursorSlots{
      QUZ_DBX_STANDARD(C),
      QUZ_DBX_OP(C, SetOption),
      QUZ_DBX_OP(C, GetOption),
      QUZ_DBX_OP(C, getErrorMessage),
      QUZ_DBX_OP(C, getErrorMessageLen),
      QUZ_DBX_OP(C, getColumnCount),
      QUZ_DBX_OP(C, getColumnNameLength),
      QUZ_DBX_OP(C, getColumnName),
      QUZ_DBX_OP(C, getColumnType),
      QUZ_DBX_OP(C, getColumnLength),
      QUZ_DBX_OP(C, getColumnPrecision),
      QUZ_DBX_OP(C, getColumnScale),
      QUZ_DBX_OP(C, isNullable),
      QUZ_DBX_OP(C, isAutoIncrement),
      QUZ_DBX_OP(C, isReadOnly),
      QUZ_DBX_OP(C, isSearchable),
      QUZ_DBX_OP(C, isBlobSizeExact),
      QUZ_DBX_OP(C, next),
      QUZ_DBX_OP(C, getValue),  // getString
      QUZ_DBX_OP(C, getValue),  // getShort
      QUZ_DBX_OP(C, getValue),  // getLong
      QUZ_DBX_OP(C, getValue),  // getDouble
      QUZ_DBX_OP(C, getValue),  // getBcd
      QUZ_DBX_OP(C, getValue),  // getTimeStamp
      QUZ_DBX_OP(C, getValue),  // getTime
      QUZ_DBX_OP(C, getValue),  // getDate
      QUZ_DBX_OP(C, getValue),  // getBytes
      QUZ_DBX_OP(C, getBlobSize),
      QUZ_DBX_OP(C, getBlob),
  };
}

}  // namespace quz
