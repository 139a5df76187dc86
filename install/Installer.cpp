// The installer's dialogue and its edits of the dbExpress files. Profile-file
// editing is IniFile's, registry access the Registry's, path mapping the
// caller's; this file holds only what the installer itself decides.
#include "Installer.h"

#include <istream>
#include <memory>
#include <ostream>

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

void InstallStep(Dialogue& dialogue, const std::string& selection, const std::string& password,
                 IniFile& drivers, IniFile& connections) {
  for (char digit : selection) {
    const TDriverInfo& driver = kDrivers[digit - '0'];
    if (drivers.ReadInteger(kInstalledDrivers, driver.Name, 0) == 1) {
      dialogue.Line(std::string(driver.Name) + " already installed");
      continue;
    }
    WriteDriverEntries(driver, password, drivers, connections);
    // Each driver is on disk before it is reported.
    drivers.Save();
    connections.Save();
    dialogue.Line(std::string(driver.Name) + " installed");
  }
  dialogue.Line();
}

void UninstallDialogue(Dialogue& dialogue, const TIdeVersion& version, IniFile& drivers,
                       IniFile& connections) {
  if (!dialogue.Ask(std::string("Uninstall Quz DBExpress Driver from ") + version.Name +
                    " [Y/N]")) {
    return;
  }
  for (const TDriverInfo& driver : kDrivers) {
    drivers.DeleteKey(kInstalledDrivers, driver.Name);
    drivers.EraseSection(driver.Name);
    connections.EraseSection(std::string(driver.Name) + " Connection");
    drivers.Save();
    connections.Save();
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
  dialogue.Line(kBanner);
  if (!uninstall) dialogue.Line("Run Install /u for uninstall");
  dialogue.Line();

  try {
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
        UninstallDialogue(dialogue, version, *drivers, *connections);
      } else if (dialogue.Ask(std::string("Install Quz DBExpress Driver for ") + version.Name +
                              " [Y/N]")) {
        std::string selection = dialogue.Selection();
        InstallStep(dialogue, selection, password, *drivers, *connections);
      }
    }
  } catch (const Exception& e) {
    console.out.flush();
    console.err << e.Message() << '\n';
    return 1;
  }

  std::string enter;
  dialogue.ReadLine(enter);
  return 0;
}

InstallerCommandLine ParseInstallerCommandLine(const std::vector<std::string>& argv,
                                               const char* password_variable) {
  InstallerCommandLine result;
  std::optional<std::string> password;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    auto take = [&](const std::string& option, auto&& store) {
      if (arg == option) {
        if (i + 1 >= argv.size()) {
          result.error = option + " needs a value";
        } else {
          store(argv[++i]);
        }
        return true;
      }
      if (arg.rfind(option + "=", 0) == 0) {
        store(arg.substr(option.size() + 1));
        return true;
      }
      return false;
    };
    if (take("--password", [&](const std::string& v) { password = v; })) continue;
    if (take("--prefix", [&](const std::string& v) { result.prefix = v; })) continue;
    result.args.push_back(arg);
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
