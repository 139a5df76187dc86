// Throughput of the data areas: ParseSQL over short and long texts, the
// getters of scaled and text columns, and storing fetched rows in the pool.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "XoQuzSQLParams.h"
#include "XoQuzSQLResult.h"

namespace quz {
namespace {

// The text carries ":no" inside a string literal, a block comment and a line comment, beside the
// live markers :a, :b and ?. The newline ends the line comment, so the last condition is SQL
// again.
void BM_ParseSQLShort(benchmark::State& state) {
  const std::string sql =
      "select a, b, 'it''s :no' from t /* :no */ where a = :a and b = :b -- :no\n or c = ?";
  TSQLParams params;
  for (auto _ : state) benchmark::DoNotOptimize(params.ParseSQL(sql));
}
BENCHMARK(BM_ParseSQLShort);

void BM_ParseSQLLong(benchmark::State& state) {
  std::string sql = "select * from t where 1 = 1";
  // Appends until the text reaches the requested length, so the last piece may overshoot it a
  // little. The modulo keeps the parameter names within a0 to a299, so long texts repeat names.
  while (sql.size() < static_cast<size_t>(state.range(0)))
    sql += " or name = 'some literal text' or a = :a" + std::to_string(sql.size() % 300);
  TSQLParams params;
  for (auto _ : state) benchmark::DoNotOptimize(params.ParseSQL(sql));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sql.size()));
}
BENCHMARK(BM_ParseSQLLong)->Arg(10000)->Arg(200000);

// A one-row result with a NUMERIC(18,4) held as INT64, a VARCHAR(40) and a
// DOUBLE, filled as the client fills it.
struct Row {
  TSQLResult result{3, true, false, 1000};
  Row() {
    XSQLVAR* v = &result.GetXSQLDA()->sqlvar[0];
    v[0].sqltype = SQL_INT64 | 1;
    v[0].sqlscale = -4;
    v[0].sqllen = 8;
    v[1].sqltype = SQL_VARYING | 1;
    v[1].sqllen = 40;
    v[2].sqltype = SQL_DOUBLE;
    v[2].sqllen = 8;
    // Types, scales and lengths have to be set before this call, and the sqldata and sqlind
    // pointers are used only after it.
    result.LayOutRowBuffer();
    // With scale -4 this stored integer reads as 12345678901.2345.
    const int64_t numeric = 123456789012345;
    std::memcpy(v[0].sqldata, &numeric, 8);
    // An indicator of 0 means not null. The DOUBLE column was declared without the nullable bit,
    // so no indicator is written for it.
    std::memset(v[0].sqlind, 0, 2);
    // A VARYING value starts with a two-byte length, here 11 for "hello world", and its text
    // follows at offset 2.
    const int16_t n = 11;
    std::memcpy(v[1].sqldata, &n, 2);
    std::memcpy(v[1].sqldata + 2, "hello world", 11);
    std::memset(v[1].sqlind, 0, 2);
    const double d = 2.5;
    std::memcpy(v[2].sqldata, &d, 8);
  }
};

void BM_GetScaledAsString(benchmark::State& state) {
  Row row;
  for (auto _ : state) benchmark::DoNotOptimize(row.result.GetAsString(0));
}
BENCHMARK(BM_GetScaledAsString);

void BM_GetScaledAsDouble(benchmark::State& state) {
  Row row;
  for (auto _ : state) benchmark::DoNotOptimize(row.result.GetAsDouble(0));
}
BENCHMARK(BM_GetScaledAsDouble);

void BM_GetVaryingAsString(benchmark::State& state) {
  Row row;
  for (auto _ : state) benchmark::DoNotOptimize(row.result.GetAsString(1));
}
BENCHMARK(BM_GetVaryingAsString);

void BM_GetVaryingAsWideString(benchmark::State& state) {
  Row row;
  for (auto _ : state) benchmark::DoNotOptimize(row.result.GetAsWideString(1));
}
BENCHMARK(BM_GetVaryingAsWideString);

void BM_GetScaledAsVariant(benchmark::State& state) {
  Row row;
  for (auto _ : state) benchmark::DoNotOptimize(row.result.GetAsVariant(0));
}
BENCHMARK(BM_GetScaledAsVariant);

void BM_GetScaledAsWideString(benchmark::State& state) {
  Row row;
  for (auto _ : state) benchmark::DoNotOptimize(row.result.GetAsWideString(0));
}
BENCHMARK(BM_GetScaledAsWideString);

void BM_StoreRows(benchmark::State& state) {
  for (auto _ : state) {
    // A new Row for each iteration starts with no stored rows; building it is part of the measured
    // time.
    Row row;
    for (int k = 0; k < 10000; ++k) row.result.StoreCurrentRow();
    benchmark::DoNotOptimize(row.result.StoredRowCount());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_StoreRows);

}  // namespace
}  // namespace quz
