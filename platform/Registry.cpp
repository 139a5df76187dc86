// The typed helpers every registry key shares, and the in-memory registry the
// unit tests run the installer and the cleaner on. File backends are in
// WineRegistry.cpp.
#include "Registry.h"

#include <algorithm>

namespace quz {

// Builds typed values, layers typed reads and writes over a key's virtual Read and Write, and
// implements a registry held in memory. OpenKey splits a path, folds and rejoins its parts as the
// map key, and returns a handle that shares the stored data, so handles on one key see each
// other's writes at once. Names match without regard to ASCII case, but ValueNames returns the
// spelling first written.
RegValue RegValue::String(std::string s, uint32_t type) {
  RegValue v;
  v.type = type;
  v.text = std::move(s);
  return v;
}

RegValue RegValue::Dword(uint32_t n) {
  RegValue v;
  v.type = kRegDword;
  v.number = n;
  return v;
}

RegValue RegValue::Binary(std::vector<uint8_t> b, uint32_t type) {
  RegValue v;
  v.type = type;
  v.bytes = std::move(b);
  return v;
}

// Expandable strings come back as stored, with no variables expanded. A multi-string is refused,
// because IsString leaves it out.
std::string RegistryKey::ReadString(std::string_view name) const {
  std::optional<RegValue> v = Read(name);
  if (!v) throw ERegistryException("Value '" + std::string(name) + "' does not exist");
  if (!v->IsString()) throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  return v->text;
}

// Text such as "12" is not parsed but throws. The 32 bits are taken as signed, so 0xFFFFFFFF reads
// as -1, which undoes the cast in WriteInteger.
int32_t RegistryKey::ReadInteger(std::string_view name) const {
  std::optional<RegValue> v = Read(name);
  if (!v) throw ERegistryException("Value '" + std::string(name) + "' does not exist");
  if (v->type != kRegDword) {
    throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  }
  return static_cast<int32_t>(v->number);
}

void RegistryKey::WriteString(std::string_view name, std::string_view text) {
  Write(name, RegValue::String(std::string(text)));
}

void RegistryKey::WriteInteger(std::string_view name, int32_t n) {
  Write(name, RegValue::Dword(static_cast<uint32_t>(n)));
}

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay intact and the result does not
// depend on the locale.
std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  // Folding keeps the length, so names of different sizes are rejected before either is copied.
  return a.size() == b.size() && FoldCase(a) == FoldCase(b);
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    // Empty parts are dropped: "\Soft\\App" gives "Soft" and "App". After the last part start
    // becomes size + 1, which ends the loop.
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

namespace {

class MemoryKey : public RegistryKey {
 public:
  explicit MemoryKey(std::shared_ptr<MemoryRegistry::KeyData> data) : data_(std::move(data)) {}

  std::optional<RegValue> Read(std::string_view name) const override {
    auto it = Find(name);
    if (it == data_->values.end()) return std::nullopt;
    return it->second;
  }

  void Write(std::string_view name, const RegValue& value) override {
    auto it = Find(name);
    if (it != data_->values.end()) {
      // Only the data is replaced; the entry keeps its place and its first spelling.
      it->second = value;
    } else {
      data_->values.emplace_back(std::string(name), value);
    }
  }

  bool DeleteValue(std::string_view name) override {
    auto it = Find(name);
    if (it == data_->values.end()) return false;
    data_->values.erase(it);
    return true;
  }

  std::vector<std::string> ValueNames() const override {
    std::vector<std::string> names;
    for (const auto& [name, value] : data_->values) names.push_back(name);
    return names;
  }

 private:
  using Values = std::vector<std::pair<std::string, RegValue>>;
  // The const does not reach through the shared pointer, so readers and writers can both use this
  // scan. An append or erase invalidates the iterator.
  Values::iterator Find(std::string_view name) const {
    return std::find_if(data_->values.begin(), data_->values.end(),
                        [&](const auto& entry) { return SameName(entry.first, name); });
  }

  std::shared_ptr<MemoryRegistry::KeyData> data_;
};

std::string JoinFolded(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += '\\';
    joined += FoldCase(part);
  }
  return joined;
}

}  // namespace

MemoryRegistry::MemoryRegistry() = default;
MemoryRegistry::~MemoryRegistry() = default;

std::unique_ptr<RegistryKey> MemoryRegistry::OpenKey(RegRoot root, std::string_view path,
                                                     bool create) {
  std::vector<std::string> parts = SplitKeyPath(path);
  std::string folded = JoinFolded(parts);
  auto it = keys_.find({root, folded});
  if (it == keys_.end()) {
    if (!create) return nullptr;
    // Parents exist whenever a child does, as in a real registry.
    for (size_t n = 1; n <= parts.size(); ++n) {
      // For A\B\C this tries a, a\b and a\b\c; try_emplace leaves keys that exist, and their
      // values, untouched.
      std::vector<std::string> prefix(parts.begin(), parts.begin() + static_cast<long>(n));
      keys_.try_emplace({root, JoinFolded(prefix)}, std::make_shared<KeyData>());
    }
    it = keys_.find({root, folded});
  }
  // The handle owns a share of the data, so it stays usable even after the registry object is
  // gone.
  return std::make_unique<MemoryKey>(it->second);
}

bool MemoryRegistry::KeyExists(RegRoot root, std::string_view path) const {
  return keys_.count({root, JoinFolded(SplitKeyPath(path))}) != 0;
}

}  // namespace quz
