// The whole-database script on a real database: the fixture schema's tree is
// written as DDL, split by the script splitter, run statement by statement
// on a new empty database through the client's immediate execution, and the
// new database's tree is compared with the first node by node; and the
// pieces of DDL text the server needs beyond the stored texts. Not covered:
// what the tree does not hold (grants, collations).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComponentFixture.h"
#include "FixtureSchema.h"
#include "MetaSample.h"
#include "MetaTreeCompare.h"
#include "XoQuz.h"
#include "XoQuzMetaStream.h"
#include "XoQuzScript.h"

namespace quz {
namespace {

using testing::TMetaTreeAllowance;
using testing::TMetaTreeComparer;
using testing::UseEmbedded;

std::string ScriptOf(const TMetaDataBase& tree) {
  TMetaMemoryStream stream;
  tree.WriteDDL(stream);
  return stream.Bytes();
}

// The engine makes some objects itself in every new database: the
// administrator role and the domains of its security and monitoring tables
// (Firebird 3 marks them as system domains but names them SEC$ and MON$, so
// the loader's RDB$ filter lets them through). Making them again fails, so
// those statements are not run; the comparison still sees the objects in
// both trees.
bool MakesEngineObject(const std::string& statement) {
  for (const char* kind : {"CREATE ROLE ", "CREATE DOMAIN "}) {
    if (statement.rfind(kind, 0) != 0) continue;
    const std::string name = statement.substr(std::string(kind).size(), 4);
    return name == "RDB$" || name == "SEC$" || name == "MON$";
  }
  return false;
}

// The script with its carriage returns as line feeds, for a failure message.
std::string Readable(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

// The schema was made over a UTF8 connection, and the server derives the
// type of a view's expression columns from the connection's character set
// (C.FIRST_NAME || ' ' || C.LAST_NAME over WIN1252 columns is a byte longer
// over a NONE connection), so copies are made the same way. Every tree is
// read over it too: the padding of the CHAR columns read as stored (a
// role's owner) follows the connection's bytes per character.
void Attach(TXoQuzDataBase& database, const std::string& path) {
  UseEmbedded(database, path);
  database.PutParamText("lc_ctype", "UTF8");
  database.SetConnected(true);
}

// A new empty database that a script is run on.
struct Copy {
  test::TestDatabase file;
  TXoQuzDataBase database;

  Copy() { Attach(database, file.Path()); }

  // Runs every statement of script, each committed on its own as an
  // interactive tool would (later statements refer to what earlier ones
  // made); a statement the server refuses fails the test. Returns the tree
  // read back.
  const TMetaDataBase& Run(const std::string& script) {
    for (const TScriptStatement& statement : SplitScript(script)) {
      if (MakesEngineObject(statement.Text)) continue;
      TXoQuzTransaction transaction;
      transaction.SetDataBase(&database);
      try {
        testing::RunInTransaction(transaction, statement.Text);
        transaction.Commit();
      } catch (const Exception& e) {
        ADD_FAILURE() << "line " << statement.Line << ": " << e.what() << "\n"
                      << Readable(statement.Text);
        // Already reported; the rollback only frees the transaction.
        try {
          transaction.RollBack();
        } catch (const Exception&) {
        }
      }
    }
    return *database.MetadataTree(true);
  }
};

size_t FirstDifference(const std::string& a, const std::string& b) {
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                             a.begin());
}

class MetaRoundTripDDL : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::ClientLoadsAtThisLevel()) return;
    fixture_ = std::make_unique<test::TestDatabase>(
        test::BuildFixtureDatabase(test::FixtureOptions{.WithBoolean = true, .Database = {}}));
  }
  static void TearDownTestSuite() { fixture_.reset(); }

  void SetUp() override {
    QUZ_NEEDS_ATTACHMENT();
    Attach(source_, fixture_->Path());
  }

  static std::unique_ptr<test::TestDatabase> fixture_;
  TXoQuzDataBase source_;
};
std::unique_ptr<test::TestDatabase> MetaRoundTripDDL::fixture_;

TEST_F(MetaRoundTripDDL, ScriptRebuildsTheTreeUpToWhatItCannotExpress) {
  const TMetaDataBase& loaded = *source_.MetadataTree(true);
  ASSERT_EQ(loaded.TableCount(),
            static_cast<int>(test::fixture::kTables.size() + test::fixture::kBooleanTables.size()));
  const std::string script = ScriptOf(loaded);
  Copy copy;
  const TMetaDataBase& rebuilt = copy.Run(script);

  const auto difference = TMetaTreeComparer()
                              .Allow(TMetaTreeAllowance::DatabaseName)
                              .Allow(TMetaTreeAllowance::UnwrittenConstraintName)
                              .Allow(TMetaTreeAllowance::ServerConstraintNumber)
                              .Allow(TMetaTreeAllowance::UnwrittenNumericDeclaration)
                              .Allow(TMetaTreeAllowance::ServerExceptionNumber)
                              .Compare(loaded, rebuilt);
  EXPECT_FALSE(difference) << difference->Text() << "\n--- script:\n" << Readable(script);
}

// What the first round trip changes is settled in its copy: the copy's
// script builds a third database whose tree differs from the copy's only
// in the names the server makes up, and writes the very same script again.
TEST_F(MetaRoundTripDDL, SecondRoundTripChangesNothingButServerMadeNames) {
  Copy first;
  const TMetaDataBase& settled = first.Run(ScriptOf(*source_.MetadataTree(true)));
  const std::string script = ScriptOf(settled);
  Copy second;
  const TMetaDataBase& again = second.Run(script);

  const auto difference = TMetaTreeComparer()
                              .Allow(TMetaTreeAllowance::DatabaseName)
                              .Allow(TMetaTreeAllowance::UnwrittenConstraintName)
                              .Allow(TMetaTreeAllowance::ServerConstraintNumber)
                              .Compare(settled, again);
  EXPECT_FALSE(difference) << difference->Text();
  const std::string rewritten = ScriptOf(again);
  EXPECT_TRUE(rewritten == script)
      << "first difference at byte " << FirstDifference(script, rewritten) << "\n--- scripts:\n"
      << Readable(script) << "\n---\n"
      << Readable(rewritten);
}

// What the script needs to run on a Firebird 3 server, beyond the text as
// stored: names that are no plain upper-case identifiers in quotes, a break
// between AS and a procedure body stored from its first word on, and the
// server's name for the 64-bit integer.
struct DDLCase {
  const char* name;
  std::function<std::string()> ddl;
  std::string expected;
};

std::string OwnText(const TMetaNode& node) {
  TMetaMemoryStream stream;
  node.WriteOwnDDL(stream);
  return stream.Bytes();
}

class MetaRoundTripDDLText : public ::testing::TestWithParam<DDLCase> {};

TEST_P(MetaRoundTripDDLText, WritesWhatTheServerAccepts) {
  EXPECT_EQ(GetParam().ddl(), GetParam().expected);
}

const DDLCase kDDLCases[] = {
    {"GeneratorNameNeedingQuotes",
     [] {
       TMetaGenerator generator;
       generator.Name = "gen lower";
       generator.Value = 7;
       return OwnText(generator);
     },
     "CREATE GENERATOR \"gen lower\";\rSET GENERATOR \"gen lower\" TO 7;"},
    {"QuotesInsideANameDoubledAndPlainNamesBare",
     [] {
       TMetaDataBase db;
       auto table = new TMetaTable(&db, OIDTable);
       table->Name = "Mixed\"Case";
       sample::AddColumn(*table, "ID$1", mftInt64, 8);
       sample::AddColumn(*table, "_x", mftInteger, 4);
       auto key = new TMetaPrimary(table, OIDPrimary);
       key->Name = "pk";
       key->FieldIndexes = {0, 1};
       return OwnText(*table) + "|" + OwnText(*key);
     },
     "CREATE TABLE \"Mixed\"\"Case\" (\r   ID$1 BIGINT,\r   \"_x\" INTEGER\r);|"
     "ALTER TABLE \"Mixed\"\"Case\" ADD CONSTRAINT \"pk\" PRIMARY KEY (ID$1, \"_x\");"},
    {"BodyStoredFromItsFirstWord",
     [] {
       TMetaProcedure procedure;
       procedure.Name = "P";
       procedure.Source = "DECLARE VARIABLE X INTEGER;\nBEGIN\n  EXIT;\nEND";
       TMetaMemoryStream stream;
       procedure.WriteAlterDDL(stream);
       return stream.Bytes();
     },
     "ALTER PROCEDURE P\rAS\rDECLARE VARIABLE X INTEGER;\nBEGIN\n  EXIT;\nEND;"},
    {"BigGeneratorWholeValue",
     [] {
       TMetaGenerator generator;
       generator.Name = "G";
       generator.Value = 5000000000LL;
       return OwnText(generator);
     },
     "CREATE GENERATOR G;\rSET GENERATOR G TO 5000000000;"},
    {"InactiveTriggerSaysSo",
     [] {
       TMetaTable table;
       table.Name = "T";
       auto trigger = new TMetaTrigger(&table, OIDTableTrigger);
       trigger->Name = "T_BI";
       trigger->Suffix.Include(trInsert);
       trigger->Source = "AS BEGIN END";
       return OwnText(*trigger);
     },
     "CREATE TRIGGER T_BI FOR T\rINACTIVE BEFORE INSERT POSITION 0\rAS BEGIN END;"},
    {"IndexOnAnExpressionAndOneWhoseExpressionIsNotHeld",
     [] {
       TMetaDataBase db;
       auto table = new TMetaTable(&db, OIDTable);
       table->Name = "T";
       auto stored = new TMetaIndex(table, OIDIndex);
       stored->Name = "IX";
       stored->Ascending = true;
       stored->Active = true;
       stored->Expression = "(UPPER(NAME))";
       auto bare = new TMetaIndex(table, OIDIndex);
       bare->Name = "IX2";
       bare->Unique = true;
       bare->Expression = "A + B";
       auto restored = new TMetaIndex(table, OIDIndex);  // as a stream restores it
       restored->Ascending = true;
       return OwnText(*stored) + "|" + OwnText(*bare) + "|" + OwnText(*restored);
     },
     "CREATE INDEX IX ON T COMPUTED BY (UPPER(NAME));|"
     "CREATE UNIQUE DESCENDING INDEX IX2 ON T COMPUTED BY (A + B);\rALTER INDEX IX2 INACTIVE;|"
     "/* An index on an expression of T is left out: its expression is not held. */"},
    {"TextBlobKeepsItsCharacterSet",
     [] {
       TMetaBaseField field;
       field.FieldType = mftBlob;
       field.SubType = 1;
       field.SegmentLength = 80;
       field.CharSet = "UTF8";
       TMetaBaseField binary;
       binary.FieldType = mftBlob;
       binary.SegmentLength = 80;
       binary.CharSet = "NONE";
       return OwnText(field) + "|" + OwnText(binary);
     },
     "BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UTF8|BLOB SUB_TYPE 0 SEGMENT SIZE 80"},
    {"ArrayBoundsBeforeTheCharacterSet",
     [] {
       TMetaTableField text;
       text.FieldType = mftVarchar;
       text.Length = 15;
       text.BytesPerCharacter = 1;
       text.CharSet = "WIN1252";
       text.Dimensions = {{1, 5}};
       TMetaTableField grid;
       grid.FieldType = mftInteger;
       grid.Dimensions = {{0, 3}, {1, 2}};
       return OwnText(text) + "|" + OwnText(grid);
     },
     "VARCHAR(15)[5] CHARACTER SET WIN1252|INTEGER[0:3, 2]"},
    {"ComputedColumnAndDomainCheck",
     [] {
       TMetaTableField computed;
       computed.Name = "C";
       computed.FieldType = mftInt64;
       computed.ComputedSource = "(A * 2)";
       TMetaTableField unparenthesized;
       unparenthesized.FieldType = mftInteger;
       unparenthesized.ComputedSource = "(A) + (B)";
       TMetaDomain domain;
       domain.Name = "D";
       domain.FieldType = mftInteger;
       domain.NotNull = true;
       domain.Check = "CHECK (VALUE > 0)";
       TMetaMemoryStream column;
       computed.WriteDDL(column);
       return column.Bytes() + "|" + OwnText(unparenthesized) + "|" + OwnText(domain);
     },
     "C COMPUTED BY (A * 2)|COMPUTED BY ((A) + (B))|"
     "CREATE DOMAIN D AS INTEGER NOT NULL CHECK (VALUE > 0);"},
    {"BodyStoredWithItsLineBreakGetsNoOther",
     [] {
       TMetaProcedure procedure;
       procedure.Name = "P";
       procedure.Source = "\nBEGIN EXIT; END";
       return OwnText(procedure);
     },
     "CREATE PROCEDURE P\rAS\nBEGIN EXIT; END;"},
};

INSTANTIATE_TEST_SUITE_P(MetaRoundTripDDLText, MetaRoundTripDDLText, ::testing::ValuesIn(kDDLCases),
                         [](const ::testing::TestParamInfo<DDLCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quz
