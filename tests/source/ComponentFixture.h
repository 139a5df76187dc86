// What the component suites share: pointing a database component at the real
// client and an embedded file, running a statement text inside a transaction
// through the client's immediate execution (the statement component is not
// needed for that), and reading a database back through isql. The levels
// whose whole entry table the Firebird 3 client lacks cannot attach through
// a component at all; their suites check that refusal instead.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "RealClientBinding.h"
#include "TestDatabase.h"
#include "XoQuz.h"
#include "XoQuzLib.h"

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
