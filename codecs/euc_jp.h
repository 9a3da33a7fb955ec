// The table-driven EUC-JP codec: one byte below 0x80, 0x8E and one byte, 0x8F and
// two bytes, or any other 8-bit byte and one more; codes are the bytes read as one
// number, looked up in the input table. The encoder refuses one-byte codes 0x80-0xFF.
#pragma once

#include <type_traits>

#include "base/ascii_runs.h"
#include "base/byte_cursor.h"
#include "codecs/codec_facts.h"
#include "codecs/invalid_character.h"
#include "codecs/jis_mode.h"
#include "codecs/long_values.h"
#include "codecs/packed_bytes.h"
#include "tables/conversion_table.h"

// The facts of codecs/codec_facts.h.
struct EucJpCodec {
  static constexpr int kMaxBytesIn = 3;   // 0x8F and two bytes
  static constexpr int kMaxBytesOut = 4;  // up to three bytes, or a packed store of four
  static constexpr DirectTable kDirectTable = DirectTable::CodeUtf8;
  static constexpr bool kHasCommonDecoder = false;
  static constexpr bool kEndsRunWithoutJisUnits = false;
  static YOMEL_ALWAYS_INLINE bool takesCheckedPath(const std::uint8_t*) { return false; }
  static bool hasWholeCharacter(const std::uint8_t* p, std::size_t n, JisMode) {
    return n > 0 && n >= (p[0] == 0x8F ? 3u : p[0] >= 0x80 ? 2u : 1u);
  }
};

// pending and rest: the units owed after this one, for a value beyond one unit.
template <bool LongValues = true, class Source>
YOMEL_ALWAYS_INLINE Decoded decodeEucJp(Source& source, const TableView& table, Unit& unit,
                                        Unit& pending, const Unit*& rest) {
  const int b = source.nextByte();
  if (b < 0) return Decoded::End;
  std::int32_t code = b;
  if (b == 0x8F) {
    const int t1 = source.nextByte();
    if (t1 < 0) return Decoded::End;
    const int t2 = source.nextByte();
    if (t2 < 0) return Decoded::End;
    code = 0x8F0000 | t1 << 8 | t2;
  } else if (b >= 0x80) {
    const int t = source.nextByte();
    if (t < 0) return Decoded::End;
    code = b << 8 | t;  // 0x8E and its byte give 0x8E00 + byte
  }
  unit = table.toUnicode(code);
  // A value beyond one unit: its first unit, the others owed. Over a block the checked
  // stream takes it (LongValues); a table that has none is read by a step that does
  // not look (core/codec_dispatch.h, readsOverBlock).
  if constexpr (std::is_same_v<Source, ByteReader>) {
    if constexpr (LongValues) {
      if (isSequenceUnit(unit)) [[unlikely]] {
        source.p -= code > 0xFFFF ? 3 : code > 0x7F ? 2 : 1;
        return Decoded::Declined;
      }
    }
  } else if (isSequenceUnit(unit)) [[unlikely]] {
    unit = beginLongValue(*table.table, code, pending, rest);
  }
  return Decoded::Got;
}

// Up to steps characters of one or two bytes straight to their UTF-8 over a block
// with room for them, through TableView::utf8, and after an ASCII byte the ASCII run
// that follows at once; stops before a three-byte code, which takes the decoder.
// Returns the steps left.
template <VectorPaths V>
YOMEL_ALWAYS_INLINE std::ptrdiff_t convertEucJpRunToUtf8(ByteReader& source, const TableView& table,
                                                         const AsciiRuns& ascii, ByteWriter& sink,
                                                         std::ptrdiff_t steps) {
  const std::uint8_t* p = source.p;
  while (steps > 0) {
    --steps;  // the steps left after this character, which bound the run after it
    unsigned code = p[0];
    if (code >= 0x80) {
      if (code == 0x8F) [[unlikely]] {
        ++steps;
        break;
      }
      code = code << 8 | p[1];
      p += 2;
      sink.putPacked(table.utf8[code]);
      continue;
    }
    p += 1;
    sink.putPacked(table.utf8[code]);
    const std::size_t n = copyAsciiRun<V>(ascii, p, sink.p, static_cast<std::size_t>(steps));
    p += n;
    sink.p += n;
    steps -= static_cast<std::ptrdiff_t>(n);
  }
  source.p = p;
  return steps;
}

// The bytes of a code, or "?" with a warning for a unit without one (code -1) and for
// a one-byte code from 0x80 up.
template <class Sink>
YOMEL_ALWAYS_INLINE void writeEucJpCode(Sink& sink, std::int32_t code, Unit unit) {
  if (code < 0 || (code >= 0x80 && code <= 0xFF)) {
    warnInvalidCharacter(unit);
    sink.put('?');
  } else if (code < 0x80) {
    sink.put(static_cast<std::uint8_t>(code));
  } else if (code < 0x10000) {
    sink.put(static_cast<std::uint8_t>(code >> 8));
    sink.put(static_cast<std::uint8_t>(code));
  } else {
    sink.put(static_cast<std::uint8_t>(code >> 16));
    sink.put(static_cast<std::uint8_t>(code >> 8));
    sink.put(static_cast<std::uint8_t>(code));
  }
}

// writeEucJpCode as a type, for the rare path of codecs/long_values.h.
struct EucJpCodeWriter {
  template <class Sink>
  void operator()(Sink& sink, std::int32_t code, Unit unit) const {
    writeEucJpCode(sink, code, unit);
  }
};

// held: the node of the units held for a value beyond one unit (codecs/long_values.h).
template <class Sink>
YOMEL_ALWAYS_INLINE void encodeEucJp(Sink& sink, TableView& table, Unit& held, Unit unit) {
  if (putPackedBytes(sink, table, unit)) return;
  const std::int32_t code = table.fromUnicode(unit);
  if (code == kBeginsSequence) [[unlikely]] {
    encodeLongValueWith<EucJpCodeWriter>(sink, table, held, unit);
    return;
  }
  writeEucJpCode(sink, code, unit);
}

template <class Sink>
void finishEucJp(Sink& sink, TableView& table, Unit& held) {
  finishLongValuesWith<EucJpCodeWriter>(sink, table, held);
}
