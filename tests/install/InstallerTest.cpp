// The installer's dialogue on given input, a registry in memory and dbExpress
// files in a scratch prefix: the console texts, the yes/no rule, the
// selection loop, the entries written and removed, and stopping on a file
// that cannot be written.
#include <gtest/gtest.h>

#include <sstream>

#include "IniFile.h"
#include "Installer.h"
#include "StockFiles.h"
#include "TempDir.h"
#include "WinPath.h"

namespace quz {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using testing::kStockConnections;
using testing::kStockDrivers;

// The trailing backslash lets a file name be appended directly, as in dir + "dbxdrivers.ini".
constexpr const char* kSharedDir = "C:\\Program Files\\Common Files\\Borland Shared\\DBExpress\\";
constexpr const char* kBdsDir = "C:\\Documents and Settings\\All Users\\Documents\\RAD Studio\\";

// What one run left behind: the return value of RunInstaller and the full text of its two output
// streams, for exact comparison.
struct Session {
  int code;
  std::string out;
  std::string err;
};

// googletest builds a new fixture for each test, so files and registry entries never leak between
// tests. Within one test they persist over several Start calls, which is how a second run can
// uninstall what the first one installed.
class InstallerFlow : public ::testing::Test {
 protected:
  // Both folders get stock files, but no registry key is made here; each test adds the keys it
  // wants. A folder without a key, or one whose question was answered with no, can then be
  // compared with the stock text to show that it was left untouched.
  void SetUp() override {
    test::WriteTextFile(Unix(std::string(kSharedDir) + "dbxdrivers.ini"), kStockDrivers);
    test::WriteTextFile(Unix(std::string(kSharedDir) + "dbxconnections.ini"), kStockConnections);
    test::WriteTextFile(Unix(std::string(kBdsDir) + "dbxdrivers.ini"), kStockDrivers);
    test::WriteTextFile(Unix(std::string(kBdsDir) + "dbxconnections.ini"), kStockConnections);
  }

  // Turns a Windows path into one below the scratch prefix. It serves both the tests and the
  // installer, through the mapper in Start, so both reach the same files. drive_c is made before
  // mapping, and creating it again does nothing.
  std::filesystem::path Unix(const std::string& windows) const {
    std::filesystem::create_directories(fs::path(prefix_.Path()) / "drive_c");
    return MapWindowsPath(fs::path(prefix_.Path()), windows);
  }

  // An IDE version's key under `root` naming the files in `dir`.
  void AddVersion(RegRoot root, const char* key, const std::string& dir) {
    // The registry starts out empty, so the key has to be created here before its two values can
    // be written.
    auto k = registry_.OpenKey(root, key, true);
    k->WriteString("Driver Registry File", dir + "dbxdrivers.ini");
    k->WriteString("Connection Registry File", dir + "dbxconnections.ini");
  }
  // The dialogue calls this key Delphi 7 and asks about it before BDS 2006, so with both keys
  // present the first answer in the input belongs to Delphi 7.
  void AddDelphi7() {
    AddVersion(RegRoot::kLocalMachine, "Software\\Borland\\DBExpress", kSharedDir);
  }
  void AddBds2006() {
    AddVersion(RegRoot::kCurrentUser, "Software\\Borland\\BDS\\4.0\\DBExpress", kBdsDir);
  }

  // Runs the whole dialogue on scripted input. For an install, the input holds one yes/no line per
  // version found, followed after a yes by a line of driver digits; uninstalling needs only the
  // yes/no line. The arguments go straight to RunInstaller, without ParseInstallerCommandLine.
  Session Start(const std::string& input, std::vector<std::string> args = {},
                const std::string& password = "plumbline") {
    std::istringstream in(input);
    std::ostringstream out, err;
    PathMapper map = [this](const std::string& p) { return Unix(p); };
    int code =
        RunInstaller(args, registry_, map, password, InstallerConsole{in, out, err, nullptr, {}});
    return {code, out.str(), err.str()};
  }

  // Reads the file from disk on each call and as plain text, not through IniFile, so that
  // comparisons also cover line breaks, blank lines and the order of entries.
  std::string Drivers(const char* dir = kSharedDir) const {
    return test::ReadTextFile(
        MapWindowsPath(fs::path(prefix_.Path()), std::string(dir) + "dbxdrivers.ini"));
  }
  std::string Connections(const char* dir = kSharedDir) const {
    return test::ReadTextFile(
        MapWindowsPath(fs::path(prefix_.Path()), std::string(dir) + "dbxconnections.ini"));
  }

  TempDir prefix_{"quz-install"};
  MemoryRegistry registry_;
};

// The numbers are zero-based and each typed character picks one driver, so "06" means the first
// and the seventh. Tests also use this text as a marker: finding it shows that a question was
// answered with yes, and cutting the output after it leaves just the replies to the selection.
const std::string kMenu =
    "\n"
    "0 - Quz Interbase6\n"
    "1 - Quz Interbase65\n"
    "2 - Quz Interbase7\n"
    "3 - Quz Interbase71\n"
    "4 - Quz FireBird102\n"
    "5 - Quz FireBird103\n"
    "6 - Quz FireBird15\n"
    "7 - Quz Yaffil\n"
    "\n"
    "Type numbers of drivers to be installed, without spaces and press ENTER\n"
    "Example: 06 (to install Quz Interbase6 and Quz FireBird15 driver): \n";

// A std::string rather than a character array, so that expected texts can be built with + from it
// and string literals.
const std::string kBanner =
    "Install/Uninstall Quz DBExpress Drivers, extended by the Quz project\n";

// The section text exactly as an install must write it, including key order and CR LF, since whole
// files are compared. The blank line that separates it from the section before is not part of it;
// callers add "\r\n" themselves.
std::string DriverSection(const std::string& name, const std::string& library,
                          const std::string& vendor, const std::string& database,
                          const std::string& password) {
  return "[" + name + "]\r\n" +
         "GetDriverFunc=getSQLDriverINTERBASE\r\n"
         "LibraryName=" +
         library + "\r\n" + "VendorLib=" + vendor + "\r\n" +
         "BlobSize=-1\r\n"
         "CommitRetain=False\r\n"
         "Database=" +
         database + "\r\n" +
         "ErrorResourceFile=\r\n"
         "LocaleCode=0000\r\n"
         "Password=" +
         password + "\r\n" +
         "RoleName=RoleName\r\n"
         "ServerCharSet=\r\n"
         "SQLDialect=3\r\n"
         "Interbase TransIsolation=ReadCommited\r\n"
         "User_Name=SYSDBA\r\n"
         "WaitOnLocks=True\r\n";
}

// Unlike the driver section, this one has no GetDriverFunc, LibraryName or VendorLib. DriverName
// points back to the driver's section, so it must be the name without the " Connection" suffix.
std::string ConnectionSection(const std::string& name, const std::string& database,
                              const std::string& password) {
  return "[" + name + " Connection]\r\n" +
         "BlobSize=-1\r\n"
         "CommitRetain=False\r\n"
         "Database=" +
         database + "\r\n" + "DriverName=" + name + "\r\n" +
         "ErrorResourceFile=\r\n"
         "LocaleCode=0000\r\n"
         "Password=" +
         password + "\r\n" +
         "RoleName=RoleName\r\n"
         "ServerCharSet=\r\n"
         "SQLDialect=3\r\n"
         "Interbase TransIsolation=ReadCommited\r\n"
         "User_Name=SYSDBA\r\n"
         "WaitOnLocks=True\r\n";
}

TEST_F(InstallerFlow, InstallsTheSelectedDriversInTypedOrderWithTheWholeDialogue) {
  AddDelphi7();
  AddBds2006();
  // The lines answer in turn: yes to Delphi 7, drivers 0 and 6, no to BDS 2006, and a closing
  // empty line.
  Session run = Start("y\n06\nn\n\n", {}, "s3cret");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  // The whole output is compared, so blank lines count: one follows the list of installed drivers,
  // but none follows a question answered with no. The console shows SOFTWARE in capitals and two
  // backslashes after the root, unlike the path the key was created under.
  EXPECT_EQ(run.out, kBanner +
                         "Run Install /u for uninstall\n"
                         "\n"
                         "Open Key HKLM\\\\SOFTWARE\\Borland\\DBExpress\n"
                         "Install Quz DBExpress Driver for Delphi 7 [Y/N]\n" +
                         kMenu +
                         "Quz Interbase6 installed\n"
                         "Quz FireBird15 installed\n"
                         "\n"
                         "Open Key HKCU\\\\SOFTWARE\\Borland\\BDS\\4.0\\DBExpress\n"
                         "Install Quz DBExpress Driver for Borland Developer Studio 2006 [Y/N]\n");

  std::string drivers = kStockDrivers;
  // "MySQL=1" and its CR LF are 9 characters, so the new entries are expected right behind that
  // line, in the order the digits were typed.
  drivers.insert(drivers.find("MySQL=1\r\n") + 9, "Quz Interbase6=1\r\nQuz FireBird15=1\r\n");
  // New sections go to the end of the file, each after one blank line, and the text already there
  // stays unchanged.
  drivers +=
      "\r\n" +
      DriverSection("Quz Interbase6", "dbexpQuzint6.dll", "GDS32.DLL", "database.ib", "s3cret") +
      "\r\n" +
      DriverSection("Quz FireBird15", "dbexpQuzfire15.dll", "fbclient.dll", "database.fdb",
                    "s3cret");
  EXPECT_EQ(Drivers(), drivers);
  EXPECT_EQ(Connections(), kStockConnections + "\r\n" +
                               ConnectionSection("Quz Interbase6", "database.ib", "s3cret") +
                               "\r\n" +
                               ConnectionSection("Quz FireBird15", "database.fdb", "s3cret"));
  // The version answered with "n" is left alone.
  EXPECT_EQ(Drivers(kBdsDir), kStockDrivers);
  EXPECT_EQ(Connections(kBdsDir), kStockConnections);
  // The password goes into the files only, never onto the console.
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
}

TEST_F(InstallerFlow, EveryDriverRowWritesItsOwnLibraryClientAndDatabase) {
  AddDelphi7();
  Start("y\n01234567\n\n");
  IniFile drivers(Unix(std::string(kSharedDir) + "dbxdrivers.ini"));
  IniFile connections(Unix(std::string(kSharedDir) + "dbxconnections.ini"));
  // The rows follow the menu numbers 0 to 7. The order matters, because the names gathered from
  // them are compared below with the order in which "01234567" added its entries.
  struct Row {
    const char* name;
    const char* library;
    const char* vendor;
    const char* database;
  } rows[] = {
      {"Quz Interbase6", "dbexpQuzint6.dll", "GDS32.DLL", "database.ib"},
      {"Quz Interbase65", "dbexpQuzint65.dll", "GDS32.DLL", "database.ib"},
      {"Quz Interbase7", "dbexpQuzint7.dll", "GDS32.DLL", "database.ib"},
      {"Quz Interbase71", "dbexpQuzint71.dll", "GDS32.DLL", "database.ib"},
      {"Quz FireBird102", "dbexpQuzfire102.dll", "GDS32.DLL", "database.fdb"},
      {"Quz FireBird103", "dbexpQuzfire103.dll", "GDS32.DLL", "database.fdb"},
      {"Quz FireBird15", "dbexpQuzfire15.dll", "fbclient.dll", "database.fdb"},
      {"Quz Yaffil", "dbexpQuzyaffil.dll", "GDS32.DLL", "database.gdb"},
  };
  std::vector<std::string> listed;
  for (const Row& row : rows) {
    // A driver counts as listed only with the value 1; the default of 0 makes a missing entry fail
    // here too.
    EXPECT_EQ(drivers.ReadInteger("Installed Drivers", row.name, 0), 1) << row.name;
    EXPECT_EQ(drivers.Read(row.name, "LibraryName"), row.library);
    EXPECT_EQ(drivers.Read(row.name, "VendorLib"), row.vendor);
    EXPECT_EQ(drivers.Read(row.name, "Database"), row.database);
    EXPECT_EQ(connections.Read(std::string(row.name) + " Connection", "Database"), row.database);
    EXPECT_EQ(connections.Read(std::string(row.name) + " Connection", "DriverName"), row.name);
    listed.push_back(row.name);
  }
  std::vector<std::string> keys = drivers.Keys("Installed Drivers");
  // The first three keys are the stock drivers, so the comparison starts behind them.
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 3, keys.end()), listed);
}

TEST_F(InstallerFlow, SelectionIsAskedAgainUntilItIsOnlyDigitsOfListedDrivers) {
  AddDelphi7();
  // The "x" appended to these 300 ones in the input is character 301. It would make the line
  // invalid if it were looked at, so accepting the line shows that the cut comes before the check.
  std::string tooLong(300, '1');
  // After the yes, an empty line is asked again without a message, "0 6" and "abc" are refused for
  // characters that are not digits, and "08" is refused for the 8. The valid 0 in "08" installs
  // nothing, so a line is checked as a whole before any driver is written.
  Session run = Start("y\n\n0 6\nabc\n\n08\n" + tooLong + "x\n16\n\n");
  // Only the first 255 characters of the long line count: 255 ones.
  std::string installs = "Quz Interbase65 installed\n";
  // The loop starts at 1 because the first of the 255 ones does the install; the other 254 find
  // the driver already there.
  for (int i = 1; i < 255; ++i) installs += "Quz Interbase65 already installed\n";
  // Everything after the first menu is compared, which also shows that the menu is not printed
  // again after a refused line.
  EXPECT_EQ(run.out.substr(run.out.find(kMenu) + kMenu.size()),
            "Sequence must have only numbers digits\n"
            "Sequence must have only numbers digits\n"
            "There is no driver number 8\n" +
                installs + "\n");
  // The selection "16" was never read: the long line was the answer.
  IniFile drivers(Unix(std::string(kSharedDir) + "dbxdrivers.ini"));
  // FireBird15 is number 6, so its section would exist if "16" had been taken as a selection.
  EXPECT_FALSE(drivers.SectionExists("Quz FireBird15"));
}

TEST_F(InstallerFlow, OnlyAnAnswerStartingWithYIsYes) {
  AddDelphi7();
  // Only the first character decides, in either case. A leading space therefore makes " y" a no,
  // while "y\r", as left by input with CR LF line ends, is still a yes.
  struct Case {
    const char* answer;
    bool yes;
  } cases[] = {{"y", true},   {"Y", true},  {"yes", true}, {"Yo, go on", true},
               {"y\r", true}, {"", false},  {"n", false},  {" y", false},
               {"N", false},  {"x", false}, {"\r", false}};
  for (const Case& c : cases) {
    // The "0" answers the menu after a yes. The cases share one set of files, so later yes answers
    // find the driver already installed, which does not matter because only the menu is looked
    // for.
    Session run = Start(std::string(c.answer) + "\n0\n\n");
    EXPECT_EQ(run.out.find(kMenu) != std::string::npos, c.yes) << '"' << c.answer << '"';
  }
  // The end of the input is no as well.
  EXPECT_EQ(Start("").out.find(kMenu), std::string::npos);
}

TEST_F(InstallerFlow, OnlySlashUFirstSelectsUninstalling) {
  AddDelphi7();
  // Only the first argument is looked at, and it must be exactly "/u" or "/U". Further arguments
  // after it change nothing, and "/u" in second place does not count.
  struct Case {
    std::vector<std::string> args;
    bool uninstall;
  } cases[] = {
      {{}, false},     {{"/u"}, true},          {{"/U"}, true}, {{"/u", "more"}, true},
      {{"-u"}, false}, {{"/uninstall"}, false}, {{"u"}, false}, {{"x", "/u"}, false},
  };
  for (const Case& c : cases) {
    // Answering no leaves the files alone, so the cases can run one after another on the same
    // fixture.
    Session run = Start("n\n\n", c.args);
    bool uninstall =
        run.out.find("Uninstall Quz DBExpress Driver from Delphi 7 [Y/N]\n") != std::string::npos;
    EXPECT_EQ(uninstall, c.uninstall) << ::testing::PrintToString(c.args);
    // The hint about /u belongs to install runs, so it must be missing exactly when uninstalling
    // was chosen.
    EXPECT_EQ(run.out.find("Run Install /u for uninstall\n") == std::string::npos, c.uninstall);
  }
}

TEST_F(InstallerFlow, WithoutAnyIdeKeyOnlyTheBannerIsShown) {
  // The stock files do exist in both folders, but the installer goes by the registry and asks
  // about nothing.
  EXPECT_EQ(Start("\n").out, kBanner + "Run Install /u for uninstall\n\n");
  EXPECT_EQ(Start("\n", {"/u"}).out, kBanner + "\n");
}

TEST_F(InstallerFlow, MachineKeyIsPreferredToTheUserKey) {
  AddDelphi7();
  // The same key path under the user root, pointed at the other folder so that the files show
  // which of the two keys was used.
  AddVersion(RegRoot::kCurrentUser, "Software\\Borland\\DBExpress", kBdsDir);
  Session run = Start("y\n7\n\n");
  EXPECT_NE(run.out.find("Open Key HKLM\\\\SOFTWARE\\Borland\\DBExpress\n"), std::string::npos);
  EXPECT_EQ(run.out.find("HKCU"), std::string::npos);
  EXPECT_NE(Drivers().find("[Quz Yaffil]"), std::string::npos);
  EXPECT_EQ(Drivers(kBdsDir), kStockDrivers);
}

TEST_F(InstallerFlow, InstalledDriverIsLeftAsItIsIncludingARepeatedDigit) {
  AddDelphi7();
  std::string drivers = kStockDrivers;
  // Three starting states: Interbase7 has the value 1 and counts as installed, while "yes" and "2"
  // do not count although the keys exist.
  drivers.insert(drivers.find("MySQL=1\r\n") + 9,
                 "Quz Interbase7=1\r\nQuz Interbase71=yes\r\nQuz Yaffil=2\r\n");
  drivers += "\r\n[Quz Interbase7]\r\nLibraryName=custom.dll\r\n";
  test::WriteTextFile(Unix(std::string(kSharedDir) + "dbxdrivers.ini"), drivers);

  // Digit by digit: 2 is installed from the start; the first 0, 3 and 7 install their drivers, and
  // each repeat finds the entry the digit before it has just written.
  Session run = Start("y\n2003377\n\n");
  std::string after_menu = run.out.substr(run.out.find(kMenu) + kMenu.size());
  EXPECT_EQ(after_menu,
            "Quz Interbase7 already installed\n"
            "Quz Interbase6 installed\n"
            "Quz Interbase6 already installed\n"
            "Quz Interbase71 installed\n"
            "Quz Interbase71 already installed\n"
            "Quz Yaffil installed\n"
            "Quz Yaffil already installed\n"
            "\n");
  IniFile after(Unix(std::string(kSharedDir) + "dbxdrivers.ini"));
  // LibraryName as the only key shows that none of the usual driver settings were added to the
  // existing section.
  EXPECT_EQ(after.Keys("Quz Interbase7"), std::vector<std::string>{"LibraryName"});
  EXPECT_EQ(after.Read("Quz Interbase7", "LibraryName"), "custom.dll");
  // A value that is not 1 did not count as installed and was replaced in place.
  EXPECT_EQ(after.Read("Installed Drivers", "Quz Interbase71"), "1");
  EXPECT_EQ(after.Read("Installed Drivers", "Quz Yaffil"), "1");
  std::vector<std::string> keys = after.Keys("Installed Drivers");
  // The three entries present before keep their places, even the two whose values were replaced;
  // only Interbase6 is new and goes to the end.
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 3, keys.end()),
            (std::vector<std::string>{"Quz Interbase7", "Quz Interbase71", "Quz Yaffil",
                                      "Quz Interbase6"}));
}

TEST_F(InstallerFlow, UninstallRemovesAllEightDriversAndNothingElse) {
  AddDelphi7();
  AddBds2006();
  // Installs four drivers for Delphi 7 and one for BDS 2006, so that the uninstall run has
  // something to remove in one place and something to keep in the other.
  Start("y\n1357\ny\n2\n\n");
  Session run = Start("y\nn\n\n", {"/u"});
  std::string report;
  // All eight names are reported in menu order, although only 1, 3, 5 and 7 were installed.
  // Uninstalling shows no menu and gives no different message for a driver that was not there.
  for (const char* name : {"Quz Interbase6", "Quz Interbase65", "Quz Interbase7", "Quz Interbase71",
                           "Quz FireBird102", "Quz FireBird103", "Quz FireBird15", "Quz Yaffil"}) {
    report += std::string(name) + " uninstalled\n";
  }
  EXPECT_EQ(run.out, kBanner + "\n" +
                         "Open Key HKLM\\\\SOFTWARE\\Borland\\DBExpress\n"
                         "Uninstall Quz DBExpress Driver from Delphi 7 [Y/N]\n" +
                         report +
                         "Open Key HKCU\\\\SOFTWARE\\Borland\\BDS\\4.0\\DBExpress\n"
                         "Uninstall Quz DBExpress Driver from Borland Developer Studio 2006 "
                         "[Y/N]\n");
  EXPECT_EQ(Drivers(), kStockDrivers);
  EXPECT_EQ(Connections(), kStockConnections);
  // Answered no: the BDS 2006 files keep their driver.
  EXPECT_NE(Drivers(kBdsDir).find("[Quz Interbase7]"), std::string::npos);
  EXPECT_NE(Connections(kBdsDir).find("[Quz Interbase7 Connection]"), std::string::npos);
}

// Install then uninstall gives the files back byte for byte, whatever their
// shape: a last line without a line break, LF or CR LF, a UTF-8 byte order
// mark. (Uninstalling removes the keys of "Installed Drivers", not the
// section, so each shape has one.)
TEST_F(InstallerFlow, InstallThenUninstallGivesBackEveryByte) {
  AddDelphi7();
  // In these literals a hex escape takes in every hex digit that follows it. "[" and ";" end the
  // \xBF here, but a shape going on with a letter such as D would need the literal split after the
  // mark.
  const std::string shapes[] = {
      "[Installed Drivers]\r\nDB2=1\r\n\r\n[DB2]\r\nLibraryName=dbexpdb2.dll",
      "[Installed Drivers]\nDB2=1\n\n[DB2]\nLibraryName=dbexpdb2.dll\n",
      "\xEF\xBB\xBF[Installed Drivers]\r\nDB2=1\r\n",
      "\xEF\xBB\xBF; stock file\n[Installed Drivers]\nDB2=1",
  };
  for (const std::string& shape : shapes) {
    SCOPED_TRACE(::testing::PrintToString(shape));
    // Both files are overwritten for each shape, so the rounds do not depend on one another
    // although they share the registry.
    test::WriteTextFile(Unix(std::string(kSharedDir) + "dbxdrivers.ini"), shape);
    test::WriteTextFile(Unix(std::string(kSharedDir) + "dbxconnections.ini"), shape);
    Session install = Start("y\n0167\n\n");
    ASSERT_EQ(install.code, 0) << install.err;
    // Without this check an install that wrote nothing would pass, since the file would trivially
    // equal its shape at the end.
    ASSERT_NE(Drivers(), shape);
    Session uninstall = Start("y\n\n", {"/u"});
    ASSERT_EQ(uninstall.code, 0) << uninstall.err;
    EXPECT_EQ(Drivers(), shape);
    EXPECT_EQ(Connections(), shape);
  }
}

TEST_F(InstallerFlow, FileThatCannotBeWrittenStopsTheRunNamingIt) {
  // The connection file's folder does not exist, so it cannot be created.
  auto key = registry_.OpenKey(RegRoot::kLocalMachine, "Software\\Borland\\DBExpress", true);
  key->WriteString("Driver Registry File", std::string(kSharedDir) + "dbxdrivers.ini");
  key->WriteString("Connection Registry File", "C:\\No Such Folder\\dbxconnections.ini");
  AddBds2006();
  // The input also holds answers for BDS 2006, so the missing question about it shows that the run
  // stopped at the error and did not just run out of input.
  Session run = Start("y\n0\ny\n0\n\n");
  EXPECT_EQ(run.code, 1);
  // The forward slash shows that the message names the mapped path on disk, not the Windows path
  // from the registry.
  EXPECT_NE(run.err.find("No Such Folder/dbxconnections.ini"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Quz Interbase6 installed"), std::string::npos);
  EXPECT_EQ(run.out.find("Borland Developer Studio 2006"), std::string::npos) << run.out;
  EXPECT_EQ(Drivers(kBdsDir), kStockDrivers);
}

TEST_F(InstallerFlow, PathsThatNameNoFileStopTheRunNamingThem) {
  auto key = registry_.OpenKey(RegRoot::kLocalMachine, "Software\\Borland\\DBExpress", true);
  // A network share has no drive letter to map below the prefix. The error therefore quotes the
  // path as the registry spells it, unlike the message for a file that cannot be written.
  key->WriteString("Driver Registry File", "\\\\fileserver\\share\\dbxdrivers.ini");
  key->WriteString("Connection Registry File", std::string(kSharedDir) + "dbxconnections.ini");
  Session run = Start("y\n0\n\n");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("\\\\fileserver\\share\\dbxdrivers.ini"), std::string::npos) << run.err;
}

TEST_F(InstallerFlow, VersionWithoutBothFileValuesIsSkippedWithANote) {
  registry_.OpenKey(RegRoot::kLocalMachine, "Software\\Borland\\DBExpress", true)
      ->WriteString("Driver Registry File", std::string(kSharedDir) + "dbxdrivers.ini");
  // The value has the right name but is an integer, and must be treated like a missing one.
  registry_.OpenKey(RegRoot::kLocalMachine, "Software\\Borland\\BDS\\DBExpress", true)
      ->WriteInteger("Driver Registry File", 1);
  AddBds2006();
  // Skipped versions ask no question, so these answers go to BDS 2006, the only complete entry.
  Session run = Start("y\n0\n\n");
  EXPECT_EQ(run.code, 0);
  // One unbroken text is searched for, which proves that each note directly follows its "Open Key"
  // line and that the run goes on with the next key. A skip is not an error, so the exit code
  // stays 0.
  EXPECT_NE(run.out.find("Open Key HKLM\\\\SOFTWARE\\Borland\\DBExpress\n"
                         "No \"Connection Registry File\" in the registry for Delphi 7, skipped\n"
                         "Open Key HKLM\\\\SOFTWARE\\Borland\\BDS\\DBExpress\n"
                         "No \"Driver Registry File\" in the registry for Borland Developer "
                         "Studio 2005, skipped\n"
                         "Open Key HKCU"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Drivers(), kStockDrivers);
  EXPECT_NE(Drivers(kBdsDir).find("[Quz Interbase6]"), std::string::npos);
}

TEST_F(InstallerFlow, OneFileNamedForBothHoldsDriverAndConnectionEntries) {
  auto key = registry_.OpenKey(RegRoot::kLocalMachine, "Software\\Borland\\DBExpress", true);
  key->WriteString("Driver Registry File", std::string(kSharedDir) + "dbxdrivers.ini");
  // The same file in different letter case. Both spellings must lead to one file, and the
  // connection entries must not overwrite the driver entries written to it, or the other way
  // round.
  key->WriteString("Connection Registry File", std::string(kSharedDir) + "DBXDRIVERS.INI");
  Session run = Start("y\n06\n\n");
  EXPECT_EQ(run.code, 0) << run.err;
  IniFile both(Unix(std::string(kSharedDir) + "dbxdrivers.ini"));
  for (const char* section : {"Quz Interbase6", "Quz Interbase6 Connection", "Quz FireBird15",
                              "Quz FireBird15 Connection"}) {
    EXPECT_TRUE(both.SectionExists(section)) << section;
  }
  // Uninstalling has to take both kinds of section out of the one file for it to equal the stock
  // text again.
  Start("y\n\n", {"/u"});
  EXPECT_EQ(Drivers(), kStockDrivers);
}

TEST_F(InstallerFlow, EndOfInputInTheMenuInstallsNothingAndEnds) {
  AddDelphi7();
  AddBds2006();
  // The empty line after the yes makes the menu ask again, and then the input ends. That must end
  // the selection loop rather than repeat it forever, and it is not reported as a failure.
  Session run = Start("y\n\n");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(Drivers(), kStockDrivers);
  EXPECT_EQ(Connections(), kStockConnections);
}

TEST(InstallerCommandLine, PasswordAndPrefixComeFromOptionsThenEnvironmentThenDefault) {
  // The variable stands for the environment's value, with nullptr for unset. An empty variable
  // falls through to the default, but an empty --password= is a real choice and wins. If --prefix
  // is given twice the last one counts, and whatever is not an option stays in args in its order.
  struct Case {
    std::vector<std::string> argv;
    const char* variable;
    std::string password;
    std::vector<std::string> args;
    std::string prefix;
  } cases[] = {
      {{}, nullptr, "plumbline", {}, ""},
      {{"/u"}, "", "plumbline", {"/u"}, ""},
      {{"/u"}, "fromenv", "fromenv", {"/u"}, ""},
      {{"--password=opt", "/u"}, "fromenv", "opt", {"/u"}, ""},
      {{"--password", "two words", "x"}, nullptr, "two words", {"x"}, ""},
      {{"--password="}, "fromenv", "", {}, ""},
      {{"--prefix", "/p", "/U", "--prefix=/q"}, nullptr, "plumbline", {"/U"}, "/q"},
  };
  for (const Case& c : cases) {
    InstallerCommandLine line = ParseInstallerCommandLine(c.argv, c.variable);
    EXPECT_EQ(line.error, "") << ::testing::PrintToString(c.argv);
    EXPECT_EQ(line.password, c.password) << ::testing::PrintToString(c.argv);
    EXPECT_EQ(line.args, c.args) << ::testing::PrintToString(c.argv);
    // An absent prefix is turned into an empty path, so the cases can write "" for it.
    EXPECT_EQ(line.prefix.value_or(""), std::filesystem::path(c.prefix));
  }
}

TEST(InstallerCommandLine, UnusableSettingsAreRefused) {
  // A line break in the password would split its line in the ini files, so CR and LF are refused
  // whether the password comes from an option or from the environment. An option that lacks its
  // value, an empty prefix, and --ask-password together with --password are refused as well.
  struct Case {
    std::vector<std::string> argv;
    const char* variable;
  } cases[] = {
      {{"--password"}, nullptr},
      {{"--prefix"}, nullptr},
      {{"--password=a\nb"}, nullptr},
      {{}, "line\rbreak"},
      {{"--prefix="}, nullptr},
      // Mistyped options are refused, not passed to the dialogue.
      {{"--passwords=x"}, nullptr},
      {{"--prefx", "/p"}, nullptr},
      {{"-x"}, nullptr},
      {{"--ask-password", "--password", "x"}, nullptr},
  };
  for (const Case& c : cases) {
    InstallerCommandLine line = ParseInstallerCommandLine(c.argv, c.variable);
    EXPECT_NE(line.error, "") << ::testing::PrintToString(c.argv);
    // The message has to stay on one line, even when the refused password itself contains a line
    // feed.
    EXPECT_EQ(line.error.find('\n'), std::string::npos);
  }
}

TEST(InstallerCommandLine, AskPasswordKeepsTheFallbackAndGivenPasswordsAreLocated) {
  InstallerCommandLine ask = ParseInstallerCommandLine({"--ask-password", "/u"}, "fromenv");
  EXPECT_EQ(ask.error, "");
  EXPECT_TRUE(ask.ask_password);
  EXPECT_EQ(ask.password, "fromenv");  // what an empty typed line keeps
  EXPECT_EQ(ask.args, std::vector<std::string>{"/u"});

  // Where the program blanks the password in its arguments.
  InstallerCommandLine given =
      ParseInstallerCommandLine({"--prefix", "/p", "--password", "a", "--password=b"}, nullptr);
  EXPECT_EQ(given.password, "b");
  // An assertion that ends the test, because the lines below index into the list.
  ASSERT_EQ(given.secrets.size(), 2u);
  // Indexes count from the first argument after the program name: "a" is number 3 and stands
  // alone, so its offset is 0. In "--password=b", number 4, the password begins after the 11
  // characters of the option. Both are listed although only the last one is used, since both hold
  // a password.
  EXPECT_EQ(given.secrets[0].index, 3u);
  EXPECT_EQ(given.secrets[0].offset, 0u);
  EXPECT_EQ(given.secrets[1].index, 4u);
  EXPECT_EQ(given.secrets[1].offset, std::string("--password=").size());
}

}  // namespace
}  // namespace quz
