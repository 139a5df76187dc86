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

// Where a driver build's library is on this system, by the name the driver
// file gives it ("dbexpQuzint65.dll"); empty when it has none.
using LibraryFinder = std::function<std::string(const std::string& library_name)>;

struct InstallerConsole {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // Lines beyond the dialogue (which library each installed driver finds
  // here, the files written) go here; none when null.
  std::ostream* report = nullptr;
  LibraryFinder find_library;
};

// Runs the whole dialogue; `args` are the program arguments without our own
// options ("/u" first selects uninstalling). Returns the exit code: 0, or 1
// when a profile file or the registry could not be read or written (the
// message, naming the file, goes to `console.err`). A driver's entries go
// into both files or neither: when the second file cannot be written the
// first is put back as it was. After the work the report names every file
// written, and after an install which installed driver has its library here.
int RunInstaller(const std::vector<std::string>& args, Registry& registry, const PathMapper& map,
                 const std::string& password, const InstallerConsole& console);

// The program's own options, taken out of the arguments wherever they stand:
// --ask-password, --password=TEXT (or --password TEXT), --prefix=DIR (or
// --prefix DIR) and --help. Any other argument that starts with "-" is
// refused (error names it); the rest ("/u", anything) are the dialogue's.
// Without --password or --ask-password the password comes from
// QUZ_INSTALL_PASSWORD when set and not empty, else it is
// kDefaultSamplePassword.
struct InstallerCommandLine {
  // Where a password given on the command line stands: argv[index] from
  // character `offset` on. The program blanks it there once it is read.
  struct TSecretPlace {
    size_t index;
    size_t offset;
  };

  std::vector<std::string> args;
  std::string password;
  // The password is to be read from the console (without echo) instead.
  bool ask_password = false;
  std::vector<TSecretPlace> secrets;
  std::optional<std::filesystem::path> prefix;
  bool help = false;
  std::string error;  // non-empty: the command line is unusable
};
InstallerCommandLine ParseInstallerCommandLine(const std::vector<std::string>& argv,
                                               const char* password_variable);

// The text of Install --help.
std::string InstallerUsage();

// Empty when dir holds a Wine prefix's registry (system.reg or user.reg);
// else the reason, naming dir.
std::string NotAWinePrefix(const std::filesystem::path& dir);

// What the report says of a driver: whether this system has its library
// (found by finder), and which build serves a driver that has none here.
std::string LibraryNote(const TDriverInfo& driver, const LibraryFinder& finder);

}  // namespace quz
