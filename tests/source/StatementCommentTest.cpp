// Comments in a statement's text against the real engine: a removed block
// comment must not join the tokens beside it into a line comment (which made
// "N = N -/**/-1" report one row updated and change nothing), and a text
// whose block comment never ends is refused instead of running the part
// before it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ComponentFixture.h"
#include "Exception.h"
#include "XoQuz.h"
#include "XoQuzStatement.h"

namespace quz {
namespace {

using testing::QueryValue;
using testing::UseEmbedded;

class StatementCommentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUZ_NEEDS_ATTACHMENT();
    file_ = std::make_unique<test::TestDatabase>();
    file_->Run(
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER);\n"
        "INSERT INTO T VALUES (1, 5);\nCOMMIT;\n");
    UseEmbedded(db_, file_->Path());
    db_.SetConnected(true);
    tr_.SetDataBase(&db_);
    statement_.SetTransaction(&tr_);
  }

  std::string CommittedN() { return QueryValue(*file_, "SELECT '<' || N || '>' FROM T"); }

  std::unique_ptr<test::TestDatabase> file_;
  TXoQuzDataBase db_;
  TXoQuzTransaction tr_;
  TXoQuzStatement statement_;  // goes first, before its transaction
};

TEST_F(StatementCommentTest, RemovedBlockCommentKeepsTheMinusSignsApart) {
  statement_.SQL().SetText("UPDATE T SET N = N -/**/-1 WHERE ID = 1");
  statement_.Execute();
  EXPECT_EQ(statement_.AffectedRows(), 1u);
  statement_.Close(etmCommit);
  EXPECT_EQ(CommittedN(), "6");
}

TEST_F(StatementCommentTest, UnterminatedCommentFailsEveryRunAndTheOldTextIsNotRun) {
  statement_.SQL().SetText("UPDATE T SET N = N + 100");
  // The scan refuses the new text at once ...
  try {
    statement_.SQL().SetText("UPDATE T SET N = 0 /* WHERE ID = 2");
    ADD_FAILURE() << "the text was taken";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Unterminated comment"), std::string::npos) << e.Message();
  }
  // ... and every later run gives the same refusal: neither the old text nor
  // the part before the comment reaches the server.
  for (const char* step : {"Prepare", "Execute", "RunImmediate"}) {
    SCOPED_TRACE(step);
    try {
      if (std::string(step) == "Prepare")
        statement_.Prepare();
      else if (std::string(step) == "Execute")
        statement_.Execute();
      else
        statement_.RunImmediate();
      ADD_FAILURE() << "the statement ran";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("Unterminated comment"), std::string::npos) << e.Message();
    }
  }
  tr_.Commit();  // anything that did run would now be committed
  EXPECT_EQ(CommittedN(), "5");
  // A text that is whole again runs.
  statement_.SQL().SetText("UPDATE T SET N = N + 1 /* done */");
  statement_.Execute();
  statement_.Close(etmCommit);
  EXPECT_EQ(CommittedN(), "6");
}

}  // namespace
}  // namespace quz
