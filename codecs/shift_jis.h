// The table-driven Shift_JIS codec: the decoder cuts the bytes into one- and
// two-byte characters by the lead-byte test and looks each code up in the input
// table; the encoder writes the code that the output table holds for a unit.
#pragma once

#include <type_traits>

#include "base/ascii_runs.h"
#include "base/byte_cursor.h"
#include "codecs/codec_facts.h"
#include "codecs/invalid_character.h"
#include "codecs/jis_mode.h"
#include "codecs/long_values.h"
#include "codecs/packed_bytes.h"
#include "platform/platform.h"
#include "tables/conversion_table.h"

// The facts of codecs/codec_facts.h.
struct ShiftJisCodec {
  static constexpr int kMaxBytesIn = 2;   // a lead byte and its trail byte
  static constexpr int kMaxBytesOut = 4;  // two bytes, or a packed store of four
  static constexpr DirectTable kDirectTable = DirectTable::CodeUtf8;
  static constexpr bool kHasCommonDecoder = false;
  static constexpr bool kEndsRunWithoutJisUnits = false;
  static YOMEL_ALWAYS_INLINE bool takesCheckedPath(const std::uint8_t*) { return false; }
  static bool hasWholeCharacter(const std::uint8_t* p, std::size_t n, JisMode) {
    return n >= 2 || (n == 1 && !platform::isShiftJisLeadByte(p[0]));
  }
};

// pending and rest: the units owed after this one, for a value beyond one unit.
template <bool LongValues = true, class Source>
YOMEL_ALWAYS_INLINE Decoded decodeShiftJis(Source& source, const TableView& table, Unit& unit,
                                           Unit& pending, const Unit*& rest) {
  const int b = source.nextByte();
  if (b < 0) return Decoded::End;
  int code = b;
  if (platform::isShiftJisLeadByte(b)) {
    const int trail = source.nextByte();
    if (trail < 0) return Decoded::End;  // a lone lead byte at the end is dropped
    code = b << 8 | trail;
  }
  unit = table.lowUnit(static_cast<std::uint16_t>(code));
  // A value beyond one unit: its first unit, the others owed. Over a block the checked
  // stream takes it (LongValues); a table that has none is read by a step that does
  // not look (core/codec_dispatch.h, readsOverBlock).
  if constexpr (std::is_same_v<Source, ByteReader>) {
    if constexpr (LongValues) {
      if (isSequenceUnit(unit)) [[unlikely]] {
        source.p -= code > 0xFF ? 2 : 1;
        return Decoded::Declined;
      }
    }
  } else if (isSequenceUnit(unit)) [[unlikely]] {
    unit = beginLongValue(*table.table, code, pending, rest);
  }
  return Decoded::Got;
}

// Up to steps characters straight to their UTF-8 over a block with room for them,
// through TableView::utf8: the same bytes as decoding each and encoding its unit, with
// one lookup instead of two; after an ASCII byte, the ASCII run that follows at once.
// Returns the steps left (none: every code has its bytes).
template <VectorPaths V>
YOMEL_ALWAYS_INLINE std::ptrdiff_t convertShiftJisRunToUtf8(ByteReader& source,
                                                            const TableView& table,
                                                            const AsciiRuns& ascii,
                                                            ByteWriter& sink,
                                                            std::ptrdiff_t steps) {
  const std::uint8_t* p = source.p;
  while (steps > 0) {
    --steps;  // the steps left after this character, which bound the run after it
    unsigned code = p[0];
    if (platform::isShiftJisLeadByte(p[0])) {
      code = code << 8 | p[1];
      p += 2;
      sink.putPacked(table.utf8[code]);
      continue;
    }
    p += 1;
    sink.putPacked(table.utf8[code]);
    if (code < 0x80) {
      const std::size_t n = copyAsciiRun<V>(ascii, p, sink.p, static_cast<std::size_t>(steps));
      p += n;
      sink.p += n;
      steps -= static_cast<std::ptrdiff_t>(n);
    }
  }
  source.p = p;
  return steps;
}

// The bytes of a code, or "?" with a warning for a unit without one (code -1).
template <class Sink>
YOMEL_ALWAYS_INLINE void writeShiftJisCode(Sink& sink, std::int32_t code, Unit unit) {
  if (code < 0) {
    warnInvalidCharacter(unit);
    sink.put('?');
  } else if (code < 0x100) {
    sink.put(static_cast<std::uint8_t>(code));
  } else {
    sink.put(static_cast<std::uint8_t>(code >> 8));
    sink.put(static_cast<std::uint8_t>(code));
  }
}

// writeShiftJisCode as a type, for the rare path of codecs/long_values.h.
struct ShiftJisCodeWriter {
  template <class Sink>
  void operator()(Sink& sink, std::int32_t code, Unit unit) const {
    writeShiftJisCode(sink, code, unit);
  }
};

// held: the node of the units held for a value beyond one unit (codecs/long_values.h).
template <class Sink>
YOMEL_ALWAYS_INLINE void encodeShiftJis(Sink& sink, TableView& table, Unit& held, Unit unit) {
  if (putPackedBytes(sink, table, unit)) return;
  const std::int32_t code = table.fromUnicode(unit);
  if (code < 0) [[unlikely]] {
    if (code == kBeginsSequence)
      encodeLongValueWith<ShiftJisCodeWriter>(sink, table, held, unit);
    else
      writeShiftJisCode(sink, code, unit);
    return;
  }
  if (code < 0x100) {
    sink.put(static_cast<std::uint8_t>(code));
  } else {
    sink.put(static_cast<std::uint8_t>(code >> 8));
    sink.put(static_cast<std::uint8_t>(code));
  }
}

template <class Sink>
void finishShiftJis(Sink& sink, TableView& table, Unit& held) {
  finishLongValuesWith<ShiftJisCodeWriter>(sink, table, held);
}
