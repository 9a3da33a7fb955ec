// The ISO-2022-JP codec over a Shift_JIS or EUC-JP base table, with the decoder's
// and the encoder's shift states kept by the caller.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/ascii_runs.h"
#include "base/byte_cursor.h"
#include "codecs/codec_facts.h"
#include "codecs/invalid_character.h"
#include "codecs/jis_arithmetic.h"
#include "codecs/jis_mode.h"
#include "codecs/long_values.h"
#include "tables/conversion_table.h"

inline constexpr int kEscape = 0x1B;

namespace iso2022jp_detail {
// The mode after the escape sequence ESC c1 c2 in mode: every sequence is three bytes,
// and unknown ones change nothing.
constexpr JisMode modeAfterEscape(int c1, int c2, JisMode mode) {
  if (c1 == '(') {
    if (c2 == 'B') return JisMode::Ascii;
    if (c2 == 'J') return JisMode::JisRoman;
    if (c2 == 'I') return JisMode::Katakana;
  } else if (c1 == '$') {
    if (c2 == '@') return JisMode::Jis1978;
    if (c2 == 'B') return JisMode::Jis1983;
  }
  return mode;
}

// The code of a byte outside ASCII and the kanji modes, out of the conversion loop:
// JIS-Roman looks every byte up; katakana reads 0x21-0x5F as the half-width katakana,
// by their Shift_JIS code 0xA1-0xDF or EUC-JP code 0x8EA1-0x8EDF, and other bytes as
// in ASCII (-1: the byte is its own unit).
YOMEL_COLD inline std::int32_t singleByteCode(EncodingKind family, JisMode mode, int b) {
  if (mode == JisMode::JisRoman) return b;
  if (static_cast<unsigned>(b - 0x21) > 0x5Fu - 0x21u) return -1;
  const int code = b + 0x80;
  return family == Codec::ShiftJis ? code : 0x8E00 | code;
}

// What TableView::jis holds for a pair without a Shift_JIS form, and for a pair whose
// value is more than one unit.
inline constexpr std::uint32_t kJisNoShiftJisForm = 0x10000;
inline constexpr std::uint32_t kJisLongValue = 0x20000;
}  // namespace iso2022jp_detail

// pending and rest: the units owed after this one, for a value beyond one unit.
template <class Source>
YOMEL_ALWAYS_INLINE Decoded decodeIso2022Jp(Source& source, const TableView& table, JisMode& mode,
                                            Unit& unit, Unit& pending, const Unit*& rest) {
  constexpr bool kOverBlock = std::is_same_v<Source, ByteReader>;
  std::int32_t code = 0;
  int length = 0;  // the bytes of the character, for a value beyond one unit
  for (;;) {
    const int b = source.nextByte();
    if (b < 0) return Decoded::End;
    if (b == kEscape) {
      // Every escape sequence is taken as exactly three bytes; unknown ones change nothing.
      const int c1 = source.nextByte();
      if (c1 < 0) return Decoded::End;
      const int c2 = source.nextByte();
      if (c2 < 0) return Decoded::End;
      if (c1 == '$' && c2 == '@') warnJis1978();
      mode = iso2022jp_detail::modeAfterEscape(c1, c2, mode);
      continue;
    }
    // Kanji first: in Japanese text most characters are read in a kanji mode.
    if (mode == JisMode::Jis1983 || mode == JisMode::Jis1978) {
      if (b < 0x20) {  // CR, LF and TAB pass through in kanji mode
        unit = static_cast<Unit>(b);
        return Decoded::Got;
      }
      const int second = source.nextByte();
      if (second < 0) return Decoded::End;
      if (table.jis != nullptr) {  // the units of all pairs, worked out beforehand
        const std::uint32_t entry = table.jis[(b & 0x7F) << 7 | (second & 0x7F)];
        if (entry <= 0xFFFF) [[likely]] {
          unit = static_cast<Unit>(entry);
          return Decoded::Got;
        }
        // Over a block, the pair is left to the checked stream, which ends the run
        // once the output before it has been committed.
        if constexpr (kOverBlock) {
          source.p -= 2;
          return Decoded::Declined;
        }
        if (entry == iso2022jp_detail::kJisNoShiftJisForm) noShiftJisForm();
        // A value beyond one unit: looked up below.
      }
      const std::int32_t pair = b << 8 | second;
      code = table.family == Codec::ShiftJis ? jisToShiftJis(pair) : (pair | 0x8080);
      length = 2;
      break;
    }
    // ASCII: every byte but ESC is its own unit.
    if (mode != JisMode::Ascii) code = iso2022jp_detail::singleByteCode(table.family, mode, b);
    if (mode == JisMode::Ascii || code < 0) {
      unit = static_cast<Unit>(b);
      return Decoded::Got;
    }
    length = 1;
    break;
  }
  unit = table.toUnicode(code);
  if (isSequenceUnit(unit)) [[unlikely]] {
    // Over a block the checked stream takes it, which owes the units after the first.
    if constexpr (kOverBlock) {
      source.p -= length;
      return Decoded::Declined;
    }
    unit = beginLongValue(table, code, pending, rest);
  }
  return Decoded::Got;
}

// Up to steps characters of the current mode straight to their UTF-8 over a block
// with room for them, through TableView::jisUtf8. Stops before what takes the decoder:
// an escape sequence, a control byte in a kanji mode, a pair without a Shift_JIS
// form, a byte from 0x80 up in ASCII, and anything in JIS-Roman or katakana. ASCII
// goes as runs (ascii stops at ESC). Returns the steps left.
template <VectorPaths V>
YOMEL_ALWAYS_INLINE std::ptrdiff_t convertIso2022JpRunToUtf8(ByteReader& source,
                                                             const TableView& table, JisMode mode,
                                                             const AsciiRuns& ascii,
                                                             ByteWriter& sink,
                                                             std::ptrdiff_t steps) {
  const std::uint8_t* p = source.p;
  if (mode == JisMode::Jis1983 || mode == JisMode::Jis1978) {
    for (; steps > 0; --steps) {
      const unsigned b = p[0];
      if (b < 0x20) [[unlikely]]
        break;
      const std::uint32_t bytes = table.jisUtf8[(b & 0x7Fu) << 7 | (p[1] & 0x7Fu)];
      if (bytes == 0) [[unlikely]]
        break;
      sink.putPacked(bytes);
      p += 2;
    }
  } else if (mode == JisMode::Ascii) {
    const std::size_t n = copyAsciiRun<V>(ascii, p, sink.p, static_cast<std::size_t>(steps));
    p += n;
    sink.p += n;
    steps -= static_cast<std::ptrdiff_t>(n);
    for (; steps > 0; --steps) {
      const std::uint8_t b = p[0];
      if (b == kEscape || b >= 0x80) [[unlikely]]
        break;
      sink.put(b);
      p += 1;
    }
  }
  source.p = p;
  return steps;
}

// Whether none of the eight bytes of w is ESC, from 0x80 up, or stop (below 0x80).
inline bool isPlainAsciiWord(std::uint64_t w, std::uint8_t stop) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // Nonzero exactly when some byte of x is zero.
  const auto hasZeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return ((w & kHighs) | hasZeroByte(w ^ (kOnes * kEscape)) | hasZeroByte(w ^ (kOnes * stop))) == 0;
}

// The eight bytes of w, first byte first, as eight units.
inline void widenBytes8(std::uint64_t w, Unit* out) {
  for (int k = 0; k < 8; ++k) out[k] = static_cast<Unit>(w >> (8 * k) & 0xFF);
}

// Up to max units of the current mode into out, over a block with room for them,
// through TableView::jis; stops after the unit stop. Stops before what takes the
// decoder: an escape sequence, a control byte in a kanji mode, a pair without a
// Shift_JIS form, a byte from 0x80 up in ASCII, and anything in JIS-Roman or
// katakana. Returns the units written.
YOMEL_ALWAYS_INLINE std::ptrdiff_t decodeIso2022JpRun(ByteReader& source, const TableView& table,
                                                      JisMode mode, Unit* out, std::ptrdiff_t max,
                                                      Unit stop) {
  const std::uint8_t* p = source.p;
  std::ptrdiff_t n = 0;
  if (mode == JisMode::Jis1983 || mode == JisMode::Jis1978) {
    for (; n < max; ++n) {
      const unsigned b = p[0];
      if (b < 0x20) [[unlikely]]
        break;
      const std::uint32_t unit = table.jis[(b & 0x7Fu) << 7 | (p[1] & 0x7Fu)];
      if (unit > 0xFFFF) [[unlikely]]  // no Shift_JIS form, or a value beyond one unit
        break;
      out[n] = static_cast<Unit>(unit);
      p += 2;
      if (unit == stop) [[unlikely]] {
        ++n;
        break;
      }
    }
  } else if (mode == JisMode::Ascii) {
    // Eight bytes at a time while none of them is an escape, a byte from 0x80 up or
    // the stop unit.
    if constexpr (kPackedBytes) {
      if (stop < 0x80) {
        while (max - n >= 8) {
          std::uint64_t w;
          std::memcpy(&w, p, 8);
          if (!isPlainAsciiWord(w, static_cast<std::uint8_t>(stop))) break;
          widenBytes8(w, out + n);
          p += 8;
          n += 8;
        }
      }
    }
    for (; n < max; ++n) {
      const std::uint8_t b = p[0];
      if (b == kEscape || b >= 0x80) [[unlikely]]
        break;
      out[n] = b;
      p += 1;
      if (b == stop) [[unlikely]] {
        ++n;
        break;
      }
    }
  }
  source.p = p;
  return n;
}

namespace iso2022jp_detail {
// The encoder's escape sequences: ESC ( B, ESC ( J and ESC $ B. It never wants the
// 1978 set or the katakana mode, which only the decoder reads.
template <class Sink>
YOMEL_ALWAYS_INLINE void switchMode(Sink& sink, JisMode& mode, JisMode wanted) {
  if (mode == wanted) return;
  sink.put(kEscape);
  sink.put(wanted == JisMode::Jis1983 ? '$' : '(');
  sink.put(wanted == JisMode::Ascii ? 'B' : wanted == JisMode::JisRoman ? 'J' : 'B');
  mode = wanted;
}
}  // namespace iso2022jp_detail

namespace iso2022jp_detail {
// The escape sequence into the mode, packed for ByteWriter::putPacked.
YOMEL_ALWAYS_INLINE std::uint32_t packedEscape(JisMode wanted) {
  constexpr std::uint32_t kInto = kEscape | 3u << 24;
  return wanted == JisMode::Jis1983    ? kInto | '$' << 8 | 'B' << 16
         : wanted == JisMode::JisRoman ? kInto | '(' << 8 | 'J' << 16
                                       : kInto | '(' << 8 | 'B' << 16;
}
}  // namespace iso2022jp_detail

// What ConversionTable::jisCodes holds for a unit that begins a value beyond one unit.
inline constexpr std::uint16_t kJisLongValueStart = 0xFFFF;

namespace iso2022jp_detail {
// Writes a code of the table as ISO-2022-JP, for a unit on the rare path: a value
// beyond one unit, or a unit after such units held. alone: the value is the unit by
// itself, which below U+0080 is ASCII.
template <class Sink>
void writeCode(Sink& sink, const TableView& table, JisMode& mode, std::int32_t code, Unit unit,
               bool alone) {
  std::uint8_t ascii = static_cast<std::uint8_t>(unit);
  if (!(alone && unit < 0x80)) {
    const std::uint16_t jis = code < 0 ? 0 : jisPairOfCode(code, table.family == Codec::ShiftJis);
    if (jis != 0) {
      switchMode(sink, mode, JisMode::Jis1983);
      sink.put(static_cast<std::uint8_t>(jis >> 8));
      sink.put(static_cast<std::uint8_t>(jis));
      return;
    }
    if (code >= 0 && code < 0x80) {
      switchMode(sink, mode, JisMode::JisRoman);
      sink.put(static_cast<std::uint8_t>(code));
      return;
    }
    warnInvalidCharacter(unit);
    ascii = '?';
  }
  switchMode(sink, mode, JisMode::Ascii);
  sink.put(ascii);
}

template <class Sink>
YOMEL_COLD void encodeLongValue(Sink& sink, const TableView& table, JisMode& mode, Unit& held,
                                Unit unit) {
  encodeLongValueUnit<true>(table, held, unit, [&](std::int32_t code, Unit u, bool alone) {
    writeCode(sink, table, mode, code, u, alone);
  });
}
}  // namespace iso2022jp_detail

// Writes the unit through the output table's ConversionTable::jisCodes: ASCII below
// U+0080, else the table's JIS pair in kanji mode or its JIS-Roman byte. A unit
// without either, such as the half-width katakana, is invalid. Every byte written is
// below 0x80. packed: jisPackedCodes for long input, or null; with it a unit costs one
// load, a test of the mode and a store. held: the node of the units held for a value
// beyond one unit (codecs/long_values.h); table is needed only for those.
template <class Sink>
YOMEL_ALWAYS_INLINE void encodeIso2022Jp(Sink& sink, const std::uint16_t* jisCodes,
                                         const std::uint32_t* packed, const TableView& table,
                                         JisMode& mode, Unit& held, Unit unit) {
  using iso2022jp_detail::switchMode;
  if (held != 0) [[unlikely]] {
    iso2022jp_detail::encodeLongValue(sink, table, mode, held, unit);
    return;
  }
  if constexpr (kWritesPacked<Sink>) {
    if (packed != nullptr) [[likely]] {
      // A unit the encoder refuses has no mode (0xF0000000), so that one test serves
      // both: it takes the path below with its warning.
      const std::uint32_t bytes = packed[unit];
      const auto wanted = static_cast<JisMode>(bytes >> 28);
      if (wanted != mode) [[unlikely]] {
        if (bytes >> 28 == 0xF) goto refused;
        sink.putPacked(iso2022jp_detail::packedEscape(wanted));
        mode = wanted;
      }
      sink.putPacked(bytes & 0x0FFFFFFFu);
      return;
    }
  refused:;
  }
  std::uint8_t ascii = static_cast<std::uint8_t>(unit);
  if (unit >= 0x80) {
    const unsigned jis = jisCodes[unit];
    if (jis - 1u < 0x7FFFu) [[likely]] {  // a JIS pair
      switchMode(sink, mode, JisMode::Jis1983);
      sink.put(static_cast<std::uint8_t>(jis >> 8));
      sink.put(static_cast<std::uint8_t>(jis));
      return;
    }
    if (jis != 0) {
      if (jis == kJisLongValueStart) [[unlikely]] {
        iso2022jp_detail::encodeLongValue(sink, table, mode, held, unit);
        return;
      }
      switchMode(sink, mode, JisMode::JisRoman);
      sink.put(static_cast<std::uint8_t>(jis & 0x7F));
      return;
    }
    warnInvalidCharacter(unit);
    ascii = '?';
  }
  switchMode(sink, mode, JisMode::Ascii);
  sink.put(ascii);
}

template <class Sink>
void finishIso2022Jp(Sink& sink, const TableView& table, JisMode& mode, Unit& held) {
  finishLongValues<true>(table, held, [&](std::int32_t code, Unit u, bool alone) {
    iso2022jp_detail::writeCode(sink, table, mode, code, u, alone);
  });
}

// The facts of codecs/codec_facts.h.
struct Iso2022JpCodec {
  static constexpr int kMaxBytesIn = 5;  // an escape sequence and a pair
  // An escape sequence and a pair: five bytes, or seven counted as two packed stores.
  static constexpr int kMaxBytesOut = 7;
  static constexpr DirectTable kDirectTable = DirectTable::JisUtf8;
  static constexpr bool kHasCommonDecoder = false;
  // Without the units of all pairs, a pair without a Shift_JIS form ends the run
  // (noShiftJisForm); with them, the step declines it for the checked stream.
  static constexpr bool kEndsRunWithoutJisUnits = true;
  // Two escape sequences in a row; one alone is read over the block, since it and the
  // pair after it fit in kMaxBytesIn.
  static YOMEL_ALWAYS_INLINE bool takesCheckedPath(const std::uint8_t* p) {
    return p[0] == kEscape && p[3] == kEscape;
  }
  // The decoder reads every escape sequence in a row, then one character: the step is
  // whole once that character is there, so that it is the same step however the
  // pieces cut it. Only a run of escape sequences longer than kLongestEscapeRun is a
  // step by itself, which bounds what input fed in pieces holds back.
  static constexpr std::size_t kLongestEscapeRun = 3 * 1024;
  static bool hasWholeCharacter(const std::uint8_t* p, std::size_t n, JisMode mode) {
    std::size_t i = 0;
    while (i < n && p[i] == kEscape) {
      if (n - i < 3) return false;
      mode = iso2022jp_detail::modeAfterEscape(p[i + 1], p[i + 2], mode);
      i += 3;
    }
    if (i == n) return i > kLongestEscapeRun;
    const bool kanji = mode == JisMode::Jis1983 || mode == JisMode::Jis1978;
    return !kanji || p[i] < 0x20 || n - i >= 2;
  }
  template <class State, class Source>
  static YOMEL_ALWAYS_INLINE Decoded decode(State& s, Source& source, Unit& unit) {
    return decodeIso2022Jp(source, s.input, s.decodeMode, unit, s.decodePending, s.decodeRest);
  }
  template <bool Plain, class State, class Sink>
  static YOMEL_ALWAYS_INLINE void encode(State& s, Sink& sink, Unit unit) {
    encodeIso2022Jp(sink, s.jisCodes, s.jisPacked, s.output, s.encodeMode, s.encodePending, unit);
  }
  template <class State, class Sink>
  static void finish(State& s, Sink& sink) {
    finishIso2022Jp(sink, s.output, s.encodeMode, s.encodePending);
  }
  template <VectorPaths V, class State>
  static YOMEL_ALWAYS_INLINE std::ptrdiff_t convertRunToUtf8(const State& s, ByteReader& source,
                                                             ByteWriter& sink,
                                                             std::ptrdiff_t steps) {
    return convertIso2022JpRunToUtf8<V>(source, s.input, s.decodeMode, s.ascii, sink, steps);
  }
};
