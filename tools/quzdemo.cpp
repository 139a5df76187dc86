// The demo host: loads every driver build through the dbExpress host, asks each
// for a driver over the real client library and shows what each step answered,
// and shows what each level's client binding makes of that client library.
// Arguments, when given, name the driver builds to load instead of the built
// ones; QUZ_FBCLIENT names the client library.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DbxHost.h"
#include "Exception.h"

namespace {

struct TBuild {
  std::string level;
  std::string path;
  std::string probe;  // the level's client probe; empty for builds named on the command line
};

using ClientProbeFn = int (*)(const char* library, char* text, size_t size);

// The level's binding of the client library, as its client probe reports it.
void ShowClientBinding(const std::string& probe_path, const char* vendor_lib) {
  quz::ModuleHandle probe = quz::LoadModule(probe_path);
  auto probe_fn = reinterpret_cast<ClientProbeFn>(quz::FindSymbol(probe, "quzClientProbe"));
  if (probe_fn == nullptr) {
    std::printf("  %-34s %s\n", "client library binding", "probe not available");
  } else {
    char text[512] = {};
    probe_fn(vendor_lib, text, sizeof text);
    std::printf("  %-34s %s\n", "client library binding", text);
  }
  if (probe != quz::kNoModule) quz::FreeModule(probe);
}

const char* ResultText(quz::SQLResult result) {
  switch (result) {
    case quz::DBXERR_NONE:
      return "success";
    case quz::DBXERR_NOTSUPPORTED:
      return "not supported";
    case quz::DBXERR_EOF:
      return "no further row";
    case quz::kDbxDriverError:
      return "driver error";
  }
  return "unknown code";
}

void Show(const char* step, quz::SQLResult result) {
  std::printf("  %-34s %3u (%s)\n", step, static_cast<unsigned>(result), ResultText(result));
}

// Returns false when the build could not be used at all.
bool Demo(const TBuild& build, const char* vendor_lib) {
  std::printf("%s: %s\n", build.level.c_str(), build.path.c_str());
  try {
    quz::TDbxDriverLibrary library(build.path);
    std::printf("  %-34s found\n", quz::kDriverExportName);
    quz::TDbxRef<quz::ISQLDriver> driver;
    Show("driver for the client library", library.GetDriver(vendor_lib, driver));
    if (!driver) return false;
    Show("driver SetOption",
         driver.Call(&quz::ISQLDriverSlots::SetOption, quz::TSQLDriverOption{0}, intptr_t{0}));
    int32_t value = 0;
    int16_t length = 0;
    Show("driver GetOption", driver.Call(&quz::ISQLDriverSlots::GetOption, quz::TSQLDriverOption{0},
                                         &value, int16_t{sizeof value}, &length));
    quz::TDbxRef<quz::ISQLConnection> connection;
    const quz::SQLResult made =
        driver.Call(&quz::ISQLDriverSlots::getSQLConnection, connection.Out());
    Show("getSQLConnection", made);
    if (made != quz::DBXERR_NONE)
      std::printf("  %-34s %s\n", "", "(connections are not part of this build yet)");
    if (!build.probe.empty()) ShowClientBinding(build.probe, vendor_lib);
    return true;
  } catch (const quz::Exception& error) {
    std::printf("  failed: %s\n", error.Message().c_str());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<TBuild> builds;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) builds.push_back({"driver", argv[i], ""});
  } else {
    builds = {{"IB65", QUZ_DRIVER_PATH_IB65, QUZ_PROBE_PATH_IB65},
              {"IB7", QUZ_DRIVER_PATH_IB7, QUZ_PROBE_PATH_IB7},
              {"IB71", QUZ_DRIVER_PATH_IB71, QUZ_PROBE_PATH_IB71},
              {"YAFFIL", QUZ_DRIVER_PATH_YAFFIL, QUZ_PROBE_PATH_YAFFIL}};
  }
  const char* vendor_lib = std::getenv("QUZ_FBCLIENT");
  if (vendor_lib == nullptr || *vendor_lib == '\0') vendor_lib = "libfbclient.so.2";
  std::printf("client library: %s\n", vendor_lib);

  int failures = 0;
  for (const TBuild& build : builds) failures += Demo(build, vendor_lib) ? 0 : 1;
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
