// Fixed arithmetic between JIS X 0208 row/cell pairs and Shift_JIS codes.
#pragma once

#include <cstdint>

#include "base/encoding_kind.h"
#include "base/fatal.h"

// A JIS pair (first byte in bits 8-15, second in bits 0-7; bit 7 of each ignored)
// to its Shift_JIS code. A pair with no Shift_JIS form ends the run.
// Whether a JIS pair has a Shift_JIS form: rows 1-94, and on odd rows cells 1-94
// (even rows take any cell).
inline bool hasShiftJisForm(std::int32_t pair) {
  const int row = ((pair >> 8) & 0x7F) - 0x20;
  const int cell = (pair & 0x7F) - 0x20;
  return static_cast<unsigned>(row - 1) <= 93u &&
         ((row & 1) == 0 || static_cast<unsigned>(cell - 1) <= 93u);
}

[[noreturn]] inline void noShiftJisForm() {
  yomel::fatalProblem(yomel::Problem::Input, "Internal Error in JIS2SJ\n");
}

YOMEL_ALWAYS_INLINE std::int32_t jisToShiftJis(std::int32_t pair) {
  const int row = ((pair >> 8) & 0x7F) - 0x20;
  const int cell = (pair & 0x7F) - 0x20;
  const bool oddRow = (row & 1) != 0;
  if (!hasShiftJisForm(pair)) noShiftJisForm();
  // Written as selections rather than branches: the row's parity follows the text
  // and would be mispredicted half the time.
  const int lead = (row - 1) / 2 + (row <= 62 ? 0x81 : 0xC1);
  const int oddTrail = cell + (cell <= 63 ? 0x3F : 0x40);
  const int trail = oddRow ? oddTrail : cell + 0x9E;
  return lead << 8 | trail;
}

// A Shift_JIS code (lead in bits 8-15, trail in bits 0-7; higher bits ignored) to
// the two JIS bytes, first byte in bits 8-15. Codes outside the JIS X 0208 rows
// are computed the same way, without a test.
YOMEL_ALWAYS_INLINE std::uint16_t shiftJisToJis(std::int32_t code) {
  const int s1 = (code >> 8) & 0xFF;
  const int s2 = code & 0xFF;
  const int base = s1 < 0xA0 ? 0x70 : 0xB0;
  const int j1 = 2 * (s1 - base) - (s2 < 0x9F ? 1 : 0);
  const int j2 = s2 <= 0x7F ? s2 - 0x1F : s2 <= 0x9E ? s2 - 0x20 : s2 - 0x7E;
  // Computed as a signed number: a negative second byte borrows from the first.
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(j1 * 256 + j2));
}

// The JIS pair that the ISO-2022-JP decoder reads back as the Shift_JIS or EUC-JP
// code, both bytes in 0x21-0x7E: a Shift_JIS code of rows 1-94 (lead 0x81-0x9F or
// 0xE0-0xEF, trail 0x40-0xFC but 0x7F), or an EUC-JP code of two bytes in 0xA1-0xFE.
// 0 for a code that has none: one byte, three bytes, the half-width katakana, and
// over Shift_JIS the rows past 94 (the user-defined area 0xF040-0xF9FC, the IBM
// extensions 0xFA40-0xFC4B).
inline std::uint16_t jisPairOfCode(std::int32_t code, bool shiftJis) {
  const auto inRange = [](unsigned b, unsigned low, unsigned high) {
    return b - low <= high - low;
  };
  const unsigned lead = static_cast<std::uint32_t>(code) >> 8;  // beyond 0xFF above 0xFFFF
  const unsigned trail = static_cast<std::uint32_t>(code) & 0xFF;
  if (shiftJis) {
    const bool rows = inRange(lead, 0x81, 0x9F) || inRange(lead, 0xE0, 0xEF);
    return rows && inRange(trail, 0x40, 0xFC) && trail != 0x7F ? shiftJisToJis(code) : 0;
  }
  return inRange(lead, 0xA1, 0xFE) && inRange(trail, 0xA1, 0xFE)
             ? static_cast<std::uint16_t>(code & 0x7F7F)
             : 0;
}
