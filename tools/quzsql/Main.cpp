// quzsql's main: reads the command line, checks every file it names before
// touching the database, creates the database when asked, connects through
// the driver, runs the work in order and the prompt, and turns the outcome
// into the exit status (0 done, 1 a statement or the connection failed, 2 a
// bad option or input).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ConnectionConfig.h"
#include "CreateDatabase.h"
#include "LineAssembler.h"
#include "SavedTree.h"
#include "Session.h"
#include "Terminal.h"
#include "ToolError.h"
#include "ToolOptions.h"
#include "TreeReader.h"
#include "XoQuzScript.h"

namespace {

using namespace quz;
using namespace quz::sql;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string ProgramDir() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

std::string ReadFileText(const std::string& path) {
  if (path == "-") {
    std::ostringstream text;
    text << std::cin.rdbuf();
    return text.str();
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw EUsageError("script " + path + " does not exist or is not a file");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw EUsageError("cannot read script " + path);
  return text.str();
}

// A statement ready to run, with where it came from for messages.
struct TPlanned {
  std::string Sql;
  std::string Where;
};

std::vector<TPlanned> SplitChecked(const std::string& text, const std::string& origin) {
  std::vector<TPlanned> planned;
  try {
    for (const TScriptStatement& s : SplitScript(text))
      planned.push_back({s.Text, origin + ":" + std::to_string(s.Line)});
  } catch (const EScriptError& e) {
    throw EUsageError(origin + ":" + std::to_string(e.Line()) + ": " + e.Message());
  }
  return planned;
}

void CheckWritableTarget(const std::string& path) {
  if (path == "-") return;
  const auto parent = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (!parent.empty() && !std::filesystem::is_directory(parent, error))
    throw EUsageError("folder " + parent.string() + " of " + path + " does not exist");
}

std::string Password(const TConnectionArgs& args, const TConnectionSettings& settings) {
  if (args.PasswordPrompt) return ReadPassword("Password for " + settings.User + ": ");
  if (const char* env = std::getenv(args.PasswordVariable.c_str()); env != nullptr) return env;
  return settings.FilePassword.value_or("");
}

bool RunInteractive(TSession& session, const TToolOptions& options, const std::string& database) {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  if (!terminal) {
    // Standard input that is no terminal is a script.
    const std::string text = ReadFileText("-");
    bool ok = true;
    for (const TPlanned& s : SplitChecked(text, "<stdin>")) {
      ok = session.Run(s.Sql, s.Where) && ok;
      if (!ok && !options.ContinueOnError) break;
    }
    return ok;
  }
  std::string history;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    history = std::string(home) + "/.quzsql_history";
  TLineReader reader(history);
  std::cout << "quzsql: connected to " << database << ". \\? lists the commands, \\q ends.\n";
  TLineAssembler assembler;
  bool ok = true;
  for (;;) {
    const auto line = reader.ReadLine(assembler.Pending() ? "CON> " : "SQL> ");
    if (!line) break;
    if (!assembler.Pending() && !line->empty() && (*line)[0] == '\\') {
      reader.AddHistory(*line);
      std::istringstream words(line->substr(1));
      std::string command, argument;
      words >> command;
      std::getline(words >> std::ws, argument);
      TMetaRequest request;
      using K = TMetaRequest::TKind;
      if (command == "q") break;
      if (command == "?") {
        std::cout << UsageText().substr(UsageText().find("Interactive commands"));
        continue;
      }
      if (command == "format") {
        try {
          session.SetFormat(ParseOutputFormat(argument));
        } catch (const Exception& e) {
          std::cerr << "quzsql: " << MessageLines(e.Message()) << "\n";
        }
        continue;
      }
      if (command == "commit") {
        ok = session.Commit() && ok;
        continue;
      }
      if (command == "rollback") {
        ok = session.Rollback() && ok;
        continue;
      }
      if (command == "ddl") {
        try {
          const std::string ddl =
              TreeDDL(*ReadTree(session.Connection(), database, session.Dialect()));
          if (argument.empty()) {
            std::cout << ddl;
          } else {
            std::ofstream out(argument, std::ios::binary);
            out << ddl;
            if (!out) throw EToolError("cannot write " + argument);
          }
        } catch (const Exception& e) {
          std::cerr << "quzsql: " << MessageLines(e.Message()) << "\n";
          ok = false;
        }
        continue;
      }
      if (command == "dt")
        request = {K::kTables, ""};
      else if (command == "dS")
        request = {K::kSystemTables, ""};
      else if (command == "dv")
        request = {K::kViews, ""};
      else if (command == "d" && !argument.empty())
        request = {K::kColumns, argument};
      else if (command == "d")
        request = {K::kTables, ""};
      else if (command == "di" && !argument.empty())
        request = {K::kIndices, argument};
      else if (command == "df")
        request = {K::kProcedures, ""};
      else if (command == "dp" && !argument.empty())
        request = {K::kProcParams, argument};
      else {
        std::cerr << "quzsql: unknown command \\" << command << " (\\? lists them)\n";
        continue;
      }
      ok = session.ListMetadata(request) && ok;
      continue;
    }
    for (const std::string& statement : assembler.Add(*line)) {
      reader.AddHistory(statement + assembler.Terminator());
      ok = session.Run(statement) && ok;
    }
  }
  return ok;
}

int RunConnected(const TToolOptions& options, const TConnectionSettings& settings,
                 const std::vector<std::vector<TPlanned>>& work);

int Run(int argc, char** argv) {
  TToolOptions options;
  try {
    options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUsageError& e) {
    std::cerr << "quzsql: " << MessageLines(e.Message()) << "\n";
    return kExitUsage;
  }
  if (options.Help) {
    std::cout << UsageText();
    return kExitOk;
  }
  if (options.Version) {
    std::cout << "quzsql 1.0\n";
    return kExitOk;
  }
  if (options.PrintTreeFile) {
    try {
      std::cout << TreeDDL(*LoadSavedTree(*options.PrintTreeFile));
      return kExitOk;
    } catch (const Exception& e) {
      std::cerr << "quzsql: " << MessageLines(e.Message()) << "\n";
      return kExitFailed;
    }
  }

  // Everything that can be checked is checked before anything is done.
  TConnectionSettings settings;
  std::vector<std::vector<TPlanned>> work;
  try {
    settings = ResolveConnection(options.Connection,
                                 DefaultLibrarySearch(options.Connection.DriverDirs, ProgramDir()));
    bool stdinUsed = false;
    for (const TWorkItem& item : options.Work) {
      if (item.Kind == TWorkItem::TKind::kSql) {
        work.push_back({{item.Text, "-e"}});
      } else {
        if (item.Text == "-") {
          if (stdinUsed) throw EUsageError("standard input can be read as a script only once");
          stdinUsed = true;
        }
        work.push_back(
            SplitChecked(ReadFileText(item.Text), item.Text == "-" ? "<stdin>" : item.Text));
      }
    }
    // A marker without a value stops the run before it starts, unless
    // failing statements are to be passed over: then it fails on its own.
    if (!options.ContinueOnError)
      for (const auto& statements : work)
        for (const TPlanned& s : statements) {
          try {
            BindMarkers(ScanMarkers(s.Sql), options.Params);
          } catch (const EUsageError& e) {
            throw EUsageError(s.Where + ": " + e.Message());
          }
        }
    if (options.DdlFile) CheckWritableTarget(*options.DdlFile);
    if (options.SaveTreeFile) CheckWritableTarget(*options.SaveTreeFile);
  } catch (const EUsageError& e) {
    std::cerr << "quzsql: " << MessageLines(e.Message()) << "\n";
    return kExitUsage;
  }

  return RunConnected(options, settings, work);
}

int RunConnected(const TToolOptions& options, const TConnectionSettings& settings,
                 const std::vector<std::vector<TPlanned>>& work) {
  TSession session(options, std::cout, std::cerr);
  try {
    const std::string password = Password(options.Connection, settings);
    if (options.CreateDatabase) {
      TCreateRequest request{settings.ClientLibrary, settings.Database, settings.User,   password,
                             settings.CharSet,       options.PageSize,  settings.Dialect};
      CreateDatabase(request);
      if (!options.Quiet) std::cerr << "quzsql: created " << settings.Database << "\n";
    }
    session.Connect(settings, password);
  } catch (const Exception& e) {
    std::cerr << "quzsql: " << MessageLines(e.Message()) << "\n";
    return kExitFailed;
  }

  bool ok = true;
  for (const auto& statements : work) {
    for (const TPlanned& s : statements) {
      ok = session.Run(s.Sql, s.Where) && ok;
      if (!ok && !options.ContinueOnError) break;
    }
    if (!ok && !options.ContinueOnError) break;
  }
  if (ok || options.ContinueOnError)
    for (const TMetaRequest& request : options.Meta) ok = session.ListMetadata(request) && ok;
  if ((ok || options.ContinueOnError) && (options.DdlFile || options.SaveTreeFile)) {
    try {
      const auto tree = ReadTree(session.Connection(), settings.Database, settings.Dialect);
      if (options.DdlFile) {
        const std::string ddl = TreeDDL(*tree);
        if (*options.DdlFile == "-") {
          std::cout << ddl << std::flush;
        } else {
          std::ofstream out(*options.DdlFile, std::ios::binary | std::ios::trunc);
          out << ddl;
          out.close();
          if (!out) throw EToolError("cannot write " + *options.DdlFile);
        }
      }
      if (options.SaveTreeFile) SaveTree(*tree, *options.SaveTreeFile);
    } catch (const Exception& e) {
      std::cerr << "quzsql: " << MessageLines(e.Message()) << "\n";
      ok = false;
    }
  }
  // An open transaction is committed unless the run stopped at a failure;
  // with failures passed over, and at the prompt, what ran after them stands.
  const bool stopped = !ok && !options.ContinueOnError;
  if (!stopped && options.WantsPrompt())
    ok = RunInteractive(session, options, settings.Database) && ok;
  ok = session.Finish(!stopped) && ok;
  return ok ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
