// The built Install and regmend programs run against a scratch Wine prefix:
// registry files in Wine's own format, dbExpress files below drive_c and a
// mapped D: drive. No Wine is needed; the programs only read and write files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "StockFiles.h"
#include "TempDir.h"
#include "WineRegistry.h"

namespace quz {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using testing::kStockConnections;
using testing::kStockDrivers;

// One finished run. The code is the program's exit status, or -1 when the shell did not exit
// normally; out and err hold the two streams apart, so a test can require one of them to be empty.
struct Result {
  int code;
  std::string out;
  std::string err;
};

// Runs `command` (program and arguments, already quoted) in a shell with
// `input` on its standard input.
Result RunProgram(const fs::path& scratch, const std::string& command, const std::string& input) {
  // The answers come from a file, so a program that asks more questions than expected meets end of
  // file instead of waiting forever.
  test::WriteTextFile(scratch / "stdin", input);
  // The redirections are appended to the text of the command, which may therefore start with
  // assignments such as WINEPREFIX=... that the shell sets for that program alone. The scratch
  // path sits in single quotes and must not contain one.
  std::string line = command + " <'" + (scratch / "stdin").string() + "' >'" +
                     (scratch / "stdout").string() + "' 2>'" + (scratch / "stderr").string() + "'";
  int status = std::system(line.c_str());
  // The three scratch files are overwritten by the next run, so their contents are copied into the
  // result here.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadTextFile(scratch / "stdout"),
          test::ReadTextFile(scratch / "stderr")};
}

// A program running on a pipe or a terminal of its own, talked to while it
// runs: output is awaited (up to a time limit), input sent as it goes.
class Running {
 public:
  // With kPipe, standard output and standard error share one pipe and arrive mixed; with
  // kTerminal, the program gets a pseudo-terminal for all three streams.
  enum class Stdin { kPipe, kTerminal };

  // Starts argv[0] directly, with no shell and no PATH search, so the arguments need no quoting.
  // If the pipes cannot be made, pid_ and both descriptors keep their -1.
  Running(const std::vector<std::string>& argv, Stdin kind) {
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlive the exec below. execv takes
    // non-const pointers and needs the closing null.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (kind == Stdin::kTerminal) {
      // forkpty returns twice: the child has the terminal as its standard streams, the parent gets
      // the controlling side in to_.
      pid_ = ::forkpty(&to_, nullptr, nullptr, nullptr);
      // execv returns only on failure. The child then leaves through _exit with 127, the shell's
      // code for a command that cannot be run, so it does not go on running the tests as a second
      // copy.
      if (pid_ == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
      }
      // One descriptor serves both directions here, which is why the destructor compares the two
      // before closing from_.
      from_ = to_;
      return;
    }
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      // A reader sees end of file only when all copies of the write end are closed. The child
      // drops the original descriptors once they are duplicated, and the parent closes the child's
      // ends below; otherwise ReadSome would not notice that the program has ended.
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  // A test that leaves early through a failed ASSERT still has its program killed and reaped here.
  // After Finish the pid is no longer ours and may belong to another process, so waited_ prevents
  // the signal.
  ~Running() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0 && from_ != to_) ::close(from_);
  }

  pid_t Pid() const { return pid_; }
  // All that has been read so far, not only the part since the last call. On a terminal this
  // includes what the terminal echoes of the input.
  const std::string& Output() const { return output_; }
  // True once `text` has appeared in the output (within ten seconds).
  bool WaitFor(const std::string& text) {
    // One deadline covers the whole wait: each read gets just the time that is left, so a program
    // that keeps printing other text cannot stretch the ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The search covers the whole output from the start, because a text can be split over two
    // reads. Text that appeared earlier therefore matches at once.
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Gives up on the time limit and also as soon as the output ends, so a program that died
      // early does not cost the full wait.
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }
  // ASSERT_EQ leaves only this method; after a failed write the calling test continues and is
  // marked as failed.
  void Send(const std::string& text) {
    ASSERT_EQ(::write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Reads the rest of the output and the exit code.
  int Finish() {
    // The output is drained before waiting, since a program blocked on a full pipe would never
    // exit. The loop ends at end of output or after ten seconds of silence. Standard input stays
    // open, so the text already sent must be enough to bring the program to its end.
    while (ReadSome(10000)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The terminal's settings as the program has them now.
  termios Terminal() const {
    // Meaningful for kTerminal only: both sides of a pseudo-terminal share one set of settings, so
    // asking on this side shows what the program has set. On a pipe the call fails and the zeros
    // remain.
    termios t{};
    ::tcgetattr(to_, &t);
    return t;
  }

 private:
  // Waits for one chunk of output and appends it. False means time ran out, the output ended or
  // the read failed; callers treat these alike as nothing more to come.
  bool ReadSome(int timeout_ms) {
    pollfd p{from_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(from_, buffer, sizeof buffer);
    // A pipe reports its end as 0, but on Linux a terminal whose program has gone reports an
    // error, so a negative count counts as the end too.
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  // -1 stands for not started or not open; the destructor relies on it to skip what was never
  // created.
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  bool waited_ = false;
  std::string output_;
};

// Linux shows a process's arguments here as they are in its memory now, so a program that
// overwrites its own arguments changes this text. They are separated by NUL bytes, turned into
// blanks for searching.
std::string CommandLineOf(pid_t pid) {
  std::string line = test::ReadTextFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : line)
    if (c == '\0') c = ' ';
  return line;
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

// Backslashes are doubled twice, once for C++ and once for the registry format: four here are two
// in the file and one in the key or value. The order of the keys matters, as the regmend test cuts
// this text at the BDS, Delphi and Fonts headers. The 6.0 key holds two values with the data
// "Mirelo" and one whose data merely begins with it.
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

// Each test gets a fresh object and so its own scratch prefix; changes made by one test do not
// reach another.
class Prefix : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(scratch_.Path()) / "prefix";
    shared_ = root_ / "drive_c" / "Program Files" / "Common Files" / "Borland Shared" / "DBExpress";
    WriteStockFiles();
    fs::create_directories(root_ / "dosdevices");
    // The c: link is relative and resolved from dosdevices, while d: points to a folder beside the
    // prefix, so paths on D: are found only by following the link.
    fs::create_directory_symlink("../drive_c", root_ / "dosdevices" / "c:");
    fs::create_directory_symlink(fs::path(scratch_.Path()) / "d-drive",
                                 root_ / "dosdevices" / "d:");
  }
  // The registry and dbExpress files as a fresh prefix has them.
  void WriteStockFiles() const {
    // Also called between the cases of a test to undo earlier damage. It rewrites these six files
    // and leaves other files in place.
    const fs::path bds = fs::path(scratch_.Path()) / "d-drive" / "bds";
    test::WriteTextFile(root_ / "system.reg", kSystemReg);
    test::WriteTextFile(root_ / "user.reg", kUserReg);
    // The registry spells this path in another case ("borland shared", "DBXDRIVERS.INI"), so the
    // programs must match names without regard to case to find it.
    test::WriteTextFile(shared_ / "dbxdrivers.ini", kStockDrivers);
    test::WriteTextFile(shared_ / "dbxconnections.ini", kStockConnections);
    test::WriteTextFile(bds / "dbxdrivers.ini", kStockDrivers);
    test::WriteTextFile(bds / "dbxconnections.ini", kStockConnections);
  }
  // Quotes a path for the shell, needed for blanks; a path with a single quote in it would end the
  // quoting early.
  std::string Quoted(const fs::path& p) const { return "'" + p.string() + "'"; }

  TempDir scratch_{"quz-install"};
  fs::path root_;
  fs::path shared_;
};

// The answers go version by version. For Delphi 7, "y" accepts and "0167" picks four drivers by
// digit: 0 Interbase6, 1 Interbase65, 6 FireBird15, 7 Yaffil. For BDS 4.0, "y" and "3" pick
// Interbase71. The empty line is the last answer.
TEST_F(Prefix, InstallThenUninstallLeavesTheDbExpressFilesAsTheyWere) {
  fs::path bds = fs::path(scratch_.Path()) / "d-drive" / "bds";
  Result install = RunProgram(
      fs::path(scratch_.Path()),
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
  // The password goes into the driver file, as checked below, but must not be shown.
  EXPECT_EQ(install.out.find("fromenv"), std::string::npos);

  std::string drivers = test::ReadTextFile(shared_ / "dbxdrivers.ini");
  EXPECT_NE(drivers.find("[Quz FireBird15]\r\nGetDriverFunc=getSQLDriverINTERBASE\r\n"
                         "LibraryName=dbexpQuzfire15.dll\r\nVendorLib=fbclient.dll\r\n"),
            std::string::npos)
      << drivers;
  EXPECT_NE(drivers.find("Password=fromenv\r\n"), std::string::npos);
  EXPECT_NE(test::ReadTextFile(bds / "dbxconnections.ini").find("[Quz Interbase71 Connection]\r\n"),
            std::string::npos);
  // The installer reads the registry; it never writes it.
  EXPECT_EQ(test::ReadTextFile(root_ / "system.reg"), kSystemReg);
  EXPECT_EQ(test::ReadTextFile(root_ / "user.reg"), kUserReg);

  // Uninstalling asks for no driver digits, just a yes for each version. The stock files must
  // return byte for byte, line breaks and blank lines included.
  Result uninstall =
      RunProgram(fs::path(scratch_.Path()),
                 Quoted(QUZ_INSTALL_EXE) + " /u --prefix " + Quoted(root_), "y\ny\n\n");
  EXPECT_EQ(uninstall.code, 0) << uninstall.err;
  EXPECT_NE(uninstall.out.find("Quz Yaffil uninstalled\nOpen Key HKCU"), std::string::npos)
      << uninstall.out;
  EXPECT_EQ(test::ReadTextFile(shared_ / "dbxdrivers.ini"), kStockDrivers);
  EXPECT_EQ(test::ReadTextFile(shared_ / "dbxconnections.ini"), kStockConnections);
  EXPECT_EQ(test::ReadTextFile(bds / "dbxdrivers.ini"), kStockDrivers);
  EXPECT_EQ(test::ReadTextFile(bds / "dbxconnections.ini"), kStockConnections);
}

TEST_F(Prefix, InstallerStopsOnAReadOnlyFileNamingIt) {
  if (::geteuid() == 0) {
    // Root writes anywhere; a folder in place of the file stops it as well.
    fs::remove(shared_ / "dbxconnections.ini");
    fs::create_directory(shared_ / "dbxconnections.ini");
  } else {
    // The folder loses its write permission, not the file: saving makes a temporary file beside
    // the target, and that is what must fail.
    fs::permissions(shared_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  Result run = RunProgram(fs::path(scratch_.Path()),
                          Quoted(QUZ_INSTALL_EXE) + " --prefix " + Quoted(root_), "y\n0\n\n");
  // Write permission is given back before the checks, because the files in the folder cannot be
  // deleted without it when the scratch tree is cleared.
  fs::permissions(shared_, fs::perms::owner_all);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("dbxconnections.ini"), std::string::npos) << run.err;
  // The connection file is saved first, so a failure there must leave the driver file untouched.
  EXPECT_EQ(test::ReadTextFile(shared_ / "dbxdrivers.ini"), kStockDrivers);
}

TEST_F(Prefix, BothFilesOfADriverOrNeither) {
  // The driver file's folder is a plain file, so the driver file cannot be
  // used: the connection file stays as it was.
  std::string system = kSystemReg;
  const std::string stock = "borland \\\\\\\\shared\\\\\\\\dbexpress\\\\\\\\DBXDRIVERS.INI";
  const size_t at = system.find("borland shared\\\\dbexpress\\\\DBXDRIVERS.INI");
  ASSERT_NE(at, std::string::npos);
  // Only the driver file's path changes, to one that runs through the plain file written below;
  // the connection file's path stays good, so a run that saved it too early would be caught.
  system.replace(at, std::string("borland shared\\\\dbexpress\\\\DBXDRIVERS.INI").size(),
                 "plainfile\\\\dbxdrivers.ini");
  test::WriteTextFile(root_ / "system.reg", system);
  test::WriteTextFile(root_ / "drive_c" / "Program Files" / "Common Files" / "plainfile",
                      "not a folder");
  Result run = RunProgram(fs::path(scratch_.Path()),
                          Quoted(QUZ_INSTALL_EXE) + " --prefix " + Quoted(root_), "y\n1\n\n");
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("plainfile"), std::string::npos) << run.err;
  EXPECT_EQ(test::ReadTextFile(shared_ / "dbxconnections.ini"), kStockConnections);
  // A second run installs, since nothing was marked installed.
  test::WriteTextFile(root_ / "system.reg", kSystemReg);
  // The "n" declines the second version, so this run writes the Delphi 7 files alone.
  Result again = RunProgram(fs::path(scratch_.Path()),
                            Quoted(QUZ_INSTALL_EXE) + " --prefix " + Quoted(root_), "y\n1\nn\n\n");
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("Quz Interbase65 installed"), std::string::npos) << again.out;
  EXPECT_NE(test::ReadTextFile(shared_ / "dbxconnections.ini").find("[Quz Interbase65 Connection]"),
            std::string::npos);
  // The report names the files written, and what serves a driver without a
  // build of its own.
  const size_t files = again.out.find("Files written:\n");
  // The searches below start at this position, so a file name printed earlier in the run cannot
  // satisfy them.
  ASSERT_NE(files, std::string::npos) << again.out;
  EXPECT_NE(again.out.find("DBExpress/dbxconnections.ini\n", files), std::string::npos);
  EXPECT_NE(again.out.find("DBExpress/dbxdrivers.ini\n", files), std::string::npos);
  Result fire = RunProgram(fs::path(scratch_.Path()),
                           Quoted(QUZ_INSTALL_EXE) + " --prefix " + Quoted(root_), "y\n6\nn\n\n");
  EXPECT_NE(fire.out.find("Quz FireBird15: this system has no build of dbexpQuzfire15.dll; the "
                          "Firebird client is served by the Quz Interbase65"),
            std::string::npos)
      << fire.out;
}

// Registry and dbExpress files that cannot be read are found before anything
// is written: the run names the file, changes nothing and fails.
TEST_F(Prefix, UnreadableFilesStopTheRunBeforeTheFirstWrite) {
  // Turns each LF into a lone CR, which leaves the whole text as one line for a reader that splits
  // at LF.
  auto crs = [](std::string text) {
    for (char& c : text)
      if (c == '\n') c = '\r';
    return text;
  };
  // Little-endian UTF-16: the byte order mark, then each ASCII character followed by a zero byte,
  // so "A" becomes 41 00.
  std::string utf16 = "\xFF\xFE";
  // The braces matter: they build a string of the two characters listed, while parentheses would
  // select the constructor that takes a count and a character.
  for (char c : kStockDrivers) utf16 += std::string{c, '\0'};
  // The file to damage and its new bytes. The cut at 24 in the third case is the length of "WINE
  // REGISTRY Version 2" with its line break, so the first line stays valid and the damage starts
  // after it.
  struct Case {
    const char* name;
    fs::path file;
    std::string bytes;
  } cases[] = {
      // Delphi 7's key is in a sound system.reg; the damage is in user.reg,
      // read only for the next version.
      {"damaged user.reg", root_ / "user.reg", "WINE REGISTRY Version 2\n\n[Software] 0\njunk\n"},
      {"lone CR line breaks", root_ / "system.reg", crs(kSystemReg)},
      {"lone CR after the first line", root_ / "system.reg",
       kSystemReg.substr(0, 24) + crs(kSystemReg.substr(24))},
      {"UTF-16 driver file", shared_ / "dbxdrivers.ini", utf16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Repairs the file damaged by the previous case, so a case fails on its own damage alone.
    WriteStockFiles();
    test::WriteTextFile(c.file, c.bytes);
    // The answers accept both versions, so without the early stop the files of both would be
    // written.
    Result run =
        RunProgram(fs::path(scratch_.Path()),
                   Quoted(QUZ_INSTALL_EXE) + " --prefix " + Quoted(root_), "y\n0\ny\n0\n\n");
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(c.file.filename().string()), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(" installed"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Files written"), std::string::npos) << run.out;
    EXPECT_EQ(test::ReadTextFile(c.file), c.bytes);
    const fs::path bds = fs::path(scratch_.Path()) / "d-drive" / "bds";
    // When the driver file is the damaged one, it was already compared with its damaged bytes
    // above.
    if (c.file != shared_ / "dbxdrivers.ini") {
      EXPECT_EQ(test::ReadTextFile(shared_ / "dbxdrivers.ini"), kStockDrivers);
    }
    EXPECT_EQ(test::ReadTextFile(shared_ / "dbxconnections.ini"), kStockConnections);
    EXPECT_EQ(test::ReadTextFile(bds / "dbxdrivers.ini"), kStockDrivers);
    EXPECT_EQ(test::ReadTextFile(bds / "dbxconnections.ini"), kStockConnections);
  }
}

// The connection file is saved first, the driver file second; when the
// second save fails the first is put back byte for byte. The driver file
// here has a name so long that the temporary file beside it, whose name is a
// few characters longer, cannot be made: reading works, writing fails, and
// permissions play no part (the tests may run as root).
TEST_F(Prefix, FailedDriverFileSavePutsTheConnectionFileBack) {
  // Linux file systems commonly allow 255 bytes in a name: 246 + 4 = 250 fits, and a temporary
  // name more than five characters longer does not.
  const std::string long_name = std::string(246, 'd') + ".ini";  // 250 characters
  // Dropping the final CR LF makes the put-back test stricter: a file rebuilt from its entries
  // with a tidy last line would differ from this text.
  const std::string before = kStockConnections.substr(0, kStockConnections.size() - 2);
  test::WriteTextFile(shared_ / long_name, kStockDrivers);
  test::WriteTextFile(shared_ / "dbxconnections.ini", before);  // no last line break
  std::string system = kSystemReg;
  const std::string stock = "DBXDRIVERS.INI";
  // The upper-case spelling occurs once in the registry text, in the driver file's value, so
  // nothing else is replaced.
  system.replace(system.find(stock), stock.size(), long_name);
  test::WriteTextFile(root_ / "system.reg", system);

  Result run = RunProgram(fs::path(scratch_.Path()),
                          Quoted(QUZ_INSTALL_EXE) + " --prefix " + Quoted(root_), "y\n1\n\n");
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.err.find(long_name), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("dbxconnections.ini was put back as it was"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("Quz Interbase65 installed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("No file was changed"), std::string::npos) << run.out;
  EXPECT_EQ(test::ReadTextFile(shared_ / "dbxconnections.ini"), before);
  EXPECT_EQ(test::ReadTextFile(shared_ / long_name), kStockDrivers);
  // Nothing is left beside the files: no temporary or put-back copies.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(shared_))
    names.push_back(entry.path().filename().string());
  // The stock dbxdrivers.ini is still there, unused, because the registry now names the long file.
  // A directory listing has no fixed order, so both lists are sorted before comparing.
  std::vector<std::string> expected{long_name, "dbxconnections.ini", "dbxdrivers.ini"};
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// A password on the command line is gone from the process list while the
// installer waits at its questions; --ask-password reads it without echo on
// a terminal, and as the first line from a pipe.
TEST_F(Prefix, PasswordStaysOutOfTheProcessListAndOffTheScreen) {
  const std::string question = "Install Quz DBExpress Driver for Delphi 7 [Y/N]";
  {
    // The password is a separate argument here and joined with "=" in the next block; both forms
    // must disappear. The blocks share one prefix, so each uses its own password to show which run
    // wrote the entry.
    Running run({QUZ_INSTALL_EXE, "--prefix", root_.string(), "--password", "s3cret-one"},
                Running::Stdin::kPipe);
    // Waiting for the question ensures the options have been handled; reading the process list
    // sooner would race with the program's start.
    ASSERT_TRUE(run.WaitFor(question)) << run.Output();
    const std::string listed = CommandLineOf(run.Pid());
    // Finding --prefix proves that the list was really read, so the missing password below means
    // something.
    EXPECT_NE(listed.find("--prefix"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("s3cret"), std::string::npos) << listed;
    run.Send("y\n0\nn\n\n");
    EXPECT_EQ(run.Finish(), 0) << run.Output();
    EXPECT_NE(test::ReadTextFile(shared_ / "dbxdrivers.ini").find("Password=s3cret-one\r\n"),
              std::string::npos);
  }
  {
    Running run({QUZ_INSTALL_EXE, "--prefix=" + root_.string(), "--password=s3cret-two"},
                Running::Stdin::kPipe);
    ASSERT_TRUE(run.WaitFor(question)) << run.Output();
    EXPECT_EQ(CommandLineOf(run.Pid()).find("s3cret"), std::string::npos);
    run.Send("n\nn\n\n");
    EXPECT_EQ(run.Finish(), 0) << run.Output();
  }
  {
    Running run({QUZ_INSTALL_EXE, "--prefix", root_.string(), "--ask-password"},
                Running::Stdin::kPipe);
    // Everything is sent at once: the pipe holds it, and the program must take just the first line
    // as the password and leave the rest for the questions.
    run.Send("s3cret-three\ny\n1\nn\n\n");
    EXPECT_EQ(run.Finish(), 0) << run.Output();
    EXPECT_EQ(run.Output().find("s3cret"), std::string::npos) << run.Output();
    EXPECT_NE(test::ReadTextFile(shared_ / "dbxdrivers.ini").find("Password=s3cret-three\r\n"),
              std::string::npos);
  }
  {
    Running run({QUZ_INSTALL_EXE, "--prefix", root_.string(), "--ask-password"},
                Running::Stdin::kTerminal);
    ASSERT_TRUE(run.WaitFor("Password for the sample entries: ")) << run.Output();
    // The echo is off before the prompt shows.
    EXPECT_EQ(run.Terminal().c_lflag & ECHO, 0u);
    run.Send("s3cret-four\n");
    // The question appears after the password has been read, so from here on the echo must be
    // back.
    ASSERT_TRUE(run.WaitFor(question)) << run.Output();
    EXPECT_NE(run.Terminal().c_lflag & ECHO, 0u);
    run.Send("y\n3\nn\n\n");
    EXPECT_EQ(run.Finish(), 0) << run.Output();
    EXPECT_EQ(run.Output().find("s3cret"), std::string::npos) << run.Output();
    EXPECT_NE(test::ReadTextFile(shared_ / "dbxdrivers.ini").find("Password=s3cret-four\r\n"),
              std::string::npos);
  }
}

// Exit code 2 marks a refused command line or prefix, apart from 1 for a run that fails. The two
// prefix cases are a folder that exists without being a prefix and one that does not exist.
TEST_F(Prefix, HelpAndUnknownOptionsTouchNothing) {
  const std::string driversBefore = test::ReadTextFile(shared_ / "dbxdrivers.ini");
  const std::string userBefore = test::ReadTextFile(root_ / "user.reg");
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
      {QUZ_INSTALL_EXE, "--prefix " + Quoted(fs::path(scratch_.Path())), 2, "no Wine prefix"},
      {QUZ_REGMEND_EXE, "--prefix " + Quoted(fs::path(scratch_.Path()) / "none"), 2,
       "no Wine prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The input would install a driver if the program went on to its questions, so the unchanged
    // files show that it stopped before them.
    Result run =
        RunProgram(fs::path(scratch_.Path()), Quoted(c.program) + " " + c.args, "y\n1\n\n");
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.text), std::string::npos) << run.out << run.err;
  }
  // These checks must precede the run below, which does edit user.reg.
  EXPECT_EQ(test::ReadTextFile(shared_ / "dbxdrivers.ini"), driversBefore);
  EXPECT_EQ(test::ReadTextFile(root_ / "user.reg"), userBefore);
  // The described use stays silent.
  Result quiet = RunProgram(fs::path(scratch_.Path()),
                            Quoted(QUZ_REGMEND_EXE) + " --prefix " + Quoted(root_), "");
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

// Plain words on the command line are ignored, while a misspelt option is refused, as the test
// above shows. "Mirelo6x.bpl" must survive because its data is "Mirelo palette expert", not
// "Mirelo".
TEST_F(Prefix, RegmendCleansTheUserRegistryAndLeavesTheRestByteForByte) {
  Result run = RunProgram(
      fs::path(scratch_.Path()),
      "WINEPREFIX=" + Quoted(root_) + " " + Quoted(QUZ_REGMEND_EXE) + " ignored arguments", "");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  std::string user = test::ReadTextFile(root_ / "user.reg");
  WineRegFile file = WineRegFile::Parse(user);
  EXPECT_EQ(file.ValueNames("Software\\Borland\\Delphi\\5.0\\Known Packages"),
            std::vector<std::string>{"C:\\Program Files\\Borland\\Delphi5\\Bin\\dclstd50.bpl"});
  EXPECT_EQ(file.ValueNames("Software\\Borland\\Delphi\\6.0\\Known Packages"),
            std::vector<std::string>{"C:\\Quz\\Mirelo6x.bpl"});
  // Keys the cleaner did not edit are exactly as they were.
  size_t bds = kUserReg.find("[Software\\\\Borland\\\\BDS");
  // The slice runs from the BDS header to the first Delphi header, so bds plus its size is where
  // the first edited key starts. The comparison below covers all the text up to there.
  std::string untouched =
      kUserReg.substr(bds, kUserReg.find("[Software\\\\Borland\\\\Delphi") - bds);
  EXPECT_EQ(user.substr(0, bds + untouched.size()), kUserReg.substr(0, bds + untouched.size()));
  size_t fonts = kUserReg.find("\n[Software\\\\Wine\\\\Fonts]");
  // Deletions shorten the middle of the file, so the tail is counted from the end: its length is
  // the size of the original less the position of the Fonts header.
  EXPECT_EQ(user.substr(user.size() - (kUserReg.size() - fonts)), kUserReg.substr(fonts));
  EXPECT_EQ(test::ReadTextFile(root_ / "system.reg"), kSystemReg);

  // A second run finds nothing more to do and changes nothing.
  EXPECT_EQ(RunProgram(fs::path(scratch_.Path()),
                       Quoted(QUZ_REGMEND_EXE) + " --prefix " + Quoted(root_), "")
                .code,
            0);
  EXPECT_EQ(test::ReadTextFile(root_ / "user.reg"), user);
}

TEST_F(Prefix, RegmendStopsSilentlyAtANonStringValueAndKeepsWhatItDeleted) {
  std::string user = kUserReg;
  std::string mirelo5 = "\"C:\\\\Quz\\\\Mirelo5.bpl\"=\"Mirelo\"\n";
  // Placed right after Mirelo5 in the 5.0 key, so the cleaner deletes Mirelo5 first and then meets
  // the number.
  user.insert(user.find(mirelo5) + mirelo5.size(), "\"C:\\\\Quz\\\\Zcount\"=dword:00000001\n");
  test::WriteTextFile(root_ / "user.reg", user);
  Result run = RunProgram(fs::path(scratch_.Path()),
                          Quoted(QUZ_REGMEND_EXE) + " --prefix " + Quoted(root_), "");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  WineRegFile file = WineRegFile::Parse(test::ReadTextFile(root_ / "user.reg"));
  EXPECT_EQ(file.ValueNames("Software\\Borland\\Delphi\\5.0\\Known Packages"),
            (std::vector<std::string>{"C:\\Program Files\\Borland\\Delphi5\\Bin\\dclstd50.bpl",
                                      "C:\\Quz\\Zcount"}));
  // All three values remain, the two "Mirelo" ones included: the stop ends the whole run, not just
  // the work on the 5.0 key.
  EXPECT_EQ(file.ValueNames("Software\\Borland\\Delphi\\6.0\\Known Packages").size(), 3u);
}

TEST_F(Prefix, RunningWineserverStopsRegmendWritingButNotTheInstallerReading) {
  // Wine names a server's folder after the device and inode of the prefix folder, in hex: device
  // 802 and inode 1234 (both hex) give "server-802-1234". The test builds the same name, so the
  // programs look for their server in this folder.
  struct stat st {};
  ASSERT_EQ(::stat(root_.c_str(), &st), 0);
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  fs::path base = fs::path("/tmp") / (".wine-" + std::to_string(::getuid()));
  // The folder is shared by all prefixes of this user and may hold real servers, so it is removed
  // at the end only if this test made it.
  bool made_base = !fs::exists(base);
  fs::path server = base / name;
  fs::create_directories(server);
  test::WriteTextFile(server / "lock", "");

  // The child reports through this pipe once it has tried to take the lock; without it the
  // programs could start before the lock is held.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open((server / "lock").c_str(), O_RDWR);
    struct flock hold {};
    // A start and length of zero lock the whole file. The lock belongs to the child and vanishes
    // with it, so the child pauses until it is killed after both runs.
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    // F_SETLK does not wait; if the file cannot be opened or locked, the child sends "n" and the
    // check below reports it.
    char byte = fd >= 0 && ::fcntl(fd, F_SETLK, &hold) == 0 ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  // EXPECT rather than ASSERT, so that a failure here still reaches the code below that kills the
  // child and removes the folder.
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');

  Result run = RunProgram(fs::path(scratch_.Path()),
                          Quoted(QUZ_REGMEND_EXE) + " --prefix=" + Quoted(root_), "");
  // The installer only reads the registry: it goes on, with a note.
  Result install = RunProgram(fs::path(scratch_.Path()),
                              Quoted(QUZ_INSTALL_EXE) + " --prefix=" + Quoted(root_), "y\n0\n\n");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // With an error code these calls do not throw, so a cleanup problem cannot hide the results. The
  // base folder is removed only when empty, so a server folder made there meanwhile survives.
  std::error_code ec;
  fs::remove_all(server, ec);
  if (made_base) fs::remove(base, ec);

  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("wineserver"), std::string::npos) << run.err;
  EXPECT_EQ(test::ReadTextFile(root_ / "user.reg"), kUserReg);
  EXPECT_EQ(install.code, 0);
  EXPECT_NE(install.err.find("wineserver"), std::string::npos) << install.err;
  EXPECT_NE(test::ReadTextFile(shared_ / "dbxdrivers.ini").find("[Quz Interbase6]"),
            std::string::npos);
}

TEST_F(Prefix, RegmendReportsAUserRegistryItCannotRead) {
  // The last line is neither a key, a value nor a comment, so the text cannot be parsed. Unlike
  // the number among the packages, which ends the run quietly with 0, this must give code 1 and
  // name the file.
  test::WriteTextFile(root_ / "user.reg", "WINE REGISTRY Version 2\n\n[Software] 0\nnot a value\n");
  Result run = RunProgram(fs::path(scratch_.Path()),
                          Quoted(QUZ_REGMEND_EXE) + " --prefix " + Quoted(root_), "");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("user.reg"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace quz
