// The command line of quzsql: what to connect to, what to run and how to show
// it, parsed into one settings record without touching any file or library.
// Turning the connection part into driver settings is ConnectionConfig's job;
// running the work is Session's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ParamBinding.h"
#include "ResultFormat.h"
#include "ToolError.h"

namespace quz::sql {

// One piece of work, run in command-line order.
struct TWorkItem {
  enum class TKind { kSql, kScript };
  TKind Kind = TKind::kSql;
  std::string Text;  // SQL text, or the script's file name
};

// A metadata request, as the backslash commands of the interactive mode.
struct TMetaRequest {
  enum class TKind { kTables, kSystemTables, kViews, kColumns, kIndices, kProcedures, kProcParams };
  TKind Kind = TKind::kTables;
  std::string Name;  // table or procedure for the lists that need one
};

// Connection settings given on the command line; unset ones come from the
// connection file or the defaults.
struct TConnectionArgs {
  std::string ConnectionName;
  std::string ConnectionFile;  // empty: $QUZ_CONNECTION_FILE or ./dbxconnections.ini
  std::string DriverFile;      // empty: $QUZ_DRIVER_FILE or dbxdrivers.ini beside it
  std::vector<std::string> DriverDirs;
  std::optional<std::string> Driver;
  std::optional<std::string> ClientLibrary;
  std::optional<std::string> Database;
  std::optional<std::string> User;
  std::optional<std::string> Role;
  std::optional<std::string> CharSet;
  std::optional<int> Dialect;
  std::optional<int> Isolation;  // dbExpress isolation level
  std::optional<bool> WaitOnLocks;
  std::optional<bool> CommitRetain;
  std::string PasswordVariable = "QUZ_PASSWORD";
  bool PasswordPrompt = false;
};

struct TToolOptions {
  TConnectionArgs Connection;

  std::vector<TWorkItem> Work;
  std::vector<TParamBinding> Params;
  std::vector<TMetaRequest> Meta;
  bool Interactive = false;  // -i: the prompt even after other work
  bool CreateDatabase = false;
  int PageSize = 0;  // 0: the engine's default
  bool Autocommit = true;
  bool ContinueOnError = false;

  std::optional<TOutputFormat> Format;  // unset: table on a terminal, else table too
  TFormatOptions FormatOptions;
  bool Quiet = false;    // no row counts and times
  bool Progress = true;  // a long fetch on a terminal shows its progress
  // Long results of -e, the metadata options and the prompt go through a
  // pager when standard output is a terminal (-P, --no-pager: never).
  bool Pager = true;

  std::optional<std::string> DdlFile;  // "-" is standard output
  std::optional<std::string> SaveTreeFile;
  std::optional<std::string> PrintTreeFile;  // needs no connection

  bool Help = false;
  bool Version = false;

  // False only for the work that needs no database (help, version, printing
  // a saved tree).
  bool NeedsConnection() const;
  // The prompt runs when asked for, or when nothing else was asked.
  bool WantsPrompt() const;
};

// Parses the arguments after the program name. Throws EUsageError naming the
// argument at fault.
TToolOptions ParseCommandLine(const std::vector<std::string>& args);

// Reads an isolation name: the connection file's "ReadCommited",
// "RepeatableRead", "DirtyRead" (letter case ignored; the correct spelling
// "ReadCommitted" too) and the command line's read-committed,
// repeatable-read, dirty-read. Empty when the name is none of these.
std::optional<int> ParseIsolation(const std::string& name);

// The help text.
std::string UsageText();

}  // namespace quz::sql
