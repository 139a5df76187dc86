// The regmend program: cleans the known-package lists in the user registry of
// a Wine prefix (WINEPREFIX, else ~/.wine, or --prefix DIR) and writes it
// back. It prints nothing unless the prefix's registry cannot be used.
#include <iostream>
#include <string>

#include "Regmend.h"
#include "WineRegistry.h"

int main(int argc, char** argv) {
  using namespace quz;
  WineRegistryOptions options;
  options.prefix = WineRegistry::DefaultPrefix();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--prefix" && i + 1 < argc) {
      options.prefix = argv[++i];
    } else if (arg.rfind("--prefix=", 0) == 0) {
      options.prefix = arg.substr(9);
    }
  }
  WineRegistry registry(options);
  try {
    // A user.reg that cannot be read is the registry failing, not a value of
    // the wrong type: say so instead of quietly cleaning nothing.
    registry.File(RegRoot::kCurrentUser);
  } catch (const Exception& e) {
    std::cerr << "regmend: " << e.Message() << '\n';
    return 1;
  }
  int code = RunRegmend(registry);
  try {
    registry.Flush();
  } catch (const Exception& e) {
    std::cerr << "regmend: " << e.Message() << '\n';
    return 1;
  }
  return code;
}
