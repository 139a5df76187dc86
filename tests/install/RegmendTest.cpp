// The known-packages cleaner on a registry in memory: exact-text matching,
// the four keys in order, and the silent stop at a value that holds no string.
#include <gtest/gtest.h>

#include "Regmend.h"

namespace quz {
namespace {

// Each test seeds a registry through Put, runs RunRegmend on it directly, and judges the run by
// the names that Names or the registry still reports. A value's name is a package path and its
// data is the description, and the data decides removal. GoogleTest builds a new fixture for each
// test, so registry_ starts empty and nothing carries over. Every run here is expected to return
// 0, even the one that stops early, so only the surviving values show how far it got.
class Cleaner : public ::testing::Test {
 protected:
  void Put(const char* key, const char* name, const RegValue& value) {
    registry_.OpenKey(RegRoot::kCurrentUser, key, true)->Write(name, value);
  }
  // A missing key and a key without values both give an empty list, so a test that must tell them
  // apart asks KeyExists instead.
  std::vector<std::string> Names(const char* key) {
    auto k = registry_.OpenKey(RegRoot::kCurrentUser, key, false);
    return k ? k->ValueNames() : std::vector<std::string>{};
  }
  MemoryRegistry registry_;
};

constexpr const char* kCB5 = "Software\\Borland\\C++Builder\\5.0\\Known Packages";
constexpr const char* kCB6 = "Software\\Borland\\C++Builder\\6.0\\Known Packages";
constexpr const char* kD5 = "Software\\Borland\\Delphi\\5.0\\Known Packages";
constexpr const char* kD6 = "Software\\Borland\\Delphi\\6.0\\Known Packages";

TEST_F(Cleaner, RemovesOnlyValuesWhoseDescriptionIsExactlyTheExpertsName) {
  struct Case {
    const char* description;
    bool removed;
  } cases[] = {
      {"Mirelo", true},
      {"Mirelo palette expert", false},
      {"mirelo", false},
      {"MIRELO", false},
      {"Mirelo ", false},
      {" Mirelo", false},
      {"Borland Standard Components", false},
      {"", false},
  };
  // Each key receives pkg0 to pkg7, one per case. Only pkg0 holds the exact text, so pkg1 to pkg7
  // must survive in all four.
  for (const char* key : {kCB5, kCB6, kD5, kD6}) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      Put(key, ("C:\\pkg" + std::to_string(i) + ".bpl").c_str(),
          RegValue::String(cases[i].description));
    }
  }
  // A version the cleaner does not know keeps even an exact match.
  Put("Software\\Borland\\Delphi\\7.0\\Known Packages", "C:\\Mirelo7.bpl",
      RegValue::String("Mirelo"));
  // The right text under a sibling key, and below under the right path but the other root, must
  // both stay.
  Put("Software\\Borland\\Delphi\\6.0\\Other", "C:\\Mirelo6.bpl", RegValue::String("Mirelo"));
  registry_.OpenKey(RegRoot::kLocalMachine, kD6, true)->WriteString("C:\\x.bpl", "Mirelo");

  EXPECT_EQ(RunRegmend(registry_), 0);
  for (const char* key : {kCB5, kCB6, kD5, kD6}) {
    std::vector<std::string> expected;
    // Built in the order the values were written, because the comparison with Names is sensitive
    // to order.
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (!cases[i].removed) expected.push_back("C:\\pkg" + std::to_string(i) + ".bpl");
    }
    EXPECT_EQ(Names(key), expected) << key;
  }
  EXPECT_EQ(Names("Software\\Borland\\Delphi\\7.0\\Known Packages").size(), 1u);
  EXPECT_EQ(Names("Software\\Borland\\Delphi\\6.0\\Other").size(), 1u);
  EXPECT_TRUE(registry_.OpenKey(RegRoot::kLocalMachine, kD6, false)->ValueExists("C:\\x.bpl"));
}

TEST_F(Cleaner, RemovesEveryRegistrationOfThePackageIncludingNeighbours) {
  // Consecutive matches: deleting one must not make the walk skip the next.
  for (const char* path : {"C:\\a\\Mirelo6.bpl", "C:\\b\\Mirelo6.bpl", "C:\\c\\Mirelo6.bpl"}) {
    Put(kD6, path, RegValue::String("Mirelo"));
  }
  Put(kD6, "C:\\dcl.bpl", RegValue::String("Standard"));
  EXPECT_EQ(RunRegmend(registry_), 0);
  EXPECT_EQ(Names(kD6), std::vector<std::string>{"C:\\dcl.bpl"});
}

TEST_F(Cleaner, ValueWithoutStringDataEndsTheRunWhereItStands) {
  // The walk removes one.bpl, moves to the next key and removes two.bpl, then ends at the number
  // in count.bpl. So three.bpl, later in the same key, and four.bpl, in a later key, survive
  // despite matching.
  Put(kCB5, "C:\\one.bpl", RegValue::String("Mirelo"));
  Put(kCB6, "C:\\two.bpl", RegValue::String("Mirelo"));
  Put(kCB6, "C:\\count.bpl", RegValue::Dword(1));
  Put(kCB6, "C:\\three.bpl", RegValue::String("Mirelo"));
  Put(kD5, "C:\\four.bpl", RegValue::String("Mirelo"));
  EXPECT_EQ(RunRegmend(registry_), 0);
  EXPECT_TRUE(Names(kCB5).empty());
  EXPECT_EQ(Names(kCB6), (std::vector<std::string>{"C:\\count.bpl", "C:\\three.bpl"}));
  EXPECT_EQ(Names(kD5), std::vector<std::string>{"C:\\four.bpl"});
}

TEST_F(Cleaner, MissingKeysAreSkipped) {
  Put(kD5, "C:\\Mirelo5.bpl", RegValue::String("Mirelo"));
  EXPECT_EQ(RunRegmend(registry_), 0);
  EXPECT_TRUE(Names(kD5).empty());
  // Looking for a key must not create it. kCB5 comes before the one key present, so its absence
  // must not end the run either.
  EXPECT_FALSE(registry_.KeyExists(RegRoot::kCurrentUser, kCB5));
  EXPECT_FALSE(registry_.KeyExists(RegRoot::kCurrentUser, kD6));
}

}  // namespace
}  // namespace quz
