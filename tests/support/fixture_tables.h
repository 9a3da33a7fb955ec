// Small definition files for the tests.
#pragma once

#include <cstdio>
#include <string>

// Mapping lines for every byte 0x00-0x7F to the same unit.
inline std::string asciiMappingLines() {
  std::string lines;
  char line[32];
  for (int b = 0; b < 0x80; ++b) {
    std::snprintf(line, sizeof line, "0x%02X 0x%04X\n", b, b);
    lines += line;
  }
  return lines;
}

// A Shift_JIS table: ASCII, ideographic space, hiragana A, the kanji 0x889F, a
// half-width katakana, and 0x5C/0x815F for the yen/backslash question.
inline std::string miniShiftJisTable() {
  return "Shift_JIS\n" + asciiMappingLines() +
         "0x8140 0x3000\n"
         "0x82A0 0x3042\n"
         "0x889F 0x4E9C\n"
         "0xB1 0xFF71\n"
         "0x818F 0x00A5\n";
}

// The same characters in an EUC-JP table, plus a three-byte code.
inline std::string miniEucJpTable() {
  return "EUC-JP\n" + asciiMappingLines() +
         "0xA1A1 0x3000\n"
         "0xA4A2 0x3042\n"
         "0xB0A1 0x4E9C\n"
         "0x8EB1 0xFF71\n"
         "0xA1EF 0x00A5\n"
         "0x8FA2AF 0x02D8\n";
}
