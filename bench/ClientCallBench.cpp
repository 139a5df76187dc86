// Cost of reaching a client entry through the binding's table (the accessor a
// typed call goes through) and of turning a NUMERIC's stored integer into a
// TBcd record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "Bcd.h"
#include "Convert.h"
#include "XoQuzBase.h"

namespace quz {
namespace {

// The table is empty while unloaded; the accessor's work is the same.
void BM_EntryAccessorFetch(benchmark::State& state) {
  TQuzBaseLibrary library;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&library);
    benchmark::DoNotOptimize(library.isc_dsql_fetch());
  }
}
BENCHMARK(BM_EntryAccessorFetch);

void BM_EntryAccessorBlobInfo(benchmark::State& state) {
  TQuzBaseLibrary library;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&library);
    benchmark::DoNotOptimize(library.isc_blob_info());
  }
}
BENCHMARK(BM_EntryAccessorBlobInfo);

// The driver's former path: exact text of the scaled integer, parsed back.
std::string ScaledText(int64_t stored, int16_t scale) {
  const bool negative = stored < 0;
  uint64_t magnitude =
      negative ? static_cast<uint64_t>(-(stored + 1)) + 1 : static_cast<uint64_t>(stored);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  const size_t places = static_cast<size_t>(-scale);
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - places);
  std::string fraction = digits.substr(digits.size() - places);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string text = negative ? "-" + whole : whole;
  if (!fraction.empty()) text += FormatSettings().DecimalSeparator + fraction;
  return text;
}

constexpr int64_t kNumerics[] = {123456789012345678, -42, 1000000, -987654321012, 7};

void BM_NumericToBcdViaText(benchmark::State& state) {
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(StrToBcd(ScaledText(kNumerics[k], -4)));
    k = (k + 1) % std::size(kNumerics);
  }
}
BENCHMARK(BM_NumericToBcdViaText);

void BM_NumericToBcdPacked(benchmark::State& state) {
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScaledIntegerToBcd(kNumerics[k], 4));
    k = (k + 1) % std::size(kNumerics);
  }
}
BENCHMARK(BM_NumericToBcdPacked);

}  // namespace
}  // namespace quz
