// Decoders and encoders in memory: one conversion of a block of Japanese text per
// iteration, through the same loop the program runs, into a memory sink.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/stdout_stream.h"
#include "core/conversion_context.h"
#include "tables/encoding_names.h"

namespace {

// A file of the source tree, whole (empty when it cannot be read).
std::string readSourceFile(const std::string& relative) {
  std::ifstream file(std::string(YOMEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string readSample(const char* name) {
  std::string one = readSourceFile(std::string("samples/") + name);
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

// A corpus file that bench/run makes (bench/corpus), whole, in memory: the same bytes
// that bench/run's simdutf rows convert. Skipped until bench/run has made it.
void BM_ConvertCorpus(benchmark::State& state, const char* file, const char* from, const char* to) {
  setDefinitionDirectory(std::string(YOMEL_SOURCE_DIR) + "/definitions/");
  const std::string input = readSourceFile(std::string("bench/corpus/") + file);
  if (input.empty()) {
    state.SkipWithError("no bench/corpus file: run bench/run first");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(convertInMemory(input, from, to));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  setDefinitionDirectory("");
}

// The same file as the program reads it, in 64 KiB blocks, its output written to
// /dev/null through standard output: the process's loop without its start.
void BM_ConvertCorpusFile(benchmark::State& state, const char* file, const char* from,
                          const char* to) {
  setDefinitionDirectory(std::string(YOMEL_SOURCE_DIR) + "/definitions/");
  const std::string path = std::string(YOMEL_SOURCE_DIR) + "/bench/corpus/" + file;
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::int64_t>(stream.tellg());
  if (!stream || size <= 0) {
    state.SkipWithError("no bench/corpus file: run bench/run first");
    return;
  }
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (auto _ : state) {
    ConversionContext context(from, to, ConversionInput::openFile(path.c_str()),
                              ConversionOutput::standardOutput());
    context.convertStream();
    standardOutput().flush();
  }
  dup2(saved, 1);
  close(saved);
  close(null);
  state.SetBytesProcessed(state.iterations() * size);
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
BENCHMARK_CAPTURE(BM_ConvertCorpus, prose_utf16le_to_utf8, "corpus.utf16le", "UTF-16LE", "UTF-8");
BENCHMARK_CAPTURE(BM_ConvertCorpus, web_utf16le_to_utf8, "corpus.web.utf16le", "UTF-16LE", "UTF-8");
BENCHMARK_CAPTURE(BM_ConvertCorpus, code_utf16le_to_utf8, "corpus.code.utf16le", "UTF-16LE",
                  "UTF-8");
BENCHMARK_CAPTURE(BM_ConvertCorpusFile, prose_utf16le_to_utf8, "corpus.utf16le", "UTF-16LE",
                  "UTF-8");
BENCHMARK_CAPTURE(BM_ConvertCorpusFile, web_utf16le_to_utf8, "corpus.web.utf16le", "UTF-16LE",
                  "UTF-8");
BENCHMARK_CAPTURE(BM_ConvertCorpusFile, code_utf16le_to_utf8, "corpus.code.utf16le", "UTF-16LE",
                  "UTF-8");

}  // namespace
