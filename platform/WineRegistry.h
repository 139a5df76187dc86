// The registry of a Wine prefix, read from and written to its text files:
// system.reg holds HKEY_LOCAL_MACHINE, user.reg HKEY_CURRENT_USER. WineRegFile
// is one such file (parse, query, edit, write back with untouched keys byte for
// byte); WineRegistry puts the two behind the Registry interface and refuses to
// write while the prefix's wineserver runs. The format is in docs/wine-registry.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Registry.h"

namespace quz {

class WineRegFile {
 public:
  // Throws ERegistryException naming the line when the text is not a registry
  // file of format version 2, or when its lines end in a lone CR.
  static WineRegFile Parse(std::string_view text);
  std::string Text() const;

  // The prefix architecture from the "#arch=" line: "win32", "win64" or "".
  const std::string& Arch() const { return arch_; }

  // Keys are found case-insensitively by their backslash path.
  bool HasKey(std::string_view path) const;       // the key itself or a key below it
  bool HasOwnEntry(std::string_view path) const;  // the key has its own [..] line
  std::optional<RegValue> Read(std::string_view key, std::string_view name) const;
  std::vector<std::string> ValueNames(std::string_view key) const;
  // Writing into a key without its own [..] line makes one. `now` is the Unix
  // time written as the key's modification time.
  void Write(std::string_view key, std::string_view name, const RegValue& value, int64_t now);
  void CreateKey(std::string_view key, int64_t now);
  bool DeleteValue(std::string_view key, std::string_view name, int64_t now);

  // Value text and key names in the file's escaped form.
  static std::string Escape(std::string_view utf8, char delimiter);
  // Reads an escaped text starting at `pos` up to the unescaped `delimiter`
  // (or to the end when it is 0); `pos` ends past the delimiter. `closed`, when
  // given, tells whether the delimiter was met.
  static std::string Unescape(std::string_view text, size_t& pos, char delimiter,
                              bool* closed = nullptr);
  // One value's line(s), "@=" or "\"name\"=" followed by the data.
  static std::string FormatValue(std::string_view name, const RegValue& value);

 private:
  struct Item {
    enum class Kind { kValue, kTime, kOther, kBlank } kind = Kind::kOther;
    std::string raw;  // the item's line(s), each with its line break; empty once edited
    std::string name;
    RegValue value;
  };
  struct Key {
    std::string path;  // unescaped, as spelt in the file
    std::string header;
    std::vector<Item> items;
    bool dirty = false;
    bool fresh = false;
    int64_t mtime = 0;
  };

  Key* Find(std::string_view path);
  const Key* Find(std::string_view path) const;
  Key& FindOrCreate(std::string_view path, int64_t now);

  std::string preamble_;
  std::string arch_;
  std::vector<Key> keys_;
};

struct WineRegistryOptions {
  std::filesystem::path prefix;
  // Where wineserver keeps its per-prefix directory (".wine-<uid>/server-<dev>-<inode>").
  std::filesystem::path server_root = "/tmp";
  // Show HKEY_LOCAL_MACHINE\Software as a 32-bit program sees it on a 64-bit
  // prefix (below Software\Wow6432Node), which is where a 32-bit IDE keeps it.
  bool wow64_32bit_view = true;
};

class WineRegistry : public Registry {
 public:
  explicit WineRegistry(WineRegistryOptions options);
  ~WineRegistry() override;

  // WINEPREFIX when set, else ~/.wine.
  static std::filesystem::path DefaultPrefix();
  // True when a wineserver holds the lock of this prefix's server directory.
  // Looks only; never starts or contacts a server.
  static bool WineServerRunning(const std::filesystem::path& prefix,
                                const std::filesystem::path& server_root);

  std::unique_ptr<RegistryKey> OpenKey(RegRoot root, std::string_view path, bool create) override;
  // Writes every changed file. Refuses (ERegistryException) while the prefix's
  // wineserver runs, since it would write its own copy over ours, and when a
  // file changed on disk since it was read.
  void Flush() override;

  // The file behind a root; nullptr when the prefix has no such file.
  WineRegFile* File(RegRoot root);
  std::filesystem::path FilePath(RegRoot root) const;
  // Reads both files (throwing ERegistryException, naming the file, for one
  // that cannot be read or parsed); true when the prefix has either.
  bool HasFiles();

 private:
  struct Loaded;
  std::string ViewPath(RegRoot root, std::string_view path);
  Loaded& Load(RegRoot root);

  WineRegistryOptions options_;
  std::unique_ptr<Loaded> machine_;
  std::unique_ptr<Loaded> user_;
};

}  // namespace quz
