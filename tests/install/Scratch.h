// Scratch folders and whole-file helpers for the installer and cleaner tests,
// plus the dbExpress files as a freshly installed IDE ships them (other
// drivers' entries that every run must leave alone).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quz::testing {

// Gives a test a directory of its own that disappears with the object, and moves whole files in
// and out of it as strings. Reading and writing are both binary, so the CRLF texts below can be
// compared byte for byte.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quz-install-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable
    // string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same directory a second time, perhaps while the other object still
  // uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates missing parent folders and replaces any earlier content.
inline void Spit(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
}

inline const std::string kStockDrivers =
    "[Installed Drivers]\r\n"
    "DB2=1\r\n"
    "Interbase=1\r\n"
    "MySQL=1\r\n"
    "\r\n"
    "[DB2]\r\n"
    "GetDriverFunc=getSQLDriverDB2\r\n"
    "LibraryName=dbexpdb2.dll\r\n"
    "VendorLib=db2cli.dll\r\n"
    "\r\n"
    "; stock InterBase driver\r\n"
    "[Interbase]\r\n"
    "GetDriverFunc=getSQLDriverINTERBASE\r\n"
    "LibraryName=dbexpint.dll\r\n"
    "VendorLib=gds32.dll\r\n"
    "Password=masterkey\r\n"
    "\r\n"
    "[MySQL]\r\n"
    "GetDriverFunc=getSQLDriverMYSQL\r\n"
    "LibraryName=dbexpmysql.dll\r\n";

// Each DriverName here matches a section in kStockDrivers.
inline const std::string kStockConnections =
    "[DB2Connection]\r\n"
    "DriverName=DB2\r\n"
    "Database=DBNAME\r\n"
    "\r\n"
    "[IBConnection]\r\n"
    "DriverName=Interbase\r\n"
    "Database=database.gdb\r\n"
    "Password=masterkey\r\n";

}  // namespace quz::testing
