// `cmake --install` of this build into a scratch prefix: quzsql lands in
// bin/, the four driver builds in lib/quz, and the installed quzsql, found
// on PATH and run with nothing pointing into the build tree, loads its
// driver from there and runs a query on an embedded database.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "FirebirdEnv.h"
#include "TempDir.h"

extern char** environ;

namespace quz::sql {
namespace {

using ::testing::HasSubstr;

struct TRan {
  int Exit = -1;
  std::string Output;  // standard output and error together
};

// Runs argv (the program looked up on path) with the test's environment less
// anything that names driver folders or files, standard output and error
// into output_file.
TRan RunFound(const std::vector<std::string>& args, const std::string& path,
              const std::string& output_file) {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QUZ_DRIVER", 0) == 0 || entry.rfind("QUZ_CONNECTION_FILE=", 0) == 0 ||
        entry.rfind("PATH=", 0) == 0)
      continue;
    if (entry.rfind("LSAN_OPTIONS=", 0) == 0) continue;
    envText.push_back(entry);
  }
  envText.push_back("PATH=" + path);
  // The sanitizer build's leak check ignores the engine's own ICU leak, and
  // says nothing of it: standard error is part of the output compared.
  envText.push_back(std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") +
                    QUZ_TOOL_TEST_DIR + "/engine-leaks.supp");
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvText = args;
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // posix_spawnp looks the program up on the PATH of the caller; the child's
  // PATH is the one given, so the lookup is done here by hand.
  std::string program = args.front();
  if (program.find('/') == std::string::npos) {
    size_t begin = 0;
    for (;;) {
      const size_t end = path.find(':', begin);
      const std::string dir = path.substr(begin, end == std::string::npos ? end : end - begin);
      if (!dir.empty() && access((dir + "/" + args.front()).c_str(), X_OK) == 0) {
        program = dir + "/" + args.front();
        break;
      }
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  TRan ran;
  if (spawned != 0) {
    ran.Output = std::string("cannot start ") + program + ": " + std::strerror(spawned);
    return ran;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ran.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.Output = test::ReadTextFile(output_file);
  return ran;
}

TEST(QuzsqlInstall, InstalledProgramFindsItsDriversAndRunsAQuery) {
  test::PrepareFirebirdEnvironment();
  test::TempDir dir("quzinstall");
  const std::string prefix = dir.File("prefix");
  const std::string log = dir.File("log.txt");
  const std::string system_path = "/usr/local/bin:/usr/bin:/bin";
  for (const char* component : {"Drivers", "Tools"}) {
    SCOPED_TRACE(component);
    const TRan installed = RunFound({QUZ_CMAKE_COMMAND, "--install", QUZ_BUILD_DIR, "--prefix",
                                     prefix, "--component", component},
                                    system_path, log);
    ASSERT_EQ(installed.Exit, 0) << installed.Output;
  }
  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::exists(prefix + "/bin/quzsql"));
  for (const char* level : {"int65", "int7", "int71", "yaffil"})
    EXPECT_TRUE(fs::exists(prefix + "/lib/quz/libdbexpQuz" + level + ".so")) << level;

  // The way the README shows it: the prefix's bin/ on PATH, quzsql by name.
  const std::string path = prefix + "/bin:" + system_path;
  const std::string database = dir.File("shop.fdb");
  const TRan ran = RunFound({"quzsql", "--create", database, "-q", "-F", "csv", "-e",
                             "select 1 as one from rdb$database"},
                            path, log);
  EXPECT_EQ(ran.Exit, 0) << ran.Output;
  EXPECT_EQ(ran.Output, "ONE\r\n1\r\n");

  // It was the installed driver build that ran: without it there is none.
  fs::remove(prefix + "/lib/quz/libdbexpQuzint65.so");
  const TRan without =
      RunFound({"quzsql", database, "-q", "-e", "select 1 from rdb$database"}, path, log);
  EXPECT_EQ(without.Exit, 1) << without.Output;
  EXPECT_THAT(without.Output, HasSubstr("cannot load the driver build"));
}

}  // namespace
}  // namespace quz::sql
