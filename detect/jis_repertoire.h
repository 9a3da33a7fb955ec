// What Japanese text holds, by Unicode value, for the detector's readings of UTF-8 and
// UTF-16: the JIS X 0208 level of a kanji (level 1 holds the common kanji, level 2 the
// rarer ones) and the symbols that Windows-31J can write.
#pragma once

#include <cstdint>

inline constexpr char32_t kFirstKanji = 0x4E00;
inline constexpr char32_t kLastKanji = 0x9FFF;

// 1 or 2; 0 for a unit that is no kanji of JIS X 0208.
int kanjiLevel(char32_t unit);

// Whether a unit of U+2000-U+33FF has a double-byte code in Windows-31J.
bool isJisSymbol(char32_t unit);
