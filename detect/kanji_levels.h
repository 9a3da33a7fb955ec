// The JIS X 0208 level of a kanji by its Unicode value, for the detector's readings of
// UTF-8 and UTF-16: level 1 holds the common kanji, level 2 the rarer ones.
#pragma once

#include <cstdint>

inline constexpr char32_t kFirstKanji = 0x4E00;
inline constexpr char32_t kLastKanji = 0x9FFF;

// 1 or 2; 0 for a unit that is no kanji of JIS X 0208.
int kanjiLevel(char32_t unit);
