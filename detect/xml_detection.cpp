// XML detection: the byte pattern of a document's first characters, its byte-order
// mark, or the value given to the first "encoding" in the first block.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "base/fatal.h"
#include "core/conversion_context.h"
#include "detect/drivers.h"
#include "tables/encoding_names.h"

namespace {

using Window = std::span<const std::uint8_t>;

bool startsWith(Window window, std::initializer_list<std::uint8_t> bytes) {
  return window.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), window.begin());
}

bool isXmlSpace(std::uint8_t b) { return b == 0x20 || b == 0x09 || b == 0x0A || b == 0x0D; }

// Whole-value comparison, ASCII letters in either case.
bool equalsName(Window value, const char* name) {
  const std::size_t n = std::strlen(name);
  if (value.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t a = value[i];
    std::uint8_t b = static_cast<std::uint8_t>(name[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<std::uint8_t>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// The value of the first "encoding" from offset 4 on, or an empty span with found
// false when there is no usable one.
bool findDeclaredValue(Window window, Window& value) {
  static constexpr char kWord[] = "encoding";
  const auto* wordBegin = reinterpret_cast<const std::uint8_t*>(kWord);
  const auto at = std::search(window.begin() + 4, window.end(), wordBegin, wordBegin + 8);
  if (at == window.end()) return false;
  std::size_t i = static_cast<std::size_t>(at - window.begin()) + 8;
  while (i < window.size() && isXmlSpace(window[i])) ++i;
  if (i >= window.size() || window[i] != '=') return false;
  ++i;
  while (i < window.size() && isXmlSpace(window[i])) ++i;
  if (i >= window.size() || (window[i] != '"' && window[i] != '\'')) return false;
  const std::uint8_t quote = window[i++];
  const std::size_t start = i;
  while (i < window.size() && window[i] != quote) ++i;
  if (i >= window.size()) return false;  // the closing quote lies beyond the window
  value = window.subspan(start, i - start);
  return true;
}

// The encoding of an XML document from its first bytes and its declaration, or none.
std::optional<std::string> detectXmlEncoding(ByteSource& source) {
  const Window window = source.peekBlock();
  if (window.empty()) return std::nullopt;
  struct Pattern {
    std::initializer_list<std::uint8_t> bytes;
    const char* fatalMessage;  // nullptr: the name below
    const char* name;
  };
  const Pattern patterns[] = {
      {{0x00, 0x00, 0x00, 0x3C}, "UCS-4 Big Endian detected, but it's not supported\n", nullptr},
      {{0x00, 0x00, 0xFE, 0xFF}, "UCS-4 Big Endian detected, but it's not supported\n", nullptr},
      {{0x3C, 0x00, 0x00, 0x00}, "UCS-4 Little Endian detected, but it's not supported\n", nullptr},
      {{0xFF, 0xFE, 0x00, 0x00}, "UCS-4 Little Endian detected, but it's not supported\n", nullptr},
      {{0x00, 0x00, 0x3C, 0x00}, "UCS-4 2134-order detected, but it's not supported\n", nullptr},
      {{0x00, 0x00, 0xFF, 0xFE}, "UCS-4 2134-order detected, but it's not supported\n", nullptr},
      {{0x00, 0x3C, 0x00, 0x00}, "UCS-4 3412-order detected, but it's not supported\n", nullptr},
      {{0xFE, 0xFF, 0x00, 0x00}, "UCS-4 3412-order detected, but it's not supported\n", nullptr},
      {{0x00, 0x3C, 0x00, 0x3F}, nullptr, "UTF-16BE"},
      {{0x3C, 0x00, 0x3F, 0x00}, nullptr, "UTF-16LE"},
      {{0x4C, 0x6F, 0xA7, 0x94}, "EBCDIC detected, but it's not supported\n", nullptr},
  };
  if (window.size() >= 4) {
    for (const Pattern& pattern : patterns) {
      if (!startsWith(window, pattern.bytes)) continue;
      if (pattern.fatalMessage != nullptr) fatal("%s", pattern.fatalMessage);
      return pattern.name;
    }
    if (startsWith(window, {0x3C, 0x3F, 0x78, 0x6D})) {  // "<?xm"
      Window value;
      if (!findDeclaredValue(window, value)) return std::nullopt;
      // A document that begins in single bytes cannot be UTF-16.
      if (equalsName(value, "UTF-16"))
        fatal("XML Declaration specifies UTF-16, but it's not UTF-16\n");
      if (equalsName(value, "UTF-16BE") || equalsName(value, "UTF-16LE"))
        fatal("XML Declaration specifies UTF-16BE, but it's not UTF-16\n");
      std::string text(reinterpret_cast<const char*>(value.data()), value.size());
      if (text.size() > kMaxEncodingName) refuseLongEncodingName(text.c_str(), text.size());
      // The value is outside input: it may name a definition file, never a path.
      checkNameFromInput(text.c_str(), text.size());
      return text;
    }
  }
  if (startsWith(window, {0xEF, 0xBB, 0xBF})) return "UTF-8";
  if (startsWith(window, {0xFE, 0xFF})) return "UTF-16BE";
  if (startsWith(window, {0xFF, 0xFE})) return "UTF-16LE";
  return std::nullopt;
}

}  // namespace

void convertXml(ConversionContext& context) {
  std::optional<std::string> name = detectXmlEncoding(context.source);
  if (!name) {
    warn("Warning: assumed input encoding is UTF-8\n");
    name = "UTF-8";
  }
  // A declaration names the document's encoding; the modes that find one are not one.
  if (namesInputMode(name->c_str()))
    fatal(
        "Error: the XML declaration names %s, which is an input mode, not an encoding: it cannot "
        "be declared\n",
        shownText(*name).c_str());
  context.selectInputEncoding(name->c_str());
  context.convertStream();
}
