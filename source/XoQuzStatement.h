// The statement component: one SQL text run on one transaction through a
// ladder of states (transaction started, server statement allocated,
// prepared, executed), climbed as far as each operation needs and left again
// by the end mode asked for or by OnError when a step fails. It owns the
// parameter area and the result area; conversions of column values are the
// areas' business, server calls the client binding's.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "StringList.h"
#include "XoQuz.h"
#include "XoQuzSQLParams.h"
#include "XoQuzSQLResult.h"

namespace quz {

// How far a statement has climbed.
enum TStatementState : uint8_t {
  ssIdle = 0,         // nothing started by this statement
  ssTransaction = 1,  // the transaction is started; no server statement
  ssImmediate = 2,    // the text was executed without preparing
  ssAllocated = 3,    // a server statement handle exists
  ssPrepared = 4,     // prepared; the result area describes the output columns
  ssExecuted = 5,     // executed; for a select the server cursor is open
};

namespace msg {
inline constexpr const char* kCachedFetchNotSet = "CachedFetch property not set to True.";
}  // namespace msg

class TXoQuzStatement : public TXoQuzComponent, public TXoQuzBoundStatement {
 public:
  // An owner that is a transaction becomes the statement's transaction.
  explicit TXoQuzStatement(TComponent* owner = nullptr);
  ~TXoQuzStatement() override;

  // Own lock first, then the transaction's (which takes its databases').
  void Lock() override;
  void Unlock() override;

  TStatementState State() const noexcept { return state_; }

  TXoQuzTransaction* Transaction() const noexcept { return transaction_; }
  // Rebinding closes the statement (ending the old transaction only when it
  // retains automatically) and leaves it idle.
  void SetTransaction(TXoQuzTransaction* transaction) override;
  // Optional: the database the server calls go to; none means the
  // transaction's main database.
  TXoQuzDataBase* DataBase() const noexcept { return database_; }
  void SetDataBase(TXoQuzDataBase* database);
  // DataBase, else the transaction's main database; "Database not assigned."
  // with neither.
  TXoQuzDataBase* EffectiveDataBase() const;

  isc_handle StHandle() const noexcept { return st_handle_; }
  // "C" and the statement handle in decimal, set by each prepare.
  const std::string& CursorName() const noexcept { return cursor_name_; }

  // How the transaction is left when a step fails.
  TEndTransMode OnError = etmRollback;
  // Settings the next result area is made with.
  bool CachedFetch = true;
  bool FetchBlobs = false;
  uint32_t BufferChunks = 1000;
  // Called whenever the server statement is dropped.
  TNotifyEvent OnClose;

  // The SQL text; every change closes the statement (keeping the
  // transaction) and scans the text for parameter markers. A text the scan
  // refuses (a "/*" comment that never ends, a marker name too long) makes
  // the change throw the scan's error, and every prepare or immediate run
  // throws it again until the text is changed: the old text is never run.
  TStringList& SQL() noexcept { return sql_; }
  // The text as sent to the server: named markers replaced by "?".
  const std::string& ParsedSQL() const noexcept { return parsed_sql_; }
  TSQLParams& Parameters() noexcept { return *parameters_; }

  // The climbs; each starts from wherever the statement is.
  virtual void EnterTransaction();
  virtual void EnterAllocated();
  virtual void EnterPrepared();
  virtual void EnterExecuted();
  virtual void EnterImmediate();
  // The descents; `automatic` tells the transaction that the user did not ask
  // for the end.
  virtual void LeaveTransaction(TEndTransMode mode, bool automatic);
  virtual void LeaveAllocated(TEndTransMode mode, bool automatic);
  virtual void LeavePrepared(TEndTransMode mode, bool automatic);
  virtual void LeaveExecuted(TEndTransMode mode, bool automatic);
  virtual void LeaveImmediate(TEndTransMode mode, bool automatic);
  // Next row: a stored one after the current, else one from the server; at
  // the end nothing (the end is not asked of the server again).
  virtual void Next();
  // The stored row before the current one.
  virtual void Prior();
  // Leaves the current state; from ssIdle and ssTransaction nothing happens,
  // whatever the mode.
  void CloseTo(TEndTransMode mode, bool automatic) override;
  void AbandonServerStatement() override;
  virtual void Close(TEndTransMode mode) { CloseTo(mode, false); }

  // Executes anew: an open cursor is closed and reopened (an executed
  // statement of another kind, which has none, is only executed again), a
  // prepared statement dropped and prepared again; then the first row is
  // fetched (fetch_first) or the statement only executed.
  void Open(bool fetch_first);
  // On an executed statement: a select's cursor is closed first.
  void Execute() { EnterExecuted(); }
  void RunImmediate() { EnterImmediate(); }
  void Prepare();
  // "The query must be opened first." unless executed ("Connection lost: the
  // transaction's work was rolled back." when a lost connection closed it).
  void Fetch();
  // Fetch for a host that shares the statement between threads: whether a
  // row is current afterwards, decided under the statement's lock with the
  // step itself (the end is answered again without asking the server). A
  // statement closed meanwhile raises as Fetch does; it never reads as the
  // end of the rows.
  bool FetchNext() { return NextRow(); }
  void FetchAll();

  // What the last prepare found; "The query must be prepared first." below
  // ssPrepared.
  TStatementType GetStatementKind() const;
  // "Query not open." without a result area. Inline: every value a host
  // reads starts here.
  TSQLResult& CurrentResult() const {
    TSQLResult* result = result_view_.load(std::memory_order_acquire);
    if (result == nullptr) RaiseQueryNotOpen();
    return *result;
  }
  // The result area, or nullptr without one (CurrentResult without the
  // failure).
  const TSQLResult* ResultView() const noexcept {
    return result_view_.load(std::memory_order_acquire);
  }
  // True without a result area.
  bool Eof() const;
  // Rows the last insert, update or delete touched; 0 for other kinds.
  uint32_t AffectedRows();

  // Blob columns of the current row (Index: zero-based column). A column that
  // is no blob fails with EQuzConvertError "Cast error."; a null blob reads
  // as empty.
  void ReadBlobText(uint16_t Index, std::string& Text);
  // Leaves the blob open for a ReadBlobInto of the same column and row,
  // which then reads it without opening it or asking its size again; the
  // next row, a close, another blob read and a transaction end drop it.
  uint32_t BlobLength(uint16_t Index);
  // Buffer must hold BlobLength(Index) bytes.
  void ReadBlobInto(uint16_t Index, void* Buffer);
  // Writes Size bytes into a new blob and sets parameter Index to it,
  // starting the transaction when none runs. The size is 32-bit: a value
  // longer than 65535 bytes is written whole. A failed write cancels the
  // blob and leaves the parameter unchanged.
  void SetBlobParam(uint16_t Index, const void* Buffer, uint32_t Size);

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // The classes of the two areas. The parameter area is made during
  // construction, where no override can answer yet, so it is always a
  // TSQLParams; the result area is made at each prepare.
  virtual std::unique_ptr<TSQLParams> NewParamArea();
  virtual std::unique_ptr<TSQLResult> NewResultArea(int fields, bool cached_fetch, bool fetch_blobs,
                                                    uint32_t buffer_chunks);

 private:
  [[noreturn]] static void RaiseQueryNotOpen();
  void SQLChanged();
  // Scans the text; a refusal is kept in parse_failure_ and thrown on.
  void ParseText();
  // Throws the kept refusal of the current text, if any.
  void CheckParsed() const;
  // The mode a rebinding closes with.
  TEndTransMode RebindMode() const;
  // EffectiveDataBase for a caller inside Lock: the transaction's main
  // database read without taking its lock again.
  TXoQuzDataBase& LockedDataBase() const;
  // The library of LockedDataBase; under Lock only.
  TQuzLibrary& Library() const { return LockedDataBase().Library(); }
  // Closes the blob BlobLength left open, if any; under Lock. The test is
  // inline (every fetched row makes it), the close out of line.
  void DropCarriedBlob() noexcept {
    if (carried_.handle != 0) [[unlikely]]
      CloseCarriedBlob();
  }
  [[gnu::noinline]] void CloseCarriedBlob() noexcept;
  // After a failed step: a lost connection tears the database down (which
  // closes this statement too); any other failure runs `leave`, whose own
  // failure is dropped so that the first error is the one reported.
  template <typename Leave>
  void HandleStepFailure(Leave leave);
  // Next without the climb: the stored or fetched next row of an executed
  // statement, under one hold of Lock.
  // True when a row is current after the step, decided under the lock.
  bool NextRow();
  // NextRow's fetch of a row with blob columns, under the whole Lock; out of
  // line, so that the fetch of a row without blobs stays one straight run.
  [[gnu::noinline]] void FetchRowWithBlobs(TSQLResult& result);
  // What a step on a statement that is not executed (any more) reports: the
  // lost connection when the teardown of one closed it, else "The query
  // must be opened first.".
  const char* ClosedMessage() const;
  // Opens blob column Index of the current row and hands the handle to
  // `use`, closing it also when `use` fails.
  template <typename Use>
  void WithColumnBlob(uint16_t Index, Use use);
  // Whether the last prepare found a statement with a server cursor.
  bool HasCursor() const noexcept;
  // ssExecuted -> ssPrepared: the stored rows go, a select's cursor is
  // closed; a refused close leaves by OnError.
  void CloseCursor();
  // Drops every link to the transaction without server calls.
  void Unbind() noexcept;

  // Written under the statement's lock or by a close; atomic because a close
  // may come from another thread (a transaction end, a disconnect, the
  // teardown of a lost connection) while the owner reads it without a lock.
  // Closes only move it down, each step after its own work.
  std::atomic<TStatementState> state_{ssIdle};
  TXoQuzTransaction* transaction_ = nullptr;
  TXoQuzDataBase* database_ = nullptr;
  // The client library and dialect of the last execution, for its fetches
  // (valid while the statement is executed).
  TQuzLibrary* fetch_library_ = nullptr;
  uint16_t fetch_dialect_ = 3;
  isc_handle st_handle_ = 0;
  std::string cursor_name_;
  std::unique_ptr<TSQLResult> result_;
  // result_.get() for readers that hold no lock (a host's value getters):
  // another thread's transaction end, disconnect or teardown may close the
  // statement while they read. Set with every change of result_.
  std::atomic<TSQLResult*> result_view_{nullptr};
  // The area the last close took away, kept until the next prepare (or the
  // destruction) so that a reader on another thread never meets freed
  // memory; abandoning_ is true (under Lock) while AbandonServerStatement
  // closes.
  std::unique_ptr<TSQLResult> retired_result_;
  bool abandoning_ = false;
  TStringList sql_;
  std::string parsed_sql_;
  // The scan's refusal of the current text (then parsed_sql_ is empty).
  std::exception_ptr parse_failure_;
  std::unique_ptr<TSQLParams> parameters_;
  TStatementType statement_kind_ = stSelect;
  // The blob BlobLength opened (column of the current row, its size, and
  // the transaction handle it was opened in), kept for ReadBlobInto; changed
  // under Lock. No handle: none.
  struct TCarriedBlob {
    TQuzLibrary* library = nullptr;
    isc_handle handle = 0;
    isc_handle transaction = 0;
    uint16_t column = 0;
    uint32_t size = 0;
  };
  TCarriedBlob carried_;
};

}  // namespace quz
