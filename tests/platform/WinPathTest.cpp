// Windows paths from a prefix's registry mapped onto the prefix's files:
// drive letters, case-insensitive parts, dot parts, and paths that name no
// file of the prefix.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "WinPath.h"

namespace quz {
namespace {

namespace fs = std::filesystem;

// Lays out a prefix whose drive C is the plain folder drive_c and whose drive D is reached through
// a link in dosdevices. With no c: link here, C falls back to the folder.
class PrefixLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(prefix_ / "drive_c" / "Program Files" / "Common Files" /
                           "Borland Shared" / "DBExpress");
    fs::create_directories(prefix_ / "data");
    fs::create_directories(prefix_ / "dosdevices");
    fs::create_directory_symlink(prefix_ / "data", prefix_ / "dosdevices" / "d:");
  }
  test::TempDir dir_{"quz-winpath"};
  // Initialised from dir_, so it must stay declared after it.
  fs::path prefix_ = dir_.Path();
};

TEST_F(PrefixLayout, DrivePathsLandOnTheFilesWhateverTheirLetterCase) {
  fs::path shared = prefix_ / "drive_c" / "Program Files" / "Common Files" / "Borland Shared";
  // Folders that exist come back in their spelling on disk, while a last part that does not exist
  // keeps the spelling asked for. A ".." cancels the part before it even if that folder is
  // missing, as with Nowhere, and at the root of the drive it stays there.
  struct Case {
    const char* windows;
    fs::path unix;
  } cases[] = {
      {"C:\\Program Files\\Common Files\\Borland Shared\\DBExpress\\dbxdrivers.ini",
       shared / "DBExpress" / "dbxdrivers.ini"},
      {"c:\\PROGRAM FILES\\common files\\BORLAND SHARED\\dbexpress\\DBXDRIVERS.INI",
       shared / "DBExpress" / "DBXDRIVERS.INI"},
      {"C:/Program Files//Common Files/./Borland Shared\\x.ini", shared / "x.ini"},
      {"C:\\Program Files\\Nowhere\\..\\Common Files\\Borland Shared", shared},
      {"C:\\..\\..\\Program Files", prefix_ / "drive_c" / "Program Files"},
      {"\\\\?\\C:\\Program Files", prefix_ / "drive_c" / "Program Files"},
      {"C:\\", prefix_ / "drive_c"},
      {"D:\\conn.ini", prefix_ / "dosdevices" / "d:" / "conn.ini"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapWindowsPath(prefix_, c.windows), c.unix) << c.windows;
}

TEST_F(PrefixLayout, ExistingFileIsFoundUnderAnotherSpelling) {
  fs::path file = prefix_ / "drive_c" / "Program Files" / "Common Files" / "Borland Shared" /
                  "DBExpress" / "dbxconnections.ini";
  {
    // The empty file has to exist, since its name on disk is what replaces the spelling asked for.
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  EXPECT_EQ(MapWindowsPath(prefix_,
                           "C:\\program files\\COMMON FILES\\borland shared\\"
                           "DBEXPRESS\\DbxConnections.INI"),
            file);
}

TEST_F(PrefixLayout, LinkedDriveCWinsOverTheFolderName) {
  fs::create_directory(prefix_ / "elsewhere");
  fs::create_directory_symlink(prefix_ / "elsewhere", prefix_ / "dosdevices" / "c:");
  // The result keeps the link in the path and does not resolve it to elsewhere.
  EXPECT_EQ(MapWindowsPath(prefix_, "C:\\a.ini"), prefix_ / "dosdevices" / "c:" / "a.ini");
}

TEST_F(PrefixLayout, PathsOffTheDrivesAreRefused) {
  // In order: no drive, rooted without a drive, a network share, a drive with neither folder nor
  // link, a drive without a backslash after the colon, nothing at all, and a digit as drive.
  for (const char* path : {"dbxdrivers.ini", "\\Program Files\\x.ini", "\\\\server\\share\\x.ini",
                           "E:\\x.ini", "C:relative.ini", "", "1:\\x"}) {
    EXPECT_THROW(MapWindowsPath(prefix_, path), EWinPathError) << path;
  }
}

}  // namespace
}  // namespace quz
