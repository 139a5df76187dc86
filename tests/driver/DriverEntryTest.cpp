// The export and the driver object, called the way a host calls them: through
// the built driver library of this level (QUZ_DRIVER_LIB), its export and the
// slot tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Bcd.h"
#include "DbxHost.h"
#include "DriverUnderTest.h"
#include "MainDriver.h"

namespace quz {
namespace {

// The boundary's records keep their published sizes next to the BCD record.
static_assert(sizeof(TBcd) == 34);
// These sizes are the layout a host and the driver share across the library boundary. A padding or
// field change stops the build here instead of misplacing data at run time.
static_assert(sizeof(TSQLTimeStamp) == 16 && sizeof(TTransactionDesc) == 16);

// Test bodies hold their drivers in local references, which go out of scope before the fixture and
// its library_ do. A driver is therefore given back while the library object it came from still
// exists.
class DriverEntry : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::LoadDriverUnderTest(library_)); }
  TDbxRef<ISQLDriver> NewDriver(const char* vendor_lib = "libfbclient.so.2") {
    TDbxRef<ISQLDriver> driver;
    EXPECT_EQ(library_->GetDriver(vendor_lib, driver), DBXERR_NONE);
    EXPECT_TRUE(driver);
    return driver;
  }
  // AddRef and Release go straight to the slots and return the new count. The wrapper does not
  // learn of them, so a test must balance them itself or the wrapper's own release no longer ends
  // the count.
  static uint32_t AddRef(const TDbxRef<ISQLDriver>& d) { return d.Call(&ISQLDriverSlots::AddRef); }
  static uint32_t Release(const TDbxRef<ISQLDriver>& d) {
    return d.Call(&ISQLDriverSlots::Release);
  }

  std::unique_ptr<TDbxDriverLibrary> library_;
};

TEST_F(DriverEntry, EachExportCallMakesAnIndependentDriverWithOneReference) {
  TDbxRef<ISQLDriver> first = NewDriver();
  TDbxRef<ISQLDriver> second = NewDriver();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.Get(), second.Get());
  // A count of 2 after one AddRef shows that the driver started at 1. The Release takes it back to
  // 1, which is the reference the wrapper gives up later.
  for (const TDbxRef<ISQLDriver>* d : {&first, &second}) {
    EXPECT_EQ(AddRef(*d), 2u);
    EXPECT_EQ(Release(*d), 1u);
  }
}

// The old driver's count tells the story: 1 from creation, 2 after the AddRef, 1 once the export
// has released the variable's reference. The AddRef after the call then answers 2 again.
TEST_F(DriverEntry, ExportReleasesTheDriverTheVariableHeldBeforeStoringTheNewOne) {
  TDbxRef<ISQLDriver> old_driver = NewDriver();
  ISQLDriver* held = old_driver.Get();
  EXPECT_EQ(AddRef(old_driver), 2u);  // one for the variable below, one for old_driver
  ISQLDriver* variable = held;
  ASSERT_EQ(library_->Export()("libfbclient.so.2", nullptr, &variable), DBXERR_NONE);
  // Takes the new reference before the assertions, so a failing ASSERT that leaves the test early
  // still gives it back.
  TDbxRef<ISQLDriver> new_driver(variable);
  ASSERT_NE(variable, nullptr);
  // The addresses can be compared because old_driver still keeps the first object alive, so its
  // memory cannot have been reused for the new one.
  EXPECT_NE(variable, held);
  EXPECT_EQ(AddRef(old_driver), 2u);  // the export's release left one
  EXPECT_EQ(Release(old_driver), 1u);
}

TEST_F(DriverEntry, ExportWithoutAVariableFails) {
  EXPECT_EQ(library_->Export()("libfbclient.so.2", "", nullptr), kDbxDriverError);
}

TEST_F(DriverEntry, DriverAcceptsEveryOptionAndWritesNothingBack) {
  TDbxRef<ISQLDriver> driver = NewDriver(nullptr);
  static const char kText[] = "some text";
  const struct {
    int32_t option;
    intptr_t value;
  } rows[] = {{0, 0}, {1, 1}, {7, -1}, {4096, reinterpret_cast<intptr_t>(kText)}, {-5, 77}};
  for (const auto& row : rows) {
    EXPECT_EQ(driver.Call(&ISQLDriverSlots::SetOption, TSQLDriverOption{row.option}, row.value),
              DBXERR_NONE);
    // The fill byte and the odd length are marks. If both are unchanged after a successful
    // GetOption, the driver wrote neither value nor length.
    unsigned char value[16];
    std::memset(value, 0xA5, sizeof value);
    int16_t length = 12345;
    EXPECT_EQ(driver.Call(&ISQLDriverSlots::GetOption, TSQLDriverOption{row.option}, value,
                          int16_t{sizeof value}, &length),
              DBXERR_NONE);
    EXPECT_EQ(length, 12345) << row.option;
    for (unsigned char byte : value) EXPECT_EQ(byte, 0xA5) << row.option;
  }
}

TEST_F(DriverEntry, ConnectionVariableIsClearedNotReleasedBeforeTheNewConnectionIsStored) {
  TDbxRef<ISQLDriver> driver = NewDriver();
  // Not a real interface: it must be cleared, not released.
  ISQLConnection* connection = reinterpret_cast<ISQLConnection*>(alignof(void*) * 16);
  // Unlike the export, which releases what the variable held, this operation must not look at the
  // old value. Releasing it would read a slot table through a made-up address.
  EXPECT_EQ(driver.Call(&ISQLDriverSlots::getSQLConnection, &connection), DBXERR_NONE);
  ASSERT_NE(connection, nullptr);
  TDbxRef<ISQLConnection> held(connection);
  EXPECT_EQ(driver.Call(&ISQLDriverSlots::getSQLConnection, nullptr), kDbxDriverError);
}

TEST_F(DriverEntry, QueryInterfaceOffersNoOtherInterface) {
  TDbxRef<ISQLDriver> driver = NewDriver();
  const TGUID any = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  int placeholder = 0;
  // Starts out non-null, so the null afterwards shows that the refusal itself cleared the
  // variable.
  void* object = &placeholder;
  EXPECT_EQ(driver.Call(&ISQLDriverSlots::QueryInterface, &any, &object), kNoInterface);
  EXPECT_EQ(object, nullptr);
}

TEST(DriverObject, KeepsItsOwnCopyOfTheVendorLibraryName) {
  struct Row {
    const char* given;
    const char* kept;
  };
  const Row rows[] = {{"libfbclient.so.2", "libfbclient.so.2"}, {"", ""}, {nullptr, ""}};
  for (const Row& row : rows) {
    std::string buffer = row.given != nullptr ? row.given : "";
    ISQLDriver* driver = nullptr;
    // Calls the function by name, not through a loaded library, so that FromInterface can reach
    // the object behind the interface. A null name is kept as an empty one.
    ASSERT_EQ(GetSQLDriver(row.given != nullptr ? buffer.c_str() : nullptr, nullptr, &driver),
              DBXERR_NONE);
    // The new text is longer than the name, so the buffer may be moved as well as overwritten. A
    // driver that had kept the pointer would not show the old name below.
    buffer.assign("changed after the call");
    EXPECT_EQ(TQuzDbxDriver::FromInterface(driver)->VendorLib(), row.kept);
    EXPECT_EQ(driver->slots->Release(driver), 0u);
  }
}

}  // namespace
}  // namespace quz
