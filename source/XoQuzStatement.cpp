// The statement component's ladder: each climb calls the climbs below it that
// have not happened yet, each descent the descents below it, and a failing
// server step leaves the statement by OnError before the error goes on.
// Server calls run under the statement's Lock (statement, transaction,
// databases); the state field itself changes outside it.
#include "XoQuzStatement.h"

#include <mutex>

namespace quz {

namespace {

bool IsBlank(const std::string& text) {
  for (unsigned char c : text)
    if (c > ' ') return false;
  return true;
}

}  // namespace

TXoQuzStatement::TXoQuzStatement(TComponent* owner)
    : TXoQuzComponent(owner), parameters_(NewParamArea()) {
  sql_.OnChange = [this] { SQLChanged(); };
  if (auto* transaction = dynamic_cast<TXoQuzTransaction*>(owner)) SetTransaction(transaction);
}

TXoQuzStatement::~TXoQuzStatement() {
  sql_.OnChange = nullptr;
  // A destructor cannot report: a close the server refuses is dropped, and
  // the links to the transaction go in any case.
  try {
    SetTransaction(nullptr);
  } catch (...) {
    Unbind();
  }
  BeginDestroy();
}

void TXoQuzStatement::Unbind() noexcept {
  if (transaction_ == nullptr) return;
  if (st_handle_ != 0) {
    // The server statement could not be dropped; the transaction must not
    // count it any longer.
    transaction_->ChangeOpenStatements(-1);
    st_handle_ = 0;
  }
  DropCarriedBlob();
  result_view_.store(nullptr, std::memory_order_release);
  result_.reset();
  try {
    transaction_->ExcludeStatement(this);
  } catch (...) {
  }
  RemoveFreeNotification(transaction_);
  transaction_ = nullptr;
  state_ = ssIdle;
}

void TXoQuzStatement::Lock() {
  EnterOwnLock();
  if (transaction_ != nullptr) transaction_->Lock();
}

void TXoQuzStatement::Unlock() {
  if (transaction_ != nullptr) transaction_->Unlock();
  LeaveOwnLock();
}

TEndTransMode TXoQuzStatement::RebindMode() const {
  return transaction_->AutoRetain() ? etmDefault : etmStayIn;
}

void TXoQuzStatement::SetTransaction(TXoQuzTransaction* transaction) {
  if (transaction == transaction_) return;
  if (transaction_ != nullptr) {
    CloseTo(RebindMode(), true);
    transaction_->ExcludeStatement(this);
    RemoveFreeNotification(transaction_);
  }
  transaction_ = transaction;
  if (transaction_ != nullptr) {
    transaction_->IncludeStatement(this);
    FreeNotification(transaction_);
  }
  state_ = ssIdle;
}

void TXoQuzStatement::SetDataBase(TXoQuzDataBase* database) {
  if (database == database_) return;
  if (transaction_ != nullptr) CloseTo(RebindMode(), true);
  if (database_ != nullptr) RemoveFreeNotification(database_);
  database_ = database;
  if (database_ != nullptr) FreeNotification(database_);
}

void TXoQuzStatement::Notification(TComponent* component, TOperation operation) {
  TXoQuzComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == transaction_) {
    // The transaction is being destroyed: only the links can go.
    try {
      SetTransaction(nullptr);
    } catch (...) {
      Unbind();
    }
  }
  // A database that goes away has ended its transactions (and so dropped
  // this statement's server statement) already; only the pointer is left.
  if (component == database_) database_ = nullptr;
}

TXoQuzDataBase* TXoQuzStatement::EffectiveDataBase() const {
  if (database_ != nullptr) return database_;
  if (transaction_ != nullptr)
    if (TXoQuzDataBase* database = transaction_->DataBase()) return database;
  throw Exception(msg::kDatabaseNotAssigned);
}

TXoQuzDataBase& TXoQuzStatement::LockedDataBase() const {
  if (database_ != nullptr) return *database_;
  if (transaction_ != nullptr)
    if (TXoQuzDataBase* database = transaction_->LockedDataBase()) return *database;
  throw Exception(msg::kDatabaseNotAssigned);
}

std::unique_ptr<TSQLParams> TXoQuzStatement::NewParamArea() {
  return std::make_unique<TSQLParams>();
}

std::unique_ptr<TSQLResult> TXoQuzStatement::NewResultArea(int fields, bool cached_fetch,
                                                           bool fetch_blobs,
                                                           uint32_t buffer_chunks) {
  return std::make_unique<TSQLResult>(fields, cached_fetch, fetch_blobs, buffer_chunks);
}

void TXoQuzStatement::SQLChanged() {
  // The text has changed whatever the close answers: the next prepare must
  // not run the old one.
  try {
    CloseTo(etmStayIn, true);
  } catch (...) {
    try {
      ParseText();
    } catch (...) {
    }
    throw;  // the close's failure is the first
  }
  ParseText();
}

void TXoQuzStatement::ParseText() {
  parse_failure_ = nullptr;
  try {
    parsed_sql_ = parameters_->ParseSQL(sql_.Text());
  } catch (...) {
    parsed_sql_.clear();
    parse_failure_ = std::current_exception();
    throw;
  }
}

void TXoQuzStatement::CheckParsed() const {
  if (parse_failure_) std::rethrow_exception(parse_failure_);
}

template <typename Leave>
void TXoQuzStatement::HandleStepFailure(Leave leave) {
  try {
    throw;
  } catch (const EQuzError& error) {
    // The status check has already torn the connection down (ending the
    // transaction and closing this statement with failures unreported);
    // leaving by OnError would only talk to a dead line.
    if (isc_code::IsConnectionLoss(error.ErrorCode)) throw;
  } catch (...) {
  }
  try {
    leave();
  } catch (...) {
  }
}

// ---- climbing ---------------------------------------------------------------

void TXoQuzStatement::EnterTransaction() {
  if (transaction_ == nullptr) throw Exception(msg::kTransactionNotAssigned);
  transaction_->EnsureStarted(true);
  state_ = ssTransaction;
}

void TXoQuzStatement::EnterAllocated() {
  EnterTransaction();
  try {
    std::lock_guard guard(*this);
    // Another thread may have ended the transaction fully since it was
    // started above; the handle is counted in the same hold as it is made,
    // so an end that decides under the transaction's lock between a full
    // and a retaining commit sees it.
    if (transaction_->TrHandle() == 0) transaction_->EnsureStarted(true);
    TXoQuzDataBase& database = LockedDataBase();
    st_handle_ = 0;
    database.Library().AllocateStatement(st_handle_, *database.DbHandleAddress());
    transaction_->ChangeOpenStatements(1);
  } catch (...) {
    HandleStepFailure([this] { LeaveTransaction(OnError, false); });
    throw;
  }
  state_ = ssAllocated;
}

void TXoQuzStatement::EnterPrepared() {
  CheckParsed();
  if (st_handle_ == 0) EnterAllocated();
  {
    std::lock_guard guard(*this);
    result_view_.store(nullptr, std::memory_order_release);
    retired_result_.reset();
    result_ = NewResultArea(0, CachedFetch, FetchBlobs, BufferChunks);
    result_view_.store(result_.get(), std::memory_order_release);
  }
  try {
    std::lock_guard guard(*this);
    statement_kind_ =
        Library().PrepareStatement(*transaction_->TrHandleAddress(), st_handle_, parsed_sql_,
                                   transaction_->Dialect(), result_.get());
    cursor_name_ = "C" + std::to_string(st_handle_);
    // Only a select has a cursor to name. Firebird refuses the name for
    // every other kind it cannot open a cursor for (DDL, transaction
    // statements: "request synchronization error"), which would make a valid
    // CREATE TABLE fail to prepare.
    if (statement_kind_ == stSelect || statement_kind_ == stSelectForUpdate)
      Library().SetCursorName(st_handle_, cursor_name_);
    // The markers' types as the server describes them: values that fit them
    // exactly are bound in them (and Firebird's boolean, which reaches the
    // levels without a boolean of their own, must be bound as one).
    if (parameters_->FieldCount() > 0)
      parameters_->MarkServerTypes(
          Library().DescribeInputs(st_handle_, transaction_->Dialect(), parameters_->FieldCount()));
  } catch (...) {
    result_view_.store(nullptr, std::memory_order_release);
    result_.reset();
    HandleStepFailure([this] { LeaveAllocated(OnError, false); });
    throw;
  }
  state_ = ssPrepared;
}

void TXoQuzStatement::EnterExecuted() {
  if (!result_) EnterPrepared();
  // Executing anew: an open cursor would be refused ("Attempt to reopen an
  // open cursor"), and the refusal would cost the transaction its work.
  if (state_ == ssExecuted && HasCursor()) CloseCursor();
  std::unique_lock guard(*this);
  // Another thread's transaction end or lost-connection teardown may have
  // closed the statement since the climb: nothing is left to execute.
  if (!result_ || st_handle_ == 0) {
    guard.unlock();
    throw Exception(ClosedMessage());
  }
  if (state_ == ssExecuted) {
    // No server cursor to close (an INSERT run again, row after row): what
    // the last execution left goes under this hold, as CloseCursor would
    // drop it under one of its own.
    DropCarriedBlob();
    result_->ClearStoredRows();
    state_ = ssPrepared;
  }
  TQuzLibrary* library = nullptr;
  try {
    library = &Library();
    if (statement_kind_ == stExecProcedure)
      library->ExecuteStatement2(*transaction_->TrHandleAddress(), st_handle_,
                                 transaction_->Dialect(), parameters_.get(), result_.get());
    else
      library->ExecuteStatement(*transaction_->TrHandleAddress(), st_handle_,
                                transaction_->Dialect(), parameters_.get());
  } catch (...) {
    guard.unlock();
    if (OnError != etmStayIn) HandleStepFailure([this] { LeavePrepared(OnError, false); });
    throw;
  }
  // What the fetches of this execution need of the transaction and its
  // database, taken under this hold: NextRow then holds only the
  // statement's own lock and the client library's.
  fetch_library_ = library;
  fetch_dialect_ = transaction_->Dialect();
  state_ = ssExecuted;
}

const char* TXoQuzStatement::ClosedMessage() const {
  return transaction_ != nullptr && transaction_->LostConnection() ? msg::kConnectionLostRolledBack
                                                                   : msg::kQueryMustBeOpened;
}

void TXoQuzStatement::EnterImmediate() {
  // Running a text without a statement handle from a state that holds one
  // would lose the handle (and the transaction's count of it).
  if (state_ >= ssAllocated) CloseTo(etmStayIn, true);
  CheckParsed();
  EnterTransaction();
  if (!IsBlank(parsed_sql_)) {
    try {
      std::lock_guard guard(*this);
      Library().ExecuteImmediate(*LockedDataBase().DbHandleAddress(),
                                 *transaction_->TrHandleAddress(), parsed_sql_,
                                 transaction_->Dialect(), parameters_.get());
    } catch (...) {
      if (OnError != etmStayIn) HandleStepFailure([this] { LeaveImmediate(OnError, false); });
      throw;
    }
  }
  state_ = ssImmediate;
}

// ---- descending -------------------------------------------------------------

void TXoQuzStatement::LeaveTransaction(TEndTransMode mode, bool automatic) {
  if (transaction_ == nullptr) throw Exception(msg::kTransactionNotAssigned);
  if (transaction_->Finish(mode, this, automatic)) state_ = ssIdle;
}

void TXoQuzStatement::LeaveAllocated(TEndTransMode mode, bool automatic) {
  {
    // A drop on a dead line raises; once this thread has released its locks
    // the teardown of the lost connection drops this statement too
    // (unreported) and ends its transaction.
    std::lock_guard guard(*this);
    DropCarriedBlob();
    if (st_handle_ != 0) {
      LockedDataBase().Library().FreeStatement(st_handle_, DSQL_drop);
      st_handle_ = 0;
      transaction_->ChangeOpenStatements(-1);
    }
  }
  state_ = ssTransaction;
  if (mode != etmStayIn) LeaveTransaction(mode, automatic);
  if (OnClose) OnClose(this);
}

void TXoQuzStatement::LeavePrepared(TEndTransMode mode, bool automatic) {
  {
    // Under the lock: the teardown of a lost connection closes statements
    // of other threads, one of which may be fetching into this area.
    std::lock_guard guard(*this);
    DropCarriedBlob();
    result_view_.store(nullptr, std::memory_order_release);
    retired_result_ = std::move(result_);
  }
  state_ = ssAllocated;
  LeaveAllocated(mode, automatic);
}

void TXoQuzStatement::LeaveExecuted(TEndTransMode mode, bool automatic) {
  state_ = ssPrepared;
  LeavePrepared(mode, automatic);
}

void TXoQuzStatement::LeaveImmediate(TEndTransMode mode, bool automatic) {
  state_ = ssTransaction;
  if (mode != etmStayIn) LeaveTransaction(mode, automatic);
}

void TXoQuzStatement::AbandonServerStatement() {
  struct TAbandoning {
    TXoQuzStatement& statement;
    explicit TAbandoning(TXoQuzStatement& s) : statement(s) {
      std::lock_guard guard(statement);
      statement.abandoning_ = true;
    }
    ~TAbandoning() {
      std::lock_guard guard(statement);
      statement.abandoning_ = false;
    }
  } abandoning(*this);
  CloseTo(etmStayIn, true);
}

void TXoQuzStatement::CloseTo(TEndTransMode mode, bool automatic) {
  switch (state_) {
    case ssImmediate:
      LeaveImmediate(mode, automatic);
      break;
    case ssAllocated:
      LeaveAllocated(mode, automatic);
      break;
    case ssPrepared:
      LeavePrepared(mode, automatic);
      break;
    case ssExecuted:
      LeaveExecuted(mode, automatic);
      break;
    case ssIdle:
    case ssTransaction:
      break;
  }
}

// ---- rows -------------------------------------------------------------------

bool TXoQuzStatement::HasCursor() const noexcept {
  return statement_kind_ == stSelect || statement_kind_ == stSelectForUpdate;
}

void TXoQuzStatement::CloseCursor() {
  try {
    std::lock_guard guard(*this);
    DropCarriedBlob();
    if (result_) result_->ClearStoredRows();
    // Only a select has a server cursor. Closing the cursor of an executed
    // INSERT or UPDATE is refused ("Attempt to reclose a closed cursor").
    if (HasCursor()) Library().FreeStatement(st_handle_, DSQL_close);
  } catch (...) {
    HandleStepFailure([this] { CloseTo(OnError, false); });
    throw;
  }
  state_ = ssPrepared;
}

void TXoQuzStatement::Open(bool fetch_first) {
  if (state_ == ssExecuted) {
    CloseCursor();
  } else {
    CloseTo(etmStayIn, false);
  }
  if (fetch_first)
    Next();
  else
    EnterExecuted();
}

void TXoQuzStatement::Next() {
  if (state_ < ssExecuted) EnterExecuted();
  NextRow();
}

bool TXoQuzStatement::NextRow() {
  // The statement's own lock serves a row without blobs: a fetch uses the
  // statement's handle and result area, which nothing changes without this
  // lock (closes, transaction ends and the teardown of a lost connection
  // close a statement under it first), and the client library's lock, which
  // the fetch takes itself. A fetch that reads blob columns also uses the
  // transaction's and the database's handles: it holds the whole Lock.
  // Held from here, the teardown of a lost connection on another thread
  // cannot close the statement under the fetch.
  struct TOwnHold {
    TXoQuzStatement& statement;
    bool held = true;
    explicit TOwnHold(TXoQuzStatement& s) : statement(s) { statement.EnterOwnLock(); }
    void Leave() noexcept {
      if (held) statement.LeaveOwnLock();
      held = false;
    }
    ~TOwnHold() { Leave(); }
  } hold(*this);
  // The row without blobs is the path every fetched row takes: everything
  // else is marked unlikely, so that it is one straight run of code.
  if (state_ != ssExecuted || !result_) [[unlikely]] {
    // Closed since the caller looked, by another thread's transaction end
    // or teardown of a lost connection.
    hold.Leave();
    throw Exception(ClosedMessage());
  }
  TSQLResult& result = *result_;
  DropCarriedBlob();
  if (result.CurrentRow() + 1 < result.StoredRowCount()) [[unlikely]] {
    result.SelectStoredRow(result.CurrentRow() + 1);
    return true;
  }
  // The end is answered again without asking the server: a fetch past the
  // end is refused ("request synchronization error"), and leaving by OnError
  // would roll back the transaction's uncommitted work.
  if (result.AtEnd()) [[unlikely]]
    return false;
  try {
    if (result.FetchBlobs()) [[unlikely]]
      FetchRowWithBlobs(result);
    else
      fetch_library_->FetchRow(st_handle_, fetch_dialect_, &result);
  } catch (...) {
    // The leave takes locks of its own (and may close other statements):
    // this hold goes first.
    hold.Leave();
    if (OnError != etmStayIn) HandleStepFailure([this] { LeaveExecuted(OnError, false); });
    throw;
  }
  return !result.AtEnd();
}

void TXoQuzStatement::FetchRowWithBlobs(TSQLResult& result) {
  // The rest of the statement's Lock, in its order (the own lock is held
  // already and is entered again).
  std::lock_guard whole(*this);
  TXoQuzDataBase& database = LockedDataBase();
  database.Library().FetchRowWithBlobs(*database.DbHandleAddress(),
                                       *transaction_->TrHandleAddress(), st_handle_,
                                       transaction_->Dialect(), &result);
}

void TXoQuzStatement::Prior() {
  TSQLResult& result = CurrentResult();
  if (!result.CachedFetch()) throw Exception(msg::kCachedFetchNotSet);
  if (result.CurrentRow() > 0) {
    std::lock_guard guard(*this);
    DropCarriedBlob();
    result.SelectStoredRow(result.CurrentRow() - 1);
  }
}

void TXoQuzStatement::Prepare() {
  if (state_ < ssPrepared) EnterPrepared();
}

void TXoQuzStatement::Fetch() {
  if (state_ != ssExecuted) throw Exception(ClosedMessage());
  // No climb: a statement closed meanwhile by another thread is reported,
  // not executed (and its database reconnected) again.
  NextRow();
}

void TXoQuzStatement::FetchAll() {
  while (!Eof()) Fetch();
}

TStatementType TXoQuzStatement::GetStatementKind() const {
  if (state_ != ssPrepared && state_ != ssExecuted) throw Exception(msg::kQueryMustBePrepared);
  return statement_kind_;
}

void TXoQuzStatement::RaiseQueryNotOpen() { throw Exception(msg::kQueryNotOpen); }

bool TXoQuzStatement::Eof() const {
  const TSQLResult* result = result_view_.load(std::memory_order_acquire);
  return result == nullptr || result->AtEnd();
}

uint32_t TXoQuzStatement::AffectedRows() {
  std::lock_guard guard(*this);
  if (state_ < ssPrepared) throw Exception(msg::kQueryMustBePrepared);
  return Library().RowsAffected(st_handle_, statement_kind_);
}

// ---- blobs ------------------------------------------------------------------

void TXoQuzStatement::CloseCarriedBlob() noexcept {
  // The carried blob was only read; a close the server refuses (the
  // transaction ended, the line is gone) leaves nothing behind to report.
  try {
    if (carried_.library != nullptr) carried_.library->CloseBlob(carried_.handle);
  } catch (...) {
  }
  carried_ = TCarriedBlob{};
}

template <typename Use>
void TXoQuzStatement::WithColumnBlob(uint16_t Index, Use use) {
  std::lock_guard guard(*this);
  DropCarriedBlob();
  TXoQuzDataBase& database = LockedDataBase();
  TQuzLibrary& library = database.Library();
  isc_handle blob = 0;
  library.OpenBlob(*database.DbHandleAddress(), *transaction_->TrHandleAddress(), blob,
                   result_->GetAsQuad(Index));
  try {
    use(library, blob);
  } catch (...) {
    try {
      library.CloseBlob(blob);
    } catch (...) {
    }
    throw;
  }
  library.CloseBlob(blob);
}

void TXoQuzStatement::ReadBlobText(uint16_t Index, std::string& Text) {
  TSQLResult& result = CurrentResult();
  if (result.FetchBlobs()) {
    result.ReadCachedBlob(Index, Text);
    return;
  }
  if (!result.IsBlob(Index)) throw EQuzConvertError(msg::kCastError);
  if (result.IsNull(Index)) {
    Text.clear();
    return;
  }
  WithColumnBlob(
      Index, [&](TQuzLibrary& library, isc_handle& blob) { library.ReadBlobToString(blob, Text); });
}

uint32_t TXoQuzStatement::BlobLength(uint16_t Index) {
  TSQLResult& result = CurrentResult();
  if (result.FetchBlobs()) return result.CachedBlobSize(Index);
  if (!result.IsBlob(Index)) throw EQuzConvertError(msg::kCastError);
  if (result.IsNull(Index)) return 0;
  std::lock_guard guard(*this);
  if (carried_.handle != 0 && carried_.column == Index &&
      carried_.transaction == transaction_->TrHandle())
    return carried_.size;
  DropCarriedBlob();
  // Opened here and kept open for the ReadBlobInto of this column that
  // usually follows (a caller sizes its buffer first): the read then needs
  // neither a second open nor a second size request. Any other use of the
  // statement's blobs, the next row and every close drop it.
  TXoQuzDataBase& database = LockedDataBase();
  TQuzLibrary& library = database.Library();
  isc_handle blob = 0;
  library.OpenBlob(*database.DbHandleAddress(), *transaction_->TrHandleAddress(), blob,
                   result.GetAsQuad(Index));
  uint32_t size = 0;
  try {
    library.QueryBlobSize(blob, size);
  } catch (...) {
    try {
      library.CloseBlob(blob);
    } catch (...) {
    }
    throw;
  }
  carried_ = TCarriedBlob{&library, blob, transaction_->TrHandle(), Index, size};
  return size;
}

void TXoQuzStatement::ReadBlobInto(uint16_t Index, void* Buffer) {
  TSQLResult& result = CurrentResult();
  if (result.FetchBlobs()) {
    result.ReadCachedBlob(Index, Buffer);
    return;
  }
  if (!result.IsBlob(Index)) throw EQuzConvertError(msg::kCastError);
  if (result.IsNull(Index)) return;
  {
    std::lock_guard guard(*this);
    if (carried_.handle != 0 && carried_.column == Index &&
        carried_.transaction == transaction_->TrHandle()) {
      // The blob BlobLength opened, not read yet: its size is known.
      TCarriedBlob blob = carried_;
      carried_ = TCarriedBlob{};
      try {
        blob.library->ReadBlobSegments(blob.handle, static_cast<char*>(Buffer), blob.size);
      } catch (...) {
        try {
          blob.library->CloseBlob(blob.handle);
        } catch (...) {
        }
        throw;
      }
      blob.library->CloseBlob(blob.handle);
      return;
    }
  }
  WithColumnBlob(Index, [&](TQuzLibrary& library, isc_handle& blob) {
    library.ReadBlobToBuffer(blob, static_cast<char*>(Buffer));
  });
}

void TXoQuzStatement::SetBlobParam(uint16_t Index, const void* Buffer, uint32_t Size) {
  // A commit leaves the statement above ssIdle with no transaction running;
  // the blob needs one whatever the state.
  if (state_ == ssIdle || transaction_ == nullptr)
    EnterTransaction();
  else if (transaction_->TrHandle() == 0)
    transaction_->EnsureStarted(true);
  parameters_->CheckIndex(Index);
  std::lock_guard guard(*this);
  TXoQuzDataBase& database = LockedDataBase();
  TQuzLibrary& library = database.Library();
  isc_handle blob = 0;
  ISC_QUAD blob_id{};
  library.CreateBlob(*database.DbHandleAddress(), *transaction_->TrHandleAddress(), blob, blob_id);
  try {
    // The whole value, in segments of the library's SegmentSize: a length
    // cut to 16 bits would store only its remainder modulo 65536.
    library.PutSegments(blob, Size, static_cast<const char*>(Buffer));
  } catch (...) {
    // A partly written blob is cancelled, not closed, and the parameter is
    // left as it was: a caller that goes on to execute must not store a
    // truncated value.
    try {
      library.CancelBlob(blob);
    } catch (...) {
    }
    throw;
  }
  library.CloseBlob(blob);
  parameters_->SetAsQuad(Index, blob_id);
}

}  // namespace quz
