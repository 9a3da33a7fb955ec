// The table-driven codec of the Shift_JIS and EUC-JP families, written once over the
// family's byte rule (codecs/shift_jis.h, codecs/euc_jp.h): the decoder cuts the bytes
// into characters by the rule's lead bytes and looks each code up in the input table;
// the encoder writes the code that the output table holds for a unit. Codes are the
// bytes of a character read as one number.
//
// A byte rule holds:
//   isLeadByte(b)       whether the byte b begins a code of two bytes or more
//   kThreeByteLead      the lead byte of the family's three-byte codes, or -1 for none
//   kHighOneByteCodes   whether one-byte codes from 0x80 up are read and written; where
//                       not, the encoder refuses them, as no decoder would read them back
#pragma once

#include <type_traits>

#include "base/ascii_runs.h"
#include "base/byte_cursor.h"
#include "codecs/codec_facts.h"
#include "codecs/invalid_character.h"
#include "codecs/jis_mode.h"
#include "codecs/long_values.h"
#include "codecs/packed_bytes.h"
#include "codecs/pair_runs.h"
#include "tables/conversion_table.h"

template <class Bytes>
struct TableCodec;

namespace table_codec_detail {
// The unit of a code just read (its bytes before source's position), unless it is
// the first of a value beyond one unit or U+FFFE of a code the table does not map:
// over a block the checked stream takes those, which owes the units after the first
// (pending and rest) and counts the unmapped code.
template <class Source>
YOMEL_ALWAYS_INLINE Decoded takeUnit(Source& source, const TableView& table, std::int32_t code,
                                     Unit& unit, Unit& pending, const Unit*& rest) {
  if (takesCheckedStep(unit)) [[unlikely]] {
    if constexpr (std::is_same_v<Source, ByteReader>) {
      source.p -= code > 0xFF ? (code > 0xFFFF ? 3 : 2) : 1;
      return Decoded::Declined;
    }
    if (isSequenceUnit(unit)) unit = beginLongValue(*table.table, code, pending, rest);
  }
  return Decoded::Got;
}
}  // namespace table_codec_detail

// pending and rest: the units owed after this one, for a value beyond one unit.
template <class Bytes, class Source>
YOMEL_ALWAYS_INLINE Decoded decodeTableCode(Source& source, const TableView& table, Unit& unit,
                                            Unit& pending, const Unit*& rest) {
  const int b = source.nextByte();
  if (b < 0) return Decoded::End;
  std::int32_t code = b;
  if constexpr (TableCodec<Bytes>::kHasThreeByteCodes) {
    if (b == Bytes::kThreeByteLead) {
      const int t1 = source.nextByte();
      if (t1 < 0) return Decoded::End;
      const int t2 = source.nextByte();
      if (t2 < 0) return Decoded::End;
      code = b << 16 | t1 << 8 | t2;
      unit = table.toUnicode(code);
      return table_codec_detail::takeUnit(source, table, code, unit, pending, rest);
    }
  }
  if (Bytes::isLeadByte(b)) {
    const int trail = source.nextByte();
    if (trail < 0) return Decoded::End;  // a lone lead byte at the end is dropped
    code = b << 8 | trail;
  }
  // Without three-byte codes every code lies below 0x10000.
  unit = TableCodec<Bytes>::kHasThreeByteCodes ? table.toUnicode(code)
                                               : table.lowUnit(static_cast<std::uint16_t>(code));
  return table_codec_detail::takeUnit(source, table, code, unit, pending, rest);
}

// Up to steps characters straight to their UTF-8 over a block with room for them,
// through TableView::utf8: the same bytes as decoding each and encoding its unit, with
// one lookup instead of two; after an ASCII byte, the ASCII run that follows at once.
// Stops before a code without bytes in the table, which takes the decoder: an unmapped
// code (counted there), and every code after a three-byte lead byte (the table has
// none of them, codecs/long_input_tables.cpp). Returns the steps left.
template <class Bytes, VectorPaths V>
YOMEL_ALWAYS_INLINE std::ptrdiff_t convertTableRunToUtf8(ByteReader& source, const TableView& table,
                                                         const AsciiRuns& ascii, ByteWriter& sink,
                                                         std::ptrdiff_t steps) {
  const std::uint8_t* p = source.p;
  // A writer of the loop's own, so that it stays in a register: the caller's is seen
  // by the encoders' rare paths. The table's array too, which the writer's stores
  // could otherwise change for all the compiler knows.
  ByteWriter out{sink.p};
  const std::uint32_t* const utf8 = table.utf8;
  while (steps > 0) {
    unsigned code = p[0];
    if (Bytes::isLeadByte(code)) [[likely]] {  // Japanese text is mostly pairs
#if YOMEL_AVX2
      if constexpr (V == VectorPaths::Avx2 && Bytes::kPairForm != PairForm::None) {
        if (steps >= 8) {
          const unsigned pairs = eightPairsToUtf8<Bytes::kPairForm>(p, utf8, out.p);
          if (pairs == kEightWritten) {
            p += 16;
            out.p += 24;
            steps -= 8;
            continue;
          }
          // The pairs before the first other byte one by one, without trying again (none
          // where the first byte leads a pair the kernel leaves: EUC-JP's 0x8E and 0x8F).
          bool unmapped = false;
          for (unsigned k = 0; k < pairs; ++k) {
            const std::uint32_t bytes = utf8[p[0] << 8 | p[1]];
            if (bytes == 0) [[unlikely]] {
              unmapped = true;
              break;
            }
            --steps;
            p += 2;
            out.putPacked(bytes);
          }
          if (unmapped) break;
          if (pairs != 0) continue;
        }
      }
#endif
      code = code << 8 | p[1];
      const std::uint32_t bytes = utf8[code];
      if (bytes == 0) [[unlikely]]
        break;
      --steps;
      p += 2;
      out.putPacked(bytes);
      continue;
    }
    const std::uint32_t bytes = utf8[code];
    if (bytes == 0) [[unlikely]]
      break;
    --steps;  // the steps left after this character, which bound the run after it
    p += 1;
    out.putPacked(bytes);
    if (!Bytes::kHighOneByteCodes || code < 0x80) {
      const std::size_t n = copyAsciiRun<V>(ascii, p, out.p, static_cast<std::size_t>(steps));
      p += n;
      out.p += n;
      steps -= static_cast<std::ptrdiff_t>(n);
    }
  }
  source.p = p;
  sink.p = out.p;
  return steps;
}

namespace table_codec_detail {
// The run of convertTableRunToUtf8 as a function of its own, so that its loop has the
// registers to itself rather than sharing them with the conversion loop around it;
// the AVX2 copy is compiled for AVX2 as that loop is.
template <class Bytes, VectorPaths V>
YOMEL_NOINLINE std::ptrdiff_t runToUtf8(ByteReader& source, const TableView& table,
                                        const AsciiRuns& ascii, ByteWriter& sink,
                                        std::ptrdiff_t steps) {
  return convertTableRunToUtf8<Bytes, V>(source, table, ascii, sink, steps);
}
#if YOMEL_AVX2
template <class Bytes>
YOMEL_AVX2_TARGET YOMEL_NOINLINE std::ptrdiff_t runToUtf8Avx2(ByteReader& source,
                                                              const TableView& table,
                                                              const AsciiRuns& ascii,
                                                              ByteWriter& sink,
                                                              std::ptrdiff_t steps) {
  return convertTableRunToUtf8<Bytes, VectorPaths::Avx2>(source, table, ascii, sink, steps);
}
#endif
}  // namespace table_codec_detail

// The bytes of a code, or "?" with a warning for a unit without one (code -1) and, in
// a family without them, for a one-byte code from 0x80 up.
template <class Bytes, class Sink>
YOMEL_ALWAYS_INLINE void writeTableCode(Sink& sink, std::int32_t code, unsigned unit) {
  if (code < 0 || (!Bytes::kHighOneByteCodes && code >= 0x80 && code <= 0xFF)) {
    warnInvalidCharacter(unit);
    sink.put('?');
  } else if (code < 0x100) {
    sink.put(static_cast<std::uint8_t>(code));
  } else if (!TableCodec<Bytes>::kHasThreeByteCodes || code < 0x10000) {
    sink.put(static_cast<std::uint8_t>(code >> 8));
    sink.put(static_cast<std::uint8_t>(code));
  } else {
    sink.put(static_cast<std::uint8_t>(code >> 16));
    sink.put(static_cast<std::uint8_t>(code >> 8));
    sink.put(static_cast<std::uint8_t>(code));
  }
}

// writeTableCode as a type, for the rare path of codecs/long_values.h.
template <class Bytes>
struct TableCodeWriter {
  template <class Sink>
  void operator()(Sink& sink, std::int32_t code, unsigned unit) const {
    writeTableCode<Bytes>(sink, code, unit);
  }
};

// held: the node of the units held for a value beyond one unit (codecs/long_values.h).
// While units are held the view sends every unit to the rare path (followHeldUnits), so
// the common path has no test of its own for them. A high surrogate that the table
// lacks waits there for its low one.
template <class Bytes, class Sink>
YOMEL_ALWAYS_INLINE void encodeTableCode(Sink& sink, TableView& table, Unit& held, Unit unit) {
  if (putPackedBytes(sink, table, unit)) return;
  const std::int32_t code = table.fromUnicode(unit);
  if (code < 0) [[unlikely]] {
    if (code == kBeginsSequence || isHighSurrogateUnit(unit))
      encodeLongValueWith<TableCodeWriter<Bytes>>(sink, table, held, unit);
    else
      writeTableCode<Bytes>(sink, code, unit);
    return;
  }
  writeTableCode<Bytes>(sink, code, unit);
}

// At the end of the output: what the units held begin is written.
template <class Bytes, class Sink>
void finishTableCodes(Sink& sink, TableView& table, Unit& held) {
  finishLongValuesWith<TableCodeWriter<Bytes>>(sink, table, held);
}

// The facts of codecs/codec_facts.h.
template <class Bytes>
struct TableCodec {
  using ByteRule = Bytes;
  static constexpr bool kHasThreeByteCodes = Bytes::kThreeByteLead >= 0;
  static constexpr int kMaxBytesIn = kHasThreeByteCodes ? 3 : 2;
  // Up to three bytes, or a packed store of four.
  static constexpr int kMaxBytesOut = 4;
  static constexpr DirectTable kDirectTable = DirectTable::CodeUtf8;
  static constexpr bool kHasCommonDecoder = false;
  static constexpr bool kEndsRunWithoutJisUnits = false;
  static YOMEL_ALWAYS_INLINE bool takesCheckedPath(const std::uint8_t*) { return false; }
  // The length of the code that the byte b begins.
  static std::size_t codeLength(unsigned b) {
    if (!Bytes::isLeadByte(b)) return 1;
    return kHasThreeByteCodes && b == static_cast<unsigned>(Bytes::kThreeByteLead) ? 3 : 2;
  }
  static bool hasWholeCharacter(const std::uint8_t* p, std::size_t n, JisMode) {
    return n > 0 && n >= codeLength(p[0]);
  }
  template <class State, class Source>
  static YOMEL_ALWAYS_INLINE Decoded decode(State& s, Source& source, Unit& unit) {
    return decodeTableCode<Bytes>(source, s.input, unit, s.decodePending, s.decodeRest);
  }
  template <bool Plain, class State, class Sink>
  static YOMEL_ALWAYS_INLINE void encode(State& s, Sink& sink, Unit unit) {
    encodeTableCode<Bytes>(sink, s.output, s.encodePending, unit);
  }
  template <class State, class Sink>
  static void finish(State& s, Sink& sink) {
    finishTableCodes<Bytes>(sink, s.output, s.encodePending);
  }
  // While units are held, the output view sends every unit to the rare path.
  template <class State>
  static void followHeldUnits(State& s) {
    ::followHeldUnits(s.output, s.encodePending);
  }
  template <VectorPaths V, class State>
  static YOMEL_ALWAYS_INLINE std::ptrdiff_t convertRunToUtf8(const State& s, ByteReader& source,
                                                             ByteWriter& sink,
                                                             std::ptrdiff_t steps) {
#if YOMEL_AVX2
    if constexpr (V == VectorPaths::Avx2)
      return table_codec_detail::runToUtf8Avx2<Bytes>(source, s.input, s.ascii, sink, steps);
#endif
    return table_codec_detail::runToUtf8<Bytes, V>(source, s.input, s.ascii, sink, steps);
  }
};

// Whether a codec's record is a TableCodec.
template <class Record>
inline constexpr bool kIsTableCodec = false;
template <class Bytes>
inline constexpr bool kIsTableCodec<TableCodec<Bytes>> = true;
