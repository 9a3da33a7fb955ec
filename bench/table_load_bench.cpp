// The cost of loading a definition file: what every run pays before converting.
#include <benchmark/benchmark.h>

#include "tables/conversion_table.h"

namespace {

void BM_LoadTable(benchmark::State& state, const char* name) {
  setDefinitionDirectory(std::string(YOMEL_SOURCE_DIR) + "/definitions/");
  for (auto _ : state) {
    ConversionTable table;
    table.loadTable(name);
    benchmark::DoNotOptimize(table.toUnicode(0x82A0));
  }
  setDefinitionDirectory("");
}

BENCHMARK_CAPTURE(BM_LoadTable, sjis_cp932, "x-sjis-cp932")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadTable, eucjp_ms, "x-eucjp-open-19970715-ms")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadTable, iso2022jp_cp932, "x-iso2022jp-cp932")->Unit(benchmark::kMicrosecond);

}  // namespace
