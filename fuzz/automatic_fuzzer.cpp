// Automatic detection (-) and the AUTO detector: the first byte chooses the output
// encoding, the rest is the input, converted along every route by both; the detector
// also guesses the bytes as the start of a longer text. The same bytes then steer a
// text made of pieces of real Japanese text, in UTF-8, Shift_JIS or EUC-JP, with NULs
// between the pieces and a long ASCII prefix: the detector must answer with the
// encoding it was written in, from memory and from a stream.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/byte_source.h"
#include "detect/encoding_guess.h"
#include "fuzz/fuzz_support.h"

namespace {

// The lines of the sample text that hold Japanese, in UTF-8.
std::vector<std::string> japaneseLines;

void loadJapaneseLines() {
  std::ifstream file(YOMEL_SOURCE_DIR "/samples/japanese.utf8.txt", std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    if (std::any_of(line.begin(), line.end(), [](char c) { return c & 0x80; }))
      japaneseLines.push_back(line);
  }
  if (japaneseLines.empty()) std::abort();
}

// The length of the UTF-8 character that starts with b.
std::size_t utf8Length(unsigned char b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

// A piece of a line: from the character `first` on, `count` characters (both taken
// modulo the line's length), at least four where the line has as many.
std::string pieceOf(const std::string& line, std::size_t first, std::size_t count) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < line.size(); i += utf8Length(static_cast<unsigned char>(line[i])))
    starts.push_back(i);
  first = starts.size() > 4 ? std::min(first % starts.size(), starts.size() - 4) : 0;
  count = 4 + count % starts.size();
  const std::size_t end = first + count < starts.size() ? starts[first + count] : line.size();
  return line.substr(starts[first], end - starts[first]);
}

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

void checkGuess(const std::vector<std::uint8_t>& text, GuessedEncoding expected) {
  const Guess inMemory = guessEncoding(text, true);
  if (inMemory.encoding != expected || !inMemory.fits) std::abort();
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(text.data()), text.size(), "rb");
  if (stream == nullptr) std::abort();
  ByteSource source;
  source.attachFile(stream, false);
  const Guess fromStream = guessFromSource(
      source, [](void*, std::span<const std::uint8_t>) {}, nullptr);
  std::fclose(stream);
  if (fromStream.encoding != expected || !fromStream.fits) std::abort();
}

// The recipe, byte by byte: the encoding and the kind of ASCII prefix (none for five
// values of eight, else short, around 64 KiB or longer), two bytes of prefix length,
// the number of NULs, then two bytes (line, first character) and one (characters) for
// each piece.
void checkGeneratedText(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  static const char* const names[] = {"UTF-8", "Shift_JIS", "EUC-JP"};
  static const GuessedEncoding encodings[] = {GuessedEncoding::Utf8, GuessedEncoding::ShiftJis,
                                              GuessedEncoding::EucJp};
  const std::size_t which = data[0] % 3;
  const std::size_t lengthBits = static_cast<std::size_t>(data[1] << 8 | data[2]);
  std::size_t prefixLength = 0;
  switch (data[0] / 3 % 8) {
    case 5:
      prefixLength = lengthBits % 4096;
      break;
    case 6:  // around the end of the first 64 KiB
      prefixLength = kGuessWindow - 128 + lengthBits % 256;
      break;
    case 7:
      prefixLength = kGuessWindow + lengthBits;
      break;
  }
  static const std::string asciiLines = [] {
    std::string lines;
    while (lines.size() < 2 * kGuessWindow + 65536) lines += "an ordinary line of ASCII text\n";
    return lines;
  }();
  static const std::string as(asciiLines.size(), 'a');
  const std::string& ascii = data[0] & 0x80 ? asciiLines : as;
  const unsigned nuls = data[3] % 5;
  std::string text;
  for (std::size_t i = 4; i + 2 < size && text.size() < 4096; i += 3) {
    if (!text.empty()) text += "\n";
    text += pieceOf(japaneseLines[data[i] % japaneseLines.size()], data[i + 1], data[i + 2]);
  }
  if (text.empty()) return;
  // In the encoding chosen, through the program's own conversion; a text that does not
  // come back the same is not used.
  std::vector<std::uint8_t> encoded = bytesOf(text);
  if (which != 0) {
    const fuzz::Outcome out =
        fuzz::convertAlong("UTF-8", names[which], encoded.data(), encoded.size(), {});
    const fuzz::Outcome back =
        fuzz::convertAlong(names[which], "UTF-8", out.out.data(), out.out.size(), {});
    if (out.status != 0 || back.out != encoded) return;
    encoded = out.out;
  }
  // NULs at line starts chosen by the text's own bytes, or at its end.
  for (unsigned n = 0; n < nuls; ++n) {
    std::size_t at = (data[3] * 131u + n * 977u) % (encoded.size() + 1);
    while (at < encoded.size() && at > 0 && encoded[at - 1] != '\n') ++at;
    encoded.insert(encoded.begin() + static_cast<std::ptrdiff_t>(at), 0);
  }
  encoded.insert(encoded.begin(), ascii.begin(),
                 ascii.begin() + static_cast<std::ptrdiff_t>(prefixLength));
  checkGuess(encoded, encodings[which]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  loadJapaneseLines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* output = fuzz::kEncodingNames[data[0] % fuzz::kEncodingCount];
  fuzz::convert("-", output, data + 1, size - 1);
  fuzz::convert("AUTO", output, data + 1, size - 1);
  (void)guessEncoding({data + 1, size - 1}, false);
  checkGeneratedText(data + 1, size - 1);
  return 0;
}
