// Loading a driver build and calling its export.
#include "DbxHost.h"

#include "Exception.h"

namespace quz {

TDbxDriverLibrary::TDbxDriverLibrary(std::string path) : path_(std::move(path)) {
  module_ = LoadModule(path_);
  if (module_ == kNoModule) throw Exception("Can't load driver " + path_ + ": " + LastLoadError());
  export_ = reinterpret_cast<getSQLDriverINTERBASE_t>(FindSymbol(module_, kDriverExportName));
  if (export_ == nullptr) {
    FreeModule(module_);
    throw Exception("Driver " + path_ + " does not export " + kDriverExportName);
  }
}

TDbxDriverLibrary::~TDbxDriverLibrary() { FreeModule(module_); }

SQLResult TDbxDriverLibrary::GetDriver(const char* vendor_lib, TDbxRef<ISQLDriver>& driver) const {
  // The export releases what the variable holds before storing the new driver.
  ISQLDriver* held = driver.Detach();
  const SQLResult result = export_(vendor_lib, "", &held);
  driver = TDbxRef<ISQLDriver>(held);
  return result;
}

}  // namespace quz
