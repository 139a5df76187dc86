// Recognising isql-fb's script commands by their first words.
#include "ScriptCommands.h"

#include <cctype>
#include <cstdlib>

namespace quz::sql {

namespace {

// Sorts a statement by its leading words alone, without parsing the rest. UpperWords normalises
// those words; ClassifyScriptCommand compares them with the commands that are obeyed or ignored,
// then with the refusal table, and what matches nothing comes out as SQL. Arguments are cut from
// the original text by Rest, because the normalised words have lost their case and quotes.
// ChangesMetadata and HandlesTransaction rest on the same normalised words but not on the
// classification.
struct TRefusal {
  const char* Words;  // the first words, upper-cased
  // Null marks words that belong to SQL after all and ends the table search.
  const char* Note;
};

// isql-fb's own commands that change only isql-fb's display or session; the
// options named are quzsql's way to the same end.
const TRefusal kRefused[] = {
    {"SET NAMES", "the connection's character set is set when connecting: --charset"},
    {"SET LIST", "\\x at the prompt shows one column per line"},
    {"SET ECHO", "quzsql does not echo statements"},
    {"SET STATS", "quzsql shows each statement's time; it has no server statistics"},
    {"SET STATISTICS", nullptr},  // SET STATISTICS INDEX is SQL
    {"SET COUNT", "quzsql shows the row count after each statement (-q drops it)"},
    {"SET BAIL", "a failing statement stops the run; --continue-on-error goes on"},
    {"SET HEADING", "use -F csv or -F json for other layouts"},
    {"SET PLAN", "quzsql does not show plans"},
    {"SET PLANONLY", "quzsql does not show plans"},
    {"SET EXPLAIN", "quzsql does not show plans"},
    {"SET SQLDA_DISPLAY", "quzsql does not show the SQLDA"},
    {"SET TIME", "dates and times always show in full"},
    {"SET WIDTH", "the table fits its columns to their values"},
    {"SET BLOB", "text blobs are shown in full; --blobs shows binary ones"},
    {"SET BLOBDISPLAY", "text blobs are shown in full; --blobs shows binary ones"},
    {"SET ROWCOUNT", "quzsql has no row limit; use FIRST or ROWS in the query"},
    {"SET MAXROWS", "quzsql has no row limit; use FIRST or ROWS in the query"},
    {"SET WARNINGS", "quzsql has no warnings switch"},
    {"SET WNG", "quzsql has no warnings switch"},
    {"SET KEEP_TRAN_PARAMS", "transactions are set by --isolation and --wait"},
    {"SET PER_TABLE_STATS", "quzsql has no server statistics"},
    {"SET EXEC_PATH_DISPLAY", "quzsql does not show execution paths"},
    {"SHOW", "at the prompt \\dt, \\d NAME, \\di, \\df and \\ddl show the metadata"},
    {"OUTPUT", "redirect quzsql's standard output instead"},
    {"OUT", "redirect quzsql's standard output instead"},
    {"SHELL", "quzsql runs no shell commands"},
    {"HELP", "quzsql --help and \\? list what quzsql does"},
    {"BLOBDUMP", "quzsql --blobs shows binary blobs in hexadecimal"},
    {"BLOBVIEW", "quzsql shows text blobs in full"},
    {"EDIT", "quzsql has no editor command"},
    {"ADD", "quzsql has no form input"},
    {"COPY", "quzsql copies no tables"},
    {"CONNECT", "quzsql connects once, to the database on its command line"},
    {"CREATE DATABASE", "quzsql --create creates the database named on its command line"},
    {"DROP DATABASE", "quzsql drops no databases"},
};

// A match must end at a word boundary, so "SET PLAN" matches "SET PLAN ON" but not "SET PLANONLY".
// This is why the table's order does not matter for such pairs. The " ..." of UpperWords starts
// with a blank and therefore passes as a boundary too.
bool StartsWith(const std::string& text, const std::string& head) {
  return text.size() >= head.size() && text.compare(0, head.size(), head) == 0 &&
         (text.size() == head.size() || text[head.size()] == ' ');
}

// The text after the first `words` words of sql.
std::string Rest(const std::string& sql, size_t words) {
  // Only blanks part the words here, and the remainder keeps its case, quotes and inner blanks:
  // INPUT 'a b.sql' after one word gives 'a b.sql' with its quotes. Too few words give an empty
  // string.
  size_t i = 0;
  for (size_t w = 0; w < words; ++w) {
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    while (i < sql.size() && !std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  }
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  std::string rest = sql.substr(i);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
  return rest;
}

}  // namespace

std::string UpperWords(const std::string& sql, size_t count) {
  std::string words;
  size_t i = 0, taken = 0;
  while (i < sql.size() && taken < count) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n' && sql[i] != '\r') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      // A comment that is never closed takes up the rest of the text.
      i = end == std::string::npos ? sql.size() : end + 2;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      // A word starts with a letter; digits, "_" and "$" can only continue it.
      if (!words.empty()) words += ' ';
      while (i < sql.size() &&
             (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$'))
        words += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
      ++taken;
    } else {
      break;
    }
  }
  // Anything after the words (other than blanks) makes it no bare command.
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  // The marker keeps exact comparisons honest: "QUIT 5" read for three words gives "QUIT ...",
  // which is not "QUIT". Once count words are read nothing is added, so "SET SQL DIALECT 3" gives
  // just its three words.
  if (taken < count && i < sql.size()) words += " ...";
  return words;
}

TScriptCommand ClassifyScriptCommand(const std::string& sql) {
  using K = TScriptCommand::TKind;
  TScriptCommand command;
  const std::string head = UpperWords(sql, 3);
  // QUIT and EXIT must stand alone, so these compare the whole head rather than its start; with
  // more behind them they fall through to SQL.
  if (head == "QUIT") return {K::kQuit, "QUIT", "", 0, ""};
  if (head == "EXIT") return {K::kExit, "EXIT", "", 0, ""};
  if (StartsWith(head, "SET SQL DIALECT")) {
    const std::string number = Rest(sql, 3);
    command = {K::kDialect, "SET SQL DIALECT", "", std::atoi(number.c_str()), ""};
    // The length test catches what atoi lets through: "3x" converts to 3 but has two characters. A
    // missing number or a letter converts to 0 and fails the range.
    if (number.size() != 1 || command.Number < 1 || command.Number > 3)
      return {K::kRefused, "SET SQL DIALECT", "", 0, "it takes 1, 2 or 3"};
    return command;
  }
  if (StartsWith(head, "SET AUTODDL") || StartsWith(head, "SET AUTO"))
    return {K::kIgnored, "SET AUTODDL", "", 0,
            "DDL is committed with the statement, or with the transaction (--no-autocommit)"};
  const std::string first = UpperWords(sql, 1);
  if (first == "INPUT") {
    std::string file = Rest(sql, 1);
    // Only a matching pair of quotes is removed. The size test keeps a lone quote from counting as
    // both ends, and '' becomes empty and is refused below.
    if (file.size() >= 2 && (file.front() == '\'' || file.front() == '"') &&
        file.back() == file.front())
      file = file.substr(1, file.size() - 2);
    if (file.empty()) return {K::kRefused, "INPUT", "", 0, "it needs a file name"};
    return {K::kInput, "INPUT", file, 0, ""};
  }
  for (const TRefusal& refusal : kRefused) {
    if (!StartsWith(head, refusal.Words)) continue;
    if (refusal.Note == nullptr) break;  // SQL after all
    // The name reported is the table's, so "SET PLAN ON" is refused as "SET PLAN".
    return {K::kRefused, refusal.Words, "", 0, refusal.Note};
  }
  // Still the default kSql here, since each branch that sets another kind has returned.
  return command;
}

// The session drops its cached tree on true, before the statement runs, so a needless true costs
// only another read while a missed verb would leave stale lists.
bool ChangesMetadata(const std::string& sql) {
  const std::string verb = UpperWords(sql, 1);
  for (const char* ddl :
       {"CREATE", "ALTER", "DROP", "RECREATE", "DECLARE", "COMMENT", "GRANT", "REVOKE"})
    if (verb == ddl) return true;
  return false;
}

// The session's own savepoint would not outlive a COMMIT, and its later RELEASE would then name
// nothing. Variants such as COMMIT RETAIN arrive here because the session handles only the plain
// forms itself.
bool HandlesTransaction(const std::string& sql) {
  const std::string verb = UpperWords(sql, 1);
  for (const char* control : {"SAVEPOINT", "RELEASE", "ROLLBACK", "COMMIT"})
    if (verb == control) return true;
  // SET needs its second word, since other SQL such as SET STATISTICS starts with it too; options
  // after TRANSACTION are not read and do not disturb the comparison.
  return UpperWords(sql, 2) == "SET TRANSACTION";
}

}  // namespace quz::sql
