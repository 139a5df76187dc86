// The client library loader against the real Firebird 3 client: which levels
// accept it, what a refused or missing library leaves behind, and that every
// slot holds the entry of its own name.
#include <gtest/gtest.h>

#include <string>

#include "RealClientBinding.h"
#include "XoQuzBase.h"
#include "XoQuzErrors.h"

namespace quz {
namespace {

using testing::ClientLibraryPath;
using testing::ClientLoadsAtThisLevel;

bool EverySlotIsNull(const TQuzBaseLibrary& library) {
  for (size_t i = 0; i < kEntryCount; ++i)
    if (library.EntryAddress(i) != nullptr) return false;
  return true;
}

std::string LoadFailure(TQuzBaseLibrary& library, const std::string& name) {
  try {
    library.Load(name);
  } catch (const EQuzError& error) {
    return "unexpected EQuzError: " + error.Message();
  } catch (const Exception& error) {
    return error.Message();
  }
  return "no exception";
}

TEST(ClientLoader, RealClientBindsEveryEntryByNameOrIsRefusedWhole) {
  TQuzBaseLibrary library;
  if (ClientLoadsAtThisLevel()) {
    ASSERT_TRUE(library.Load(ClientLibraryPath()));
    EXPECT_TRUE(library.Loaded());
    // A second handle of the same module resolves the same addresses.
    ModuleHandle module = LoadModule(ClientLibraryPath());
    ASSERT_NE(module, kNoModule);
    for (size_t i = 0; i < kEntryCount; ++i) {
      EXPECT_NE(library.EntryAddress(i), nullptr) << kEntryNames[i];
      EXPECT_EQ(library.EntryAddress(i), FindSymbol(module, kEntryNames[i])) << kEntryNames[i];
    }
    FreeModule(module);
  } else {
    // The Firebird 3 client lacks the savepoint and second-version array and
    // blob descriptor entries of these levels.
    EXPECT_EQ(LoadFailure(library, ClientLibraryPath()),
              "Incorrect Database Server version, check compiler options.");
    EXPECT_FALSE(library.Loaded());
    EXPECT_EQ(library.LibHandle(), kNoModule);
    EXPECT_TRUE(EverySlotIsNull(library));
  }
}

TEST(ClientLoader, ModuleThatDoesNotLoadRaisesWithTheNameGiven) {
  for (const std::string name : {"/nonexistent/libfbclient.so", "", "gds32.dll"}) {
    TQuzBaseLibrary library;
    EXPECT_EQ(LoadFailure(library, name), "Can't load library: " + name + ".");
    EXPECT_FALSE(library.Loaded());
    EXPECT_TRUE(EverySlotIsNull(library));
  }
}

TEST(ClientLoader, LoadedLibraryStaysLoadedWhateverNameTheNextLoadPasses) {
  if (!ClientLoadsAtThisLevel()) GTEST_SKIP() << "the client does not load at this level";
  TQuzBaseLibrary library;
  ASSERT_TRUE(library.Load(ClientLibraryPath()));
  const ModuleHandle module = library.LibHandle();
  EXPECT_TRUE(library.Load("/nonexistent/libother.so"));
  EXPECT_EQ(library.LibHandle(), module);
}

TEST(ClientLoader, UnloadClearsEverySlotAndAnswersTrueWhenNothingIsLoaded) {
  TQuzBaseLibrary library;
  EXPECT_TRUE(library.Unload());
  if (ClientLoadsAtThisLevel()) {
    ASSERT_TRUE(library.Load(ClientLibraryPath()));
    EXPECT_TRUE(library.Unload());
    EXPECT_FALSE(library.Loaded());
    EXPECT_TRUE(EverySlotIsNull(library));
    // And it can be bound again afterwards.
    EXPECT_TRUE(library.Load(ClientLibraryPath()));
    EXPECT_NE(library.isc_attach_database(), nullptr);
  }
}

TEST(ClientLoader, LevelTableKeepsTheOrderAndLeavesOutWhatTheLevelLacks) {
  // 1-based positions per level, as the table puts them: entries a level
  // lacks shift the later ones down.
  struct Row {
    const char* name;
    size_t ib65, ib7, ib71, yaffil;  // 0: not bound at that level
  };
  const Row rows[] = {
      {"BLOB_close", 1, 1, 1, 1},
      {"BLOB_display", 2, 2, 2, 0},
      {"BLOB_dump", 3, 3, 3, 2},
      {"isc_attach_database", 19, 19, 19, 18},
      {"isc_set_debug", 127, 127, 127, 0},
      {"isc_sql_interprete", 128, 128, 128, 126},
      {"isc_wait_for_event", 141, 141, 141, 139},
      {"isc_array_gen_sdl2", 0, 142, 142, 0},
      {"isc_get_client_minor_version", 0, 154, 154, 0},
      {"isc_start_savepoint", 0, 0, 157, 0},
  };
  for (const Row& row : rows) {
    size_t expected = 0;
    switch (kClientLevel) {
      case TClientLevel::IB65:
        expected = row.ib65;
        break;
      case TClientLevel::IB7:
        expected = row.ib7;
        break;
      case TClientLevel::IB71:
        expected = row.ib71;
        break;
      case TClientLevel::YAFFIL:
        expected = row.yaffil;
        break;
    }
    const size_t index = EntryIndex(row.name);
    if (expected == 0) {
      EXPECT_EQ(index, kEntryCount) << row.name;
    } else {
      EXPECT_EQ(index + 1, expected) << row.name;
    }
  }
}

TEST(ClientLoader, ReplacedEntryIsCalledAndUnknownNamesAreRefused) {
  TQuzBaseLibrary library;
  auto stand_in = +[](const ISC_STATUS*) -> int32_t { return -551; };
  EXPECT_EQ(library.ReplaceEntry("isc_sqlcode", reinterpret_cast<void*>(stand_in)), nullptr);
  const ISC_STATUS_ARRAY vector = {};
  EXPECT_EQ(library.isc_sqlcode()(vector), -551);
  EXPECT_THROW(library.ReplaceEntry("isc_no_such_entry", nullptr), Exception);
  if constexpr (kClientLevel != TClientLevel::IB71) {
    EXPECT_THROW(library.ReplaceEntry("isc_start_savepoint", nullptr), Exception);
  }
}

TEST(ClientLoader, DefaultLibraryNameIsTheVendorsFileName) {
  EXPECT_EQ(DefaultLibraryName(), "gds32.dll");
}

}  // namespace
}  // namespace quz
