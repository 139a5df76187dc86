// The stand-in on a scratch Wine prefix, with the built cleaner in between:
// the expert registered under each version's Known Packages with the
// description "Mirelo" (as old installs left it) beside a package of another
// description; after regmend the stand-in at versions 5 and 6 starts without
// the expert and still loads the other package, while at version 7, whose key
// the cleaner does not visit, the expert still loads. Then the quzide program
// itself on that prefix and on its own registry.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "StandIn.h"
#include "WineRegistry.h"

namespace quz::idehost {
namespace {

namespace fs = std::filesystem;

const char* ExpertBuild(int version) {
  return version == 5 ? QUZ_MIRELO5 : version == 6 ? QUZ_MIRELO6 : QUZ_MIRELO7;
}
std::string TestPackage(int version) {
  return (fs::path(QUZ_IDE_EXE).parent_path() / "testpkg" /
          ("libQuzTestPackage" + std::to_string(version) + ".so"))
      .string();
}
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

struct TRun {
  int code;
  std::string err;
};
TRun RunProgram(const fs::path& dir, const std::string& command) {
  const fs::path err = dir / "stderr";
  const int status = std::system((command + " >/dev/null 2>" + Quoted(err.string())).c_str());
  std::ifstream in(err);
  std::ostringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

class StandInCleanerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    prefix_ = fs::path(dir_.path().toStdString()) / "prefix";
    fs::create_directories(prefix_ / "drive_c");
    const std::string header = "WINE REGISTRY Version 2\n;; All keys relative to ";
    std::ofstream(prefix_ / "system.reg") << header << "\\\\Machine\n\n#arch=win32\n";
    std::ofstream(prefix_ / "user.reg") << header << "\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                                        << "#arch=win32\n";
  }

  // A stand-in of `version` on the prefix's registry; it flushes at its end.
  std::unique_ptr<TStandInIde> Start(int version) {
    registry_.reset();
    WineRegistryOptions wine;
    wine.prefix = prefix_;
    registry_ = std::make_unique<WineRegistry>(wine);
    TStandInOptions options;
    options.ide_version = version;
    options.registry = registry_.get();
    options.wine_prefix = prefix_.string();
    options.install_dir = dir_.path().toStdString();
    return std::make_unique<TStandInIde>(options);
  }
  static bool Loaded(const TStandInIde& ide, const std::string& path) {
    for (const auto& package : ide.Packages())
      if (package.path == path) return package.loaded;
    return false;
  }

  QTemporaryDir dir_;
  fs::path prefix_;
  std::unique_ptr<WineRegistry> registry_;
};

TEST_F(StandInCleanerTest, RegmendTakesTheExpertFromVersions5And6Only) {
  for (const int version : {5, 6, 7}) {
    SCOPED_TRACE("register at version " + std::to_string(version));
    auto ide = Start(version);
    ASSERT_TRUE(ide->InstallPackage(ExpertBuild(version), "Mirelo"))
        << ide->Packages().back().refusal;
    ASSERT_TRUE(ide->InstallPackage(TestPackage(version), "Quz test package"));
    ide->Shutdown();
  }
  const TRun cleaner = RunProgram(
      dir_.path().toStdString(), Quoted(QUZ_REGMEND_EXE) + " --prefix " + Quoted(prefix_.string()));
  ASSERT_EQ(cleaner.code, 0) << cleaner.err;

  for (const int version : {5, 6, 7}) {
    SCOPED_TRACE("start at version " + std::to_string(version));
    auto ide = Start(version);
    EXPECT_EQ(Loaded(*ide, ExpertBuild(version)), version == 7);
    EXPECT_TRUE(Loaded(*ide, TestPackage(version))) << "the other package still loads";
    ide->Shutdown();
  }
}

TEST_F(StandInCleanerTest, TheProgramShowsTheExpertOnlyWhereItIsStillListed) {
  for (const int version : {5, 7}) {
    auto ide = Start(version);
    ASSERT_TRUE(ide->InstallPackage(ExpertBuild(version), "Mirelo"));
    ide->Shutdown();
  }
  const std::string dir = dir_.path().toStdString();
  ASSERT_EQ(RunProgram(dir, Quoted(QUZ_REGMEND_EXE) + " --prefix " + Quoted(prefix_.string())).code,
            0);
  struct TCase {
    int version;
    int code;
  };
  for (const TCase& c : {TCase{7, 0}, TCase{5, 1}}) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    const std::string shot = dir + "/v" + std::to_string(c.version) + ".png";
    const TRun run = RunProgram(
        dir, Quoted(QUZ_IDE_EXE) + " --ide-version " + std::to_string(c.version) + " --prefix " +
                 Quoted(prefix_.string()) + " --screenshot " + Quoted(shot));
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(fs::exists(shot), c.code == 0);
    if (c.code != 0) {
      EXPECT_NE(run.err.find("ViewMirelo"), std::string::npos) << run.err;
    }
  }
}

TEST_F(StandInCleanerTest, TheProgramRefusesWrongArgumentsAndRunsOnItsOwnRegistry) {
  const std::string dir = dir_.path().toStdString();
  struct TCase {
    const char* arguments;
    const char* message;
  };
  for (const TCase& c : {TCase{"--ide-version 8", "unknown IDE version 8"},
                         TCase{"--prefix", "--prefix needs a directory"},
                         TCase{"--frobnicate", "unknown argument --frobnicate"}}) {
    SCOPED_TRACE(c.arguments);
    const TRun run = RunProgram(dir, Quoted(QUZ_IDE_EXE) + " " + c.arguments);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Without a prefix the expert build of the version is listed in a registry
  // of the program's own.
  const std::string shot = dir + "/own.png";
  const TRun run =
      RunProgram(dir, Quoted(QUZ_IDE_EXE) + " --ide-version 6 --screenshot " + Quoted(shot));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
}  // namespace quz::idehost
