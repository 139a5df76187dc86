// The Install program: the registry and the dbExpress files of a Wine prefix
// (WINEPREFIX, else ~/.wine, or --prefix), the process console, and the
// dialogue of Installer.cpp. Built for Windows it works on the system's own
// registry and files instead, and --prefix is refused.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "Console.h"
#include "Installer.h"
#if defined(_WIN32)
#include "Win32Registry.h"
#include "WinConsole.h"
#include "WinDirs.h"
#include "WinText.h"
#else
#include "WinPath.h"
#include "WineRegistry.h"
#endif

namespace {

#if defined(_WIN32)
// A driver build's file as the dbExpress host's LoadLibrary would find it:
// in $QUZ_DRIVER_DIR, beside this program, or along the system's search path.
std::string FindDriverBuild(const std::string& library_name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> dirs;
  if (const char* dir = std::getenv("QUZ_DRIVER_DIR"); dir != nullptr && *dir != '\0')
    dirs.push_back(quz::PathFromUtf8(dir));
  if (const fs::path self = quz::ProgramPath(); !self.empty()) dirs.push_back(self.parent_path());
  std::error_code ec;
  const fs::path file = quz::PathFromUtf8(library_name);
  for (const fs::path& dir : dirs)
    if (fs::is_regular_file(dir / file, ec))
      return quz::Utf8FromWide((dir / file).lexically_normal().native());
  return quz::SearchLibraryPath(library_name);
}
#else

// A driver build's file on this system: "dbexpQuzint65.dll" is built as
// libdbexpQuzint65.so, looked for in $QUZ_DRIVER_DIR, beside this program,
// in the build tree's driver folder and in an installed tree's lib folder.
std::string FindDriverBuild(const std::string& library_name) {
  namespace fs = std::filesystem;
  std::string stem = fs::path(library_name).stem().string();
  const std::string file = "lib" + stem + ".so";
  std::vector<fs::path> dirs;
  if (const char* dir = std::getenv("QUZ_DRIVER_DIR"); dir != nullptr && *dir != '\0')
    dirs.emplace_back(dir);
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    dirs.push_back(self.parent_path());
    dirs.push_back(self.parent_path().parent_path() / "driver");
    dirs.push_back(self.parent_path().parent_path() / "lib");
  }
  for (const fs::path& dir : dirs)
    if (fs::is_regular_file(dir / file, ec)) return (dir / file).lexically_normal().string();
  return std::string();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace quz;
  InstallerCommandLine command = ParseInstallerCommandLine(
      std::vector<std::string>(argv + 1, argv + argc), std::getenv(kPasswordVariable));
  if (!command.error.empty()) {
    std::cerr << command.error << '\n';
    return 2;
  }
  // A password given on the command line is blanked in the program's own
  // arguments, so that the process list shows it no longer than the start.
  for (const InstallerCommandLine::TSecretPlace& at : command.secrets) {
    char* arg = argv[at.index + 1];
    std::memset(arg + at.offset, 0, std::strlen(arg + at.offset));
  }
  if (command.help) {
    std::cout << InstallerUsage();
    return 0;
  }
  if (command.ask_password) {
    std::optional<std::string> typed =
        ReadSecretLine(std::cin, std::cerr, "Password for the sample entries: ");
    if (!typed) {
      std::cerr << "Install: no password was typed\n";
      return 2;
    }
    // An empty line keeps the password the environment or the default gives.
    if (!typed->empty()) command.password = *typed;
  }
#if defined(_WIN32)
  if (command.prefix) {
    std::cerr << "Install: --prefix names a Wine prefix; on Windows the installer works on the "
                 "system's registry\n";
    return 2;
  }
  TConsoleUtf8 console_text;
  Win32Registry registry;
  PathMapper map = [](const std::string& path) { return PathFromUtf8(path); };
#else
  if (command.prefix) {
    if (std::string why = NotAWinePrefix(*command.prefix); !why.empty()) {
      std::cerr << "Install: " << why << '\n';
      return 2;
    }
  }
  WineRegistryOptions options;
  options.prefix = command.prefix.value_or(WineRegistry::DefaultPrefix());
  WineRegistry registry(options);
  try {
    if (!registry.HasFiles()) {
      std::cerr << "No Wine registry (system.reg, user.reg) in " << options.prefix.string() << '\n';
    } else if (WineRegistry::WineServerRunning(options.prefix, options.server_root)) {
      // Only reading, so nothing can be lost; but a running server writes its
      // changes to the files late, so what we read may be behind.
      std::cerr << "The wineserver of " << options.prefix.string()
                << " is running; recent registry changes may not be seen yet\n";
    }
  } catch (const Exception& e) {
    std::cerr << e.Message() << '\n';
    return 1;
  }
  PathMapper map = [&](const std::string& path) { return MapWindowsPath(options.prefix, path); };
#endif
  InstallerConsole console{std::cin, std::cout, std::cerr, &std::cout, FindDriverBuild};
  return RunInstaller(command.args, registry, map, command.password, console);
}
