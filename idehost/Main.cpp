// quzide: the stand-in IDE as a program.
//   quzide [--ide-version 5|6|7] [--prefix WINEPREFIX] [--palette FILE]
//          [--desktop FILE] [--install-dir DIR] [--screenshot FILE]
//          [--script FILE] [--show-expert]
// With --prefix the registry is the Wine prefix's (its Known Packages load at
// start, its files are written at exit); without, a registry in memory lists
// the expert build of the version. --screenshot renders the main window with
// a module open and the expert's window shown, and exits. --script runs a
// scenario (Script.h, docs/idehost.md) with a module open and the main window
// shown, and exits.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "ActnList.h"
#include "Forms.h"
#include "Registry.h"
#include "Script.h"
#include "StandIn.h"
#include "WineRegistry.h"

namespace {

using namespace quz;

struct TArguments {
  int version = 7;
  std::string prefix;
  std::string palette;
  std::string desktop;
  std::string install_dir;
  std::string screenshot;
  std::string script;
  bool show_expert = false;
};

constexpr const char* kUsage =
    "usage: quzide [--ide-version 5|6|7] [--prefix WINEPREFIX] [--palette FILE]\n"
    "              [--desktop FILE] [--install-dir DIR] [--screenshot FILE]\n"
    "              [--script FILE] [--show-expert]\n";

// Reads the arguments; an error text when they are wrong.
std::optional<std::string> Parse(int argc, char** argv, TArguments& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) -> bool {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--ide-version") {
      if (!value(text)) return "--ide-version needs a value";
      if (text != "5" && text != "6" && text != "7") return "unknown IDE version " + text;
      args.version = text[0] - '0';
    } else if (arg == "--prefix") {
      if (!value(args.prefix)) return "--prefix needs a directory";
    } else if (arg == "--palette") {
      if (!value(args.palette)) return "--palette needs a file";
    } else if (arg == "--desktop") {
      if (!value(args.desktop)) return "--desktop needs a file";
    } else if (arg == "--install-dir") {
      if (!value(args.install_dir)) return "--install-dir needs a directory";
    } else if (arg == "--screenshot") {
      if (!value(args.screenshot)) return "--screenshot needs a file";
    } else if (arg == "--script") {
      if (!value(args.script)) return "--script needs a file";
    } else if (arg == "--show-expert") {
      args.show_expert = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      return "unknown argument " + arg;
    }
  }
  if (!args.screenshot.empty() && !args.script.empty())
    return "--screenshot and --script exclude each other";
  return std::nullopt;
}

// Shows the expert's window: its View-menu action, as a user would run it.
bool ShowExpert(idehost::TStandInIde& ide) {
  TActionList* actions = ide.ActionList();
  for (int i = 0; i < actions->ActionCount(); ++i)
    if (actions->Actions(i)->Name() == "ViewMirelo") return actions->Actions(i)->Execute();
  return false;
}

int Run(int argc, char** argv) {
  TArguments args;
  if (auto error = Parse(argc, argv, args)) {
    std::cerr << "quzide: " << *error << '\n' << kUsage;
    return 1;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr &&
      (!args.screenshot.empty() || !args.script.empty() ||
       (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application().Initialize(argc, argv);
  Application().SetTitle("Quz IDE");

  idehost::TStandInOptions options;
  options.ide_version = args.version;
  options.palette_file = args.palette;
  options.desktop_file = args.desktop;
  options.install_dir = args.install_dir;
  std::unique_ptr<Registry> registry;
  if (!args.prefix.empty()) {
    WineRegistryOptions wine;
    wine.prefix = args.prefix;
    auto prefix_registry = std::make_unique<WineRegistry>(wine);
    // An unreadable user.reg is the registry failing: say so before starting.
    prefix_registry->File(RegRoot::kCurrentUser);
    registry = std::move(prefix_registry);
    options.wine_prefix = args.prefix;
  } else {
    registry = std::make_unique<MemoryRegistry>();
    const std::string expert = idehost::DefaultExpertPath(args.version);
    if (expert.empty()) {
      std::cerr << "quzide: the expert build libMirelo" << args.version
                << ".so is neither beside quzide nor in the build tree\n";
      if (!args.screenshot.empty() || !args.script.empty()) return 1;
    } else {
      const char* description = args.version == 7 ? "Mirelo Expert 1.0.2" : "Mirelo Expert";
      std::string key = std::string("Software\\Borland\\Delphi\\") + std::to_string(args.version) +
                        ".0\\Known Packages";
      registry->OpenKey(RegRoot::kCurrentUser, key, true)->WriteString(expert, description);
    }
  }
  options.registry = registry.get();

  idehost::TStandInIde ide(options);
  for (const idehost::TPackageState& package : ide.Packages())
    if (!package.loaded) std::cerr << "quzide: " << package.refusal << '\n';
  int code = 0;
  if (!args.screenshot.empty()) {
    ide.OpenModule(idehost::TRootKind::kForm, "Form1");
    if (!ShowExpert(ide)) {
      std::cerr << "quzide: no expert loaded whose window could be shown (action ViewMirelo)\n";
      code = 1;
    } else if (!ide.Screenshot(args.screenshot)) {
      std::cerr << "quzide: cannot write the screenshot " << args.screenshot << '\n';
      code = 1;
    }
  } else if (!args.script.empty()) {
    ide.OpenModule(idehost::TRootKind::kForm, "Form1");
    ide.Show();
    try {
      idehost::RunScript(ide, args.script);
    } catch (const std::exception& error) {
      std::cerr << "quzide: " << error.what() << '\n';
      code = 1;
    }
  } else {
    ide.OpenModule(idehost::TRootKind::kForm, "Form1");
    ide.Show();
    if (args.show_expert && !ShowExpert(ide))
      std::cerr << "quzide: no expert loaded whose window could be shown\n";
    code = Application().Run();
  }
  ide.Shutdown();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "quzide: " << error.what() << '\n';
    return 1;
  }
}
