// The "open" verb through the desktop's opener.
#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

#include "Private.h"

namespace quz {

namespace {
std::function<bool(const std::string&)>& Hook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}
}  // namespace

bool ShellOpen(const std::string& path) {
  if (Hook()) return Hook()(path);
  // The path is handed over as a file URL, never through a shell, so no
  // character in it can change what is run.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(path)));
}

void SetShellOpenHook(std::function<bool(const std::string& path)> hook) {
  Hook() = std::move(hook);
}

}  // namespace quz
