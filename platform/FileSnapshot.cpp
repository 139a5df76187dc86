// Whole-file reads and temporary-file-then-rename replacement on POSIX.
// Knows nothing about what the files hold.
#include "FileSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Exception.h"

namespace quz {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const char* what, const fs::path& path, int err) {
  throw Exception(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    Fail("Unable to read", path, errno);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      Fail("Unable to read", path, err);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

void ReplaceFile(const fs::path& path, std::string_view content) {
  // Follow a symbolic link so that the link stays and its target is replaced.
  fs::path target = path;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
    fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }

  mode_t mode = 0644;
  bool existed = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    existed = true;
  } else if (errno != ENOENT) {
    Fail("Unable to write to", path, errno);
  }

  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) Fail("Unable to write to", path, errno);
  const char* tmp = name.data();

  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(tmp);
    Fail("Unable to write to", path, err);
  };
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, mode) != 0) abandon(errno);
  // Run by root on a user's prefix, the file must stay the user's. Without
  // the right to give it away the owner simply stays ours, as with any write.
  if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not allowed for an ordinary user; the file then belongs to the writer.
    }
  }
  if (::fsync(fd) != 0) abandon(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp);
    Fail("Unable to write to", path, err);
  }
  if (::rename(tmp, target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp);
    Fail("Unable to write to", path, err);
  }
  // The new name is durable only once the folder is on disk too.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

}  // namespace quz
