// The dbExpress connection object and the driver's transaction class. The
// connection owns one database component and its transactions: the default
// one, and those the host begins by identifier. Commands and metadata
// objects are other units' business; until they exist the connection answers
// that it does not support them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DbxInterfaces.h"
#include "DbxObject.h"
#include "XoQuz.h"

namespace quz {

class TQuzDbxDriver;

// A transaction component that also keeps the host's descriptor and turns
// the host's isolation level and wait setting into transaction options.
class TQuzDbxTransaction : public TXoQuzTransaction {
 public:
  // Made without owner whatever `owner` says: the connection frees it.
  explicit TQuzDbxTransaction(TComponent* owner = nullptr);

  // The host's descriptor, zero until applied.
  uint32_t TransactionID = 0;
  uint32_t GlobalID = 0;
  int32_t IsolationLevel = 0;
  uint32_t CustomIsolation = 0;

  // Copies the four fields, then SetIsolation(IsolationLevel).
  void ApplyDescriptor(const TTransactionDesc& desc);
  // Stores the level; levels 0 and 1 rebuild the options from the wait
  // setting (read committed with record versions for 0), 2 and 3 leave them.
  void SetIsolation(int32_t level);
  // tpWait in the options; writing it swaps tpWait and tpNowait.
  bool Waiting();
  void SetWaiting(bool waiting);
};

class TQuzDbxConnection final : public TQuzDbxErrorSupport,
                                public TDbxImplements<ISQLConnection, TQuzDbxConnection> {
 public:
  TQuzDbxConnection(TQuzDbxDriver* driver, const std::string& vendor_lib);
  ~TQuzDbxConnection() override;

  TXoQuzDataBase& DataBase() noexcept { return *database_; }
  TQuzDbxTransaction& DefaultTransaction() noexcept { return *default_transaction_; }
  // The last transaction begun by identifier, else the default one. A command
  // binds to it when it is made.
  TQuzDbxTransaction& CurrentTransaction() noexcept;
  // Transactions begun by identifier, in the order begun.
  int TransactionCount() const noexcept { return static_cast<int>(transactions_.size()); }
  TQuzDbxTransaction* FindTransaction(uint32_t id) const noexcept;

  SQLResult connect(const char* server_name, const char* user_name, const char* password);
  SQLResult disconnect();
  SQLResult getSQLCommand(ISQLCommand** command);
  SQLResult getSQLMetaData(ISQLMetaData** metadata);
  SQLResult SetOption(TSQLConnectionOption option, intptr_t value);
  // Beyond the host's options: eConnQuzLastSQLState (DbxTypes.h) writes the
  // SQLSTATE of the connection's last error, five characters and a zero, or
  // the zero alone when that error had none (TQuzDbxErrorSupport::
  // AnswerLastSqlState); the message itself stays as getErrorMessage gives it.
  SQLResult GetOption(TSQLConnectionOption option, void* value, int16_t max_length,
                      int16_t* length);
  SQLResult beginTransaction(TTransactionDesc* desc);
  SQLResult commit(TTransactionDesc* desc);
  SQLResult rollback(TTransactionDesc* desc);

 private:
  static const ISQLConnectionSlots kSlots;

  // Sets the settings line `name` to `text`; empty text removes it.
  void PutOrRemoveParam(const std::string& name, const std::string& text);
  // Writes `text` and its terminating zero when the buffer holds both;
  // otherwise "Buffer too small." and the driver error.
  SQLResult AnswerText(const std::string& text, void* value, int16_t max_length, int16_t* length);
  // Ends and frees the listed transaction `desc` names.
  SQLResult EndListed(const TTransactionDesc* desc, bool commit);

  TQuzDbxDriver* driver_;
  std::unique_ptr<TXoQuzDataBase> database_;
  std::unique_ptr<TQuzDbxTransaction> default_transaction_;
  intptr_t callback_ = 0;
  intptr_t callback_info_ = 0;
  bool trim_char_ = false;
  std::vector<std::unique_ptr<TQuzDbxTransaction>> transactions_;
  std::string object_name_;
  std::string catalog_name_;
  std::string schema_name_;
};

}  // namespace quz
