#include "mail/encoded_word.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/base64.h"
#include "base/fatal.h"
#include "core/conversion_context.h"
#include "core/input_modes.h"
#include "platform/platform.h"
#include "tables/encoding_names.h"

namespace {

// A unit's value in base64: 0-63, -1 for '=', -2 outside the alphabet.
int base64Value(Unit u) { return u < 0x100 ? kBase64Values[u] : kBase64Other; }

// The longest narrow charset name: it must fit a 260-byte buffer with its NUL.
constexpr std::size_t kMaxNarrowCharset = 259;

}  // namespace

std::vector<std::uint8_t> decodeBase64(const WideText& text) {
  return decodeBase64(text.units(), text.length());
}

std::vector<std::uint8_t> decodeBase64(const Unit* const units, const std::size_t length) {
  std::size_t trailing = 0;
  while (trailing < length && units[length - 1 - trailing] == '=') ++trailing;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(6 * (length - trailing) / 8);
  for (std::size_t group = 0; group < length; group += 4) {
    std::uint32_t value = 0;
    int real = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      value <<= 6;
      if (group + k >= length) continue;
      const int v = base64Value(units[group + k]);
      if (v == -2)
        fatal("Error: Invalid Base64 String: %s\n",
              shownText(narrowForMessage(units, length), LineBreaks::Kept).c_str());
      if (v >= 0) {
        value |= static_cast<std::uint32_t>(v);
        ++real;
      }
    }
    const int produced = 6 * real / 8;
    for (int b = 0; b < produced; ++b)
      bytes.push_back(static_cast<std::uint8_t>(value >> (16 - 8 * b)));
  }
  return bytes;
}

std::string narrowCharsetName(const WideText& charset) {
  std::string name = platform::narrowText(charset.units(), charset.length());
  if (name.empty() || name.size() > kMaxNarrowCharset)
    fatal("Error: Can't convert encoding name: %s\n", shownText(narrowForMessage(charset)).c_str());
  return name;
}

void convertToWide(const WideText& charset, const std::uint8_t* bytes, std::size_t count,
                   WideText& result) {
  result.clear();
  appendConverted(charset, bytes, count, SIZE_MAX / 4, result);
}

bool appendConverted(const WideText& charset, const std::uint8_t* bytes, std::size_t count,
                     std::size_t maxUnits, WideText& result) {
  const std::string name = narrowCharsetName(charset);
  checkNameFromInput(name.data(), name.size());

  // The sink has room for the mark and a unit per byte, up to the limit; its block is
  // touched only as it fills.
  const std::size_t limit = 2 * maxUnits + 2;
  ConversionContext nested(name.c_str(), EncodingKind::Utf16Le,
                           ConversionInput::memory(bytes, count),
                           ConversionOutput::memory(std::min(2 * count, limit) + 16));
  nested.sink.limit = limit;
  runDriver(nested);

  // Every driver writes the mark FF FE first; a leading U+FEFF unit never reaches
  // the sink, so FF FE at the start is always the mark.
  const std::uint8_t* data = nested.sink.data();
  std::size_t start = 0;
  if (nested.sink.length >= 2 && data[0] == 0xFF && data[1] == 0xFE) start = 2;
  const std::size_t units = (nested.sink.length - start) / 2;
  if (nested.sink.overflowed || units > maxUnits) return false;
  result.appendUtf16Le(data + start, units);
  return true;
}
