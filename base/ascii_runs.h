// Runs of ASCII taken several bytes at a time: copied from 8-bit input to 8-bit
// output, widened to UTF-16 or narrowed from it. The conversion loop calls them after
// it has converted an ASCII character, so that a run of kanji pays nothing for them.
// On x86-64 a run goes sixteen bytes at a time (SSE2, the processor baseline) or
// thirty-two (AVX2, where the processor has it); elsewhere, and when forced, eight
// bytes at a time in plain C++.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/encoding_kind.h"
#include "base/simd.h"

// Which loops take the runs: the plain C++ words, SSE2 or AVX2. The conversion loop
// is compiled twice on x86-64, once for AVX2; V below is the copy's, runs.paths what
// the run takes (Scalar when forced).
enum class VectorPaths : std::uint8_t { Scalar, Sse2, Avx2 };

// The widest the processor and the build allow, worked out at start-up.
VectorPaths widestVectorPaths();
// What a conversion context takes when it is made (it keeps its own copy, which the
// loop reads): widestVectorPaths() unless a test or a fuzz target forces the scalar
// loops, to compare their output with the vector loops'. Written only before
// conversions start; the library never writes it.
extern VectorPaths vectorPaths;

// What a run may take: a byte below 0x80 that is none of stops. A conversion whose
// tables do not map some ASCII characters to themselves stops at those (at most
// kMaxStops of them; with more it takes no runs). Unused stops hold 0x80, which
// stops a run anyway.
struct AsciiRuns {
  static constexpr int kMaxStops = 4;
  bool enabled = false;
  bool hasStops = false;
  VectorPaths paths = VectorPaths::Scalar;
  std::uint8_t stops[kMaxStops] = {0x80, 0x80, 0x80, 0x80};

  // Runs that stop at every byte below 0x80 that stop(b) is true for; none when there
  // are more than kMaxStops of them.
  template <class Stop>
  static AsciiRuns where(VectorPaths paths, Stop&& stop) {
    AsciiRuns runs;
    runs.enabled = true;
    runs.paths = paths;
    int n = 0;
    for (int b = 0; b < 0x80; ++b) {
      if (!stop(b)) continue;
      if (n == kMaxStops) return AsciiRuns{};
      runs.stops[n++] = static_cast<std::uint8_t>(b);
      runs.hasStops = true;
    }
    return runs;
  }
  bool stopsAt(unsigned b) const {
    return b >= 0x80 || b == stops[0] || b == stops[1] || b == stops[2] || b == stops[3];
  }
};

namespace ascii_detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Nonzero exactly when some byte of x is zero.
YOMEL_ALWAYS_INLINE std::uint64_t zeroBytes(std::uint64_t x) { return (x - kOnes) & ~x & kHighs; }

// The eight bytes at p as a number, the first byte lowest, on any processor.
YOMEL_ALWAYS_INLINE std::uint64_t loadLittle64(const std::uint8_t* p) {
  std::uint64_t w = 0;
  for (int k = 7; k >= 0; --k) w = w << 8 | p[k];
  return w;
}

// Whether none of the eight bytes of w stops a run.
YOMEL_ALWAYS_INLINE bool plainWord(const AsciiRuns& runs, std::uint64_t w) {
  std::uint64_t bad = w & kHighs;
  if (runs.hasStops) {
    for (const std::uint8_t stop : runs.stops) bad |= zeroBytes(w ^ (kOnes * stop));
  }
  return bad == 0;
}

// The plain C++ loops: eight bytes at a time, then byte by byte.
inline std::size_t copyWords(const AsciiRuns& runs, const std::uint8_t* p, std::uint8_t* q,
                             std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (!plainWord(runs, w)) break;
    std::memcpy(q + i, &w, 8);
  }
  for (; i < n && !runs.stopsAt(p[i]); ++i) q[i] = p[i];
  return i;
}

YOMEL_ALWAYS_INLINE void putUnit(std::uint8_t* q, unsigned unit, bool bigEndian) {
  q[bigEndian ? 1 : 0] = static_cast<std::uint8_t>(unit);
  q[bigEndian ? 0 : 1] = static_cast<std::uint8_t>(unit >> 8);
}

inline std::size_t widenWords(const AsciiRuns& runs, const std::uint8_t* p, std::uint8_t* q,
                              std::size_t n, bool bigEndian) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (!plainWord(runs, w)) break;
    for (std::size_t k = 0; k < 8; ++k) putUnit(q + 2 * (i + k), p[i + k], bigEndian);
  }
  for (; i < n && !runs.stopsAt(p[i]); ++i) putUnit(q + 2 * i, p[i], bigEndian);
  return i;
}

inline std::size_t narrowWords(const AsciiRuns& runs, const std::uint8_t* p, std::uint8_t* q,
                               std::size_t n, bool bigEndian) {
  // Four units at a time: every high byte zero and every low byte below 0x80.
  const std::uint64_t notAscii = bigEndian ? 0x80FF80FF80FF80FFu : 0xFF80FF80FF80FF80u;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint64_t w = loadLittle64(p + 2 * i);
    if ((w & notAscii) != 0) break;
    const int low = bigEndian ? 1 : 0;
    std::uint8_t bytes[4];
    for (std::size_t k = 0; k < 4; ++k) bytes[k] = p[2 * (i + k) + low];
    if (runs.hasStops && (runs.stopsAt(bytes[0]) || runs.stopsAt(bytes[1]) ||
                          runs.stopsAt(bytes[2]) || runs.stopsAt(bytes[3])))
      break;
    std::memcpy(q + i, bytes, 4);
  }
  for (; i < n; ++i) {
    const unsigned unit =
        bigEndian ? (p[2 * i] << 8 | p[2 * i + 1]) : (p[2 * i + 1] << 8 | p[2 * i]);
    if (unit >= 0x80 || runs.stopsAt(unit)) break;
    q[i] = static_cast<std::uint8_t>(unit);
  }
  return i;
}

#if YOMEL_X86_VECTORS
// SSE2: sixteen bytes at a time. Each loop returns where it stopped: at a byte that
// stops the run, or before the last partial block, which the words then take.

template <bool Stops>
YOMEL_ALWAYS_INLINE int stopMask16(__m128i v, const AsciiRuns& runs) {
  int m = _mm_movemask_epi8(v);
  if constexpr (Stops) {
    __m128i e = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(runs.stops[0])));
    for (int k = 1; k < AsciiRuns::kMaxStops; ++k)
      e = _mm_or_si128(e, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(runs.stops[k]))));
    m |= _mm_movemask_epi8(e);
  }
  return m;
}

template <bool Stops>
inline std::size_t copySse2(const AsciiRuns& runs, const std::uint8_t* p, std::uint8_t* q,
                            std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), v);
    const int m = stopMask16<Stops>(v, runs);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
  return i;
}

template <bool Stops>
inline std::size_t widenSse2(const AsciiRuns& runs, const std::uint8_t* p, std::uint8_t* q,
                             std::size_t n, bool bigEndian) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i low = bigEndian ? _mm_unpacklo_epi8(zero, v) : _mm_unpacklo_epi8(v, zero);
    const __m128i high = bigEndian ? _mm_unpackhi_epi8(zero, v) : _mm_unpackhi_epi8(v, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 2 * i), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 2 * i + 16), high);
    const int m = stopMask16<Stops>(v, runs);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
  return i;
}

template <bool Stops>
inline std::size_t narrowSse2(const AsciiRuns& runs, const std::uint8_t* p, std::uint8_t* q,
                              std::size_t n, bool bigEndian) {
  const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 16));
    if (bigEndian) {
      a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
      b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
    }
    // 0xFF for each unit below 0x80.
    const __m128i ascii = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, notAscii), zero),
                                          _mm_cmpeq_epi16(_mm_and_si128(b, notAscii), zero));
    const __m128i bytes = _mm_packus_epi16(a, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), bytes);
    const int m = (~_mm_movemask_epi8(ascii) & 0xFFFF) | stopMask16<Stops>(bytes, runs);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
  return i;
}

#if YOMEL_AVX2
// AVX2: thirty-two bytes at a time, where the processor has it. Inline but never
// forced: the compilers inline them into the AVX2 copy of the conversion loop, the
// only caller compiled for AVX2.

template <bool Stops>
YOMEL_AVX2_TARGET inline unsigned stopMask32(__m256i v, const AsciiRuns& runs) {
  auto m = static_cast<unsigned>(_mm256_movemask_epi8(v));
  if constexpr (Stops) {
    __m256i e = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(runs.stops[0])));
    for (int k = 1; k < AsciiRuns::kMaxStops; ++k)
      e = _mm256_or_si256(e,
                          _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(runs.stops[k]))));
    m |= static_cast<unsigned>(_mm256_movemask_epi8(e));
  }
  return m;
}

template <bool Stops>
YOMEL_AVX2_TARGET inline std::size_t copyAvx2(const AsciiRuns& runs, const std::uint8_t* p,
                                              std::uint8_t* q, std::size_t n) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + i), v);
    const unsigned m = stopMask32<Stops>(v, runs);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  return i;
}

template <bool Stops>
YOMEL_AVX2_TARGET inline std::size_t widenAvx2(const AsciiRuns& runs, const std::uint8_t* p,
                                               std::uint8_t* q, std::size_t n, bool bigEndian) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i low = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
    __m256i high = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
    if (bigEndian) {
      low = _mm256_slli_epi16(low, 8);
      high = _mm256_slli_epi16(high, 8);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 2 * i), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 2 * i + 32), high);
    const unsigned m = stopMask32<Stops>(v, runs);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  return i;
}

template <bool Stops>
YOMEL_AVX2_TARGET inline std::size_t narrowAvx2(const AsciiRuns& runs, const std::uint8_t* p,
                                                std::uint8_t* q, std::size_t n, bool bigEndian) {
  const __m256i notAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i + 32));
    if (bigEndian) {
      a = _mm256_or_si256(_mm256_slli_epi16(a, 8), _mm256_srli_epi16(a, 8));
      b = _mm256_or_si256(_mm256_slli_epi16(b, 8), _mm256_srli_epi16(b, 8));
    }
    // Packing works within each half: the quarters are put back in order.
    const __m256i ascii = _mm256_permute4x64_epi64(
        _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_and_si256(a, notAscii), zero),
                           _mm256_cmpeq_epi16(_mm256_and_si256(b, notAscii), zero)),
        0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + i), bytes);
    const unsigned m =
        ~static_cast<unsigned>(_mm256_movemask_epi8(ascii)) | stopMask32<Stops>(bytes, runs);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  return i;
}
#endif  // YOMEL_AVX2
#endif  // YOMEL_X86_VECTORS

// Whether the eight bytes at p may start a run: none from 0x80 up, and not the first
// stop (ESC, for ISO-2022-JP input, whose kanji are bytes below 0x80 too). Tested
// inline, so that a short run (a line feed and a kanji, a number in Japanese text)
// costs a load and a test; the loop takes it character by character.
YOMEL_ALWAYS_INLINE bool mayStartRun(const AsciiRuns& runs, const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if ((w & kHighs) != 0 || !runs.enabled) return false;
  return !runs.hasStops || zeroBytes(w ^ (kOnes * runs.stops[0])) == 0;
}
}  // namespace ascii_detail

// The ASCII bytes at p copied to q, at most n of them: the number copied. Reads and
// writes at most n bytes. A run shorter than eight bytes is left to the caller.
template <VectorPaths V>
YOMEL_ALWAYS_INLINE std::size_t copyAsciiRun(const AsciiRuns& runs, const std::uint8_t* p,
                                             std::uint8_t* q, std::size_t n) {
  using namespace ascii_detail;
  if (p[0] >= 0x80 || n < 8 || !mayStartRun(runs, p)) return 0;
  std::size_t i = 0;
#if YOMEL_X86_VECTORS
  if (runs.paths != VectorPaths::Scalar) {
#if YOMEL_AVX2
    if constexpr (V == VectorPaths::Avx2) {
      i = runs.hasStops ? copyAvx2<true>(runs, p, q, n) : copyAvx2<false>(runs, p, q, n);
      // A whole block left means that the loop met the run's end.
      if (i + 32 <= n) return i;
    }
#endif
    i += runs.hasStops ? copySse2<true>(runs, p + i, q + i, n - i)
                       : copySse2<false>(runs, p + i, q + i, n - i);
    if (i + 16 <= n) return i;
  }
#endif
  return i + copyWords(runs, p + i, q + i, n - i);
}

// The same, each byte written as a UTF-16 unit in the byte order given (2n bytes at
// most).
template <VectorPaths V>
YOMEL_ALWAYS_INLINE std::size_t widenAsciiRun(const AsciiRuns& runs, const std::uint8_t* p,
                                              std::uint8_t* q, std::size_t n, bool bigEndian) {
  using namespace ascii_detail;
  if (p[0] >= 0x80 || n < 8 || !mayStartRun(runs, p)) return 0;
  std::size_t i = 0;
#if YOMEL_X86_VECTORS
  if (runs.paths != VectorPaths::Scalar) {
#if YOMEL_AVX2
    if constexpr (V == VectorPaths::Avx2) {
      i = runs.hasStops ? widenAvx2<true>(runs, p, q, n, bigEndian)
                        : widenAvx2<false>(runs, p, q, n, bigEndian);
      if (i + 32 <= n) return i;
    }
#endif
    i += runs.hasStops ? widenSse2<true>(runs, p + i, q + 2 * i, n - i, bigEndian)
                       : widenSse2<false>(runs, p + i, q + 2 * i, n - i, bigEndian);
    if (i + 16 <= n) return i;
  }
#endif
  return i + widenWords(runs, p + i, q + 2 * i, n - i, bigEndian);
}

// The UTF-16 units below 0x80 at p (in the byte order given) written to q as bytes,
// at most n of them (2n bytes read): the number written. A run shorter than four
// units is left to the caller.
template <VectorPaths V>
YOMEL_ALWAYS_INLINE std::size_t narrowAsciiRun(const AsciiRuns& runs, const std::uint8_t* p,
                                               std::uint8_t* q, std::size_t n, bool bigEndian) {
  using namespace ascii_detail;
  if (n < 4) return 0;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  // Native order: on a big-endian processor the masks of the two orders change places.
  constexpr bool kLittle = std::endian::native == std::endian::little;
  const std::uint64_t notAscii = bigEndian == kLittle ? 0x80FF80FF80FF80FFu : 0xFF80FF80FF80FF80u;
  if ((w & notAscii) != 0 || !runs.enabled) return 0;
  std::size_t i = 0;
#if YOMEL_X86_VECTORS
  if (runs.paths != VectorPaths::Scalar) {
#if YOMEL_AVX2
    if constexpr (V == VectorPaths::Avx2) {
      i = runs.hasStops ? narrowAvx2<true>(runs, p, q, n, bigEndian)
                        : narrowAvx2<false>(runs, p, q, n, bigEndian);
      if (i + 32 <= n) return i;
    }
#endif
    i += runs.hasStops ? narrowSse2<true>(runs, p + 2 * i, q + i, n - i, bigEndian)
                       : narrowSse2<false>(runs, p + 2 * i, q + i, n - i, bigEndian);
    if (i + 16 <= n) return i;
  }
#endif
  return i + narrowWords(runs, p + 2 * i, q + i, n - i, bigEndian);
}
