// The cost of loading a definition file: what every run pays before converting. The
// shipped files load from the program's images of them; "parsed" is the same file
// read by the parser, as any other file is.
#include <benchmark/benchmark.h>

#include "tables/conversion_table.h"
#include "tables/table_image.h"

namespace {

void BM_LoadTable(benchmark::State& state, const char* name, bool images) {
  setDefinitionDirectory(std::string(YOMEL_SOURCE_DIR) + "/definitions/");
  std::size_t count = 0;
#if YOMEL_BENCH_TABLE_IMAGES
  const TableImage* shipped = images ? shippedTableImages(count) : nullptr;
#else
  const TableImage* shipped = nullptr;
  if (images) state.SkipWithError("built without the images of the shipped files");
#endif
  useTableImages(shipped, count);
  for (auto _ : state) {
    ConversionTable table;
    table.loadTable(name);
    benchmark::DoNotOptimize(table.toUnicode(0x82A0));
  }
  useTableImages(nullptr, 0);
  setDefinitionDirectory("");
}

BENCHMARK_CAPTURE(BM_LoadTable, sjis_cp932_parsed, "x-sjis-cp932", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadTable, eucjp_ms_parsed, "x-eucjp-open-19970715-ms", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadTable, iso2022jp_cp932_parsed, "x-iso2022jp-cp932", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadTable, sjis_cp932_image, "x-sjis-cp932", true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadTable, eucjp_ms_image, "x-eucjp-open-19970715-ms", true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
