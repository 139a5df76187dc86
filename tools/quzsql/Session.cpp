// Talking to the driver through its slot tables: connect, statements,
// cursors, metadata lists and transactions.
#include "Session.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "Bcd.h"
#include "Interrupt.h"
#include "ParamBinding.h"
#include "ScriptCommands.h"
#include "ToolError.h"
#include "TreeReader.h"
#include "Values.h"

namespace quz::sql {

namespace {

using Clock = std::chrono::steady_clock;

// The SQLSTATE the driver keeps beside the last error of a connection or a
// command; empty for other objects, when the error had none and for a
// driver build without the option.
template <typename I>
std::string DbxSqlState(const TDbxRef<I>& object) {
  char state[8] = {};
  SQLResult result = DBXERR_NOTSUPPORTED;
  if constexpr (std::is_same_v<I, ISQLCommand>)
    result = object.Call(&ISQLCommandSlots::GetOption, eCommQuzLastSQLState,
                         static_cast<void*>(state), static_cast<int16_t>(sizeof state), nullptr);
  else if constexpr (std::is_same_v<I, ISQLConnection>)
    result = object.Call(&ISQLConnectionSlots::GetOption, eConnQuzLastSQLState,
                         static_cast<void*>(state), static_cast<int16_t>(sizeof state), nullptr);
  if (result != DBXERR_NONE) return {};
  state[sizeof state - 1] = '\0';
  return state;
}

// Throws the object's last error text when a call failed, with the server's
// SQLSTATE on a line of its own after it where the driver gives one.
template <typename I>
void Check(SQLResult result, const TDbxRef<I>& object, const char* what) {
  if (result == DBXERR_NONE) return;
  std::string message = result == kDbxDriverError ? DbxErrorMessage(object) : std::string();
  if (!message.empty()) {
    const std::string state = DbxSqlState(object);
    if (!state.empty()) message += "\r\nSQLSTATE: " + state;
  }
  if (message.empty())
    message = std::string(what) + " answered " + std::to_string(result) +
              (result == DBXERR_NOTSUPPORTED ? " (not supported)" : "");
  throw EToolError(message);
}

// Ctrl-C during a fetch: the rows so far have been written.
class ECancelled : public Exception {
 public:
  using Exception::Exception;
};

// Standard output failed; errno's text says why.
class EOutputError : public Exception {
 public:
  using Exception::Exception;
};

// Texts of the client and the driver that mean the attachment is gone, not
// just the statement.
bool MeansConnectionLost(const std::string& message) {
  for (const char* text : {"invalid database handle", "connection shutdown", "Connection lost",
                           "connection lost", "Error reading data from the connection",
                           "Error writing data to the connection", "connection rejected by remote",
                           "database is shutdown", "Database is shutdown", "no active connection"})
    if (message.find(text) != std::string::npos) return true;
  return false;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Without autocommit each statement runs under this savepoint, so that a
// failing one is undone alone while the transaction goes on. The server
// undoes a failing statement's own changes by itself as well; the savepoint
// also covers a failure while rows are read (a selectable procedure that
// writes). A server without SQL savepoints (InterBase 6.5) refuses the first
// one, and the process goes on with the server's undo alone.
constexpr const char* kStatementSavepoint = "QUZSQL_STATEMENT";

// A command of the connection's current transaction whose failures leave
// that transaction running; empty when the driver build cannot do that.
TDbxRef<ISQLCommand> KeepingCommand(TDbxRef<ISQLConnection>& connection) {
  TDbxRef<ISQLCommand> command;
  Check(connection.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()), connection,
        "getSQLCommand");
  if (command.Call(&ISQLCommandSlots::SetOption, eCommQuzKeepTransactionOnError, intptr_t{1}) !=
      DBXERR_NONE)
    command.Reset();
  return command;
}

// Runs a savepoint statement on a keeping command; false when it failed.
bool RunSavepointStatement(TDbxRef<ISQLCommand>& command, const std::string& sql) {
  return command.Call(&ISQLCommandSlots::executeImmediate, sql.c_str(), nullptr) == DBXERR_NONE;
}

}  // namespace

std::string WithHints(const std::string& message, bool no_password) {
  std::string text = UserMessage(message);
  if (text.find("operating system directive") != std::string::npos ||
      text.find("/tmp/firebird") != std::string::npos) {
    const char* lock = std::getenv("FIREBIRD_LOCK");
    if (lock != nullptr && *lock != '\0')
      text += std::string("\n(the embedded engine keeps its lock files in FIREBIRD_LOCK=") + lock +
              ", which it cannot use; point FIREBIRD_LOCK at a folder you can write)";
    else
      text +=
          "\n(the embedded engine keeps its lock files in /tmp/firebird, which needs root or the "
          "firebird group; FIREBIRD_LOCK=DIR names a folder of your own, e.g. "
          "FIREBIRD_LOCK=~/.cache/firebird)";
  }
  if (no_password && (text.find("user name and password are not defined") != std::string::npos ||
                      text.find("password") != std::string::npos))
    text +=
        "\n(no password was given: set QUZ_PASSWORD, name another variable with "
        "--password-env, or give -W to be asked)";
  return text;
}

std::string ClientLoadMessage(const TConnectionSettings& s, const std::string& reason) {
  std::string text = "cannot load the client library " + s.ClientLibrary;
  if (s.ClientAsWritten != s.ClientLibrary) text += " (for \"" + s.ClientAsWritten + "\")";
  text += ": " + reason +
          ". The Firebird client library comes with Debian's package libfbclient2 "
          "(apt-get install libfbclient2); --client-lib names another file.";
  return text;
}

TSession::TSession(const TToolOptions& options, std::ostream& out, std::ostream& err)
    : options_(options),
      out_(out),
      err_(err),
      format_(options.Format.value_or(TOutputFormat::kTable)) {}

TSession::~TSession() {
  // Objects go in the order the host keeps them alive: connection, driver,
  // then the library that holds their code.
  connection_.Reset();
  driver_.Reset();
  library_.reset();
}

void TSession::Connect(const TConnectionSettings& s, const std::string& password) {
  settings_ = s;
  password_ = password;
  isolation_ = s.Isolation;
  dialect_ = s.Dialect;
  // The driver loads the client only at connect time and then reports just
  // that it could not; loading it here first lets the message say which file
  // and which package.
  // The handle is kept for the life of the process: an embedded attach
  // brings the engine and its ICU data into the client, and unloading them
  // with the driver would leave that data behind unreachable.
  ModuleHandle client = LoadModule(s.ClientLibrary);
  if (client == kNoModule) throw EToolError(ClientLoadMessage(s, LastLoadError()));

  try {
    library_ = std::make_unique<TDbxDriverLibrary>(s.DriverLibrary);
  } catch (const Exception& e) {
    std::string text = "cannot load the driver build " + s.DriverLibrary;
    if (s.DriverAsWritten != s.DriverLibrary) text += " (for \"" + s.DriverAsWritten + "\")";
    throw EToolError(text + ": " + e.Message() + "; --driver or --driver-dir names another file");
  }
  const SQLResult made = library_->GetDriver(s.ClientLibrary.c_str(), driver_);
  if (made != DBXERR_NONE || !driver_)
    throw EToolError("the driver build " + s.DriverLibrary + " made no driver (" +
                     std::to_string(made) + ")");
  MakeConnection();
}

void TSession::MakeConnection() {
  const TConnectionSettings& s = settings_;
  const std::string& password = password_;
  if (driver_.Call(&ISQLDriverSlots::getSQLConnection, connection_.Out()) != DBXERR_NONE ||
      !connection_)
    throw EToolError("the driver made no connection");

  for (const TConnectionOption& o : ConnectionOptions(s)) {
    const intptr_t value =
        o.IsText ? reinterpret_cast<intptr_t>(o.Text.c_str()) : static_cast<intptr_t>(o.Number);
    const SQLResult r = connection_.Call(&ISQLConnectionSlots::SetOption, o.Code, value);
    // A host carries on past options a driver does not support.
    if (r != DBXERR_NOTSUPPORTED) Check(r, connection_, "SetOption");
  }
  if (options_.Autocommit) {
    // Autocommit: statements run on the connection's default transaction,
    // which commits each time a command that ran is released.
    Check(connection_.Call(&ISQLConnectionSlots::SetOption, eConnCommitRetain, intptr_t{1}),
          connection_, "SetOption");
  }
  try {
    Check(connection_.Call(&ISQLConnectionSlots::connect, s.Database.c_str(), s.User.c_str(),
                           password.c_str()),
          connection_, "connect");
  } catch (const EToolError& e) {
    // The loader's text for a client without this level's entry points says
    // nothing about what to do.
    if (e.Message().find("Incorrect Database Server version") == std::string::npos) throw;
    throw EToolError(e.Message() + " (the client library " + s.ClientLibrary +
                     " lacks entry points that the driver build " + s.DriverLibrary +
                     " binds; Firebird's client works with the IB65 and YAFFIL builds, "
                     "--driver ib65; for the IB7 and IB71 builds on Firebird use the Quz 7.1 "
                     "client built with the project, -L <build>/client71/libquzclient71.so)");
  }
  connected_ = true;
  lost_ = false;
  // The embedded engine has put its own SIGINT handler in place by now.
  InstallInterruptHandler();
}

bool TSession::Reconnect() {
  if (connected_) {
    connection_.Call(&ISQLConnectionSlots::disconnect);
    connected_ = false;
  }
  transactionOpen_ = false;
  savepoints_refused_ = false;
  tree_.reset();
  connection_.Reset();
  try {
    MakeConnection();
  } catch (const Exception& e) {
    Fail("reconnect", e.Message());
    lost_ = true;
    return false;
  }
  if (!options_.Quiet) err_ << "quzsql: connected again to " << settings_.Database << "\n";
  return true;
}

bool TSession::NoteLost(const std::string& message) {
  if (!MeansConnectionLost(message)) return false;
  lost_ = true;
  transactionOpen_ = false;
  tree_.reset();
  err_ << "quzsql: the connection to " << settings_.Database
       << " is gone; \\reconnect connects again\n";
  return true;
}

void TSession::CheckOutput() {
  if (out_.good()) return;
  const int error = errno;
  output_broken_ = true;
  throw EOutputError(std::string("cannot write the output: ") +
                     (error != 0 ? std::strerror(error) : "write failed"));
}

std::ostream& TSession::StatusStream() {
  // Row counts and times would break CSV and JSON output.
  return format_ == TOutputFormat::kTable ? out_ : err_;
}

void TSession::Footer(const std::string& text, Clock::duration elapsed) {
  if (options_.Quiet) return;
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.1f ms", ms);
  StatusStream() << "(" << text << "; " << time << ")\n";
  StatusStream().flush();
  CheckOutput();
}

void TSession::Fail(const std::string& where, const std::string& message) {
  out_.flush();
  err_ << "quzsql: " << (where.empty() ? "" : where + ": ") << WithHints(message, password_.empty())
       << "\n";
  err_.flush();
}

void TSession::EnsureTransaction() {
  if (options_.Autocommit || transactionOpen_) return;
  transaction_ = TTransactionDesc{nextTransactionId_++, 0, isolation_, 0};
  Check(connection_.Call(&ISQLConnectionSlots::beginTransaction, &transaction_), connection_,
        "beginTransaction");
  transactionOpen_ = true;
}

bool TSession::Commit() {
  if (!transactionOpen_) return true;
  transactionOpen_ = false;
  try {
    Check(connection_.Call(&ISQLConnectionSlots::commit, &transaction_), connection_, "commit");
  } catch (const Exception& e) {
    Fail("commit", e.Message());
    return false;
  }
  return true;
}

bool TSession::Rollback() {
  if (!transactionOpen_) return true;
  transactionOpen_ = false;
  try {
    Check(connection_.Call(&ISQLConnectionSlots::rollback, &transaction_), connection_, "rollback");
  } catch (const Exception& e) {
    Fail("rollback", e.Message());
    return false;
  }
  return true;
}

bool TSession::Finish(bool commit) {
  bool done = commit ? Commit() : Rollback();
  if (connected_) {
    connected_ = false;
    try {
      Check(connection_.Call(&ISQLConnectionSlots::disconnect), connection_, "disconnect");
    } catch (const Exception& e) {
      Fail("disconnect", e.Message());
      done = false;
    }
  }
  return done;
}

bool TSession::Run(const std::string& sql, const std::string& where) {
  if (output_broken_) return false;
  if (lost_) {
    err_ << "quzsql: " << (where.empty() ? "" : where + ": ")
         << "not connected; \\reconnect connects again\n";
    return false;
  }
  const TScriptCommand command = ClassifyScriptCommand(sql);
  using K = TScriptCommand::TKind;
  switch (command.Kind) {
    case K::kSql:
      break;
    case K::kIgnored:
      return true;
    case K::kDialect:
      if (command.Number == dialect_) return true;
      Fail(where, "SET SQL DIALECT " + std::to_string(command.Number) +
                      ": the connection uses dialect " + std::to_string(dialect_) +
                      "; --dialect sets it when connecting");
      return false;
    case K::kRefused:
      Fail(where,
           command.Name + " is an isql-fb command that quzsql does not run: " + command.Note);
      return false;
    case K::kInput:
    case K::kQuit:
    case K::kExit:
      // Main runs these; one that reaches here came from a place without
      // them (a single -e).
      Fail(where, command.Name + " works in scripts and at the prompt");
      return false;
  }
  const std::string head = UpperWords(sql, 2);
  if (head == "COMMIT" || head == "COMMIT WORK" || head == "ROLLBACK" || head == "ROLLBACK WORK") {
    const bool commit = head[0] == 'C';
    if (options_.Autocommit) {
      if (!options_.Quiet) StatusStream() << "(autocommit is on: every statement is committed)\n";
      return true;
    }
    if (!commit) tree_.reset();
    return commit ? Commit() : Rollback();
  }
  if (ChangesMetadata(sql)) tree_.reset();
  // Without autocommit a failing statement leaves only itself: the driver
  // keeps the transaction running (its command option, set on every command
  // of the statement) and the statement's savepoint undoes what it did.
  bool keeps = false;
  TDbxRef<ISQLCommand> savepoint;  // holds the savepoint while the statement runs
  const std::string name = kStatementSavepoint;
  auto release = [&] {
    // Left in place when refused: the next SAVEPOINT of the name replaces it.
    if (savepoint) RunSavepointStatement(savepoint, "RELEASE SAVEPOINT " + name + " ONLY");
  };
  try {
    if (!options_.Autocommit) {
      EnsureTransaction();
      TDbxRef<ISQLCommand> keeping = KeepingCommand(connection_);
      keeps = static_cast<bool>(keeping);
      if (keeps && !savepoints_refused_ && !HandlesTransaction(sql)) {
        if (RunSavepointStatement(keeping, "SAVEPOINT " + name))
          savepoint = std::move(keeping);
        else if (DbxErrorMessage(keeping).find("Token unknown") != std::string::npos)
          savepoints_refused_ = true;
      }
    }
    const bool done = RunInner(sql);
    release();
    return done;
  } catch (const ECancelled& e) {
    // The rows read so far were shown; what the statement did stands.
    release();
    out_.flush();
    err_ << "quzsql: " << (where.empty() ? "" : where + ": ") << e.Message() << "\n";
    return false;
  } catch (const EOutputError& e) {
    release();
    err_ << "quzsql: " << e.Message() << "\n";
    return false;
  } catch (const Exception& e) {
    Fail(where, e.Message());
    tree_.reset();
    if (NoteLost(e.Message())) return false;
    if (!transactionOpen_) return false;
    if (keeps &&
        (!savepoint || RunSavepointStatement(savepoint, "ROLLBACK TO SAVEPOINT " + name))) {
      release();
      err_ << "quzsql: the statement failed; its changes were undone, the transaction goes on\n";
      return false;
    }
    // The driver has rolled the statement's transaction back already (its
    // on-error mode without the option), or the savepoint could not be
    // rolled back to; the connection still lists the transaction until it
    // is ended.
    transactionOpen_ = false;
    connection_.Call(&ISQLConnectionSlots::rollback, &transaction_);
    err_ << "quzsql: the transaction was rolled back; what it had done is undone\n";
    return false;
  }
}

bool TSession::RunInner(const std::string& sql) {
  // Markers first: a missing value is refused before the server sees
  // anything.
  const std::vector<TBoundMarker> bound = BindMarkers(ScanMarkers(sql), options_.Params);
  EnsureTransaction();

  TDbxRef<ISQLCommand> command;
  Check(connection_.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()), connection_,
        "getSQLCommand");
  // A driver build without the option answers "not supported" and rolls the
  // transaction back on a failure; Run tells which happened.
  if (!options_.Autocommit)
    command.Call(&ISQLCommandSlots::SetOption, eCommQuzKeepTransactionOnError, intptr_t{1});
  const Clock::time_point start = Clock::now();
  Check(command.Call(&ISQLCommandSlots::prepare, sql.c_str(), static_cast<uint16_t>(bound.size())),
        command, "prepare");
  for (const TBoundMarker& m : bound) {
    const std::optional<std::string>& value = m.Binding->Value;
    const char* text = value ? value->c_str() : "";
    Check(command.Call(&ISQLCommandSlots::setParameter, static_cast<uint16_t>(m.Number),
                       uint16_t{0}, paramIN, fldZSTRING, uint16_t{0}, int32_t{0}, int32_t{0},
                       static_cast<uint32_t>(value ? value->size() : 0), const_cast<char*>(text),
                       value ? int32_t{0} : int32_t{1}),
          command, "setParameter");
  }
  TDbxRef<ISQLCursor> cursor;
  TakeInterrupt();
  Check(command.Call(&ISQLCommandSlots::execute, cursor.Out()), command, "execute");
  if (InterruptPending() && !cursor) {
    // The driver has no cancel call: a statement that returns no rows runs
    // to its end.
    TakeInterrupt();
    err_ << "quzsql: Ctrl-C came while the server ran the statement; it ran to its end\n";
  }

  uint16_t columns = 0;
  if (cursor) Check(cursor.Call(&ISQLCursorSlots::getColumnCount, &columns), cursor, "columns");
  uint64_t rows = 0;
  if (columns > 0) {
    // A procedure run by EXECUTE PROCEDURE, and an INSERT, UPDATE, DELETE or
    // MERGE with RETURNING (the only way they have columns), have their one
    // row of outputs in place already; there is no server cursor to move.
    const std::string verb = UpperWords(sql, 1);
    const bool singleRow = UpperWords(sql, 2) == "EXECUTE PROCEDURE" || verb == "INSERT" ||
                           verb == "UPDATE" || verb == "DELETE" || verb == "MERGE";
    WriteCursor(cursor, singleRow, {}, rows);
    cursor.Reset();
    command.Reset();
    Footer(Plural(rows, "row", "rows"), Clock::now() - start);
  } else {
    uint32_t affected = 0;
    Check(command.Call(&ISQLCommandSlots::getRowsAffected, &affected), command, "getRowsAffected");
    cursor.Reset();
    command.Reset();
    Footer(Plural(affected, "row affected", "rows affected"), Clock::now() - start);
  }
  return true;
}

void TSession::WriteCursor(TDbxRef<ISQLCursor>& cursor, bool singleRow,
                           const std::vector<std::string>& skip, uint64_t& rows) {
  const TDbxColumnReader reader(cursor);
  std::vector<size_t> sources;  // the reader's columns that are shown
  std::vector<TColumn> columns;
  for (size_t i = 0; i < reader.Columns().size(); ++i) {
    const TDbxColumn& column = reader.Columns()[i];
    bool skipped = false;
    for (const std::string& s : skip) skipped = skipped || s == column.Name;
    if (skipped) continue;
    sources.push_back(i);
    columns.push_back(TColumn{column.Name, KindOfField(column.Type, column.SubType)});
  }

  auto writer = MakeResultWriter(format_, options_.FormatOptions, out_);
  writer->Begin(columns);
  const bool progress = options_.Progress && StderrIsTerminal();
  Clock::time_point lastShown = Clock::now();
  bool shown = false;
  std::vector<TCell> cells(sources.size());
  TDbxValue value;
  // A failure while rows are read (a fetch the server refuses) still shows
  // the rows read before it; the error follows them.
  struct TEndOnFailure {
    TResultWriter& writer;
    bool armed = true;
    ~TEndOnFailure() {
      if (!armed) return;
      try {
        writer.End();
      } catch (...) {  // the failure that is under way is the one to report
      }
    }
  } endOnFailure{*writer};
  for (;;) {
    if (singleRow) {
      if (rows > 0) break;
    } else if (!reader.Next()) {
      break;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
      const TDbxColumn& s = reader.Columns()[sources[i]];
      TCell& cell = cells[i];
      cell.Text.clear();
      cell.BlobSize = 0;
      // A binary blob's bytes only when they are shown.
      reader.Read(sources[i], value, s.SubType == fldstMEMO || options_.FormatOptions.BinaryBlobs);
      cell.Null = value.Null;
      if (cell.Null) continue;
      if (!value.Known) {
        cell.Text = "<type " + std::to_string(s.Type) + ">";
        continue;
      }
      switch (s.Type) {
        case fldZSTRING:
          cell.Text.swap(value.Bytes);
          break;
        case fldINT16:
        case fldUINT16:
        case fldINT32:
        case fldINT64:
          cell.Text = std::to_string(value.Integer);
          break;
        case fldBOOL:
          cell.Text = value.Integer != 0 ? "TRUE" : "FALSE";
          break;
        case fldFLOAT:
          cell.Text = DoubleText(value.Float);
          break;
        case fldBCD:
          cell.Text = DecimalText(BcdToStr(value.Bcd), s.Scale);
          break;
        case fldDATE:
          cell.Text = DateText(static_cast<int32_t>(value.Integer));
          break;
        case fldTIME:
          cell.Text = TimeText(static_cast<uint32_t>(value.Integer));
          break;
        case fldTIMESTAMP:
          cell.Text = MillisecondStampText(value.Float);
          break;
        case fldDATETIME:
          cell.Text = TimeStampText(value.Stamp);
          break;
        case fldBLOB:
          cell.BlobSize = value.BlobSize;
          cell.Text.swap(value.Bytes);
          break;
      }
    }
    writer->Row(cells);
    ++rows;
    if (rows % 64 == 0) CheckOutput();
    if (InterruptPending()) {
      TakeInterrupt();
      if (shown) err_ << "\r\033[K" << std::flush;
      endOnFailure.armed = false;
      writer->End();
      CheckOutput();
      // Leaving closes the cursor; the connection and its transaction stay.
      throw ECancelled("cancelled (Ctrl-C) after " + Plural(rows, "row", "rows") +
                       "; the connection stays");
    }
    if (progress && rows % 1000 == 0 && Clock::now() - lastShown > std::chrono::milliseconds(250)) {
      err_ << "\r" << rows << " rows fetched..." << std::flush;
      lastShown = Clock::now();
      shown = true;
    }
  }
  if (shown) err_ << "\r\033[K" << std::flush;
  endOnFailure.armed = false;
  writer->End();
  CheckOutput();
}

TDbxRef<ISQLMetaData> TSession::MetaData() {
  TDbxRef<ISQLMetaData> metadata;
  Check(connection_.Call(&ISQLConnectionSlots::getSQLMetaData, metadata.Out()), connection_,
        "getSQLMetaData");
  return metadata;
}

bool TSession::ListMetadata(const TMetaRequest& request) {
  try {
    TDbxRef<ISQLMetaData> metadata = MetaData();
    TDbxRef<ISQLCursor> cursor;
    const char* name = request.Name.c_str();
    SQLResult r = DBXERR_NONE;
    using K = TMetaRequest::TKind;
    switch (request.Kind) {
      case K::kTables:
        r = metadata.Call(&ISQLMetaDataSlots::getTables, "", eSQLTable, cursor.Out());
        break;
      case K::kSystemTables:
        r = metadata.Call(&ISQLMetaDataSlots::getTables, "", eSQLSystemTable, cursor.Out());
        break;
      case K::kViews:
        r = metadata.Call(&ISQLMetaDataSlots::getTables, "", eSQLView, cursor.Out());
        break;
      case K::kColumns:
        r = metadata.Call(&ISQLMetaDataSlots::getColumns, name, "", uint32_t{0}, cursor.Out());
        break;
      case K::kIndices:
        r = metadata.Call(&ISQLMetaDataSlots::getIndices, name, uint32_t{0}, cursor.Out());
        break;
      case K::kProcedures:
        r = metadata.Call(&ISQLMetaDataSlots::getProcedures, "", uint32_t{0}, cursor.Out());
        break;
      case K::kProcParams:
        r = metadata.Call(&ISQLMetaDataSlots::getProcedureParams, name, "", cursor.Out());
        break;
    }
    Check(r, metadata, "metadata");
    if (!cursor) throw EToolError("the driver handed out no list");
    const Clock::time_point start = Clock::now();
    uint64_t rows = 0;
    // RECNO and the catalog, schema and filter columns say nothing here.
    WriteCursor(cursor, false, {"RECNO", "CATALOG_NAME", "SCHEMA_NAME", "FILTER"}, rows);
    Footer(Plural(rows, "row", "rows"), Clock::now() - start);
    return true;
  } catch (const EOutputError& e) {
    err_ << "quzsql: " << e.Message() << "\n";
    return false;
  } catch (const Exception& e) {
    Fail("", e.Message());
    NoteLost(e.Message());
    return false;
  }
}

const TMetaDataBase& TSession::Tree() {
  if (!tree_) tree_ = ReadTree(connection_, settings_.Database, dialect_);
  return *tree_;
}

bool TSession::ListObjects(TObjectList kind, const std::string& table) {
  if (lost_) return Run("", "");
  try {
    const std::string name = table.empty() ? std::string() : ObjectName(table);
    const TListing listing = quz::sql::ListObjects(Tree(), kind, name);
    if (kind == TObjectList::kIndices && !name.empty() && listing.Rows.empty()) {
      bool known = false;
      for (int i = 0; i < Tree().TableCount(); ++i) known = known || Tree().Table(i)->Name == name;
      if (!known) {
        Fail("", "no table named " + SqlObjectName(name));
        return false;
      }
    }
    WriteListing(listing, format_, options_.FormatOptions, out_);
    Footer(Plural(listing.Rows.size(), "row", "rows"), {});
    CheckOutput();
    return true;
  } catch (const EOutputError& e) {
    err_ << "quzsql: " << e.Message() << "\n";
    return false;
  } catch (const Exception& e) {
    Fail("", e.Message());
    NoteLost(e.Message());
    return false;
  }
}

bool TSession::Describe(const std::string& typed_name) {
  if (lost_) return Run("", "");
  try {
    const std::string name = ObjectName(typed_name);
    if (!DescribeObject(Tree(), name, format_, options_.FormatOptions, out_)) {
      Fail("", "found no table, view or procedure named " + SqlObjectName(name) +
                   (typed_name.find('"') == std::string::npos
                        ? " (a mixed-case name is written in double quotes)"
                        : ""));
      return false;
    }
    out_.flush();
    CheckOutput();
    return true;
  } catch (const EOutputError& e) {
    err_ << "quzsql: " << e.Message() << "\n";
    return false;
  } catch (const Exception& e) {
    Fail("", e.Message());
    NoteLost(e.Message());
    return false;
  }
}

std::vector<std::string> TSession::CompletionNames() {
  if (lost_) return {};
  try {
    return quz::sql::CompletionNames(Tree());
  } catch (const Exception&) {
    return {};  // completion is a courtesy; the next statement reports the fault
  }
}

}  // namespace quz::sql
