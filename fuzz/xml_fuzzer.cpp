// XML detection: the first byte chooses the output encoding and the route, the rest is
// the input.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* output = fuzz::kEncodingNames[(data[0] & 0x3F) % fuzz::kEncodingCount];
  const fuzz::Route route{(data[0] & 0x40) != 0, (data[0] & 0x80) != 0};
  fuzz::convert("XML", output, data + 1, size - 1, route);
  return 0;
}
