// The UTF-8 and UTF-16 codecs. Decoders return true at the end of the input
// (dropping a partial character) and otherwise set unit.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/byte_cursor.h"
#include "core/encoding_kind.h"
#include "core/fatal.h"
#include "platform/platform.h"

// The platform's conversion of one gathered sequence; one that needs more than one
// unit ends the run. Well-formed two- and three-byte sequences are decoded inline
// below and give the same unit.
inline bool convertUtf8Sequence(const std::uint8_t* bytes, int length, Unit& unit) {
  Unit converted = 0;  // a local: the caller's unit can then stay in a register
  const int error = platform::utf8SequenceToUnit(bytes, length, converted);
  if (error != 0) fatal("Internal Error(%d)\n", error);
  unit = converted;
  return false;
}

// The common characters of UTF-8 over a block with room for four bytes: ASCII and
// well-formed two- and three-byte sequences (all of Japanese text), read with one
// four-byte load where bytes are stored in that order. False, with nothing read, for
// anything else, which takes decodeUtf8.
YOMEL_ALWAYS_INLINE bool decodeCommonUtf8(ByteReader& source, Unit& unit) {
  const std::uint8_t* p = source.p;
  if constexpr (kPackedBytes) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if ((w & 0xC0C0F0u) == 0x8080E0u) {
      const std::uint32_t v = (w & 0x0Fu) << 12 | (w & 0x3F00u) >> 2 | (w & 0x3F0000u) >> 16;
      if ((v >= 0x800u) & ((v & 0xF800u) != 0xD800u)) {
        unit = static_cast<Unit>(v);
        source.p = p + 3;
        return true;
      }
      return false;
    }
    if ((w & 0x80u) == 0) {
      unit = static_cast<Unit>(w & 0x7Fu);
      source.p = p + 1;
      return true;
    }
    if ((w & 0xC0E0u) == 0x80C0u && (w & 0x1Eu) != 0) {  // not an overlong C0 or C1
      unit = static_cast<Unit>((w & 0x1Fu) << 6 | (w & 0x3F00u) >> 8);
      source.p = p + 2;
      return true;
    }
    return false;
  } else {
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
      unit = static_cast<Unit>(b0);
      source.p = p + 1;
      return true;
    }
    if ((b0 & 0xF0) == 0xE0) {
      const unsigned b1 = p[1];
      const unsigned b2 = p[2];
      const unsigned v = (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
      if (((b1 & 0xC0u) == 0x80u) & ((b2 & 0xC0u) == 0x80u) & (v >= 0x800u) &
          ((v & 0xF800u) != 0xD800u)) {
        unit = static_cast<Unit>(v);
        source.p = p + 3;
        return true;
      }
    } else if ((b0 & 0xE0) == 0xC0) {
      const unsigned b1 = p[1];
      if (((b0 >= 0xC2u) & ((b1 & 0xC0u) == 0x80u)) != 0) {
        unit = static_cast<Unit>((b0 & 0x1Fu) << 6 | (b1 & 0x3Fu));
        source.p = p + 2;
        return true;
      }
    }
    return false;
  }
}

template <class Source>
YOMEL_ALWAYS_INLINE bool decodeUtf8(Source& source, Unit& unit) {
  if constexpr (std::is_same_v<Source, ByteReader>) {
    if (decodeCommonUtf8(source, unit)) return false;
  }
  const int first = source.nextByte();
  if (first < 0) return true;
  if (first < 0x80) {
    unit = static_cast<Unit>(first);
    return false;
  }
  // The first byte alone fixes the length; the bytes after it are taken as they come.
  int length = 6;
  if ((first & 0xE0) == 0xC0)
    length = 2;
  else if ((first & 0xF0) == 0xE0)
    length = 3;
  else if ((first & 0xF8) == 0xF0)
    length = 4;
  else if ((first & 0xFC) == 0xF8)
    length = 5;
  if (length == 2) {
    const int b1 = source.nextByte();
    if (b1 < 0) return true;
    if (first >= 0xC2 && (b1 & 0xC0) == 0x80) {
      unit = static_cast<Unit>((first & 0x1F) << 6 | (b1 & 0x3F));
      return false;
    }
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(b1)};
    return convertUtf8Sequence(bytes, 2, unit);
  }
  if (length == 3) {
    const int b1 = source.nextByte();
    if (b1 < 0) return true;
    const int b2 = source.nextByte();
    if (b2 < 0) return true;
    const unsigned v = (first & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
    if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
      unit = static_cast<Unit>(v);
      return false;
    }
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(b1),
                                   static_cast<std::uint8_t>(b2)};
    return convertUtf8Sequence(bytes, 3, unit);
  }
  std::uint8_t bytes[6] = {static_cast<std::uint8_t>(first)};
  for (int i = 1; i < length; ++i) {
    const int b = source.nextByte();
    if (b < 0) return true;
    bytes[i] = static_cast<std::uint8_t>(b);
  }
  return convertUtf8Sequence(bytes, length, unit);
}

template <class Source>
YOMEL_ALWAYS_INLINE bool decodeUtf16Be(Source& source, Unit& unit) {
  const int high = source.nextByte();
  if (high < 0) return true;
  const int low = source.nextByte();
  if (low < 0) return true;
  unit = static_cast<Unit>(high << 8 | low);
  return false;
}

template <class Source>
YOMEL_ALWAYS_INLINE bool decodeUtf16Le(Source& source, Unit& unit) {
  const int low = source.nextByte();
  if (low < 0) return true;
  const int high = source.nextByte();
  if (high < 0) return true;
  unit = static_cast<Unit>(high << 8 | low);
  return false;
}

// Up to steps UTF-16 units straight to their UTF-8 over a block with room for them,
// through the packed UTF-8 of every unit. Returns the steps left (none).
template <std::endian Order>
YOMEL_ALWAYS_INLINE std::ptrdiff_t convertUtf16RunToUtf8(ByteReader& source,
                                                         const std::uint32_t* packed,
                                                         ByteWriter& sink, std::ptrdiff_t steps) {
  const std::uint8_t* p = source.p;
  for (; steps > 0; --steps) {
    const unsigned unit = Order == std::endian::big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    sink.putPacked(packed[unit]);
    p += 2;
  }
  source.p = p;
  return steps;
}

// packed: the UTF-8 of every unit as ByteWriter::putPacked takes it, or null.
template <class Sink>
YOMEL_ALWAYS_INLINE void encodeUtf8(Sink& sink, Unit unit, const std::uint32_t* packed = nullptr) {
  if constexpr (kWritesPacked<Sink>) {
    if (packed != nullptr) {  // one load and one store instead of a branch per length
      sink.putPacked(packed[unit]);
      return;
    }
  }
  if (unit < 0x80) {
    sink.put(static_cast<std::uint8_t>(unit));
    return;
  }
  if (unit < 0x800) {
    sink.put(static_cast<std::uint8_t>(0xC0 | unit >> 6));
    sink.put(static_cast<std::uint8_t>(0x80 | (unit & 0x3F)));
    return;
  }
  if (unit < 0xD800 || unit > 0xDFFF) {
    sink.put(static_cast<std::uint8_t>(0xE0 | unit >> 12));
    sink.put(static_cast<std::uint8_t>(0x80 | (unit >> 6 & 0x3F)));
    sink.put(static_cast<std::uint8_t>(0x80 | (unit & 0x3F)));
    return;
  }
  std::uint8_t bytes[10];  // a lone surrogate: what the platform writes for it
  const int n = platform::unitToUtf8(unit, bytes);
  if (n < 0) fatal("Internal Error(%d)\n", -n);
  for (int i = 0; i < n; ++i) sink.put(bytes[i]);
}

template <class Sink>
YOMEL_ALWAYS_INLINE void encodeUtf16Be(Sink& sink, Unit unit) {
  sink.put(static_cast<std::uint8_t>(unit >> 8));
  sink.put(static_cast<std::uint8_t>(unit));
}

template <class Sink>
YOMEL_ALWAYS_INLINE void encodeUtf16Le(Sink& sink, Unit unit) {
  sink.put(static_cast<std::uint8_t>(unit));
  sink.put(static_cast<std::uint8_t>(unit >> 8));
}
