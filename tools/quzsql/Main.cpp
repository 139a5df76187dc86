// quzsql's main: reads the command line, checks every file it names before
// touching the database, creates the database when asked, connects through
// the driver, runs the work in order and the prompt, and turns the outcome
// into the exit status (0 done, 1 a statement or the connection failed, 2 a
// bad option or input).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "ConnectionConfig.h"
#include "CreateDatabase.h"
#include "Interrupt.h"
#include "LineAssembler.h"
#include "Pager.h"
#include "SavedTree.h"
#include "ScriptCommands.h"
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

// A statement ready to run, with where it came from for messages. A QUIT or
// EXIT in a script ends the run there.
struct TPlanned {
  enum class TStop { kNone, kQuit, kExit };
  std::string Sql;
  std::string Where;
  TStop Stop = TStop::kNone;
};

// INPUT may nest this deep; deeper is taken for a script that inputs itself.
constexpr int kDeepestInput = 16;

// The statements of a script, each INPUT replaced by the statements of the
// file it names (read now, so that a missing file stops the run before it
// starts), a QUIT or EXIT ending the script.
std::vector<TPlanned> PlanScript(const std::string& text, const std::string& origin,
                                 int depth = 0) {
  std::vector<TPlanned> planned;
  try {
    for (const TScriptStatement& s : SplitScript(text)) {
      const std::string where = origin + ":" + std::to_string(s.Line);
      const TScriptCommand command = ClassifyScriptCommand(s.Text);
      using K = TScriptCommand::TKind;
      if (command.Kind == K::kInput) {
        if (depth >= kDeepestInput)
          throw EUsageError(where + ": INPUT nested more than " + std::to_string(kDeepestInput) +
                            " deep (does the script input itself?)");
        std::string inner;
        try {
          inner = ReadFileText(command.Argument);
        } catch (const EUsageError& e) {
          throw EUsageError(where + ": INPUT: " + e.Message());
        }
        for (TPlanned& p : PlanScript(inner, command.Argument, depth + 1)) {
          planned.push_back(std::move(p));
          if (planned.back().Stop != TPlanned::TStop::kNone) return planned;
        }
        continue;
      }
      if (command.Kind == K::kQuit || command.Kind == K::kExit) {
        planned.push_back(
            {"", where,
             command.Kind == K::kQuit ? TPlanned::TStop::kQuit : TPlanned::TStop::kExit});
        return planned;
      }
      planned.push_back({s.Text, where});
    }
  } catch (const EScriptError& e) {
    throw EUsageError(origin + ":" + std::to_string(e.Line()) + ": " + e.Message());
  }
  return planned;
}

// Runs planned statements; false when one failed (the run stops there
// unless failures are passed over). A QUIT or EXIT sets stop.
bool RunPlanned(TSession& session, const TToolOptions& options,
                const std::vector<TPlanned>& statements, TPlanned::TStop& stop) {
  bool ok = true;
  for (const TPlanned& s : statements) {
    if (s.Stop != TPlanned::TStop::kNone) {
      stop = s.Stop;
      break;
    }
    ok = session.Run(s.Sql, s.Where) && ok;
    if (session.OutputBroken() || (!ok && !options.ContinueOnError)) break;
  }
  return ok;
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

// Whether long results go through a pager, and which: standard output is a
// terminal and -P was not given (\pager at the prompt changes it). Scripts
// are never paged.
struct TPaging {
  bool On = false;
  std::vector<std::string> Command;
};

// Pages standard output while the result lives, when paging is on and there
// is a pager to run.
std::unique_ptr<TPagedOutput> Paged(const TPaging& paging) {
  if (!paging.On || paging.Command.empty()) return nullptr;
  const int rows = TerminalRows();
  if (rows <= 1) return nullptr;
  // The line of the next prompt stays on the screen.
  return std::make_unique<TPagedOutput>(std::cout, paging.Command, rows - 1, TerminalColumns(),
                                        std::cerr);
}

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// The prompt's backslash commands. Returns false when the command failed;
// sets quit for \q.
bool RunBackslash(TSession& session, const std::string& line, const std::string& database,
                  TPaging& paging, bool& quit) {
  std::istringstream words(line.substr(1));
  std::string command, argument;
  words >> command;
  std::getline(words >> std::ws, argument);
  argument = Trimmed(argument);
  using K = TMetaRequest::TKind;
  if (command == "q") {
    quit = true;
    return true;
  }
  if (command == "?") {
    std::cout << UsageText().substr(UsageText().find("Interactive commands"));
    return true;
  }
  if (command == "format" || command == "x") {
    try {
      if (command == "x")
        session.SetFormat(session.Format() == TOutputFormat::kVertical ? TOutputFormat::kTable
                                                                       : TOutputFormat::kVertical);
      else
        session.SetFormat(ParseOutputFormat(argument));
      if (command == "x")
        std::cerr << "quzsql: "
                  << (session.Format() == TOutputFormat::kVertical ? "one column per line"
                                                                   : "table")
                  << "\n";
    } catch (const Exception& e) {
      std::cerr << "quzsql: " << MessageLines(e.Message()) << "\n";
      return false;
    }
    return true;
  }
  if (command == "pager") {
    if (!argument.empty() && argument != "on" && argument != "off") {
      std::cerr << "quzsql: \\pager takes on or off, not \"" << argument << "\"\n";
      return false;
    }
    paging.On = argument.empty() ? !paging.On : argument == "on";
    if (paging.On && paging.Command.empty()) paging.Command = DefaultPagerCommand(std::cerr);
    std::cerr << "quzsql: "
              << (!paging.On               ? "results are not paged"
                  : paging.Command.empty() ? "no pager to run (PAGER names none, no less on PATH)"
                  : isatty(STDOUT_FILENO) != 1 ? "standard output is no terminal: nothing is paged"
                                               : "long results go through the pager")
              << "\n";
    return true;
  }
  if (command == "commit") return session.Commit();
  if (command == "rollback") {
    session.Refresh();
    return session.Rollback();
  }
  if (command == "refresh") {
    session.Refresh();
    return true;
  }
  if (command == "reconnect") return session.Reconnect();
  if (command == "ddl") {
    try {
      const std::string ddl =
          IsqlScript(TreeDDL(*ReadTree(session.Connection(), database, session.Dialect())));
      if (argument.empty()) {
        std::cout << ddl << std::flush;
      } else {
        std::ofstream out(argument, std::ios::binary);
        out << ddl;
        out.close();
        if (!out) throw EToolError("cannot write " + argument);
      }
    } catch (const Exception& e) {
      std::cerr << "quzsql: " << MessageLines(e.Message()) << "\n";
      return false;
    }
    return true;
  }
  if (command == "dt") return session.ListObjects(TObjectList::kTables);
  if (command == "dv") return session.ListObjects(TObjectList::kViews);
  if (command == "df") return session.ListObjects(TObjectList::kProcedures);
  if (command == "di") return session.ListObjects(TObjectList::kIndices, argument);
  if (command == "dS") return session.ListMetadata({K::kSystemTables, ""});
  if (command == "d" && argument.empty()) return session.ListObjects(TObjectList::kTables);
  if ((command == "d" || command == "dp") && !argument.empty()) return session.Describe(argument);
  if (command == "d+" && !argument.empty()) {
    // The driver's own rows, codes and all.
    const std::string name = ObjectName(argument);
    bool ok = session.ListMetadata({K::kColumns, name});
    return session.ListMetadata({K::kIndices, name}) && ok;
  }
  if (command == "dp+" && !argument.empty())
    return session.ListMetadata({K::kProcParams, ObjectName(argument)});
  std::cerr << "quzsql: unknown command \\" << command
            << (argument.empty() && (command == "dp" || command == "d+" || command == "dp+")
                    ? " without a name"
                    : "")
            << " (\\? lists them)\n";
  return false;
}

// The prompt on a terminal, or the lines of standard input that is no
// terminal (a script, with the prompt's backslash commands). Sets stop for
// QUIT and EXIT. On standard input that is no terminal, input the run cannot
// use (a marker without a value, a failing INPUT, the input ending inside a
// statement) stops the run with badInput set, as -f FILE refuses it; a
// statement that was not given then has nothing to run.
bool RunInteractive(TSession& session, const TToolOptions& options, const std::string& database,
                    TPaging& paging, TPlanned::TStop& stop, bool& badInput) {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  std::string history;
  if (const char* home = std::getenv("HOME"); terminal && home != nullptr && *home != '\0')
    history = std::string(home) + "/.quzsql_history";
  std::unique_ptr<TLineReader> reader;
  if (terminal) {
    reader = std::make_unique<TLineReader>(history, isatty(STDOUT_FILENO) == 1 ? stdout : stderr);
    std::cerr << "quzsql: connected to " << database << ". \\? lists the commands, \\q ends.\n";
    reader->SetCompletionWords(session.CompletionNames());
  }
  TLineAssembler assembler;
  bool ok = true;
  int lineNumber = 0, startLine = 1;
  for (;;) {
    std::optional<std::string> line;
    if (terminal) {
      line = reader->ReadLine(assembler.Pending() ? "CON> " : "SQL> ");
      if (reader->Interrupted()) {
        assembler = TLineAssembler();  // the unfinished statement goes too
        continue;
      }
    } else {
      std::string text;
      if (std::getline(std::cin, text)) line = text;
    }
    if (!line) break;
    ++lineNumber;
    if (!assembler.Pending()) startLine = lineNumber;
    const std::string where = terminal ? "" : "<stdin>:" + std::to_string(startLine);
    const std::string trimmed = Trimmed(*line);
    // \q ends even an unfinished statement; other commands wait for it.
    if (!trimmed.empty() && trimmed[0] == '\\' && (!assembler.Pending() || trimmed == "\\q")) {
      if (terminal) reader->AddHistory(trimmed);
      bool quit = false;
      bool done = false;
      {
        const auto paged = terminal ? Paged(paging) : nullptr;
        done = RunBackslash(session, trimmed, database, paging, quit);
      }
      if (quit) return ok;
      if (!terminal && !done && !options.ContinueOnError) return false;
      ok = done && ok;
      if (terminal && (trimmed == "\\refresh" || trimmed == "\\reconnect"))
        reader->SetCompletionWords(session.CompletionNames());
      if (session.OutputBroken()) return false;
      continue;
    }
    for (const std::string& statement : assembler.Add(*line)) {
      // The whole statement, all its lines, is one history entry.
      if (terminal) reader->AddHistory(statement + assembler.Terminator());
      const TScriptCommand command = ClassifyScriptCommand(statement);
      bool done = true;
      if (command.Kind == TScriptCommand::TKind::kQuit ||
          command.Kind == TScriptCommand::TKind::kExit) {
        stop = command.Kind == TScriptCommand::TKind::kQuit ? TPlanned::TStop::kQuit
                                                            : TPlanned::TStop::kExit;
        return ok;
      }
      if (command.Kind == TScriptCommand::TKind::kInput) {
        try {
          const auto planned = PlanScript(ReadFileText(command.Argument), command.Argument);
          done = RunPlanned(session, options, planned, stop);
          if (stop != TPlanned::TStop::kNone) return done && ok;
        } catch (const EUsageError& e) {
          std::cerr << "quzsql: " << (where.empty() ? "" : where + ": ")
                    << "INPUT: " << MessageLines(e.Message()) << "\n";
          done = false;
          if (!terminal && !options.ContinueOnError) badInput = true;
        }
      } else {
        if (!terminal && !options.ContinueOnError) {
          // A marker without a value is refused before the server sees the
          // statement, as a script's is before the run.
          try {
            BindMarkers(ScanMarkers(statement), options.Params);
          } catch (const EUsageError& e) {
            std::cerr << "quzsql: " << where << ": " << MessageLines(e.Message()) << "\n";
            badInput = true;
            return false;
          }
        }
        const auto paged = terminal ? Paged(paging) : nullptr;
        done = session.Run(statement, where);
      }
      ok = done && ok;
      if (session.OutputBroken()) return false;
      if (!terminal && !done && !options.ContinueOnError) return false;
      if (terminal && ChangesMetadata(statement))
        reader->SetCompletionWords(session.CompletionNames());
    }
  }
  if (!terminal && assembler.Pending()) {
    // The last statement may end without its terminator, as in a script.
    for (const std::string& statement : assembler.Add(assembler.Terminator()))
      ok = session.Run(statement, "<stdin>:" + std::to_string(startLine)) && ok;
    if (assembler.Pending()) {
      std::cerr << "quzsql: <stdin>:" << startLine
                << ": the input ends inside a statement, string or comment\n";
      ok = false;
      badInput = true;
    }
  }
  return ok;
}

int RunConnected(const TToolOptions& options, const TConnectionSettings& settings,
                 const std::vector<std::vector<TPlanned>>& work, TPaging& paging);

// The last of the output reaches its file or pipe; false (said on standard
// error) when it cannot.
bool FlushedOutput() {
  std::cout.flush();
  if (std::cout) return true;
  std::cerr << "quzsql: cannot write the output: " << std::strerror(errno) << "\n";
  return false;
}

int Run(int argc, char** argv) {
  InstallInterruptHandler();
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
      std::cout << IsqlScript(TreeDDL(*LoadSavedTree(*options.PrintTreeFile))) << std::flush;
      if (!std::cout)
        throw EToolError(std::string("cannot write the output: ") + std::strerror(errno));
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
        size_t count = 0;
        try {
          count = SplitScript(item.Text).size();
        } catch (const EScriptError& e) {
          throw EUsageError("-e: " + e.Message());
        }
        if (count > 1)
          throw EUsageError("-e takes one statement; \"" + item.Text.substr(0, 40) +
                            (item.Text.size() > 40 ? "..." : "") + "\" holds " +
                            std::to_string(count) +
                            " (give -e once for each, or put them in a script for -f)");
        work.push_back({{item.Text, "-e"}});
      } else {
        if (item.Text == "-") {
          if (stdinUsed) throw EUsageError("standard input can be read as a script only once");
          stdinUsed = true;
        }
        work.push_back(
            PlanScript(ReadFileText(item.Text), item.Text == "-" ? "<stdin>" : item.Text));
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

  TPaging paging;
  paging.On = options.Pager && isatty(STDOUT_FILENO) == 1;
  if (paging.On) paging.Command = DefaultPagerCommand(std::cerr);
  // The progress line on standard error would be drawn over the pager's
  // screen; a fetch long enough to show it is paged anyway.
  if (paging.On && !paging.Command.empty()) options.Progress = false;
  return RunConnected(options, settings, work, paging);
}

int RunConnected(const TToolOptions& options, const TConnectionSettings& settings,
                 const std::vector<std::vector<TPlanned>>& work, TPaging& paging) {
  TSession session(options, std::cout, std::cerr);
  std::string password;
  try {
    password = Password(options.Connection, settings);
    if (options.CreateDatabase) {
      TCreateRequest request{settings.ClientLibrary, settings.Database, settings.User,   password,
                             settings.CharSet,       options.PageSize,  settings.Dialect};
      CreateDatabase(request);
      if (!options.Quiet) std::cerr << "quzsql: created " << settings.Database << "\n";
    }
    session.Connect(settings, password);
  } catch (const Exception& e) {
    std::cerr << "quzsql: " << WithHints(e.Message(), password.empty()) << "\n";
    return kExitFailed;
  }

  bool ok = true;
  TPlanned::TStop stop = TPlanned::TStop::kNone;
  for (const auto& statements : work) {
    // A statement of -e is paged; a script never is.
    const bool single = statements.size() == 1 && statements.front().Where == "-e";
    const auto paged = single ? Paged(paging) : nullptr;
    ok = RunPlanned(session, options, statements, stop) && ok;
    if (stop != TPlanned::TStop::kNone || session.OutputBroken()) break;
    if (!ok && !options.ContinueOnError) break;
  }
  if (stop != TPlanned::TStop::kNone || session.OutputBroken()) {
    // QUIT and EXIT end the run where they stand; EXIT keeps what was done.
    ok = session.Finish(stop == TPlanned::TStop::kExit && !session.OutputBroken()) && ok;
    return ok && !session.OutputBroken() && FlushedOutput() ? kExitOk : kExitFailed;
  }
  if (ok || options.ContinueOnError)
    for (const TMetaRequest& request : options.Meta) {
      const auto paged = Paged(paging);
      ok = session.ListMetadata(request) && ok;
    }
  if ((ok || options.ContinueOnError) && (options.DdlFile || options.SaveTreeFile)) {
    try {
      const auto tree = ReadTree(session.Connection(), settings.Database, settings.Dialect);
      if (options.DdlFile) {
        const std::string ddl = IsqlScript(TreeDDL(*tree));
        if (*options.DdlFile == "-") {
          std::cout << ddl << std::flush;
          if (!std::cout) throw EToolError("cannot write the output");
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
  TPlanned::TStop promptStop = TPlanned::TStop::kNone;
  bool badInput = false;
  if (!stopped && options.WantsPrompt()) {
    // No exception may end the program here: the session is still to be
    // finished, and an uncaught one would abort without a word.
    try {
      ok = RunInteractive(session, options, settings.Database, paging, promptStop, badInput) && ok;
    } catch (const EUsageError& e) {
      std::cerr << "quzsql: " << MessageLines(e.Message()) << "\n";
      ok = false;
      badInput = true;
    } catch (const std::exception& e) {
      std::cerr << "quzsql: " << MessageLines(e.what()) << "\n";
      ok = false;
    }
  }
  // Input refused at the prompt's standard input keeps nothing of its run.
  const bool commit =
      !stopped && !badInput && promptStop != TPlanned::TStop::kQuit && !session.OutputBroken();
  ok = session.Finish(commit) && ok;
  ok = FlushedOutput() && ok;
  if (badInput) return kExitUsage;
  return ok && !session.OutputBroken() ? kExitOk : kExitFailed;
}

}  // namespace

// The last frame: an error no inner frame expected still ends the program
// with its message and the failure status, never with an abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const quz::sql::EUsageError& e) {
    std::cerr << "quzsql: " << quz::sql::MessageLines(e.Message()) << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "quzsql: " << quz::sql::MessageLines(e.what()) << "\n";
    return kExitFailed;
  }
}
