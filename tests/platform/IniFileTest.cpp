// Profile-file editing: lookups, in-place and appended writes, erasing, and
// writing the file back all at once. The Wine registry files are tested in
// WineRegistryTest.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "IniFile.h"
#include "TempDir.h"

namespace quz {
namespace {

namespace fs = std::filesystem;
using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

// Tests below build their expected text from this one by searching for its lines and replacing or
// erasing fixed lengths, such as 24 for the LibraryName entry of [Interbase]. Changing a line here
// means checking those numbers too.
const char* const kDrivers =
    "[Installed Drivers]\r\n"
    "DB2=1\r\n"
    "Interbase=1\r\n"
    "\r\n"
    "; the stock InterBase driver\r\n"
    "[Interbase]\r\n"
    "GetDriverFunc = getSQLDriverINTERBASE\r\n"
    "LibraryName=dbexpint.dll\r\n"
    "Quoted=\"some text\"\r\n"
    ";Commented=1\r\n"
    "\r\n"
    "[DB2]\r\n"
    "LibraryName=dbexpdb2.dll\r\n";

TEST(IniFile, LooksUpSectionsAndKeysIgnoringCaseAndSpacing) {
  IniFile ini = IniFile::FromText(kDrivers);
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"installed drivers", "INTERBASE", "1"},
      {"INTERBASE", "getdriverfunc", "getSQLDriverINTERBASE"},
      {"Interbase", "Quoted", "some text"},
      {"Interbase", "Commented", std::nullopt},
      {"Interbase", "; the stock InterBase driver", std::nullopt},
      {"DB2", "GetDriverFunc", std::nullopt},
      {"Oracle", "LibraryName", std::nullopt},
  };
  for (const Case& c : cases) {
    // A value loses the blanks around the equals sign and its enclosing quotes. A missing key
    // gives nullopt, and a commented line is no entry, whether asked for by its key or by its
    // whole text.
    EXPECT_EQ(ini.Read(c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
  // Keys come back in file order and in the file's spelling, without the commented one.
  EXPECT_EQ(ini.Keys("interbase"),
            (std::vector<std::string>{"GetDriverFunc", "LibraryName", "Quoted"}));
}

TEST(IniFile, IntegersReadLikeTheProfileFunctionsWithFallbackForAnythingElse) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"1", 1},           {" 1 ", 1},          {"-1", -1},        {"+7", 7},
      {"$1F", 31},        {"0x10", 16},        {"$FFFFFFFF", -1}, {"2147483647", 2147483647},
      {"2147483648", 42}, {"99999999999", 42}, {"1a", 42},        {"abc", 42},
      {"", 42},           {"-", 42},           {"0x", 42}};
  for (const Case& c : cases) {
    IniFile ini = IniFile::FromText(std::string("[S]\nK=") + c.text + "\n");
    // Hex digits fill the 32 bits, so $FFFFFFFF reads as -1, but decimal 2147483648 is out of
    // range and gives the fallback. Trailing letters spoil the whole value: "1a" is 42, not 1.
    EXPECT_EQ(ini.ReadInteger("S", "K", 42), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(IniFile::FromText("").ReadInteger("S", "K", 0), 0);
}

TEST(IniFile, ExistingKeyIsReplacedInPlaceAndNothingElseMoves) {
  IniFile ini = IniFile::FromText(kDrivers);
  // The names are found regardless of case, and the entry keeps the spelling the file had, as the
  // expected text shows.
  ini.WriteString("interbase", "libraryname", "other.dll");
  ini.WriteInteger("INSTALLED DRIVERS", "db2", 0);
  std::string expected = kDrivers;
  expected.replace(expected.find("LibraryName=dbexpint.dll"), 24, "LibraryName=other.dll");
  expected.replace(expected.find("DB2=1"), 5, "DB2=0");
  EXPECT_EQ(ini.Text(), expected);
  EXPECT_TRUE(ini.Modified());
}

TEST(IniFile, RewritingTheSameValueIsNoChange) {
  IniFile ini = IniFile::FromText(kDrivers);
  ini.WriteString("DB2", "LibraryName", "dbexpdb2.dll");
  // An unmodified object has nothing for Save to write, so a repeated setting leaves the file
  // untouched.
  EXPECT_FALSE(ini.Modified());
  EXPECT_EQ(ini.Text(), kDrivers);
}

TEST(IniFile, NewKeysFollowTheLastEntryOfTheirSectionInTheOrderWritten) {
  IniFile ini = IniFile::FromText(kDrivers);
  ini.WriteString("Installed Drivers", "Quz A", "1");
  ini.WriteString("Installed Drivers", "Quz B", "1");
  ini.WriteString("Interbase", "New", "x");
  std::string expected = kDrivers;
  // The match starts at the line break that ends the last entry. Skipping its two bytes puts the
  // new keys before the blank line, still next to the entries of their section.
  expected.insert(expected.find("\r\n\r\n; the stock") + 2, "Quz A=1\r\nQuz B=1\r\n");
  // After the last entry, ahead of the commented-out line and the blank line.
  expected.insert(expected.find("Quoted=\"some text\"\r\n") + 20, "New=x\r\n");
  EXPECT_EQ(ini.Text(), expected);
}

TEST(IniFile, NewSectionIsAppendedAfterABlankLineWithTheFileLineBreaks) {
  // The new section copies the line breaks in use. Its separating blank line is added even when
  // the text already ends in one, so the last row ends up with two.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"", "[New]\nK=v\n"},
      {"[A]\r\nx=1\r\n", "[A]\r\nx=1\r\n\r\n[New]\r\nK=v\r\n"},
      {"[A]\nx=1\n", "[A]\nx=1\n\n[New]\nK=v\n"},
      // A file that ended without a line break still does.
      {"[A]\nx=1", "[A]\nx=1\n\n[New]\nK=v"},
      {"[A]\nx=1\n\n", "[A]\nx=1\n\n\n[New]\nK=v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    IniFile ini = IniFile::FromText(c.before);
    ini.WriteString("New", "K", "v");
    // An empty text has no line break of its own; new files get CRLF.
    std::string expected = c.after;
    // The expectation for the empty row is set here and replaces the one in the table.
    if (std::string(c.before).empty()) expected = "[New]\r\nK=v\r\n";
    EXPECT_EQ(ini.Text(), expected) << c.before;
  }
}

TEST(IniFile, EraseSectionTakesHeaderEntriesAndBlankLinesButKeepsComments) {
  IniFile ini = IniFile::FromText("[A]\nx=1\n\n[B]\ny=2\n; note\n\n[C]\nz=3\n[b]\nagain=1\n");
  // Section names may repeat, and both [B] and the later [b] go in one call. The blank line before
  // [B] belongs to [A] and stays; the one after the note goes, while the note itself survives.
  EXPECT_TRUE(ini.EraseSection("b"));
  EXPECT_EQ(ini.Text(), "[A]\nx=1\n\n; note\n[C]\nz=3\n");
  EXPECT_FALSE(ini.EraseSection("B"));
}

TEST(IniFile, DeleteKeyRemovesOnlyThatEntry) {
  IniFile ini = IniFile::FromText(kDrivers);
  EXPECT_TRUE(ini.DeleteKey("installed drivers", "interbase"));
  EXPECT_FALSE(ini.DeleteKey("installed drivers", "interbase"));
  // A section that does not exist is reported as false, like a missing key, and not as an
  // exception.
  EXPECT_FALSE(ini.DeleteKey("Nowhere", "DB2"));
  std::string expected = kDrivers;
  // Thirteen bytes are the entry and its CRLF, so no empty line may remain in its place.
  expected.erase(expected.find("Interbase=1\r\n"), 13);
  EXPECT_EQ(ini.Text(), expected);
}

// Appending sections and keys and then erasing them again must give back the
// text that was there byte for byte, whatever shape it had: its line breaks,
// a missing last line break, a UTF-8 byte order mark.
TEST(IniFile, AppendedSectionsAndKeysEraseBackToTheOriginalText) {
  const std::string originals[] = {
      kDrivers,
      "",
      "[Installed Drivers]\n",
      "[Installed Drivers]\nA=1\n\n",
      "[Installed Drivers]\r\nA=1\r\n\r\n[Z]\r\nq=1",
      "[Installed Drivers]\nA=1",
      "[Installed Drivers]",
      "; just a comment\n",
      "; just a comment",
      "\xEF\xBB\xBF",
      "\xEF\xBB\xBF[Installed Drivers]\r\nA=1\r\n",
      "\xEF\xBB\xBF[Z]\nq=1",
  };
  for (const std::string& original : originals) {
    // PrintToString escapes line breaks and the byte order mark, which would otherwise be
    // invisible in a failure message.
    SCOPED_TRACE(::testing::PrintToString(original));
    IniFile ini = IniFile::FromText(original);
    // This must be asked before the first write, since writing a key creates the missing section.
    bool had_list = ini.SectionExists("Installed Drivers");
    for (const char* name : {"Quz One", "Quz Two"}) {
      ini.WriteInteger("Installed Drivers", name, 1);
      ini.WriteString(name, "LibraryName", "lib.dll");
      ini.WriteString(name, "Password", "p");
    }
    // The names are undone in the order they were written, not in reverse, so the first section is
    // erased while the second still follows it.
    for (const char* name : {"Quz One", "Quz Two"}) {
      ini.DeleteKey("Installed Drivers", name);
      ini.EraseSection(name);
    }
    // If the writes created the list section, its header is still there after its keys are deleted
    // and has to be erased as well.
    if (!had_list) ini.EraseSection("Installed Drivers");
    EXPECT_EQ(ini.Text(), original);
  }
}

TEST(IniFile, FileWithoutALastLineBreakKeepsEndingWithoutOne) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      // The last entry replaced in place, a key added after it, and the
      // section after which nothing is left erased.
      {"[S]\r\nK=old", "[S]\r\nK=new"},
      {"[S]\r\nA=1", "[S]\r\nA=1\r\nK=new"},
      {"[S]\nK=1\n[T]\nx=1", "[S]\nK=new\n[T]\nx=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    IniFile ini = IniFile::FromText(c.before);
    // A key added after an unterminated last line has to give that line its break first and then
    // leave its own off: "A=1" becomes "A=1\r\nK=new".
    ini.WriteString("S", "K", "new");
    EXPECT_EQ(ini.Text(), c.after);
  }
  IniFile ini = IniFile::FromText("[S]\nK=1\n[T]\nx=1");
  ini.EraseSection("T");
  // The line K=1 had a break while [T] followed. Now that it is the last line it loses it, so the
  // text still ends without one.
  EXPECT_EQ(ini.Text(), "[S]\nK=1");
}

// UTF-16 and UTF-32 files, with or without a byte order mark, are refused
// with the file's name and left alone; a UTF-8 one keeps its mark.
TEST(IniFile, WideTextIsRefusedNamingTheFileAndUtf8KeepsItsMark) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // The bytes are held in a std::string built from literals with the s suffix, because a plain C
    // string would end at the first zero byte.
    std::string bytes;
    const char* encoding;
  } cases[] = {
      {"utf16le-bom", "\xFF\xFE[\0S\0]\0\r\0\n\0"s, "UTF-16 little-endian"},
      {"utf16be-bom", "\xFE\xFF\0[\0S\0]\0\r\0\n"s, "UTF-16 big-endian"},
      {"utf16le", "[\0S\0]\0\r\0\n\0"s, "UTF-16 little-endian"},
      {"utf16be", "\0[\0S\0]\0\r\0\n"s, "UTF-16 big-endian"},
      {"utf32le-bom", "\xFF\xFE\0\0[\0\0\0]\0\0\0"s, "UTF-32 little-endian"},
      {"utf32be-bom", "\0\0\xFE\xFF\0\0\0[\0\0\0]"s, "UTF-32 big-endian"},
      {"utf32le", "[\0\0\0S\0\0\0]\0\0\0"s, "UTF-32 little-endian"},
      {"utf32be", "\0\0\0[\0\0\0S\0\0\0]"s, "UTF-32 big-endian"},
  };
  TempDir dir("quz-ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = fs::path(dir.Path()) / (std::string(c.name) + ".ini");
    WriteTextFile(path, c.bytes);
    try {
      IniFile ini(path);
      FAIL() << "wide text was read as 8-bit text";
    } catch (const EIniFileException& e) {
      EXPECT_NE(e.Message().find(path.string()), std::string::npos) << e.Message();
      // FF FE begins the little-endian mark of both encodings. Only the two zero bytes after it
      // tell UTF-32 from UTF-16, so the longer mark has to be tried first.
      EXPECT_NE(e.Message().find(c.encoding), std::string::npos) << e.Message();
    }
    EXPECT_THROW(IniFile::FromText(c.bytes), EIniFileException);
    // Neither the refused load nor the exception may touch the bytes on disk.
    EXPECT_EQ(ReadTextFile(path), c.bytes);
  }

  const fs::path utf8 = fs::path(dir.Path()) / "utf8.ini";
  WriteTextFile(utf8, "\xEF\xBB\xBF[S]\r\nK=1\r\n");
  IniFile ini(utf8);
  // The mark stands directly before the first header, so [S] is found only if the mark is not
  // taken as part of that line.
  EXPECT_EQ(ini.ReadInteger("S", "K", 0), 1);
  ini.WriteString("S", "K", "2");
  ini.Save();
  EXPECT_EQ(ReadTextFile(utf8), "\xEF\xBB\xBF[S]\r\nK=2\r\n");
}

TEST(IniFile, NamesAndValuesThatWouldBreakTheLinesAreRefused) {
  IniFile ini = IniFile::FromText(kDrivers);
  // Each row would read back differently from what was written: a line break ends the entry, "]"
  // ends the header, "=" ends the key, a leading "[" or ";" turns the entry into a header or
  // comment, and outer blanks are trimmed.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"S", "K", "two\nlines"}, {"S", "K", "cr\rhere"}, {"S]x", "K", "v"}, {"", "K", "v"},
      {"S", "", "v"},           {"S", "a=b", "v"},      {"S", "[K", "v"},  {"S", ";K", "v"},
      {" S", "K", "v"},         {"S", "K ", "v"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException)
        << c.section << "/" << c.key;
  }
  // A NUL byte would give a file that reading refuses.
  using namespace std::string_view_literals;
  // The sv suffix keeps the length, so the part after the zero byte reaches WriteString at all.
  EXPECT_THROW(ini.WriteString("S", "K", "a\0b"sv), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", "K\0x"sv, "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S\0x"sv, "K", "v"), EIniFileException);
  // All arguments must be checked before anything is changed. [S] is not in this text, so creating
  // the section first and then refusing the key would leave a stray header behind.
  EXPECT_EQ(ini.Text(), kDrivers);
}

TEST(IniFile, SaveReplacesTheFileKeepingItsModeAndALinkToIt) {
  TempDir dir("quz-ini");
  fs::path real = fs::path(dir.Path()) / "real.ini";
  fs::path link = fs::path(dir.Path()) / "link.ini";
  WriteTextFile(real, kDrivers);
  ::chmod(real.c_str(), 0640);
  // The relative target is resolved against the folder of the link, not the working directory.
  fs::create_symlink("real.ini", link);

  IniFile ini(link);
  ini.WriteString("DB2", "VendorLib", "db2cli.dll");
  ini.Save();
  // Renaming a new file over the link's own name would replace the link with a regular file and
  // leave the real one unchanged, so Save has to work on the target.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadTextFile(real), std::string(kDrivers) + "VendorLib=db2cli.dll\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // Mode 0640 differs from the usual 0644 of a new file and from the 0600 of mkstemp, so a
  // replacement that did not copy the mode would show.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing but the two names is left in the folder: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(dir.Path())), fs::directory_iterator()),
            2);
  EXPECT_FALSE(ini.Modified());
}

TEST(IniFile, SaveByRootKeepsTheOwnerOfTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files away";
  TempDir dir("quz-ini");
  fs::path path = fs::path(dir.Path()) / "dbxdrivers.ini";
  WriteTextFile(path, kDrivers);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  IniFile ini(path);
  ini.EraseSection("DB2");
  ini.Save();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // A file newly created by root belongs to root, so these ids survive a replacement only if they
  // are carried over to it.
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST(IniFile, MissingFileReadsEmptyAndIsCreatedOnSave) {
  TempDir dir("quz-ini");
  fs::path path = fs::path(dir.Path()) / "new.ini";
  // A missing file is no error when reading; it behaves like an empty text until something is
  // written.
  IniFile ini(path);
  EXPECT_FALSE(ini.SectionExists("Installed Drivers"));
  ini.Save();  // nothing changed: nothing written
  EXPECT_FALSE(fs::exists(path));
  ini.WriteInteger("Installed Drivers", "X", 1);
  ini.Save();
  EXPECT_EQ(ReadTextFile(path), "[Installed Drivers]\r\nX=1\r\n");
}

TEST(IniFile, SaveRefusesAFileChangedSinceItWasReadAndLeavesItAlone) {
  TempDir dir("quz-ini");
  fs::path path = fs::path(dir.Path()) / "dbxdrivers.ini";
  WriteTextFile(path, kDrivers);
  IniFile ini(path);
  // Without a pending change Save would have nothing to write, and the conflict below would not be
  // put to the test.
  ini.WriteString("DB2", "VendorLib", "db2cli.dll");
  WriteTextFile(path, "[Someone Else]\nwrote=this\n");
  try {
    ini.Save();
    FAIL() << "a changed file was overwritten";
  } catch (const EIniFileException& e) {
    EXPECT_NE(e.Message().find(path.string()), std::string::npos) << e.Message();
  }
  // The other writer's text must survive whole: neither overwritten nor merged with the pending
  // change.
  EXPECT_EQ(ReadTextFile(path), "[Someone Else]\nwrote=this\n");
}

TEST(IniFile, FileThatCannotBeWrittenFailsWithItsName) {
  TempDir dir("quz-ini");
  fs::path path = fs::path(dir.Path()) / "no such folder" / "dbxconnections.ini";
  // The missing folder does not show yet, as the file merely reads as empty; the failure comes
  // from Save.
  IniFile ini(path);
  ini.WriteInteger("Installed Drivers", "X", 1);
  try {
    ini.Save();
    FAIL() << "saving into a missing folder succeeded";
  } catch (const EIniFileException& e) {
    EXPECT_NE(e.Message().find(path.string()), std::string::npos) << e.Message();
  }
  // The change stays pending after a failed save, so it is not lost and Save can be called again.
  EXPECT_TRUE(ini.Modified());
}

TEST(IniFile, ReadOnlyFolderFailsAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir("quz-ini");
  fs::path path = fs::path(dir.Path()) / "dbxconnections.ini";
  WriteTextFile(path, kDrivers);
  IniFile ini(path);
  ini.EraseSection("DB2");
  // The file itself stays writable; only creating or renaming entries in its folder is denied.
  // Overwriting in place would succeed here, so the test holds Save to replacing the file or
  // failing.
  fs::permissions(fs::path(dir.Path()), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(ini.Save(), EIniFileException);
  // Write access has to come back before the test ends, or the folder's contents could not be
  // removed.
  fs::permissions(fs::path(dir.Path()), fs::perms::owner_all);
  EXPECT_EQ(ReadTextFile(path), kDrivers);
}

TEST(IniFile, UnreadableFileFailsWithTheFileName) {
  TempDir dir("quz-ini");
  fs::path path = fs::path(dir.Path()) / "folder.ini";
  // Something that exists under the name but cannot be read as a file must raise an error.
  // Treating it like a missing file would make it look like an empty one.
  fs::create_directory(path);
  try {
    IniFile ini(path);
    FAIL() << "a folder read as a profile file";
  } catch (const EIniFileException& e) {
    EXPECT_NE(e.Message().find("folder.ini"), std::string::npos) << e.Message();
  }
}

}  // namespace
}  // namespace quz
