// The database components: the common base with its re-entrant lock, the
// database connection (settings as name=value lines, attach and detach, the
// registry of transactions that use it, the teardown of a lost connection)
// and the transaction (its option block, start over one or several
// databases, every way of ending, and the statements bound to it). The
// statement component itself and the metadata cache live in their own units;
// the transaction reaches statements only through TXoQuzBoundStatement.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Component.h"
#include "Lock.h"
#include "StringList.h"
#include "XoQuzClientApi.h"
#include "XoQuzConst.h"
#include "XoQuzErrors.h"
#include "XoQuzLib.h"
#include "XoQuzMetaData.h"

namespace quz {

class TXoQuzDataBase;
class TXoQuzTransaction;

// ---- shared enumerations ------------------------------------------------------

// How a transaction ends.
enum TEndTransMode : uint8_t {
  etmDefault = 0,  // the transaction's DefaultAction
  etmStayIn = 1,   // do not end it
  etmCommit = 2,
  etmCommitRetaining = 3,
  etmRollback = 4,
  etmRollbackRetaining = 5,
};

// The transaction options; value n is bit n of TTransParams and, except for
// the two table locks, contributes the byte n + 1 to the option block.
enum TTransParam : uint8_t {
  tpConsistency = 0,
  tpConcurrency = 1,
  tpShared = 2,
  tpProtected = 3,
  tpExclusive = 4,
  tpWait = 5,
  tpNowait = 6,
  tpRead = 7,
  tpWrite = 8,
  tpLockRead = 9,    // the LockRead tables, each with code 10
  tpLockWrite = 10,  // the LockWrite tables, each with code 11
  tpVerbTime = 11,
  tpCommitTime = 12,
  tpIgnoreLimbo = 13,
  tpReadCommitted = 14,
  tpAutoCommit = 15,
  tpRecVersion = 16,
  tpNoRecVersion = 17,
  tpRestartRequests = 18,
  tpNoAutoUndo = 19,
};
inline constexpr int kTransParamCount = 20;

// A set of transaction options held in 32 bits (bit n = value n).
class TTransParams {
 public:
  constexpr TTransParams() = default;
  constexpr TTransParams(std::initializer_list<TTransParam> params) {
    for (TTransParam param : params) bits_ |= Bit(param);
  }
  static constexpr TTransParams FromBits(uint32_t bits) {
    TTransParams set;
    set.bits_ = bits & ((1u << kTransParamCount) - 1);
    return set;
  }

  constexpr uint32_t Bits() const { return bits_; }
  constexpr bool Contains(TTransParam param) const { return (bits_ & Bit(param)) != 0; }
  constexpr void Include(TTransParam param) { bits_ |= Bit(param); }
  constexpr void Exclude(TTransParam param) { bits_ &= ~Bit(param); }
  constexpr bool operator==(const TTransParams&) const = default;

 private:
  static constexpr uint32_t Bit(TTransParam param) { return 1u << param; }
  uint32_t bits_ = 0;
};

// The options a transaction starts with: concurrency, wait, write (290). An
// option block for exactly these is left empty: they are the server's own.
inline constexpr TTransParams kDefaultTransParams = {tpConcurrency, tpWait, tpWrite};
static_assert(kDefaultTransParams.Bits() == 290);

// The character set a server name stands for at this level (TCharacterSet
// and CharacterSetNames are the client wrapper's); false when the name is
// none of them. The name is compared as given (upper case).
bool FindCharacterSet(const std::string& name, TCharacterSet& set);
// The server name of a character set ("NONE" for a value this level lacks).
const char* CharacterSetName(TCharacterSet set);

// ---- TXoQuzComponent ----------------------------------------------------------

// The base of the three database components: a component with a re-entrant
// lock of its own. Lock and Unlock are virtual so that a transaction can also
// take its databases' locks and a statement its transaction's.
//
// Lock order: statement -> transaction -> database -> client library. Above
// them all stands a database's teardown lock (see TXoQuzDataBase), taken only
// by a thread that holds no component lock. Each thread counts the component
// locks it holds through Lock; when the count falls back to 0, the teardowns
// of lost connections that this thread noted meanwhile run (from the top of
// the order).
class TXoQuzComponent : public TComponent {
 public:
  explicit TXoQuzComponent(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TXoQuzComponent() override = default;

  virtual void Lock() { EnterOwnLock(); }
  virtual void Unlock() { LeaveOwnLock(); }
  // For std::lock_guard; both go through the virtual pair.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

  // The component locks the calling thread holds through Lock.
  static int HeldLocks() noexcept;

 protected:
  // The own lock, counted for this thread; overrides of Lock and Unlock take
  // it through these. Inline: a fetched row takes three of them.
  void EnterOwnLock() {
    ComponentLock.Enter();
    ++thread_locks_.Held;
  }
  void LeaveOwnLock() noexcept {
    ComponentLock.Leave();
    TThreadLocks& locks = thread_locks_;
    if (--locks.Held == 0 && locks.Pending) [[unlikely]]
      RunPendingTeardowns();
  }

  TCriticalSection ComponentLock;

 private:
  friend class TXoQuzDataBase;

  // Per thread: the component locks held through Lock, and whether this
  // thread noted lost connections whose teardowns wait for the count to fall
  // to 0. Plain words in the static TLS block (initial-exec, no dynamic
  // initialisation: one load off the thread pointer, neither a
  // __tls_get_addr call nor a thread_local wrapper), read and written a few
  // times per fetched row.
  struct TThreadLocks {
    int Held;
    bool Pending;
  };
#if defined(__GNUC__) && !defined(_WIN32)
  static __thread TThreadLocks thread_locks_ __attribute__((tls_model("initial-exec")));
#else
  static thread_local TThreadLocks thread_locks_;
#endif
  // Runs the teardowns this thread noted, now that it holds no lock.
  static void RunPendingTeardowns() noexcept;
};

// What a transaction needs of a statement bound to it. The statement
// component implements it; the transaction keeps a plain pointer from the
// statement's IncludeStatement until its ExcludeStatement.
class TXoQuzBoundStatement {
 public:
  // Leaves the statement's current state down to where `mode` takes it;
  // etmStayIn drops the server statement and keeps the transaction running.
  virtual void CloseTo(TEndTransMode mode, bool automatic) = 0;
  // Rebinds the statement to `transaction` (none here), which unregisters it
  // from its current one.
  virtual void SetTransaction(TXoQuzTransaction* transaction) = 0;
  // The teardown of a lost connection, run on whichever thread met the
  // loss, closes the statement as CloseTo(etmStayIn) does; its result area's
  // memory stays until the statement's next prepare, so that its own user,
  // reading the current row on another thread meanwhile, reads stale values
  // rather than freed memory.
  virtual void AbandonServerStatement() { CloseTo(etmStayIn, true); }

 protected:
  ~TXoQuzBoundStatement() = default;
};

// ---- TXoQuzDataBase -----------------------------------------------------------

class TXoQuzDataBase : public TXoQuzComponent {
 public:
  explicit TXoQuzDataBase(TComponent* owner = nullptr);
  ~TXoQuzDataBase() override;

  // The client binding this database owns; every call of its transactions
  // and statements goes through it.
  TQuzLibrary& Library() noexcept { return *library_; }

  // The attachment handle; 0 when not connected. Transactions take its
  // address for the server's start call.
  isc_handle DbHandle() const noexcept { return db_handle_; }
  isc_handle* DbHandleAddress() noexcept { return &db_handle_; }

  // Every connection setting, one name=value line each.
  TStringList Params();
  void SetParams(const TStringList& params);

  // The value of the first line named `name` (any case), or `default_value`.
  std::string GetParamText(const std::string& name, const std::string& default_value);
  // The same read as an integer; a value that is no integer raises the
  // conversion error.
  int32_t GetParamNumber(const std::string& name, int32_t default_value);
  // Replaces the first line named `name`, or appends one.
  void PutParamText(const std::string& name, const std::string& value);
  void PutParamNumber(const std::string& name, int32_t value);

  std::string DatabaseName();
  void SetDatabaseName(const std::string& name);
  bool Connected();
  void SetConnected(bool connected);
  int32_t SQLDialect();
  void SetSQLDialect(int32_t dialect);
  TCharacterSet CharacterSet();
  void SetCharacterSet(TCharacterSet set);
  std::string UserName();
  void SetUserName(const std::string& name);
  // The password lives in the settings only to be put into the attach block.
  std::string PassWord();
  void SetPassWord(const std::string& password);
  std::string LibraryName();
  void SetLibraryName(const std::string& name);
  uint16_t SegmentSize();
  void SetSegmentSize(uint16_t size);

  TNotifyEvent AfterConnect;
  TNotifyEvent BeforeConnect;
  TNotifyEvent AfterDisconnect;
  TNotifyEvent BeforeDisconnect;
  // Fired once when a client call of a connected database found the network
  // connection gone, after the component has disconnected itself.
  TNotifyEvent OnConnectionLost;

  // Called by the client binding on a network error, once the library lock
  // is released. The calling thread may still hold component locks (the
  // statement's, which take the transaction's and this one), so it only
  // notes the loss; the teardown (TearDownLostConnection) runs at once when
  // the thread holds no component lock, else when it releases its last one.
  // An attach that cannot reach the server notes nothing: there was no
  // connection to lose.
  virtual void HandleConnectionLost(TQuzLibrary& library);
  // The teardown of a noted loss, taken from the top of the lock order: the
  // teardown lock, then each transaction's statements (each under its own
  // lock), the transaction (rolled back with failures unreported on this
  // thread, and marked so that its commit reports the loss), then the
  // detach. Fires OnConnectionLost once per lost attachment, after
  // BeforeDisconnect and AfterDisconnect unless an explicit disconnect is
  // what met the loss (that disconnect fires its own). Does nothing when no
  // loss is noted or the attachment it was noted on is gone already.
  void TearDownLostConnection() noexcept;
  // Called by the client binding for a user-defined server exception: the
  // class to raise.
  virtual void ExceptionClassFor(int32_t number, EQuzErrorClass& error_class);

  // The transactions that use this database.
  void RegisterTransaction(TXoQuzTransaction* transaction);
  void UnregisterTransaction(TXoQuzTransaction* transaction);
  // Closes every registered transaction's statements and ends it with its
  // default action. Holds no lock of this database while a transaction
  // ends (that would take the transaction's lock after the database's).
  void EndAllTransactions();
  // Takes this database out of every registered transaction.
  void DropAllTransactions();
  // The current attachment's number, counted up at each attach; 0 while
  // not connected. Read without a lock.
  uint64_t AttachmentSerial() const noexcept {
    return attachment_serial_.load(std::memory_order_acquire);
  }
  // The attachment a loss was noted on whose teardown has not run yet (it
  // waits for the noting thread to leave its locks); 0 for none.
  uint64_t NotedLoss() const noexcept { return lost_serial_.load(); }
  int TransactionCount();
  TXoQuzTransaction* Transactions(int index);

  // The metadata tree of this database, loaded through a temporary
  // transaction on first use (or when `refresh` asks) and kept until the
  // disconnect; a load that fails leaves nothing cached. Defined with the
  // loader (XoQuzMetaLoad.cpp).
  TMetaDataBase* MetadataTree(bool refresh);
  // The loading options each new tree is made with.
  TMetaDataOptions& MetaDataOptions() noexcept { return metadata_options_; }

 private:
  void Connect();
  // Under the teardown lock: ends the transactions, then detaches.
  void Disconnect();
  // Drops the handle of a connection that is gone (no transaction is left).
  void AbandonConnection() noexcept;
  // The registered transactions, copied under this database's lock.
  std::vector<TXoQuzTransaction*> TransactionsCopy();
  bool Registered(TXoQuzTransaction* transaction);

  std::unique_ptr<TQuzLibrary> library_;
  std::string library_name_;
  isc_handle db_handle_ = 0;
  TStringList params_;
  std::string database_name_;
  // Absent until the first registration, freed again when it empties.
  std::unique_ptr<std::vector<TXoQuzTransaction*>> transactions_;
  std::unique_ptr<TMetaDataBase> metadata_tree_;
  TMetaDataOptions metadata_options_;
  // Serialises Disconnect and TearDownLostConnection; re-entrant, so the
  // teardown of a loss that a disconnect meets runs inside it. Taken only
  // by a thread that holds no component lock.
  TCriticalSection teardown_lock_;
  // True while Disconnect ends the transactions (under the teardown lock): a
  // lost connection found then is torn down without a second, nested
  // disconnect.
  bool disconnecting_ = false;
  // See AttachmentSerial; written under this database's lock.
  std::atomic<uint64_t> attachment_serial_{0};
  uint64_t attachments_ = 0;
  // The attachment a loss was noted on, until its teardown takes it; 0 for
  // none.
  std::atomic<uint64_t> lost_serial_{0};
};

// ---- TXoQuzTransaction --------------------------------------------------------

// May change the mode a transaction ends with.
using TOnEndTransaction = std::function<void(TXoQuzTransaction* sender, TEndTransMode& mode)>;

class TXoQuzTransaction : public TXoQuzComponent {
 public:
  explicit TXoQuzTransaction(TComponent* owner = nullptr);
  ~TXoQuzTransaction() override;

  // Own lock first, then each listed database's, in list order.
  void Lock() override;
  void Unlock() override;

  // The main database: its library makes every client call.
  TXoQuzDataBase* DataBase();
  // The same without taking the lock, for a caller that holds it already
  // (a statement inside its Lock).
  TXoQuzDataBase* LockedDataBase() const noexcept { return database_; }
  virtual void SetDataBase(TXoQuzDataBase* database);

  // Every database the transaction spans, the main one included.
  int DatabaseCount();
  TXoQuzDataBase* Databases(int index);
  void IncludeDatabase(TXoQuzDataBase* database);
  void ExcludeDatabase(TXoQuzDataBase* database);
  void ReleaseDatabases();
  // Connects every listed database; "Database not assigned." without a main
  // one.
  void ConnectDatabases();

  isc_handle TrHandle() const noexcept { return tr_handle_; }
  // For the client calls of statements, which take the handle by address.
  isc_handle* TrHandleAddress() noexcept { return &tr_handle_; }

  // Bound statements; statements call these from their Transaction setter.
  void IncludeStatement(TXoQuzBoundStatement* statement);
  void ExcludeStatement(TXoQuzBoundStatement* statement);
  void ReleaseStatements();
  int StatementCount();
  // Bound statements that hold a server statement handle; statements count
  // themselves in when they allocate one and out when they drop it, under
  // their Lock (so under this transaction's) in the same hold as the
  // allocation or the drop: an end deciding between a full and a retaining
  // commit under this lock sees every statement that holds a handle.
  int32_t OpenStatements() const noexcept { return open_statements_.load(); }
  void ChangeOpenStatements(int32_t delta) noexcept { open_statements_ += delta; }

  // True when the teardown of a lost connection rolled this transaction
  // back: every commit then fails with "Connection lost: the transaction's
  // work was rolled back.", and so does a statement's automatic start (no
  // silent reconnect, no new server transaction under the old one's name),
  // until the host starts the transaction explicitly, rolls it back, or
  // reconnects the database (then the next automatic start takes the mark).
  bool LostConnection() const noexcept { return lost_.load(); }

  TTransParams Options();
  void SetOptions(TTransParams options);
  // Table names separated by ";".
  std::string LockRead();
  void SetLockRead(const std::string& tables);
  std::string LockWrite();
  void SetLockWrite(const std::string& tables);
  // The SQL dialect every statement call passes; taken from a database when
  // it is added.
  uint16_t Dialect() const noexcept { return dialect_; }

  TNotifyEvent OnStartTransaction;
  TOnEndTransaction OnEndTransaction;

  bool AutoRetain();
  void SetAutoRetain(bool retain);
  // Whether a statement may start the transaction by itself.
  bool AutoStart() const noexcept { return auto_start_; }
  void SetAutoStart(bool start) noexcept { auto_start_ = start; }
  // Whether an automatic close may end the transaction.
  bool AutoStop() const noexcept { return auto_stop_; }
  void SetAutoStop(bool stop) noexcept { auto_stop_ = stop; }
  // etmCommit or etmRollback only.
  TEndTransMode DefaultAction() const noexcept { return default_action_; }
  void SetDefaultAction(TEndTransMode mode);

  // The server's transaction parameter block for Options; empty for the
  // default options. Each LockRead and LockWrite table is a reservation of
  // lock kind, name and share mode (tpShared, tpProtected or tpExclusive,
  // the strongest set); the share modes appear nowhere else.
  std::string BuildTPB();

  // Starts the server transaction unless it runs; `automatic` is true when a
  // statement asks, which AutoStart may refuse, and which a transaction
  // lost with its connection refuses (see LostConnection). May be called
  // under a statement's Lock.
  void EnsureStarted(bool automatic);
  void Start() { EnsureStarted(false); }
  // Ends the transaction by `mode`, closing bound statements other than
  // `keep` where the mode requires; true when it is now closed. A running
  // transaction whose main database has gone (a close that left it running
  // while the database was taken out) fails with "Database not assigned."
  // and, for a full end, forgets its handle. The statements are closed with
  // this transaction's lock released (each takes its own lock first); call
  // it holding no lock of this transaction or its statements.
  bool Finish(TEndTransMode mode, TXoQuzBoundStatement* keep, bool automatic);
  // Closes every bound statement (this lock not held), then Finish.
  bool CloseAll(TEndTransMode mode, bool automatic);
  bool Commit() { return Finish(etmCommit, nullptr, false); }
  bool RollBack() { return Finish(etmRollback, nullptr, false); }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TXoQuzDataBase;  // drops itself from its transactions as it goes

  // The lost-connection teardown's part: closes the bound statements, rolls
  // a running transaction back with the failures of `lost`'s library
  // unreported on this thread, and marks it lost.
  void AbandonWork(TXoQuzDataBase& lost) noexcept;

  // Takes `database` out; with `force` it is taken out even when ending the
  // running transaction fails (used while the database goes away).
  void DropDatabase(TXoQuzDataBase* database, bool force);
  bool Listed(const TComponent* database) const;
  std::vector<TXoQuzBoundStatement*> StatementsCopy();
  // Closes every bound statement but `keep` (CloseTo(etmStayIn), or
  // AbandonServerStatement with `abandon`), pinning each while it closes.
  void CloseBoundStatements(TXoQuzBoundStatement* keep, bool automatic, bool abandon);
  // Under pins_lock_.
  bool PinnedByOtherThread(TXoQuzBoundStatement* statement) const;

  TXoQuzDataBase* database_ = nullptr;
  std::vector<TXoQuzDataBase*> databases_;
  isc_handle tr_handle_ = 0;
  // Absent until the first registration, freed again when it empties.
  std::unique_ptr<std::vector<TXoQuzBoundStatement*>> statements_;
  // The statements being closed by CloseBoundStatements, with the closing
  // thread; ExcludeStatement waits (on unpinned_) while another thread
  // holds a pin of its statement. pins_lock_ is a leaf lock, taken before
  // the list's (ComponentLock) where both are needed, and never held while
  // a statement is called.
  struct TPin {
    TXoQuzBoundStatement* statement;
    std::thread::id thread;
  };
  std::vector<TPin> pins_;
  std::mutex pins_lock_;
  std::condition_variable unpinned_;
  std::atomic<int32_t> open_statements_{0};
  // See LostConnection; lost_serial_ is the attachment the loss ended.
  std::atomic<bool> lost_{false};
  uint64_t lost_serial_ = 0;
  TTransParams options_ = kDefaultTransParams;
  std::string lock_read_;
  std::string lock_write_;
  uint16_t dialect_ = 3;
  bool auto_retain_ = false;
  bool auto_start_ = true;
  bool auto_stop_ = true;
  TEndTransMode default_action_ = etmCommit;
};

}  // namespace quz
