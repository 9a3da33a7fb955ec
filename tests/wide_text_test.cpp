// WideText, findWide and the byte form of texts for messages.
#include "mail/wide_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The vector owns the units, so a pointer taken with data() lasts until the end of the statement
// that made it. Pass it straight into a call and do not keep it for a later line.
std::vector<Unit> w(const char* ascii) { return wideFromAscii(ascii); }

std::string ascii(const WideText& text) { return narrowForMessage(text); }

TEST(WideText, OperationsKeepOneTerminatedText) {
  WideText text;
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.units()[0], 0);

  text.assign(w("abc").data());
  text.append(w("de").data());
  text.appendUnit('f');
  EXPECT_EQ(ascii(text), "abcdef");
  EXPECT_EQ(text.length(), 6u);
  EXPECT_EQ(text.units()[6], 0);

  // U+0000 is dropped: the text never changes for it.
  text.appendUnit(0);
  EXPECT_EQ(ascii(text), "abcdef");
  EXPECT_EQ(text.length(), 6u);

  text.assignPrefix(w("xyz").data(), 2);
  EXPECT_EQ(ascii(text), "xy");
  EXPECT_EQ(text.units()[2], 0);

  // A 0 among the copied units ends the text there.
  const Unit withNul[] = {'p', 0, 'q', 0};
  text.assignPrefix(withNul, 3);
  EXPECT_EQ(text.length(), 1u);
  // The prefix stops at the 0 here as well: one 'p' joins the one already there and 'q' is left
  // out.
  text.appendPrefix(withNul, 3);
  EXPECT_EQ(ascii(text), "pp");

  text.append(w("").data());
  EXPECT_EQ(ascii(text), "pp");
  text.clear();
  EXPECT_TRUE(text.empty());
}

TEST(WideText, SourcesInsideTheTextItself) {
  WideText text;
  text.assign(w("abcd").data());
  // The source lies in the buffer that is about to grow, so its units must survive a reallocation.
  // Units 1 and 2 of "abcd" are "bc".
  text.appendPrefix(text.units() + 1, 2);
  EXPECT_EQ(ascii(text), "abcdbc");
  // The first appended unit lands on the terminator that ends the source, so the source's length
  // has to be settled before copying starts.
  text.append(text.units());
  EXPECT_EQ(ascii(text), "abcdbcabcdbc");
  text.assign(text.units() + 6);
  EXPECT_EQ(ascii(text), "abcdbc");
}

TEST(WideText, SwapAndComparison) {
  WideText a;
  WideText b;
  a.assign(w(".\r\n").data());
  b.assign(w("\n").data());
  a.swap(b);
  EXPECT_TRUE(a.equalsAscii("\n"));
  EXPECT_TRUE(b.equalsAscii(".\r\n"));
  // A matching prefix is not enough in either direction: the lengths must agree too.
  EXPECT_FALSE(b.equalsAscii("."));
  EXPECT_FALSE(b.equalsAscii(".\r\n\n"));
  EXPECT_TRUE(WideText().equalsAscii(""));
}

TEST(WideText, LongTextsBuiltUnitByUnit) {
  WideText text;
  constexpr std::size_t kUnits = 4'000'000;
  for (std::size_t i = 0; i < kUnits; ++i) text.appendUnit(static_cast<Unit>('a' + i % 26));
  ASSERT_EQ(text.length(), kUnits);
  // 3,999,999 leaves remainder 3 when divided by 26, so the last unit is 'd'.
  EXPECT_EQ(text[kUnits - 1], 'a' + (kUnits - 1) % 26);
  EXPECT_EQ(text.units()[kUnits], 0);
}

TEST(FindWide, Positions) {
  struct Row {
    const char* haystack;
    const char* pattern;
    std::ptrdiff_t expected;  // -1: not found
  };
  const Row rows[] = {
      {"charset=euc-jp", "euc-jp", 8},  // ends the haystack exactly
      {"euc-jp", "euc-jp", 0},          // the whole haystack
      {"charset=euc-kr", "euc-jp", -1},
      {"charset=EUC-JP", "euc-jp", -1},  // case counts
      {"euc", "euc-jp", -1},             // shorter than the pattern
      {"", "?B?", -1},
      {"=?a?b?B?x", "?B?", 5},
      {"aaab", "aab", 1},  // a partial match does not skip the real one
      {"?=", "?=", 0},
      {"ab?", "?=", -1},  // ends inside the pattern
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.haystack) + " / " + row.pattern);
    // Both vectors are gone after this statement. The result is an index, not a pointer into them,
    // so it can still be checked below.
    const auto found = findWide(w(row.haystack).data(), w(row.pattern).data());
    if (row.expected < 0) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, static_cast<std::size_t>(row.expected));
    }
  }
}

TEST(NarrowForMessage, AsciiAsIsEverythingElseAsQuestionMark) {
  // The length 8 leaves out the closing 0. Each unit gives one byte: 0x80 and 0xFFFE become one
  // question mark each, while 0x7F and 0x1B pass unchanged.
  const Unit text[] = {'C', 0x3042, '\r', '\n', 0x7F, 0x80, 0xFFFE, 0x1B, 0};
  EXPECT_EQ(narrowForMessage(text, 8), std::string("C?\r\n\x7F??\x1B"));
}

}  // namespace
