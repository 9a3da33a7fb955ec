// The UTF-8 and UTF-16 codecs. Decoders return true at the end of the input
// (dropping a partial character) and otherwise set unit.
#pragma once

#include "core/byte_sink.h"
#include "core/byte_source.h"
#include "core/encoding_kind.h"
#include "core/fatal.h"
#include "platform/platform.h"

inline bool decodeUtf8(ByteSource& source, Unit& unit) {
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
  std::uint8_t bytes[6] = {static_cast<std::uint8_t>(first)};
  for (int i = 1; i < length; ++i) {
    const int b = source.nextByte();
    if (b < 0) return true;
    bytes[i] = static_cast<std::uint8_t>(b);
  }
  const int error = platform::utf8SequenceToUnit(bytes, length, unit);
  if (error != 0) fatal("Internal Error(%d)\n", error);
  return false;
}

inline bool decodeUtf16Be(ByteSource& source, Unit& unit) {
  const int high = source.nextByte();
  if (high < 0) return true;
  const int low = source.nextByte();
  if (low < 0) return true;
  unit = static_cast<Unit>(high << 8 | low);
  return false;
}

inline bool decodeUtf16Le(ByteSource& source, Unit& unit) {
  const int low = source.nextByte();
  if (low < 0) return true;
  const int high = source.nextByte();
  if (high < 0) return true;
  unit = static_cast<Unit>(high << 8 | low);
  return false;
}

inline void encodeUtf8(ByteSink& sink, Unit unit) {
  if (unit < 0x80) {
    sink.put(static_cast<std::uint8_t>(unit));
    return;
  }
  std::uint8_t bytes[10];
  const int n = platform::unitToUtf8(unit, bytes);
  if (n < 0) fatal("Internal Error(%d)\n", -n);
  for (int i = 0; i < n; ++i) sink.put(bytes[i]);
}

inline void encodeUtf16Be(ByteSink& sink, Unit unit) {
  sink.put(static_cast<std::uint8_t>(unit >> 8));
  sink.put(static_cast<std::uint8_t>(unit));
}

inline void encodeUtf16Le(ByteSink& sink, Unit unit) {
  sink.put(static_cast<std::uint8_t>(unit));
  sink.put(static_cast<std::uint8_t>(unit >> 8));
}
