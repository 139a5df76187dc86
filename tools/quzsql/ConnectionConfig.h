// From what the user gave to what the driver gets: a named connection of a
// dbExpress connection file with its driver section from the driver file,
// overridden by command-line options; the Windows library names those files
// hold resolved to this platform's files; and the settings turned into the
// connection option codes a dbExpress host sends. Nothing here loads a
// library or reads a password from the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DbxTypes.h"
#include "ToolOptions.h"

namespace quz::sql {

// Everything connect needs, resolved.
struct TConnectionSettings {
  std::string DriverLibrary;    // file to load
  std::string DriverAsWritten;  // as the file or the command line named it
  std::string ClientLibrary;    // given to the driver's export
  std::string ClientAsWritten;
  std::string Database;
  std::string User;
  std::optional<std::string> FilePassword;  // the connection file's, when it has one
  std::string Role;
  std::string CharSet;
  int Dialect = 3;
  int Isolation = 0;
  bool WaitOnLocks = true;
  bool CommitRetain = false;
  std::string Origin;  // where the settings came from, for messages
};

// One SetOption call of the connection.
struct TConnectionOption {
  TSQLConnectionOption Code{};
  bool IsText = false;
  std::string Text;
  int32_t Number = 0;
};

// The option calls a dbExpress host makes for the settings, in this order:
// role (RoleName), character set (ServerCharSet), dialect (SQLDialect), wait
// (WaitOnLocks), retain (CommitRetain), isolation ("Interbase
// TransIsolation"). Empty texts are not sent: they would only remove the
// setting the driver does not have yet.
std::vector<TConnectionOption> ConnectionOptions(const TConnectionSettings& settings);

// Where driver builds are looked for.
struct TLibrarySearch {
  std::vector<std::string> DriverDirs;
};

// The driver builds this system delivers, by the names the driver file uses.
// "dbexpQuzint65.dll" (any directory, any letter case) becomes
// "libdbexpQuzint65.so", found in the first search folder that has it, or
// left to the loader's own search. A level name ("IB65", "ib7", ...) or the
// bare name ("dbexpQuzint65") names its build. A path or a ".so" name is used as it stands. Any
// other ".dll" throws EUsageError: this platform has no such file.
std::string ResolveDriverLibrary(const std::string& name, const TLibrarySearch& search);

// "GDS32.DLL" and "fbclient.dll" (any directory, any letter case) are the
// Firebird client, "libfbclient.so.2"; a path or a ".so" name stands as it
// is; any other ".dll" throws EUsageError.
std::string ResolveClientLibrary(const std::string& name);

// The settings for the command line: the named connection from the
// connection file (with its driver's section as defaults), then every option
// given on the command line on top. Throws EUsageError for a missing file or
// section and for values that cannot be read, naming the file, section and
// key; the files are only read.
TConnectionSettings ResolveConnection(const TConnectionArgs& args, const TLibrarySearch& search);

// The folders a driver build is looked for in: those given, then
// $QUZ_DRIVER_DIR, then the program's own folder and the build tree's driver
// folder beside it.
TLibrarySearch DefaultLibrarySearch(const std::vector<std::string>& given,
                                    const std::string& program_dir);

}  // namespace quz::sql
