/*
 * Drives a Firebird database through the driver's slots for concurrency tests, writing rows whose
 * contents follow from their identifiers so that a reader can recompute and compare them. A
 * session loads the client, makes the driver and hands out connections; commands come from a
 * connection, and cursors from executing a command. InsertRow and CheckRow chain these steps and
 * share RowText and RowBlob as the only source of expected values. Failures travel in three forms:
 * session set-up records gtest expectations, the thin slot helpers return driver codes, and the
 * row helpers return a text that is empty on success. TFailures gathers such texts under a mutex.
 */
#include "DbxThreads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ChildProcess.h"
#include "DynLib.h"
#include "FirebirdEnv.h"
#include "MainDriver.h"

namespace quz::test {

// The terminator is switched to ^ around the procedures because their bodies contain semicolons,
// which would otherwise end the CREATE statement early. The header's extern declaration gives this
// const pointer external linkage.
const char* const kSchemaScript =
    "CREATE TABLE ROWS_T (ID INTEGER NOT NULL PRIMARY KEY, WORKER INTEGER NOT NULL, "
    "TXT VARCHAR(40), B BLOB SUB_TYPE BINARY);\n"
    "SET TERM ^ ;\n"
    "CREATE PROCEDURE COUNT_TO (LIMIT_N INTEGER) RETURNS (N INTEGER, TRIPLE INTEGER, "
    "LABEL VARCHAR(20)) AS BEGIN N = 0; WHILE (N < LIMIT_N) DO BEGIN N = N + 1; "
    "TRIPLE = 3 * N; LABEL = 'row ' || N; SUSPEND; END END^\n"
    "CREATE PROCEDURE SPIN (LOOPS INTEGER) RETURNS (DONE INTEGER) AS BEGIN DONE = 0; "
    "WHILE (DONE < LOOPS) DO DONE = DONE + 1; END^\n"
    "SET TERM ; ^\n"
    "COMMIT;\n";

void WriteAsynchronously(const std::string& path) {
  const ProcessResult result = RunProcess({"gfix", "-write", "async", "-user", kSysdbaUser, path});
  EXPECT_EQ(result.ExitCode, 0) << "gfix: " << result.Output;
}

// An unset, non-numeric, zero or negative percentage counts as 100, since atoi yields 0 for text
// that is no number. The product is taken in long long so that it cannot overflow int. At 10
// percent, 30 becomes 3, while 5 gives 50 / 100 = 0 and is raised to 1.
int Scaled(int count) {
  const char* text = std::getenv("QUZ_CONCURRENCY_PERCENT");
  const int percent = text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 100;
  const long long scaled = static_cast<long long>(count) * percent / 100;
  return scaled < 1 ? 1 : static_cast<int>(scaled);
}

// Even the longest int32_t identifier gives 30 characters, within the 40 of ROWS_T.TXT.
std::string RowText(int32_t id) { return "row " + std::to_string(id) + " of the workers"; }

// Identifiers must not be negative, as the remainder is cast to size_t. Row 7 gets 8 bytes
// starting 217, 224, and row 50 gets 40000. Size and bytes both repeat when identifiers differ by
// 6400, so the blob alone does not identify a row; CheckRow compares the identifier and text too.
std::string RowBlob(int32_t id) {
  // Mostly small; every 50th spans several segments of the default size.
  const size_t size = id % 50 == 0 ? 40000 : 1 + static_cast<size_t>(id % 200);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((id * 31 + i * 7) & 0xFF);
  return bytes;
}

// The atomic count goes up before the lock is taken, so Count needs no mutex and may briefly run
// ahead of the stored texts. From the eleventh failure on, only the count grows.
void TFailures::Add(const std::string& text) {
  ++count_;
  std::lock_guard<std::mutex> lock(mutex_);
  if (first_.size() < 10) first_.push_back(text);
}

std::string TFailures::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (const std::string& line : first_) text += line + "\n";
  return text;
}

TDbxSession::TDbxSession() {
  // This comes before the load so that the client's initialisation already sees the prepared
  // environment.
  PrepareFirebirdEnvironment();
  // The client is loaded once, here, and stays: the connections' own loads
  // then only count references. A first load in a worker runs the client's
  // initialisation under the dynamic loader's lock, which ThreadSanitizer
  // does not see, so it would report the client's own globals as raced by
  // the next thread's call into it.
  static const ModuleHandle client = LoadModule(ClientLibraryPath());
  EXPECT_NE(client, kNoModule) << ClientLibraryPath();
  EXPECT_EQ(GetSQLDriver(ClientLibraryPath().c_str(), "", driver_.Out()), DBXERR_NONE);
}

Connection TDbxSession::NewConnection(bool retain) const {
  Connection connection;
  EXPECT_EQ(driver_.Call(&ISQLDriverSlots::getSQLConnection, connection.Out()), DBXERR_NONE);
  if (retain) {
    EXPECT_EQ(connection.Call(&ISQLConnectionSlots::SetOption, eConnCommitRetain, intptr_t{1}),
              DBXERR_NONE);
  }
  return connection;
}

Connection TDbxSession::Connect(const std::string& database, const std::string& user,
                                const std::string& password, bool retain) const {
  // The retaining option is set here, before the connection attaches. A failed expectation below
  // does not stop the test: the connection is returned either way.
  Connection connection = NewConnection(retain);
  EXPECT_EQ(connection.Call(&ISQLConnectionSlots::connect, database.c_str(), user.c_str(),
                            password.c_str()),
            DBXERR_NONE)
      << DbxErrorMessage(connection);
  return connection;
}

// The result is a plain reference and keeps nothing alive, so the caller must hold the connection
// while using it.
TQuzDbxConnection& TDbxSession::Object(const Connection& connection) {
  return *TQuzDbxConnection::FromInterface(connection.Get());
}

// A failure leaves the command empty, which is what InsertRow tests for.
Command NewCommand(const Connection& connection) {
  Command command;
  if (connection.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()) != DBXERR_NONE)
    command.Reset();
  return command;
}

SQLResult Prepare(const Command& command, const std::string& sql) {
  return command.Call(&ISQLCommandSlots::prepare, sql.c_str(), uint16_t{0});
}

namespace {

SQLResult SetParameter(const Command& command, uint16_t number, uint16_t type, const void* value,
                       uint32_t length) {
  return command.Call(&ISQLCommandSlots::setParameter, number, uint16_t{0}, paramIN, type,
                      uint16_t{0}, int32_t{0}, int32_t{0}, length, const_cast<void*>(value),
                      int32_t{0});
}

std::string ErrorOf(const Cursor& cursor, const char* what) {
  return std::string(what) + ": " + DbxErrorMessage(cursor);
}

}  // namespace

SQLResult SetInteger(const Command& command, uint16_t number, int32_t value) {
  // The address is that of this function's own parameter, so it is valid only until the call
  // returns.
  return SetParameter(command, number, fldINT32, &value, sizeof value);
}

SQLResult SetText(const Command& command, uint16_t number, const std::string& value) {
  // The length leaves out the terminating zero that c_str supplies.
  return SetParameter(command, number, fldZSTRING, value.c_str(),
                      static_cast<uint32_t>(value.size()));
}

SQLResult SetBlob(const Command& command, uint16_t number, const std::string& bytes) {
  return SetParameter(command, number, fldBLOB, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

SQLResult Execute(const Command& command, Cursor& cursor) {
  return command.Call(&ISQLCommandSlots::execute, cursor.Out());
}

SQLResult Next(const Cursor& cursor) { return cursor.Call(&ISQLCursorSlots::next); }

bool ReadInteger(const Cursor& cursor, uint16_t column, int32_t& value, std::string& error) {
  // A value is written in its column's own form: only an INTEGER column
  // fits the variable.
  uint16_t type = 0, sub_type = 0;
  if (cursor.Call(&ISQLCursorSlots::getColumnType, column, &type, &sub_type) != DBXERR_NONE) {
    error = ErrorOf(cursor, "getColumnType");
    return false;
  }
  if (type != fldINT32) {
    error = "column " + std::to_string(column) + " is of type " + std::to_string(type);
    return false;
  }
  // Starting from 7 rather than 0 means a call that succeeds without setting the flag is reported
  // as null instead of passing as a value.
  int32_t blank = 7;
  if (cursor.Call(&ISQLCursorSlots::getLong, column, static_cast<void*>(&value), &blank) !=
      DBXERR_NONE) {
    error = ErrorOf(cursor, "getLong");
    return false;
  }
  if (blank != 0) {
    error = "getLong: column " + std::to_string(column) + " read as null";
    return false;
  }
  return true;
}

bool ReadText(const Cursor& cursor, uint16_t column, std::string& value, std::string& error) {
  // getString is told no capacity, so the column's text and its terminator must fit in 256 bytes;
  // the schema's text columns are far shorter. Zeroing first keeps a shorter text terminated.
  char buffer[256];
  std::memset(buffer, 0, sizeof buffer);
  int32_t blank = 7;
  if (cursor.Call(&ISQLCursorSlots::getString, column, static_cast<void*>(buffer), &blank) !=
      DBXERR_NONE) {
    error = ErrorOf(cursor, "getString");
    return false;
  }
  if (blank != 0) {
    error = "getString: column " + std::to_string(column) + " read as null";
    return false;
  }
  value = buffer;
  return true;
}

bool ReadBlob(const Cursor& cursor, uint16_t column, std::string& value, std::string& error) {
  uint32_t size = 0;
  int32_t blank = 7;
  if (cursor.Call(&ISQLCursorSlots::getBlobSize, column, &size, &blank) != DBXERR_NONE) {
    error = ErrorOf(cursor, "getBlobSize");
    return false;
  }
  if (blank != 0) {
    error = "getBlobSize: column " + std::to_string(column) + " read as null";
    return false;
  }
  // Four guard bytes catch a read past the reported size.
  value.assign(size + 4, '\x5A');
  if (cursor.Call(&ISQLCursorSlots::getBlob, column, static_cast<void*>(value.data()), &blank,
                  size) != DBXERR_NONE) {
    error = ErrorOf(cursor, "getBlob");
    return false;
  }
  // For a blob of 40000 bytes, the buffer holds 40004 and bytes 40000 to 40003 must still be the
  // fill.
  if (value.compare(size, 4, "ZZZZ") != 0) {
    error = "getBlob wrote past the size it reported";
    return false;
  }
  value.resize(size);
  return true;
}

bool IsNetworkMessage(const std::string& message) {
  for (const char* text :
       {"Unable to complete network request", "Error reading data from the connection",
        "Error writing data to the connection", "connection lost", "connection shutdown"}) {
    if (message.find(text) != std::string::npos) return true;
  }
  return false;
}

bool TellsOfLostConnection(const std::string& message) {
  // The search is case-sensitive, so the capitalised form needs its own test beside "connection
  // lost".
  return IsNetworkMessage(message) || message.find("Connection lost") != std::string::npos;
}

std::string InsertRow(const Connection& connection, Command& command, int32_t id, int32_t worker) {
  command = NewCommand(connection);
  if (!command) return "getSQLCommand failed: " + DbxErrorMessage(connection);
  // The chain stops at the first failing call, so the message read from the command belongs to
  // that call.
  if (Prepare(command, "INSERT INTO ROWS_T (ID, WORKER, TXT, B) VALUES (?, ?, ?, ?)") !=
          DBXERR_NONE ||
      SetInteger(command, 1, id) != DBXERR_NONE || SetInteger(command, 2, worker) != DBXERR_NONE ||
      SetText(command, 3, RowText(id)) != DBXERR_NONE ||
      SetBlob(command, 4, RowBlob(id)) != DBXERR_NONE) {
    return "insert of " + std::to_string(id) + ": " + DbxErrorMessage(command);
  }
  // Execute needs somewhere to put a cursor, though an insert has no rows to read.
  Cursor cursor;
  if (Execute(command, cursor) != DBXERR_NONE)
    return "insert of " + std::to_string(id) + ": " + DbxErrorMessage(command);
  uint32_t rows = 0;
  if (command.Call(&ISQLCommandSlots::getRowsAffected, &rows) != DBXERR_NONE || rows != 1)
    return "insert of " + std::to_string(id) + " affected " + std::to_string(rows) + " rows";
  return {};
}

// The select can be reused for many rows, as each call binds parameter 1 again and takes a fresh
// cursor that is dropped on return.
std::string CheckRow(const Command& select, int32_t id) {
  const std::string where = "row " + std::to_string(id) + ": ";
  if (SetInteger(select, 1, id) != DBXERR_NONE) return where + DbxErrorMessage(select);
  Cursor cursor;
  if (Execute(select, cursor) != DBXERR_NONE) return where + DbxErrorMessage(select);
  const SQLResult first = Next(cursor);
  if (first != DBXERR_NONE) {
    return where + (first == DBXERR_EOF ? "not found" : "next: " + DbxErrorMessage(cursor));
  }
  int32_t read_id = 0;
  std::string text, blob, error;
  if (!ReadInteger(cursor, 1, read_id, error) || !ReadText(cursor, 2, text, error) ||
      !ReadBlob(cursor, 3, blob, error)) {
    return where + error;
  }
  if (read_id != id) return where + "read as row " + std::to_string(read_id);
  if (text != RowText(id)) return where + "text \"" + text + "\"";
  if (blob != RowBlob(id)) return where + "blob of " + std::to_string(blob.size()) + " wrong bytes";
  // ID is the primary key, so the fetch after the row must report the end; another row or an error
  // both count as failures.
  const SQLResult second = Next(cursor);
  if (second != DBXERR_EOF) return where + "a second row, or " + DbxErrorMessage(cursor);
  return {};
}

}  // namespace quz::test
