// Loading Firebird's client once, and the status answers of this client's own.
#include "RealClient.h"

#include <cstdlib>

#include "DynLib.h"

namespace quz::client71 {

namespace {

constexpr const char* kEntryNames[kEntryCount] = {
#define QUZ_CLIENT_ENTRY(name, kind) #name,
#include "Entries.def"
#undef QUZ_CLIENT_ENTRY
};

// One message per entry for NotServed, in static storage as status vectors
// need.
constexpr const char* kNotServedTexts[kEntryCount] = {
#define QUZ_CLIENT_ENTRY(name, kind) \
#name " is not served by the Quz 7.1 client: the Firebird client lacks it",
#include "Entries.def"
#undef QUZ_CLIENT_ENTRY
};

// Any function of this module, to find the module's own path.
void Anchor() {}

}  // namespace

const char* EntryName(TEntryId id) { return kEntryNames[static_cast<size_t>(id)]; }

const TRealClient& TRealClient::Get() {
  static const TRealClient client;
  return client;
}

TRealClient::TRealClient() {
  const char* variable = std::getenv(kRealClientVariable);
  const std::string name = variable != nullptr && *variable != '\0' ? variable : kRealClientDefault;
  ModuleHandle module = LoadModule(name);
  if (module == kNoModule) {
    failure_ = "Quz 7.1 client: cannot load the Firebird client " + name + ": " + LastLoadError();
    return;
  }
  // Named by mistake, this client would forward every call to itself.
  void* probe = FindSymbol(module, "isc_attach_database");
  const std::string own_path = ModulePath(reinterpret_cast<const void*>(&Anchor));
  if (probe != nullptr && !own_path.empty() && ModulePath(probe) == own_path) {
    failure_ = "Quz 7.1 client: " + name + " is this client itself, not the Firebird client";
    FreeModule(module);
    return;
  }
  module_ = module;
  for (size_t i = 0; i < kEntryCount; ++i) entries_[i] = FindSymbol(module, kEntryNames[i]);
}

ISC_STATUS Refuse(ISC_STATUS* status, const char* text) {
  if (status == nullptr) return status_code::kText;
  status[0] = kArgGds;
  status[1] = status_code::kText;
  status[2] = kArgString;
  status[3] = reinterpret_cast<ISC_STATUS>(text);
  status[4] = kArgEnd;
  return status[1];
}

ISC_STATUS NotSupported(ISC_STATUS* status, const char* text) {
  if (status == nullptr) return status_code::kFeatureNotSupported;
  status[0] = kArgGds;
  status[1] = status_code::kFeatureNotSupported;
  status[2] = kArgGds;
  status[3] = status_code::kText;
  status[4] = kArgString;
  status[5] = reinterpret_cast<ISC_STATUS>(text);
  status[6] = kArgEnd;
  return status[1];
}

ISC_STATUS NotServed(ISC_STATUS* status, TEntryId id) {
  const TRealClient& client = TRealClient::Get();
  if (!client.Loaded()) return Refuse(status, client.Failure().c_str());
  return NotSupported(status, kNotServedTexts[static_cast<size_t>(id)]);
}

}  // namespace quz::client71
