// The library's converter fed in random pieces into random small output buffers must
// give what one call gives: the same bytes, the same events at the same offsets, the
// same failure; and one call must give the engine's bytes. The first byte chooses the
// input encoding (from 0xE0 up, an input mode), the second the output encoding, the
// third and fourth seed the cuts and the buffer sizes; the rest is the input.
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "library/converter.h"

namespace {

struct Result {
  std::string out;
  std::vector<std::uint64_t> events;  // kind, unit and offset of each
  bool failed = false;
};

void keep(const yomel::Event& event, void* user) {
  auto* events = static_cast<std::vector<std::uint64_t>*>(user);
  events->push_back(static_cast<std::uint64_t>(event.kind) << 32 | event.unit);
  events->push_back(event.offset);
}

Result convertInPieces(const char* from, const char* to, const std::uint8_t* data, std::size_t size,
                       std::mt19937* random) {
  Result result;
  yomel::Options options;
  options.folder = YOMEL_SOURCE_DIR "/definitions/";
  options.onEvent = keep;
  options.user = &result.events;
  yomel::Converter converter(from, to, options);
  std::uint8_t buffer[1 << 12];
  std::size_t at = 0;
  for (;;) {
    const std::size_t piece =
        random == nullptr ? size - at : std::min<std::size_t>(size - at, (*random)() % 9);
    const bool last = at + piece == size;
    const std::size_t room = random == nullptr ? sizeof buffer : 1 + (*random)() % 16;
    yomel::Progress progress;
    const yomel::Status status = converter.convert(data + at, piece, buffer, room, last, progress);
    result.out.append(reinterpret_cast<const char*>(buffer), progress.written);
    at += progress.read;
    if (status == yomel::Status::Failed) {
      result.failed = true;
      result.out.clear();
      return result;
    }
    if (status == yomel::Status::InputUsed && last) return result;
    if (status != yomel::Status::OutputFull && progress.read != piece) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static constexpr const char* kModes[] = {"-", "XML", "AUTO", "E-Mail", "MIME"};
  const bool mode = data[0] >= 0xE0;
  const char* input = mode ? kModes[(data[0] - 0xE0) % std::size(kModes)]
                           : fuzz::kEncodingNames[data[0] % fuzz::kEncodingCount];
  const char* output = fuzz::kEncodingNames[data[1] % fuzz::kEncodingCount];
  std::mt19937 random(static_cast<unsigned>(data[2] << 8 | data[3]));
  const Result whole = convertInPieces(input, output, data + 4, size - 4, nullptr);
  const Result pieces = convertInPieces(input, output, data + 4, size - 4, &random);
  if (whole.failed != pieces.failed || whole.out != pieces.out) std::abort();
  if (!whole.failed && whole.events != pieces.events) std::abort();
  // A mode's driver reads a stream in the program.
  fuzz::Route route;
  route.fromStream = mode;
  const fuzz::Outcome engine = fuzz::convertAlong(input, output, data + 4, size - 4, route);
  if ((engine.status != 0) != whole.failed ||
      (!whole.failed && std::string(engine.out.begin(), engine.out.end()) != whole.out))
    std::abort();
  return 0;
}
