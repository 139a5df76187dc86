// The driver build the driver suites test ($QUZ_DRIVER_LIB, which the test
// run sets), loaded as a host loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "DbxHost.h"
#include "FirebirdEnv.h"

namespace quz::test {

// $QUZ_DRIVER_LIB, or "" when it is not set.
inline const char* DriverLibraryPath() {
  const char* path = std::getenv("QUZ_DRIVER_LIB");
  return path != nullptr ? path : "";
}

// Loads the driver build into `library` and, given `driver`, takes its
// driver for the test run's client library. A fatal failure when the
// variable is not set or the driver does not come: call it inside
// ASSERT_NO_FATAL_FAILURE.
inline void LoadDriverUnderTest(std::unique_ptr<TDbxDriverLibrary>& library,
                                TDbxRef<ISQLDriver>* driver = nullptr) {
  ASSERT_NE(*DriverLibraryPath(), '\0') << "QUZ_DRIVER_LIB is not set";
  library = std::make_unique<TDbxDriverLibrary>(DriverLibraryPath());
  if (driver != nullptr) {
    ASSERT_EQ(library->GetDriver(ClientLibraryPath().c_str(), *driver), DBXERR_NONE);
  }
}

}  // namespace quz::test
