// The database parameter block built from name=value text, and the tables
// behind it: parameter codes and kinds, and the character set names a real
// server accepts as the connection character set.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RealClientBinding.h"
#include "TestDatabase.h"
#include "XoQuzLib.h"

namespace quz {
namespace {

// Characters are appended one at a time, so a zero byte stays in the text instead of ending it:
// Bytes({4, 2, 0x00, 0x10}) is four characters long.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes) text += static_cast<char>(b);
  return text;
}

TEST(BuildDPB, WritesEachKnownParameterByItsKind) {
  struct Row {
    const char* name;
    std::string params;
    std::string expected;  // after the version byte
  };
  // Text and numbers are written as code, length, then the value, while a flag is its code alone.
  // Numbers go low byte first in one, two or four bytes: 4096 is 0x1000 and gives 00 10, and 65536
  // is 0x10000 and gives 00 00 01 00.
  const Row rows[] = {
      {"user and password in line order", "user_name=SYSDBA\rpassword=pw",
       Bytes({28, 6}) + "SYSDBA" + Bytes({29, 2}) + "pw"},
      {"line feeds after the separators are trimmed", "password=pw\r\n user_name = Ann \r\n",
       Bytes({29, 2}) + "pw" + Bytes({28, 3}) + "Ann"},
      {"names are case-blind", "LC_CTYPE=WIN1252", Bytes({48, 7}) + "WIN1252"},
      {"value keeps text after a second equals sign", "password=a=b", Bytes({29, 3}) + "a=b"},
      {"empty pieces are skipped", "\r\r\rtrace\r\r", Bytes({15})},
      {"flag parameters ignore their value", "online=whatever", Bytes({51})},
      {"unknown names are dropped", "no_such_param=1\ruser_name=x", Bytes({28, 1}) + "x"},
      {"ignored kinds add nothing", "cdd_pathname=/x\rnumber_of_users=5", ""},
      {"number below 256 takes one byte", "num_buffers=255", Bytes({5, 1, 255})},
      {"number from 256 takes two bytes", "page_size=4096", Bytes({4, 2, 0x00, 0x10})},
      {"65535 still takes two bytes", "page_size=65535", Bytes({4, 2, 0xFF, 0xFF})},
      {"65536 takes four bytes", "page_size=65536", Bytes({4, 4, 0, 0, 1, 0})},
      {"dialect", "sql_dialect=3", Bytes({63, 1, 3})},
      {"zero, negative and non-numeric numbers add nothing",
       "num_buffers=0\rnum_buffers=-5\rnum_buffers=12x\rnum_buffers=", ""},
      {"empty text adds nothing", "password=\ruser_name", ""},
      {"role", "sql_role_name=R1", Bytes({60, 2}) + "R1"},
      {"leading zeros are read", "num_buffers=000000000075", Bytes({5, 1, 75})},
      {"numbers past 32 bits add nothing", "num_buffers=99999999999999999999", ""},
  };
  for (const Row& row : rows) {
    // A row with empty expected text still demands the version byte, so a block whose parameters
    // were all dropped is one byte long, not empty.
    EXPECT_EQ(BuildDPB(row.params, '\r'), "\x01" + row.expected) << row.name;
  }
}

TEST(BuildDPB, TextLongerThan255IsCutAndOtherSeparatorsWork) {
  const std::string block = BuildDPB("user_name=" + std::string(300, 'u') + ";sql_dialect=1", ';');
  // One version byte, two for code and length, 255 of the 300 letters, and three for the dialect.
  // This is an ASSERT because the lines below index into the block.
  ASSERT_EQ(block.size(), 1u + 2 + 255 + 3);
  // Plain char may be signed, in which case the length byte 255 would compare as -1 without the
  // cast.
  EXPECT_EQ(static_cast<unsigned char>(block[2]), 255);
  EXPECT_EQ(block.substr(3, 255), std::string(255, 'u'));
  // The second parameter starts at 1 + 2 + 255 = 258, so the 45 letters cut off must not spill
  // into it.
  EXPECT_EQ(block.substr(258), Bytes({63, 1, 1}));
}

TEST(BuildDPB, LastEntriesFollowTheLevel) {
  // Entry 70 and 71 differ by level.
  struct Row {
    const char* name;
    TClientLevel level;
    std::string expected;
  };
  const Row rows[] = {
      {"set_group_commit", TClientLevel::IB65, ""},
      {"numeric_scale_reduction", TClientLevel::IB65, ""},
      {"set_group_commit", TClientLevel::IB7, Bytes({70})},
      {"gbak_validate", TClientLevel::IB7, ""},
      {"set_group_commit", TClientLevel::IB71, Bytes({70})},
      {"gbak_validate", TClientLevel::IB71, Bytes({71})},
      {"numeric_scale_reduction", TClientLevel::YAFFIL, Bytes({70})},
      {"set_group_commit", TClientLevel::YAFFIL, ""},
  };
  for (const Row& row : rows) {
    // The level is fixed when the test is built, so one build checks just its own rows and the
    // others need builds of their own.
    if (row.level != kClientLevel) continue;
    EXPECT_EQ(BuildDPB(row.name, '\r'), "\x01" + row.expected) << row.name;
  }
  // This check has no level condition: position 68, counted from zero, must hold the same name in
  // whichever level is built.
  EXPECT_EQ(std::string(DPBTable[68].Name), "gbak_ods_minor_version");
}

TEST(CharacterSets, NamesAreTheIdentifiersWithoutTheirPrefix) {
  // The enum value is the index into the name table, so the two must keep the same order; a name
  // inserted in just one of them shifts those after it.
  EXPECT_STREQ(CharacterSetNames[csNONE], "NONE");
  EXPECT_STREQ(CharacterSetNames[csISO8859_1], "ISO8859_1");
  EXPECT_STREQ(CharacterSetNames[csUNICODE_FSS], "UNICODE_FSS");
  EXPECT_STREQ(CharacterSetNames[csWIN1254], "WIN1254");
#if defined(QUZ_LEVEL_IB71)
  EXPECT_STREQ(CharacterSetNames[csISO8859_15], "ISO8859_15");
  EXPECT_STREQ(CharacterSetNames[csKOI8R], "KOI8R");
#endif
}

TEST(CharacterSets, ServerAcceptsTheNamesAsConnectionCharacterSet) {
  test::TestDatabase db;
  TQuzLibrary lib;
  // Declared after lib, so it is destroyed before the library it was given.
  testing::TRealClientBinding binding(lib);
  for (const char* name : CharacterSetNames) {
    const std::string set = name;
    // Firebird 3 refuses OCTETS for an attachment and does not define
    // InterBase 7.1's ISO8859_15.
    if (set == "OCTETS" || set == "ISO8859_15") continue;
    // A fresh zero for each name, so a nonzero handle afterwards proves that this attach filled
    // it.
    isc_handle handle = 0;
    EXPECT_NO_THROW(lib.Attach(db.Path(), handle, "user_name=SYSDBA\rlc_ctype=" + set, '\r'))
        << set;
    EXPECT_NE(handle, 0u) << set;
    // A failed attach leaves nothing to detach, and the loop goes on to the remaining names.
    if (handle != 0) lib.Detach(handle);
  }
  isc_handle handle = 0;
  // The counter-check: a made-up name must be refused, which shows that the server does look at
  // lc_ctype and that the successes above mean something.
  EXPECT_THROW(lib.Attach(db.Path(), handle, "user_name=SYSDBA\rlc_ctype=NO_SUCH_SET", '\r'),
               EQuzError);
  EXPECT_EQ(handle, 0u);
}

}  // namespace
}  // namespace quz
