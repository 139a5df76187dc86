// The client API wrapper: one typed operation per client task over the loader's
// entry table, each made under the library lock with its status checked before
// the lock is released, and the turning of a failed status into an exception
// of the EQuzError family. The descriptor areas the operations take are the
// data-area classes' business (XoQuzSQL).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "XoQuzBase.h"
#include "XoQuzClientApi.h"
#include "XoQuzErrors.h"
#include "XoQuzSQLResult.h"

namespace quz {

// Status codes the check and the wrapper recognise.
namespace isc_code {
inline constexpr int32_t kUserException = 335544517;  // a user-defined server exception
inline constexpr int32_t kNetworkErrorLow = 401;      // low 16 bits of the network error
inline constexpr int32_t kSegment = 335544366;        // a partial blob segment
inline constexpr int32_t kSegmentEof = 335544367;     // end of a blob

// True for the low 16 bits of a status code that means the line to the
// server is gone. The network error (401) is what a failed connect reports;
// a Firebird 3 server that dies under an open attachment makes the next call
// fail with a read or write error (406, 407) or "connection lost" (421)
// instead, so those count too.
constexpr bool IsConnectionLoss(int32_t error_code) {
  return error_code == kNetworkErrorLow || error_code == 406 || error_code == 407 ||
         error_code == 421;
}
}  // namespace isc_code

// The statement kind a prepare reports: the server's code minus one. Codes
// outside the named range keep that ordinal.
enum TStatementType : int32_t {
  stSelect = 0,
  stInsert = 1,
  stUpdate = 2,
  stDelete = 3,
  stDDL = 4,
  stGetSegment = 5,
  stPutSegment = 6,
  stExecProcedure = 7,
  stStartTrans = 8,
  stCommit = 9,
  stRollback = 10,
  stSelectForUpdate = 11,
  stSetGenerator = 12,
};

// How a database parameter's value is written into the parameter block.
enum TDPBParamKind : uint8_t {
  dpkNone = 0,    // the code alone
  dpkByte = 1,    // the code and one byte
  dpkNumber = 2,  // the code and a length-prefixed little-endian integer
  dpkString = 3,  // the code and length-prefixed text
  dpkIgnore = 4,  // accepted and dropped
};

struct TDPBInfo {
  const char* Name;
  TDPBParamKind Kind;
};

// The database parameters of this level; a parameter's code is its 1-based
// position.
inline constexpr size_t kDPBCount = kClientLevel == TClientLevel::IB65   ? 69
                                    : kClientLevel == TClientLevel::IB71 ? 71
                                                                         : 70;
extern const std::array<TDPBInfo, kDPBCount> DPBTable;

// The block `isc_attach_database` takes, built from name=value pieces of
// `params` split at `separator`: names are looked up in DPBTable (lower case,
// trimmed), unknown names and unusable values are dropped.
std::string BuildDPB(std::string_view params, char separator);

// The character sets of this level and their server names.
enum TCharacterSet : uint8_t {
  csNONE,
  csASCII,
  csBIG_5,
  csCYRL,
  csDOS437,
  csDOS850,
  csDOS852,
  csDOS857,
  csDOS860,
  csDOS861,
  csDOS863,
  csDOS865,
  csEUCJ_0208,
  csGB_2312,
  csISO8859_1,
  csISO8859_2,
  csKSC_5601,
  csNEXT,
  csOCTETS,
  csSJIS_0208,
  csUNICODE_FSS,
  csWIN1250,
  csWIN1251,
  csWIN1252,
  csWIN1253,
  csWIN1254,
#if defined(QUZ_LEVEL_IB71)
  csISO8859_15,
  csKOI8R,
#endif
};
inline constexpr size_t kCharacterSetCount = kClientLevel == TClientLevel::IB71 ? 28 : 26;
extern const std::array<const char*, kCharacterSetCount> CharacterSetNames;

// Information items and answers the wrapper reads.
namespace isc_info {
inline constexpr char kSqlStmtType = 21;
inline constexpr char kSqlRecords = 23;
inline constexpr char kBlobMaxSegment = 5;
inline constexpr char kBlobTotalLength = 6;
}  // namespace isc_info

// Options of FreeStatement.
inline constexpr uint16_t DSQL_close = 1;
inline constexpr uint16_t DSQL_drop = 2;

// Entries a client may lack: the loader's table (XoQuzBase) refuses a client
// without any of its entries, so these are bound here, by name at load time,
// and stay null when absent. Only error paths call them.
//
// Firebird's SQLSTATE of a status vector; writes kSqlStateBufferSize bytes.
using fb_sqlstate_t = void(QUZ_ISC_CALL*)(char* state, const ISC_STATUS* status);
inline constexpr const char* kOptionalEntryNames[] = {"fb_sqlstate"};
inline constexpr size_t kOptionalEntryCount = std::size(kOptionalEntryNames);
inline constexpr size_t kFbSqlStateSlot = 0;
static_assert(std::string_view(kOptionalEntryNames[kFbSqlStateSlot]) == "fb_sqlstate");

class TQuzLibrary : public TQuzBaseLibrary {
 public:
  TQuzLibrary() = default;

  // Binds the client as TQuzBaseLibrary::Load does (a client lacking an entry
  // of the level's table is refused), then each optional entry the client
  // has; one it lacks stays null and loading succeeds all the same. Unload
  // clears them with the rest. These hide the base's pair: callers hold the
  // library as a TQuzLibrary.
  bool Load(const std::string& library_name);
  bool Unload();
  // TQuzBaseLibrary::ReplaceEntry, for the optional entries as well (null
  // stands for a client without the entry).
  void* ReplaceEntry(std::string_view name, void* address);
  // The address bound for an optional entry (null when the client lacks it).
  void* OptionalEntryAddress(size_t index) const { return optional_entries_[index]; }

  // The vector every client call of this object writes. Owned by whichever
  // call holds the library lock.
  ISC_STATUS StatusVector[kStatusWords] = {};
  // CheckStatus raises only while this is true.
  bool RaiseOnFailure = true;
  // While one lives, the calls this thread makes through `library` raise
  // nothing, as with RaiseOnFailure off, and the handles they end are
  // dropped all the same; other threads' calls raise as usual (a fetch on
  // another thread must not take a failed call for a row). The teardown of
  // a lost connection uses it. Nests on one thread.
  class TQuietFailures {
   public:
    explicit TQuietFailures(TQuzLibrary& library) noexcept
        : library_(library),
          previous_(library.quiet_thread_.exchange(std::this_thread::get_id())) {}
    ~TQuietFailures() { library_.quiet_thread_.store(previous_); }
    TQuietFailures(const TQuietFailures&) = delete;
    TQuietFailures& operator=(const TQuietFailures&) = delete;

   private:
    TQuzLibrary& library_;
    const std::thread::id previous_;
  };
  // Fired after CheckStatus met a network error, before the exception
  // reaches the caller of the operation: when the outermost hold of the
  // library lock is released, so it never runs while this thread holds the
  // library lock. The thread may still hold component locks (statement,
  // transaction, database): the database's handler only notes the loss and
  // leaves the teardown to the moment the thread holds none. A failure of
  // the handler is dropped (it runs while the exception unwinds).
  std::function<void(TQuzLibrary& sender)> OnConnectionLost;

  // The library lock, counted so that the handler above can wait for the
  // outermost release. Every operation takes it; hides the base's pair.
  void Lock() {
    TQuzBaseLibrary::Lock();
    ++lock_depth_;
  }
  void Unlock() {
    if (--lock_depth_ == 0 && loss_pending_) [[unlikely]]
      return UnlockReportingLoss();
    TQuzBaseLibrary::Unlock();
  }
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  // Picks the class raised for the user-defined exception `number`; the class
  // variable arrives set to EQuzException.
  std::function<void(int32_t number, EQuzErrorClass& error_class)> OnGetExceptionClass;

  // Raises the exception that `status` (the result of a client call whose
  // vector is StatusVector) stands for; returns for success, for warnings and
  // while RaiseOnFailure is false.
  void CheckStatus(ISC_STATUS status) {
    // The status words are as wide as the client's, but the codes are 32-bit.
    if (static_cast<uint32_t>(status) != 0) [[unlikely]]
      CheckFailedStatus(status);
  }
  // The client's SQLCODE for StatusVector.
  int32_t StatusSqlCode();
  // The client's SQLSTATE for StatusVector: five characters, or empty when
  // the client has no fb_sqlstate (InterBase) or gives nothing of that form.
  std::string StatusSqlState();
  // Every message of StatusVector, each followed by a carriage return and a
  // line feed.
  std::string StatusText();
  // The client's text for an SQLCODE, at most 255 characters.
  std::string SqlCodeText(int16_t sql_code);

  // The class the facility table gives for `status`.
  static EQuzErrorClass ClassForStatus(ISC_STATUS status);

  // Largest piece PutSegments writes at once; 0 is refused.
  uint16_t SegmentSize();
  void SetSegmentSize(uint16_t size);

  // ---- typed client operations ----------------------------------------------
  // Each holds the library lock from before its client call until the status
  // has been checked. Handles belong to the caller; the operations that end a
  // handle's life set it to 0 when they raise nothing. Descriptor arguments
  // are the client's areas (null for none).

  void Attach(const std::string& file_name, isc_handle& db, std::string_view params,
              char separator);
  void Detach(isc_handle& db);
  void StartTransaction(isc_handle& tr, isc_handle& db, const std::string& tpb);
  void StartMultiple(isc_handle& tr, int16_t count, ISC_TEB* vector);
  void CommitTransaction(isc_handle& tr);
  void RollbackTransaction(isc_handle& tr);
  void CommitRetaining(isc_handle& tr);
  void RollbackRetaining(isc_handle& tr);
  void ExecuteImmediate(isc_handle& db, isc_handle& tr, const std::string& sql, uint16_t dialect,
                        const TSQLDA* sqlda);
  void AllocateStatement(isc_handle& stmt, isc_handle& db);
  // Prepares and answers the statement kind. A result area is described and
  // laid out for the statement's output columns (resized when their count
  // differs from its own), its stored rows dropped.
  TStatementType PrepareStatement(isc_handle& tr, isc_handle& stmt, const std::string& sql,
                                  uint16_t dialect, TSQLResult* result);
  void ExecuteStatement(isc_handle& tr, isc_handle& stmt, uint16_t dialect, const TSQLDA* in);
  void ExecuteStatement2(isc_handle& tr, isc_handle& stmt, uint16_t dialect, const TSQLDA* in,
                         const TSQLDA* out);
  void FreeStatement(isc_handle& stmt, uint16_t option);
  // True for a row, false at the end of rows (which sets the result's AtEnd).
  // With CachedFetch the row is stored. Inline, below the class.
  bool FetchRow(isc_handle& stmt, uint16_t dialect, TSQLResult* result);
  // FetchRow that also reads the whole value of every blob column the result
  // lists in BlobColumns into its blob slots.
  bool FetchRowWithBlobs(isc_handle& db, isc_handle& tr, isc_handle& stmt, uint16_t dialect,
                         TSQLResult* result);
  void DescribeOutput(isc_handle& stmt, uint16_t dialect, TSQLResult* result);
  // The descriptors the server gives for the first `count` input markers of
  // a prepared statement (fewer when it has fewer), as it describes them:
  // type, scale, length in bytes, subtype or character set.
  std::vector<XSQLVAR> DescribeInputs(isc_handle& stmt, uint16_t dialect, uint16_t count);
  void SetCursorName(isc_handle& stmt, const std::string& name);
  // The rows an insert, update or delete touched; 0 without a client call for
  // any other kind.
  uint32_t RowsAffected(isc_handle& stmt, TStatementType type);

  void OpenBlob(isc_handle& db, isc_handle& tr, isc_handle& blob, ISC_QUAD blob_id,
                const std::string& bpb = {});
  void CreateBlob(isc_handle& db, isc_handle& tr, isc_handle& blob, ISC_QUAD& blob_id,
                  const std::string& bpb = {});
  // Reads at most buffer_length bytes (65535 at most) of the next segment;
  // false at the end of the blob.
  bool GetSegment(isc_handle& blob, uint16_t& segment_length, uint32_t buffer_length, char* buffer);
  void CloseBlob(isc_handle& blob);
  // Drops a blob being written, with everything written to it so far.
  void CancelBlob(isc_handle& blob);
  void QueryBlobSize(isc_handle& blob, uint32_t& size);
  void ReadBlobToString(isc_handle& blob, std::string& text);
  // `buffer` receives a block of `size` bytes (none for an empty blob) that the
  // caller frees with TSQLResult::FreeBlobBuffer (a blob slot takes it over).
  void ReadBlobToNewBuffer(isc_handle& blob, int32_t& size, char*& buffer);
  // `buffer` must hold the blob's total length.
  void ReadBlobToBuffer(isc_handle& blob, char* buffer);
  // Reads `total` bytes (the blob's length, known from QueryBlobSize) of a
  // blob opened and not read yet into `buffer`: the segments alone, without
  // asking the size again.
  void ReadBlobSegments(isc_handle& blob, char* buffer, uint32_t total) {
    ReadSegments(blob, buffer, total);
  }
  // Writes `length` bytes in pieces of at most SegmentSize.
  void PutSegments(isc_handle& blob, uint32_t length, const char* buffer);

 private:
  // Calls a bound entry with StatusVector and checks its status, under the lock.
  template <typename F, typename... A>
  ISC_STATUS Call(F entry, A... args) {
    std::lock_guard guard(*this);
    if (entry == nullptr) throw Exception(msg::kLibraryNotLoaded);
    const ISC_STATUS status = entry(StatusVector, args...);
    CheckStatus(status);
    return status;
  }
  // The fetch itself; the status checked, 100 answered as false.
  bool Fetch(isc_handle& stmt, uint16_t dialect, TSQLResult* result);
  void ReadBlobColumns(isc_handle& db, isc_handle& tr, TSQLResult& result);
  // The total length of a blob and the segment loop behind the three readers.
  uint32_t BlobTotalLength(isc_handle& blob);
  void ReadSegments(isc_handle& blob, char* buffer, uint32_t total);

  uint16_t segment_size_ = 16384;
  // The optional entries in kOptionalEntryNames order; change only under
  // the library lock.
  std::array<void*, kOptionalEntryCount> optional_entries_{};
  // The thread whose failures are not raised (TQuietFailures); none by default.
  std::atomic<std::thread::id> quiet_thread_{};
  // Both change only under the library lock.
  // The outermost Unlock after a loss was noted: releases, then fires
  // OnConnectionLost.
  void UnlockReportingLoss() noexcept;
  // CheckStatus of a nonzero status.
  void CheckFailedStatus(ISC_STATUS status);

  int lock_depth_ = 0;
  bool loss_pending_ = false;
};

// The client's form of a descriptor area, or none.
inline XSQLDA* AreaOf(const TSQLDA* sqlda) {
  return sqlda != nullptr ? sqlda->GetXSQLDA() : nullptr;
}

// The row fetch is inline: every fetched row goes through it.

inline bool TQuzLibrary::Fetch(isc_handle& stmt, uint16_t dialect, TSQLResult* result) {
  if (result != nullptr) result->SetAtEnd(false);
  std::lock_guard guard(*this);
  if (isc_dsql_fetch() == nullptr) [[unlikely]]
    throw Exception(msg::kLibraryNotLoaded);
  const ISC_STATUS status = isc_dsql_fetch()(StatusVector, &stmt, dialect, AreaOf(result));
  // A row is status 0: one test on the way of every row.
  if (static_cast<uint32_t>(status) != 0) [[unlikely]] {
    if (status == 100) {
      if (result != nullptr) result->SetAtEnd(true);
      return false;
    }
    // Raises unless RaiseOnFailure is off; then the call counts as a row.
    CheckFailedStatus(status);
  }
  return true;
}

inline bool TQuzLibrary::FetchRow(isc_handle& stmt, uint16_t dialect, TSQLResult* result) {
  if (!Fetch(stmt, dialect, result)) return false;
  if (result != nullptr && result->CachedFetch()) [[unlikely]]
    result->StoreCurrentRow();
  return true;
}

}  // namespace quz
