// The module seam: loading by name, symbol lookup, refusal of an empty name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "DynLib.h"
#include "Format.h"
#include "Tick.h"

namespace quz {
namespace {

const char* ClientLibrary() {
  const char* path = std::getenv("QUZ_FBCLIENT");
  // An empty variable counts as unset, because LoadModule refuses an empty name.
  return path != nullptr && *path != '\0' ? path : "libfbclient.so.2";
}

TEST(DynLib, EmptyNameIsRefusedInsteadOfLoadingTheMainProgram) {
  EXPECT_EQ(LoadModule(""), kNoModule);
}

TEST(DynLib, MissingFileFailsWithLoaderText) {
  EXPECT_EQ(LoadModule("/nonexistent/libnothing.so"), kNoModule);
  EXPECT_NE(LastLoadError().find("libnothing"), std::string::npos);
}

TEST(DynLib, RealClientLibraryExportsItsEntriesByName) {
  ModuleHandle module = LoadModule(ClientLibrary());
  ASSERT_NE(module, kNoModule) << LastLoadError();
  EXPECT_NE(FindSymbol(module, "isc_attach_database"), nullptr);
  // An unknown symbol yields null and leaves the module usable, so it can still be freed.
  EXPECT_EQ(FindSymbol(module, "isc_no_such_entry"), nullptr);
  EXPECT_TRUE(FreeModule(module));
}

TEST(Format, FormatsLikePrintf) {
  EXPECT_EQ(Format("Can't load library: %s.", "gds32.dll"), "Can't load library: gds32.dll.");
  EXPECT_EQ(Format("Field num: %d not found.", 7), "Field num: 7 not found.");
  EXPECT_EQ(Format("%s", ""), "");
  // Long enough to expose a result cut off at a small fixed buffer.
  EXPECT_EQ(Format("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

TEST(Tick, CountsMilliseconds) {
  const uint32_t first = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Unsigned subtraction gives the right distance even if the counter wraps to 0 between the two
  // readings.
  const uint32_t elapsed = GetTickCount() - first;
  EXPECT_GE(elapsed, 30u);
  // The wide upper bound tolerates a busy machine yet still catches a wrong unit: 30 ms counted in
  // microseconds would be 30000.
  EXPECT_LT(elapsed, 5000u);
}

}  // namespace
}  // namespace quz
