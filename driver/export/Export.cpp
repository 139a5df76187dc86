// The one symbol every driver build exports. It is compiled into the shared
// library itself, not into the driver's static library, because symbols from
// linked archives are kept hidden.
#include "MainDriver.h"

extern "C" __attribute__((visibility("default"))) quz::SQLResult QUZ_DBX_CALL getSQLDriverINTERBASE(
    const char* VendorLib, const char* ResourceFile, quz::ISQLDriver** Driver) noexcept {
  return quz::GetSQLDriver(VendorLib, ResourceFile, Driver);
}
