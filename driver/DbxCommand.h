// The dbExpress command: one statement component bound to the transaction
// that was current in its connection when the command was made. It takes SQL
// text or a stored procedure name, binds input values given in logical
// types, prepares, executes, hands out cursors (DbxCursor.h), reads a
// procedure's output values and reports affected rows. The statement's
// ladder of states and the data areas' conversions are theirs.
//
// Options beyond the host's: eCommQuzKeepTransactionOnError (DbxTypes.h).
// SetOption with a nonzero low byte makes a failing prepare, execute or
// fetch leave only the statement (its OnError becomes etmStayIn): the
// transaction keeps its earlier uncommitted work and stays open. The server
// undoes what a failing prepare or execute did; what a selectable procedure
// wrote before a failing fetch stays, unless the host runs the statement
// under a savepoint and rolls back to it. Zero restores the default,
// etmRollback, which rolls the whole transaction back. GetOption writes one
// byte, 1 or 0. A host that never sets it sees the default.
//
// eCommQuzLastSQLState (DbxTypes.h), for GetOption alone: the SQLSTATE of
// the command's last error, five characters and a terminating zero (the
// zero alone when that error had none: not a server error, or a client
// without SQLSTATEs). A buffer smaller than that gets nothing and the call
// fails with "Buffer too small.", which becomes the last error. The message
// getErrorMessage gives is the same with or without it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DbxInterfaces.h"
#include "DbxMetadata.h"
#include "DbxObject.h"

namespace quz {

class TQuzDbxConnection;
class TQuzDbxCursor;
class TXoQuzStatement;
class TXoQuzTransaction;

namespace msg {
inline constexpr const char* kCommandTransactionNotFound = "Transaction ID %d not found";
}  // namespace msg

class TQuzDbxCommand final : public TQuzDbxErrorSupport,
                             public TDbxImplements<ISQLCommand, TQuzDbxCommand> {
 public:
  // `tree` gives the connection's metadata tree, where procedure names are
  // looked up.
  TQuzDbxCommand(TQuzDbxConnection* connection, TXoQuzTransaction* transaction,
                 TMetaTreeSource tree);
  ~TQuzDbxCommand() override;

  TXoQuzStatement& Statement() noexcept { return *statement_; }
  bool StoredProcFlag() const noexcept { return stored_proc_; }

  // "EXECUTE PROCEDURE NAME" with one marker per input parameter.
  std::string ProcedureCallText(const std::string& name);

  SQLResult SetOption(TSQLCommandOption option, intptr_t value);
  SQLResult GetOption(TSQLCommandOption option, void* value, int16_t max_length, int16_t* length);
  SQLResult setParameter(uint16_t parameter_number, uint16_t child_position, int32_t direction,
                         uint16_t logical_type, uint16_t sub_type, int32_t precision, int32_t scale,
                         uint32_t length, void* value, int32_t is_null);
  SQLResult getParameter(uint16_t parameter_number, uint16_t child_position, void* value,
                         int32_t length, int32_t* is_blank);
  SQLResult prepare(const char* sql, uint16_t parameter_count);
  SQLResult execute(ISQLCursor** cursor);
  SQLResult executeImmediate(const char* sql, ISQLCursor** cursor);
  SQLResult getNextCursor(ISQLCursor** cursor);
  SQLResult getRowsAffected(uint32_t* rows);
  SQLResult close();

 private:
  static const ISQLCommandSlots kSlots;
  // The statement text for `sql`: itself, or the call of the procedure it
  // names.
  std::string CommandText(const char* sql);
  void SetText(const std::string& text);
  // setParameter for the types and values its own switch leaves: a missing
  // value of any type comes here, a text, SMALLINT or INTEGER value never.
  [[gnu::noinline]] void SetParameterValue(uint16_t index, uint16_t logical_type, uint32_t length,
                                           void* value);
  // Hands out a cursor unless the variable already holds one: the one the
  // command handed out last when the host has released it, else a new one.
  void HandOutCursor(ISQLCursor** cursor);

  TQuzDbxConnection* connection_;
  // The cursor handed out last, with a reference of the command's own (a
  // cursor holds nothing of its own but its last error, so one the host has
  // released can serve the next execute); released with the command.
  TQuzDbxCursor* cursor_ = nullptr;
  std::unique_ptr<TXoQuzStatement> statement_;
  TMetaTreeSource tree_;
  bool stored_proc_ = false;
};

}  // namespace quz
