// What the component suites share: pointing a database component at the real
// client and an embedded file, running a statement text inside a transaction
// through the client's immediate execution (the statement component is not
// needed for that), the fixture of suites that run statements through the
// components, and reading a database back through isql. The levels
// whose whole entry table the Firebird 3 client lacks cannot attach through
// a component at all; their suites check that refusal instead.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RealClientBinding.h"
#include "TestDatabase.h"
#include "XoQuz.h"
#include "XoQuzLib.h"
#include "XoQuzStatement.h"

namespace quz::testing {

// Skips a test that needs a real attachment at a level where the Firebird 3
// client is refused.
#define QUZ_NEEDS_ATTACHMENT()                                                     \
  do {                                                                             \
    if (!::quz::testing::ClientLoadsAtThisLevel())                                 \
      GTEST_SKIP() << "the Firebird 3 client lacks entries of this level's table"; \
  } while (false)

// Points `database` at an embedded file through the real client, as SYSDBA.
inline void UseEmbedded(TXoQuzDataBase& database, const std::string& path) {
  database.SetLibraryName(ClientLibraryPath());
  database.SetDatabaseName(path);
  database.SetUserName(test::kSysdbaUser);
}

// Runs `sql` in `transaction` (started if it is not) on its main database.
inline void RunInTransaction(TXoQuzTransaction& transaction, const std::string& sql) {
  transaction.Start();
  TXoQuzDataBase& database = *transaction.DataBase();
  database.Library().ExecuteImmediate(*database.DbHandleAddress(), *transaction.TrHandleAddress(),
                                      sql, transaction.Dialect(), nullptr);
}

// The fixture of suites that run statements through the components: a
// database component connected to an embedded file, a transaction on it, and
// statements made in that transaction. The components go before the
// suite's own members (its file among them).
class ConnectedSuite : public ::testing::Test {
 protected:
  void TearDown() override {
    tr_.reset();
    db_.reset();
  }

  // New components on the file at `path` (any earlier ones dropped first).
  void Connect(const std::string& path) {
    TearDown();
    db_ = std::make_unique<TXoQuzDataBase>();
    UseEmbedded(*db_, path);
    db_->SetConnected(true);
    tr_ = std::make_unique<TXoQuzTransaction>();
    tr_->SetDataBase(db_.get());
  }

  std::unique_ptr<TXoQuzStatement> NewStatement(const std::string& sql) const {
    auto statement = std::make_unique<TXoQuzStatement>();
    statement->SetTransaction(tr_.get());
    statement->SQL().SetText(sql);
    return statement;
  }

  std::unique_ptr<TXoQuzDataBase> db_;
  std::unique_ptr<TXoQuzTransaction> tr_;
};

// The first value isql prints for `query` (a one-column, one-row select
// whose value is wrapped in "<" and ">" by the query itself), or "" when
// there is none.
inline std::string QueryValue(const test::TestDatabase& db, const std::string& query) {
  const std::string out = db.Query(query + ";\n");
  const size_t open = out.find('<');
  const size_t close = out.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return out.substr(open + 1, close - open - 1);
}

// The number of rows of `table`, read by isql.
inline int RowCount(const test::TestDatabase& db, const std::string& table) {
  const std::string value = QueryValue(db, "SELECT '<' || COUNT(*) || '>' FROM " + table);
  return value.empty() ? -1 : std::stoi(value);
}

}  // namespace quz::testing
