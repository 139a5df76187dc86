// Parsing quzsql's command line. Long options take "--name VALUE" or
// "--name=VALUE"; short ones "-x VALUE". The one bare argument is the
// database.
#include "ToolOptions.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <map>

namespace quz::sql {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for a negative value other than
// EOF, and bytes above 127 are negative where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Both bounds are inclusive. std::from_chars skips no blanks and takes no plus sign, so " 3" and
// "+3" are refused, as is an empty text. Digits that overflow an int set ec, and in "3x" ptr stops
// before end, so only a text that is a number as a whole gets through.
int ParseNumber(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < low || value > high)
    throw EUsageError(option + " needs a number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not \"" + text + "\"");
  return value;
}

}  // namespace

// 0 is a real level here, so callers must test whether the optional holds a value and not whether
// the number is zero.
std::optional<int> ParseIsolation(const std::string& name) {
  const std::string n = Lower(name);
  if (n == "readcommited" || n == "readcommitted" || n == "read-committed") return 0;
  if (n == "repeatableread" || n == "repeatable-read") return 1;
  if (n == "dirtyread" || n == "dirty-read") return 2;
  return std::nullopt;
}

// The test is whether a file name was given, not whether it has any text, so "--print-tree=" also
// counts as printing a tree.
bool TToolOptions::NeedsConnection() const { return !PrintTreeFile && !Help && !Version; }

// Parameters alone are no work: "-p A=1 db" still opens the prompt, with the binding kept in
// Params. NeedsConnection comes first, so --help or --print-tree suppresses the prompt even when
// -i is given.
bool TToolOptions::WantsPrompt() const {
  return NeedsConnection() && (Interactive || (Work.empty() && Meta.empty() && !DdlFile &&
                                               !SaveTreeFile && !CreateDatabase));
}

// Each argument is reduced to a long option name and perhaps a value, then looked up in the tables
// below, so "-e" and "--execute" run the same handler. Single settings are overwritten when an
// option is repeated, while lists such as Work, Params and DriverDirs grow. Rules that involve
// several options wait until the loop has ended, because options may come in any order.
TToolOptions ParseCommandLine(const std::vector<std::string>& args) {
  TToolOptions o;
  // This is a reference into o, so what the handlers store through it is part of the returned
  // record. The handlers hold references to locals and must not outlive this call.
  TConnectionArgs& c = o.Connection;
  using Handler = std::function<void(const std::string& name, const std::string& value)>;
  // Options that take a value, by every name they go by.
  const std::map<std::string, Handler> withValue = {
      {"connection", [&](auto&, auto& v) { c.ConnectionName = v; }},
      {"connection-file", [&](auto&, auto& v) { c.ConnectionFile = v; }},
      {"driver-file", [&](auto&, auto& v) { c.DriverFile = v; }},
      {"driver-dir", [&](auto&, auto& v) { c.DriverDirs.push_back(v); }},
      {"driver", [&](auto&, auto& v) { c.Driver = v; }},
      {"client-lib", [&](auto&, auto& v) { c.ClientLibrary = v; }},
      {"database", [&](auto&, auto& v) { c.Database = v; }},
      {"user", [&](auto&, auto& v) { c.User = v; }},
      {"role", [&](auto&, auto& v) { c.Role = v; }},
      {"charset", [&](auto&, auto& v) { c.CharSet = v; }},
      {"dialect", [&](auto& n, auto& v) { c.Dialect = ParseNumber(n, v, 1, 3); }},
      {"isolation",
       [&](auto& n, auto& v) {
         // The check below asks whether a level was found; read-committed is 0 and passes. Dialect
         // and Isolation both stay unset unless their option is given, which keeps "not given"
         // apart from any level.
         c.Isolation = ParseIsolation(v);
         if (!c.Isolation)
           throw EUsageError(n + " is read-committed, repeatable-read or dirty-read, not \"" + v +
                             "\"");
       }},
      {"password-env",
       [&](auto& n, auto& v) {
         // An empty value can arrive as "--password-env=" or as an empty argument. It is refused
         // here because it would replace the default variable name with nothing.
         if (v.empty()) throw EUsageError(n + " needs the name of a variable");
         c.PasswordVariable = v;
       }},
      {"execute",
       [&](auto&, auto& v) {
         // SQL texts and scripts share one list so that their order on the command line survives:
         // "-e A -f b.sql -e C" becomes three items in just that order.
         o.Work.push_back({TWorkItem::TKind::kSql, v});
       }},
      {"file",
       [&](auto&, auto& v) {
         o.Work.push_back({TWorkItem::TKind::kScript, v});
       }},
      {"param", [&](auto&, auto& v) { o.Params.push_back(ParseParamBinding(v)); }},
      {"param-null", [&](auto&, auto& v) { o.Params.push_back(NullParamBinding(v)); }},
      {"page-size",
       [&](auto& n, auto& v) {
         // The lower bound keeps an accepted size from ever being 0, which the check after the
         // loop relies on to mean that the option was not given.
         o.PageSize = ParseNumber(n, v, 1024, 32768);
         // A power of two has a single bit set, and subtracting one clears it and sets all the
         // bits below: 4096 & 4095 is 0. For 3000 the result is 2992, so it is refused although it
         // lies within the range.
         if ((o.PageSize & (o.PageSize - 1)) != 0)
           throw EUsageError(n + " must be a power of two from 1024 to 32768");
       }},
      {"format", [&](auto&, auto& v) { o.Format = ParseOutputFormat(v); }},
      {"null", [&](auto&, auto& v) { o.FormatOptions.NullText = v; }},
      {"columns",
       [&](auto&, auto& v) {
         // Requests with a name and those without go into the same list, so "--tables --columns T"
         // keeps its order.
         o.Meta.push_back({TMetaRequest::TKind::kColumns, v});
       }},
      {"indices",
       [&](auto&, auto& v) {
         o.Meta.push_back({TMetaRequest::TKind::kIndices, v});
       }},
      {"proc-params",
       [&](auto&, auto& v) {
         o.Meta.push_back({TMetaRequest::TKind::kProcParams, v});
       }},
      {"ddl", [&](auto&, auto& v) { o.DdlFile = v; }},
      {"save-tree", [&](auto&, auto& v) { o.SaveTreeFile = v; }},
      {"print-tree", [&](auto&, auto& v) { o.PrintTreeFile = v; }},
  };
  // Options that stand alone. Opposite pairs write the same field, so the later one wins: "--wait
  // --no-wait" leaves WaitOnLocks false. With neither of them the field stays unset, which is
  // different from false.
  const std::map<std::string, std::function<void()>> flags = {
      {"password-prompt", [&] { c.PasswordPrompt = true; }},
      {"wait", [&] { c.WaitOnLocks = true; }},
      {"no-wait", [&] { c.WaitOnLocks = false; }},
      {"commit-retain", [&] { c.CommitRetain = true; }},
      {"no-commit-retain", [&] { c.CommitRetain = false; }},
      {"create", [&] { o.CreateDatabase = true; }},
      {"autocommit", [&] { o.Autocommit = true; }},
      {"no-autocommit", [&] { o.Autocommit = false; }},
      {"continue-on-error", [&] { o.ContinueOnError = true; }},
      {"interactive", [&] { o.Interactive = true; }},
      {"blobs", [&] { o.FormatOptions.BinaryBlobs = true; }},
      {"quiet", [&] { o.Quiet = true; }},
      {"no-progress", [&] { o.Progress = false; }},
      {"no-pager", [&] { o.Pager = false; }},
      {"tables",
       [&] {
         o.Meta.push_back({TMetaRequest::TKind::kTables, ""});
       }},
      {"system-tables",
       [&] {
         o.Meta.push_back({TMetaRequest::TKind::kSystemTables, ""});
       }},
      {"views",
       [&] {
         o.Meta.push_back({TMetaRequest::TKind::kViews, ""});
       }},
      {"procedures",
       [&] {
         o.Meta.push_back({TMetaRequest::TKind::kProcedures, ""});
       }},
      {"help", [&] { o.Help = true; }},
      {"version", [&] { o.Version = true; }},
  };
  // Every short letter stands for a long name, which must be a key of one of the two tables above;
  // a name found in neither ends as an unknown option. Whether a letter takes a value follows from
  // the table its long name is in.
  const std::map<char, std::string> shortNames = {
      {'c', "connection"}, {'D', "driver"}, {'L', "client-lib"},      {'d', "database"},
      {'u', "user"},       {'r', "role"},   {'e', "execute"},         {'f', "file"},
      {'p', "param"},      {'F', "format"}, {'W', "password-prompt"}, {'i', "interactive"},
      {'q', "quiet"},      {'h', "help"},   {'P', "no-pager"}};

  // Set by the first "--". From then on each argument is taken as the database, even one that
  // begins with a dash.
  bool positionalOnly = false;
  // The index is also moved inside the loop, when an option takes the following argument as its
  // value.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name;
    // An optional and not a plain string, because an empty value is a value: "--null=" sets an
    // empty null text, while "--null" takes the next argument.
    std::optional<std::string> inlineValue;
    if (!positionalOnly && arg == "--") {
      positionalOnly = true;
      continue;
    }
    if (!positionalOnly && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      name = arg.substr(2);
      // Only the first equals sign separates, so "--param=A=x=y" gives the name "param" and the
      // value "A=x=y". The value has to be copied out before name is cut short.
      const size_t eq = name.find('=');
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
    } else if (!positionalOnly && arg.size() >= 2 && arg[0] == '-') {
      // A lone "-" is too short to reach this branch and is taken as the database argument.
      auto it = shortNames.find(arg[1]);
      if (it == shortNames.end()) throw EUsageError("unknown option " + arg + " (see --help)");
      name = it->second;
      // Whatever follows the letter is its value, unchanged: "-Fcsv" gives "csv", and "-F=csv"
      // gives "=csv". Letters cannot be bundled: "-qi" is -q with the value "i", which is refused
      // because -q takes none.
      if (arg.size() > 2) inlineValue = arg.substr(2);
    } else {
      // --database and -d fill the same field, so a bare argument after either of them is refused
      // as a second database.
      if (c.Database) throw EUsageError("more than one database given: \"" + arg + "\"");
      c.Database = arg;
      continue;
    }
    // The option as the user typed it but without an attached value, for messages: "--format=csv"
    // is shown as "--format" and "-Fcsv" as "-F".
    const std::string shown = arg.compare(0, 2, "--") == 0 ? "--" + name : arg.substr(0, 2);
    if (auto f = flags.find(name); f != flags.end()) {
      if (inlineValue) throw EUsageError(shown + " takes no value");
      f->second();
    } else if (auto h = withValue.find(name); h != withValue.end()) {
      std::string value;
      if (inlineValue) {
        value = *inlineValue;
      } else {
        // The next argument is taken whatever it looks like, so "-f -" works and a value may begin
        // with a dash. It also means that "--dialect --wait" hands "--wait" to ParseNumber, which
        // refuses it.
        if (i + 1 >= args.size()) throw EUsageError(shown + " needs a value");
        value = args[++i];
      }
      // The handler gets the typed form of the option, so a bad "--dialect 9" is reported as
      // "--dialect needs a number from 1 to 3".
      h->second(shown, value);
    } else {
      throw EUsageError("unknown option " + shown + " (see --help)");
    }
  }
  // Placed after the loop so that the conflict is found whichever option came first. Interactive
  // is not among the conditions: with --print-tree it is accepted, and WantsPrompt then answers
  // false.
  if (o.PrintTreeFile && (o.DdlFile || o.SaveTreeFile || !o.Work.empty() || !o.Meta.empty()))
    throw EUsageError("--print-tree reads a saved file and runs nothing else");
  if (o.PageSize != 0 && !o.CreateDatabase) throw EUsageError("--page-size goes with --create");
  return o;
}

// A raw string, so quotes, backslashes and line breaks appear just as typed; the text must not
// contain a closing parenthesis directly followed by a double quote, which would end it. Option
// names, ranges and defaults are written out here separately from the parser's tables, so a change
// there needs one here too.
std::string UsageText() {
  return R"(Usage: quzsql [OPTION]... [DATABASE]
A command-line SQL tool over a Quz dbExpress driver build.

Connecting (by name from a dbExpress connection file, or by options):
  -c, --connection NAME     a section of the connection file, e.g.
                            "Quz Interbase65 Connection"
      --connection-file F   the connection file (default $QUZ_CONNECTION_FILE,
                            else ./dbxconnections.ini)
      --driver-file F       the driver file (default $QUZ_DRIVER_FILE, else
                            dbxdrivers.ini beside the connection file)
  -D, --driver LIB          driver build: a path, a file name such as
                            "dbexpQuzint65.dll", or a level's name (default
                            dbexpQuzint65; IB7 and IB71 need an InterBase
                            7.1 client: on Firebird, -L libquzclient71.so)
      --driver-dir DIR      where to look for driver builds (repeatable)
  -L, --client-lib LIB      client library (default libfbclient.so.2;
                            "GDS32.DLL" and "fbclient.dll" mean it too)
  -d, --database DB         a file path (embedded) or host[/port]:path
  -u, --user NAME           (default $ISC_USER, else SYSDBA)
  -r, --role NAME
      --charset NAME        connection character set
      --dialect N           SQL dialect 1..3 (default 3)
      --isolation LEVEL     read-committed, repeatable-read or dirty-read
      --wait, --no-wait     wait on locks (default wait)
      --commit-retain       commit retaining
      --password-env VAR    read the password from VAR (default QUZ_PASSWORD)
  -W, --password-prompt     ask for the password (no echo)
      --create              create the database first (an empty one)
      --page-size N         page size of the created database

Work (in the order given; with none, the interactive prompt):
  -e, --execute SQL         run SQL (one statement)
  -f, --file SCRIPT         run a script ("-" reads standard input)
  -p, --param NAME=VALUE    value of parameter :NAME (or of the N-th "?")
      --param-null NAME     parameter NAME is null
      --no-autocommit       one transaction; COMMIT and ROLLBACK end it
      --continue-on-error   go on after a failing statement
  -i, --interactive         the prompt after the other work

Metadata:
      --tables, --system-tables, --views, --procedures
      --columns TABLE, --indices TABLE, --proc-params PROCEDURE
      --ddl FILE            the whole-database DDL script ("-": standard output)
      --save-tree FILE      save the metadata tree (byte-stream form)
      --print-tree FILE     print the DDL of a saved tree (no connection)

Output:
  -F, --format FMT          table (default), csv, json (JSON lines) or vertical
      --null TEXT           how the table shows a null (default <null>)
      --blobs               binary blobs in hexadecimal instead of their size
  -q, --quiet               no row counts and times
      --no-progress         no fetch progress on the terminal
  -P, --no-pager            no pager for long results on the terminal (the
                            pager: $PAGER, else less -FRX; PAGER= turns it
                            off too; scripts and pipes are never paged)

Interactive commands: \dt \dv \df \d NAME \di [TABLE] (lists, read again
  after DDL; \refresh), \d+ NAME \dp+ PROCEDURE \dS (the driver's raw rows),
  \x (one column per line), \ddl [FILE] \format FMT \pager [on|off]
  \commit \rollback \reconnect \q; and COMMIT, ROLLBACK, INPUT file, QUIT,
  EXIT.

The password is never shown. Exit status: 0 success, 1 a statement or
connection failed, 2 a bad option or input.
)";
}

}  // namespace quz::sql
