// The arithmetic between JIS X 0208 pairs and Shift_JIS codes.
#include "codecs/jis_arithmetic.h"

#include <gtest/gtest.h>

#include "support/run_end.h"

namespace {

struct Worked {
  std::int32_t shiftJis;
  std::uint16_t jis;
};

// Shift_JIS codes and the JIS bytes written for them after ESC $ B.
constexpr Worked kWorked[] = {
    {0x8140, 0x2121}, {0x829F, 0x2421}, {0x82A0, 0x2422}, {0x889F, 0x3021}, {0x9FFC, 0x5E7E},
    {0xE040, 0x5F21}, {0xEAA4, 0x7426}, {0xEFFC, 0x7E7E}, {0xF040, 0x7F21}, {0xFA40, 0x9321},
};

TEST(JisArithmetic, WorkedValues) {
  for (const Worked& w : kWorked) {
    SCOPED_TRACE(w.shiftJis);
    EXPECT_EQ(shiftJisToJis(w.shiftJis), w.jis);
    if (w.jis <= 0x7E7E) {
      EXPECT_EQ(jisToShiftJis(w.jis), w.shiftJis);
    }
  }
}

TEST(JisArithmetic, EveryRowAndCellRoundTrips) {
  for (int row = 1; row <= 94; ++row) {
    for (int cell = 1; cell <= 94; ++cell) {
      const std::int32_t pair = (row + 0x20) << 8 | (cell + 0x20);
      const std::int32_t sjis = jisToShiftJis(pair);
      const int lead = sjis >> 8;
      const int trail = sjis & 0xFF;
      ASSERT_TRUE((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF)) << pair;
      ASSERT_TRUE((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) << pair;
      ASSERT_EQ(shiftJisToJis(sjis), pair);
      // Bit 7 of both bytes is ignored.
      ASSERT_EQ(jisToShiftJis(pair | 0x8080), sjis);
    }
  }
}

TEST(JisArithmetic, HigherBitsOfTheCodeAreIgnoredAndSmallTrailsBorrow) {
  EXPECT_EQ(shiftJisToJis(0x7F8140), 0x2121);
  // A trail byte below 0x1F gives a negative second byte that borrows from the first.
  EXPECT_EQ(shiftJisToJis(0x8100),
            static_cast<std::uint16_t>((2 * (0x81 - 0x70) - 1) * 256 - 0x1F));
}

TEST(JisArithmeticDeathTest, PairsWithoutAShiftJisFormEndTheRun) {
  const std::int32_t pairs[] = {
      0x2020,  // row 0 (a space)
      0x7F21,  // row 95
      0x2120,  // odd row, cell 0
      0x217F,  // odd row, cell 95
      0x210A,  // odd row, a line feed as second byte
      0xA0A1,  // row 0 with bit 7 set
  };
  for (std::int32_t pair : pairs) {
    SCOPED_TRACE(pair);
    EXPECT_EXIT(endsAsProgram([&] { jisToShiftJis(pair); }), ::testing::ExitedWithCode(2),
                "^Internal Error in JIS2SJ\n$");
  }
}

TEST(JisArithmetic, EvenRowsDoNotTestTheCell) {
  EXPECT_EQ(jisToShiftJis(0x2200), 0x817E);  // any second byte gives a trail 0x7E-0xFD
  EXPECT_EQ(jisToShiftJis(0x2220), 0x819E);
  EXPECT_EQ(jisToShiftJis(0x227F), 0x81FD);
}

}  // namespace
