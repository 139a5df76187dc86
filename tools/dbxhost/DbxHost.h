// A small dbExpress host of our own: loads a driver build by file name, finds
// its export and calls the interfaces through their slot tables, as any host
// would. Tests and the command-line tools use it; it links nothing of the
// driver, only the interface declarations. Reading a cursor's columns and
// values is DbxColumnReader.h's.
#pragma once

#include <string>
#include <utility>

#include "DbxInterfaces.h"
#include "DynLib.h"

namespace quz {

// Holds one reference to an interface and releases it when it goes.
template <typename I>
class TDbxRef {
 public:
  TDbxRef() = default;
  // Takes over a reference the caller already owns.
  explicit TDbxRef(I* iface) noexcept : iface_(iface) {}
  TDbxRef(const TDbxRef&) = delete;
  TDbxRef& operator=(const TDbxRef&) = delete;
  TDbxRef(TDbxRef&& other) noexcept : iface_(std::exchange(other.iface_, nullptr)) {}
  TDbxRef& operator=(TDbxRef&& other) noexcept {
    if (this != &other) {
      Reset();
      iface_ = std::exchange(other.iface_, nullptr);
    }
    return *this;
  }
  ~TDbxRef() { Reset(); }

  I* Get() const noexcept { return iface_; }
  explicit operator bool() const noexcept { return iface_ != nullptr; }
  // The variable to pass as an out argument; releases what was held.
  I** Out() noexcept {
    Reset();
    return &iface_;
  }
  // Gives up the reference without releasing it.
  I* Detach() noexcept { return std::exchange(iface_, nullptr); }
  void Reset() noexcept {
    if (I* held = std::exchange(iface_, nullptr)) held->slots->Release(held);
  }

  // Calls a slot: ref.Call(&ISQLDriverSlots::SetOption, option, value).
  template <typename F, typename... A>
  auto Call(F I::Slots::*slot, A&&... args) const {
    return (iface_->slots->*slot)(iface_, std::forward<A>(args)...);
  }

 private:
  I* iface_ = nullptr;
};

// The last error text of an object that has the two error operations, read as
// a host reads it: length first, then the characters into a zeroed buffer.
template <typename I>
std::string DbxErrorMessage(const TDbxRef<I>& object) {
  int16_t length = 0;
  if (object.Call(&I::Slots::getErrorMessageLen, &length) != DBXERR_NONE || length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  if (object.Call(&I::Slots::getErrorMessage, text.data()) != DBXERR_NONE) return {};
  return text;
}

// One loaded driver build.
class TDbxDriverLibrary {
 public:
  // Loads the build and finds its export; raises Exception with the loader's
  // text when either fails.
  explicit TDbxDriverLibrary(std::string path);
  ~TDbxDriverLibrary();
  TDbxDriverLibrary(const TDbxDriverLibrary&) = delete;
  TDbxDriverLibrary& operator=(const TDbxDriverLibrary&) = delete;

  const std::string& Path() const noexcept { return path_; }
  getSQLDriverINTERBASE_t Export() const noexcept { return export_; }

  // Calls the export; `driver` receives the new driver.
  SQLResult GetDriver(const char* vendor_lib, TDbxRef<ISQLDriver>& driver) const;

 private:
  std::string path_;
  ModuleHandle module_ = kNoModule;
  getSQLDriverINTERBASE_t export_ = nullptr;
};

}  // namespace quz
