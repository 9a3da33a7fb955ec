// Each decoder into each encoder: the first byte chooses the input encoding, the
// second the output encoding, the rest is the input. Every route of the bytes must
// give the same result.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char* input = fuzz::kEncodingNames[data[0] % fuzz::kEncodingCount];
  const char* output = fuzz::kEncodingNames[data[1] % fuzz::kEncodingCount];
  fuzz::convert(input, output, data + 2, size - 2);
  return 0;
}
