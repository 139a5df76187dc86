// A demo plug-in, built once per client API level: binds the client library
// the way a connection will (TQuzLibrary::Load) and describes the outcome, so
// the demo can show per level what the database library makes of a client
// before driver connections exist. Exports quzClientProbe alone.
#include <cstdio>
#include <cstring>
#include <string>

#include "XoQuzLib.h"

extern "C" __attribute__((visibility("default"))) int quzClientProbe(const char* library,
                                                                     char* text, size_t size) {
  std::string result;
  int loaded = 0;
  try {
    quz::TQuzLibrary lib;
    lib.Load(library != nullptr ? library : "");
    loaded = 1;
    result = "loaded, " + std::to_string(quz::kEntryCount) + " entry points bound";
  } catch (const std::exception& error) {
    result = error.what();
  }
  if (text != nullptr && size > 0) std::snprintf(text, size, "%s", result.c_str());
  return loaded;
}
