// Connection files, library names and the option codes they become.
#include "ConnectionConfig.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "DbxInterfaces.h"
#include "IniFile.h"

namespace quz::sql {

namespace {

namespace fs = std::filesystem;

// Works on its own copy, byte by byte. The cast to unsigned char is needed because std::tolower
// has no defined result for a negative char, which a byte above 127 can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The file part of a name written for Windows or for this platform.
std::string BaseName(const std::string& name) {
  // Searching for both separators lets a path from a Windows file be cut here too:
  // "C:\drivers\dbexpQuzint65.dll" gives "dbexpQuzint65.dll". A name without a separator comes
  // back whole.
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool EndsWithDll(const std::string& name) {
  // The length test comes first because size() - 4 would wrap around for a shorter name. A bare
  // ".dll" does not count as a library name.
  return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".dll";
}

// A variable that is set but empty counts as unset, so callers need only test for null before
// falling back.
const char* Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Stem is the file name without prefix or extension. ResolveDriverLibrary compares it with the
// given name and also builds "lib" + Stem + ".so" from it.
struct TKnownDriver {
  const char* Level;
  const char* Stem;
};
constexpr TKnownDriver kDrivers[] = {{"IB65", "dbexpQuzint65"},
                                     {"IB7", "dbexpQuzint7"},
                                     {"IB71", "dbexpQuzint71"},
                                     {"YAFFIL", "dbexpQuzyaffil"}};

// The driver and connection file keys quzsql reads.
constexpr const char* kLibraryName = "LibraryName";
constexpr const char* kVendorLib = "VendorLib";
constexpr const char* kGetDriverFunc = "GetDriverFunc";
constexpr const char* kDriverName = "DriverName";
constexpr const char* kDatabase = "Database";
constexpr const char* kUserName = "User_Name";
constexpr const char* kPassword = "Password";
constexpr const char* kRoleName = "RoleName";
constexpr const char* kServerCharSet = "ServerCharSet";
constexpr const char* kSqlDialect = "SQLDialect";
constexpr const char* kTransIsolation = "Interbase TransIsolation";
constexpr const char* kWaitOnLocks = "WaitOnLocks";
constexpr const char* kCommitRetain = "CommitRetain";

// A connection section over its driver's section: the connection's own value
// when it has the key, else the driver's.
class TLayeredSections {
 public:
  // Both files are held by reference or pointer and must outlive this object. A null `drivers`
  // means there is no driver layer, and then only the connection section is asked.
  TLayeredSections(const IniFile& connections, std::string connection, const IniFile* drivers,
                   std::string driver)
      : connections_(connections),
        connection_(std::move(connection)),
        drivers_(drivers),
        driver_(std::move(driver)) {}

  // The driver's section is asked only when the connection's read gives no value at all; an empty
  // text that was read is returned as it is, and callers test for it. `where` is written only when
  // a value is found.
  std::optional<std::string> Read(const char* key, std::string* where = nullptr) const {
    if (auto v = connections_.Read(connection_, key)) {
      if (where) *where = Where(connections_, connection_, key);
      return v;
    }
    if (drivers_ != nullptr) {
      if (auto v = drivers_->Read(driver_, key)) {
        if (where) *where = Where(*drivers_, driver_, key);
        return v;
      }
    }
    return std::nullopt;
  }

  bool ReadBool(const char* key, bool fallback) const {
    std::string where;
    auto v = Read(key, &where);
    // An empty value counts as not given and yields the fallback, without another look at the
    // driver's section.
    if (!v || v->empty()) return fallback;
    // Letter case is ignored, but no other spelling passes: "TRUE" is accepted, while "1" or "yes"
    // throws with the key, section and file named.
    const std::string l = Lower(*v);
    if (l == "true") return true;
    if (l == "false") return false;
    throw EUsageError(where + " is \"" + *v + "\"; it must be True or False");
  }

  static std::string Where(const IniFile& file, const std::string& section, const char* key) {
    return "key " + std::string(key) + " of section [" + section + "] in " + file.Path().string();
  }

 private:
  const IniFile& connections_;
  std::string connection_;
  const IniFile* drivers_;
  std::string driver_;
};

IniFile ReadProfile(const std::string& path, const char* what) {
  std::error_code error;
  // The error_code overload makes a path that cannot be examined answer false instead of throwing
  // a filesystem exception, so it ends in the same usage error as a missing file.
  if (!fs::is_regular_file(path, error))
    throw EUsageError(std::string(what) + " " + path + " does not exist or is not a file");
  try {
    return IniFile(path);
  } catch (const Exception& e) {
    // Rethrown as EUsageError so that a file that cannot be read is reported in the same way as
    // one that does not exist.
    throw EUsageError(e.Message());
  }
}

}  // namespace

std::vector<TConnectionOption> ConnectionOptions(const TConnectionSettings& s) {
  std::vector<TConnectionOption> options;
  auto text = [&](TSQLConnectionOption code, const std::string& value) {
    if (!value.empty()) options.push_back({code, true, value, 0});
  };
  // Numbers have no "not given" state, so they are sent even when they equal the defaults.
  // Untouched settings produce four options: dialect 3, wait 1, retain 0 and isolation 0.
  auto number = [&](TSQLConnectionOption code, int32_t value) {
    options.push_back({code, false, std::string(), value});
  };
  text(eConnRoleName, s.Role);
  text(eConnServerCharSet, s.CharSet);
  number(eConnSqlDialect, s.Dialect);
  number(eConnWaitOnLocks, s.WaitOnLocks ? 1 : 0);
  number(eConnCommitRetain, s.CommitRetain ? 1 : 0);
  number(eConnTxnIsoLevel, s.Isolation);
  return options;
}

std::string ResolveDriverLibrary(const std::string& name, const TLibrarySearch& search) {
  std::string file;
  for (const TKnownDriver& d : kDrivers)
    if (Lower(name) == Lower(d.Level) || Lower(name) == Lower(d.Stem))
      file = std::string("lib") + d.Stem + ".so";
  // Still empty means the name is neither a level nor a bare stem. What remains is a Windows
  // library name to translate or a name to hand back unchanged.
  if (file.empty()) {
    if (!EndsWithDll(name)) return name;  // a path or a file of this platform
    const std::string base = BaseName(name);
    // EndsWithDll has ensured the four characters being cut. "C:\drivers\DBEXPQUZINT7.DLL" leaves
    // "DBEXPQUZINT7", which matches the IB7 row and becomes "libdbexpQuzint7.so". Only stems are
    // compared here, so "IB7.dll" is refused although "IB7" is accepted.
    const std::string stem = base.substr(0, base.size() - 4);
    for (const TKnownDriver& d : kDrivers)
      if (Lower(stem) == Lower(d.Stem)) file = std::string("lib") + d.Stem + ".so";
    if (file.empty())
      throw EUsageError("driver " + name +
                        " is not one of the builds of this system (dbexpQuzint65, dbexpQuzint7, "
                        "dbexpQuzint71, dbexpQuzyaffil)");
  }
  for (const std::string& dir : search.DriverDirs) {
    std::error_code error;
    const fs::path candidate = fs::path(dir) / file;
    // The order of the folders decides, since the first one holding the file wins. A folder that
    // is missing or cannot be examined is passed over because the error goes into `error`.
    if (fs::is_regular_file(candidate, error)) return candidate.string();
  }
  return file;
}

std::string ResolveClientLibrary(const std::string& name) {
  if (!EndsWithDll(name)) return name;
  const std::string base = Lower(BaseName(name));
  // Only the base name is compared, already in lower case, so the folder written in a Windows file
  // plays no part.
  if (base == "gds32.dll" || base == "fbclient.dll") return "libfbclient.so.2";
  throw EUsageError("client library " + name +
                    " has no counterpart on this platform; give the file with --client-lib "
                    "(Firebird's is libfbclient.so.2)");
}

// Settings are built in layers, each overwriting the one before: built-in defaults and ISC_USER,
// then the named connection's files, then the command line. Library names stay as written until
// the layers are complete.
TConnectionSettings ResolveConnection(const TConnectionArgs& args, const TLibrarySearch& search) {
  TConnectionSettings s;
  // Firebird's client lacks entry points the IB7 and IB71 levels bind, so
  // the default is the IB65 build, the installer's first real driver row.
  s.DriverAsWritten = "dbexpQuzint65";
  s.ClientAsWritten = "libfbclient.so.2";
  s.Origin = "the command line";
  if (const char* user = Getenv("ISC_USER"))
    s.User = user;
  else
    s.User = "SYSDBA";

  // Without a connection name no file is opened, and the settings come from the defaults and the
  // command line alone.
  if (!args.ConnectionName.empty()) {
    std::string connectionPath = args.ConnectionFile;
    if (connectionPath.empty()) {
      const char* env = Getenv("QUZ_CONNECTION_FILE");
      connectionPath = env ? env : "dbxconnections.ini";
    }
    std::string driverPath = args.DriverFile;
    if (driverPath.empty()) {
      const char* env = Getenv("QUZ_DRIVER_FILE");
      // The driver file is looked for beside the connection file. For the plain
      // "dbxconnections.ini" the parent path is empty, which gives "dbxdrivers.ini" in the current
      // directory.
      driverPath = env ? env : (fs::path(connectionPath).parent_path() / "dbxdrivers.ini").string();
    }
    const IniFile connections = ReadProfile(connectionPath, "connection file");
    const std::string& section = args.ConnectionName;
    if (!connections.SectionExists(section))
      throw EUsageError("connection file " + connectionPath + " has no section [" + section + "]");
    s.Origin = "section [" + section + "] of " + connectionPath;
    const std::optional<std::string> driverName = connections.Read(section, kDriverName);
    if (!driverName || driverName->empty())
      throw EUsageError("section [" + section + "] of " + connectionPath + " names no " +
                        kDriverName);

    // The driver file is needed for the library names; a driver given on the
    // command line makes it optional.
    std::optional<IniFile> drivers;
    std::error_code error;
    // A driver file that exists must contain the named section even when the command line gives
    // the driver, because its other keys still serve as defaults.
    if (fs::is_regular_file(driverPath, error)) {
      drivers.emplace(ReadProfile(driverPath, "driver file"));
      if (!drivers->SectionExists(*driverName))
        throw EUsageError("driver file " + driverPath + " has no section [" + *driverName +
                          "] (the DriverName of [" + section + "])");
    } else if (!args.Driver) {
      throw EUsageError("driver file " + driverPath +
                        " does not exist or is not a file; it holds "
                        "section [" +
                        *driverName + "] that [" + section + "] names");
    }
    // `keys` points into `connections` and `drivers`, so neither may be replaced or reset while it
    // is in use.
    const TLayeredSections keys(connections, section, drivers ? &*drivers : nullptr, *driverName);

    // The host looks up one fixed export name, so a section asking for a different one is refused
    // here. A missing or empty key passes.
    if (auto v = keys.Read(kGetDriverFunc); v && !v->empty() && *v != kDriverExportName)
      throw EUsageError("driver [" + *driverName + "] names the export " + *v +
                        "; the builds "
                        "export " +
                        kDriverExportName);
    // An empty library name, client name or user leaves the default standing. Database, role and
    // character set have no default to protect and are copied even when empty.
    if (auto v = keys.Read(kLibraryName); v && !v->empty()) s.DriverAsWritten = *v;
    if (auto v = keys.Read(kVendorLib); v && !v->empty()) s.ClientAsWritten = *v;
    if (auto v = keys.Read(kDatabase)) s.Database = *v;
    if (auto v = keys.Read(kUserName); v && !v->empty()) s.User = *v;
    // Stays an optional so that a missing password key remains distinct from an empty password.
    s.FilePassword = keys.Read(kPassword);
    if (auto v = keys.Read(kRoleName)) s.Role = *v;
    if (auto v = keys.Read(kServerCharSet)) s.CharSet = *v;
    std::string where;
    if (auto v = keys.Read(kSqlDialect, &where); v && !v->empty()) {
      int dialect = 0;
      auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), dialect);
      // from_chars stops at the first character it cannot use, so the end pointer must be checked
      // too: "3x" parses as 3 but stops before the "x" and is refused. A number too large for int
      // is caught through `ec`.
      if (ec != std::errc() || ptr != v->data() + v->size() || dialect < 1 || dialect > 3)
        throw EUsageError(where + " is \"" + *v + "\"; it must be 1, 2 or 3");
      s.Dialect = dialect;
    }
    if (auto v = keys.Read(kTransIsolation, &where); v && !v->empty()) {
      const std::optional<int> level = ParseIsolation(*v);
      if (!level)
        throw EUsageError(where + " is \"" + *v +
                          "\"; it must be ReadCommited, RepeatableRead or DirtyRead");
      s.Isolation = *level;
    }
    // These two assignments always happen, so the fallbacks must equal the member defaults in
    // TConnectionSettings; otherwise naming a connection would change the behaviour by itself.
    s.WaitOnLocks = keys.ReadBool(kWaitOnLocks, true);
    s.CommitRetain = keys.ReadBool(kCommitRetain, false);
  }

  // Presence decides here, not content: an empty role given on the command line clears the file's
  // role, and ConnectionOptions then sends none.
  if (args.Driver) s.DriverAsWritten = *args.Driver;
  if (args.ClientLibrary) s.ClientAsWritten = *args.ClientLibrary;
  if (args.Database) s.Database = *args.Database;
  if (args.User) s.User = *args.User;
  if (args.Role) s.Role = *args.Role;
  if (args.CharSet) s.CharSet = *args.CharSet;
  if (args.Dialect) s.Dialect = *args.Dialect;
  if (args.Isolation) s.Isolation = *args.Isolation;
  if (args.WaitOnLocks) s.WaitOnLocks = *args.WaitOnLocks;
  if (args.CommitRetain) s.CommitRetain = *args.CommitRetain;

  // Checked only after both layers, since either the file or the command line may supply the
  // database.
  if (s.Database.empty())
    throw EUsageError("no database given (a file path, host:path, or a connection's Database)");
  // Resolving last means only the winning names are translated. An unknown ".dll" in the file does
  // no harm when the command line names another library.
  s.DriverLibrary = ResolveDriverLibrary(s.DriverAsWritten, search);
  s.ClientLibrary = ResolveClientLibrary(s.ClientAsWritten);
  return s;
}

TLibrarySearch DefaultLibrarySearch(const std::vector<std::string>& given,
                                    const std::string& program_dir) {
  TLibrarySearch search;
  search.DriverDirs = given;
  // The variable's whole value is taken as one folder; it is not split into a list.
  if (const char* env = Getenv("QUZ_DRIVER_DIR")) search.DriverDirs.emplace_back(env);
  if (!program_dir.empty()) {
    search.DriverDirs.push_back(program_dir);
    // In the build tree the program is tools/quzsql/quzsql and the builds are
    // in driver/.
    search.DriverDirs.push_back((fs::path(program_dir) / ".." / ".." / "driver").string());
    // Fits an installed layout with the program in a sibling of lib: "/usr/bin" gives
    // "/usr/bin/../lib/quz".
    search.DriverDirs.push_back((fs::path(program_dir) / ".." / "lib" / "quz").string());
  }
  return search;
}

}  // namespace quz::sql
