// A temporary folder for one test or one fixture, removed with everything in
// it when the object goes away (also folders a test made read-only), and the
// whole-file helpers the suites share.
#pragma once

#include <string>
#include <string_view>

namespace quz::test {

class TempDir {
 public:
  // Creates a new, empty folder below $TMPDIR (or /tmp) whose name starts
  // with prefix. Throws quz::Exception when the folder cannot be made.
  explicit TempDir(std::string_view prefix = "quz");
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;

  // The folder's absolute path (empty after a move).
  const std::string& Path() const { return path_; }
  // Path()/name.
  std::string File(std::string_view name) const;
  // Leaves the folder on disk when the object goes away (for post-mortems).
  void Keep() { keep_ = true; }

 private:
  void Remove() noexcept;

  std::string path_;
  bool keep_ = false;
};

// Writes text to a file byte for byte, replacing it and making missing
// folders on the way. Throws quz::Exception on failure.
void WriteTextFile(const std::string& path, std::string_view text);
// Reads a whole file byte for byte. Throws quz::Exception on failure.
std::string ReadTextFile(const std::string& path);

}  // namespace quz::test
