// The UTF-8 form of one UTF-16 unit and the surrogate tests: what the UTF-8 codecs
// and the long-input tables built from the Japanese tables share.
#pragma once

#include <cstdint>

#include "base/encoding_kind.h"

inline constexpr Unit kReplacementUnit = 0xFFFD;

inline constexpr bool isSurrogate(unsigned unit) { return (unit & 0xF800u) == 0xD800u; }
inline constexpr bool isHighSurrogate(unsigned unit) { return (unit & 0xFC00u) == 0xD800u; }
inline constexpr bool isLowSurrogate(unsigned unit) { return (unit & 0xFC00u) == 0xDC00u; }

// The bytes that encodeUtf8Unit writes for the unit, packed as ByteWriter::putPacked
// takes them (b0 | b1 << 8 | b2 << 16 | count << 24), worked out by selections.
inline constexpr std::uint32_t packedUtf8Unit(std::uint32_t unit) {
  if (isSurrogate(unit)) unit = kReplacementUnit;
  const std::uint32_t two = (0xC0u | unit >> 6) | (0x80u | (unit & 0x3Fu)) << 8 | 2u << 24;
  const std::uint32_t three = (0xE0u | unit >> 12) | (0x80u | (unit >> 6 & 0x3Fu)) << 8 |
                              (0x80u | (unit & 0x3Fu)) << 16 | 3u << 24;
  return unit < 0x80 ? (unit | 1u << 24) : unit < 0x800 ? two : three;
}

// One unit by itself; a surrogate alone is written as U+FFFD.
template <class Sink>
YOMEL_ALWAYS_INLINE void encodeUtf8Unit(Sink& sink, unsigned unit) {
  if (unit < 0x80) {
    sink.put(static_cast<std::uint8_t>(unit));
    return;
  }
  if (unit < 0x800) {
    sink.put(static_cast<std::uint8_t>(0xC0 | unit >> 6));
    sink.put(static_cast<std::uint8_t>(0x80 | (unit & 0x3F)));
    return;
  }
  if (isSurrogate(unit)) unit = kReplacementUnit;
  sink.put(static_cast<std::uint8_t>(0xE0 | unit >> 12));
  sink.put(static_cast<std::uint8_t>(0x80 | (unit >> 6 & 0x3F)));
  sink.put(static_cast<std::uint8_t>(0x80 | (unit & 0x3F)));
}
