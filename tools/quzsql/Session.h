// One run of quzsql against one database, through a driver build's five
// interfaces only: loading the build, connecting with the host's option
// codes, running statements with their parameters and writing their results,
// the transaction the statements run in, the driver's metadata lists and the
// tool's own (read from the tree it reads itself, again after DDL), Ctrl-C
// during a statement, a lost connection and output that cannot be written.
// Splitting scripts, INPUT, QUIT and EXIT, the prompt and the exit status are
// Main's.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ConnectionConfig.h"
#include "DbxHost.h"
#include "Describe.h"
#include "ToolOptions.h"

namespace quz::sql {

// Message of a client library that cannot be loaded: the file tried, what
// named it, the loader's reason and the package that provides it.
std::string ClientLoadMessage(const TConnectionSettings& settings, const std::string& reason);

// A driver or client message for the user (UserMessage), with the fix named
// where one is known: the embedded engine's lock folder, a login refused
// while no password was given.
std::string WithHints(const std::string& message, bool no_password);

class TSession {
 public:
  TSession(const TToolOptions& options, std::ostream& out, std::ostream& err);
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // Loads the driver build, checks that the client library loads, makes the
  // connection, sends the option codes and connects. Throws EToolError with
  // the driver's message (never the password).
  void Connect(const TConnectionSettings& settings, const std::string& password);

  // Runs one statement and writes its result. False when it failed; the
  // message has been written to the error stream, prefixed with where.
  // Ctrl-C during the fetch stops reading rows and closes the cursor (the
  // driver has no cancel call yet); the connection stays. isql-fb's script
  // commands other than INPUT, QUIT and EXIT are obeyed or refused here.
  bool Run(const std::string& sql, const std::string& where = "");

  // A metadata list through the driver's metadata interface: its raw rows.
  // The driver reads its lists once per connection.
  bool ListMetadata(const TMetaRequest& request);
  // The tool's own lists and descriptions, from the tree it reads (again
  // after DDL, a rollback, a failure, or Refresh).
  bool ListObjects(TObjectList kind, const std::string& table = "");
  bool Describe(const std::string& typed_name);
  void Refresh() { tree_.reset(); }
  // Names for completion; empty when the tree cannot be read.
  std::vector<std::string> CompletionNames();

  // The connection broke (the server went away, the engine shut down): the
  // session has said so once and refuses statements until Reconnect.
  bool Lost() const { return lost_; }
  bool Reconnect();
  // Standard output could not be written: the run must end with status 1.
  bool OutputBroken() const { return output_broken_; }

  // Transaction control for COMMIT and ROLLBACK typed as statements.
  bool Commit();
  bool Rollback();
  // Ends the run: an open transaction is committed when commit is true,
  // else rolled back; then disconnects.
  bool Finish(bool commit);

  void SetFormat(TOutputFormat format) { format_ = format; }
  int Dialect() const { return dialect_; }
  TOutputFormat Format() const { return format_; }

  // The connection's metadata interface, for the tree reader.
  TDbxRef<ISQLMetaData> MetaData();
  TDbxRef<ISQLConnection>& Connection() { return connection_; }

 private:
  bool RunInner(const std::string& sql);
  void MakeConnection();
  const TMetaDataBase& Tree();
  void CheckOutput();
  bool NoteLost(const std::string& message);
  void EnsureTransaction();
  void WriteCursor(TDbxRef<ISQLCursor>& cursor, bool singleRow,
                   const std::vector<std::string>& skip, uint64_t& rows);
  void Footer(const std::string& text, std::chrono::steady_clock::duration elapsed);
  std::ostream& StatusStream();
  void Fail(const std::string& where, const std::string& message);

  const TToolOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  TOutputFormat format_;
  std::unique_ptr<TDbxDriverLibrary> library_;
  TDbxRef<ISQLDriver> driver_;
  TDbxRef<ISQLConnection> connection_;
  bool connected_ = false;
  // Explicit transactions (without autocommit): the one open, if any.
  bool transactionOpen_ = false;
  TTransactionDesc transaction_{};
  uint32_t nextTransactionId_ = 1;
  int isolation_ = 0;
  int dialect_ = 3;
  TConnectionSettings settings_;
  std::string password_;
  bool lost_ = false;
  bool output_broken_ = false;
  // The server refused the statement savepoint (InterBase 6.5): statements
  // run with the server's own undo alone until the next connection.
  bool savepoints_refused_ = false;
  std::unique_ptr<TMetaDataBase> tree_;
};

}  // namespace quz::sql
