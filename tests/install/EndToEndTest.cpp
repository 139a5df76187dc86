// The built Install and regmend programs run against a scratch Wine prefix:
// registry files in Wine's own format, dbExpress files below drive_c and a
// mapped D: drive. No Wine is needed; the programs only read and write files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "Scratch.h"
#include "WineRegistry.h"

namespace quz {
namespace {

namespace fs = std::filesystem;
using testing::kStockConnections;
using testing::kStockDrivers;
using testing::ScratchDir;
using testing::Slurp;
using testing::Spit;

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Runs `command` (program and arguments, already quoted) in a shell with
// `input` on its standard input.
Result RunProgram(const fs::path& scratch, const std::string& command, const std::string& input) {
  Spit(scratch / "stdin", input);
  std::string line = command + " <'" + (scratch / "stdin").string() + "' >'" +
                     (scratch / "stdout").string() + "' 2>'" + (scratch / "stderr").string() + "'";
  int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(scratch / "stdout"),
          Slurp(scratch / "stderr")};
}

// A 64-bit prefix, as current Wine makes by default: the 32-bit IDE's machine
// keys live below Wow6432Node.
const std::string kSystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1608460800\n"
    "#time=1d6d7a1b2c3d4e5\n"
    "\"CurrentVersion\"=\"6.1\"\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\Borland\\\\DBExpress] 1608460800\n"
    "#time=1d6d7a1b2c3d4e5\n"
    "\"Connection Registry File\"=\"C:\\\\Program Files\\\\Common Files\\\\Borland "
    "Shared\\\\DBExpress\\\\dbxconnections.ini\"\n"
    "\"Driver Registry File\"=\"c:\\\\program files\\\\common files\\\\borland "
    "shared\\\\dbexpress\\\\DBXDRIVERS.INI\"\n";

const std::string kUserReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Borland\\\\BDS\\\\4.0\\\\DBExpress] 1608460800\n"
    "#time=1d6d7a1b2c3d4e5\n"
    "\"Connection Registry File\"=\"D:\\\\bds\\\\dbxconnections.ini\"\n"
    "\"Driver Registry File\"=\"D:\\\\bds\\\\dbxdrivers.ini\"\n"
    "\n"
    "[Software\\\\Borland\\\\Delphi\\\\5.0\\\\Known Packages] 1608460800\n"
    "#time=1d6d7a1b2c3d4e5\n"
    "\"C:\\\\Program Files\\\\Borland\\\\Delphi5\\\\Bin\\\\dclstd50.bpl\"=\"Borland Standard "
    "Components\"\n"
    "\"C:\\\\Quz\\\\Mirelo5.bpl\"=\"Mirelo\"\n"
    "\n"
    "[Software\\\\Borland\\\\Delphi\\\\6.0\\\\Known Packages] 1608460800\n"
    "#time=1d6d7a1b2c3d4e5\n"
    "\"C:\\\\Quz\\\\Mirelo6.bpl\"=\"Mirelo\"\n"
    "\"C:\\\\Quz\\\\Old\\\\Mirelo6.bpl\"=\"Mirelo\"\n"
    "\"C:\\\\Quz\\\\Mirelo6x.bpl\"=\"Mirelo palette expert\"\n"
    "\n"
    "[Software\\\\Wine\\\\Fonts] 1608460800\n"
    "#time=1d6d7a1b2c3d4e5\n"
    "\"LogPixels\"=dword:00000060\n";

class Prefix : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path() / "prefix";
    shared_ = root_ / "drive_c" / "Program Files" / "Common Files" / "Borland Shared" / "DBExpress";
    Spit(root_ / "system.reg", kSystemReg);
    Spit(root_ / "user.reg", kUserReg);
    Spit(shared_ / "dbxdrivers.ini", kStockDrivers);
    Spit(shared_ / "dbxconnections.ini", kStockConnections);
    Spit(scratch_.path() / "d-drive" / "bds" / "dbxdrivers.ini", kStockDrivers);
    Spit(scratch_.path() / "d-drive" / "bds" / "dbxconnections.ini", kStockConnections);
    fs::create_directories(root_ / "dosdevices");
    fs::create_directory_symlink("../drive_c", root_ / "dosdevices" / "c:");
    fs::create_directory_symlink(scratch_.path() / "d-drive", root_ / "dosdevices" / "d:");
  }
  std::string Quoted(const fs::path& p) const { return "'" + p.string() + "'"; }

  ScratchDir scratch_;
  fs::path root_;
  fs::path shared_;
};

TEST_F(Prefix, InstallThenUninstallLeavesTheDbExpressFilesAsTheyWere) {
  fs::path bds = scratch_.path() / "d-drive" / "bds";
  Result install = RunProgram(
      scratch_.path(),
      "WINEPREFIX=" + Quoted(root_) + " QUZ_INSTALL_PASSWORD=fromenv " + Quoted(QUZ_INSTALL_EXE),
      "y\n0167\ny\n3\n\n");
  EXPECT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(install.err, "");
  EXPECT_NE(install.out.find("Open Key HKLM\\\\SOFTWARE\\Borland\\DBExpress\n"
                             "Install Quz DBExpress Driver for Delphi 7 [Y/N]\n"),
            std::string::npos)
      << install.out;
  EXPECT_NE(install.out.find("Quz Interbase6 installed\nQuz Interbase65 installed\n"
                             "Quz FireBird15 installed\nQuz Yaffil installed\n\n"
                             "Open Key HKCU\\\\SOFTWARE\\Borland\\BDS\\4.0\\DBExpress\n"),
            std::string::npos)
      << install.out;
  EXPECT_EQ(install.out.find("fromenv"), std::string::npos);

  std::string drivers = Slurp(shared_ / "dbxdrivers.ini");
  EXPECT_NE(drivers.find("[Quz FireBird15]\r\nGetDriverFunc=getSQLDriverINTERBASE\r\n"
                         "LibraryName=dbexpQuzfire15.dll\r\nVendorLib=fbclient.dll\r\n"),
            std::string::npos)
      << drivers;
  EXPECT_NE(drivers.find("Password=fromenv\r\n"), std::string::npos);
  EXPECT_NE(Slurp(bds / "dbxconnections.ini").find("[Quz Interbase71 Connection]\r\n"),
            std::string::npos);
  // The installer reads the registry; it never writes it.
  EXPECT_EQ(Slurp(root_ / "system.reg"), kSystemReg);
  EXPECT_EQ(Slurp(root_ / "user.reg"), kUserReg);

  Result uninstall = RunProgram(
      scratch_.path(), Quoted(QUZ_INSTALL_EXE) + " /u --prefix " + Quoted(root_), "y\ny\n\n");
  EXPECT_EQ(uninstall.code, 0) << uninstall.err;
  EXPECT_NE(uninstall.out.find("Quz Yaffil uninstalled\nOpen Key HKCU"), std::string::npos)
      << uninstall.out;
  EXPECT_EQ(Slurp(shared_ / "dbxdrivers.ini"), kStockDrivers);
  EXPECT_EQ(Slurp(shared_ / "dbxconnections.ini"), kStockConnections);
  EXPECT_EQ(Slurp(bds / "dbxdrivers.ini"), kStockDrivers);
  EXPECT_EQ(Slurp(bds / "dbxconnections.ini"), kStockConnections);
}

TEST_F(Prefix, InstallerStopsOnAReadOnlyFileNamingIt) {
  if (::geteuid() == 0) {
    // Root writes anywhere; a folder in place of the file stops it as well.
    fs::remove(shared_ / "dbxconnections.ini");
    fs::create_directory(shared_ / "dbxconnections.ini");
  } else {
    fs::permissions(shared_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  Result run = RunProgram(scratch_.path(), Quoted(QUZ_INSTALL_EXE) + " --prefix " + Quoted(root_),
                          "y\n0\n\n");
  fs::permissions(shared_, fs::perms::owner_all);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("dbxconnections.ini"), std::string::npos) << run.err;
  EXPECT_EQ(Slurp(shared_ / "dbxdrivers.ini"), kStockDrivers);
}

TEST_F(Prefix, BothFilesOfADriverOrNeither) {
  // The driver file's folder is a plain file, so the driver file cannot be
  // used: the connection file stays as it was.
  std::string system = kSystemReg;
  const std::string stock = "borland \\\\\\\\shared\\\\\\\\dbexpress\\\\\\\\DBXDRIVERS.INI";
  const size_t at = system.find("borland shared\\\\dbexpress\\\\DBXDRIVERS.INI");
  ASSERT_NE(at, std::string::npos);
  system.replace(at, std::string("borland shared\\\\dbexpress\\\\DBXDRIVERS.INI").size(),
                 "plainfile\\\\dbxdrivers.ini");
  Spit(root_ / "system.reg", system);
  Spit(root_ / "drive_c" / "Program Files" / "Common Files" / "plainfile", "not a folder");
  Result run = RunProgram(scratch_.path(), Quoted(QUZ_INSTALL_EXE) + " --prefix " + Quoted(root_),
                          "y\n1\n\n");
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("plainfile"), std::string::npos) << run.err;
  EXPECT_EQ(Slurp(shared_ / "dbxconnections.ini"), kStockConnections);
  // A second run installs, since nothing was marked installed.
  Spit(root_ / "system.reg", kSystemReg);
  Result again = RunProgram(scratch_.path(), Quoted(QUZ_INSTALL_EXE) + " --prefix " + Quoted(root_),
                            "y\n1\nn\n\n");
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("Quz Interbase65 installed"), std::string::npos) << again.out;
  EXPECT_NE(Slurp(shared_ / "dbxconnections.ini").find("[Quz Interbase65 Connection]"),
            std::string::npos);
  // The report names the files written, and what serves a driver without a
  // build of its own.
  const size_t files = again.out.find("Files written:\n");
  ASSERT_NE(files, std::string::npos) << again.out;
  EXPECT_NE(again.out.find("DBExpress/dbxconnections.ini\n", files), std::string::npos);
  EXPECT_NE(again.out.find("DBExpress/dbxdrivers.ini\n", files), std::string::npos);
  Result fire = RunProgram(scratch_.path(), Quoted(QUZ_INSTALL_EXE) + " --prefix " + Quoted(root_),
                           "y\n6\nn\n\n");
  EXPECT_NE(fire.out.find("Quz FireBird15: this system has no build of dbexpQuzfire15.dll; the "
                          "Firebird client is served by the Quz Interbase65"),
            std::string::npos)
      << fire.out;
}

TEST_F(Prefix, HelpAndUnknownOptionsTouchNothing) {
  const std::string driversBefore = Slurp(shared_ / "dbxdrivers.ini");
  const std::string userBefore = Slurp(root_ / "user.reg");
  struct Case {
    const char* program;
    std::string args;
    int code;
    const char* text;
  } cases[] = {
      {QUZ_INSTALL_EXE, "--help", 0, "Usage: Install"},
      {QUZ_REGMEND_EXE, "--help", 0, "Usage: regmend"},
      {QUZ_INSTALL_EXE, "--prefx " + Quoted(root_), 2, "--prefx"},
      {QUZ_REGMEND_EXE, "--prefx " + Quoted(root_), 2, "--prefx"},
      {QUZ_INSTALL_EXE, "--prefix " + Quoted(scratch_.path()), 2, "no Wine prefix"},
      {QUZ_REGMEND_EXE, "--prefix " + Quoted(scratch_.path() / "none"), 2, "no Wine prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result run = RunProgram(scratch_.path(), Quoted(c.program) + " " + c.args, "y\n1\n\n");
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.text), std::string::npos) << run.out << run.err;
  }
  EXPECT_EQ(Slurp(shared_ / "dbxdrivers.ini"), driversBefore);
  EXPECT_EQ(Slurp(root_ / "user.reg"), userBefore);
  // The described use stays silent.
  Result quiet =
      RunProgram(scratch_.path(), Quoted(QUZ_REGMEND_EXE) + " --prefix " + Quoted(root_), "");
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST_F(Prefix, RegmendCleansTheUserRegistryAndLeavesTheRestByteForByte) {
  Result run = RunProgram(
      scratch_.path(),
      "WINEPREFIX=" + Quoted(root_) + " " + Quoted(QUZ_REGMEND_EXE) + " ignored arguments", "");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  std::string user = Slurp(root_ / "user.reg");
  WineRegFile file = WineRegFile::Parse(user);
  EXPECT_EQ(file.ValueNames("Software\\Borland\\Delphi\\5.0\\Known Packages"),
            std::vector<std::string>{"C:\\Program Files\\Borland\\Delphi5\\Bin\\dclstd50.bpl"});
  EXPECT_EQ(file.ValueNames("Software\\Borland\\Delphi\\6.0\\Known Packages"),
            std::vector<std::string>{"C:\\Quz\\Mirelo6x.bpl"});
  // Keys the cleaner did not edit are exactly as they were.
  size_t bds = kUserReg.find("[Software\\\\Borland\\\\BDS");
  std::string untouched =
      kUserReg.substr(bds, kUserReg.find("[Software\\\\Borland\\\\Delphi") - bds);
  EXPECT_EQ(user.substr(0, bds + untouched.size()), kUserReg.substr(0, bds + untouched.size()));
  size_t fonts = kUserReg.find("\n[Software\\\\Wine\\\\Fonts]");
  EXPECT_EQ(user.substr(user.size() - (kUserReg.size() - fonts)), kUserReg.substr(fonts));
  EXPECT_EQ(Slurp(root_ / "system.reg"), kSystemReg);

  // A second run finds nothing more to do and changes nothing.
  EXPECT_EQ(
      RunProgram(scratch_.path(), Quoted(QUZ_REGMEND_EXE) + " --prefix " + Quoted(root_), "").code,
      0);
  EXPECT_EQ(Slurp(root_ / "user.reg"), user);
}

TEST_F(Prefix, RegmendStopsSilentlyAtANonStringValueAndKeepsWhatItDeleted) {
  std::string user = kUserReg;
  std::string mirelo5 = "\"C:\\\\Quz\\\\Mirelo5.bpl\"=\"Mirelo\"\n";
  user.insert(user.find(mirelo5) + mirelo5.size(), "\"C:\\\\Quz\\\\Zcount\"=dword:00000001\n");
  Spit(root_ / "user.reg", user);
  Result run =
      RunProgram(scratch_.path(), Quoted(QUZ_REGMEND_EXE) + " --prefix " + Quoted(root_), "");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  WineRegFile file = WineRegFile::Parse(Slurp(root_ / "user.reg"));
  EXPECT_EQ(file.ValueNames("Software\\Borland\\Delphi\\5.0\\Known Packages"),
            (std::vector<std::string>{"C:\\Program Files\\Borland\\Delphi5\\Bin\\dclstd50.bpl",
                                      "C:\\Quz\\Zcount"}));
  EXPECT_EQ(file.ValueNames("Software\\Borland\\Delphi\\6.0\\Known Packages").size(), 3u);
}

TEST_F(Prefix, RunningWineserverStopsRegmendWritingButNotTheInstallerReading) {
  struct stat st {};
  ASSERT_EQ(::stat(root_.c_str(), &st), 0);
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  fs::path base = fs::path("/tmp") / (".wine-" + std::to_string(::getuid()));
  bool made_base = !fs::exists(base);
  fs::path server = base / name;
  fs::create_directories(server);
  Spit(server / "lock", "");

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open((server / "lock").c_str(), O_RDWR);
    struct flock hold {};
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    char byte = fd >= 0 && ::fcntl(fd, F_SETLK, &hold) == 0 ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');

  Result run =
      RunProgram(scratch_.path(), Quoted(QUZ_REGMEND_EXE) + " --prefix=" + Quoted(root_), "");
  // The installer only reads the registry: it goes on, with a note.
  Result install = RunProgram(scratch_.path(),
                              Quoted(QUZ_INSTALL_EXE) + " --prefix=" + Quoted(root_), "y\n0\n\n");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  std::error_code ec;
  fs::remove_all(server, ec);
  if (made_base) fs::remove(base, ec);

  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("wineserver"), std::string::npos) << run.err;
  EXPECT_EQ(Slurp(root_ / "user.reg"), kUserReg);
  EXPECT_EQ(install.code, 0);
  EXPECT_NE(install.err.find("wineserver"), std::string::npos) << install.err;
  EXPECT_NE(Slurp(shared_ / "dbxdrivers.ini").find("[Quz Interbase6]"), std::string::npos);
}

TEST_F(Prefix, RegmendReportsAUserRegistryItCannotRead) {
  Spit(root_ / "user.reg", "WINE REGISTRY Version 2\n\n[Software] 0\nnot a value\n");
  Result run =
      RunProgram(scratch_.path(), Quoted(QUZ_REGMEND_EXE) + " --prefix " + Quoted(root_), "");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("user.reg"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace quz
