// Eight two-byte codes at once, where the processor has AVX2: the kanji and kana of
// Japanese text come in long runs of pairs, and one gather of their packed bytes with
// one store replaces eight lookups, tests and stores. Each kernel takes the eight
// characters only where the one-character loop would take all eight the same way and
// each gives a whole entry of the same length, and writes nothing otherwise; the
// caller then goes on character by character, so the output is the same bytes.
#pragma once

#include <cstdint>

#include "base/simd.h"

// How the first byte of a pair is told from a single byte, for the direct loops.
enum class PairForm {
  None,      // no vector loop (a lead-byte rule known only at run time)
  ShiftJis,  // 0x81-0x9F and 0xE0-0xFC
  EucJp,     // 0xA1-0xFE (0x8E and 0x8F, which begin kana and three-byte codes, are left)
  Jis,       // a kanji mode of ISO-2022-JP: any byte from 0x20 up, each byte's low 7 bits
};

#if YOMEL_AVX2

// The result of a kernel that wrote its eight characters.
inline constexpr unsigned kEightWritten = 16;

namespace pair_runs_detail {
// Sixteen bytes' mask of the first bytes that begin a pair in this form.
template <PairForm Form>
YOMEL_AVX2_TARGET inline unsigned leadMask(__m128i v) {
  if constexpr (Form == PairForm::ShiftJis) {
    // Flipping bit 5 makes the two ranges one: 0xA1-0xDC.
    const __m128i d =
        _mm_sub_epi8(_mm_xor_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(0xA1)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(0x3B)), d)));
  } else if constexpr (Form == PairForm::EucJp) {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(0xA1)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(0x5D)), d)));
  } else {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x20)), v)));
  }
}

// The index of each pair in its table, as eight 32-bit lanes.
template <PairForm Form>
YOMEL_AVX2_TARGET inline __m256i pairIndices(__m128i v) {
  if constexpr (Form == PairForm::Jis) {
    // (first & 0x7F) << 7 | (second & 0x7F), the index of TableView::jisUtf8.
    const __m128i first = _mm_and_si128(v, _mm_set1_epi16(0x7F));
    const __m128i second = _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x7F));
    return _mm256_cvtepu16_epi32(_mm_or_si128(_mm_slli_epi16(first, 7), second));
  } else {
    // first << 8 | second: the code.
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    return _mm256_cvtepu16_epi32(_mm_shuffle_epi8(v, swap));
  }
}
}  // namespace pair_runs_detail

// The eight characters at p, when they are eight pairs whose UTF-8 in the packed
// table utf8 (ByteWriter::putPacked's form) is three bytes each: their 24 bytes at q
// (the stores reach 28 bytes) and kEightWritten. Otherwise nothing is written, and
// the result is how many of the characters, from the first, begin with a lead byte
// (8 when all do but an entry differs).
template <PairForm Form>
YOMEL_AVX2_TARGET inline unsigned eightPairsToUtf8(const std::uint8_t* p, const std::uint32_t* utf8,
                                                   std::uint8_t* q) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned leads = pair_runs_detail::leadMask<Form>(v) | 0xAAAAu;
  if (leads != 0xFFFFu) return static_cast<unsigned>(__builtin_ctz(~leads)) / 2;
  const __m256i entries = _mm256_i32gather_epi32(reinterpret_cast<const int*>(utf8),
                                                 pair_runs_detail::pairIndices<Form>(v), 4);
  const __m256i lengths =
      _mm256_and_si256(entries, _mm256_set1_epi32(static_cast<int>(0xFF000000)));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(lengths, _mm256_set1_epi32(3 << 24))) != -1) return 8;
  const __m256i bytes = _mm256_shuffle_epi8(
      entries, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 12), _mm256_extracti128_si256(bytes, 1));
  return kEightWritten;
}

// Eight units whose packed bytes (ByteWriter::putPacked's form) in packed all have the
// top byte top, which holds their length of two: their 16 bytes at q and true.
// Otherwise nothing is written.
YOMEL_AVX2_TARGET inline bool eightUnitsAsPairs(__m128i units, const std::uint32_t* packed,
                                                unsigned top, std::uint8_t* q) {
  const __m256i entries =
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(packed), _mm256_cvtepu16_epi32(units), 4);
  const __m256i tops = _mm256_srli_epi32(entries, 24);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(tops, _mm256_set1_epi32(static_cast<int>(top)))) !=
      -1)
    return false;
  // The two bytes of each lane, each half's eight in its low quadword, then those two.
  const __m256i bytes = _mm256_shuffle_epi8(
      entries, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4,
                                5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                   _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
  return true;
}
#endif
