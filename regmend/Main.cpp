// The regmend program: cleans the known-package lists in the user registry of
// a Wine prefix (WINEPREFIX, else ~/.wine, or --prefix DIR) and writes it
// back. It prints nothing unless the prefix's registry cannot be used, the
// command line is wrong, --help asks for the usage or --verbose for the file
// it wrote. Built for Windows (a program without a window) it cleans the
// system's registry itself, where there is no file to name or prefix to give.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Regmend.h"
#if defined(_WIN32)
#include "Win32Registry.h"
#else
#include "WineRegistry.h"
#endif

namespace {

#if defined(_WIN32)
constexpr const char* kWindowsUsage =
    "Usage: regmend [--help]\n"
    "Removes the palette expert's package registrations from the known-package\n"
    "lists of the IDE versions in the current user's registry. It shows nothing\n"
    "and exits 0 in its usual run.\n"
    "\n"
    "Exit status: 0 done, 2 a bad command line (nothing was touched).\n";

// The Windows program: --help, or the cleaning of the system's registry.
int RunOnWindows(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?") {
      std::cout << kWindowsUsage;
      return 0;
    }
    if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/')) {
      // --prefix and --verbose speak of a Wine prefix's files.
      std::cerr << "regmend: unknown option " << arg << " (regmend --help lists the options)\n";
      return 2;
    }
  }
  quz::Win32Registry registry;
  return quz::RunRegmend(registry);
}
#else
constexpr const char* kUsage =
    "Usage: regmend [--prefix DIR] [--verbose]\n"
    "Removes the palette expert's package registrations from the known-package\n"
    "lists of the IDE versions in a Wine prefix's user registry (user.reg).\n"
    "It prints nothing and exits 0 in its usual run.\n"
    "\n"
    "  --prefix DIR  the Wine prefix (default $WINEPREFIX, else ~/.wine)\n"
    "  --verbose     name the file written, if any\n"
    "  --help        this text\n"
    "\n"
    "Exit status: 0 done, 1 the registry could not be read or written, 2 a bad\n"
    "command line (nothing was touched).\n";

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  return RunOnWindows(argc, argv);
#else
  using namespace quz;
  WineRegistryOptions options;
  options.prefix = WineRegistry::DefaultPrefix();
  bool prefix_given = false, verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--prefix" && i + 1 < argc) {
      options.prefix = argv[++i];
      prefix_given = true;
    } else if (arg.rfind("--prefix=", 0) == 0 && arg.size() > 9) {
      options.prefix = arg.substr(9);
      prefix_given = true;
    } else if (arg == "--help" || arg == "-h" || arg == "-?") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--verbose" || arg == "-v") {
      verbose = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A mistyped option would otherwise clean the default prefix.
      std::cerr << "regmend: unknown option " << arg
                << (arg.rfind("--prefix", 0) == 0 ? " (--prefix needs a folder)" : "")
                << " (regmend --help lists the options)\n";
      return 2;
    }
  }
  if (prefix_given) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.prefix, ec) ||
        (!std::filesystem::exists(options.prefix / "user.reg", ec) &&
         !std::filesystem::exists(options.prefix / "system.reg", ec))) {
      std::cerr << "regmend: " << options.prefix.string()
                << " is no Wine prefix (it has no system.reg or user.reg)\n";
      return 2;
    }
  }
  WineRegistry registry(options);
  const std::filesystem::path user_file = registry.FilePath(RegRoot::kCurrentUser);
  try {
    // A user.reg that cannot be read is the registry failing, not a value of
    // the wrong type: say so instead of quietly cleaning nothing.
    registry.File(RegRoot::kCurrentUser);
  } catch (const Exception& e) {
    std::cerr << "regmend: " << e.Message() << '\n';
    return 1;
  }
  const std::string before = verbose ? Bytes(user_file) : std::string();
  int code = RunRegmend(registry);
  try {
    registry.Flush();
  } catch (const Exception& e) {
    std::cerr << "regmend: " << e.Message() << '\n';
    return 1;
  }
  if (verbose) {
    if (Bytes(user_file) != before)
      std::cout << "Files written:\n  " << user_file.string() << '\n';
    else
      std::cout << "No file was changed\n";
  }
  return code;
#endif
}
