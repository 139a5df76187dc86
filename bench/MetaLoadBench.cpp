// How long loading the metadata tree of the fixture database takes, with and
// without system objects, over an embedded attachment. The database is
// built once; each iteration refreshes the component's cached tree (one
// temporary transaction, eight statements, every system-table query).
//
// Needs a level whose entry table the Firebird 3 client fills (IB65 or
// YAFFIL) and the test fixtures, so it is its own target:
//   add_executable(quz_metaload_bench MetaLoadBench.cpp)
//   target_compile_definitions(quz_metaload_bench PRIVATE QUZ_META_LOAD_BENCH=1)
//   target_link_libraries(quz_metaload_bench PRIVATE quzdb_IB65 quztestsupport
//                         benchmark::benchmark benchmark::benchmark_main)
// (quztestsupport comes from tests/, so bench/ must be added after tests/).
// Without QUZ_META_LOAD_BENCH the file compiles to nothing, so a glob of
// bench/*.cpp into another target is harmless.
#if defined(QUZ_META_LOAD_BENCH)

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "FixtureSchema.h"
#include "XoQuz.h"
#include "XoQuzMetaLoad.h"

namespace quz {
namespace {

const test::TestDatabase& Fixture() {
  static const auto* database = new test::TestDatabase(test::BuildFixtureDatabase());
  return *database;
}

void LoadFixtureTree(benchmark::State& state) {
  TXoQuzDataBase database;
  database.SetLibraryName(test::ClientLibraryPath());
  database.SetDatabaseName(Fixture().Path());
  database.SetUserName(test::kSysdbaUser);
  database.MetaDataOptions().SysInfos = state.range(0) != 0;
  database.SetConnected(true);
  int64_t nodes = 0;
  for (auto _ : state) {
    const TMetaDataBase* root = database.MetadataTree(true);
    nodes = root->TableCount();
    benchmark::DoNotOptimize(root);
  }
  state.counters["tables"] = static_cast<double>(nodes);
}
BENCHMARK(LoadFixtureTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quz

#endif
