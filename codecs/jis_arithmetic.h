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

// JIS X 0213 plane 2 in Shift_JIS-2004: rows 1, 3, 4, 5, 8, 12-15 and 78-94 take the
// lead bytes 0xF0-0xFC, two rows a lead (the first on the low trail bytes 0x40-0x9E,
// the second on the high ones 0x9F-0xFC), rows 1 and 8 sharing 0xF0 and 15 and 78 0xF4.
// The Shift_JIS code of a plane-2 pair, or -1 for a row that plane 2 does not use.
inline std::int32_t plane2ToShiftJis(std::int32_t pair) {
  const int row = ((pair >> 8) & 0x7F) - 0x20;
  const int cell = (pair & 0x7F) - 0x20;
  if (cell < 1 || cell > 94) return -1;
  int lead = 0;
  bool high = false;
  switch (row) {
    case 1:
      lead = 0xF0;
      break;
    case 8:
      lead = 0xF0;
      high = true;
      break;
    case 3:
      lead = 0xF1;
      break;
    case 4:
      lead = 0xF1;
      high = true;
      break;
    case 5:
      lead = 0xF2;
      break;
    case 12:
      lead = 0xF2;
      high = true;
      break;
    case 13:
      lead = 0xF3;
      break;
    case 14:
      lead = 0xF3;
      high = true;
      break;
    case 15:
      lead = 0xF4;
      break;
    default:
      if (row < 78 || row > 94) return -1;
      lead = 0xF4 + (row - 77) / 2;
      high = (row & 1) == 0;
  }
  const int trail = high ? cell + 0x9E : cell + (cell <= 63 ? 0x3F : 0x40);
  return lead << 8 | trail;
}

// The plane-2 pair of a Shift_JIS-2004 code with a lead byte 0xF0-0xFC, or 0.
inline std::uint16_t shiftJisToPlane2(std::int32_t code) {
  const int lead = (code >> 8) & 0xFF;
  const int trail = code & 0xFF;
  if (lead < 0xF0 || lead > 0xFC || trail < 0x40 || trail == 0x7F || trail > 0xFC) return 0;
  const bool high = trail >= 0x9F;
  const int cell = high ? trail - 0x9E : trail - (trail <= 0x7E ? 0x3F : 0x40);
  static constexpr int kLowRows[] = {1, 3, 5, 13, 15};
  static constexpr int kHighRows[] = {8, 4, 12, 14, 78};
  const int row = lead <= 0xF4 ? (high ? kHighRows : kLowRows)[lead - 0xF0]
                               : 79 + 2 * (lead - 0xF5) + (high ? 1 : 0);
  return static_cast<std::uint16_t>((row + 0x20) << 8 | (cell + 0x20));
}

// Whether a JIS X 0208 character stands at the row and cell of a plane-1 pair of JIS
// X 0213 (which holds all of them at the same places).
inline bool isJisX0208Pair(std::uint16_t pair) {
  const int row = (pair >> 8) - 0x20;
  const int cell = (pair & 0xFF) - 0x20;
  const auto in = [cell](int low, int high) { return cell >= low && cell <= high; };
  switch (row) {
    case 1:
      return in(1, 94);
    case 2:
      return in(1, 14) || in(26, 33) || in(42, 48) || in(60, 74) || in(82, 89) || cell == 94;
    case 3:
      return in(16, 25) || in(33, 58) || in(65, 90);
    case 4:
      return in(1, 83);
    case 5:
      return in(1, 86);
    case 6:
      return in(1, 24) || in(33, 56);
    case 7:
      return in(1, 33) || in(49, 81);
    case 8:
      return in(1, 32);
    case 47:
      return in(1, 51);
    case 84:
      return in(1, 6);
    default:
      return (row >= 16 && row <= 83) && in(1, 94);
  }
}
