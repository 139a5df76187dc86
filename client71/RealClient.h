// Firebird's own client as this client reaches it: the module, loaded once per
// process on first use and kept for the process's life, its entries by the
// ids of Entries.def, and the status answers this client writes itself (a
// refusal, an entry Firebird lacks, a Firebird client that did not load).
// What each entry does with them is Entries.cpp's business.
#pragma once

#include <cstddef>
#include <string>

#include "XoQuzClientApi.h"

namespace quz::client71 {

enum class TEntryId : size_t {
#define QUZ_CLIENT_ENTRY(name, kind) name,
#include "Entries.def"
#undef QUZ_CLIENT_ENTRY
  kCount
};
inline constexpr size_t kEntryCount = static_cast<size_t>(TEntryId::kCount);
static_assert(kEntryCount == 157, "the InterBase 7.1 client's table has 157 entries");

// The entry's exported name.
const char* EntryName(TEntryId id);

// The environment variable that names Firebird's client (a file name or a
// path, searched as the loader searches), and the name used without it.
inline constexpr const char* kRealClientVariable = "QUZ_FBCLIENT_REAL";
inline constexpr const char* kRealClientDefault = "libfbclient.so.2";

// Firebird's client. The first call loads it; a failure is kept and answered
// by every entry, it is not retried. Never unloaded: a Firebird client freed
// and loaded again strands its character-set caches. Thread-safe.
class TRealClient {
 public:
  static const TRealClient& Get();

  bool Loaded() const { return module_ != nullptr; }
  // Why it did not load (empty when it did).
  const std::string& Failure() const { return failure_; }
  // Firebird's entry of the same name, or nullptr when it lacks it (or did not load).
  void* Entry(TEntryId id) const { return entries_[static_cast<size_t>(id)]; }
  template <typename F>
  F Typed(TEntryId id) const {
    return reinterpret_cast<F>(Entry(id));
  }

 private:
  TRealClient();

  void* module_ = nullptr;
  std::string failure_;
  void* entries_[kEntryCount] = {};
};

// Status codes this client writes (the Firebird client's own numbers, so that
// its isc_interprete and isc_sqlcode read them).
namespace status_code {
inline constexpr ISC_STATUS kFeatureNotSupported = 335544378;  // "feature is not supported"
inline constexpr ISC_STATUS kText = 335544382;                 // the message is its argument
}  // namespace status_code

// Status-vector argument tags.
inline constexpr ISC_STATUS kArgEnd = 0;
inline constexpr ISC_STATUS kArgGds = 1;
inline constexpr ISC_STATUS kArgString = 2;

// Writes "<text>" into `status` and answers its code. `text` must outlive
// every reader of the vector: pass literals or texts of process lifetime.
ISC_STATUS Refuse(ISC_STATUS* status, const char* text);
// Writes "feature is not supported" followed by "<text>".
ISC_STATUS NotSupported(ISC_STATUS* status, const char* text);
// The answer of an entry Firebird's client cannot serve: the load failure,
// or "feature is not supported" naming the entry.
ISC_STATUS NotServed(ISC_STATUS* status, TEntryId id);

}  // namespace quz::client71
