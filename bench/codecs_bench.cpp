// Decoders and encoders in memory: one conversion of a block of Japanese text per
// iteration, through the same loop the program runs, into a memory sink.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/conversion_context.h"
#include "tables/encoding_names.h"

namespace {

std::string readSample(const char* name) {
  std::ifstream file(std::string(YOMEL_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  std::string one = text.str();
  std::string many;
  while (many.size() < (1 << 20)) many += one;  // about a megabyte
  return many;
}

// One conversion in memory, through the loop the program runs.
std::size_t convertInMemory(const std::string& input, const char* from, const char* to,
                            std::string* output = nullptr) {
  ConversionContext context(
      from, to,
      ConversionInput::memory(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()),
      ConversionOutput::memory(input.size() * 2));
  context.convertStream();
  if (output != nullptr)
    output->assign(reinterpret_cast<const char*>(context.sink.block()), context.sink.length);
  return context.sink.length;
}

void BM_Convert(benchmark::State& state, const char* sample, const char* from, const char* to) {
  setDefinitionDirectory(std::string(YOMEL_SOURCE_DIR) + "/definitions/");
  std::string input = readSample(sample);
  // There is no UTF-16 sample: UTF-16 input is made from the UTF-8 one.
  if (std::string(from).starts_with("UTF-16"))
    convertInMemory(std::string(input), "UTF-8", from, &input);
  for (auto _ : state) benchmark::DoNotOptimize(convertInMemory(input, from, to));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  setDefinitionDirectory("");
}

BENCHMARK_CAPTURE(BM_Convert, sjis_to_utf8, "japanese.sjis.txt", "Shift_JIS", "UTF-8");
BENCHMARK_CAPTURE(BM_Convert, utf8_to_sjis, "japanese.utf8.txt", "UTF-8", "Shift_JIS");
BENCHMARK_CAPTURE(BM_Convert, eucjp_to_utf8, "japanese.eucjp.txt", "EUC-JP", "UTF-8");
BENCHMARK_CAPTURE(BM_Convert, utf8_to_eucjp, "japanese.utf8.txt", "UTF-8", "EUC-JP");
BENCHMARK_CAPTURE(BM_Convert, iso2022jp_to_utf8, "japanese.iso2022jp.txt", "ISO-2022-JP", "UTF-8");
BENCHMARK_CAPTURE(BM_Convert, utf8_to_iso2022jp, "japanese.utf8.txt", "UTF-8", "ISO-2022-JP");
BENCHMARK_CAPTURE(BM_Convert, utf8_to_utf16le, "japanese.utf8.txt", "UTF-8", "UTF-16LE");
BENCHMARK_CAPTURE(BM_Convert, utf16le_to_utf8, "japanese.utf8.txt", "UTF-16LE", "UTF-8");
BENCHMARK_CAPTURE(BM_Convert, utf8_to_utf8, "japanese.utf8.txt", "UTF-8", "UTF-8");

}  // namespace
