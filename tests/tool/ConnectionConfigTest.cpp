// Connection files as the installer writes them, the command line over them,
// the option codes a dbExpress host sends, and the library names mapped to
// this platform's files.
#include <gtest/gtest.h>

#include <fstream>

#include "ConnectionConfig.h"
#include "TempDir.h"

namespace quz::sql {
namespace {

using test::TempDir;
using test::WriteTextFile;

// The sections the installer writes for row 1 of its driver table.
const char* const kDriverFile =
    "[Installed Drivers]\r\nQuz Interbase65=1\r\n\r\n"
    "[Quz Interbase65]\r\nGetDriverFunc=getSQLDriverINTERBASE\r\n"
    "LibraryName=dbexpQuzint65.dll\r\nVendorLib=GDS32.DLL\r\nBlobSize=-1\r\n"
    "CommitRetain=False\r\nDatabase=database.ib\r\nErrorResourceFile=\r\nLocaleCode=0000\r\n"
    "Password=plumbline\r\nRoleName=RoleName\r\nServerCharSet=\r\nSQLDialect=3\r\n"
    "Interbase TransIsolation=ReadCommited\r\nUser_Name=SYSDBA\r\nWaitOnLocks=True\r\n";
// Carries the driver section's keys except WaitOnLocks, so that setting can only come from the
// section DriverName points to. It is one section ending in a line break, which WithKey needs to
// append a key to it.
const char* const kConnectionSection =
    "[Quz Interbase65 Connection]\r\nBlobSize=-1\r\nCommitRetain=False\r\n"
    "Database=database.ib\r\nDriverName=Quz Interbase65\r\nErrorResourceFile=\r\n"
    "LocaleCode=0000\r\nPassword=plumbline\r\nRoleName=RoleName\r\nServerCharSet=\r\n"
    "SQLDialect=3\r\nInterbase TransIsolation=ReadCommited\r\nUser_Name=SYSDBA\r\n";

// The text with one key's value replaced, or the entry appended to the
// text's only section when the key is not there.
std::string WithKey(std::string text, const std::string& key, const std::string& value) {
  const std::string line = key + "=" + value + "\r\n";
  // The leading line feed ties the match to the start of a line, so a key's name inside a value or
  // at the end of a longer key is not taken. The first line can't match, but it holds a section
  // heading.
  const size_t at = text.find("\n" + key + "=");
  // Relies on the text ending in CRLF; otherwise the new entry would run on from the last line.
  if (at == std::string::npos) return text + line;
  const size_t end = text.find("\r\n", at + 1);
  // The replaced part runs from the key's first letter through its CRLF, since the new line brings
  // its own. With SQLDialect and "three", "SQLDialect=3\r\n" becomes "SQLDialect=three\r\n" and
  // the lines around it stay as they are. The replaced line must end in CRLF.
  return text.replace(at + 1, end + 2 - (at + 1), line);
}

// GoogleTest builds a new fixture object for each test, so every test starts with folders of its
// own. Write() supplies the two files, Named() the arguments that point at them and Search() the
// folders for the driver library; a test passes the last two to ResolveConnection.
class ConnectionFiles : public ::testing::Test {
 protected:
  void Write(const std::string& connections, const std::string& drivers = kDriverFile) {
    WriteTextFile(dir_.File("dbxconnections.ini"), connections);
    WriteTextFile(dir_.File("dbxdrivers.ini"), drivers);
  }
  TConnectionArgs Named(const std::string& name = "Quz Interbase65 Connection") {
    TConnectionArgs args;
    args.ConnectionName = name;
    // Only the connections file is named. The drivers file has to be found beside it, under its
    // fixed name.
    args.ConnectionFile = dir_.File("dbxconnections.ini");
    return args;
  }
  TLibrarySearch Search() {
    // A folder holding a file named like the IB65 build.
    WriteTextFile(drivers_.File("libdbexpQuzint65.so"), "");
    // The first folder is never made, so the search must pass over a missing folder and go on to
    // the next.
    return TLibrarySearch{{dir_.File("nothing-here"), drivers_.Path()}};
  }

  TempDir dir_{"quztool"};
  // Kept apart from dir_, so the library is found through the search list and not because it lies
  // beside the connection files.
  TempDir drivers_{"quztooldrv"};
};

TEST_F(ConnectionFiles, InstalledConnectionResolvedWithItsDriverSection) {
  Write(kConnectionSection);
  const TConnectionSettings s = ResolveConnection(Named(), Search());
  EXPECT_EQ(s.DriverAsWritten, "dbexpQuzint65.dll");
  // The mapped name is joined to the folder where the file was found, while the client library
  // below keeps its bare name.
  EXPECT_EQ(s.DriverLibrary, drivers_.File("libdbexpQuzint65.so"));
  EXPECT_EQ(s.ClientAsWritten, "GDS32.DLL");
  EXPECT_EQ(s.ClientLibrary, "libfbclient.so.2");
  EXPECT_EQ(s.Database, "database.ib");
  EXPECT_EQ(s.User, "SYSDBA");
  EXPECT_EQ(s.FilePassword, "plumbline");
  EXPECT_EQ(s.Role, "RoleName");
  EXPECT_EQ(s.CharSet, "");
  EXPECT_EQ(s.Dialect, 3);
  // ReadCommited, spelled with one t as in the file, gives 0; DirtyRead gives 2 in a later test.
  EXPECT_EQ(s.Isolation, 0);
  EXPECT_TRUE(s.WaitOnLocks);  // only the driver section has it
  EXPECT_FALSE(s.CommitRetain);
}

TEST_F(ConnectionFiles, HostOptionCodesInOrderEmptyTextsLeftOut) {
  Write(kConnectionSection);
  const auto options = ConnectionOptions(ResolveConnection(Named(), Search()));
  // The role and four numbers; the empty ServerCharSet adds no entry. The assertion stops the test
  // here because the lines below index up to options[4].
  ASSERT_EQ(options.size(), 5u);
  EXPECT_EQ(options[0].Code, eConnRoleName);
  EXPECT_TRUE(options[0].IsText);
  EXPECT_EQ(options[0].Text, "RoleName");
  const std::pair<TSQLConnectionOption, int32_t> numbers[] = {
      {eConnSqlDialect, 3}, {eConnWaitOnLocks, 1}, {eConnCommitRetain, 0}, {eConnTxnIsoLevel, 0}};
  for (size_t i = 0; i < 4; ++i) {
    // The role takes index 0, so number i sits at i + 1: the dialect at 1, the isolation level at
    // 4.
    EXPECT_EQ(options[i + 1].Code, numbers[i].first) << i;
    EXPECT_FALSE(options[i + 1].IsText);
    EXPECT_EQ(options[i + 1].Number, numbers[i].second) << i;
  }
}

TEST_F(ConnectionFiles, ConnectionKeysOverDriverKeysAndCommandLineOverBoth) {
  // WaitOnLocks is missing from the section and gets appended, while the other two keys are
  // replaced in place. The driver section says True, so False below shows that the connection's
  // key wins.
  Write(WithKey(WithKey(WithKey(kConnectionSection, "WaitOnLocks", "False"),
                        "Interbase TransIsolation", "DirtyRead"),
                "ServerCharSet", "WIN1252"));
  TConnectionSettings s = ResolveConnection(Named(), Search());
  EXPECT_FALSE(s.WaitOnLocks);
  EXPECT_EQ(s.Isolation, 2);
  EXPECT_EQ(s.CharSet, "WIN1252");

  TConnectionArgs args = Named();
  args.Database = "/db/other.fdb";
  args.User = "ann";
  // An empty role given on the command line counts as given: it must clear the file's RoleName,
  // not fall back to it.
  args.Role = "";
  args.Dialect = 1;
  args.WaitOnLocks = true;
  args.Isolation = 1;
  args.Driver = "/opt/libdriver.so";
  args.ClientLibrary = "/opt/libfbclient.so";
  s = ResolveConnection(args, Search());
  EXPECT_EQ(s.Database, "/db/other.fdb");
  EXPECT_EQ(s.User, "ann");
  EXPECT_EQ(s.Role, "");
  EXPECT_EQ(s.Dialect, 1);
  EXPECT_TRUE(s.WaitOnLocks);
  EXPECT_EQ(s.Isolation, 1);
  EXPECT_EQ(s.DriverLibrary, "/opt/libdriver.so");
  EXPECT_EQ(s.ClientLibrary, "/opt/libfbclient.so");
  const auto options = ConnectionOptions(s);
  // A role that is sent comes first, as the test above shows, so looking at the front entry is
  // enough.
  EXPECT_NE(options.front().Code, eConnRoleName);  // the empty role is not sent
}

TEST_F(ConnectionFiles, UnreadableSettingsRefusedNamingTheirPlace) {
  struct Case {
    std::string connections;
    std::string drivers;
    std::string name;
    std::string expected;  // part of the message
  } cases[] = {
      {WithKey(kConnectionSection, "SQLDialect", "three"), kDriverFile,
       "Quz Interbase65 Connection", "SQLDialect"},
      {WithKey(kConnectionSection, "SQLDialect", "4"), kDriverFile, "Quz Interbase65 Connection",
       "SQLDialect"},
      {WithKey(kConnectionSection, "WaitOnLocks", "Maybe"), kDriverFile,
       "Quz Interbase65 Connection", "WaitOnLocks"},
      {WithKey(kConnectionSection, "Interbase TransIsolation", "Serializable"), kDriverFile,
       "Quz Interbase65 Connection", "Interbase TransIsolation"},
      {kConnectionSection, kDriverFile, "Quz Nothing Connection", "[Quz Nothing Connection]"},
      {"[C]\r\nDatabase=x\r\n", kDriverFile, "C", "DriverName"},
      {"[C]\r\nDriverName=Quz Missing\r\n", kDriverFile, "C", "[Quz Missing]"},
      {kConnectionSection, WithKey(kDriverFile, "GetDriverFunc", "getSQLDriverOTHER"),
       "Quz Interbase65 Connection", "getSQLDriverOTHER"},
      {"[C]\r\nDriverName=Quz Interbase65\r\nDatabase=\r\n",
       "[Quz Interbase65]\r\nLibraryName=dbexpQuzint65.dll\r\n", "C", "no database"},
      {"[C]\r\nDriverName=Quz Interbase65\r\nDatabase=x\r\n",
       "[Quz Interbase65]\r\nLibraryName=dbexpQuzfire15.dll\r\n", "C", "dbexpQuzfire15.dll"},
  };
  // Each case rewrites both files. Dialect 4 is a number but still refused, and the "no database"
  // case brings its own driver section because kDriverFile's has a Database key.
  for (const Case& c : cases) {
    Write(c.connections, c.drivers);
    try {
      ResolveConnection(Named(c.name), Search());
      // Doesn't leave the test, so the remaining cases still run. An exception of another type
      // isn't caught here and fails the test.
      ADD_FAILURE() << "accepted: " << c.expected;
    } catch (const EUsageError& e) {
      EXPECT_NE(e.Message().find(c.expected), std::string::npos) << e.Message();
    }
  }
}

TEST_F(ConnectionFiles, MissingFilesNamed) {
  TConnectionArgs args = Named();
  args.ConnectionFile = dir_.File("absent.ini");
  try {
    ResolveConnection(args, Search());
    FAIL();
  } catch (const EUsageError& e) {
    EXPECT_NE(e.Message().find("absent.ini"), std::string::npos);
  }
  // Written directly, since Write() would create the drivers file as well.
  WriteTextFile(dir_.File("dbxconnections.ini"), kConnectionSection);
  try {
    ResolveConnection(Named(), Search());  // no dbxdrivers.ini beside it
    FAIL();
  } catch (const EUsageError& e) {
    EXPECT_NE(e.Message().find("dbxdrivers.ini"), std::string::npos) << e.Message();
  }
}

TEST(ConnectionArgs, WithoutAFileTheDefaultsAndTheDatabaseAreEnough) {
  TConnectionArgs args;
  EXPECT_THROW(ResolveConnection(args, {}), EUsageError);
  args.Database = "/tmp/x.fdb";
  args.User = "u";
  const TConnectionSettings s = ResolveConnection(args, {});
  // With no folders to search, the default driver stays a bare file name.
  EXPECT_EQ(s.DriverLibrary, "libdbexpQuzint65.so");
  EXPECT_EQ(s.ClientLibrary, "libfbclient.so.2");
  EXPECT_EQ(s.Dialect, 3);
  EXPECT_TRUE(s.WaitOnLocks);
  // No value at all, which is different from an empty password.
  EXPECT_FALSE(s.FilePassword.has_value());
}

TEST(LibraryNames, WindowsNamesMappedToThisPlatformsFiles) {
  const TLibrarySearch none;
  struct Case {
    const char* name;
    const char* file;
  } drivers[] = {
      {"dbexpQuzint65.dll", "libdbexpQuzint65.so"},
      {"C:\\Program Files\\Quz\\DBEXPQUZINT7.DLL", "libdbexpQuzint7.so"},
      {"dbexpquzint71.dll", "libdbexpQuzint71.so"},
      {"dbexpQuzyaffil.dll", "libdbexpQuzyaffil.so"},
      {"ib65", "libdbexpQuzint65.so"},
      {"dbexpQuzint7", "libdbexpQuzint7.so"},
      {"YAFFIL", "libdbexpQuzyaffil.so"},
      {"/opt/quz/libdbexpQuzint7.so", "/opt/quz/libdbexpQuzint7.so"},
      {"libmine.so", "libmine.so"},
  };
  // Folder and letter case of a Windows name are dropped, so "C:\Program
  // Files\Quz\DBEXPQUZINT7.DLL" gives libdbexpQuzint7.so. A .so name passes unchanged even when it
  // is no known build, as libmine.so does.
  for (const Case& c : drivers) EXPECT_EQ(ResolveDriverLibrary(c.name, none), c.file) << c.name;
  // An unknown .dll name has no counterpart here and is refused, not passed on.
  for (const char* notBuilt : {"dbexpQuzint6.dll", "dbexpQuzfire103.dll", "other.dll"})
    EXPECT_THROW(ResolveDriverLibrary(notBuilt, none), EUsageError) << notBuilt;

  const Case clients[] = {
      {"GDS32.DLL", "libfbclient.so.2"},
      {"gds32.dll", "libfbclient.so.2"},
      {"fbclient.dll", "libfbclient.so.2"},
      {"C:\\Windows\\System32\\FBCLIENT.DLL", "libfbclient.so.2"},
      {"/usr/lib/x86_64-linux-gnu/libfbclient.so.2", "/usr/lib/x86_64-linux-gnu/libfbclient.so.2"},
  };
  for (const Case& c : clients) EXPECT_EQ(ResolveClientLibrary(c.name), c.file) << c.name;
  // Client names follow the same rule: a .dll without a mapping is an error and doesn't fall back
  // to libfbclient.so.2.
  EXPECT_THROW(ResolveClientLibrary("ibclient64.dll"), EUsageError);
}

}  // namespace
}  // namespace quz::sql
