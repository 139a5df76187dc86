// One run of quzsql against one database, through a driver build's five
// interfaces only: loading the build, connecting with the host's option
// codes, running statements with their parameters and writing their results,
// the transaction the statements run in, and the driver's metadata lists.
// Splitting scripts, the prompt and the exit status are Main's.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ConnectionConfig.h"
#include "DbxHost.h"
#include "ToolOptions.h"

namespace quz::sql {

// Message of a client library that cannot be loaded: the file tried, what
// named it, the loader's reason and the package that provides it.
std::string ClientLoadMessage(const TConnectionSettings& settings, const std::string& reason);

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
  bool Run(const std::string& sql, const std::string& where = "");

  // A metadata list through the driver's metadata interface.
  bool ListMetadata(const TMetaRequest& request);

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
};

}  // namespace quz::sql
