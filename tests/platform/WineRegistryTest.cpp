// The registry of a Wine prefix: the text format of system.reg and user.reg
// (every value form, escapes, untouched keys kept byte for byte), the prefix's
// two roots, the 32-bit view of a 64-bit prefix and the refusals to write.
// Behaviour every registry backend shares is checked on both backends here too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "TempDir.h"
#include "WineRegistry.h"

namespace quz {
namespace {

namespace fs = std::filesystem;
using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

// The tests below compare against this text byte for byte and count its values, so a change here
// shifts their expectations. A key separator is two backslashes in the file and four in the
// literal. The last key has no values, and its line ends the text without a blank line after it.
const std::string kSystem =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Borland\\\\DBExpress] 1608460800\n"
    "#time=1d6d7a1b2c3d4e5\n"
    "\"Connection Registry File\"=\"C:\\\\Borland Shared\\\\dbxconnections.ini\"\n"
    "\"Driver Registry File\"=\"C:\\\\Borland Shared\\\\dbxdrivers.ini\"\n"
    "\n"
    "[Software\\\\Wine\\\\Test] 1608460800\n"
    "#time=1d6d7a1b2c3d4e5\n"
    "#class=\"sample\"\n"
    "@=\"default text\"\n"
    "\"Binary\"=hex:00,01,fe,ff\n"
    "\"Count\"=dword:0000002a\n"
    "\"Escaped\"=\"quote \\\" backslash \\\\ tab\\t e \\x00e9 \\xe9\"\n"
    "\"Expand\"=str(2):\"%SystemRoot%\\\\system32\"\n"
    "\"HexString\"=hex(2):25,00,41,00,25,00,00,00\n"
    "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
    "  17,18,19,1a\n"
    "\"Multi\"=str(7):\"one\\0two\\0\"\n"
    "\"Odd\"=hex(4):01,00,00,00\n"
    "\"Utf8 \xC3\xA9\"=\"raw \xC3\xA9\"\n"
    "\n"
    "[Software\\\\Wine\\\\Test\\\\Deeper\\\\Still] 1608460800\n"
    "#time=1d6d7a1b2c3d4e5\n";

// The key and several names are asked for in a different case than the file has, so each read also
// checks the lookup.
TEST(WineRegFile, ReadsEveryValueFormWineWrites) {
  WineRegFile file = WineRegFile::Parse(kSystem);
  const char* key = "software\\WINE\\test";
  // The 27 bytes 00 to 1a. The file breaks them after 16 with a backslash, so a reader that drops
  // the continuation line would return 23.
  std::vector<uint8_t> longer;
  for (uint8_t b = 0; b <= 0x1a; ++b) longer.push_back(b);
  // HexString holds UTF-16 little-endian units, 25 00 41 00 25 00, and its closing zero unit is
  // not part of the text. Odd is a dword given as bytes, low byte first, so 01 00 00 00 reads as
  // 1. Multi needs its length of 8 spelled out, because a plain literal would end at the first
  // zero byte. The two escapes \x00e9 and \xe9 both become the UTF-8 bytes C3 A9.
  struct Case {
    const char* name;
    RegValue expected;
  } cases[] = {
      {"", RegValue::String("default text")},
      {"binary", RegValue::Binary({0x00, 0x01, 0xfe, 0xff})},
      {"Count", RegValue::Dword(42)},
      {"Escaped", RegValue::String("quote \" backslash \\ tab\t e \xC3\xA9 \xC3\xA9")},
      {"Expand", RegValue::String("%SystemRoot%\\system32", kRegExpandSz)},
      {"HexString", RegValue::String("%A%", kRegExpandSz)},
      {"Long", RegValue::Binary(longer)},
      {"Multi", RegValue::String(std::string("one\0two\0", 8), kRegMultiSz)},
      {"Odd", RegValue::Dword(1)},
      {"UTF8 \xC3\xA9", RegValue::String("raw \xC3\xA9")},
  };
  for (const Case& c : cases) {
    std::optional<RegValue> got = file.Read(key, c.name);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
  EXPECT_EQ(file.Read("Software\\Borland\\DBExpress", "Driver Registry File"),
            RegValue::String("C:\\Borland Shared\\dbxdrivers.ini"));
  EXPECT_EQ(file.Arch(), "win32");
  // Equal counts show that no value of the key was missed or made up. The default value counts
  // too, under the empty name.
  EXPECT_EQ(file.ValueNames(key).size(), std::size(cases));
}

TEST(WineRegFile, UntouchedFileIsWrittenBackByteForByte) {
  EXPECT_EQ(WineRegFile::Parse(kSystem).Text(), kSystem);
}

TEST(WineRegFile, KeysBelowAKeyLineExistAsWineLoadsThem) {
  WineRegFile file = WineRegFile::Parse(kSystem);
  // Deeper has no line of its own and exists through Still below it. That is the difference
  // between HasKey and HasOwnEntry.
  EXPECT_TRUE(file.HasKey("Software\\Wine\\Test\\Deeper"));
  EXPECT_FALSE(file.HasOwnEntry("Software\\Wine\\Test\\Deeper"));
  EXPECT_TRUE(file.HasKey("\\SOFTWARE\\Wine\\"));
  // A key matches by whole parts, so the beginning of the name Test is not a key.
  EXPECT_FALSE(file.HasKey("Software\\Wine\\Tes"));
  EXPECT_FALSE(file.HasKey("Software\\Borland\\BDS"));
}

TEST(WineRegFile, EditingAValueRewritesOnlyItsOwnKey) {
  WineRegFile file = WineRegFile::Parse(kSystem);
  // The last argument is the time of the change. It shows up twice in the text, as decimal seconds
  // behind the key and in hexadecimal on the #time line.
  file.Write("SOFTWARE\\Borland\\dbexpress", "Driver Registry File",
             RegValue::String("D:\\new \"place\".ini"), 1700000000);
  // The ASSERT leaves only this lambda, not the test. Text that was not found then stays
  // unchanged, and the comparison at the end fails as well.
  auto swap = [](std::string& text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  std::string expected = kSystem;
  // The #time line is the same in each key, so it is replaced together with the key line above it;
  // searching for it alone would rely on this key coming first.
  swap(expected, "[Software\\\\Borland\\\\DBExpress] 1608460800\n#time=1d6d7a1b2c3d4e5\n",
       "[Software\\\\Borland\\\\DBExpress] 1700000000\n#time=1da1747c66d0000\n");
  swap(expected, "\"C:\\\\Borland Shared\\\\dbxdrivers.ini\"", "\"D:\\\\new \\\"place\\\".ini\"");
  EXPECT_EQ(file.Text(), expected);
}

TEST(WineRegFile, NewValuesGoWhereWineSortsThemAndReadBack) {
  WineRegFile file = WineRegFile::Parse(kSystem);
  const char* key = "Software\\Borland\\DBExpress";
  // The key already holds Connection Registry File and Driver Registry File. Beta has to go before
  // them, zeta after them, and the default value ahead of all names, without regard to case.
  file.Write(key, "Beta", RegValue::Dword(7), 1700000000);
  file.Write(key, "zeta", RegValue::String("last"), 1700000000);
  file.Write(key, "", RegValue::String("default"), 1700000000);
  EXPECT_EQ(file.ValueNames(key), (std::vector<std::string>{"", "Beta", "Connection Registry File",
                                                            "Driver Registry File", "zeta"}));
  // Reading the text again shows that the values reached the file format and not just the object
  // in memory.
  WineRegFile again = WineRegFile::Parse(file.Text());
  EXPECT_EQ(again.Read(key, "beta"), RegValue::Dword(7));
  EXPECT_EQ(again.Read(key, "ZETA"), RegValue::String("last"));
  EXPECT_EQ(again.Read(key, ""), RegValue::String("default"));
  // The blank line that parts this key from the next one stays after it.
  EXPECT_NE(file.Text().find("\"zeta\"=\"last\"\n\n[Software\\\\Wine\\\\Test]"), std::string::npos);
}

TEST(WineRegFile, ValueWrittenAfterALastLineWithoutLineBreakStartsItsOwnLine) {
  // The text ends in the middle of a line. Text must give it back without adding a break, but
  // Write has to add one first, or the value would end up glued to "#x" and be lost to the next
  // reader.
  const std::string text = "WINE REGISTRY Version 2\n[A] 1\n#x";
  WineRegFile file = WineRegFile::Parse(text);
  EXPECT_EQ(file.Text(), text);
  file.Write("A", "n", RegValue::String("v"), 1700000000);
  WineRegFile again = WineRegFile::Parse(file.Text());
  EXPECT_EQ(again.Read("A", "n"), RegValue::String("v")) << file.Text();
}

TEST(WineRegFile, ANameGivenTwiceReadsAsTheLastAndEditsTakeEveryLine) {
  const std::string text =
      "WINE REGISTRY Version 2\n[sz] 1\n\"Flags\"=dword:00000001\n\"Flags\"=dword:00000002\n";
  WineRegFile file = WineRegFile::Parse(text);
  EXPECT_EQ(file.Read("sz", "Flags"), RegValue::Dword(2));  // as Wine loads it
  // The write leaves one line for the name, as the count below shows, so no older line can compete
  // with the new value.
  file.Write("sz", "flags", RegValue::Dword(3), 1700000000);
  EXPECT_EQ(WineRegFile::Parse(file.Text()).Read("sz", "Flags"), RegValue::Dword(3));
  EXPECT_EQ(file.ValueNames("sz").size(), 1u);
  WineRegFile twice = WineRegFile::Parse(text);
  // Both lines have to go. If only the last were removed, the name would come back with the value
  // 1.
  EXPECT_TRUE(twice.DeleteValue("sz", "Flags", 1700000000));
  EXPECT_FALSE(WineRegFile::Parse(twice.Text()).Read("sz", "Flags").has_value());
}

TEST(WineRegFile, NewKeyIsAppendedAsItsOwnBlockWithTimes) {
  WineRegFile file = WineRegFile::Parse(kSystem);
  // None of BDS, 4.0 and DBExpress is in the file yet. One block for the full path is enough,
  // since the parents exist through it, and the old text in front stays as it was.
  file.Write("Software\\Borland\\BDS\\4.0\\DBExpress", "Driver Registry File",
             RegValue::String("C:\\x.ini"), 1700000000);
  std::string text = file.Text();
  EXPECT_EQ(text.substr(0, kSystem.size()), kSystem);
  EXPECT_EQ(text.substr(kSystem.size()),
            "\n[Software\\\\Borland\\\\BDS\\\\4.0\\\\DBExpress] 1700000000\n"
            "#time=1da1747c66d0000\n"
            "\"Driver Registry File\"=\"C:\\\\x.ini\"\n");
  EXPECT_TRUE(WineRegFile::Parse(text).HasOwnEntry("software\\borland\\bds\\4.0\\dbexpress"));
}

TEST(WineRegFile, DeletingAValueKeepsTheRestOfTheKey) {
  WineRegFile file = WineRegFile::Parse(kSystem);
  // Long covers two lines of the file. Its continuation must go with it, or the left-over
  // "17,18,19,1a" would be a stray line that the parse below refuses.
  EXPECT_TRUE(file.DeleteValue("Software\\Wine\\Test", "LONG", 1700000000));
  // The result tells whether something was removed: false for a value already gone and false for a
  // missing key.
  EXPECT_FALSE(file.DeleteValue("Software\\Wine\\Test", "Long", 1700000000));
  EXPECT_FALSE(file.DeleteValue("Software\\Nowhere", "Long", 1700000000));
  std::string text = file.Text();
  EXPECT_EQ(text.find("\"Long\""), std::string::npos);
  EXPECT_NE(text.find("#class=\"sample\"\n@=\"default text\"\n\"Binary\"=hex:00,01,fe,ff\n"),
            std::string::npos);
  WineRegFile again = WineRegFile::Parse(text);
  // Ten values less the deleted one.
  EXPECT_EQ(again.ValueNames("Software\\Wine\\Test").size(), 9u);
  EXPECT_EQ(again.Read("Software\\Wine\\Test", "Multi"),
            RegValue::String(std::string("one\0two\0", 8), kRegMultiSz));
}

TEST(WineRegFile, EscapesAsWineDoesAndReadsItsOwnEscapesBack) {
  // A short escape is used only where the next character cannot be taken for part of it. Byte 01
  // before z is \1, but before 5 it is written \001, because \15 would read as one octal number.
  // Likewise \xe9 before z grows to \x00e9 before 1. A character beyond 16 bits becomes a
  // surrogate pair, here d83d and de00. The split literals keep the C++ compiler from running its
  // own hex escapes into the next digit.
  struct Case {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"C:\\dir", "C:\\\\dir"},
      {"tab\tnl\ncr\r", "tab\\tnl\\ncr\\r"},
      {"bell\a esc\x1b", "bell\\a esc\\e"},
      {std::string("\x01z", 2), "\\1z"},
      {std::string("\x01"
                   "5",
                   2),
       "\\0015"},
      {std::string("nul\0end", 7), "nul\\0end"},
      {"\xC3\xA9z", "\\xe9z"},
      {"\xC3\xA9"
       "1",
       "\\x00e91"},
      {"\xE2\x82\xAC", "\\x20ac"},
      {"\xF0\x9F\x98\x80", "\\xd83d\\xde00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WineRegFile::Escape(c.text, '"'), c.escaped) << c.escaped;
    size_t pos = 0;
    // Unescape starts at pos and must return the original UTF-8, so each pair is checked in both
    // directions.
    EXPECT_EQ(WineRegFile::Unescape(c.escaped, pos, 0), c.text) << c.escaped;
  }
  // Key names escape the brackets instead of the quote.
  EXPECT_EQ(WineRegFile::Escape("a[b]\"c", ']'), "a\\[b\\]\"c");
}

TEST(WineRegFile, FormatsValuesAsWineDoesAndWrapsLongHexLines) {
  // A dword is padded to eight digits. Binary data of another type carries its number in
  // hexadecimal, so 11 becomes hex(b), and with no bytes nothing follows the colon.
  struct Case {
    std::string name;
    RegValue value;
    std::string line;
  } cases[] = {
      {"S", RegValue::String("x\\y"), "\"S\"=\"x\\\\y\"\n"},
      {"", RegValue::String("d"), "@=\"d\"\n"},
      {"E", RegValue::String("%P%", kRegExpandSz), "\"E\"=str(2):\"%P%\"\n"},
      {"N", RegValue::Dword(0xdeadbeef), "\"N\"=dword:deadbeef\n"},
      {"Z", RegValue::Dword(1), "\"Z\"=dword:00000001\n"},
      {"B", RegValue::Binary({1, 0xab}), "\"B\"=hex:01,ab\n"},
      {"Q", RegValue::Binary({}, 11), "\"Q\"=hex(b):\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(WineRegFile::FormatValue(c.name, c.value), c.line);

  // A hundred bytes at two digits and a comma each do not fit on one line, which forces the
  // wrapping. The cast keeps the low eight bits: byte 37 is 259 and becomes 3.
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  std::string text = "WINE REGISTRY Version 2\n\n[K] 0\n" +
                     WineRegFile::FormatValue("Blob", RegValue::Binary(bytes));
  std::istringstream lines(text);
  // getline drops the line break, so the limit of 80 counts the characters before it, including
  // the backslash that marks a continuation.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(WineRegFile::Parse(text).Read("K", "Blob"), RegValue::Binary(bytes));
}

TEST(WineRegFile, MalformedFilesAreRefusedNamingTheLine) {
  // Some cases turn on a backslash that takes away a closing sign: in "ends in \" the last quote
  // belongs to the text, in [K\] the bracket belongs to the key name, and in "v\"="x" the name
  // runs on to the quote before x, with no equals sign after it. The dword has nine digits, one
  // more than 32 bits can hold.
  struct Case {
    std::string text;
    std::string line;
  } cases[] = {
      {"REGEDIT4\n", "Line 1"},
      {"WINE REGISTRY Version 2\n\n[Open 0\n", "Line 3"},
      {"WINE REGISTRY Version 2\n\n[K] 0\n\"v\"=bogus:1\n", "Line 4"},
      {"WINE REGISTRY Version 2\n\n[K] 0\n\"v\"=dword:123456789\n", "Line 4"},
      {"WINE REGISTRY Version 2\n\n[K] 0\n\"v\"=hex:0g\n", "Line 4"},
      {"WINE REGISTRY Version 2\n\n[K] 0\n\"v\"=\"unterminated\n", "Line 4"},
      {"WINE REGISTRY Version 2\n\n[K] 0\n\"v\"\n", "Line 4"},
      {"WINE REGISTRY Version 2\n\n[K] 0\n\"v\"=\"ends in \\\"\n", "Line 4"},
      {"WINE REGISTRY Version 2\n\n[K] 0\n\"v\\\"=\"x\"\n", "Line 4"},
      {"WINE REGISTRY Version 2\n\n[K\\]\n", "Line 3"},
      {"WINE REGISTRY Version 2\n\n[K] 0\nstray text\n", "Line 4"},
  };
  for (const Case& c : cases) {
    try {
      WineRegFile::Parse(c.text);
      // ADD_FAILURE does not leave the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message().substr(0, c.line.size()), c.line) << e.Message();
    }
  }
}

// ---- the registry of a prefix -------------------------------------------------

const std::string kUser =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Borland\\\\Delphi\\\\6.0\\\\Known Packages] 1608460800\n"
    "#time=1d6d7a1b2c3d4e5\n"
    "\"C:\\\\Mirelo6.bpl\"=\"Mirelo\"\n";

// Gives each test its own prefix with both registry files and an empty server folder beside them.
// Tests change the files through a WineRegistry or directly, and read them back from disk to see
// what was written.
class WineRegistryOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTextFile(fs::path(dir_.Path()) / "system.reg", kSystem);
    WriteTextFile(fs::path(dir_.Path()) / "user.reg", kUser);
    fs::create_directory(fs::path(dir_.Path()) / "server");
  }
  WineRegistryOptions Options() const {
    WineRegistryOptions options;
    options.prefix = fs::path(dir_.Path());
    // Points the search for a running wineserver into the temporary folder, so that one running on
    // the test machine plays no part.
    options.server_root = fs::path(dir_.Path()) / "server";
    return options;
  }
  // Builds the path at which WineServerRunning looks for the lock. The folder is named after the
  // device and inode of the prefix in hexadecimal, below a folder for the user id: device 0x801
  // and inode 0x2a give server-801-2a. The folders are created here, but the lock file itself is
  // left to the caller.
  fs::path LockFile() const {
    struct stat st {};
    ::stat(fs::path(dir_.Path()).c_str(), &st);
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    fs::path server =
        fs::path(dir_.Path()) / "server" / (".wine-" + std::to_string(::getuid())) / name;
    fs::create_directories(server);
    return server / "lock";
  }
  TempDir dir_{"quz-reg"};
};

TEST_F(WineRegistryOnDisk, RootsAreTheTwoFilesAndMissingKeysAreNotMade) {
  WineRegistry registry(Options());
  // The last argument decides whether a missing key is created. With false the answer is a null
  // pointer, which is why the tests assert on the result before using it.
  auto machine = registry.OpenKey(RegRoot::kLocalMachine, "\\SOFTWARE\\Borland\\DBExpress", false);
  ASSERT_NE(machine, nullptr);
  EXPECT_EQ(machine->ReadString("Driver Registry File"), "C:\\Borland Shared\\dbxdrivers.ini");
  EXPECT_EQ(registry.OpenKey(RegRoot::kCurrentUser, "Software\\Borland\\DBExpress", false),
            nullptr);
  auto user = registry.OpenKey(RegRoot::kCurrentUser,
                               "Software\\Borland\\Delphi\\6.0\\Known Packages", false);
  ASSERT_NE(user, nullptr);
  // The name of this value is itself a path. Its backslashes are doubled in the file and single
  // here.
  EXPECT_EQ(user->ValueNames(), std::vector<std::string>{"C:\\Mirelo6.bpl"});
  EXPECT_EQ(registry.OpenKey(RegRoot::kLocalMachine, "Software\\Borland\\BDS", false), nullptr);
  // Nothing was changed, so the flush must leave the bytes on disk alone.
  registry.Flush();
  EXPECT_EQ(ReadTextFile(fs::path(dir_.Path()) / "system.reg"), kSystem);
}

TEST_F(WineRegistryOnDisk, FlushWritesOnlyTheChangedFile) {
  {
    WineRegistry registry(Options());
    auto user = registry.OpenKey(RegRoot::kCurrentUser,
                                 "Software\\Borland\\Delphi\\6.0\\Known Packages", false);
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->DeleteValue("c:\\mirelo6.bpl"));
    auto machine = registry.OpenKey(RegRoot::kLocalMachine, "Software\\Borland\\DBExpress", false);
    EXPECT_EQ(machine->ReadString("Connection Registry File"),
              "C:\\Borland Shared\\dbxconnections.ini");
    registry.Flush();
  }
  EXPECT_EQ(ReadTextFile(fs::path(dir_.Path()) / "system.reg"), kSystem);
  WineRegFile user = WineRegFile::Parse(ReadTextFile(fs::path(dir_.Path()) / "user.reg"));
  // Deleting the last value empties the key but does not remove its line.
  EXPECT_TRUE(user.HasOwnEntry("Software\\Borland\\Delphi\\6.0\\Known Packages"));
  EXPECT_TRUE(user.ValueNames("Software\\Borland\\Delphi\\6.0\\Known Packages").empty());
}

TEST_F(WineRegistryOnDisk, CreatedKeysAndValuesSurviveAReload) {
  {
    WineRegistry registry(Options());
    auto key = registry.OpenKey(RegRoot::kCurrentUser, "Software\\Quz\\Settings", true);
    ASSERT_NE(key, nullptr);
    // A negative number shows that the sign survives the way through the text and back.
    key->WriteInteger("Width", -5);
    key->WriteString("Name", "Quz \xC3\xA9");
    registry.Flush();
  }
  // A second registry reads the files afresh, so the values come from disk and not from what the
  // first one held.
  WineRegistry registry(Options());
  auto key = registry.OpenKey(RegRoot::kCurrentUser, "software\\quz\\settings", false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadInteger("width"), -5);
  EXPECT_EQ(key->ReadString("NAME"), "Quz \xC3\xA9");
  // The new key goes behind the existing text, which stays unchanged as the front part of the
  // file.
  EXPECT_EQ(ReadTextFile(fs::path(dir_.Path()) / "user.reg").substr(0, kUser.size()), kUser);
}

TEST_F(WineRegistryOnDisk, SixtyFourBitPrefixShowsTheThirtyTwoBitMachineSoftware) {
  std::string system = kSystem;
  // The lengths are those of the text replaced: 11 for "#arch=win32" and 18 for
  // "[Software\\Borland", where the file has two backslashes. Only the first Borland key moves
  // below Wow6432Node; Wine\Test stays on the 64-bit side.
  system.replace(system.find("#arch=win32"), 11, "#arch=win64");
  system.replace(system.find("[Software\\\\Borland"), 18, "[Software\\\\Wow6432Node\\\\Borland");
  WriteTextFile(fs::path(dir_.Path()) / "system.reg", system);
  WineRegistry registry(Options());
  // The path is asked for without Wow6432Node; the registry adds that step itself in a win64
  // prefix.
  auto key = registry.OpenKey(RegRoot::kLocalMachine, "\\SOFTWARE\\Borland\\DBExpress", false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadString("Driver Registry File"), "C:\\Borland Shared\\dbxdrivers.ini");
  // The 64-bit side of Software is out of a 32-bit program's sight.
  EXPECT_EQ(registry.OpenKey(RegRoot::kLocalMachine, "Software\\Wine\\Test", false), nullptr);

  WineRegistryOptions native = Options();
  // Without the 32-bit view paths are taken as they stand, so the key that was hidden above is
  // found.
  native.wow64_32bit_view = false;
  WineRegistry whole(native);
  EXPECT_NE(whole.OpenKey(RegRoot::kLocalMachine, "Software\\Wine\\Test", false), nullptr);
}

TEST_F(WineRegistryOnDisk, FileChangedSinceReadingIsNotOverwritten) {
  WineRegistry registry(Options());
  auto user = registry.OpenKey(RegRoot::kCurrentUser,
                               "Software\\Borland\\Delphi\\6.0\\Known Packages", false);
  ASSERT_NE(user, nullptr);
  // The deletion is held in memory until Flush, which leaves room for someone else to change the
  // file in between.
  user->DeleteValue("C:\\Mirelo6.bpl");
  std::string theirs = kUser + "\"C:\\\\Other.bpl\"=\"Other\"\n";
  WriteTextFile(fs::path(dir_.Path()) / "user.reg", theirs);
  try {
    registry.Flush();
    FAIL() << "a changed user.reg was overwritten";
  } catch (const ERegistryException& e) {
    EXPECT_NE(e.Message().find("user.reg"), std::string::npos) << e.Message();
  }
  // The refusal must leave the other writer's file whole, with both the old value and the added
  // one.
  EXPECT_EQ(ReadTextFile(fs::path(dir_.Path()) / "user.reg"), theirs);
}

TEST_F(WineRegistryOnDisk, RunningWineserverBlocksWritingUntilItEnds) {
  fs::path lock = LockFile();
  // A lock file that nobody holds does not count as a running server; the file can outlive the
  // process that made it.
  WriteTextFile(lock, "");
  EXPECT_FALSE(
      WineRegistry::WineServerRunning(fs::path(dir_.Path()), fs::path(dir_.Path()) / "server"));

  // Another process holds the lock, as a live wineserver does.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The lock has to be held by another process. Record locks belong to a process, so one taken
  // here would not show up as a conflict when this same process asks.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(lock.c_str(), O_RDWR);
    // The zeroed start and length make the lock cover the whole file.
    struct flock hold {};
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    char byte = fd >= 0 && ::fcntl(fd, F_SETLK, &hold) == 0 ? 'y' : 'n';
    // _exit ends the child without running destructors or exit handlers, so its copy of the
    // fixture does not remove the folder the parent still uses.
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child has tried to take the lock, so the checks below cannot run too early.
  // The byte is y if it got the lock and n if not.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  EXPECT_TRUE(
      WineRegistry::WineServerRunning(fs::path(dir_.Path()), fs::path(dir_.Path()) / "server"));
  {
    WineRegistry registry(Options());
    auto user = registry.OpenKey(RegRoot::kCurrentUser,
                                 "Software\\Borland\\Delphi\\6.0\\Known Packages", false);
    user->DeleteValue("C:\\Mirelo6.bpl");
    try {
      // The refusal leaves the deletion pending in the registry object.
      registry.Flush();
      ADD_FAILURE() << "wrote under a running wineserver";
    } catch (const ERegistryException& e) {
      EXPECT_NE(e.Message().find("wineserver"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(ReadTextFile(fs::path(dir_.Path()) / "user.reg"), kUser);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid has returned, so the child is gone and the system has dropped its lock, although the
    // lock file is still there.
    EXPECT_FALSE(
        WineRegistry::WineServerRunning(fs::path(dir_.Path()), fs::path(dir_.Path()) / "server"));
    // The same object tries again and now writes the deletion that was refused before; the last
    // check finds Mirelo6 gone from the file.
    registry.Flush();
  }
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(ReadTextFile(fs::path(dir_.Path()) / "user.reg").find("Mirelo6"), std::string::npos);
}

TEST_F(WineRegistryOnDisk, PrefixWithoutFilesHasNoKeysAndMakesNone) {
  fs::remove(fs::path(dir_.Path()) / "system.reg");
  WineRegistry registry(Options());
  EXPECT_EQ(registry.OpenKey(RegRoot::kLocalMachine, "Software", false), nullptr);
  // Creating a key needs the file to be there. The registry throws instead of starting a new
  // system.reg, and the last line checks that none appeared.
  EXPECT_THROW(registry.OpenKey(RegRoot::kLocalMachine, "Software\\Quz", true), ERegistryException);
  // One of the two files is enough, and user.reg is still there.
  EXPECT_TRUE(registry.HasFiles());
  fs::remove(fs::path(dir_.Path()) / "user.reg");
  EXPECT_FALSE(WineRegistry(Options()).HasFiles());
  EXPECT_FALSE(fs::exists(fs::path(dir_.Path()) / "system.reg"));
}

TEST_F(WineRegistryOnDisk, MalformedFileIsRefusedNamingIt) {
  WriteTextFile(fs::path(dir_.Path()) / "user.reg", "WINE REGISTRY Version 2\n\n[K] 0\njunk\n");
  // Building the registry stands outside the try because the damage is reported on opening a key.
  // The message has to carry both the file name and the line.
  WineRegistry registry(Options());
  try {
    registry.OpenKey(RegRoot::kCurrentUser, "K", false);
    FAIL() << "a malformed user.reg was accepted";
  } catch (const ERegistryException& e) {
    EXPECT_NE(e.Message().find("user.reg"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("Line 4"), std::string::npos) << e.Message();
  }
}

// Lone CRs as line breaks would hide the keys inside one long line, so that
// the file read as a registry without keys; CR LF is read like LF.
TEST(WineRegFile, LoneCarriageReturnsAreRefusedAndCrLfIsRead) {
  const std::string body =
      ";; All keys relative to \\\\Machine\n\n[Software\\\\Quz] 0\n\"A\"=\"1\"\n";
  // Rewrites each line feed of the sample as the given line break, so the same content can be
  // tested in several forms.
  auto with = [&](const std::string& eol) {
    std::string text = "WINE REGISTRY Version 2\n" + body;
    std::string out;
    for (char c : text) out += c == '\n' ? eol : std::string(1, c);
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* line;  // the line named in the refusal
  } refused[] = {
      {"every line", with("\r"), "Line 1:"},
      {"after the first line", "WINE REGISTRY Version 2\n" + with("\r").substr(24), "Line 2:"},
      {"one line", "WINE REGISTRY Version 2\n;; x\n\n[K] 0\r\"A\"=\"1\"\n", "Line 4:"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      WineRegFile::Parse(c.text);
      FAIL() << "a file with lone CR line breaks was read";
    } catch (const ERegistryException& e) {
      EXPECT_NE(e.Message().find(c.line), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("lone CR"), std::string::npos) << e.Message();
    }
  }
  WineRegFile crlf = WineRegFile::Parse(with("\r\n"));
  EXPECT_EQ(crlf.Read("Software\\Quz", "A"), RegValue::String("1"));
  // The CR LF breaks are kept on writing and not turned into LF.
  EXPECT_EQ(crlf.Text(), with("\r\n"));
}

TEST_F(WineRegistryOnDisk, HasFilesReadsAndChecksBothFiles) {
  WriteTextFile(fs::path(dir_.Path()) / "user.reg", "WINE REGISTRY Version 2\n\n[K] 0\njunk\n");
  WineRegistry registry(Options());
  try {
    // system.reg is in order, so an answer given after the first file found would hide the damage
    // in the second.
    registry.HasFiles();
    FAIL() << "a damaged user.reg passed as long as system.reg was there";
  } catch (const ERegistryException& e) {
    EXPECT_NE(e.Message().find("user.reg"), std::string::npos) << e.Message();
  }
}

TEST(WineRegistry, DefaultPrefixIsWineprefixElseDotWineInHome) {
  const char* saved_prefix = std::getenv("WINEPREFIX");
  // Copied into a string, because the pointer from getenv need not stay valid once setenv changes
  // the variable. Later the pointer is only compared with null.
  std::string keep = saved_prefix != nullptr ? saved_prefix : "";
  ::setenv("WINEPREFIX", "/somewhere/prefix", 1);
  EXPECT_EQ(WineRegistry::DefaultPrefix(), fs::path("/somewhere/prefix"));
  ::setenv("WINEPREFIX", "", 1);
  const char* home = std::getenv("HOME");
  if (home != nullptr) {
    // An empty WINEPREFIX counts as not set, so the home folder decides.
    EXPECT_EQ(WineRegistry::DefaultPrefix(), fs::path(home) / ".wine");
  }
  // Restores the environment for the tests that follow, and keeps a variable that was unset apart
  // from one that was empty.
  if (saved_prefix != nullptr)
    ::setenv("WINEPREFIX", keep.c_str(), 1);
  else
    ::unsetenv("WINEPREFIX");
}

// ---- what every backend does alike --------------------------------------------

struct Backend {
  // Becomes part of the test names, where GoogleTest accepts only letters, digits and underscores.
  const char* name;
  // Builds a registry over the given folder and hands it to the caller. The memory backend ignores
  // the folder.
  std::function<std::unique_ptr<Registry>(const fs::path& dir)> make;
};

class EveryRegistry : public ::testing::TestWithParam<Backend> {
 protected:
  TempDir dir_{"quz-reg"};
};

// A string read accepts the expandable type too and returns its text unexpanded, "%X%". A number,
// binary data and a missing value throw instead of giving a default.
TEST_P(EveryRegistry, TypedReadsRefuseOtherTypesAndMissingValues) {
  std::unique_ptr<Registry> registry = GetParam().make(fs::path(dir_.Path()));
  auto key = registry->OpenKey(RegRoot::kCurrentUser, "Software\\Quz", true);
  ASSERT_NE(key, nullptr);
  key->WriteString("Text", "t");
  key->WriteInteger("Number", 7);
  key->Write("Expand", RegValue::String("%X%", kRegExpandSz));
  key->Write("Bytes", RegValue::Binary({1, 2}));
  EXPECT_EQ(key->ReadString("text"), "t");
  EXPECT_EQ(key->ReadString("EXPAND"), "%X%");
  EXPECT_EQ(key->ReadInteger("number"), 7);
  for (const char* name : {"Number", "Bytes", "Missing"}) {
    EXPECT_THROW(key->ReadString(name), ERegistryException) << name;
  }
  for (const char* name : {"Text", "Bytes", "Missing"}) {
    EXPECT_THROW(key->ReadInteger(name), ERegistryException) << name;
  }
  EXPECT_TRUE(key->ValueExists("TEXT"));
  EXPECT_FALSE(key->ValueExists("Missing"));
}

TEST_P(EveryRegistry, WritesReplaceByNameAndDeletesReportWhatTheyDid) {
  std::unique_ptr<Registry> registry = GetParam().make(fs::path(dir_.Path()));
  auto key = registry->OpenKey(RegRoot::kLocalMachine, "\\Software\\Quz\\Deep", true);
  ASSERT_NE(key, nullptr);
  key->WriteString("A", "1");
  // Names match without regard to case, so this replaces the value of A. The name keeps its first
  // spelling, as ValueNames shows.
  key->WriteString("a", "2");
  key->WriteString("B", "3");
  EXPECT_EQ(key->ValueNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(key->ReadString("A"), "2");
  EXPECT_TRUE(key->DeleteValue("b"));
  EXPECT_FALSE(key->DeleteValue("B"));
  EXPECT_EQ(key->ValueNames(), std::vector<std::string>{"A"});
  // The same key through another handle and spelling; parents exist too.
  auto again = registry->OpenKey(RegRoot::kLocalMachine, "software\\QUZ\\deep", false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ReadString("a"), "2");
  EXPECT_NE(registry->OpenKey(RegRoot::kLocalMachine, "Software\\Quz", false), nullptr);
  // The two roots are separate trees; a key made under one does not appear under the other.
  EXPECT_EQ(registry->OpenKey(RegRoot::kCurrentUser, "Software\\Quz\\Deep", false), nullptr);
  EXPECT_EQ(registry->OpenKey(RegRoot::kLocalMachine, "Software\\Quz\\Deep\\No", false), nullptr);
}

// Writes two files with nothing but their header lines, because a WineRegistry does not create
// keys where the file is missing. The server folder is the same fresh folder and holds no lock, so
// nothing blocks a write.
std::unique_ptr<Registry> MakeWine(const fs::path& dir) {
  WriteTextFile(dir / "system.reg",
                "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n");
  WriteTextFile(dir / "user.reg", "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n");
  WineRegistryOptions options;
  options.prefix = dir;
  options.server_root = dir;
  return std::make_unique<WineRegistry>(options);
}

// Runs each TEST_P above once per backend, so a new backend is put under the same checks by adding
// one entry here.
INSTANTIATE_TEST_SUITE_P(
    Backends, EveryRegistry,
    ::testing::Values(Backend{"Memory",
                              [](const fs::path&) -> std::unique_ptr<Registry> {
                                return std::make_unique<MemoryRegistry>();
                              }},
                      Backend{"Wine", MakeWine}),
    [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quz
