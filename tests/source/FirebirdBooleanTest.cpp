// Firebird's BOOLEAN (type 32764 in descriptor areas, 23 in the system
// tables) at every level: selected, bound, described and loaded into the
// metadata tree, and written as DDL that the server takes again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ComponentFixture.h"
#include "XoQuz.h"
#include "XoQuzMetaData.h"
#include "XoQuzStatement.h"

namespace quz {
namespace {

using testing::UseEmbedded;

class FirebirdBoolean : public testing::ConnectedSuite {
 protected:
  // Builds a new database for each test and connects to it last, when the table and its rows are
  // committed. Row 1 holds TRUE, row 2 FALSE and row 3 NULL in B. Rows 1 and 3 leave out AVAILABLE
  // and so take its default, TRUE.
  void SetUp() override {
    QUZ_NEEDS_ATTACHMENT();
    file_ = std::make_unique<test::TestDatabase>();
    file_->Run(
        "CREATE TABLE T (ID INTEGER NOT NULL, B BOOLEAN, S SMALLINT,\n"
        "  AVAILABLE BOOLEAN DEFAULT TRUE NOT NULL);\n"
        "COMMIT;\n"
        "INSERT INTO T (ID, B, S) VALUES (1, TRUE, 1);\n"
        "INSERT INTO T (ID, B, S, AVAILABLE) VALUES (2, FALSE, 0, FALSE);\n"
        "INSERT INTO T (ID) VALUES (3);\n"
        "COMMIT;\n");
    Connect(file_->Path());
  }

  // Owned by the fixture, so the database outlasts the test body that queries it.
  std::unique_ptr<test::TestDatabase> file_;
};

// Columns count from 0 in table order, so 1 is B and 3 is AVAILABLE. ORDER BY fixes which row each
// Next() reaches, and the expected values depend on that.
TEST_F(FirebirdBoolean, SelectStarReadsTheColumnAsABoolean) {
  auto st = NewStatement("SELECT * FROM T ORDER BY ID");
  st->Open(true);
  const TSQLResult& row = st->CurrentResult();
  EXPECT_EQ(row.GetFieldType(1), mftBoolean);
  EXPECT_EQ(row.GetFieldType(3), mftBoolean);
  EXPECT_TRUE(row.GetAsBoolean(1));
  // The text form is the capitalised word while the integer form is 1, so code that reads the
  // column as a string must not expect "1".
  EXPECT_EQ(row.GetAsString(1), "True");
  EXPECT_EQ(row.GetAsInteger(1), 1);
  EXPECT_EQ(std::get<bool>(row.GetAsVariant(1)), true);
  st->Next();
  EXPECT_FALSE(st->CurrentResult().GetAsBoolean(1));
  EXPECT_EQ(st->CurrentResult().GetAsString(3), "False");
  st->Next();
  EXPECT_TRUE(st->CurrentResult().IsNull(1));
  EXPECT_TRUE(st->CurrentResult().GetAsBoolean(3)) << "the column's default";
}

// Crosses the bound type with the column type: a boolean goes to a BOOLEAN and to a SMALLINT
// column, and the string "false" goes to a BOOLEAN column. Parameters are numbered from 0 in the
// order they appear in the statement.
TEST_F(FirebirdBoolean, BooleanParametersReachBooleanAndSmallintColumns) {
  auto insert = NewStatement("INSERT INTO T (ID, B, S, AVAILABLE) VALUES (:ID, :B, :S, :A)");
  insert->Prepare();
  insert->Parameters().SetAsInteger(0, 4);
  insert->Parameters().SetAsBoolean(1, true);
  insert->Parameters().SetAsBoolean(2, true);
  insert->Parameters().SetAsString(3, "false");
  insert->Execute();
  insert.reset();
  // The server does part of the check. The row comes back only if B was stored as true and
  // AVAILABLE as false, so finding it proves that the string "false" was converted.
  auto check = NewStatement("SELECT B, S, AVAILABLE FROM T WHERE ID = 4 AND B AND NOT AVAILABLE");
  check->Open(true);
  // The reads below need a current row, hence ASSERT.
  ASSERT_FALSE(check->Eof());
  EXPECT_TRUE(check->CurrentResult().GetAsBoolean(0));
  EXPECT_EQ(check->CurrentResult().GetAsInteger(1), 1);
}

// Goes full circle: the tree is read from the server, the table is written as DDL, and that text
// creates the same table in a second database whose system tables are then queried.
TEST_F(FirebirdBoolean, TreeHoldsABooleanFieldAndTheScriptReplays) {
  const TMetaDataBase& tree = *db_->MetadataTree(true);
  const TMetaTable& table = *tree.FindTable("T");
  EXPECT_EQ(table.Field(1)->FieldType, mftBoolean);
  EXPECT_EQ(table.Field(3)->FieldType, mftBoolean);
  TMetaMemoryStream ddl;
  table.WriteOwnDDL(ddl);
  EXPECT_EQ(ddl.Bytes(),
            "CREATE TABLE T (\r   ID INTEGER NOT NULL,\r   B BOOLEAN,\r   S SMALLINT,\r"
            "   AVAILABLE BOOLEAN DEFAULT TRUE NOT NULL\r);");

  test::TestDatabase copy;
  std::string script = ddl.Bytes() + "\nCOMMIT;\n";
  // The DDL writer breaks lines with a carriage return; the script is given line feeds before it
  // is run.
  for (char& c : script)
    if (c == '\r') c = '\n';
  copy.Run(script);
  // A column's type is stored in RDB$FIELDS under the name held in RDB$FIELD_SOURCE, which is why
  // the query joins the two tables. The angle brackets mark the value in the output, and the
  // comparison is with the text between them.
  EXPECT_EQ(testing::QueryValue(copy,
                                "SELECT '<' || RDB$FIELD_TYPE || '>' FROM RDB$FIELDS F JOIN "
                                "RDB$RELATION_FIELDS R ON R.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME "
                                "WHERE R.RDB$FIELD_NAME = 'AVAILABLE'"),
            "23");
}

}  // namespace
}  // namespace quz
