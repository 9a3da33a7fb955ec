// Plain pointers with the same operations as ByteSource::nextByte and ByteSink::put,
// so that one codec serves both the checked byte streams and the conversion loop's
// fast path over a block whose length has been checked beforehand.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

struct ByteReader {
  const std::uint8_t* p;
  int nextByte() { return *p++; }
  int peekByte() const { return *p; }
};

struct ByteWriter {
  std::uint8_t* p;
  void put(std::uint8_t byte) { *p++ = byte; }
  // Up to three bytes packed as b0 | b1 << 8 | b2 << 16 | count << 24: one store of
  // four bytes (the writer has room for them), of which count are kept.
  void putPacked(std::uint32_t packed) {
    std::memcpy(p, &packed, 4);
    p += packed >> 24;
  }
};

// Packed output bytes as ByteWriter::putPacked takes them; tables of them exist only
// where one store of four bytes writes them in order.
inline constexpr bool kPackedBytes = std::endian::native == std::endian::little;

template <class Sink>
inline constexpr bool kWritesPacked = requires(Sink& s) {
  s.putPacked(0u);
};

// The bytes of one unit as putPacked takes them, from any encoder.
template <class Encode>
std::uint32_t packBytes(Encode&& encode) {
  std::uint8_t bytes[8] = {};
  ByteWriter writer{bytes};
  encode(writer);
  const auto n = static_cast<std::uint32_t>(writer.p - bytes);
  if (n > 3) return 0;
  return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | n << 24;
}
