// The driver's per-value paths without a server: one row of the driver
// benchmark's shape (INTEGER, VARCHAR(40), NUMERIC(15,2), TIMESTAMP,
// SMALLINT, CHAR(20)) read through the cursor's value read from a laid-out
// result area, and one insert row stored through the parameter setters the
// command's setParameter calls. DriverBench.cpp measures the same work
// against the raw client; these isolate our share of it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "DbxCursor.h"
#include "XoQuzDateTime.h"
#include "XoQuzSQLParams.h"
#include "XoQuzSQLResult.h"

namespace quz {
namespace {

struct TRow {
  TSQLResult result{6, false, false, 1};
  TRow() {
    XSQLVAR* v = &result.GetXSQLDA()->sqlvar[0];
    const struct {
      int16_t type, scale, len;
    } columns[] = {{SQL_LONG, 0, 4},      {SQL_VARYING | 1, 0, 40}, {SQL_INT64, -2, 8},
                   {SQL_TIMESTAMP, 0, 8}, {SQL_SHORT | 1, 0, 2},    {SQL_TEXT, 0, 20}};
    for (int k = 0; k < 6; ++k) {
      v[k].sqltype = columns[k].type;
      v[k].sqlscale = columns[k].scale;
      v[k].sqllen = columns[k].len;
    }
    result.LayOutRowBuffer();
    const int32_t id = 123456;
    std::memcpy(v[0].sqldata, &id, 4);
    const std::string name = "row 123456 xxxxxxxxxxxxxxxxxx";
    const int16_t length = static_cast<int16_t>(name.size());
    std::memcpy(v[1].sqldata, &length, 2);
    std::memcpy(v[1].sqldata + 2, name.data(), name.size());
    std::memset(v[1].sqlind, 0, 2);
    const int64_t cents = -4212345;
    std::memcpy(v[2].sqldata, &cents, 8);
    const TServerTimeStamp stamp{52000, 456789012};
    std::memcpy(v[3].sqldata, &stamp, 8);
    const int16_t small = -1234;
    std::memcpy(v[4].sqldata, &small, 2);
    std::memset(v[4].sqlind, 0, 2);
    std::memcpy(v[5].sqldata, "C123                ", 20);
  }
};

void BM_CursorReadRow(benchmark::State& state) {
  TRow row;
  alignas(8) char buffers[6][64];
  for (auto _ : state) {
    for (uint16_t k = 0; k < 6; ++k)
      benchmark::DoNotOptimize(dbxcolumn::ReadValue(row.result, k, buffers[k], nullptr));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_CursorReadRow);

void BM_ParamsSetInsertRow(benchmark::State& state) {
  TSQLParams params;
  params.ParseSQL("insert into t values (?, ?, ?, ?, ?, ?, ?)");
  std::vector<std::string> names;
  for (int k = 0; k < 30; ++k) names.push_back("ins " + std::to_string(k) + std::string(k, 'y'));
  int64_t i = 0;
  for (auto _ : state) {
    params.SetAsInteger(0, 7);
    params.SetAsInteger(1, static_cast<int32_t>(i));
    params.SetAsString(2, names[static_cast<size_t>(i % 30)]);
    params.SetAsCurrency(3, i * 100 - 5000000);
    params.SetAsDateTime(4, 36526.5 + static_cast<double>(i % 1000));
    if (i % 13 == 0)
      params.SetNull(5, true);
    else
      params.SetAsSmallint(5, static_cast<int16_t>(i % 30000));
    params.SetAsString(6, "K123");
    ++i;
  }
  state.SetItemsProcessed(state.iterations() * 7);
}
BENCHMARK(BM_ParamsSetInsertRow);

}  // namespace
}  // namespace quz
