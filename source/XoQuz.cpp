// The database and transaction components. Every client call goes through
// the main database's TQuzLibrary; what the calls do at the server, and how a
// failed status becomes an exception, is that unit's business.
#include "XoQuz.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <mutex>
#include <thread>

#include "Exception.h"
#include "Format.h"
#include "XoQuzBase.h"
#include "XoQuzLib.h"

namespace quz {

// ---- character sets -----------------------------------------------------------

namespace {

std::string UpperTrimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  std::string result = text.substr(begin, end - begin);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// The class library's integer reading: leading blanks, an optional sign and
// decimal digits, nothing after them.
int32_t StrToInt(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && text[begin] == ' ') ++begin;
  const char* first = text.data() + begin;
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last)
    throw EConvertError(Format("'%s' is not a valid integer value", text.c_str()));
  return value;
}

}  // namespace

const char* CharacterSetName(TCharacterSet set) {
  if (static_cast<size_t>(set) >= kCharacterSetCount) return CharacterSetNames[csNONE];
  return CharacterSetNames[set];
}

bool FindCharacterSet(const std::string& name, TCharacterSet& set) {
  for (size_t i = 0; i < kCharacterSetCount; ++i) {
    if (name == CharacterSetNames[i]) {
      set = static_cast<TCharacterSet>(i);
      return true;
    }
  }
  return false;
}

// ---- TXoQuzComponent ----------------------------------------------------------

#if defined(__GNUC__) && !defined(_WIN32)
__thread TXoQuzComponent::TThreadLocks TXoQuzComponent::thread_locks_ = {0, false};
#else
thread_local TXoQuzComponent::TThreadLocks TXoQuzComponent::thread_locks_ = {0, false};
#endif

namespace {

// The databases whose lost connection this thread noted while holding
// component locks: their teardowns wait until it holds none, since a
// teardown takes statement locks, which come first. The list (which has a
// destructor and so a guarded first use) is touched only when the thread's
// Pending flag says it holds something.
thread_local std::vector<TXoQuzDataBase*> t_pending_teardowns;

}  // namespace

void TXoQuzComponent::RunPendingTeardowns() noexcept {
  // A teardown takes and releases locks itself and may note another loss.
  while (!t_pending_teardowns.empty()) {
    TXoQuzDataBase* database = t_pending_teardowns.back();
    t_pending_teardowns.pop_back();
    database->TearDownLostConnection();
  }
  thread_locks_.Pending = false;
}

int TXoQuzComponent::HeldLocks() noexcept { return thread_locks_.Held; }

// ---- TXoQuzDataBase -----------------------------------------------------------

TXoQuzDataBase::TXoQuzDataBase(TComponent* owner)
    : TXoQuzComponent(owner),
      library_(std::make_unique<TQuzLibrary>()),
      library_name_(DefaultLibraryName()) {
  library_->OnConnectionLost = [this](TQuzLibrary& library) { HandleConnectionLost(library); };
  library_->OnGetExceptionClass = [this](int32_t number, EQuzErrorClass& error_class) {
    ExceptionClassFor(number, error_class);
  };
  SetSQLDialect(3);
  SetCharacterSet(csNONE);
  PutParamText("sql_role_name", "");
}

TXoQuzDataBase::~TXoQuzDataBase() {
  // A destructor cannot report: whatever fails here is dropped, but the
  // attachment and every link to a transaction go in any case. The lock is
  // not held around the steps: each takes the locks it needs in order.
  try {
    SetConnected(false);
  } catch (...) {
  }
  try {
    DropAllTransactions();
  } catch (...) {
  }
  std::lock_guard teardown(teardown_lock_);
  library_->OnConnectionLost = nullptr;
  lost_serial_ = 0;
  std::erase(t_pending_teardowns, this);
  thread_locks_.Pending = !t_pending_teardowns.empty();
  if (db_handle_ != 0) {
    // The disconnect failed (a transaction refused to end); now that no
    // transaction is left, detach without asking anyone.
    AbandonConnection();
  }
  library_->OnGetExceptionClass = nullptr;
}

TStringList TXoQuzDataBase::Params() {
  std::lock_guard guard(*this);
  return params_;
}

void TXoQuzDataBase::SetParams(const TStringList& params) {
  std::lock_guard guard(*this);
  params_.Assign(params);
}

std::string TXoQuzDataBase::GetParamText(const std::string& name,
                                         const std::string& default_value) {
  std::lock_guard guard(*this);
  const int index = params_.IndexOfName(name);
  if (index < 0) return default_value;
  const std::string& line = params_[index];
  return line.substr(line.find('=') + 1);
}

int32_t TXoQuzDataBase::GetParamNumber(const std::string& name, int32_t default_value) {
  return StrToInt(GetParamText(name, std::to_string(default_value)));
}

void TXoQuzDataBase::PutParamText(const std::string& name, const std::string& value) {
  std::lock_guard guard(*this);
  std::string line = name + "=" + value;
  const int index = params_.IndexOfName(name);
  if (index < 0)
    params_.Add(std::move(line));
  else
    params_.Put(index, std::move(line));
}

void TXoQuzDataBase::PutParamNumber(const std::string& name, int32_t value) {
  PutParamText(name, std::to_string(value));
}

std::string TXoQuzDataBase::DatabaseName() {
  std::lock_guard guard(*this);
  return database_name_;
}

void TXoQuzDataBase::SetDatabaseName(const std::string& name) {
  {
    std::lock_guard guard(*this);
    database_name_ = name;
  }
  // At run time the new name takes effect at the next connect.
  if (Designing()) SetConnected(false);
}

bool TXoQuzDataBase::Connected() {
  std::lock_guard guard(*this);
  return db_handle_ != 0;
}

void TXoQuzDataBase::SetConnected(bool connected) {
  if (connected) {
    std::lock_guard guard(*this);
    if (db_handle_ == 0) Connect();
  } else {
    // Not under this lock: the disconnect ends transactions, whose locks
    // come before it.
    Disconnect();
  }
}

int32_t TXoQuzDataBase::SQLDialect() {
  std::lock_guard guard(*this);
  try {
    return GetParamNumber("sql_dialect", 3);
  } catch (const EConvertError&) {
    PutParamNumber("sql_dialect", 3);
    throw;
  }
}

void TXoQuzDataBase::SetSQLDialect(int32_t dialect) { PutParamNumber("sql_dialect", dialect); }

TCharacterSet TXoQuzDataBase::CharacterSet() {
  TCharacterSet set = csNONE;
  if (!FindCharacterSet(UpperTrimmed(GetParamText("lc_ctype", "NONE")), set)) set = csNONE;
  return set;
}

void TXoQuzDataBase::SetCharacterSet(TCharacterSet set) {
  PutParamText("lc_ctype", CharacterSetName(set));
}

std::string TXoQuzDataBase::UserName() { return GetParamText("user_name", ""); }
void TXoQuzDataBase::SetUserName(const std::string& name) { PutParamText("user_name", name); }
std::string TXoQuzDataBase::PassWord() { return GetParamText("password", ""); }
void TXoQuzDataBase::SetPassWord(const std::string& password) {
  PutParamText("password", password);
}

std::string TXoQuzDataBase::LibraryName() {
  std::lock_guard guard(*this);
  return library_name_;
}

void TXoQuzDataBase::SetLibraryName(const std::string& name) {
  SetConnected(false);
  std::lock_guard guard(*this);
  library_->Unload();
  library_name_ = name;
}

uint16_t TXoQuzDataBase::SegmentSize() { return library_->SegmentSize(); }
void TXoQuzDataBase::SetSegmentSize(uint16_t size) { library_->SetSegmentSize(size); }

void TXoQuzDataBase::Connect() {
  std::lock_guard guard(*this);
  if (BeforeConnect) BeforeConnect(this);
  library_->Load(library_name_);
  library_->Attach(database_name_, db_handle_, params_.Text(), '\r');
  attachment_serial_.store(++attachments_, std::memory_order_release);
  if (AfterConnect) AfterConnect(this);
}

void TXoQuzDataBase::Disconnect() {
  // The teardown lock first: a disconnect and the teardown of a lost
  // connection never run side by side, and neither holds this database's
  // lock while it ends transactions (whose locks come before it).
  std::lock_guard teardown(teardown_lock_);
  if (!Connected()) return;
  if (BeforeDisconnect) BeforeDisconnect(this);
  struct TRestore {
    bool& flag;
    const bool old;
    ~TRestore() { flag = old; }
  } restore{disconnecting_, disconnecting_};
  disconnecting_ = true;
  try {
    EndAllTransactions();
    std::lock_guard guard(*this);
    // The tree describes this connection's database; the next connection
    // loads its own.
    metadata_tree_.reset();
    if (db_handle_ != 0) {
      library_->Detach(db_handle_);
      attachment_serial_.store(0, std::memory_order_release);
    }
  } catch (...) {
    if (Connected()) throw;
    // A transaction's end or the detach found the connection gone, and the
    // teardown (run on this thread once it released its locks) has dropped
    // the handle: the disconnect is complete, and the failure is reported
    // after it.
    {
      std::lock_guard guard(*this);
      metadata_tree_.reset();
    }
    if (AfterDisconnect) AfterDisconnect(this);
    throw;
  }
  if (AfterDisconnect) AfterDisconnect(this);
}

void TXoQuzDataBase::AbandonConnection() noexcept {
  std::lock_guard guard(*this);
  TQuzLibrary::TQuietFailures quiet(*library_);
  metadata_tree_.reset();
  try {
    if (db_handle_ != 0) library_->Detach(db_handle_);
  } catch (...) {
  }
  db_handle_ = 0;
  attachment_serial_.store(0, std::memory_order_release);
}

void TXoQuzDataBase::HandleConnectionLost(TQuzLibrary& /*library*/) {
  // An attach that cannot reach the server reports the same network error;
  // there was no connection to lose then, so nothing is noted. Otherwise the
  // thread holds the database's lock (through a statement's or a
  // transaction's Lock) or none, so the serial read here is the one the
  // failed call ran on.
  const uint64_t serial = AttachmentSerial();
  if (serial == 0) return;
  lost_serial_.store(serial);
  if (HeldLocks() == 0) {
    TearDownLostConnection();
  } else if (std::find(t_pending_teardowns.begin(), t_pending_teardowns.end(), this) ==
             t_pending_teardowns.end()) {
    t_pending_teardowns.push_back(this);
    thread_locks_.Pending = true;
  }
}

void TXoQuzDataBase::TearDownLostConnection() noexcept {
  std::lock_guard teardown(teardown_lock_);
  const uint64_t serial = lost_serial_.exchange(0);
  // Another thread's teardown, or a disconnect, has ended that attachment.
  if (serial == 0 || serial != AttachmentSerial()) return;
  // Found while Disconnect ends the transactions: that disconnect goes on
  // (and fires its events once); only the dead line is abandoned here.
  const bool inside_disconnect = disconnecting_;
  try {
    if (!inside_disconnect && BeforeDisconnect) BeforeDisconnect(this);
  } catch (...) {
  }
  for (TXoQuzTransaction* transaction : TransactionsCopy())
    if (Registered(transaction)) transaction->AbandonWork(*this);
  {
    std::lock_guard guard(*this);
    // A host that reconnected meanwhile keeps its new attachment.
    if (serial != AttachmentSerial()) return;
    AbandonConnection();
  }
  try {
    if (!inside_disconnect && AfterDisconnect) AfterDisconnect(this);
  } catch (...) {
  }
  try {
    if (OnConnectionLost) OnConnectionLost(this);
  } catch (...) {
  }
}

void TXoQuzDataBase::ExceptionClassFor(int32_t /*number*/, EQuzErrorClass& error_class) {
  error_class = ErrorClassOf<EQuzException>();
}

void TXoQuzDataBase::RegisterTransaction(TXoQuzTransaction* transaction) {
  std::lock_guard guard(*this);
  if (!transactions_) transactions_ = std::make_unique<std::vector<TXoQuzTransaction*>>();
  transactions_->push_back(transaction);
}

void TXoQuzDataBase::UnregisterTransaction(TXoQuzTransaction* transaction) {
  std::lock_guard guard(*this);
  if (!transactions_) return;
  auto& list = *transactions_;
  const auto found = std::find(list.begin(), list.end(), transaction);
  if (found != list.end()) list.erase(found);
  if (list.empty()) transactions_.reset();
}

std::vector<TXoQuzTransaction*> TXoQuzDataBase::TransactionsCopy() {
  std::lock_guard guard(*this);
  return transactions_ ? *transactions_ : std::vector<TXoQuzTransaction*>();
}

bool TXoQuzDataBase::Registered(TXoQuzTransaction* transaction) {
  std::lock_guard guard(*this);
  return transactions_ && std::find(transactions_->begin(), transactions_->end(), transaction) !=
                              transactions_->end();
}

void TXoQuzDataBase::EndAllTransactions() {
  // Ending a transaction may change the list (a handler may drop one). Each
  // end takes the transaction's lock and then this one's, so this lock is
  // held only to read the list.
  for (TXoQuzTransaction* transaction : TransactionsCopy())
    if (Registered(transaction)) transaction->CloseAll(etmDefault, true);
}

void TXoQuzDataBase::DropAllTransactions() {
  for (;;) {
    TXoQuzTransaction* last = nullptr;
    {
      std::lock_guard guard(*this);
      if (!transactions_) return;
      last = transactions_->back();
    }
    last->DropDatabase(this, true);
    // A transaction that no longer lists this database must not hold the
    // loop.
    UnregisterTransaction(last);
  }
}

int TXoQuzDataBase::TransactionCount() {
  std::lock_guard guard(*this);
  return transactions_ ? static_cast<int>(transactions_->size()) : 0;
}

TXoQuzTransaction* TXoQuzDataBase::Transactions(int index) {
  std::lock_guard guard(*this);
  if (!transactions_ || index < 0 || static_cast<size_t>(index) >= transactions_->size())
    throw EListError(Format("List index out of bounds (%d)", index));
  return (*transactions_)[static_cast<size_t>(index)];
}

// ---- TXoQuzTransaction --------------------------------------------------------

TXoQuzTransaction::TXoQuzTransaction(TComponent* owner) : TXoQuzComponent(owner) {}

TXoQuzTransaction::~TXoQuzTransaction() {
  try {
    ReleaseStatements();
  } catch (...) {
  }
  try {
    CloseAll(etmDefault, true);
  } catch (...) {
    // The end failed and Finish has rolled back; nothing can be reported
    // from here.
  }
  ReleaseDatabases();
}

void TXoQuzTransaction::Lock() {
  EnterOwnLock();
  for (TXoQuzDataBase* database : databases_) database->Lock();
}

void TXoQuzTransaction::Unlock() {
  for (TXoQuzDataBase* database : databases_) database->Unlock();
  LeaveOwnLock();
}

TXoQuzDataBase* TXoQuzTransaction::DataBase() {
  std::lock_guard guard(*this);
  return database_;
}

void TXoQuzTransaction::SetDataBase(TXoQuzDataBase* database) {
  ExcludeDatabase(database_);
  IncludeDatabase(database);
  database_ = database;
}

int TXoQuzTransaction::DatabaseCount() { return static_cast<int>(databases_.size()); }

TXoQuzDataBase* TXoQuzTransaction::Databases(int index) {
  if (index < 0 || static_cast<size_t>(index) >= databases_.size())
    throw EListError(Format("List index out of bounds (%d)", index));
  return databases_[static_cast<size_t>(index)];
}

bool TXoQuzTransaction::Listed(const TComponent* database) const {
  return std::any_of(databases_.begin(), databases_.end(), [database](TXoQuzDataBase* listed) {
    return static_cast<const TComponent*>(listed) == database;
  });
}

void TXoQuzTransaction::IncludeDatabase(TXoQuzDataBase* database) {
  if (database == nullptr || Listed(database)) return;
  CloseAll(etmDefault, true);
  // The dialect first: a settings line that holds no number fails here,
  // before anything is linked.
  const int32_t dialect = database->SQLDialect();
  std::lock_guard guard(ComponentLock);
  databases_.push_back(database);
  database->RegisterTransaction(this);
  FreeNotification(database);
  dialect_ = static_cast<uint16_t>(dialect);
}

void TXoQuzTransaction::ExcludeDatabase(TXoQuzDataBase* database) { DropDatabase(database, false); }

void TXoQuzTransaction::DropDatabase(TXoQuzDataBase* database, bool force) {
  if (database == nullptr || !Listed(database)) return;
  try {
    CloseAll(etmDefault, true);
  } catch (...) {
    if (!force) throw;
  }
  database->UnregisterTransaction(this);
  RemoveFreeNotification(database);
  {
    std::lock_guard guard(ComponentLock);
    databases_.erase(std::find(databases_.begin(), databases_.end(), database));
  }
  if (database_ == database) database_ = nullptr;
}

void TXoQuzTransaction::ReleaseDatabases() {
  database_ = nullptr;
  const std::vector<TXoQuzDataBase*> databases = databases_;
  for (TXoQuzDataBase* database : databases) {
    database->UnregisterTransaction(this);
    RemoveFreeNotification(database);
  }
  std::lock_guard guard(ComponentLock);
  databases_.clear();
}

void TXoQuzTransaction::ConnectDatabases() {
  if (database_ == nullptr) throw Exception(msg::kDatabaseNotAssigned);
  const std::vector<TXoQuzDataBase*> databases = databases_;
  for (TXoQuzDataBase* database : databases) database->SetConnected(true);
}

void TXoQuzTransaction::Notification(TComponent* component, TOperation operation) {
  TXoQuzComponent::Notification(component, operation);
  if (operation != TOperation::opRemove || !Listed(component)) return;
  // The database is being destroyed: compare, never call it beyond
  // unregistering, which it still serves.
  for (TXoQuzDataBase* database : databases_)
    if (static_cast<TComponent*>(database) == component) {
      DropDatabase(database, true);
      break;
    }
}

void TXoQuzTransaction::IncludeStatement(TXoQuzBoundStatement* statement) {
  std::lock_guard guard(ComponentLock);
  if (statement == nullptr) return;
  if (!statements_) statements_ = std::make_unique<std::vector<TXoQuzBoundStatement*>>();
  if (std::find(statements_->begin(), statements_->end(), statement) == statements_->end())
    statements_->push_back(statement);
}

void TXoQuzTransaction::ExcludeStatement(TXoQuzBoundStatement* statement) {
  // A statement that another thread is closing (CloseBoundStatements) must
  // not leave, and so go away, under that close.
  std::unique_lock pins(pins_lock_);
  unpinned_.wait(pins, [&] { return !PinnedByOtherThread(statement); });
  std::lock_guard guard(ComponentLock);
  if (!statements_) return;
  auto& list = *statements_;
  const auto found = std::find(list.begin(), list.end(), statement);
  if (found != list.end()) list.erase(found);
  if (list.empty()) statements_.reset();
}

void TXoQuzTransaction::ReleaseStatements() {
  while (statements_) {
    TXoQuzBoundStatement* last = statements_->back();
    last->SetTransaction(nullptr);
    // A statement that failed to unregister must not hold the loop.
    ExcludeStatement(last);
  }
}

int TXoQuzTransaction::StatementCount() {
  std::lock_guard guard(ComponentLock);
  return statements_ ? static_cast<int>(statements_->size()) : 0;
}

bool TXoQuzTransaction::PinnedByOtherThread(TXoQuzBoundStatement* statement) const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(pins_.begin(), pins_.end(), [&](const TPin& pin) {
    return pin.statement == statement && pin.thread != self;
  });
}

void TXoQuzTransaction::CloseBoundStatements(TXoQuzBoundStatement* keep, bool automatic,
                                             bool abandon) {
  // Neither this transaction's lock nor its list's is held around a close
  // (each takes the statement's lock, then this one); each statement is
  // pinned instead, so that its own thread cannot unbind and destroy it
  // meanwhile. One still bound when its turn comes is closed; a failure
  // ends the loop after the pin is released.
  const std::vector<TXoQuzBoundStatement*> statements = StatementsCopy();
  const std::thread::id self = std::this_thread::get_id();
  for (TXoQuzBoundStatement* statement : statements) {
    if (statement == keep) continue;
    {
      std::lock_guard pins(pins_lock_);
      std::lock_guard guard(ComponentLock);
      if (!statements_ ||
          std::find(statements_->begin(), statements_->end(), statement) == statements_->end())
        continue;
      pins_.push_back(TPin{statement, self});
    }
    struct TUnpin {
      TXoQuzTransaction& transaction;
      TXoQuzBoundStatement* statement;
      ~TUnpin() {
        {
          std::lock_guard pins(transaction.pins_lock_);
          auto& list = transaction.pins_;
          const auto found = std::find_if(list.begin(), list.end(), [&](const TPin& pin) {
            return pin.statement == statement && pin.thread == std::this_thread::get_id();
          });
          if (found != list.end()) list.erase(found);
        }
        transaction.unpinned_.notify_all();
      }
    } unpin{*this, statement};
    if (abandon)
      statement->AbandonServerStatement();
    else
      statement->CloseTo(etmStayIn, automatic);
  }
}

std::vector<TXoQuzBoundStatement*> TXoQuzTransaction::StatementsCopy() {
  std::lock_guard guard(ComponentLock);
  return statements_ ? *statements_ : std::vector<TXoQuzBoundStatement*>();
}

TTransParams TXoQuzTransaction::Options() {
  std::lock_guard guard(*this);
  return options_;
}

void TXoQuzTransaction::SetOptions(TTransParams options) {
  std::lock_guard guard(*this);
  options_ = options;
}

std::string TXoQuzTransaction::LockRead() {
  std::lock_guard guard(*this);
  return lock_read_;
}

void TXoQuzTransaction::SetLockRead(const std::string& tables) {
  std::lock_guard guard(*this);
  lock_read_ = tables;
}

std::string TXoQuzTransaction::LockWrite() {
  std::lock_guard guard(*this);
  return lock_write_;
}

void TXoQuzTransaction::SetLockWrite(const std::string& tables) {
  std::lock_guard guard(*this);
  lock_write_ = tables;
}

bool TXoQuzTransaction::AutoRetain() {
  std::lock_guard guard(*this);
  return auto_retain_;
}

void TXoQuzTransaction::SetAutoRetain(bool retain) {
  std::lock_guard guard(*this);
  auto_retain_ = retain;
}

void TXoQuzTransaction::SetDefaultAction(TEndTransMode mode) {
  if (mode != etmCommit && mode != etmRollback) throw EAssertionFailed("Commit or Rollback only.");
  default_action_ = mode;
}

std::string TXoQuzTransaction::BuildTPB() {
  std::lock_guard guard(*this);
  if (options_ == kDefaultTransParams) return {};
  std::string block(1, '\3');
  // The server reads a share mode only as the last part of a table
  // reservation (lock kind, name, mode): standing alone it refuses the whole
  // block ("Table reservation lock type isc_tpb_protected requires table
  // name before in TPB"). So the mode follows each table name, the strongest
  // one set when several are; without a mode the server's default applies.
  char mode = 0;
  for (TTransParam share : {tpShared, tpProtected, tpExclusive})
    if (options_.Contains(share)) mode = static_cast<char>(share + 1);
  const auto append_tables = [&block, mode](const std::string& tables, char code) {
    size_t start = 0;
    while (start <= tables.size()) {
      size_t end = tables.find(';', start);
      if (end == std::string::npos) end = tables.size();
      const std::string name = tables.substr(start, end - start);
      if (!name.empty()) {
        block += code;
        block += static_cast<char>(name.size() & 0xFF);
        block += name;
        if (mode != 0) block += mode;
      }
      start = end + 1;
    }
  };
  for (int bit = 0; bit < kTransParamCount; ++bit) {
    const auto param = static_cast<TTransParam>(bit);
    if (!options_.Contains(param)) continue;
    if (param == tpShared || param == tpProtected || param == tpExclusive) continue;
    if (param == tpLockRead)
      append_tables(lock_read_, '\12');
    else if (param == tpLockWrite)
      append_tables(lock_write_, '\13');
    else
      block += static_cast<char>(bit + 1);
  }
  return block;
}

void TXoQuzTransaction::EnsureStarted(bool automatic) {
  if (lost_) {
    // The work of this transaction went with its connection: a statement
    // must not reconnect and start it again as if nothing had happened,
    // until the host starts it or reconnects the database itself.
    std::lock_guard guard(*this);
    const uint64_t now = database_ != nullptr ? database_->AttachmentSerial() : 0;
    if (automatic && (now == 0 || now == lost_serial_))
      throw Exception(msg::kConnectionLostRolledBack);
    lost_ = false;
  }
  ConnectDatabases();
  std::lock_guard guard(*this);
  if (tr_handle_ != 0) return;
  if (automatic && !auto_start_) throw EQuzException(msg::kMustStartExplicitly);
  TQuzLibrary& library = database_->Library();
  const std::string block = BuildTPB();
  if (databases_.size() == 1) {
    library.StartTransaction(tr_handle_, *database_->DbHandleAddress(), block);
  } else {
    // One entry per database, all with the same block.
    std::vector<ISC_TEB> vector(databases_.size());
    for (size_t i = 0; i < databases_.size(); ++i) {
      vector[i].db_ptr = databases_[i]->DbHandleAddress();
      vector[i].tpb_len = static_cast<int32_t>(block.size());
      vector[i].tpb_ptr = block.data();
    }
    library.StartMultiple(tr_handle_, static_cast<int16_t>(vector.size()), vector.data());
  }
  if (OnStartTransaction) OnStartTransaction(this);
}

bool TXoQuzTransaction::Finish(TEndTransMode mode, TXoQuzBoundStatement* keep, bool automatic) {
  if (mode == etmStayIn) return false;
  std::unique_lock guard(*this);
  bool closed = false;
  if (mode == etmDefault) mode = default_action_;
  if (tr_handle_ == 0) {
    // Rolled back by the teardown of a lost connection: a commit must not
    // answer success for work that is gone, however often it is asked. A
    // rollback is what happened already, and takes the mark.
    if (lost_) {
      if (mode == etmCommit || mode == etmCommitRetaining)
        throw Exception(msg::kConnectionLostRolledBack);
      if (mode == etmRollback || mode == etmRollbackRetaining) lost_ = false;
    }
    return false;
  }
  try {
    // A close that left the transaction running (a handler's retaining end,
    // a statement that failed to close while its database went away) may
    // have outlived its main database: nothing is left to end it through.
    if (database_ == nullptr) throw Exception(msg::kDatabaseNotAssigned);
    if (OnEndTransaction) OnEndTransaction(this, mode);
    if (open_statements_ > 0 && auto_retain_) {
      if (mode == etmCommit) mode = etmCommitRetaining;
      if (mode == etmRollback) mode = etmRollbackRetaining;
    } else if ((mode == etmCommit || mode == etmRollback) && open_statements_ > 0) {
      // Each close takes the statement's lock and then this one: this lock
      // is released meanwhile, or a statement whose thread waits for it
      // while holding its own would never be closed.
      guard.unlock();
      CloseBoundStatements(keep, automatic, false);
      guard.lock();
      // Another thread ended it meanwhile (or a lost connection did).
      if (tr_handle_ == 0) return false;
    }
    if (!auto_stop_ && automatic) throw EAssertionFailed(msg::kMustCloseExplicitly);
    // A handler may have asked for a mode that ends nothing.
    if (mode == etmDefault) mode = default_action_;
    if (database_ == nullptr) throw Exception(msg::kDatabaseNotAssigned);
    TQuzLibrary& library = database_->Library();
    switch (mode) {
      case etmCommit:
        library.CommitTransaction(tr_handle_);
        closed = true;
        break;
      case etmCommitRetaining:
        library.CommitRetaining(tr_handle_);
        break;
      case etmRollback:
        library.RollbackTransaction(tr_handle_);
        closed = true;
        break;
      case etmRollbackRetaining:
        library.RollbackRetaining(tr_handle_);
        break;
      default:
        break;
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (!guard.owns_lock()) guard.lock();
    const bool full = mode != etmCommitRetaining && mode != etmRollbackRetaining;
    // Roll back what is left, then report the failure that caused it, not a
    // second one from the rollback. A lost connection may have dropped the
    // handle already; there is then nothing to roll back.
    if (tr_handle_ != 0 && database_ != nullptr) {
      try {
        if (full)
          database_->Library().RollbackTransaction(tr_handle_);
        else
          database_->Library().RollbackRetaining(tr_handle_);
      } catch (...) {
      }
    }
    // After a full end the transaction is over whatever the rollback said.
    if (full) tr_handle_ = 0;
    // A commit that met a lost connection ended the work with the line; the
    // teardown then finds no handle to mark, so the mark is made here: a
    // later commit reports the loss instead of finding nothing to end.
    if (full && mode == etmCommit && database_ != nullptr && database_->NotedLoss() != 0) {
      lost_serial_ = database_->NotedLoss();
      lost_ = true;
    }
    std::rethrow_exception(failure);
  }
  return closed;
}

bool TXoQuzTransaction::CloseAll(TEndTransMode mode, bool automatic) {
  // Each close takes the statement's lock, then this transaction's: this
  // lock is not held around them.
  if (open_statements_ > 0) CloseBoundStatements(nullptr, automatic, false);
  return Finish(mode, nullptr, automatic);
}

void TXoQuzTransaction::AbandonWork(TXoQuzDataBase& lost) noexcept {
  TQuzLibrary::TQuietFailures quiet(lost.Library());
  try {
    // Marked first: a thread whose statement is closed below learns from
    // its next step that the connection was lost, not only that its query
    // is closed.
    std::lock_guard guard(*this);
    if (tr_handle_ != 0) {
      lost_serial_ = lost.AttachmentSerial();
      lost_ = true;
    }
  } catch (...) {
  }
  try {
    CloseBoundStatements(nullptr, true, true);
  } catch (...) {
  }
  try {
    std::lock_guard guard(*this);
    if (tr_handle_ == 0) return;
    // Nothing can be committed over a dead line; with failures not raised
    // the rollback drops the handle whatever the client answers.
    if (database_ != nullptr) {
      TQuzLibrary::TQuietFailures quiet_main(database_->Library());
      try {
        database_->Library().RollbackTransaction(tr_handle_);
      } catch (...) {
      }
    }
    tr_handle_ = 0;
  } catch (...) {
  }
}

}  // namespace quz
