// quzsql's metadata tree is the library's loader run over the driver's
// cursors: the fixture schema loaded that way and through the library's own
// statements gives the same tree node by node, and a two-column unique key
// whose rows the key query interleaves with another key's stays one key in
// the DDL script of the built program (the tool once grouped key rows by
// runs of equal names and wrote such a key as one key per column).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "ChildProcess.h"
#include "DbxHost.h"
#include "FirebirdEnv.h"
#include "FixtureSchema.h"
#include "MetaTreeCompare.h"
#include "SavedTree.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "ToolError.h"
#include "TreeReader.h"
#include "XoQuz.h"
#include "XoQuzMetaLoad.h"

namespace quz::sql {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A connection through the IB65 driver build, as quzsql makes one.
class TDriverConnection {
 public:
  explicit TDriverConnection(const std::string& database) {
    library_ =
        std::make_unique<TDbxDriverLibrary>(std::string(QUZ_DRIVER_DIR) + "/libdbexpQuzint65.so");
    if (library_->GetDriver(test::ClientLibraryPath().c_str(), driver_) != DBXERR_NONE)
      throw Exception("the driver build made no driver");
    if (driver_.Call(&ISQLDriverSlots::getSQLConnection, connection_.Out()) != DBXERR_NONE)
      throw Exception("the driver made no connection");
    if (connection_.Call(&ISQLConnectionSlots::connect, database.c_str(), test::kSysdbaUser, "") !=
        DBXERR_NONE)
      throw Exception("connect: " + DbxErrorMessage(connection_));
  }
  ~TDriverConnection() {
    if (connection_) connection_.Call(&ISQLConnectionSlots::disconnect);
    connection_.Reset();
    driver_.Reset();
  }
  TDbxRef<ISQLConnection>& Get() { return connection_; }

 private:
  std::unique_ptr<TDbxDriverLibrary> library_;
  TDbxRef<ISQLDriver> driver_;
  TDbxRef<ISQLConnection> connection_;
};

// The tree as the library loads it through its statement components, with
// the same scope as the tool's. This suite links the IB71 level, whose
// entries the Quz 7.1 client serves over Firebird's.
std::unique_ptr<TMetaDataBase> LibraryTree(const std::string& database) {
  TXoQuzDataBase db;
  db.SetLibraryName(QUZ_CLIENT71_LIB);
  db.SetDatabaseName(database);
  db.SetUserName(test::kSysdbaUser);
  db.SetConnected(true);
  auto root = std::make_unique<TMetaDataBase>();
  root->AssignOptions(TMetaDataOptions{});
  root->Name = database;
  {
    TXoQuzTransaction transaction;
    transaction.SetDataBase(&db);
    TStatementRowSource source(transaction);
    FillFromRows(*root, source, TLoadScope{.UserObjectsOnly = true});
    transaction.Commit();
  }
  db.SetConnected(false);
  return root;
}

TEST(TreeReader, DriverAndLibraryRoadsLoadTheSameFixtureTree) {
  test::PrepareFirebirdEnvironment();
  const test::TestDatabase fixture = test::BuildFixtureDatabase();
  std::unique_ptr<TMetaDataBase> tool;
  {
    TDriverConnection connection(fixture.Path());
    tool = ReadTree(connection.Get(), fixture.Path(), 3);
  }
  const auto library = LibraryTree(fixture.Path());
  // Something to compare: every fixture table, with its keys.
  ASSERT_EQ(tool->TableCount(), static_cast<int>(test::fixture::kTables.size()));
  ASSERT_EQ(tool->DomainCount(), static_cast<int>(test::fixture::kDomains.size()));
  const auto difference = testing::TMetaTreeComparer().Compare(*library, *tool);
  EXPECT_FALSE(difference.has_value()) << difference->Text();
  // The user scope leaves out Firebird's own role, which the library's
  // default load lists.
  for (int i = 0; i < tool->ChildCount(OIDRole); ++i)
    EXPECT_THAT(tool->Child(OIDRole, i)->Name, Not(HasSubstr("RDB$")));
}

TEST(TreeReader, QueryFailureNamesTheMetadataAndTheDriversMessage) {
  test::PrepareFirebirdEnvironment();
  const test::TestDatabase database;
  TDriverConnection connection(database.Path());
  TDbxRowSource source(connection.Get(), 3);
  const auto query = source.Query("select no_such_column from rdb$database");
  try {
    query->Open();
    FAIL() << "no error";
  } catch (const EDbxError& e) {
    EXPECT_THAT(e.Message(), HasSubstr("NO_SUCH_COLUMN"));
  }
  // Rows, nulls, integers past 32 bits and text through the same source.
  const auto values = source.Query(
      "select cast(5000000000 as bigint), cast(null as integer), 'ab ', cast(-7 as smallint) "
      "from rdb$database union all select 1, 2, 'c', 3 from rdb$database");
  values->Open();
  ASSERT_FALSE(values->Eof());
  EXPECT_EQ(values->ColumnCount(), 4);
  EXPECT_EQ(values->Integer(0), 5000000000);
  EXPECT_TRUE(values->IsNull(1));
  EXPECT_EQ(values->Integer(1), 0);
  EXPECT_EQ(values->Text(2), "ab ");
  EXPECT_EQ(values->Integer(3), -7);
  values->Next();
  ASSERT_FALSE(values->Eof());
  EXPECT_EQ(values->Integer(1), 2);
  EXPECT_EQ(values->Text(2), "c  ") << "CHAR padding kept, as the library keeps it";
  values->Next();
  EXPECT_TRUE(values->Eof());
}

TEST(TreeReader, InterleavedTwoColumnUniqueKeysSurviveTheDdlScript) {
  test::PrepareFirebirdEnvironment();
  const test::TestDatabase database;
  // The key query orders by column position only: the rows of the two keys
  // arrive as UQ_AB A, UQ_DC D, UQ_AB B, UQ_DC C.
  database.Run(
      "CREATE TABLE T (A INTEGER NOT NULL, B INTEGER NOT NULL, C INTEGER NOT NULL,\n"
      "  D INTEGER NOT NULL, CONSTRAINT UQ_AB UNIQUE (A, B), CONSTRAINT UQ_DC UNIQUE (D, C));\n"
      "COMMIT;\n");
  test::TempDir dir("quztree");
  const test::ProcessResult run = test::RunProcess(
      {QUZSQL_EXE, "--driver-dir", QUZ_DRIVER_DIR, database.Path(), "-q", "--ddl",
       dir.File("t.sql"), "--save-tree", dir.File("t.tree")},
      {{"LSAN_OPTIONS", std::string("suppressions=") + QUZ_TOOL_TEST_DIR "/engine-leaks.supp"}});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  // The saved tree holds the keys as read, and prints them the same way.
  const std::unique_ptr<TMetaDataBase> saved = LoadSavedTree(dir.File("t.tree"));
  for (const std::string& script : {test::ReadTextFile(dir.File("t.sql")), TreeDDL(*saved)}) {
    EXPECT_THAT(script, HasSubstr("ALTER TABLE T ADD UNIQUE (A, B);")) << script;
    EXPECT_THAT(script, HasSubstr("ALTER TABLE T ADD UNIQUE (D, C);")) << script;
    for (const char* split : {"UNIQUE (A);", "UNIQUE (B);", "UNIQUE (C);", "UNIQUE (D);"})
      EXPECT_THAT(script, Not(HasSubstr(split))) << script;
  }
}

}  // namespace
}  // namespace quz::sql
