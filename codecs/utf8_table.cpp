#include "codecs/utf8_table.h"

#include <memory>

#include "base/byte_cursor.h"
#include "codecs/utf8_unit.h"

namespace {
// The packed UTF-8 of the units from..to-1 (no surrogates among them) of one length,
// worked out in a plain loop that the compiler vectorises: the table is built at the
// start of every long conversion to UTF-8, so its cost counts at every size.
void fillOneByte(std::uint32_t* packed) {
  for (std::uint32_t unit = 0; unit < 0x80; ++unit) packed[unit] = unit | 1u << 24;
}
void fillTwoBytes(std::uint32_t* packed) {
  for (std::uint32_t unit = 0x80; unit < 0x800; ++unit)
    packed[unit] = (0xC0u | unit >> 6) | (0x80u | (unit & 0x3Fu)) << 8 | 2u << 24;
}
void fillThreeBytes(std::uint32_t* packed, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t unit = from; unit < to; ++unit)
    packed[unit] = (0xE0u | unit >> 12) | (0x80u | (unit >> 6 & 0x3Fu)) << 8 |
                   (0x80u | (unit & 0x3Fu)) << 16 | 3u << 24;
}
}  // namespace

const std::uint32_t* utf8PackedTable() {
  if constexpr (!kPackedBytes) return nullptr;
  static const std::unique_ptr<std::uint32_t[]> table = [] {
    auto packed = std::make_unique_for_overwrite<std::uint32_t[]>(0x10000);
    fillOneByte(packed.get());
    fillTwoBytes(packed.get());
    fillThreeBytes(packed.get(), 0x800, 0xD800);
    // A surrogate alone is written as U+FFFD, as encodeUtf8Unit writes it.
    const std::uint32_t replacement =
        packBytes([](ByteWriter& writer) { encodeUtf8Unit(writer, kReplacementUnit); });
    for (std::uint32_t unit = 0xD800; unit < 0xE000; ++unit) packed[unit] = replacement;
    fillThreeBytes(packed.get(), 0xE000, 0x10000);
    return packed;
  }();
  return table.get();
}
