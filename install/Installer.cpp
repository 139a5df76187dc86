// The installer's dialogue and its edits of the dbExpress files. Profile-file
// editing is IniFile's, registry access the Registry's, path mapping the
// caller's; this file holds only what the installer itself decides.
#include "Installer.h"

#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>

#include "IniFile.h"

namespace quz {

const TIdeVersion kIdeVersions[3] = {
    {"Delphi 7", "\\SOFTWARE\\Borland\\DBExpress"},
    {"Borland Developer Studio 2005", "\\SOFTWARE\\Borland\\BDS\\DBExpress"},
    {"Borland Developer Studio 2006", "\\SOFTWARE\\Borland\\BDS\\4.0\\DBExpress"},
};

const TDriverInfo kDrivers[8] = {
    {0, "Quz Interbase6", "dbexpQuzint6.dll", "GDS32.DLL", ".ib"},
    {1, "Quz Interbase65", "dbexpQuzint65.dll", "GDS32.DLL", ".ib"},
    {2, "Quz Interbase7", "dbexpQuzint7.dll", "GDS32.DLL", ".ib"},
    {3, "Quz Interbase71", "dbexpQuzint71.dll", "GDS32.DLL", ".ib"},
    {4, "Quz FireBird102", "dbexpQuzfire102.dll", "GDS32.DLL", ".fdb"},
    {5, "Quz FireBird103", "dbexpQuzfire103.dll", "GDS32.DLL", ".fdb"},
    {6, "Quz FireBird15", "dbexpQuzfire15.dll", "fbclient.dll", ".fdb"},
    {7, "Quz Yaffil", "dbexpQuzyaffil.dll", "GDS32.DLL", ".gdb"},
};

namespace {

constexpr const char* kBanner =
    "Install/Uninstall Quz DBExpress Drivers, extended by the Quz project";
constexpr const char* kInstalledDrivers = "Installed Drivers";
constexpr const char* kDriverFileValue = "Driver Registry File";
constexpr const char* kConnectionFileValue = "Connection Registry File";
// A console line is read into a 255-character string; the rest is dropped.
constexpr size_t kLongestSelection = 255;

class Dialogue {
 public:
  Dialogue(const InstallerConsole& console) : in_(console.in), out_(console.out) {}

  void Line(const std::string& text = std::string()) { out_ << text << '\n'; }

  // False at the end of the input.
  bool ReadLine(std::string& line) {
    out_.flush();
    if (!std::getline(in_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  // Only an answer starting with y or Y is yes; an empty line, anything else
  // and the end of the input are no.
  bool Ask(const std::string& question) {
    Line(question);
    std::string answer;
    return ReadLine(answer) && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
  }

  // The driver menu. Returns the digits typed, or an empty text when the input
  // ends before a usable selection (nothing is installed then).
  std::string Selection() {
    Line();
    for (const TDriverInfo& driver : kDrivers) {
      Line(std::to_string(driver.Number) + " - " + driver.Name);
    }
    Line();
    Line("Type numbers of drivers to be installed, without spaces and press ENTER");
    Line(std::string("Example: 06 (to install ") + kDrivers[0].Name + " and " + kDrivers[6].Name +
         " driver): ");
    std::string line;
    while (ReadLine(line)) {
      if (line.size() > kLongestSelection) line.resize(kLongestSelection);
      if (line.empty()) continue;
      if (line.find_first_not_of("0123456789") != std::string::npos) {
        Line("Sequence must have only numbers digits");
        continue;
      }
      // Digits past the table would name no driver at all; ask again rather
      // than install something that is not there.
      size_t beyond = line.find_first_not_of("01234567");
      if (beyond != std::string::npos) {
        Line(std::string("There is no driver number ") + line[beyond]);
        continue;
      }
      return line;
    }
    return std::string();
  }

 private:
  std::istream& in_;
  std::ostream& out_;
};

void WriteDriverEntries(const TDriverInfo& d, const std::string& password, IniFile& drivers,
                        IniFile& connections) {
  std::string database = std::string("database") + d.DatabaseExtension;
  drivers.WriteInteger(kInstalledDrivers, d.Name, 1);
  drivers.WriteString(d.Name, "GetDriverFunc", "getSQLDriverINTERBASE");
  drivers.WriteString(d.Name, "LibraryName", d.LibraryName);
  drivers.WriteString(d.Name, "VendorLib", d.VendorLib);
  drivers.WriteInteger(d.Name, "BlobSize", -1);
  drivers.WriteString(d.Name, "CommitRetain", "False");
  drivers.WriteString(d.Name, "Database", database);
  drivers.WriteString(d.Name, "ErrorResourceFile", "");
  drivers.WriteString(d.Name, "LocaleCode", "0000");
  drivers.WriteString(d.Name, "Password", password);
  drivers.WriteString(d.Name, "RoleName", "RoleName");
  drivers.WriteString(d.Name, "ServerCharSet", "");
  drivers.WriteInteger(d.Name, "SQLDialect", 3);
  drivers.WriteString(d.Name, "Interbase TransIsolation", "ReadCommited");
  drivers.WriteString(d.Name, "User_Name", "SYSDBA");
  drivers.WriteString(d.Name, "WaitOnLocks", "True");

  std::string section = std::string(d.Name) + " Connection";
  connections.WriteInteger(section, "BlobSize", -1);
  connections.WriteString(section, "CommitRetain", "False");
  connections.WriteString(section, "Database", database);
  connections.WriteString(section, "DriverName", d.Name);
  connections.WriteString(section, "ErrorResourceFile", "");
  connections.WriteString(section, "LocaleCode", "0000");
  connections.WriteString(section, "Password", password);
  connections.WriteString(section, "RoleName", "RoleName");
  connections.WriteString(section, "ServerCharSet", "");
  connections.WriteInteger(section, "SQLDialect", 3);
  connections.WriteString(section, "Interbase TransIsolation", "ReadCommited");
  connections.WriteString(section, "User_Name", "SYSDBA");
  connections.WriteString(section, "WaitOnLocks", "True");
}

// The bytes of a file as it is on disk, to put it back; none when it does
// not exist.
std::optional<std::string> FileBytes(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) throw EIniFileException("Unable to read " + path.string());
  return bytes.str();
}

// Puts a file back as FileBytes found it. Returns false when that failed too.
bool PutBack(const std::filesystem::path& path, const std::optional<std::string>& bytes) {
  std::error_code ec;
  if (!bytes) return std::filesystem::remove(path, ec) || !std::filesystem::exists(path, ec);
  const std::filesystem::path temporary = path.string() + ".quz-restore";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << *bytes;
    out.close();
    if (!out) return false;
  }
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

// Saves a changed file and notes it among the files written.
void SaveNoted(IniFile& file, std::vector<std::filesystem::path>& written) {
  if (!file.Modified()) return;
  file.Save();
  for (const auto& path : written)
    if (path == file.Path()) return;
  written.push_back(file.Path());
}

// Writes both files of a driver or neither: the connection file first, so
// that a driver is marked installed only once its connection is on disk;
// when the driver file then fails, the connection file is put back.
void SaveBoth(IniFile& drivers, IniFile& connections, std::vector<std::filesystem::path>& written) {
  if (&drivers == &connections) {
    SaveNoted(drivers, written);
    return;
  }
  const std::optional<std::string> before = FileBytes(connections.Path());
  const size_t noted = written.size();
  SaveNoted(connections, written);
  try {
    SaveNoted(drivers, written);
  } catch (const Exception& e) {
    const bool restored = PutBack(connections.Path(), before);
    if (restored) written.resize(noted);
    throw EIniFileException(
        e.Message() + (restored
                           ? "; " + connections.Path().string() + " was put back as it was"
                           : "; " + connections.Path().string() + " could not be put back either"));
  }
}

void InstallStep(Dialogue& dialogue, const std::string& selection, const std::string& password,
                 IniFile& drivers, IniFile& connections,
                 std::vector<std::filesystem::path>& written, std::vector<int>& installed) {
  for (char digit : selection) {
    const TDriverInfo& driver = kDrivers[digit - '0'];
    if (drivers.ReadInteger(kInstalledDrivers, driver.Name, 0) == 1) {
      dialogue.Line(std::string(driver.Name) + " already installed");
      installed.push_back(driver.Number);
      continue;
    }
    WriteDriverEntries(driver, password, drivers, connections);
    // Each driver is on disk before it is reported.
    SaveBoth(drivers, connections, written);
    dialogue.Line(std::string(driver.Name) + " installed");
    installed.push_back(driver.Number);
  }
  dialogue.Line();
}

void UninstallDialogue(Dialogue& dialogue, const TIdeVersion& version, IniFile& drivers,
                       IniFile& connections, std::vector<std::filesystem::path>& written) {
  if (!dialogue.Ask(std::string("Uninstall Quz DBExpress Driver from ") + version.Name +
                    " [Y/N]")) {
    return;
  }
  for (const TDriverInfo& driver : kDrivers) {
    drivers.DeleteKey(kInstalledDrivers, driver.Name);
    drivers.EraseSection(driver.Name);
    connections.EraseSection(std::string(driver.Name) + " Connection");
    SaveBoth(drivers, connections, written);
    dialogue.Line(std::string(driver.Name) + " uninstalled");
  }
}

// The path a value names, or nullopt (with a line saying so) when the key has
// no such string value.
std::optional<std::string> FilePathValue(Dialogue& dialogue, const RegistryKey& key,
                                         const char* value, const TIdeVersion& version) {
  std::optional<RegValue> data = key.Read(value);
  if (data && data->IsString() && !data->text.empty()) return data->text;
  dialogue.Line(std::string("No \"") + value + "\" in the registry for " + version.Name +
                ", skipped");
  return std::nullopt;
}

std::shared_ptr<IniFile> OpenProfile(const PathMapper& map, const std::string& registry_path) {
  std::filesystem::path path;
  try {
    path = map(registry_path);
  } catch (const Exception& e) {
    throw EIniFileException("Unable to open " + registry_path + ": " + e.Message());
  }
  return std::make_shared<IniFile>(path);
}

}  // namespace

int RunInstaller(const std::vector<std::string>& args, Registry& registry, const PathMapper& map,
                 const std::string& password, const InstallerConsole& console) {
  bool uninstall = !args.empty() && FoldCase(args[0]) == "/u";
  Dialogue dialogue(console);
  std::vector<std::filesystem::path> written;
  std::vector<int> installed;
  auto report = [&] {
    if (console.report == nullptr) return;
    std::ostream& out = *console.report;
    if (console.find_library) {
      std::vector<int> seen;
      for (int number : installed) {
        bool again = false;
        for (int s : seen) again = again || s == number;
        if (again) continue;
        seen.push_back(number);
        out << LibraryNote(kDrivers[number], console.find_library) << '\n';
      }
    }
    if (written.empty()) {
      out << "No file was changed\n";
    } else {
      out << "Files written:\n";
      for (const auto& path : written) out << "  " << path.string() << '\n';
    }
    out.flush();
  };
  dialogue.Line(kBanner);
  if (!uninstall) dialogue.Line("Run Install /u for uninstall");
  dialogue.Line();

  try {
    // Every registry file the walk may read is read (and a damaged one
    // refused) before the first write, so that a run never installs into one
    // version and then stops at the next version's registry.
    for (const TIdeVersion& version : kIdeVersions) {
      registry.OpenKey(RegRoot::kLocalMachine, version.RegistryKey, false);
      registry.OpenKey(RegRoot::kCurrentUser, version.RegistryKey, false);
    }
    for (const TIdeVersion& version : kIdeVersions) {
      std::unique_ptr<RegistryKey> key =
          registry.OpenKey(RegRoot::kLocalMachine, version.RegistryKey, false);
      if (key) {
        dialogue.Line(std::string("Open Key HKLM\\") + version.RegistryKey);
      } else {
        key = registry.OpenKey(RegRoot::kCurrentUser, version.RegistryKey, false);
        if (!key) continue;
        dialogue.Line(std::string("Open Key HKCU\\") + version.RegistryKey);
      }

      std::optional<std::string> driver_path =
          FilePathValue(dialogue, *key, kDriverFileValue, version);
      if (!driver_path) continue;
      std::optional<std::string> connection_path =
          FilePathValue(dialogue, *key, kConnectionFileValue, version);
      if (!connection_path) continue;
      std::shared_ptr<IniFile> drivers = OpenProfile(map, *driver_path);
      std::shared_ptr<IniFile> connections = OpenProfile(map, *connection_path);
      // Both values may name one file; two editors of it would each refuse
      // the other's write as a change made behind their back.
      std::error_code ec;
      if (std::filesystem::equivalent(drivers->Path(), connections->Path(), ec) ||
          drivers->Path() == connections->Path()) {
        connections = drivers;
      }

      if (uninstall) {
        UninstallDialogue(dialogue, version, *drivers, *connections, written);
      } else if (dialogue.Ask(std::string("Install Quz DBExpress Driver for ") + version.Name +
                              " [Y/N]")) {
        std::string selection = dialogue.Selection();
        InstallStep(dialogue, selection, password, *drivers, *connections, written, installed);
      }
    }
  } catch (const Exception& e) {
    console.out.flush();
    console.err << e.Message() << '\n';
    report();
    return 1;
  }

  std::string enter;
  dialogue.ReadLine(enter);
  report();
  return 0;
}

std::string InstallerUsage() {
  return "Usage: Install [/u] [--prefix DIR] [--ask-password | --password TEXT]\n"
         "Registers the Quz dbExpress driver builds in the dbExpress driver and\n"
         "connection files of each IDE version found in a Wine prefix's registry,\n"
         "asking before each version and which drivers to install.\n"
         "\n"
         "  /u, /U           remove the Quz drivers instead\n"
         "  --prefix DIR     the Wine prefix (default $WINEPREFIX, else ~/.wine)\n"
         "  --ask-password   ask for the password written into the sample entries,\n"
         "                   without showing it as it is typed (from a pipe: the\n"
         "                   first input line; an empty line keeps the default)\n"
         "  --password TEXT  that password on the command line: other users can see\n"
         "                   it in the process list while the program starts, and\n"
         "                   the shell keeps it in its history; prefer --ask-password\n"
         "                   (default: $QUZ_INSTALL_PASSWORD, else plumbline)\n"
         "  --help           this text\n"
         "\n"
         "Exit status: 0 done, 1 a registry or dbExpress file could not be read or\n"
         "written, 2 a bad command line (nothing was touched).\n";
}

std::string NotAWinePrefix(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return dir.string() + " is no folder";
  if (!std::filesystem::exists(dir / "system.reg", ec) &&
      !std::filesystem::exists(dir / "user.reg", ec))
    return dir.string() + " is no Wine prefix (it has no system.reg or user.reg)";
  return std::string();
}

std::string LibraryNote(const TDriverInfo& driver, const LibraryFinder& finder) {
  const std::string name = driver.Name;
  const std::string found = finder ? finder(driver.LibraryName) : std::string();
  if (!found.empty()) {
    std::string note = name + ": this system has its library, " + found;
    if (driver.Number == 2 || driver.Number == 3)
      note += "; it needs an InterBase 7 client (Firebird's client lacks its entry points)";
    return note;
  }
  const std::string served = std::string(kDrivers[1].Name) + " (" + kDrivers[1].LibraryName + ")";
  const bool built =
      driver.Number == 1 || driver.Number == 2 || driver.Number == 3 || driver.Number == 7;
  if (built) return name + ": its library " + driver.LibraryName + " was not found on this system";
  return name + ": this system has no build of " + driver.LibraryName + "; " +
         (driver.Number == 0 ? "InterBase 6 clients are" : "the Firebird client is") +
         " served by the " + served + " build";
}

InstallerCommandLine ParseInstallerCommandLine(const std::vector<std::string>& argv,
                                               const char* password_variable) {
  InstallerCommandLine result;
  std::optional<std::string> password;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // `store` gets the value and where it stands in argv.
    auto take = [&](const std::string& option, auto&& store) {
      if (arg == option) {
        if (i + 1 >= argv.size()) {
          result.error = option + " needs a value";
        } else {
          ++i;
          store(argv[i], InstallerCommandLine::TSecretPlace{i, 0});
        }
        return true;
      }
      if (arg.rfind(option + "=", 0) == 0) {
        store(arg.substr(option.size() + 1),
              InstallerCommandLine::TSecretPlace{i, option.size() + 1});
        return true;
      }
      return false;
    };
    if (take("--password", [&](const std::string& v, InstallerCommandLine::TSecretPlace at) {
          password = v;
          result.secrets.push_back(at);
        })) {
      continue;
    }
    if (arg == "--ask-password") {
      result.ask_password = true;
      continue;
    }
    if (take("--prefix", [&](const std::string& v, InstallerCommandLine::TSecretPlace) {
          result.prefix = v;
        })) {
      continue;
    }
    if (arg == "--help" || arg == "-h" || arg == "-?") {
      result.help = true;
      continue;
    }
    // Only the dialogue's arguments are passed on; a mistyped option would
    // otherwise run the installer on the default prefix.
    if (arg.size() > 1 && arg[0] == '-') {
      if (result.error.empty())
        result.error = "Unknown option " + arg + " (Install --help lists the options)";
      continue;
    }
    result.args.push_back(arg);
  }
  if (result.ask_password && password) {
    result.error = "--ask-password and --password exclude each other";
  }
  if (!password && password_variable != nullptr && *password_variable != '\0') {
    password = password_variable;
  }
  result.password = password.value_or(kDefaultSamplePassword);
  // A line break would end the entry early and start a line of its own in
  // the user's files.
  if (result.password.find_first_of("\r\n") != std::string::npos) {
    result.error = "The sample password must not contain line breaks";
  }
  if (result.prefix && result.prefix->empty()) result.error = "--prefix needs a folder";
  return result;
}

}  // namespace quz
