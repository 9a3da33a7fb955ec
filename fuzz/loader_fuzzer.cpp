// The definition-file loader and parseTableLine. The input is the bytes of a
// definition file t.txt; after a line "#b" the rest is a second file b.txt, which t
// (or b itself) may name as its ISO-2022-JP base. A table that loads is then used to
// decode the file's bytes and to encode them read as UTF-16LE.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tables/table_cache.h"

namespace {

std::string directory;

void writeFile(const std::string& name, std::string_view bytes) {
  std::FILE* f = std::fopen((directory + name).c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  char pattern[] = "/tmp/yomel-loader-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  directory = std::string(pattern) + "/";
  setDefinitionDirectory(directory);
  std::atexit([] {
    std::remove((directory + "t.txt").c_str());
    std::remove((directory + "b.txt").c_str());
    rmdir(directory.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);

  // One piece as the loader hands it over: at most 255 bytes, NUL-terminated.
  char piece[256];
  const std::size_t n = std::min<std::size_t>(size, 255);
  std::memcpy(piece, data, n);
  piece[n] = '\0';
  try {
    std::int32_t code = 0;
    std::int32_t value = 0;
    if (parseTableLine(piece, code, value) &&
        (code < 0 || value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)))
      std::abort();
  } catch (const RunEnded& end) {
    if (end.status != 2) std::abort();
  }

  constexpr std::string_view kSeparator = "\n#b\n";
  const std::size_t split = all.find(kSeparator);
  writeFile("t.txt", all.substr(0, split));
  if (split != std::string_view::npos)
    writeFile("b.txt", all.substr(split + kSeparator.size()));
  else
    std::remove((directory + "b.txt").c_str());

  clearTableCache();
  fuzz::convertAlong("t", "UTF-16LE", data, size, {});
  fuzz::convertAlong("UTF-16LE", "t", data, size, {});
  clearTableCache();
  return 0;
}
