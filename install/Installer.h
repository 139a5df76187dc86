// The driver installer: its IDE-version and driver tables, the console
// dialogue that registers the driver builds in the dbExpress driver and
// connection files (or removes them with "/u"), and its command-line settings.
// The registry, the file-path mapping and the console streams are handed in,
// so the whole flow runs in tests; Main.cpp only wires the real ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "Registry.h"

namespace quz {

struct TIdeVersion {
  const char* Name;
  const char* RegistryKey;
};

struct TDriverInfo {
  int32_t Number;
  const char* Name;
  const char* LibraryName;
  const char* VendorLib;
  const char* DatabaseExtension;
};

extern const TIdeVersion kIdeVersions[3];
extern const TDriverInfo kDrivers[8];

// The password written into the sample entries when no setting names another.
inline constexpr const char* kDefaultSamplePassword = "plumbline";
// The environment variable that sets it.
inline constexpr const char* kPasswordVariable = "QUZ_INSTALL_PASSWORD";

// Turns a file path read from the registry into the path of the file to edit.
using PathMapper = std::function<std::filesystem::path(const std::string& registry_path)>;

struct InstallerConsole {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// Runs the whole dialogue; `args` are the program arguments without our own
// options ("/u" first selects uninstalling). Returns the exit code: 0, or 1
// when a profile file or the registry could not be read or written (the
// message, naming the file, goes to `console.err`).
int RunInstaller(const std::vector<std::string>& args, Registry& registry, const PathMapper& map,
                 const std::string& password, const InstallerConsole& console);

// The program's own options, taken out of the arguments wherever they stand:
// --password=TEXT (or --password TEXT) and --prefix=DIR (or --prefix DIR).
// The password otherwise comes from QUZ_INSTALL_PASSWORD when set and not
// empty, else it is kDefaultSamplePassword.
struct InstallerCommandLine {
  std::vector<std::string> args;
  std::string password;
  std::optional<std::filesystem::path> prefix;
  std::string error;  // non-empty: the command line is unusable
};
InstallerCommandLine ParseInstallerCommandLine(const std::vector<std::string>& argv,
                                               const char* password_variable);

}  // namespace quz
