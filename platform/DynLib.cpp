// dlopen/dlsym binding of the module seam.
#include "DynLib.h"

#include <dlfcn.h>

namespace quz {

namespace {
// Set only when LoadModule fails and never cleared by a success; each thread sees its own
// failures.
thread_local std::string last_load_error;
}

ModuleHandle LoadModule(const std::string& file_name) {
  if (file_name.empty()) {
    last_load_error = "empty library name";
    return kNoModule;
  }
  // RTLD_NOW binds undefined functions here, so a missing one fails the load, not a later call.
  void* handle = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Reading dlerror clears it, so the text is fetched once and copied.
    const char* text = dlerror();
    last_load_error = text != nullptr ? text : "unknown loader error";
  }
  return handle;
}

void* FindSymbol(ModuleHandle module, const char* name) {
  if (module == kNoModule) return nullptr;
  return dlsym(module, name);
}

bool FreeModule(ModuleHandle module) {
  if (module == kNoModule) return false;
  return dlclose(module) == 0;
}

std::string ModulePath(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

std::string LastLoadError() { return last_load_error; }

}  // namespace quz
