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
#include "codecs/long_input_tables.h"
#include "codecs/long_values.h"
#include "codecs/pair_runs.h"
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

// The mode after ESC $ ( c3 over an ISO-2022-JP-2004 table: JIS X 0213 plane 1 for Q
// (2004) and O (2000), plane 2 for P; B and @ as in ESC $ B and ESC $ @.
constexpr JisMode modeAfterDesignation(int c3, JisMode mode) {
  if (c3 == 'Q' || c3 == 'O') return JisMode::Jis2004Plane1;
  if (c3 == 'P') return JisMode::Jis2004Plane2;
  return modeAfterEscape('$', c3, mode);
}

// Whether the n bytes at p hold a whole decoding step (see hasWholeCharacter); with
// four-byte designations read as ISO-2022-JP-2004 does, or as three bytes.
inline bool holdsWholeStep(const std::uint8_t* p, std::size_t n, JisMode mode, bool fourBytes,
                           std::size_t longestEscapeRun) {
  std::size_t i = 0;
  while (i < n && p[i] == kEscape) {
    if (n - i < 3) return false;
    if (fourBytes && p[i + 1] == '$' && p[i + 2] == '(') {
      if (n - i < 4) return false;
      mode = modeAfterDesignation(p[i + 3], mode);
      i += 4;
      continue;
    }
    mode = modeAfterEscape(p[i + 1], p[i + 2], mode);
    i += 3;
  }
  if (i == n) return i > longestEscapeRun;
  return !isKanjiMode(mode) || p[i] < 0x20 || n - i >= 2;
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

// What TableView::jis holds for a pair without a Shift_JIS form, for a pair whose
// value is more than one unit, and for one that the table does not map (which the
// checked stream counts).
inline constexpr std::uint32_t kJisNoShiftJisForm = 0x10000;
inline constexpr std::uint32_t kJisLongValue = 0x20000;
inline constexpr std::uint32_t kJisUnmapped = 0x40000;
}  // namespace iso2022jp_detail

namespace iso2022jp_detail {
// The unit of a byte outside ASCII and the kanji modes (see singleByteCode); low is
// TableView::low.
YOMEL_COLD inline Unit singleByteUnit(const Unit* low, EncodingKind family, JisMode mode, int b) {
  const std::int32_t code = singleByteCode(family, mode, b);
  return code < 0 ? static_cast<Unit>(b) : static_cast<Unit>(low[code] ^ kUnmappedUnit);
}

// One step over a block. A table with values beyond one unit, or an ISO-2022-JP-2004 one,
// is read on the checked stream alone (readsOverBlock), so this step knows neither.
YOMEL_ALWAYS_INLINE Decoded decodeOverBlock(ByteReader& source, const TableView& table,
                                            JisMode& mode, Unit& unit) {
  for (;;) {
    const int b = source.nextByte();
    if (b == kEscape) {
      // Every escape sequence is taken as exactly three bytes; unknown ones change nothing.
      const int c1 = source.nextByte();
      const int c2 = source.nextByte();
      if (c1 == '$' && c2 == '@') warnJis1978();
      mode = modeAfterEscape(c1, c2, mode);
      continue;
    }
    // Kanji first: in Japanese text most characters are read in a kanji mode.
    if (mode == JisMode::Jis1983 || mode == JisMode::Jis1978) {
      if (b < 0x20) {  // CR, LF and TAB pass through in kanji mode
        unit = static_cast<Unit>(b);
        return Decoded::Got;
      }
      const int second = source.nextByte();
      if (table.jis != nullptr) {  // the units of all pairs, worked out beforehand
        const std::uint32_t entry = table.jis[(b & 0x7F) << 7 | (second & 0x7F)];
        if (entry > 0xFFFF) {
          // The pair is left to the checked stream, which ends the run once the output
          // before it has been committed.
          source.p -= 2;
          return Decoded::Declined;
        }
        unit = static_cast<Unit>(entry);
        return Decoded::Got;
      }
      const std::int32_t pair = b << 8 | second;
      const std::int32_t code =
          table.family == Codec::ShiftJis ? jisToShiftJis(pair) : (pair | 0x8080);
      unit = table.toUnicode(code);
      if (unit == kUnmappedUnit) [[unlikely]] {  // counted on the checked stream
        source.p -= 2;
        return Decoded::Declined;
      }
      return Decoded::Got;
    }
    // ASCII: every byte but ESC is its own unit.
    unit = mode == JisMode::Ascii ? static_cast<Unit>(b)
                                  : singleByteUnit(table.low, table.family, mode, b);
    if (unit == kUnmappedUnit) [[unlikely]] {  // counted on the checked stream
      source.p -= 1;
      return Decoded::Declined;
    }
    return Decoded::Got;
  }
}
}  // namespace iso2022jp_detail

// pending and rest: the units owed after this one, for a value beyond one unit.
// LongValues: over a block, values beyond one unit and the four-byte designations are
// declined for the checked stream; without it the step of decodeOverBlock is taken.
template <bool LongValues = true, class Source>
YOMEL_ALWAYS_INLINE Decoded decodeIso2022Jp(Source& source, const TableView& table, JisMode& mode,
                                            Unit& unit, Unit& pending, const Unit*& rest) {
  constexpr bool kOverBlock = std::is_same_v<Source, ByteReader>;
  if constexpr (kOverBlock && !LongValues) {
    return iso2022jp_detail::decodeOverBlock(source, table, mode, unit);
  }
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
      if (c1 == '$' && c2 == '(' && table.jisX0213) [[unlikely]] {
        // ISO-2022-JP-2004: a designation of four bytes, read on the checked stream.
        if constexpr (kOverBlock) {
          source.p -= 3;
          return Decoded::Declined;
        }
        const int c3 = source.nextByte();
        if (c3 < 0) return Decoded::End;
        if (c3 == '@') warnJis1978();
        mode = iso2022jp_detail::modeAfterDesignation(c3, mode);
        continue;
      }
      if (c1 == '$' && c2 == '@') warnJis1978();
      mode = iso2022jp_detail::modeAfterEscape(c1, c2, mode);
      continue;
    }
    // Kanji first: in Japanese text most characters are read in a kanji mode.
    if (isKanjiMode(mode)) {
      if (b < 0x20) {  // CR, LF and TAB pass through in kanji mode
        unit = static_cast<Unit>(b);
        return Decoded::Got;
      }
      const int second = source.nextByte();
      if (second < 0) return Decoded::End;
      const bool plane2 = mode == JisMode::Jis2004Plane2;
      if (table.jis != nullptr && !plane2) {  // the units of all pairs, worked out beforehand
        const std::uint32_t entry = table.jis[(b & 0x7F) << 7 | (second & 0x7F)];
        if (entry <= 0xFFFF) [[likely]] {
          unit = static_cast<Unit>(entry);
          return Decoded::Got;
        }
        // Over a block, the pair is left to the checked stream, which ends the run
        // once the output before it has been committed, or counts an unmapped one.
        if constexpr (kOverBlock) {
          source.p -= 2;
          return Decoded::Declined;
        }
        if (entry == iso2022jp_detail::kJisNoShiftJisForm) noShiftJisForm();
        // A value beyond one unit, or none: looked up below.
      }
      const std::int32_t pair = b << 8 | second;
      if (plane2) [[unlikely]]  // JIS X 0213 plane 2: a three-byte EUC-JP code
        code =
            table.family == Codec::ShiftJis ? plane2ToShiftJis(pair) : (0x8F8080 | (pair & 0x7F7F));
      else
        code = table.family == Codec::ShiftJis ? jisToShiftJis(pair) : (pair | 0x8080);
      length = 2;
      if (code < 0) {  // a row plane 2 does not use in Shift_JIS
        unit = kUnmappedUnit;
        return Decoded::Got;
      }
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
  if (takesCheckedStep(unit)) [[unlikely]] {
    // Over a block the checked stream takes it, which owes the units after the first of
    // a longer value and counts an unmapped code.
    if constexpr (kOverBlock) {
      source.p -= length;
      return Decoded::Declined;
    }
    if (isSequenceUnit(unit)) unit = beginLongValue(*table.table, code, pending, rest);
  }
  return Decoded::Got;
}

// Up to steps characters straight to their UTF-8 over a block with room for them,
// through TableView::jisUtf8, in the current mode and in those that ESC ( B and
// ESC $ B switch to (each escape counted as a step, as it is no longer than one).
// Stops before what takes the decoder: any other escape sequence, a control byte in a
// kanji mode, a pair without a Shift_JIS form or without a unit, a byte from 0x80 up
// in ASCII, and anything in JIS-Roman or katakana. ASCII goes as runs (ascii stops at
// ESC). Returns the steps left; mode is the mode after them.
template <VectorPaths V>
YOMEL_ALWAYS_INLINE std::ptrdiff_t convertIso2022JpRunToUtf8(ByteReader& source,
                                                             const TableView& table, JisMode& mode,
                                                             const AsciiRuns& ascii,
                                                             ByteWriter& sink,
                                                             std::ptrdiff_t steps) {
  const std::uint8_t* p = source.p;
  // ESC c1 B: into the mode it names, counted as a step.
  const auto takeEscape = [&](std::uint8_t c1, JisMode into) {
    if (steps <= 0 || p[0] != kEscape || p[1] != c1 || p[2] != 'B') return false;
    p += 3;
    --steps;
    mode = into;
    return true;
  };
  for (;;) {
    if (mode == JisMode::Jis1983 || mode == JisMode::Jis1978) {
      // Eight pairs at once while they all give three bytes; after a miss, the pairs
      // that it saw one by one before trying again.
      [[maybe_unused]] unsigned oneByOne = 0;
      for (; steps > 0; --steps) {
#if YOMEL_AVX2
        if constexpr (V == VectorPaths::Avx2) {
          if (oneByOne == 0 && steps >= 8) {
            oneByOne = eightPairsToUtf8<PairForm::Jis>(p, table.jisUtf8, sink.p);
            if (oneByOne == kEightWritten) {
              oneByOne = 0;
              p += 16;
              sink.p += 24;
              steps -= 7;
              continue;
            }
          }
          if (oneByOne != 0) --oneByOne;
        }
#endif
        const unsigned b = p[0];
        if (b < 0x20) [[unlikely]]
          break;
        const std::uint32_t bytes = table.jisUtf8[(b & 0x7Fu) << 7 | (p[1] & 0x7Fu)];
        if (bytes == 0) [[unlikely]]
          break;
        sink.putPacked(bytes);
        p += 2;
      }
      if (takeEscape('(', JisMode::Ascii)) continue;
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
      if (takeEscape('$', JisMode::Jis1983)) continue;
    }
    break;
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
// The escape sequence into a mode of ISO-2022-JP-2004: those of switchMode, ESC ( I,
// ESC $ ( Q and ESC $ ( P.
template <class Sink>
void switchMode2004(Sink& sink, JisMode& mode, JisMode wanted) {
  if (mode == wanted) return;
  sink.put(kEscape);
  switch (wanted) {
    case JisMode::Jis2004Plane1:
    case JisMode::Jis2004Plane2:
      sink.put('$');
      sink.put('(');
      sink.put(wanted == JisMode::Jis2004Plane1 ? 'Q' : 'P');
      break;
    case JisMode::Jis1983:
      sink.put('$');
      sink.put('B');
      break;
    default:
      sink.put('(');
      sink.put(wanted == JisMode::JisRoman ? 'J' : wanted == JisMode::Katakana ? 'I' : 'B');
  }
  mode = wanted;
}

// A code of an ISO-2022-JP-2004 table, as ISO-2022-JP-3 is written: a character in
// the current set stays in it (plane 1 holds all of JIS X 0208); else JIS X 0208's
// characters take ESC $ B, the rest of plane 1 ESC $ ( Q and plane 2 ESC $ ( P; the
// half-width katakana ESC ( I and JIS-Roman ESC ( J. False for a code without a form.
template <class Sink>
bool writeCode2004(Sink& sink, const TableView& table, JisMode& mode, std::int32_t code) {
  const bool shiftJis = table.family == Codec::ShiftJis;
  if (code < 0) return false;
  if (code < 0x80) {
    switchMode2004(sink, mode, JisMode::JisRoman);
    sink.put(static_cast<std::uint8_t>(code));
    return true;
  }
  const bool kana = shiftJis ? (code >= 0xA1 && code <= 0xDF) : (code >= 0x8EA1 && code <= 0x8EDF);
  if (kana) {
    switchMode2004(sink, mode, JisMode::Katakana);
    sink.put(static_cast<std::uint8_t>(code & 0x7F));
    return true;
  }
  std::uint16_t pair = jisPairOfCode(code, shiftJis);
  JisMode wanted = JisMode::Jis2004Plane1;
  if (pair != 0) {
    if (mode != JisMode::Jis2004Plane1 && isJisX0208Pair(pair)) wanted = JisMode::Jis1983;
  } else {
    pair = shiftJis               ? shiftJisToPlane2(code)
           : (code >> 16 == 0x8F) ? jisPairOfCode(code & 0xFFFF, false)
                                  : 0;
    if (pair == 0) return false;
    wanted = JisMode::Jis2004Plane2;
  }
  switchMode2004(sink, mode, wanted);
  sink.put(static_cast<std::uint8_t>(pair >> 8));
  sink.put(static_cast<std::uint8_t>(pair));
  return true;
}

// Writes a code of the table as ISO-2022-JP, for a unit on the rare path: a value
// beyond one unit, or a unit after such units held. alone: the value is the unit by
// itself, which below U+0080 is ASCII.
template <class Sink>
void writeCode(Sink& sink, const TableView& table, JisMode& mode, std::int32_t code, unsigned unit,
               bool alone) {
  std::uint8_t ascii = static_cast<std::uint8_t>(unit);
  if (table.jisX0213 && !(alone && unit < 0x80)) {
    if (writeCode2004(sink, table, mode, code)) return;
    warnInvalidCharacter(unit);
    ascii = '?';
  } else if (!(alone && unit < 0x80)) {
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

// Half-width katakana (U+FF61-U+FF9F), which ISO-2022-JP output writes in their
// full-width forms where the table has no code for them, as mail programs do: the form
// of each by its offset from U+FF61.
inline constexpr Unit kFullWidthKana[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};
inline constexpr bool isHalfWidthKana(unsigned unit) { return unit - 0xFF61u <= 0xFF9Fu - 0xFF61u; }

// The full-width character of a half-width kana joined with the voiced (U+FF9E) or
// semi-voiced (U+FF9F) sound mark after it, or 0 where there is none: ｶﾞ is ガ, ﾊﾟ is
// パ, ｳﾞ is ヴ, ﾜﾞ and ｦﾞ are ヷ and ヺ.
constexpr Unit joinedKana(unsigned kana, unsigned mark) {
  const bool voiced = mark == 0xFF9E;
  if (!voiced && mark != 0xFF9F) return 0;
  const unsigned full = kFullWidthKana[kana - 0xFF61];
  if (kana >= 0xFF8A && kana <= 0xFF8E) return static_cast<Unit>(full + (voiced ? 1 : 2));
  if (!voiced) return 0;
  if (kana >= 0xFF76 && kana <= 0xFF84) return static_cast<Unit>(full + 1);  // ｶ-ﾄ
  if (kana == 0xFF73) return 0x30F4;
  if (kana == 0xFF9C) return 0x30F7;
  if (kana == 0xFF66) return 0x30FA;
  return 0;
}
constexpr bool takesSoundMark(unsigned kana) {
  return joinedKana(kana, 0xFF9E) != 0 || joinedKana(kana, 0xFF9F) != 0;
}

// A half-width kana that a mark may follow, held (ConversionContext::encodePending)
// until the next unit shows whether they join: kHeldKana plus its offset from U+FF61,
// below the marks of codecs/long_values.h and above every node of a table's values.
inline constexpr Unit kHeldKana = 0xFB00;
static_assert(kHeldKana >= kMaxSequenceNodes);
constexpr bool holdsKana(Unit held) { return static_cast<unsigned>(held - kHeldKana) < 63u; }

// Writes the full-width character through the table's JIS pair; without one, the
// half-width unit it stands for is invalid.
template <class Sink>
void writeFullWidth(Sink& sink, const std::uint16_t* jisCodes, JisMode& mode, Unit full,
                    Unit halfWidth) {
  const unsigned jis = jisCodes[full];
  if (jis - 1u < 0x7FFFu) {
    switchMode(sink, mode, JisMode::Jis1983);
    sink.put(static_cast<std::uint8_t>(jis >> 8));
    sink.put(static_cast<std::uint8_t>(jis));
    return;
  }
  warnInvalidCharacter(halfWidth);
  switchMode(sink, mode, JisMode::Ascii);
  sink.put('?');
}

// A half-width kana without a code of its own: its full-width form, or held when a
// sound mark may follow.
template <class Sink>
YOMEL_COLD void encodeHalfWidthKana(Sink& sink, const std::uint16_t* jisCodes, JisMode& mode,
                                    Unit& held, Unit unit) {
  if (takesSoundMark(unit)) {
    held = static_cast<Unit>(kHeldKana + (unit - 0xFF61));
    return;
  }
  writeFullWidth(sink, jisCodes, mode, kFullWidthKana[unit - 0xFF61], unit);
}

// The kana held, before the unit (0 at the end): joined with it where it is a mark and
// the table has the joined character (true: the unit is written), else alone.
template <class Sink>
YOMEL_COLD bool writeHeldKana(Sink& sink, const std::uint16_t* jisCodes, JisMode& mode, Unit& held,
                              Unit unit) {
  const auto kana = static_cast<Unit>(0xFF61 + (held - kHeldKana));
  held = 0;
  const Unit joined = joinedKana(kana, unit);
  if (joined != 0 && jisCodes[joined] - 1u < 0x7FFFu) {
    writeFullWidth(sink, jisCodes, mode, joined, kana);
    return true;
  }
  writeFullWidth(sink, jisCodes, mode, kFullWidthKana[kana - 0xFF61], kana);
  return false;
}

// The unit after a held kana, which it joins or follows (below encodeIso2022Jp).
template <class Sink>
YOMEL_COLD void encodeAfterHeldKana(Sink& sink, const TableView& table,
                                    const std::uint16_t*& jisCodes, const std::uint32_t*& packed,
                                    JisMode& mode, Unit& held, Unit unit);
template <class Sink>
YOMEL_COLD void encodeKanaWithoutCode(Sink& sink, const TableView& table,
                                      const std::uint16_t*& jisCodes, const std::uint32_t*& packed,
                                      JisMode& mode, Unit& held, Unit unit);

// The rare path's values, written in the current mode.
template <class Sink>
void writeLongValues(Sink& sink, const TableView& table, JisMode& mode,
                     const LongValueWrites& writes) {
  for (int i = 0; i < writes.count; ++i)
    writeCode(sink, table, mode, writes.code[i], writes.unit[i], writes.alone[i]);
}

// The arrays the encoder reads: heldJisCodes (codecs/long_input_tables.h) while units
// are held, the table's own when none are.
struct JisArrays {
  const std::uint16_t* jisCodes;
  const std::uint32_t* packed;
};
inline JisArrays jisArrays(const ConversionTable& table, Unit held) {
  if (held != 0) return {heldJisCodes(), nullptr};
  const void* packed =
      table.jisX0213 ? nullptr : table.derived(ConversionTable::Derived::JisPackedCodes);
  return {::jisCodes(table), static_cast<const std::uint32_t*>(packed)};
}

// Over a block the rare path takes the writer's position, the mode and the node held
// by value and gives them back with the arrays to read next, so that the conversion
// loop keeps them in registers.
struct JisLongValueStep {
  std::uint8_t* p;
  JisArrays arrays;
  JisMode mode;
  Unit held;
};
YOMEL_COLD inline JisLongValueStep encodeLongValueAt(const ConversionTable& table,
                                                     EncodingKind family, bool jisX0213,
                                                     JisMode mode, Unit held, Unit unit,
                                                     std::uint8_t* p) {
  ByteWriter writer{p};
  TableView view{};
  view.family = family;
  view.jisX0213 = jisX0213;
  const LongValueWrites writes = encodeLongValueUnit(table, held, unit, true);
  writeLongValues(writer, view, mode, writes);
  return {writer.p, jisArrays(table, writes.held), mode, writes.held};
}

// The rare path: a unit that begins a value beyond one unit, or any unit while units
// are held (jisCodes and packed then send every unit here).
template <class Sink>
YOMEL_ALWAYS_INLINE void encodeLongValue(Sink& sink, const TableView& table,
                                         const std::uint16_t*& jisCodes,
                                         const std::uint32_t*& packed, JisMode& mode, Unit& held,
                                         Unit unit) {
  if (holdsKana(held)) [[unlikely]] {
    encodeAfterHeldKana(sink, table, jisCodes, packed, mode, held, unit);
    return;
  }
  JisArrays arrays{};
  if constexpr (std::is_same_v<Sink, ByteWriter>) {
    const JisLongValueStep after =
        encodeLongValueAt(*table.table, table.family, table.jisX0213, mode, held, unit, sink.p);
    sink.p = after.p;
    mode = after.mode;
    held = after.held;
    arrays = after.arrays;
  } else {
    const LongValueWrites writes = encodeLongValueUnit(*table.table, held, unit, true);
    writeLongValues(sink, table, mode, writes);
    held = writes.held;
    arrays = jisArrays(*table.table, held);
  }
  jisCodes = arrays.jisCodes;
  packed = arrays.packed;
}
}  // namespace iso2022jp_detail

namespace iso2022jp_detail {
// Points jisCodes and packed at the arrays to read with the units held.
inline void followHeldUnits(const TableView& table, const std::uint16_t*& jisCodes,
                            const std::uint32_t*& packed, Unit held) {
  const JisArrays arrays = jisArrays(*table.table, held);
  jisCodes = arrays.jisCodes;
  packed = arrays.packed;
}
}  // namespace iso2022jp_detail

// Writes the unit through the output table's ConversionTable::jisCodes: ASCII below
// U+0080, else the table's JIS pair in kanji mode or its JIS-Roman byte. A unit
// without either, such as the half-width katakana, is invalid. Every byte written is
// below 0x80. packed: jisPackedCodes for long input, or null; with it a unit costs one
// load, a test of the mode and a store. held: the node of the units held for a value
// beyond one unit (codecs/long_values.h); table is needed only for those, and while
// units are held jisCodes and packed point the units to the rare path.
template <class Sink>
YOMEL_ALWAYS_INLINE void encodeIso2022Jp(Sink& sink, const std::uint16_t*& jisCodes,
                                         const std::uint32_t*& packed, const TableView& table,
                                         JisMode& mode, Unit& held, Unit unit) {
  using iso2022jp_detail::switchMode;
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
        iso2022jp_detail::encodeLongValue(sink, table, jisCodes, packed, mode, held, unit);
        return;
      }
      switchMode(sink, mode, JisMode::JisRoman);
      sink.put(static_cast<std::uint8_t>(jis & 0x7F));
      return;
    }
    if (isHighSurrogateUnit(unit)) {  // it waits for its low one (codecs/long_values.h)
      iso2022jp_detail::encodeLongValue(sink, table, jisCodes, packed, mode, held, unit);
      return;
    }
    if (iso2022jp_detail::isHalfWidthKana(unit)) {
      iso2022jp_detail::encodeKanaWithoutCode(sink, table, jisCodes, packed, mode, held, unit);
      return;
    }
    warnInvalidCharacter(unit);
    ascii = '?';
  } else if (jisCodes[unit] == kJisLongValueStart) [[unlikely]] {
    // ASCII after units held (jisCodes is then heldJisCodes), or ASCII that begins a
    // value beyond one unit (a keycap: '#' then U+20E3)
    iso2022jp_detail::encodeLongValue(sink, table, jisCodes, packed, mode, held, unit);
    return;
  }
  switchMode(sink, mode, JisMode::Ascii);
  sink.put(ascii);
}

namespace iso2022jp_detail {
template <class Sink>
YOMEL_COLD void encodeAfterHeldKana(Sink& sink, const TableView& table,
                                    const std::uint16_t*& jisCodes, const std::uint32_t*& packed,
                                    JisMode& mode, Unit& held, Unit unit) {
  followHeldUnits(table, jisCodes, packed, 0);  // the table's own arrays again
  if (writeHeldKana(sink, jisCodes, mode, held, unit)) return;
  encodeIso2022Jp(sink, jisCodes, packed, table, mode, held, unit);
}

// A half-width kana without a code of its own (encodeHalfWidthKana); while it is held
// jisCodes and packed send the next unit to the rare path.
template <class Sink>
YOMEL_COLD void encodeKanaWithoutCode(Sink& sink, const TableView& table,
                                      const std::uint16_t*& jisCodes, const std::uint32_t*& packed,
                                      JisMode& mode, Unit& held, Unit unit) {
  encodeHalfWidthKana(sink, jisCodes, mode, held, unit);
  if (held != 0) followHeldUnits(table, jisCodes, packed, held);
}
}  // namespace iso2022jp_detail

template <class Sink>
void finishIso2022Jp(Sink& sink, const TableView& table, JisMode& mode, Unit& held) {
  if (iso2022jp_detail::holdsKana(held)) {
    iso2022jp_detail::writeHeldKana(sink, ::jisCodes(*table.table), mode, held, 0);
    return;
  }
  const LongValueWrites writes = finishLongValues(*table.table, held, true);
  held = writes.held;
  iso2022jp_detail::writeLongValues(sink, table, mode, writes);
}

// The facts of codecs/codec_facts.h.
struct Iso2022JpCodec {
  static constexpr int kMaxBytesIn = 5;  // an escape sequence and a pair
  // An escape sequence and a pair: five bytes, or seven counted as two packed stores;
  // after a held unit (a half-width kana waiting for its mark, a high surrogate that
  // the table lacks) the step writes what was held and then the unit: two escape
  // sequences and two characters, ten bytes.
  static constexpr int kMaxBytesOut = 10;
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
  // The table is not known here: an ISO-2022-JP-2004 one reads ESC $ ( and a fourth
  // byte as one designation, the others three bytes and a character. The step is
  // whole when it is so read either way.
  static bool hasWholeCharacter(const std::uint8_t* p, std::size_t n, JisMode mode) {
    return iso2022jp_detail::holdsWholeStep(p, n, mode, false, kLongestEscapeRun) &&
           iso2022jp_detail::holdsWholeStep(p, n, mode, true, kLongestEscapeRun);
  }
  // A table with values beyond one unit, or an ISO-2022-JP-2004 one, is read on the
  // checked stream alone: decodeOverBlock knows neither.
  static bool readsOverBlock(const ConversionTable& table) {
    return !table.hasSequences() && !table.jisX0213;
  }
  template <bool LongValues, class State, class Source>
  static YOMEL_ALWAYS_INLINE Decoded decode(State& s, Source& source, Unit& unit) {
    return decodeIso2022Jp<LongValues>(source, s.input, s.decodeMode, unit, s.decodePending,
                                       s.decodeRest);
  }
  template <bool Plain, class State, class Sink>
  static YOMEL_ALWAYS_INLINE void encode(State& s, Sink& sink, Unit unit) {
    encodeIso2022Jp(sink, s.jisCodes, s.jisPacked, s.output, s.encodeMode, s.encodePending, unit);
  }
  template <class State, class Sink>
  static void finish(State& s, Sink& sink) {
    finishIso2022Jp(sink, s.output, s.encodeMode, s.encodePending);
  }
  // While units are held, jisCodes and the packed codes send every unit to the rare path.
  template <class State>
  static void followHeldUnits(State& s) {
    iso2022jp_detail::followHeldUnits(s.output, s.jisCodes, s.jisPacked, s.encodePending);
  }
  template <VectorPaths V, class State>
  static YOMEL_ALWAYS_INLINE std::ptrdiff_t convertRunToUtf8(State& s, ByteReader& source,
                                                             ByteWriter& sink,
                                                             std::ptrdiff_t steps) {
    return convertIso2022JpRunToUtf8<V>(source, s.input, s.decodeMode, s.ascii, sink, steps);
  }
};
