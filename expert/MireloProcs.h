// TAutoSaveStringList: a string list that keeps a text file in step with
// itself. Every change (add, insert, delete, clear, sort, a value set, and
// Load itself) rewrites the whole file at once, one entry per line, lines
// ended by CR LF. The list owns nothing but its lines; objects beside lines
// stay borrowed, as in any TStringList.
#pragma once

#include <string>

#include "StringList.h"

namespace quz::mirelo {

class TAutoSaveStringList : public TStringList {
 public:
  // Sets the list's change event to OnChangeEx; reads nothing yet.
  explicit TAutoSaveStringList(std::string file_name);
  TAutoSaveStringList(const TAutoSaveStringList&) = delete;
  TAutoSaveStringList& operator=(const TAutoSaveStringList&) = delete;

  const std::string& FileName() const noexcept { return file_name_; }

  // Replaces the lines by the file's (split at CR, LF or CR LF; bytes are
  // taken as they are) and so rewrites it. Raises Exception when the file
  // cannot be read; the list is then unchanged.
  void Load();
  // Writes every line followed by CR LF. Raises Exception when the file
  // cannot be written; the lines in memory stay as they are.
  void Save();
  // The change event: Save.
  void OnChangeEx();

 private:
  std::string file_name_;
};

}  // namespace quz::mirelo

namespace quz::mirelo {

// The folder that keeps the list files: `exe_dir` (the IDE's executable's)
// when the user may write there; otherwise the user's own data folder,
// $XDG_DATA_HOME/Mirelo or ~/.local/share/Mirelo, created when missing. The
// first time the user folder is chosen a line on standard error says so, and
// ListFolderNotice() names it from then on (the about box shows it).
std::string ChooseListFolder(const std::string& exe_dir);
// Empty while the list files live beside the IDE's executable.
const std::string& ListFolderNotice();
void ClearListFolderNotice();

}  // namespace quz::mirelo
