// The process-wide Firebird environment and the test settings. The default
// SYSDBA password of the test servers is defined here and nowhere else.
#include "FirebirdEnv.h"

#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "DynLib.h"
#include "Exception.h"
#include "TempDir.h"

namespace quz::test {

namespace fs = std::filesystem;

namespace {

// The one place the test password is written down.
constexpr const char* kDefaultSysdbaPassword = "quzTest3";

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

struct HomeState {
  std::once_flag once;
  std::unique_ptr<TempDir> dir;
  FirebirdHome home;
  std::string error;
};

HomeState& State() {
  static HomeState state;
  return state;
}

void MakeHome(HomeState& state) {
  state.dir = std::make_unique<TempDir>("quz-fb");
  FirebirdHome& home = state.home;
  home.Folder = state.dir->Path();
  home.ConfigRoot = state.dir->File("root");
  home.LockDir = state.dir->File("lock");
  home.TempDir = state.dir->File("tmp");
  fs::create_directories(home.LockDir);
  fs::create_directories(home.TempDir);
  // SuperClassic shares database files between this process and the child
  // tools it starts (they inherit the lock folder), so a script can run while
  // a test holds an attachment to the same file.
  WriteConfigRoot(home.ConfigRoot, "ServerMode = SuperClassic\n");
  setenv("FIREBIRD", home.ConfigRoot.c_str(), 1);
  setenv("FIREBIRD_LOCK", home.LockDir.c_str(), 1);
  setenv("FIREBIRD_TMP", home.TempDir.c_str(), 1);
}

// Programs that link this unit get their environment before main, ahead of
// any in-process attach. A failure here is kept and reported by the first
// explicit call instead of ending the program.
[[maybe_unused]] const bool kPreparedAtStartUp = [] {
  try {
    PrepareFirebirdEnvironment();
  } catch (...) {
  }
  return true;
}();

// The path of the loaded Firebird client library, or empty when this process
// has not loaded it (the suites load it by the name in $QUZ_FBCLIENT, or the
// IB7 and IB71 suites through the Quz 7.1 client, which loads it itself).
std::string LoadedClientPath() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* name = info->dlpi_name;
        if (name == nullptr || *name == '\0') return 0;
        const char* base = std::strrchr(name, '/');
        base = base != nullptr ? base + 1 : name;
        if (std::strncmp(base, "libfbclient.so", 14) != 0) return 0;
        *static_cast<std::string*>(data) = name;
        return 1;
      },
      &found);
  return found;
}

// fb_shutdown's reason for an application that ends, from Firebird's
// ibase.h (fb_shutrsn_app_stopped), and how long the engine may take to end
// its attachments and threads.
constexpr int kShutdownAppStopped = -3;
constexpr unsigned kShutdownTimeoutMs = 20000;

// Runs once every test has run, while the process is whole.
class TFirebirdShutdown : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!ShutDownFirebirdClient())
      std::fprintf(stderr, "fb_shutdown failed; threads may be left\n");
  }
};

[[maybe_unused]] ::testing::Environment* const kShutdownAtEnd =
    ::testing::AddGlobalTestEnvironment(new TFirebirdShutdown);

}  // namespace

bool ShutDownFirebirdClient() {
  const std::string path = LoadedClientPath();
  if (path.empty()) return true;
  // Loading a loaded library only counts one more user of it.
  const ModuleHandle module = LoadModule(path);
  if (module == kNoModule) return false;
  using TShutdown = int (*)(unsigned int timeout, const int reason);
  const auto shutdown = reinterpret_cast<TShutdown>(FindSymbol(module, "fb_shutdown"));
  const bool ok = shutdown != nullptr && shutdown(kShutdownTimeoutMs, kShutdownAppStopped) == 0;
  FreeModule(module);
  return ok;
}

std::string SysdbaPassword() { return EnvOr("QUZ_TEST_SYSDBA_PASSWORD", kDefaultSysdbaPassword); }

std::string ClientLibraryPath() { return EnvOr("QUZ_FBCLIENT", "libfbclient.so.2"); }

std::string FirebirdLibDir() {
  const char* explicit_dir = std::getenv("QUZ_FIREBIRD_DIR");
  if (explicit_dir != nullptr && *explicit_dir != '\0') return explicit_dir;
  std::error_code error;
  const fs::path client = fs::canonical(ClientLibraryPath(), error);
  if (!error) {
    const fs::path beside = client.parent_path() / "firebird" / "3.0";
    if (fs::exists(beside / "firebird.msg", error)) return beside.string();
  }
  return "/usr/lib/x86_64-linux-gnu/firebird/3.0";
}

std::string UdfDir() { return FirebirdLibDir() + "/UDF"; }

std::string IsqlProgram() { return EnvOr("QUZ_ISQL", "isql-fb"); }

std::string ServerProgram() { return EnvOr("QUZ_FIREBIRD_SERVER", "/usr/sbin/firebird"); }

const FirebirdHome& PrepareFirebirdEnvironment() {
  HomeState& state = State();
  std::call_once(state.once, [&state] {
    try {
      MakeHome(state);
    } catch (const std::exception& e) {
      state.error = std::string("Cannot prepare the Firebird test environment: ") + e.what();
    }
  });
  if (!state.error.empty()) throw Exception(state.error);
  return state.home;
}

void WriteConfigRoot(const std::string& folder, const std::string& extra_settings) {
  const fs::path root(folder);
  const fs::path platform(FirebirdLibDir());
  fs::create_directories(root / "intl");
  std::string conf =
      "# Written by the test fixtures; the platform's own configuration is not used.\n"
      "UdfAccess = Restrict " +
      UdfDir() + "\n";
  conf += extra_settings;
  WriteTextFile((root / "firebird.conf").string(), conf);
  WriteTextFile((root / "databases.conf").string(), "");
  fs::copy_file(platform / "plugins.conf", root / "plugins.conf",
                fs::copy_options::overwrite_existing);
  fs::copy_file(platform / "intl" / "fbintl.conf", root / "intl" / "fbintl.conf",
                fs::copy_options::overwrite_existing);
  fs::copy_file(platform / "intl" / "libfbintl.so", root / "intl" / "libfbintl.so",
                fs::copy_options::overwrite_existing);
  std::error_code ignored;
  fs::remove(root / "firebird.msg", ignored);
  fs::create_symlink(platform / "firebird.msg", root / "firebird.msg");
}

}  // namespace quz::test
