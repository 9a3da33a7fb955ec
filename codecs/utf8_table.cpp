#include "codecs/utf8_table.h"

#include <memory>

#include "base/byte_cursor.h"
#include "codecs/utf8_unit.h"

const std::uint32_t* utf8PackedTable() {
  if constexpr (!kPackedBytes) return nullptr;
  static const std::unique_ptr<std::uint32_t[]> table = [] {
    auto packed = std::make_unique<std::uint32_t[]>(0x10000);
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
      packed[unit] = packBytes([&](ByteWriter& writer) { encodeUtf8Unit(writer, unit); });
    }
    return packed;
  }();
  return table.get();
}
