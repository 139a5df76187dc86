// The script commands of isql-fb that a script may hold besides SQL, and what
// quzsql makes of each: those with a meaning here are obeyed (SET TERM is the
// script splitter's and never arrives), the rest are refused by name. Also
// the statement classes the session needs (DDL, transaction control). Running
// anything is the session's and Main's business.
#pragma once

#include <string>

namespace quz::sql {

// The first `count` words of a statement, upper-cased, comments skipped;
// " ..." follows when something other than words comes before `count`
// words are read.
std::string UpperWords(const std::string& sql, size_t count);

struct TScriptCommand {
  enum class TKind {
    kSql,      // not a script command: SQL for the server
    kIgnored,  // accepted, nothing to do here (Note says why, if anything)
    kDialect,  // SET SQL DIALECT n: Number
    kInput,    // INPUT file: Argument
    kQuit,     // QUIT: end the run, an open transaction rolled back
    kExit,     // EXIT: end the run, an open transaction committed
    kRefused,  // an isql-fb command without a meaning here: Note says so
  };
  TKind Kind = TKind::kSql;
  std::string Name;      // the command as isql-fb names it, e.g. "SET NAMES"
  std::string Argument;  // INPUT's file name, unquoted
  int Number = 0;
  std::string Note;
};

TScriptCommand ClassifyScriptCommand(const std::string& sql);

// CREATE, ALTER, DROP, RECREATE, DECLARE, COMMENT, GRANT, REVOKE: a statement
// after which the lists of tables, columns and the like must be read again.
bool ChangesMetadata(const std::string& sql);

// SAVEPOINT, RELEASE, ROLLBACK, COMMIT, SET TRANSACTION: a statement that
// ends or retains the transaction or handles savepoints itself, which the
// session therefore runs without a savepoint of its own around it.
bool HandlesTransaction(const std::string& sql);

}  // namespace quz::sql
