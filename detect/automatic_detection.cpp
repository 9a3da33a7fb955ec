// Automatic detection: the first block of the input decides between the UTF forms
// by their byte-order marks and, without a mark, between Windows-31J and
// ISO-2022-JP by the presence of a byte with its high bit set.
#include <algorithm>
#include <cstdint>
#include <span>

#include "base/fatal.h"
#include "core/conversion_context.h"
#include "detect/drivers.h"

namespace {

bool startsWith(std::span<const std::uint8_t> window, std::initializer_list<std::uint8_t> mark) {
  return window.size() >= mark.size() && std::equal(mark.begin(), mark.end(), window.begin());
}

struct Ucs4Mark {
  std::initializer_list<std::uint8_t> bytes;
  const char* message;
};

const char* chooseEncoding(std::span<const std::uint8_t> window) {
  if (window.empty()) {
    warn("Warning: No text for auto detection. assumes UTF-8\n");
    return "UTF-8";
  }
  const Ucs4Mark ucs4[] = {
      {{0x00, 0x00, 0xFE, 0xFF}, "UCS-4 Big Endian detected, but it's not supported\n"},
      {{0xFF, 0xFE, 0x00, 0x00}, "UCS-4 Little Endian detected, but it's not supported\n"},
      {{0x00, 0x00, 0xFF, 0xFE}, "UCS-4 2134-order detected, but it's not supported\n"},
      {{0xFE, 0xFF, 0x00, 0x00}, "UCS-4 3412-order detected, but it's not supported\n"},
  };
  for (const Ucs4Mark& mark : ucs4) {
    if (startsWith(window, mark.bytes)) fatal("%s", mark.message);
  }
  if (startsWith(window, {0xEF, 0xBB, 0xBF})) {
    warn("Warning: UTF8 Detected, and use it\n");
    return "UTF-8";
  }
  if (startsWith(window, {0xFE, 0xFF})) {
    warn("Warning: UTF16BE Detected, and use it\n");
    return "UTF-16BE";
  }
  if (startsWith(window, {0xFF, 0xFE})) {
    warn("Warning: UTF16LE Detected, and use it\n");
    return "UTF-16LE";
  }
  if (std::any_of(window.begin(), window.end(), [](std::uint8_t b) { return b >= 0x80; })) {
    warn("Warning: Assumed Windows-31J, and use it\n");
    return "SHIFT_JIS";
  }
  warn("Warning: Assumed ISO-2022-JP, and use it\n");
  return "ISO-2022-JP";
}

}  // namespace

void convertAutomatic(ConversionContext& context) {
  // The window is only looked at: the conversion starts with its first byte.
  context.selectInputEncoding(chooseEncoding(context.source.peekBlock()));
  context.convertStream();
}
