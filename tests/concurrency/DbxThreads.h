// What the concurrency cases share: a driver made through the export's own
// function (the driver objects are linked in, so a case can also reach the
// database component behind a connection, for its connection-lost event),
// connections and commands reached through the slot tables only, the schema
// the cases read and write, the values each row must hold, and a collector of
// the first failures seen by worker threads.
//
// Values are checked, not just counted: a row read back must hold what its
// identifier says it holds, whatever thread wrote it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DbxConnection.h"
#include "DbxHost.h"
#include "DbxInterfaces.h"

namespace quz::test {

using Connection = TDbxRef<ISQLConnection>;
using Command = TDbxRef<ISQLCommand>;
using Cursor = TDbxRef<ISQLCursor>;

// `count` scaled by QUZ_CONCURRENCY_PERCENT (100 when unset; never below 1).
// The default runs are the counts the cases name; a slow sanitizer run may
// lower them.
int Scaled(int count);

// The tables and procedures every case's database holds:
//   ROWS_T (ID, WORKER, TXT, B): rows written by the workers; TXT and the
//     binary blob B are functions of ID (RowText, RowBlob).
//   COUNT_TO(LIMIT_N) -> (N, TRIPLE, LABEL): the rows 1 to LIMIT_N, each with
//     3 * N and 'row ' || N, made by the server as they are fetched.
//   SPIN(LOOPS) -> (DONE): counts to LOOPS on the server (a long execute).
extern const char* const kSchemaScript;

// Turns the forced writes of a database file off (gfix): the cases commit
// thousands of times and test no durability, and a synchronous write per
// commit would make their run a matter of the disk. Fails the test when gfix
// fails.
void WriteAsynchronously(const std::string& path);

std::string RowText(int32_t id);
std::string RowBlob(int32_t id);

// The first failures of worker threads, with the worker and the round.
class TFailures {
 public:
  void Add(const std::string& text);
  int Count() const { return count_.load(); }
  // Up to the first ten, one per line.
  std::string Text() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> first_;
  std::atomic<int> count_{0};
};

// One driver made through the export's function for the real client.
class TDbxSession {
 public:
  TDbxSession();

  // A new connection, not attached; `retain` sets the commit-retaining option.
  Connection NewConnection(bool retain = false) const;
  // A new connection attached to `database`; the failure text on failure.
  Connection Connect(const std::string& database, const std::string& user,
                     const std::string& password, bool retain = false) const;

  // The connection object behind the host's interface.
  static TQuzDbxConnection& Object(const Connection& connection);

 private:
  TDbxRef<ISQLDriver> driver_;
};

// One slot call each; the results are the driver's codes.
Command NewCommand(const Connection& connection);
SQLResult Prepare(const Command& command, const std::string& sql);
SQLResult SetInteger(const Command& command, uint16_t number, int32_t value);
SQLResult SetText(const Command& command, uint16_t number, const std::string& value);
SQLResult SetBlob(const Command& command, uint16_t number, const std::string& bytes);
SQLResult Execute(const Command& command, Cursor& cursor);
SQLResult Next(const Cursor& cursor);

// Column values of the current row (columns from 1). On failure `error`
// receives the cursor's error text (or what was wrong) and the result is
// false.
bool ReadInteger(const Cursor& cursor, uint16_t column, int32_t& value, std::string& error);
bool ReadText(const Cursor& cursor, uint16_t column, std::string& value, std::string& error);
bool ReadBlob(const Cursor& cursor, uint16_t column, std::string& value, std::string& error);

// True for the client's messages of a broken or unreachable server.
bool IsNetworkMessage(const std::string& message);
// True for those, and for the library's own word that work was lost with the
// connection (a transaction the teardown ended refuses to go on).
bool TellsOfLostConnection(const std::string& message);

// Inserts row `id` of `worker` (text and blob from the id) through a new
// command, which the caller then releases or closes. "" on success, else
// what failed.
std::string InsertRow(const Connection& connection, Command& command, int32_t id, int32_t worker);
// Reads row `id` back through `select` (prepared with
// "SELECT ID, TXT, B FROM ROWS_T WHERE ID = ?") and checks every value.
std::string CheckRow(const Command& select, int32_t id);

}  // namespace quz::test
