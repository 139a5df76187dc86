// Embedded test databases: a new, empty Firebird database file in a folder of
// its own, and running SQL scripts on a database (a local file or a server's
// connection string) through the platform's isql-fb. The schema that most
// suites want is built by FixtureSchema.h on top of this.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "FirebirdEnv.h"
#include "TempDir.h"

namespace quz::test {

// How isql-fb attaches and reads the script.
struct IsqlOptions {
  std::string User = kSysdbaUser;
  std::string Password;      // empty: none (embedded access needs none)
  std::string CharacterSet;  // connection character set; empty: NONE
  std::string Role;
  int Dialect = 0;  // 0: the database's own

  // Chainable setters (designated initializers trip -Wextra on the members
  // left out).
  IsqlOptions& WithLogin(std::string user, std::string password) {
    User = std::move(user);
    Password = std::move(password);
    return *this;
  }
  IsqlOptions& WithCharacterSet(std::string name) {
    CharacterSet = std::move(name);
    return *this;
  }
  IsqlOptions& WithRole(std::string name) {
    Role = std::move(name);
    return *this;
  }
};

// Runs script on database (empty: the script attaches or creates by itself)
// and returns isql's exit status and output. isql stops at the first failing
// statement. The password travels in the child's environment, not its
// command line.
ProcessResult RunIsql(const std::string& database, std::string_view script,
                      const IsqlOptions& options = {});

// RunIsql, throwing quz::Exception with isql's output when it fails.
void RunScript(const std::string& database, std::string_view script,
               const IsqlOptions& options = {});

// Settings of a new database.
struct DatabaseOptions {
  int PageSize = 8192;
  int Dialect = 3;
  std::string CharacterSet;  // default character set; empty: NONE

  DatabaseOptions& WithPageSize(int bytes) {
    PageSize = bytes;
    return *this;
  }
  DatabaseOptions& WithDialect(int dialect) {
    Dialect = dialect;
    return *this;
  }
  DatabaseOptions& WithCharacterSet(std::string name) {
    CharacterSet = std::move(name);
    return *this;
  }
};

// Creates the database file at path (which must not exist yet).
void CreateDatabaseFile(const std::string& path, const DatabaseOptions& options = {});

// A database file in a temporary folder of its own; both go away with the
// object. Open attachments must be closed before that.
class TestDatabase {
 public:
  // Creates a new, empty database named file_name in a new folder.
  explicit TestDatabase(const DatabaseOptions& options = {},
                        std::string_view file_name = "test.fdb");

  TestDatabase(TestDatabase&&) noexcept = default;
  TestDatabase& operator=(TestDatabase&&) noexcept = default;

  // The database file's absolute path: the embedded connection string.
  const std::string& Path() const { return path_; }
  // The folder holding it (free for other files of the test).
  const std::string& Folder() const { return dir_.Path(); }
  const DatabaseOptions& Options() const { return options_; }

  // Runs a script on this database; throws with isql's output on failure.
  void Run(std::string_view script, const IsqlOptions& options = {}) const;
  // Runs a query script and returns isql's output (for checks in tests).
  std::string Query(std::string_view script, const IsqlOptions& options = {}) const;
  // Runs one SELECT of a single non-blob column (no terminator needed) and
  // returns its rows as trimmed text, isql's "<null>" for nulls. Empty
  // strings and blank-only values come back empty and are dropped, so select
  // a marker around values where that matters.
  std::vector<std::string> QueryColumn(std::string_view select,
                                       const IsqlOptions& options = {}) const;

 private:
  TempDir dir_;
  std::string path_;
  DatabaseOptions options_;
};

// Quotes text as an SQL string literal ('it''s').
std::string SqlQuote(std::string_view text);

}  // namespace quz::test
