#!/usr/bin/env python3
"""Writes detect/kanji_levels.cpp: which of U+4E00-U+9FFF are the kanji of JIS X 0208
level 1 (rows 16-47) and level 2 (rows 48-84), read from definitions/x-sjis-cp932.txt.

    tools/gen_kanji_levels.py > detect/kanji_levels.cpp
"""

import pathlib

FIRST, LAST = 0x4E00, 0x9FFF
WORDS = (LAST - FIRST + 1 + 63) // 64


def levels(definition):
    found = {1: [0] * WORDS, 2: [0] * WORDS}
    for line in definition.read_text(encoding="ascii").splitlines():
        fields = line.split()
        if len(fields) < 2 or not fields[0].startswith("0x"):
            continue
        code, unit = int(fields[0], 16), int(fields[1], 16)
        if code < 0x100 or not FIRST <= unit <= LAST:
            continue
        lead, trail = code >> 8, code & 0xFF
        row = (lead - 0x81 if lead <= 0x9F else lead - 0xC1) * 2 + 1 + (trail >= 0x9F)
        level = 1 if 16 <= row <= 47 else 2 if 48 <= row <= 84 else None
        if level:
            found[level][(unit - FIRST) // 64] |= 1 << ((unit - FIRST) % 64)
    return found


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    found = levels(root / "definitions" / "x-sjis-cp932.txt")
    print("// Written by tools/gen_kanji_levels.py from definitions/x-sjis-cp932.txt: the kanji")
    print("// of JIS X 0208 level 1 (rows 16-47) and level 2 (rows 48-84), one bit per unit")
    print("// of U+4E00-U+9FFF.")
    print('#include "detect/kanji_levels.h"')
    print()
    print("namespace {")
    print()
    for level in (1, 2):
        print(f"constexpr std::uint64_t kLevel{level}[{WORDS}] = {{")
        words = found[level]
        for i in range(0, WORDS, 4):
            print("    " + " ".join(f"0x{w:016X}," for w in words[i:i + 4]))
        print("};")
        print()
    print("bool has(const std::uint64_t* bits, char32_t unit) {")
    print("  const std::uint32_t i = unit - kFirstKanji;")
    print("  return bits[i / 64] >> (i % 64) & 1;")
    print("}")
    print()
    print("}  // namespace")
    print()
    print("int kanjiLevel(char32_t unit) {")
    print("  if (unit < kFirstKanji || unit > kLastKanji) return 0;")
    print("  return has(kLevel1, unit) ? 1 : has(kLevel2, unit) ? 2 : 0;")
    print("}")


if __name__ == "__main__":
    main()
