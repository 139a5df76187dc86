// Temporary folders (mkdtemp under $TMPDIR) and the small file helpers the
// fixtures share. Nothing here knows about Firebird.
#include "TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "Exception.h"

namespace quz::test {

namespace fs = std::filesystem;

// Creates uniquely named folders, deletes them when their owner goes away, and reads and writes
// whole files. A non-empty path_ marks ownership: moves hand it over and clear the source, and
// Remove does nothing once it is empty. Destruction and move assignment both go through Remove,
// which ignores errors because neither may throw.
TempDir::TempDir(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
  pattern += '/';
  pattern += prefix;
  pattern += "-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated buffer;
  // pattern itself stays unchanged for the error message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw Exception("Cannot create a temporary folder " + pattern + ": " + std::strerror(errno));
  }
  path_ = buffer.data();
}

TempDir::~TempDir() { Remove(); }

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)), keep_(other.keep_) {
  // A moved-from string has no guaranteed content, so it is cleared explicitly; otherwise the
  // source's destructor could delete the folder now owned here.
  other.path_.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  // Without this test, a self-move would delete the object's own folder.
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    keep_ = other.keep_;
    other.path_.clear();
  }
  return *this;
}

std::string TempDir::File(std::string_view name) const {
  std::string result = path_;
  result += '/';
  result += name;
  return result;
}

void TempDir::Remove() noexcept {
  if (path_.empty() || keep_) return;
  std::error_code ignored;
  // A folder a test made read-only would keep its entries from being removed
  // (for users other than root): give every folder its owner's rights back.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::recursive_directory_iterator it(path_, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    // Runs before the increment that descends into the folder, so its entries can be listed by
    // then. Links are skipped because changing permissions would follow them to a target outside
    // this tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
  path_.clear();
}

void WriteTextFile(const std::string& path, std::string_view text) {
  if (const fs::path folder = fs::path(path).parent_path(); !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Exception("Cannot make the folder of " + path + ": " + ec.message());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // Tested after close, since buffered text may only fail to reach the disk at that point. A
  // failed open shows up here too.
  if (!out) throw Exception("Cannot write " + path);
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot read " + path);
  std::ostringstream text;
  // For an empty file this sets the fail bit on text, but str() still returns an empty string.
  text << in.rdbuf();
  return text.str();
}

}  // namespace quz::test
