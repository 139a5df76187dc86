// The Install program: the registry and the dbExpress files of a Wine prefix
// (WINEPREFIX, else ~/.wine, or --prefix), the process console, and the
// dialogue of Installer.cpp.
#include <cstdlib>
#include <iostream>

#include "Installer.h"
#include "WinPath.h"
#include "WineRegistry.h"

int main(int argc, char** argv) {
  using namespace quz;
  InstallerCommandLine command = ParseInstallerCommandLine(
      std::vector<std::string>(argv + 1, argv + argc), std::getenv(kPasswordVariable));
  if (!command.error.empty()) {
    std::cerr << command.error << '\n';
    return 2;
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
  return RunInstaller(command.args, registry, map, command.password,
                      InstallerConsole{std::cin, std::cout, std::cerr});
}
