// The driver object a host receives from the export, and the function behind
// the export. Connections, commands, cursors and metadata objects are built
// on TQuzDbxErrorSupport (DbxObject.h) in their own units.
#pragma once

#include <cstdint>
#include <string>

#include "DbxInterfaces.h"
#include "DbxObject.h"

namespace quz {

class TQuzDbxDriver final : public TQuzDbxRefCounted,
                            public TDbxImplements<ISQLDriver, TQuzDbxDriver> {
 public:
  explicit TQuzDbxDriver(std::string vendor_lib);

  // The client library file name given to the export; never changed.
  const std::string& VendorLib() const noexcept { return vendor_lib_; }

  SQLResult getSQLConnection(ISQLConnection** connection);
  // Every option is accepted and ignored.
  SQLResult SetOption(TSQLDriverOption option, intptr_t value);
  // Writes nothing for any option.
  SQLResult GetOption(TSQLDriverOption option, void* value, int16_t max_length, int16_t* length);

 private:
  static const ISQLDriverSlots kSlots;
  const std::string vendor_lib_;
};

// The export's work: a new driver for `vendor_lib` (null is empty text) with
// one reference in `*driver`, after releasing what the variable held.
SQLResult GetSQLDriver(const char* vendor_lib, const char* resource_file,
                       ISQLDriver** driver) noexcept;

}  // namespace quz
