// Talking to the driver through its slot tables: connect, statements,
// cursors, metadata lists and transactions.
#include "Session.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <sstream>

#include "Bcd.h"
#include "ParamBinding.h"
#include "ToolError.h"
#include "Values.h"

namespace quz::sql {

namespace {

using Clock = std::chrono::steady_clock;

// Throws the object's last error text when a call failed.
template <typename I>
void Check(SQLResult result, const TDbxRef<I>& object, const char* what) {
  if (result == DBXERR_NONE) return;
  std::string message = result == kDbxDriverError ? DbxErrorMessage(object) : std::string();
  if (message.empty())
    message = std::string(what) + " answered " + std::to_string(result) +
              (result == DBXERR_NOTSUPPORTED ? " (not supported)" : "");
  throw EToolError(message);
}

std::string UpperWords(const std::string& sql, size_t count) {
  // The first words of a statement, upper-cased, comments skipped.
  std::string words;
  size_t i = 0, taken = 0;
  while (i < sql.size() && taken < count) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n' && sql[i] != '\r') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? sql.size() : end + 2;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      if (!words.empty()) words += ' ';
      while (i < sql.size() &&
             (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$'))
        words += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
      ++taken;
    } else {
      break;
    }
  }
  // Anything after the words (other than blanks) makes it no bare command.
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  if (taken < count && i < sql.size()) words += " ...";
  return words;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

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
                     "--driver ib65)");
  }
  connected_ = true;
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
}

void TSession::Fail(const std::string& where, const std::string& message) {
  out_.flush();
  err_ << "quzsql: " << (where.empty() ? "" : where + ": ") << MessageLines(message) << "\n";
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
  const std::string head = UpperWords(sql, 2);
  if (head == "COMMIT" || head == "COMMIT WORK" || head == "ROLLBACK" || head == "ROLLBACK WORK") {
    const bool commit = head[0] == 'C';
    if (options_.Autocommit) {
      if (!options_.Quiet) StatusStream() << "(autocommit is on: every statement is committed)\n";
      return true;
    }
    return commit ? Commit() : Rollback();
  }
  try {
    return RunInner(sql);
  } catch (const Exception& e) {
    Fail(where, e.Message());
    if (transactionOpen_) {
      // The driver has rolled the statement's transaction back already (its
      // on-error mode); the connection still lists it until it is ended.
      transactionOpen_ = false;
      connection_.Call(&ISQLConnectionSlots::rollback, &transaction_);
      err_ << "quzsql: the transaction was rolled back; what it had done is undone\n";
    }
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
  Check(command.Call(&ISQLCommandSlots::execute, cursor.Out()), command, "execute");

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
  uint16_t count = 0;
  Check(cursor.Call(&ISQLCursorSlots::getColumnCount, &count), cursor, "getColumnCount");
  struct TSource {
    uint16_t Number;
    uint16_t Type;
    uint16_t SubType;
    uint32_t Length;
    int16_t Scale;
  };
  std::vector<TSource> sources;
  std::vector<TColumn> columns;
  for (uint16_t n = 1; n <= count; ++n) {
    uint16_t nameLength = 0;
    Check(cursor.Call(&ISQLCursorSlots::getColumnNameLength, n, &nameLength), cursor,
          "getColumnNameLength");
    std::vector<char> name(std::max<size_t>(nameLength, 32) + 1, '\0');
    Check(cursor.Call(&ISQLCursorSlots::getColumnName, n, name.data()), cursor, "getColumnName");
    TSource source{n, 0, 0, 0, 0};
    Check(cursor.Call(&ISQLCursorSlots::getColumnType, n, &source.Type, &source.SubType), cursor,
          "getColumnType");
    if (source.Type == fldZSTRING)
      Check(cursor.Call(&ISQLCursorSlots::getColumnLength, n, &source.Length), cursor,
            "getColumnLength");
    if (source.Type == fldBCD)
      Check(cursor.Call(&ISQLCursorSlots::getColumnScale, n, &source.Scale), cursor,
            "getColumnScale");
    const std::string columnName(name.data(), strnlen(name.data(), name.size()));
    bool skipped = false;
    for (const std::string& s : skip) skipped = skipped || s == columnName;
    if (skipped) continue;
    sources.push_back(source);
    columns.push_back(TColumn{columnName, KindOfField(source.Type, source.SubType)});
  }

  auto writer = MakeResultWriter(format_, options_.FormatOptions, out_);
  writer->Begin(columns);
  const bool progress = options_.Progress && StderrIsTerminal();
  Clock::time_point lastShown = Clock::now();
  bool shown = false;
  std::vector<TCell> cells(sources.size());
  std::vector<char> buffer;
  for (;;) {
    if (singleRow) {
      if (rows > 0) break;
    } else {
      const SQLResult r = cursor.Call(&ISQLCursorSlots::next);
      if (r == DBXERR_EOF) break;
      Check(r, cursor, "next");
    }
    for (size_t i = 0; i < sources.size(); ++i) {
      const TSource& s = sources[i];
      TCell& cell = cells[i];
      cell = TCell{};
      int32_t blank = 0;
      auto read = [&](void* target) {
        Check(cursor.Call(&ISQLCursorSlots::getString, s.Number, target, &blank), cursor,
              "reading a value");
      };
      switch (s.Type) {
        case fldZSTRING: {
          buffer.assign(static_cast<size_t>(s.Length) + 2, '\0');
          read(buffer.data());
          cell.Text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
          break;
        }
        case fldINT16: {
          int16_t v = 0;
          read(&v);
          cell.Text = std::to_string(v);
          break;
        }
        case fldUINT16: {
          uint16_t v = 0;
          read(&v);
          cell.Text = std::to_string(v);
          break;
        }
        case fldINT32: {
          int32_t v = 0;
          read(&v);
          cell.Text = std::to_string(v);
          break;
        }
        case fldINT64: {
          int64_t v = 0;
          read(&v);
          cell.Text = std::to_string(v);
          break;
        }
        case fldBOOL: {
          int16_t v = 0;
          read(&v);
          cell.Text = v != 0 ? "TRUE" : "FALSE";
          break;
        }
        case fldFLOAT: {
          double v = 0;
          read(&v);
          cell.Text = DoubleText(v);
          break;
        }
        case fldBCD: {
          TBcd v;
          read(&v);
          if (!blank) cell.Text = DecimalText(BcdToStr(v), s.Scale);
          break;
        }
        case fldDATE: {
          int32_t v = 0;
          read(&v);
          cell.Text = DateText(v);
          break;
        }
        case fldTIME: {
          uint32_t v = 0;
          read(&v);
          cell.Text = TimeText(v);
          break;
        }
        case fldTIMESTAMP: {
          double v = 0;
          read(&v);
          cell.Text = MillisecondStampText(v);
          break;
        }
        case fldDATETIME: {
          TSQLTimeStamp v{};
          read(&v);
          cell.Text = TimeStampText(v);
          break;
        }
        case fldBLOB: {
          uint32_t size = 0;
          Check(cursor.Call(&ISQLCursorSlots::getBlobSize, s.Number, &size, &blank), cursor,
                "getBlobSize");
          if (blank) break;
          cell.BlobSize = size;
          const bool wanted = s.SubType == fldstMEMO || options_.FormatOptions.BinaryBlobs;
          if (wanted && size > 0) {
            buffer.assign(size, '\0');
            Check(cursor.Call(&ISQLCursorSlots::getBlob, s.Number, buffer.data(), &blank, size),
                  cursor, "getBlob");
            cell.Text.assign(buffer.data(), size);
          }
          break;
        }
        default:
          cell.Text = "<type " + std::to_string(s.Type) + ">";
          break;
      }
      cell.Null = blank != 0;
      if (cell.Null) cell.Text.clear();
    }
    writer->Row(cells);
    ++rows;
    if (progress && rows % 1000 == 0 && Clock::now() - lastShown > std::chrono::milliseconds(250)) {
      err_ << "\r" << rows << " rows fetched..." << std::flush;
      lastShown = Clock::now();
      shown = true;
    }
  }
  if (shown) err_ << "\r\033[K" << std::flush;
  writer->End();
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
  } catch (const Exception& e) {
    Fail("", e.Message());
    return false;
  }
}

}  // namespace quz::sql
