// Automatic detection (-) and the AUTO detector: the first byte chooses the output
// encoding, the rest is the input, converted along every route by both; the detector
// also guesses the bytes as the start of a longer text.
#include "detect/encoding_guess.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* output = fuzz::kEncodingNames[data[0] % fuzz::kEncodingCount];
  fuzz::convert("-", output, data + 1, size - 1);
  fuzz::convert("AUTO", output, data + 1, size - 1);
  (void)guessEncoding({data + 1, size - 1}, false);
  return 0;
}
