// The connection's operations and the driver transaction's mapping of the
// host's settings. Every operation runs in the failure frame of its slot
// (DbxObject.h); the bodies only raise.
#include "DbxConnection.h"

#include <algorithm>
#include <cstring>

#include "DbxCommand.h"
#include "DbxMetadata.h"
#include "Exception.h"

namespace quz {

namespace {

// Serves both a null descriptor and an identifier that is not in the list, so the host cannot tell
// the two apart by the message.
constexpr const char* kTransactionNotFound = "Transaction ID not found.";
// Also the answer to a null value address in GetOption, whatever the length passed.
constexpr const char* kBufferTooSmall = "Buffer too small.";

// Text options arrive as the address of zero-terminated text; none is empty.
std::string TextOf(intptr_t value) {
  // A zero value gives empty text instead of a read through null. For the role name and the
  // character set that means the setting is removed.
  const char* text = reinterpret_cast<const char*>(value);
  return text != nullptr ? std::string(text) : std::string();
}

// Booleans are taken from the low byte.
bool BoolOf(intptr_t value) { return (value & 0xFF) != 0; }

// ".EMP" becomes "EMP", "..EMP" becomes ".EMP", and "A.B" is left as it is.
std::string DropOneLeadingDot(std::string name) {
  if (!name.empty() && name.front() == '.') name.erase(0, 1);
  return name;
}

}  // namespace

// ---- TQuzDbxTransaction ---------------------------------------------------------

TQuzDbxTransaction::TQuzDbxTransaction(TComponent* /*owner*/) : TXoQuzTransaction(nullptr) {
  // These options agree with the field's initial IsolationLevel of 0, read committed, so a
  // transaction that never gets a descriptor still reports the level it runs at.
  SetOptions({tpWait, tpReadCommitted, tpRecVersion});
}

void TQuzDbxTransaction::ApplyDescriptor(const TTransactionDesc& desc) {
  TransactionID = desc.TransactionID;
  GlobalID = desc.GlobalID;
  IsolationLevel = desc.IsolationLevel;
  CustomIsolation = desc.CustomIsolation;
  // Comes last because it turns the level just copied into options. The other three fields have no
  // effect on the options.
  SetIsolation(IsolationLevel);
}

void TQuzDbxTransaction::SetIsolation(int32_t level) {
  IsolationLevel = level;
  // After SetWaiting(false), level 0 gives tpNowait, tpReadCommitted and tpRecVersion, while level
  // 1 gives tpNowait alone. Levels from xilDIRTYREAD up are stored and can be read back, but the
  // options stay those of the level before.
  if (level < xilDIRTYREAD) {
    TTransParams options;
    // The wait setting lives only in the old options, so it has to be read before SetOptions
    // replaces the whole set. Otherwise a change of level would lose it.
    options.Include(Waiting() ? tpWait : tpNowait);
    if (level == xilREADCOMMITTED) {
      options.Include(tpReadCommitted);
      options.Include(tpRecVersion);
    }
    SetOptions(options);
  }
}

bool TQuzDbxTransaction::Waiting() { return Options().Contains(tpWait); }

void TQuzDbxTransaction::SetWaiting(bool waiting) {
  // Works on a copy of the whole set so that the isolation options survive the change. Each branch
  // removes the opposite flag, because tpWait and tpNowait must not stand together.
  TTransParams options = Options();
  if (waiting) {
    options.Include(tpWait);
    options.Exclude(tpNowait);
  } else {
    options.Exclude(tpWait);
    options.Include(tpNowait);
  }
  SetOptions(options);
}

// ---- TQuzDbxConnection ----------------------------------------------------------

const ISQLConnectionSlots TQuzDbxConnection::kSlots = {
    QUZ_DBX_STANDARD(TQuzDbxConnection),
    QUZ_DBX_OP(TQuzDbxConnection, connect),
    QUZ_DBX_OP(TQuzDbxConnection, disconnect),
    QUZ_DBX_OP(TQuzDbxConnection, getSQLCommand),
    QUZ_DBX_OP(TQuzDbxConnection, getSQLMetaData),
    QUZ_DBX_OP(TQuzDbxConnection, SetOption),
    QUZ_DBX_OP(TQuzDbxConnection, GetOption),
    QUZ_DBX_OP(TQuzDbxConnection, beginTransaction),
    QUZ_DBX_OP(TQuzDbxConnection, commit),
    QUZ_DBX_OP(TQuzDbxConnection, rollback),
    QUZ_DBX_OP(TQuzDbxConnection, getErrorMessage),
    QUZ_DBX_OP(TQuzDbxConnection, getErrorMessageLen),
};

TQuzDbxConnection::TQuzDbxConnection(TQuzDbxDriver* driver, const std::string& vendor_lib)
    : TDbxImplements(&kSlots), driver_(driver) {
  database_ = std::make_unique<TXoQuzDataBase>();
  database_->SetLibraryName(vendor_lib);
  // What the metadata lists read: DbxMetadata.h.
  database_->MetaDataOptions() = DbxMetaDataOptions();
  default_transaction_ = std::make_unique<TQuzDbxTransaction>();
  // Fixes the default transaction's dialect at the database's current one.
  default_transaction_->SetDataBase(database_.get());
}

TQuzDbxConnection::~TQuzDbxConnection() {
  // Running transactions end with their default action (commit) as each is
  // freed; the database detaches as it goes.
  while (!transactions_.empty()) transactions_.erase(transactions_.begin());
  // Like the listed transactions, this one was given the bare address of the database, so it has
  // to go while the database still exists.
  default_transaction_.reset();
  database_.reset();
  (void)driver_;
}

TQuzDbxTransaction& TQuzDbxConnection::CurrentTransaction() noexcept {
  // With 7 and then 9 begun, 9 is current; ending 9 makes 7 current again, and ending 7 leaves the
  // default one. The list holds pointers, so a reference given out here survives later additions,
  // but not the end of its own transaction.
  return transactions_.empty() ? *default_transaction_ : *transactions_.back();
}

TQuzDbxTransaction* TQuzDbxConnection::FindTransaction(uint32_t id) const noexcept {
  // At most one entry can match, since beginTransaction adds no second one for an identifier
  // already listed. The list keeps ownership of what is returned.
  for (const auto& transaction : transactions_)
    if (transaction->TransactionID == id) return transaction.get();
  return nullptr;
}

SQLResult TQuzDbxConnection::connect(const char* server_name, const char* user_name,
                                     const char* password) {
  database_->SetDatabaseName(server_name != nullptr ? server_name : "");
  database_->SetUserName(user_name != nullptr ? user_name : "");
  // The password goes into the settings only to reach the attach block.
  database_->SetPassWord(password != nullptr ? password : "");
  // The three settings above have to be in place before this call, which attaches with them. A
  // failure leaves as an exception, and the settings keep their new values.
  database_->SetConnected(true);
  return DBXERR_NONE;
}

SQLResult TQuzDbxConnection::disconnect() {
  // Transactions begun by identifier stay in the list here; they leave it through commit, rollback
  // or the destructor.
  database_->SetConnected(false);
  return DBXERR_NONE;
}

SQLResult TQuzDbxConnection::getSQLCommand(ISQLCommand** command) {
  // Without an address there is nowhere to put the object, so this raises before anything is made.
  // The host's pointer is then cleared first, so that a failure while making the command leaves it
  // null and not stale.
  if (command == nullptr) throw Exception(msg::kUnexpectedError);
  *command = nullptr;
  *command = HandOut(new TQuzDbxCommand(this, &CurrentTransaction(), DbxConnectionTree(*this)));
  return DBXERR_NONE;
}

SQLResult TQuzDbxConnection::getSQLMetaData(ISQLMetaData** metadata) {
  if (metadata == nullptr) throw Exception(msg::kUnexpectedError);
  *metadata = nullptr;
  *metadata = HandOut(new TQuzDbxMetadata(this, DbxConnectionTree(*this)));
  return DBXERR_NONE;
}

void TQuzDbxConnection::PutOrRemoveParam(const std::string& name, const std::string& text) {
  if (!text.empty()) {
    database_->PutParamText(name, text);
    return;
  }
  // The line is deleted from a copy, which is then written back whole. A name that is not there
  // returns early and leaves the settings untouched.
  TStringList params = database_->Params();
  const int index = params.IndexOfName(name);
  if (index < 0) return;
  params.Delete(index);
  database_->SetParams(params);
}

SQLResult TQuzDbxConnection::SetOption(TSQLConnectionOption option, intptr_t value) {
  // What value means depends on the option: a number, a flag in the low byte, or the address of
  // text. Text is copied into strings here, so the host may free its own afterwards.
  switch (option) {
    case eConnRoleName:
      PutOrRemoveParam("sql_role_name", TextOf(value));
      break;
    case eConnWaitOnLocks:
      default_transaction_->SetWaiting(BoolOf(value));
      break;
    // Both options share one flag, so the last write wins: commit retain on followed by rollback
    // retain off leaves both off.
    case eConnCommitRetain:
    case eConnRollbackRetain:
      default_transaction_->SetAutoRetain(BoolOf(value));
      break;
    case eConnTxnIsoLevel:
      default_transaction_->SetIsolation(static_cast<int32_t>(value));
      break;
    case eConnCallBack:
      // Kept as a plain number, which GetOption hands back unchanged.
      callback_ = value;
      break;
    case eConnCallBackInfo:
      callback_info_ = value;
      break;
    case eConnServerCharSet:
      PutOrRemoveParam("lc_ctype", TextOf(value));
      break;
    case eConnSqlDialect:
      database_->SetSQLDialect(static_cast<int32_t>(value));
      break;
    case eConnTrimChar:
      trim_char_ = BoolOf(value);
      break;
    // Both names write the same field. It is read back as eConnObjectName or
    // eConnQuotedObjectName; GetOption does not support eConnQualifiedName.
    case eConnQualifiedName:
    case eConnObjectName:
      object_name_ = DropOneLeadingDot(TextOf(value));
      break;
    case eConnCatalogName:
      catalog_name_ = TextOf(value);
      break;
    case eConnSchemaName:
      schema_name_ = TextOf(value);
      break;
    default:
      return DBXERR_NOTSUPPORTED;
  }
  return DBXERR_NONE;
}

SQLResult TQuzDbxConnection::AnswerText(const std::string& text, void* value, int16_t max_length,
                                        int16_t* length) {
  // max_length counts the terminating zero: "ADMIN" needs 6, so 5 is refused, and even empty text
  // needs 1. On refusal neither the buffer nor length is written.
  if (value == nullptr || static_cast<int32_t>(text.size()) + 1 > max_length) {
    SetLastError(kBufferTooSmall);
    return kDbxDriverError;
  }
  std::memcpy(value, text.c_str(), text.size() + 1);
  // The length leaves out the zero. It fits 16 bits because the check above kept it below
  // max_length.
  if (length != nullptr) *length = static_cast<int16_t>(text.size());
  return DBXERR_NONE;
}

SQLResult TQuzDbxConnection::GetOption(TSQLConnectionOption option, void* value, int16_t max_length,
                                       int16_t* length) {
  // Works in two passes. This switch answers the text options, which check their own buffer, and
  // turns away unknown ones; the number options break out to the shared null check and the second
  // switch. A new number option belongs in both: missing here it is reported as unsupported,
  // missing below it reports success with nothing written.
  switch (option) {
    case eConnRoleName:
      return AnswerText(database_->GetParamText("sql_role_name", ""), value, max_length, length);
    case eConnServerCharSet:
      return AnswerText(database_->GetParamText("lc_ctype", ""), value, max_length, length);
    case eConnCatalogName:
      return AnswerText(catalog_name_, value, max_length, length);
    case eConnSchemaName:
      return AnswerText(schema_name_, value, max_length, length);
    case eConnObjectName:
    case eConnQuotedObjectName:
      return AnswerText(object_name_, value, max_length, length);
    case eConnQuzLastSQLState:
      return AnswerLastSqlState(value, max_length, length);
    case eConnWaitOnLocks:
    case eConnCommitRetain:
    case eConnRollbackRetain:
    case eConnTxnIsoLevel:
    case eConnNativeHandle:
    case eConnCallBack:
    case eConnCallBackInfo:
    case eConnMaxActiveComm:
    case eConnSqlDialect:
    case eConnTrimChar:
      break;
    default:
      return DBXERR_NOTSUPPORTED;
  }
  // Number and byte answers: a host that passes no variable gets nothing
  // written through a null address.
  if (value == nullptr) {
    SetLastError(kBufferTooSmall);
    return kDbxDriverError;
  }
  // The host's variable must have the width written in its case: one byte for flags, four for
  // levels, the handle, the count and the dialect, and a pointer's width for the callback values.
  switch (option) {
    case eConnWaitOnLocks:
      PutHostValue<uint8_t>(value, default_transaction_->Waiting() ? 1 : 0);
      break;
    case eConnCommitRetain:
    case eConnRollbackRetain:
      PutHostValue<uint8_t>(value, default_transaction_->AutoRetain() ? 1 : 0);
      break;
    case eConnTxnIsoLevel:
      // This is the level as last stored, not one worked out from the options, so 2 and 3 read
      // back as they were set.
      PutHostValue<int32_t>(value, default_transaction_->IsolationLevel);
      break;
    case eConnNativeHandle:
      PutHostValue<uint32_t>(value, database_->DbHandle());
      break;
    case eConnCallBack:
      PutHostValue<intptr_t>(value, callback_);
      break;
    case eConnCallBackInfo:
      PutHostValue<intptr_t>(value, callback_info_);
      break;
    case eConnMaxActiveComm:
      PutHostValue<int32_t>(value, 0);  // no limit
      break;
    case eConnSqlDialect:
      PutHostValue<int32_t>(value, database_->SQLDialect());
      break;
    case eConnTrimChar:
      PutHostValue<uint8_t>(value, trim_char_ ? 1 : 0);
      break;
    default:
      break;
  }
  return DBXERR_NONE;
}

SQLResult TQuzDbxConnection::beginTransaction(TTransactionDesc* desc) {
  if (desc == nullptr) throw Exception(kTransactionNotFound);
  // Beginning an identifier that is already listed succeeds without a second start, and the listed
  // transaction keeps its first descriptor.
  if (FindTransaction(desc->TransactionID) != nullptr) return DBXERR_NONE;
  auto transaction = std::make_unique<TQuzDbxTransaction>();
  transaction->SetDataBase(database_.get());
  // Has to come before Start, which begins the transaction with the options set here. The wait
  // setting is the constructor's tpWait, as the object is new.
  transaction->ApplyDescriptor(*desc);
  // The move empties the local pointer, so the start goes through the list's last entry.
  transactions_.push_back(std::move(transaction));
  // A start that fails leaves the transaction listed; a command that uses it
  // starts it by itself later.
  transactions_.back()->Start();
  return DBXERR_NONE;
}

SQLResult TQuzDbxConnection::EndListed(const TTransactionDesc* desc, bool commit) {
  if (desc == nullptr) throw Exception(kTransactionNotFound);
  // Searches by itself instead of calling FindTransaction because erase needs the position. Only
  // the identifier is read from the descriptor.
  const auto found =
      std::find_if(transactions_.begin(), transactions_.end(),
                   [id = desc->TransactionID](const auto& t) { return t->TransactionID == id; });
  if (found == transactions_.end()) throw Exception(kTransactionNotFound);
  // A refused end has rolled back (the transaction component does that) and
  // leaves the transaction listed.
  if (commit)
    (*found)->Commit();
  else
    (*found)->RollBack();
  // Reached only when the end did not raise. It frees the object, so pointers to it from
  // FindTransaction or CurrentTransaction are dead from here on, and its identifier can be begun
  // anew.
  transactions_.erase(found);
  return DBXERR_NONE;
}

SQLResult TQuzDbxConnection::commit(TTransactionDesc* desc) { return EndListed(desc, true); }

SQLResult TQuzDbxConnection::rollback(TTransactionDesc* desc) { return EndListed(desc, false); }

}  // namespace quz
