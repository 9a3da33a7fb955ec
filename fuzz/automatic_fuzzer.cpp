// Automatic detection: the first byte chooses the output encoding, the rest is
// the input.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* output = fuzz::kEncodingNames[data[0] % fuzz::kEncodingCount];
  fuzz::convert("-", output, data + 1, size - 1);
  return 0;
}
