// Binds a TQuzLibrary to the real Firebird client for tests at every level. At
// the levels whose table the client fills, this is Load itself; at the others
// Load refuses the client, so the entries the wrapper calls are bound one by
// one from the same module, which keeps the status and wrapper tests running
// against the real client there too.
#pragma once

#include <cstdlib>
#include <string>

#include "DynLib.h"
#include "XoQuzLib.h"

namespace quz::testing {

inline std::string ClientLibraryPath() {
  const char* path = std::getenv("QUZ_FBCLIENT");
  return path != nullptr && *path != '\0' ? path : "libfbclient.so.2";
}

// True when the client QUZ_FBCLIENT names exports every entry of this level's
// table: Firebird 3's client at IB65 and YAFFIL, the Quz 7.1 client
// (client71/) at every level. Looked up once, in a test (the client must not
// load before the fixtures' Firebird environment is set); the module stays
// loaded, as the suites keep the client.
inline bool ClientLoadsAtThisLevel() {
  static const bool loads = [] {
    const ModuleHandle module = LoadModule(ClientLibraryPath());
    if (module == kNoModule) return false;
    for (const char* name : kEntryNames)
      if (FindSymbol(module, name) == nullptr) return false;
    return true;
  }();
  return loads;
}

class TRealClientBinding {
 public:
  explicit TRealClientBinding(TQuzLibrary& library) {
    if (ClientLoadsAtThisLevel()) {
      library.Load(ClientLibraryPath());
    } else {
      module_ = LoadModule(ClientLibraryPath());
      for (const char* name : {"isc_attach_database",
                               "isc_detach_database",
                               "isc_start_multiple",
                               "isc_commit_transaction",
                               "isc_rollback_transaction",
                               "isc_commit_retaining",
                               "isc_rollback_retaining",
                               "isc_dsql_execute_immediate",
                               "isc_dsql_allocate_statement",
                               "isc_dsql_prepare",
                               "isc_dsql_sql_info",
                               "isc_dsql_execute",
                               "isc_dsql_execute2",
                               "isc_dsql_free_statement",
                               "isc_dsql_fetch",
                               "isc_dsql_describe",
                               "isc_dsql_describe_bind",
                               "isc_dsql_set_cursor_name",
                               "isc_sqlcode",
                               "isc_interprete",
                               "isc_sql_interprete",
                               "isc_open_blob2",
                               "isc_create_blob2",
                               "isc_get_segment",
                               "isc_put_segment",
                               "isc_close_blob",
                               "isc_cancel_blob",
                               "isc_blob_info",
                               "fb_sqlstate"})
        library.ReplaceEntry(name, FindSymbol(module_, name));
    }
  }
  ~TRealClientBinding() {
    if (module_ != kNoModule) FreeModule(module_);
  }
  TRealClientBinding(const TRealClientBinding&) = delete;
  TRealClientBinding& operator=(const TRealClientBinding&) = delete;

 private:
  ModuleHandle module_ = kNoModule;
};

}  // namespace quz::testing
