// Characters across the edge of a stream block: the input is put after a run of
// plain characters so that it starts just before the end of the first block a C
// stream is read in. The first byte chooses the input encoding, the second the
// output encoding, the third how far before the edge the input starts; the rest is
// the input. Read from the stream it must give what it gives read from memory.
#include <string>

#include "core/byte_source.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t in = data[0] % fuzz::kEncodingCount;
  const char* input = fuzz::kEncodingNames[in];
  const char* output = fuzz::kEncodingNames[data[1] % fuzz::kEncodingCount];
  // "A" in the input encoding: two bytes in UTF-16, one byte everywhere else.
  const bool utf16 = in == 1 || in == 2;
  std::size_t before = data[2];
  if (utf16) before &= ~std::size_t{1};
  const std::size_t padding = static_cast<std::size_t>(ByteSource::kBlockSize) - before;
  std::basic_string<std::uint8_t> bytes;
  bytes.reserve(padding + size);
  for (std::size_t i = 0; i < padding; i += utf16 ? 2 : 1) {
    if (in == 1) bytes.push_back(0);
    bytes.push_back('A');
    if (in == 2) bytes.push_back(0);
  }
  bytes.append(data + 3, size - 3);

  const fuzz::Outcome memory = fuzz::convertAlong(input, output, bytes.data(), bytes.size(), {});
  const fuzz::Outcome stream =
      fuzz::convertAlong(input, output, bytes.data(), bytes.size(), {true, false});
  if (stream.status != memory.status || stream.out != memory.out) std::abort();
  // The plain C++ loops across the same edge.
  vectorPaths = VectorPaths::Scalar;
  const fuzz::Outcome scalar =
      fuzz::convertAlong(input, output, bytes.data(), bytes.size(), {true, false});
  vectorPaths = widestVectorPaths();
  if (scalar.status != stream.status || scalar.out != stream.out) std::abort();
  // Through the block loop the output outgrows the buffer that could be compared: only
  // the way the run ends is.
  const fuzz::Outcome loop =
      fuzz::convertAlong(input, output, bytes.data(), bytes.size(), {true, true});
  if (loop.status != memory.status) std::abort();
  return 0;
}
