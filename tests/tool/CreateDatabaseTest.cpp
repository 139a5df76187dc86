// The CREATE DATABASE statement quzsql sends itself: names and the password
// stay literals whatever they hold, a character set must be a plain name;
// and a created database is a real, empty one the engine attaches.
#include <gtest/gtest.h>

#include "CreateDatabase.h"
#include "FirebirdEnv.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "ToolError.h"

// Creating a database in this process has the embedded engine build ICU
// data that it never frees (see engine-leaks.supp, which the quzsql runs
// get); the sanitizer build's leak check asks this hook for the same rule.
extern "C" const char* __lsan_default_suppressions() { return "leak:libicuuc.so\n"; }

namespace quz::sql {
namespace {

TEST(CreateStatement, ValuesStayLiterals) {
  struct Case {
    TCreateRequest request;
    const char* sql;
  } cases[] = {
      {{"lib", "/tmp/a.fdb", "", "", "", 0, 3}, "CREATE DATABASE '/tmp/a.fdb'"},
      {{"lib", "/tmp/it's.fdb", "SYSDBA", "pa'ss", "UTF8", 16384, 3},
       "CREATE DATABASE '/tmp/it''s.fdb' USER 'SYSDBA' PASSWORD 'pa''ss' PAGE_SIZE 16384 "
       "DEFAULT CHARACTER SET UTF8"},
      {{"lib", "host/3050:/db/x.fdb", "ann", "", "WIN1252", 0, 1},
       "CREATE DATABASE 'host/3050:/db/x.fdb' USER 'ann' DEFAULT CHARACTER SET WIN1252"},
  };
  for (const Case& c : cases) EXPECT_EQ(CreateDatabaseStatement(c.request), c.sql);
  for (const char* bad : {"UTF8; DROP DATABASE", "WIN 1252", "X'"})
    EXPECT_THROW(CreateDatabaseStatement({"lib", "/tmp/a.fdb", "", "", bad, 0, 3}), EUsageError)
        << bad;
  EXPECT_THROW(CreateDatabaseStatement({"lib", "", "", "", "", 0, 3}), EUsageError);
}

TEST(CreateDatabase, MakesAnEmptyDatabaseAndRefusesAnExistingOne) {
  test::PrepareFirebirdEnvironment();
  test::TempDir dir("quzcreate");
  const std::string path = dir.File("it's new.fdb");
  CreateDatabase({test::ClientLibraryPath(), path, "SYSDBA", "", "UTF8", 8192, 3});
  test::IsqlOptions isql;
  const std::string out = test::RunIsql(path,
                                        "select mon$page_size, rdb$character_set_name from "
                                        "mon$database, rdb$database;",
                                        isql)
                              .Output;
  EXPECT_NE(out.find("8192"), std::string::npos) << out;
  EXPECT_NE(out.find("UTF8"), std::string::npos) << out;
  try {
    CreateDatabase({test::ClientLibraryPath(), path, "SYSDBA", "", "", 0, 3});
    FAIL() << "created twice";
  } catch (const EToolError& e) {
    EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
  }
}

TEST(CreateDatabase, ClientThatDoesNotLoadNamesItsPackage) {
  try {
    CreateDatabase({"/nowhere/libfbclient.so.2", "/tmp/never.fdb", "", "", "", 0, 3});
    FAIL();
  } catch (const EToolError& e) {
    EXPECT_NE(e.Message().find("/nowhere/libfbclient.so.2"), std::string::npos);
    EXPECT_NE(e.Message().find("libfbclient2"), std::string::npos);
  }
}

}  // namespace
}  // namespace quz::sql
