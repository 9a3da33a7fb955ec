// The MIME mode: the first byte chooses the output encoding, the rest is the mailbox.
// Bad mail must never end the run, and every route must give the same bytes.
#include <cstdlib>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* output = fuzz::kEncodingNames[data[0] % fuzz::kEncodingCount];
  const fuzz::Outcome checked = fuzz::convertAlong("MIME", output, data + 1, size - 1, {});
  if (checked.status != 0) std::abort();
  if (size - 1 > fuzz::kComparedInput) return 0;
  for (const fuzz::Route route :
       {fuzz::Route{false, true}, fuzz::Route{true, true}, fuzz::Route{true, true, true}}) {
    const fuzz::Outcome other = fuzz::convertAlong("MIME", output, data + 1, size - 1, route);
    if (other.status != checked.status || other.out != checked.out) std::abort();
  }
  return 0;
}
