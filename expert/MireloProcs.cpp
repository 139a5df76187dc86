// The self-saving list. Files are read and written whole with the standard
// streams; a failure becomes an Exception naming the file.
#include "MireloProcs.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "Exception.h"

namespace quz::mirelo {

TAutoSaveStringList::TAutoSaveStringList(std::string file_name) : file_name_(std::move(file_name)) {
  OnChange = [this] { OnChangeEx(); };
}

void TAutoSaveStringList::Load() {
  std::ifstream in(file_name_, std::ios::binary);
  if (!in) throw Exception("Cannot open file \"" + file_name_ + "\"");
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw Exception("Cannot read file \"" + file_name_ + "\"");
  SetText(content.str());
}

void TAutoSaveStringList::Save() {
  std::ofstream out(file_name_, std::ios::binary | std::ios::trunc);
  if (!out) throw Exception("Cannot create file \"" + file_name_ + "\"");
  const std::string text = Text();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw Exception("Cannot write file \"" + file_name_ + "\"");
}

void TAutoSaveStringList::OnChangeEx() { Save(); }

}  // namespace quz::mirelo

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quz::mirelo {
namespace {

std::string& Notice() {
  static std::string notice;
  return notice;
}

bool WritableFolder(const std::string& folder) {
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string ChooseListFolder(const std::string& exe_dir) {
  if (WritableFolder(exe_dir)) return exe_dir;
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.local/share";
  } else {
    // No home either: nothing better than the IDE's folder, whose writes will
    // then fail and be reported one by one.
    return exe_dir;
  }
  const std::string folder = base + "/Mirelo";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  if (Notice().empty()) {
    Notice() = "Usage lists are kept in " + folder;
    std::fprintf(stderr, "Mirelo: %s cannot be written; usage lists are kept in %s\n",
                 exe_dir.c_str(), folder.c_str());
  }
  return folder;
}

const std::string& ListFolderNotice() { return Notice(); }
void ClearListFolderNotice() { Notice().clear(); }

}  // namespace quz::mirelo
