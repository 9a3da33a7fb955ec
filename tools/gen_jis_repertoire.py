#!/usr/bin/env python3
"""Writes detect/jis_repertoire.cpp from definitions/x-sjis-cp932.txt: which of
U+4E00-U+9FFF are the kanji of JIS X 0208 level 1 (rows 16-47) and level 2 (rows
48-84), and which of U+2000-U+33FF (punctuation, letterlike forms, arrows, mathematical
and technical symbols, enclosed numbers, box drawing, shapes, CJK compatibility) have
a double-byte code in Windows-31J.

    tools/gen_jis_repertoire.py > detect/jis_repertoire.cpp
"""

import pathlib

RANGES = {"kLevel1": (0x4E00, 0x9FFF), "kLevel2": (0x4E00, 0x9FFF), "kSymbols": (0x2000, 0x33FF)}


def bitmaps(definition):
    found = {name: [0] * ((last - first + 64) // 64) for name, (first, last) in RANGES.items()}
    for line in definition.read_text(encoding="ascii").splitlines():
        fields = line.split()
        if len(fields) < 2 or not fields[0].startswith("0x"):
            continue
        code, unit = int(fields[0], 16), int(fields[1], 16)
        if code < 0x100:
            continue
        lead, trail = code >> 8, code & 0xFF
        row = (lead - 0x81 if lead <= 0x9F else lead - 0xC1) * 2 + 1 + (trail >= 0x9F)
        name = ("kLevel1" if 16 <= row <= 47 else "kLevel2" if 48 <= row <= 84 else None)
        if not (0x4E00 <= unit <= 0x9FFF):
            name = "kSymbols"
        first, last = RANGES.get(name, (1, 0))
        if first <= unit <= last:
            found[name][(unit - first) // 64] |= 1 << ((unit - first) % 64)
    return found


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    found = bitmaps(root / "definitions" / "x-sjis-cp932.txt")
    print("// Written by tools/gen_jis_repertoire.py from definitions/x-sjis-cp932.txt, one bit")
    print("// per unit: the kanji of JIS X 0208 level 1 (rows 16-47) and level 2 (rows 48-84)")
    print("// in U+4E00-U+9FFF, and the symbols of U+2000-U+33FF that Windows-31J has.")
    print('#include "detect/jis_repertoire.h"')
    print()
    print("namespace {")
    print()
    for name, words in found.items():
        print(f"constexpr std::uint64_t {name}[{len(words)}] = {{")
        for i in range(0, len(words), 4):
            print("    " + " ".join(f"0x{w:016X}," for w in words[i:i + 4]))
        print("};")
        print()
    print("bool has(const std::uint64_t* bits, char32_t first, char32_t unit) {")
    print("  const std::uint32_t i = unit - first;")
    print("  return bits[i / 64] >> (i % 64) & 1;")
    print("}")
    print()
    print("}  // namespace")
    print()
    print("int kanjiLevel(char32_t unit) {")
    print("  if (unit < kFirstKanji || unit > kLastKanji) return 0;")
    print("  return has(kLevel1, kFirstKanji, unit) ? 1 : has(kLevel2, kFirstKanji, unit) ? 2 : 0;")
    print("}")
    print()
    print("bool isJisSymbol(char32_t unit) {")
    print("  return unit >= 0x2000 && unit <= 0x33FF && has(kSymbols, 0x2000, unit);")
    print("}")


if __name__ == "__main__":
    main()
