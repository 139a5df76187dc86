// libFuzzer target for quzsql's connection files (tools/quzsql/
// ConnectionConfig). Two ways in, picked by the first byte:
// - any connection file and driver file text, and any connection name: the
//   settings resolve or the tool's usage error says why; nothing else;
// - settings written into a connection file and its driver file with the
//   profile editor (as the installer writes them): they resolve to exactly
//   what was written.
// The files live in a folder of this process below $TMPDIR (or /tmp),
// removed at exit.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConnectionConfig.h"
#include "DbxInterfaces.h"
#include "IniFile.h"
#include "ToolError.h"

namespace {

namespace fs = std::filesystem;
using namespace quz::sql;

[[noreturn]] void Finding() { std::abort(); }

struct TScratch {
  fs::path Folder;
  TScratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quz-fuzz-connfile-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Folder = pattern;
  }
  ~TScratch() {
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
};

const TScratch& Scratch() {
  static const TScratch scratch;
  return scratch;
}

void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
}

// The NUL-separated fields of the input; missing ones are empty.
std::vector<std::string> Fields(std::string_view rest, size_t count) {
  std::vector<std::string> fields;
  while (fields.size() + 1 < count) {
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    fields.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  fields.emplace_back(rest);
  fields.resize(count);
  return fields;
}

// A value the profile editor keeps as it is: one line, no blanks around it,
// not wrapped in quotes. (A NUL is refused by the editor itself; such values
// end at the EIniFileException below. corpus-connfile/connfile-nul-in-value
// once found the editor writing one into a file that reading then refused.)
bool Storable(const std::string& value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                         value.back() == '\t'))
    return false;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return false;
  return true;
}

TConnectionArgs Args(const std::string& name, const fs::path& connections,
                     const fs::path& drivers) {
  TConnectionArgs args;
  args.ConnectionName = name;
  args.ConnectionFile = connections.string();
  args.DriverFile = drivers.string();
  return args;
}

void Plain(std::string_view rest) {
  const std::vector<std::string> fields = Fields(rest, 3);
  const fs::path connections = Scratch().Folder / "plain-connections.ini";
  const fs::path drivers = Scratch().Folder / "plain-drivers.ini";
  WriteFile(connections, fields[1]);
  WriteFile(drivers, fields[2]);
  try {
    const TConnectionSettings s = ResolveConnection(Args(fields[0], connections, drivers), {});
    if (s.Database.empty() || s.Dialect < 1 || s.Dialect > 3 || s.Isolation < 0 ||
        s.Isolation > 2 || s.DriverLibrary.empty() || s.ClientLibrary.empty())
      Finding();
    ConnectionOptions(s);
  } catch (const EUsageError&) {
  }
}

void Written(uint8_t flags, std::string_view rest) {
  // section, driver section, database, user, password, role, character set
  const std::vector<std::string> f = Fields(rest, 7);
  for (const std::string& value : f)
    if (!Storable(value)) return;
  const fs::path connections = Scratch().Folder / "written-connections.ini";
  const fs::path drivers = Scratch().Folder / "written-drivers.ini";
  std::error_code ignored;
  fs::remove(connections, ignored);
  fs::remove(drivers, ignored);

  static constexpr const char* kIsolations[] = {"ReadCommited", "RepeatableRead", "DirtyRead"};
  const int dialect = flags % 3 + 1;
  const int isolation = (flags / 3) % 3;
  const bool wait = (flags & 0x20) != 0;
  const bool retain = (flags & 0x40) != 0;
  const bool with_password = (flags & 0x80) != 0;
  try {
    quz::IniFile driver_file(drivers);
    driver_file.WriteString(f[1], "LibraryName", "dbexpQuzint71.dll");
    driver_file.WriteString(f[1], "GetDriverFunc", quz::kDriverExportName);
    driver_file.WriteString(f[1], "VendorLib", "fbclient.dll");
    driver_file.WriteString(f[1], "SQLDialect", "1");  // the connection's own wins
    driver_file.Save();
    quz::IniFile connection_file(connections);
    connection_file.WriteString(f[0], "DriverName", f[1]);
    connection_file.WriteString(f[0], "Database", f[2]);
    connection_file.WriteString(f[0], "User_Name", f[3]);
    if (with_password) connection_file.WriteString(f[0], "Password", f[4]);
    connection_file.WriteString(f[0], "RoleName", f[5]);
    connection_file.WriteString(f[0], "ServerCharSet", f[6]);
    connection_file.WriteString(f[0], "SQLDialect", std::to_string(dialect));
    connection_file.WriteString(f[0], "Interbase TransIsolation", kIsolations[isolation]);
    connection_file.WriteString(f[0], "WaitOnLocks", wait ? "True" : "False");
    connection_file.WriteString(f[0], "CommitRetain", retain ? "True" : "False");
    connection_file.Save();
  } catch (const quz::EIniFileException&) {
    return;  // a section name the profile format cannot hold
  }

  TConnectionSettings s;
  try {
    s = ResolveConnection(Args(f[0], connections, drivers), {});
  } catch (const EUsageError& e) {
    // Only the two refusals a well-written file can earn: no driver name,
    // no database.
    if (!f[1].empty() && !f[2].empty()) {
      std::fprintf(stderr, "refused: %s\n", e.what());
      Finding();
    }
    return;
  }
  if (f[1].empty() || f[2].empty()) Finding();
  const char* env_user = std::getenv("ISC_USER");
  const std::string default_user = env_user != nullptr && *env_user != '\0' ? env_user : "SYSDBA";
  if (s.Database != f[2] || s.User != (f[3].empty() ? default_user : f[3]) || s.Role != f[5] ||
      s.CharSet != f[6] || s.Dialect != dialect || s.Isolation != isolation ||
      s.WaitOnLocks != wait || s.CommitRetain != retain)
    Finding();
  if (with_password ? s.FilePassword != f[4] : s.FilePassword.has_value()) Finding();
  if (s.DriverLibrary != "libdbexpQuzint71.so" || s.ClientLibrary != "libfbclient.so.2") Finding();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] & 1)
    Written(data[1], rest);
  else
    Plain(rest);
  return 0;
}
