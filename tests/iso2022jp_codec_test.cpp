// The ISO-2022-JP codec over Shift_JIS and EUC-JP base tables: escape sequences,
// shift states, kanji mode, the fatal pairs, and the encoder's escape order.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace {

std::string h(const char* hex) { return hexBytes(hex); }
const std::string kBe = hexBytes("FE FF");
const std::string k1978 = "Warning: JIS X 0208-1978 detected\n";

std::string invalid(unsigned unit) { return invalidCharacterWarning(unit); }

class Iso2022Jp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.writeDefinition("sj", miniShiftJisTable() + "0x5C 0x00A5\n0xA4 0x00E4\n");
    dir.writeDefinition("euc", miniEucJpTable());
    dir.writeDefinition("jis-sj", "ISO-2022-JP\nsj\n");
    dir.writeDefinition("jis-euc", "ISO-2022-JP\neuc\n");
    // A base that does not map the line feed.
    dir.writeDefinition("bare", "Shift_JIS\n0x41 0x0041\n");
    dir.writeDefinition("jis-bare", "ISO-2022-JP\nbare\n");
    // A table whose yen sign has a one-byte code.
    dir.writeDefinition("roman", "Shift_JIS\n0x5C 0x00A5\n0x41 0x0041\n");
    dir.writeDefinition("jis-roman", "ISO-2022-JP\nroman\n");
  }
  ProgramDir dir;
};

TEST_F(Iso2022Jp, Decoding) {
  expectCases(
      dir,
      {
          {"kanji then ASCII over Shift_JIS",
           {"jis-sj", "UTF-16BE"},
           h("1B 24 42 30 21 1B 28 42 0D 0A"),
           kBe + h("4E 9C 00 0D 00 0A"),
           "",
           0},
          {"the same over EUC-JP looks up 0xB0A1",
           {"jis-euc", "UTF-16BE"},
           h("1B 24 42 30 21 1B 28 42 0D 0A"),
           kBe + h("4E 9C 00 0D 00 0A"),
           "",
           0},
          {"ESC $ @ decodes like ESC $ B, warning each time",
           {"jis-sj", "UTF-16BE"},
           h("1B 24 40 30 21 1B 28 42 41 1B 24 40 24 22"),
           kBe + h("4E 9C 00 41 30 42"),
           k1978 + k1978,
           0},
          {"ESC ( I skipped whole",
           {"jis-sj", "UTF-16BE"},
           h("1B 28 49 41"),
           kBe + h("00 41"),
           "",
           0},
          {"ESC $ ( D leaves the D",
           {"jis-sj", "UTF-16BE"},
           h("1B 24 28 44"),
           kBe + h("00 44"),
           "",
           0},
          {"unknown first byte after ESC",
           {"jis-sj", "UTF-16BE"},
           h("1B 2E 41 42"),
           kBe + h("00 42"),
           "",
           0},
          {"input ends after ESC", {"jis-sj", "UTF-16BE"}, h("41 1B"), kBe + h("00 41"), "", 0},
          {"input ends after ESC (",
           {"jis-sj", "UTF-16BE"},
           h("41 1B 28"),
           kBe + h("00 41"),
           "",
           0},
          {"lone first byte in kanji mode",
           {"jis-sj", "UTF-16BE"},
           h("1B 24 42 24 22 30"),
           kBe + h("30 42"),
           "",
           0},
          {"CR LF TAB pass in kanji mode",
           {"jis-sj", "UTF-16BE"},
           h("1B 24 42 0A 09 0D 24 22"),
           kBe + h("00 0A 00 09 00 0D 30 42"),
           "",
           0},
          {"8-bit bytes in ASCII mode are their own units",
           {"jis-sj", "UTF-16BE"},
           h("A4 FF"),
           kBe + h("00 A4 00 FF"),
           "",
           0},
          {"JIS-Roman looks bytes up",
           {"jis-sj", "UTF-16BE"},
           h("1B 28 4A A4 5C 41 0A"),
           kBe + h("00 E4 00 A5 00 41 00 0A"),
           "",
           0},
          {"JIS-Roman with an unmapped line feed",
           {"jis-bare", "UTF-16BE"},
           h("1B 28 4A 41 0A"),
           kBe + h("00 41 FF FE"),
           "",
           0},
          {"the mode is kept across lines",
           {"jis-sj", "UTF-16BE"},
           h("1B 24 42 24 22 0A 24 22"),
           kBe + h("30 42 00 0A 30 42"),
           "",
           0},
          {"unmapped pair gives U+FFFE",
           {"jis-sj", "UTF-16BE"},
           h("1B 24 42 25 21"),
           kBe + h("FF FE"),
           "",
           0},
      });
}

TEST_F(Iso2022Jp, PairsWithoutAShiftJisFormEndTheRun) {
  const std::string fatal = "Internal Error in JIS2SJ\n";
  expectCases(
      dir, {
               {"two spaces in kanji mode",
                {"jis-sj", "UTF-16BE"},
                h("41 1B 24 42 24 22 20 20"),
                kBe + h("00 41 30 42"),
                fatal,
                2},
               {"0x7F first byte", {"jis-sj", "UTF-8"}, h("1B 24 42 7F 21"), "", fatal, 2},
               {"odd row with a line feed", {"jis-sj", "UTF-8"}, h("1B 24 42 21 0A"), "", fatal, 2},
               {"1978 mode too", {"jis-sj", "UTF-8"}, h("1B 24 40 20 20"), "", k1978 + fatal, 2},
               // Over an EUC-JP base the pair is only ORed with 0x8080: no error.
               {"EUC-JP base has no such error",
                {"jis-euc", "UTF-16BE"},
                h("1B 24 42 20 20"),
                kBe + h("FF FE"),
                "",
                0},
           });
}

TEST_F(Iso2022Jp, Encoding) {
  expectCases(
      dir,
      {
          {"ASCII, kanji, ASCII",
           {"UTF-16BE", "jis-sj"},
           h("00 61 30 42 00 62"),
           h("61 1B 24 42 24 22 1B 28 42 62"),
           "",
           0},
          {"no reset at the end", {"UTF-16BE", "jis-sj"}, h("30 42"), h("1B 24 42 24 22"), "", 0},
          {"ASCII only has no escapes",
           {"UTF-16BE", "jis-sj"},
           h("00 41 00 0A"),
           h("41 0A"),
           "",
           0},
          {"a line feed after kanji returns to ASCII",
           {"UTF-16BE", "jis-sj"},
           h("4E 9C 00 0A"),
           h("1B 24 42 30 21 1B 28 42 0A"),
           "",
           0},
          {"one escape for consecutive kanji",
           {"UTF-16BE", "jis-sj"},
           h("30 42 30 00"),
           h("1B 24 42 24 22 21 21"),
           "",
           0},
          {"a code below 0x80 uses JIS-Roman",
           {"UTF-16BE", "jis-roman"},
           h("00 A5 00 41"),
           h("1B 28 4A 5C 1B 28 42 41"),
           "",
           0},
          {"half-width katakana over Shift_JIS is invalid",
           {"UTF-16BE", "jis-sj"},
           h("FF 71"),
           "?",
           invalid(0xff71),
           0},
          // Written as a JIS pair it would read back as a control byte and misalign the
          // rest, so it is refused over either base.
          {"half-width katakana over EUC-JP is invalid too",
           {"UTF-16BE", "jis-euc"},
           h("30 42 FF 71 30 42 00 41"),
           h("1B 24 42 24 22 1B 28 42 3F 1B 24 42 24 22 1B 28 42 41"),
           invalid(0xff71),
           0},
          {"three-byte EUC-JP code is invalid",
           {"UTF-16BE", "jis-euc"},
           h("02 D8"),
           "?",
           invalid(0x02d8),
           0},
          {"EUC-JP base kanji", {"UTF-16BE", "jis-euc"}, h("4E 9C"), h("1B 24 42 30 21"), "", 0},
          {"unmapped unit in kanji mode",
           {"UTF-16BE", "jis-sj"},
           h("30 42 30 41"),
           h("1B 24 42 24 22 1B 28 42 3F"),
           invalid(0x3041),
           0},
          {"units below 0x80 never use the table",
           {"UTF-16BE", "jis-bare"},
           h("00 0A 00 7F"),
           h("0A 7F"),
           "",
           0},
      });
}

// A long text decodes its kanji through a table of every pair worked out before the
// conversion: the same units, and the same end at a pair without a Shift_JIS form.
TEST_F(Iso2022Jp, LongTextsGiveTheSameUnitsAndErrors) {
  std::string input = h("1B 24 42");
  std::string expected = kBe;
  for (int i = 0; i < 20000; ++i) {
    input += h("24 22 30 21 0A");
    expected += h("30 42 4E 9C 00 0A");
  }
  for (const char* name : {"jis-sj", "jis-euc"}) {
    SCOPED_TRACE(name);
    const RunResult r = dir.run({name, "UTF-16BE"}, input + h("A4 A2 25 21"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Bit 7 of both bytes is ignored; an unmapped pair gives U+FFFE.
    EXPECT_TRUE(r.out == expected + h("30 42 FF FE")) << "output differs";
  }
  const RunResult bad = dir.run({"jis-sj", "UTF-16BE"}, input + h("20 20 24 22"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "Internal Error in JIS2SJ\n");
  EXPECT_TRUE(bad.out == expected) << "the output before the error is kept";

  // The same when the escape into kanji mode comes right before the pair.
  const std::string ascii(100000, 'a');
  const RunResult afterEscape = dir.run({"jis-sj", "UTF-8"}, ascii + h("1B 24 42 20 20 24 22"));
  EXPECT_EQ(afterEscape.status, 2);
  EXPECT_EQ(afterEscape.err, "Internal Error in JIS2SJ\n");
  EXPECT_TRUE(afterEscape.out == ascii) << "the output before the error is kept";
}

TEST_F(Iso2022Jp, RoundTripOverBothBases) {
  const std::string text = h("00 41 30 42 4E 9C 00 0A 30 00 00 42");
  for (const char* name : {"jis-sj", "jis-euc"}) {
    SCOPED_TRACE(name);
    const RunResult out = dir.run({"UTF-16BE", name}, text);
    ASSERT_EQ(out.status, 0);
    const RunResult back = dir.run({name, "UTF-16BE"}, out.out);
    EXPECT_EQ(toHex(back.out), toHex(kBe + text));
  }
}

}  // namespace
