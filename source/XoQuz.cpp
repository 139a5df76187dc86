// The database and transaction components. Every client call goes through
// the main database's TQuzLibrary; what the calls do at the server, and how a
// failed status becomes an exception, is that unit's business.
#include "XoQuz.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <mutex>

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
  std::lock_guard guard(*this);
  // A destructor cannot report: whatever fails here is dropped, but the
  // attachment and every link to a transaction go in any case.
  try {
    SetConnected(false);
  } catch (...) {
  }
  try {
    DropAllTransactions();
  } catch (...) {
  }
  if (db_handle_ != 0) {
    // The disconnect failed (a transaction refused to end); now that no
    // transaction is left, detach without asking anyone.
    AbandonConnection();
  }
  library_->OnConnectionLost = nullptr;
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
  std::lock_guard guard(*this);
  database_name_ = name;
  // At run time the new name takes effect at the next connect.
  if (Designing()) SetConnected(false);
}

bool TXoQuzDataBase::Connected() {
  std::lock_guard guard(*this);
  return db_handle_ != 0;
}

void TXoQuzDataBase::SetConnected(bool connected) {
  std::lock_guard guard(*this);
  if (connected == (db_handle_ != 0)) return;
  if (connected)
    Connect();
  else
    Disconnect();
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
  std::lock_guard guard(*this);
  SetConnected(false);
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
  if (AfterConnect) AfterConnect(this);
}

void TXoQuzDataBase::Disconnect() {
  std::lock_guard guard(*this);
  if (BeforeDisconnect) BeforeDisconnect(this);
  struct TRestore {
    bool& flag;
    const bool old;
    ~TRestore() { flag = old; }
  } restore{disconnecting_, disconnecting_};
  disconnecting_ = true;
  try {
    EndAllTransactions();
    // The tree describes this connection's database; the next connection
    // loads its own.
    metadata_tree_.reset();
    if (db_handle_ != 0) library_->Detach(db_handle_);
  } catch (...) {
    if (db_handle_ != 0) throw;
    // A transaction's end or the detach found the connection gone, and the
    // teardown has dropped the handle: the disconnect is complete, and the
    // failure is reported after it.
    metadata_tree_.reset();
    if (AfterDisconnect) AfterDisconnect(this);
    throw;
  }
  if (AfterDisconnect) AfterDisconnect(this);
}

void TXoQuzDataBase::AbandonConnection() noexcept {
  const bool raising = library_->RaiseOnFailure;
  library_->RaiseOnFailure = false;
  if (transactions_) {
    const std::vector<TXoQuzTransaction*> transactions = *transactions_;
    for (TXoQuzTransaction* transaction : transactions) {
      // Nothing can be committed over a dead line; with failures not raised
      // the rollback drops the handle whatever the client answers.
      try {
        transaction->Finish(etmRollback, nullptr, false);
      } catch (...) {
      }
    }
  }
  metadata_tree_.reset();
  try {
    if (db_handle_ != 0) library_->Detach(db_handle_);
  } catch (...) {
  }
  db_handle_ = 0;
  library_->RaiseOnFailure = raising;
}

void TXoQuzDataBase::HandleConnectionLost(TQuzLibrary& library) {
  std::lock_guard guard(*this);
  // An attach that cannot reach the server reports the same network error;
  // there was no connection to lose then, so nobody is told.
  const bool was_connected = db_handle_ != 0;
  library.RaiseOnFailure = false;
  // Found while Disconnect ends the transactions: that disconnect goes on
  // (and fires its events once); only the dead line is abandoned here.
  if (!disconnecting_) {
    try {
      SetConnected(false);
    } catch (...) {
      // Something other than the client refused (a transaction that must
      // be closed explicitly, a failing callback): the connection is gone
      // all the same.
    }
  }
  if (db_handle_ != 0) AbandonConnection();
  library.RaiseOnFailure = true;
  if (was_connected && OnConnectionLost) OnConnectionLost(this);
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

void TXoQuzDataBase::EndAllTransactions() {
  std::lock_guard guard(*this);
  if (!transactions_) return;
  // Ending a transaction may change the list (a handler may drop one).
  const std::vector<TXoQuzTransaction*> transactions = *transactions_;
  for (TXoQuzTransaction* transaction : transactions) {
    if (!transactions_ || std::find(transactions_->begin(), transactions_->end(), transaction) ==
                              transactions_->end())
      continue;
    transaction->CloseAll(etmDefault, true);
  }
}

void TXoQuzDataBase::DropAllTransactions() {
  std::lock_guard guard(*this);
  while (transactions_) {
    TXoQuzTransaction* last = transactions_->back();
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
  ComponentLock.Enter();
  for (TXoQuzDataBase* database : databases_) database->Lock();
}

void TXoQuzTransaction::Unlock() {
  for (TXoQuzDataBase* database : databases_) database->Unlock();
  ComponentLock.Leave();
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
  std::lock_guard guard(*this);
  bool closed = false;
  if (mode == etmDefault) mode = default_action_;
  if (tr_handle_ == 0) return false;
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
      for (TXoQuzBoundStatement* statement : StatementsCopy())
        if (statement != keep) statement->CloseTo(etmStayIn, automatic);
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
    std::rethrow_exception(failure);
  }
  return closed;
}

bool TXoQuzTransaction::CloseAll(TEndTransMode mode, bool automatic) {
  {
    std::lock_guard guard(*this);
    if (open_statements_ > 0)
      for (TXoQuzBoundStatement* statement : StatementsCopy())
        statement->CloseTo(etmStayIn, automatic);
  }
  return Finish(mode, nullptr, automatic);
}

}  // namespace quz
