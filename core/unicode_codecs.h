// The UTF-8 and UTF-16 codecs. Decoders set unit, or give the end of the input; a
// UTF-16 decoder drops a partial pair at the end.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "base/ascii_runs.h"
#include "base/byte_cursor.h"
#include "base/encoding_kind.h"
#include "base/simd.h"
#include "codecs/codec_facts.h"
#include "codecs/jis_mode.h"
#include "codecs/pair_runs.h"
#include "codecs/utf8_unit.h"

// The common characters of UTF-8 over a block with room for four bytes: ASCII and
// well-formed two- and three-byte sequences (all of Japanese text), read with one
// four-byte load where bytes are stored in that order. Declines anything else, with
// nothing read, for decodeUtf8: false. A character taken is handed to
// take(unit, length), length its number of bytes as a std::integral_constant, so that
// the loop takes the run of ASCII after an ASCII character (and of three-byte
// characters after one) where the decoder has already told them apart.
template <int Length>
inline constexpr std::integral_constant<int, Length> kUtf8Length{};
template <class Take>
YOMEL_ALWAYS_INLINE bool takeCommonUtf8(ByteReader& source, Take&& take) {
  const std::uint8_t* p = source.p;
  if constexpr (kPackedBytes) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if ((w & 0xC0C0F0u) == 0x8080E0u) {
      const std::uint32_t v = (w & 0x0Fu) << 12 | (w & 0x3F00u) >> 2 | (w & 0x3F0000u) >> 16;
      if ((v >= 0x800u) & ((v & 0xF800u) != 0xD800u)) {
        source.p = p + 3;
        take(static_cast<Unit>(v), kUtf8Length<3>);
        return true;
      }
      return false;
    }
    if ((w & 0x80u) == 0) {
      source.p = p + 1;
      take(static_cast<Unit>(w & 0x7Fu), kUtf8Length<1>);
      return true;
    }
    if ((w & 0xC0E0u) == 0x80C0u && (w & 0x1Eu) != 0) {  // not an overlong C0 or C1
      source.p = p + 2;
      take(static_cast<Unit>((w & 0x1Fu) << 6 | (w & 0x3F00u) >> 8), kUtf8Length<2>);
      return true;
    }
    return false;
  } else {
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
      source.p = p + 1;
      take(static_cast<Unit>(b0), kUtf8Length<1>);
      return true;
    }
    if ((b0 & 0xF0) == 0xE0) {
      const unsigned b1 = p[1];
      const unsigned b2 = p[2];
      const unsigned v = (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
      if (((b1 & 0xC0u) == 0x80u) & ((b2 & 0xC0u) == 0x80u) & (v >= 0x800u) &
          ((v & 0xF800u) != 0xD800u)) {
        source.p = p + 3;
        take(static_cast<Unit>(v), kUtf8Length<3>);
        return true;
      }
    } else if ((b0 & 0xE0) == 0xC0) {
      const unsigned b1 = p[1];
      if (((b0 >= 0xC2u) & ((b1 & 0xC0u) == 0x80u)) != 0) {
        source.p = p + 2;
        take(static_cast<Unit>((b0 & 0x1Fu) << 6 | (b1 & 0x3Fu)), kUtf8Length<2>);
        return true;
      }
    }
    return false;
  }
}

YOMEL_ALWAYS_INLINE Decoded decodeCommonUtf8(ByteReader& source, Unit& unit) {
  return takeCommonUtf8(source, [&](Unit taken, auto) { unit = taken; }) ? Decoded::Got
                                                                         : Decoded::Declined;
}

// Runs of two- and three-byte UTF-8 characters to UTF-16, eight characters at a
// time, with the same tests as takeCommonUtf8: each returns the characters taken, at
// most max, stopping before the first that is not of its length or that
// takeCommonUtf8 would not take (an overlong form, an encoded surrogate), so that the
// loop's decoder takes it. Each reads at most 6 bytes and writes 2 bytes a character.
#if YOMEL_X86_VECTORS
// Two bytes: eight characters in one 16-byte load (SSE2).
inline std::size_t convertUtf8TwoByteRunToUtf16(const std::uint8_t* p, std::uint8_t* q,
                                                std::size_t max, bool bigEndian) {
  std::size_t n = 0;
  for (; n + 8 <= max; n += 8, p += 16) {
    // Each 16-bit lane: the first byte low, the second high.
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i form =
        _mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xC0E0))),
                        _mm_set1_epi16(static_cast<short>(0x80C0)));
    // C0 and C1 would give units below 0x80.
    const __m128i overlong =
        _mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(0x1E)), _mm_setzero_si128());
    const __m128i ok = _mm_andnot_si128(overlong, form);
    __m128i units = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(x, _mm_set1_epi16(0x1F)), 6),
                                 _mm_and_si128(_mm_srli_epi16(x, 8), _mm_set1_epi16(0x3F)));
    if (bigEndian) units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 2 * n), units);
    const auto good = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ok, ok)) & 0xFF);
    if (good != 0xFF) return n + static_cast<std::size_t>(__builtin_ctz(~good));
  }
  return n;
}
#endif

#if YOMEL_AVX2
// Three bytes: eight characters from two loads of 16 bytes, twelve bytes apart (AVX2,
// whose byte shuffle puts each character's bytes in a 32-bit lane): their units, and
// how many of them, from the first, takeCommonUtf8 would take. Inline but never
// forced, as in base/ascii_runs.h: only the AVX2 copy of the loop calls these.
YOMEL_AVX2_TARGET inline unsigned decodeUtf8ThreeByteChars(const std::uint8_t* p, __m128i& units) {
  // In each half: the four characters of bytes 0-11, each as b2 | b1 << 8 | b0 << 16.
  const __m256i gather = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2,
                                          1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
  const __m256i x =
      _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), gather);
  const __m256i form = _mm256_cmpeq_epi32(_mm256_and_si256(x, _mm256_set1_epi32(0x00F0C0C0)),
                                          _mm256_set1_epi32(0x00E08080));
  const __m256i wide = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(x, 4), _mm256_set1_epi32(0xF000)),
                      _mm256_and_si256(_mm256_srli_epi32(x, 2), _mm256_set1_epi32(0x0FC0))),
      _mm256_and_si256(x, _mm256_set1_epi32(0x3F)));
  // Not below U+0800 (overlong) and no surrogate.
  const __m256i top = _mm256_and_si256(wide, _mm256_set1_epi32(0xF800));
  const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi32(top, _mm256_setzero_si256()),
                                      _mm256_cmpeq_epi32(top, _mm256_set1_epi32(0xD800)));
  const auto good = static_cast<unsigned>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(bad, form))));
  // Units 0-3 and 4-7 are the low 64 bits of each half once packed.
  units = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(wide, wide), 0x08));
  return good == 0xFF ? 8 : static_cast<unsigned>(__builtin_ctz(~good));
}

// A run of three-byte characters to an encoder that is not UTF-16: each eight whose
// units the packed table (ByteWriter::putPacked's form) writes as two bytes with the
// top byte top are written at q at once, while max allows; packed may be null. taken
// is the characters so written; the units of the eight after them are left in units,
// good of them from the first to be encoded one by one (0 where no eight are left).
struct Utf8PairRun {
  std::size_t taken;
  unsigned good;
};
YOMEL_AVX2_TARGET inline Utf8PairRun convertUtf8ThreeByteRunToPairs(const std::uint8_t* p,
                                                                    std::uint8_t* q,
                                                                    std::size_t max,
                                                                    const std::uint32_t* packed,
                                                                    unsigned top, Unit* units) {
  std::size_t n = 0;
  for (; n + 8 <= max; n += 8) {
    __m128i decoded;
    const unsigned good = decodeUtf8ThreeByteChars(p + 3 * n, decoded);
    if (good == 8 && packed != nullptr && eightUnitsAsPairs(decoded, packed, top, q + 2 * n))
      continue;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units), decoded);
    return {n, good};
  }
  return {n, 0};
}

YOMEL_AVX2_TARGET inline std::size_t convertUtf8ThreeByteRunToUtf16(const std::uint8_t* p,
                                                                    std::uint8_t* q,
                                                                    std::size_t max,
                                                                    bool bigEndian) {
  std::size_t n = 0;
  for (; n + 8 <= max; p += 24) {
    __m128i units;
    const unsigned good = decodeUtf8ThreeByteChars(p, units);
    if (bigEndian) units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 2 * n), units);
    n += good;
    if (good != 8) break;
  }
  return n;
}

#endif

// The rest of a sequence after its first byte (0x80 and up), checked byte by byte
// against the ranges of well-formed UTF-8. A byte that cannot continue the sequence
// is not consumed: it starts the next one, and what was read before it gives one
// U+FFFD (the maximal subpart of an ill-formed sequence). So does a sequence cut off
// by the end of the input. A character beyond U+FFFF gives its high surrogate, with
// the low one left in low for the caller to hand on next.
// What a first byte of 0x80 or above starts: the continuation bytes it needs (0 for a
// byte that is never a first byte: a continuation byte, C0, C1 or F5 to FF), the bits
// it gives, and the range of the continuation byte after it.
struct Utf8Start {
  int needed;
  unsigned value;
  unsigned lowest;
  unsigned highest;
};
YOMEL_ALWAYS_INLINE Utf8Start utf8Start(unsigned first) {
  if (first >= 0xC2 && first <= 0xDF) return {1, first & 0x1Fu, 0x80, 0xBF};
  if (first >= 0xE0 && first <= 0xEF)  // no overlong forms, no encoded surrogates
    return {2, first & 0x0Fu, first == 0xE0 ? 0xA0u : 0x80u, first == 0xED ? 0x9Fu : 0xBFu};
  if (first >= 0xF0 && first <= 0xF4)  // no overlong forms, nothing above U+10FFFF
    return {3, first & 0x07u, first == 0xF0 ? 0x90u : 0x80u, first == 0xF4 ? 0x8Fu : 0xBFu};
  return {0, 0, 0, 0};
}

template <class Source>
YOMEL_ALWAYS_INLINE void decodeUtf8Tail(Source& source, unsigned first, Unit& unit, Unit& low) {
  const Utf8Start start = utf8Start(first);
  int needed = start.needed;
  unsigned value = start.value;
  unsigned lowest = start.lowest;  // the range of the next continuation byte
  unsigned highest = start.highest;
  if (needed == 0) {
    unit = kReplacementUnit;
    return;
  }
  for (; needed > 0; --needed) {
    const int b = source.peekByte();
    if (b < static_cast<int>(lowest) || b > static_cast<int>(highest)) {
      unit = kReplacementUnit;
      return;
    }
    source.nextByte();
    value = value << 6 | (static_cast<unsigned>(b) & 0x3Fu);
    lowest = 0x80;
    highest = 0xBF;
  }
  if (value < 0x10000) {
    unit = static_cast<Unit>(value);
    return;
  }
  value -= 0x10000;
  unit = static_cast<Unit>(0xD800u | value >> 10);
  low = static_cast<Unit>(0xDC00u | (value & 0x3FFu));
}

// Over a block with room for a whole sequence: the sequence at p (its first byte 0x80
// or above), kept out of the loop, which only meets it in ill-formed text. Returned by
// value, so that the loop's reader stays in a register.
struct Utf8InBlock {
  Unit unit;
  Unit low;  // the low surrogate after unit, or 0
  std::uint32_t length;
};
YOMEL_COLD inline Utf8InBlock decodeUtf8InBlock(const std::uint8_t* p) {
  ByteReader reader{p + 1};
  Utf8InBlock decoded{0, 0, 0};
  decodeUtf8Tail(reader, p[0], decoded.unit, decoded.low);
  decoded.length = static_cast<std::uint32_t>(reader.p - p);
  return decoded;
}

// Sets unit, and for a character beyond U+FFFF also low, the unit to hand on after
// it; or gives the end of the input.
template <class Source>
YOMEL_ALWAYS_INLINE Decoded decodeUtf8(Source& source, Unit& unit, Unit& low) {
  if constexpr (std::is_same_v<Source, ByteReader>) {
    if (decodeCommonUtf8(source, unit) == Decoded::Got) return Decoded::Got;
    const Utf8InBlock decoded = decodeUtf8InBlock(source.p);
    source.p += decoded.length;
    unit = decoded.unit;
    if (decoded.low != 0) low = decoded.low;
    return Decoded::Got;
  }
  const int first = source.nextByte();
  if (first < 0) return Decoded::End;
  if (first < 0x80) {
    unit = static_cast<Unit>(first);
    return Decoded::Got;
  }
  Unit decoded = 0;  // a local: the caller's unit can then stay in a register
  decodeUtf8Tail(source, static_cast<unsigned>(first), decoded, low);
  unit = decoded;
  return Decoded::Got;
}

template <class Source>
YOMEL_ALWAYS_INLINE Decoded decodeUtf16Be(Source& source, Unit& unit) {
  const int high = source.nextByte();
  if (high < 0) return Decoded::End;
  const int low = source.nextByte();
  if (low < 0) return Decoded::End;
  unit = static_cast<Unit>(high << 8 | low);
  return Decoded::Got;
}

template <class Source>
YOMEL_ALWAYS_INLINE Decoded decodeUtf16Le(Source& source, Unit& unit) {
  const int low = source.nextByte();
  if (low < 0) return Decoded::End;
  const int high = source.nextByte();
  if (high < 0) return Decoded::End;
  unit = static_cast<Unit>(high << 8 | low);
  return Decoded::Got;
}

#if YOMEL_AVX2
// Sixteen UTF-16 units to UTF-8 at once (AVX2). Each unit is first made into the
// bytes of its UTF-8 in a 32-bit lane, first byte lowest: a = the first two bytes
// (the unit itself below U+0080), b = the third byte or 0. Four lanes are then
// squeezed together with one byte shuffle, chosen by which of the four units are
// from U+0080 up (bits 0-3 of the index) and from U+0800 up (bits 4-7).
struct Utf8Squeeze {
  std::uint8_t shuffle[256][16];
  std::uint8_t length[256];
};
constexpr Utf8Squeeze makeUtf8Squeeze() {
  Utf8Squeeze t{};
  for (int i = 0; i < 256; ++i) {
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      const int bytes = 1 + (i >> k & 1) + (i >> (k + 4) & 1);
      for (int b = 0; b < bytes; ++b) t.shuffle[i][n++] = static_cast<std::uint8_t>(4 * k + b);
    }
    t.length[i] = static_cast<std::uint8_t>(n);
    for (int j = n; j < 16; ++j) t.shuffle[i][j] = 0x80;
  }
  return t;
}
alignas(64) inline constexpr Utf8Squeeze kUtf8Squeeze = makeUtf8Squeeze();

// For sixteen three-byte characters, which need no table: in each half (eight units),
// output byte j of 24 is byte 2k + j % 3 of a (j % 3 < 2) or byte 2k of b, k = j / 3;
// the shuffles for bytes 0-15 and 16-23 of a half, from a and from b.
struct Utf8ThreeByteShuffles {
  std::int8_t a[2][32];
  std::int8_t b[2][32];
};
constexpr Utf8ThreeByteShuffles makeUtf8ThreeByteShuffles() {
  Utf8ThreeByteShuffles t{};
  for (int part = 0; part < 2; ++part) {
    for (int j = 0; j < 32; ++j) {
      const int out = 16 * part + j % 16;  // the byte of the half's 24
      const int k = out / 3;
      const bool used = out < 24;
      t.a[part][j] = static_cast<std::int8_t>(used && out % 3 < 2 ? 2 * k + out % 3 : -1);
      t.b[part][j] = static_cast<std::int8_t>(used && out % 3 == 2 ? 2 * k : -1);
    }
  }
  return t;
}
inline constexpr Utf8ThreeByteShuffles kUtf8ThreeByteShuffles = makeUtf8ThreeByteShuffles();

// The sixteen units at p (32 bytes) to UTF-8 at q: the bytes written (at most 48; the
// stores reach at most 64 bytes past q), or -1 with nothing written if one of them is
// a surrogate, which the caller takes unit by unit.
template <bool Big>
YOMEL_AVX2_TARGET inline int convertSixteenUtf16UnitsToUtf8(const std::uint8_t* p,
                                                            std::uint8_t* q) {
  __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if constexpr (Big) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    u = _mm256_shuffle_epi8(u, swap);
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_and_si256(u, _mm256_set1_epi16(static_cast<short>(0xF800)));
  const __m256i surrogate = _mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800)));
  if (!_mm256_testz_si256(surrogate, surrogate)) return -1;
  const __m256i ascii =
      _mm256_cmpeq_epi16(_mm256_and_si256(u, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
  if (static_cast<unsigned>(_mm256_movemask_epi8(ascii)) == 0xFFFFFFFFu) {
    // Units 0-7 and 8-15 are the low 64 bits of each half once packed.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(u, u), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(bytes));
    return 16;
  }
  const __m256i third =
      _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80));
  const __m256i firstTwo = _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi16(u, 12),
                      _mm256_and_si256(_mm256_slli_epi16(u, 2), _mm256_set1_epi16(0x3F00))),
      _mm256_set1_epi16(static_cast<short>(0x80E0)));
  const __m256i small = _mm256_cmpeq_epi16(top, zero);  // below U+0800
  if (_mm256_testz_si256(small, small)) {               // sixteen three-byte characters
    const Utf8ThreeByteShuffles& t = kUtf8ThreeByteShuffles;
    const __m256i head = _mm256_or_si256(
        _mm256_shuffle_epi8(firstTwo, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.a[0]))),
        _mm256_shuffle_epi8(third, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.b[0]))));
    const __m256i tail = _mm256_or_si256(
        _mm256_shuffle_epi8(firstTwo, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.a[1]))),
        _mm256_shuffle_epi8(third, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.b[1]))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(head));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm256_castsi256_si128(tail));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 24), _mm256_extracti128_si256(head, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 40), _mm256_extracti128_si256(tail, 1));
    return 48;
  }
  const __m256i twoBytes = _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi16(u, 6),
                      _mm256_and_si256(_mm256_slli_epi16(u, 8), _mm256_set1_epi16(0x3F00))),
      _mm256_set1_epi16(static_cast<short>(0x80C0)));
  const __m256i a = _mm256_blendv_epi8(_mm256_blendv_epi8(firstTwo, twoBytes, small), u, ascii);
  const __m256i b = _mm256_andnot_si256(small, third);
  const __m256i low = _mm256_unpacklo_epi16(a, b);   // units 0-3 and 8-11
  const __m256i high = _mm256_unpackhi_epi16(a, b);  // units 4-7 and 12-15
  // Byte k of the mask: the index of units 4k to 4k + 3, below U+0080 in bits 0-3,
  // below U+0800 in bits 4-7 (then inverted).
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15, 0, 1,
                                         2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
  const unsigned wide = ~static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_shuffle_epi8(_mm256_packs_epi16(ascii, small), order)));
  const unsigned i0 = wide & 0xFFu;
  const unsigned i1 = wide >> 8 & 0xFFu;
  const unsigned i2 = wide >> 16 & 0xFFu;
  const unsigned i3 = wide >> 24;
  const Utf8Squeeze& t = kUtf8Squeeze;
  const __m256i s0 = _mm256_shuffle_epi8(
      low, _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(t.shuffle[i2]),
                               reinterpret_cast<const __m128i*>(t.shuffle[i0])));
  const __m256i s1 = _mm256_shuffle_epi8(
      high, _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(t.shuffle[i3]),
                                reinterpret_cast<const __m128i*>(t.shuffle[i1])));
  std::uint8_t* o = q;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(s0));
  o += t.length[i0];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(s1));
  o += t.length[i1];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(s0, 1));
  o += t.length[i2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(s1, 1));
  o += t.length[i3];
  return static_cast<int>(o - q);
}
#endif

#if YOMEL_AVX2
// The 32 units at p to bytes at q if all of them are below U+0080 (AVX2): whether
// they were. Without the stops of AsciiRuns, which UTF-16 to UTF-8 has none of.
template <bool Big>
YOMEL_AVX2_TARGET inline bool narrowThirtyTwoAsciiUnits(const std::uint8_t* p, std::uint8_t* q) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i notAscii = _mm256_set1_epi16(static_cast<short>(Big ? 0x80FF : 0xFF80));
  if (!_mm256_testz_si256(_mm256_or_si256(a, b), notAscii)) return false;
  if constexpr (Big) {
    a = _mm256_srli_epi16(a, 8);
    b = _mm256_srli_epi16(b, 8);
  }
  // Packing works within each half: the quarters are put back in order.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(q),
                      _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  return true;
}
#endif

// UTF-16 units straight to their UTF-8, over a block of units units with room bytes of
// output after sink.p, sixteen at a time with AVX2, else through the packed UTF-8 of
// every unit (packed, or worked out where it is null), and runs of ASCII at once. Stops before a
// surrogate, which the encoder pairs. Returns the steps left: the units that are left and that the
// room left has four bytes each for. The room is counted in bytes, so that a run of ASCII, one byte
// a unit, goes on to the end of the output buffer where a count of four bytes a step would end it
// at a quarter.
template <std::endian Order, VectorPaths V>
YOMEL_ALWAYS_INLINE std::ptrdiff_t convertUtf16RunToUtf8(ByteReader& source,
                                                         const std::uint32_t* packed,
                                                         const AsciiRuns& ascii, ByteWriter& sink,
                                                         std::ptrdiff_t units,
                                                         std::ptrdiff_t room) {
  const std::uint8_t* p = source.p;
  [[maybe_unused]] constexpr bool kBig = Order == std::endian::big;
  std::uint8_t* const roomEnd = sink.p + room;
  const std::uint8_t* const unitsEnd = p + 2 * units;
#if YOMEL_AVX2
  // Sixteen units at a time, up to the first sixteen that hold a surrogate, which the
  // loops below take up to the surrogate; a block of ASCII goes on as a run of it. The
  // sixteen write at most 48 bytes and store 64, so blocks of them fit in what is left;
  // a count, not the output's position, ends the loop, so that it runs ahead of the
  // bytes written. When it ends, the room that shorter characters left counts anew.
  if constexpr (V == VectorPaths::Avx2) {
    if (ascii.paths == VectorPaths::Avx2) {
      for (bool surrogate = false; !surrogate;) {
        std::ptrdiff_t blocks = std::min((unitsEnd - p) / 32, (roomEnd - sink.p - 16) / 48);
        if (blocks <= 0) break;
        for (; blocks > 0; --blocks) {
          const int written = convertSixteenUtf16UnitsToUtf8<kBig>(p, sink.p);
          if (written < 0) {
            surrogate = true;
            break;
          }
          p += 32;
          sink.p += written;
          // Sixteen ASCII units: a run of them may go on, 32 units (two blocks' input, and
          // less than their room) at a time.
          if (written == 16) {
            for (; blocks >= 3 && narrowThirtyTwoAsciiUnits<kBig>(p, sink.p); blocks -= 2) {
              p += 64;
              sink.p += 32;
            }
          }
        }
      }
    }
  }
#endif
  const auto stepsLeft = [&] { return std::min((unitsEnd - p) / 2, (roomEnd - sink.p) / 4); };
  // Without the table (the loop with AVX2 builds none) each unit's bytes are worked out.
  const auto packedOf = [packed](unsigned unit) {
    return packed != nullptr ? packed[unit] : packedUtf8Unit(unit);
  };
  std::ptrdiff_t steps = stepsLeft();
  if constexpr (kPackedBytes) {
    // Eight units at a time while none of them is a surrogate: the high byte of each
    // (its first byte in big-endian order) is then not D8 to DF.
    constexpr std::uint64_t kHighBytes =
        Order == std::endian::big ? 0x00F800F800F800F8u : 0xF800F800F800F800u;
    constexpr std::uint64_t kSurrogates =
        Order == std::endian::big ? 0x00D800D800D800D8u : 0xD800D800D800D800u;
    constexpr std::uint64_t kLaneOnes = 0x0001000100010001u;
    constexpr std::uint64_t kLaneHighs = 0x8000800080008000u;
    const auto hasSurrogate = [&](const std::uint8_t* q) {
      std::uint64_t w;
      std::memcpy(&w, q, 8);
      const std::uint64_t x = (w & kHighBytes) ^ kSurrogates;  // a zero lane: a surrogate
      return ((x - kLaneOnes) & ~x & kLaneHighs) != 0;
    };
    for (; steps >= 8; steps -= 8) {
      // A block that starts with ASCII units: the run of them at once.
      if (const std::size_t n =
              narrowAsciiRun<V>(ascii, p, sink.p, static_cast<std::size_t>(steps), kBig)) {
        p += 2 * n;
        sink.p += n;
        steps -= static_cast<std::ptrdiff_t>(n);
        if (steps < 8) break;
      }
      if (hasSurrogate(p) || hasSurrogate(p + 8)) break;
      for (int k = 0; k < 8; ++k) {
        const unsigned unit = Order == std::endian::big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
        sink.putPacked(packedOf(unit));
        p += 2;
      }
    }
  }
  for (; steps > 0; --steps) {
    const unsigned unit = Order == std::endian::big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    if (isSurrogate(unit)) [[unlikely]]
      break;
    sink.putPacked(packedOf(unit));
    p += 2;
  }
  source.p = p;
  return stepsLeft();
}

// A surrogate, or any unit after a held high surrogate. A high surrogate is held until
// the next unit: with a low surrogate after it the two are written as the four bytes
// of their character; before anything else it is written as U+FFFD. Returns the unit
// held now.
template <class Sink>
YOMEL_ALWAYS_INLINE Unit encodeUtf8Pairing(Sink& sink, unsigned unit, unsigned held) {
  if (held != 0) {
    if (isLowSurrogate(unit)) {
      const unsigned c = 0x10000u + ((held & 0x3FFu) << 10 | (unit & 0x3FFu));
      sink.put(static_cast<std::uint8_t>(0xF0 | c >> 18));
      sink.put(static_cast<std::uint8_t>(0x80 | (c >> 12 & 0x3F)));
      sink.put(static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F)));
      sink.put(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
      return 0;
    }
    encodeUtf8Unit(sink, kReplacementUnit);
  }
  if (isHighSurrogate(unit)) return static_cast<Unit>(unit);
  encodeUtf8Unit(sink, unit);
  return 0;
}

// A unit that is no surrogate, with no high surrogate held. packed: the UTF-8 of
// every unit as ByteWriter::putPacked takes it, or null.
template <class Sink>
YOMEL_ALWAYS_INLINE void encodeUtf8Plain(Sink& sink, Unit unit, const std::uint32_t* packed) {
  if constexpr (kWritesPacked<Sink>) {
    if (packed != nullptr) {  // one load and one store instead of a branch per length
      sink.putPacked(packed[unit]);
      return;
    }
  }
  encodeUtf8Unit(sink, unit);
}

// Any unit. held: a high surrogate waiting for its partner, or 0.
template <class Sink>
YOMEL_ALWAYS_INLINE void encodeUtf8(Sink& sink, Unit unit, Unit& held,
                                    const std::uint32_t* packed = nullptr) {
  if ((held != 0) | isSurrogate(unit)) [[unlikely]] {
    held = encodeUtf8Pairing(sink, unit, held);
    return;
  }
  encodeUtf8Plain(sink, unit, packed);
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

// The facts of codecs/codec_facts.h, one record for each codec here.
struct Utf8Codec {
  static constexpr int kMaxBytesIn = 6;  // room to spare over the longest sequence, four
  // A held high surrogate's U+FFFD (three bytes) before the unit's own (a packed store:
  // four).
  static constexpr int kMaxBytesOut = 7;
  static constexpr DirectTable kDirectTable = DirectTable::None;
  static constexpr bool kHasCommonDecoder = true;  // decodeCommonUtf8
  static constexpr bool kEndsRunWithoutJisUnits = false;
  // A first byte from F0 up: a character beyond U+FFFF gives two units, which the
  // checked stream hands on, so that every unit decoded over a block is no surrogate.
  static YOMEL_ALWAYS_INLINE bool takesCheckedPath(const std::uint8_t* p) { return p[0] >= 0xF0; }
  // A sequence is over at its last byte, or before the first byte that cannot
  // continue it (the maximal subpart).
  static bool hasWholeCharacter(const std::uint8_t* p, std::size_t n, JisMode);
  template <class State, class Source>
  static YOMEL_ALWAYS_INLINE Decoded decode(State& s, Source& source, Unit& unit) {
    return decodeUtf8(source, unit, s.decodePending);
  }
  template <bool Plain, class State, class Sink>
  static YOMEL_ALWAYS_INLINE void encode(State& s, Sink& sink, Unit unit) {
    if constexpr (Plain)
      encodeUtf8Plain(sink, unit, s.utf8);
    else
      encodeUtf8(sink, unit, s.encodePending, s.utf8);
  }
};

inline bool Utf8Codec::hasWholeCharacter(const std::uint8_t* p, std::size_t n, JisMode) {
  if (n == 0) return false;
  const Utf8Start start = utf8Start(p[0]);
  unsigned lowest = start.lowest;
  unsigned highest = start.highest;
  for (int i = 1; i <= start.needed; ++i) {
    if (static_cast<std::size_t>(i) >= n) return false;
    if (p[i] < lowest || p[i] > highest) return true;
    lowest = 0x80;
    highest = 0xBF;
  }
  return true;
}

// Both byte orders have the same facts.
template <std::endian Order>
struct Utf16Codec {
  static bool hasWholeCharacter(const std::uint8_t*, std::size_t n, JisMode) { return n >= 2; }
  static constexpr int kMaxBytesIn = 2;
  static constexpr int kMaxBytesOut = 4;  // two bytes, counted as a packed store's four
  static constexpr DirectTable kDirectTable = DirectTable::UnitUtf8;
  static constexpr bool kHasCommonDecoder = false;
  static constexpr bool kEndsRunWithoutJisUnits = false;
  static YOMEL_ALWAYS_INLINE bool takesCheckedPath(const std::uint8_t*) { return false; }
  template <class State, class Source>
  static YOMEL_ALWAYS_INLINE Decoded decode(State&, Source& source, Unit& unit) {
    if constexpr (Order == std::endian::big)
      return decodeUtf16Be(source, unit);
    else
      return decodeUtf16Le(source, unit);
  }
  template <bool Plain, class State, class Sink>
  static YOMEL_ALWAYS_INLINE void encode(State&, Sink& sink, Unit unit) {
    if constexpr (Order == std::endian::big)
      encodeUtf16Be(sink, unit);
    else
      encodeUtf16Le(sink, unit);
  }
  // The run to UTF-8, bounded by the units left in the input block and the bytes left
  // in the output rather than by steps (codecs/codec_facts.h).
  template <VectorPaths V, class State>
  static YOMEL_ALWAYS_INLINE std::ptrdiff_t convertRunToUtf8Within(const State& s,
                                                                   ByteReader& source,
                                                                   ByteWriter& sink,
                                                                   std::ptrdiff_t units,
                                                                   std::ptrdiff_t room) {
    return convertUtf16RunToUtf8<Order, V>(source, s.utf8, s.ascii, sink, units, room);
  }
};
using Utf16BeCodec = Utf16Codec<std::endian::big>;
using Utf16LeCodec = Utf16Codec<std::endian::little>;
