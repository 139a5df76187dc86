// The life cycle of a design package, a shared library the IDE loads:
//   1. quzPackageInfo: the IDE reads the package's description and the IDE
//      packages it requires, and refuses the package when it lacks one (each
//      IDE version provides its own set, listed in PackageInfo's table);
//   2. quzPackageRegister: the IDE hands over its services object, which the
//      package keeps in BorlandIDEServices, and the package's Register runs;
//   3. quzPackageFinalize: before the IDE unloads the library, the package's
//      finalization runs and BorlandIDEServices is cleared.
// QUZ_DEFINE_PACKAGE defines the three entries around a package's own
// Register and Finalize functions.
#pragma once

#include <string_view>

#include "ToolsAPI.h"

extern "C" {

struct QuzPackageInfo {
  const char* description;
  const char* const* required;  // names of IDE packages, nullptr-terminated
};

using QuzPackageInfoProc = const QuzPackageInfo* (*)();
using QuzPackageRegisterProc = void (*)(quz::ide::IBorlandIDEServices* services);
using QuzPackageFinalizeProc = void (*)();
}

namespace quz::ide {

inline constexpr const char* kPackageInfoEntry = "quzPackageInfo";
inline constexpr const char* kPackageRegisterEntry = "quzPackageRegister";
inline constexpr const char* kPackageFinalizeEntry = "quzPackageFinalize";

// The run-time packages each IDE version provides.
inline constexpr const char* kIdePackages5[] = {"vcl50", "dsnide50", nullptr};
inline constexpr const char* kIdePackages6[] = {"rtl60", "vcl60", "designide60", "visualclx60",
                                                nullptr};
inline constexpr const char* kIdePackages7[] = {"rtl70", "vcl70", "designide70", "visualclx70",
                                                nullptr};

}  // namespace quz::ide

#define QUZ_DEFINE_PACKAGE(description_text, requires_list, register_fn, finalize_fn)        \
  extern "C" __attribute__((visibility("default"))) const QuzPackageInfo* quzPackageInfo() { \
    static const QuzPackageInfo info{description_text, requires_list};                       \
    return &info;                                                                            \
  }                                                                                          \
  extern "C" __attribute__((visibility("default"))) void quzPackageRegister(                 \
      quz::ide::IBorlandIDEServices* services) {                                             \
    quz::ide::BorlandIDEServices = services;                                                 \
    register_fn();                                                                           \
  }                                                                                          \
  extern "C" __attribute__((visibility("default"))) void quzPackageFinalize() {              \
    finalize_fn();                                                                           \
    quz::ide::BorlandIDEServices = nullptr;                                                  \
  }
