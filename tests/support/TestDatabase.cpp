// isql-fb as the fixtures' script runner. isql is the platform's own tool, so
// a fixture never depends on the library under test to build its data.
#include "TestDatabase.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "Exception.h"

namespace quz::test {

namespace {

// Feeds SQL to isql through scratch files and turns its exit status and output into results or
// exceptions. RunIsql does the work and only reports; RunScript and Query add the failure checks.
// A TestDatabase first makes its folder, then has CreateDatabaseFile run a CREATE DATABASE script
// without a database argument, and afterwards passes its own path with each script. Scratch names
// join the process id and an atomic counter, as in "script-4711-0.sql", so threads and forked
// processes sharing the folder do not collide.
std::string ScratchFile(std::string_view stem) {
  static std::atomic<unsigned> counter{0};
  const FirebirdHome& home = PrepareFirebirdEnvironment();
  return home.TempDir + "/" + std::string(stem) + "-" + std::to_string(getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".sql";
}

}  // namespace

// Doubles each single quote so that the text cannot end the literal early; empty text gives ''.
std::string SqlQuote(std::string_view text) {
  std::string result = "'";
  for (char c : text) {
    if (c == '\'') result += '\'';
    result += c;
  }
  result += '\'';
  return result;
}

ProcessResult RunIsql(const std::string& database, std::string_view script,
                      const IsqlOptions& options) {
  PrepareFirebirdEnvironment();
  const std::string file = ScratchFile("script");
  WriteTextFile(file, script);
  // -b stops at the first error, -m merges error messages into the normal output, and -i names the
  // script file.
  std::vector<std::string> argv{IsqlProgram(), "-q", "-b", "-m", "-i", file};
  EnvOverrides env;
  // An empty user leaves an inherited ISC_USER in force. The password is set even when empty, so
  // an inherited ISC_PASSWORD never reaches isql.
  if (!options.User.empty()) env.emplace_back("ISC_USER", options.User);
  // isql reads ISC_PASSWORD when no -password is given; keep it off argv.
  env.emplace_back("ISC_PASSWORD", options.Password);
  if (!options.CharacterSet.empty()) {
    argv.push_back("-ch");
    argv.push_back(options.CharacterSet);
  }
  if (!options.Role.empty()) {
    argv.push_back("-r");
    argv.push_back(options.Role);
  }
  if (options.Dialect != 0) {
    argv.push_back("-s");
    argv.push_back(std::to_string(options.Dialect));
  }
  // The database is a positional argument and follows the options; it is left out when the script
  // creates or attaches by itself.
  if (!database.empty()) argv.push_back(database);
  ProcessResult result = RunProcess(argv, env);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return result;
}

void RunScript(const std::string& database, std::string_view script, const IsqlOptions& options) {
  const ProcessResult result = RunIsql(database, script, options);
  // isql can exit 0 after a failed statement when the failure came before
  // bail took hold (connection errors); its messages say "Statement failed".
  if (result.ExitCode != 0 || result.TimedOut ||
      result.Output.find("Statement failed") != std::string::npos) {
    throw Exception("isql failed on " + (database.empty() ? std::string("<script>") : database) +
                    " (exit " + std::to_string(result.ExitCode) + "):\n" + result.Output);
  }
}

void CreateDatabaseFile(const std::string& path, const DatabaseOptions& options) {
  // The dialect has to be set before CREATE DATABASE, because the new database takes it from the
  // connection that creates it.
  std::string script = "SET SQL DIALECT " + std::to_string(options.Dialect) + ";\n";
  script += "CREATE DATABASE " + SqlQuote(path) + " PAGE_SIZE " + std::to_string(options.PageSize);
  if (!options.CharacterSet.empty()) script += " DEFAULT CHARACTER SET " + options.CharacterSet;
  script += ";\nCOMMIT;\n";
  // No database is named here, as the file does not exist until the script has run.
  RunScript("", script);
  if (!std::filesystem::exists(path)) throw Exception("isql created no database at " + path);
}

TestDatabase::TestDatabase(const DatabaseOptions& options, std::string_view file_name)
    : dir_("quz-db"), path_(dir_.File(file_name)), options_(options) {
  CreateDatabaseFile(path_, options_);
}

void TestDatabase::Run(std::string_view script, const IsqlOptions& options) const {
  RunScript(path_, script, options);
}

std::string TestDatabase::Query(std::string_view script, const IsqlOptions& options) const {
  const ProcessResult result = RunIsql(path_, script, options);
  if (result.ExitCode != 0 || result.Output.find("Statement failed") != std::string::npos) {
    throw Exception("isql failed on " + path_ + ":\n" + result.Output);
  }
  return result.Output;
}

std::vector<std::string> TestDatabase::QueryColumn(std::string_view select,
                                                   const IsqlOptions& options) const {
  // Without headings, the output holds just the values and blank lines, which the loop below
  // drops.
  std::string script = "SET HEADING OFF;\n";
  script += select;
  script += ";\n";
  const std::string out = Query(script, options);
  std::vector<std::string> rows;
  size_t start = 0;
  // The bound includes out.size() so that a last line without a newline is still read. For "A\n"
  // the passes start at 0 and 2: the first yields "A", the second an empty line that is dropped,
  // and start becomes 3, which ends the loop.
  while (start <= out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) {
      const size_t last = line.find_last_not_of(" \t\r");
      rows.push_back(line.substr(first, last - first + 1));
    }
    start = end + 1;
  }
  return rows;
}

}  // namespace quz::test
