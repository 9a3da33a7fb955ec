// The table-driven Shift_JIS and EUC-JP codecs through the whole program, with
// small fixture definition files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

#include "codecs/euc_jp.h"
#include "codecs/shift_jis.h"
#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace {

// Runs conversions through the table-driven codecs and checks the output bytes, the warnings and
// the exit status. SetUp writes small definition files into the fixture's program folder, and each
// case names its input and output by those files or by UTF-16BE, so one direction is tested
// against plain units. The round-trip test builds larger tables and feeds the output of its first
// run to a second. The boundary test at the end needs no program folder and asks the codec classes
// directly.
std::string h(const char* hex) { return hexBytes(hex); }
// UTF-16BE output begins with this byte-order mark, so every expected decoding has it in front.
// Most UTF-16BE inputs below leave it out.
const std::string kBe = hexBytes("FE FF");

std::string invalid(unsigned unit) { return invalidCharacterWarning(unit); }

// Google Test makes a new fixture object for each test, so SetUp runs again before each one, and a
// test may add definitions of its own to dir.
class TableCodecs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.writeDefinition("sj", miniShiftJisTable());
    dir.writeDefinition("euc", miniEucJpTable());
    // No line feed mapped: every line feed decodes to U+FFFE.
    dir.writeDefinition("nolf", "Shift_JIS\n0x41 0x41\n");
    // A one-byte 8-bit code, which the EUC-JP encoder refuses and Shift_JIS writes.
    dir.writeDefinition("eightbit", "EUC-JP\n0xB1 0xFF71\n0x41 0x41\n");
    // A three-byte code in a Shift_JIS table: only its low 16 bits are written.
    dir.writeDefinition("sjhigh", "Shift_JIS\n0x8F8140 0x3000\n");
  }
  ProgramDir dir;
};

// A lead byte takes the next byte whatever it is: in 82 0A the line feed is swallowed as a trail
// byte, one U+FFFE comes out, and the summary's last argument stays 0. In "nolf" the 0A stands
// alone and makes it 1. A lead byte with nothing after it gives no output and no warning.
TEST_F(TableCodecs, ShiftJisDecoding) {
  expectCases(
      dir,
      {
          {"ascii, kana and kanji",
           {"sj", "UTF-16BE"},
           h("41 82 A0 B1 88 9F 81 40"),
           kBe + h("00 41 30 42 FF 71 4E 9C 30 00"),
           "",
           0},
          {"lone lead byte at the end", {"sj", "UTF-16BE"}, h("41 82"), kBe + h("00 41"), "", 0},
          {"0x82 0x0A is one character",
           {"sj", "UTF-16BE"},
           h("82 0A 41"),
           kBe + h("FF FE 00 41"),
           unmappedSummary(1, "sj", 0),
           0},
          {"0x80 and 0xFF are one-byte codes",
           {"sj", "UTF-16BE"},
           h("80 FF A0 FD"),
           kBe + h("FF FE FF FE FF FE FF FE"),
           unmappedSummary(4, "sj", 0),
           0},
          {"an unmapped line feed",
           {"nolf", "UTF-16BE"},
           h("41 0A"),
           kBe + h("00 41 FF FE"),
           unmappedSummary(1, "nolf", 1),
           0},
          {"unmapped code to Shift_JIS output",
           {"sj", "sj"},
           h("82 0A"),
           "?",
           invalid(0xfffe) + unmappedSummary(1, "sj", 0),
           0},
      });
}

// 0x8F takes two more bytes, while 0x8E and the other lead bytes take one. FF FF therefore gives a
// single U+FFFE, not two. A character cut off by the end of the input is dropped without a
// warning.
TEST_F(TableCodecs, EucJpDecoding) {
  expectCases(dir, {
                       {"two-byte, 8E and 8F codes",
                        {"euc", "UTF-16BE"},
                        h("A4 A2 8E B1 8F A2 AF 41"),
                        kBe + h("30 42 FF 71 02 D8 00 41"),
                        "",
                        0},
                       {"ends after 8F and one byte",
                        {"euc", "UTF-16BE"},
                        h("41 8F A2"),
                        kBe + h("00 41"),
                        "",
                        0},
                       {"ends after A4", {"euc", "UTF-16BE"}, h("41 A4"), kBe + h("00 41"), "", 0},
                       {"trail bytes are not tested",
                        {"euc", "UTF-16BE"},
                        h("A4 0A 41"),
                        kBe + h("FF FE 00 41"),
                        unmappedSummary(1, "euc", 0),
                        0},
                       {"0xFF is data",
                        {"euc", "UTF-16BE"},
                        h("FF FF"),
                        kBe + h("FF FE"),
                        unmappedSummary(1, "euc", 0),
                        0},
                   });
}

// A unit that cannot be written becomes "?" with a warning, and the run goes on and ends with
// status 0. In the last case both sides report: 82 0A decodes to U+FFFE, which the output table
// has no code for, so the encoder's warning comes before the decoder's summary.
TEST_F(TableCodecs, Encoding) {
  expectCases(
      dir,
      {
          {"Shift_JIS one and two bytes",
           {"UTF-16BE", "sj"},
           h("00 41 30 42 FF 71 4E 9C"),
           h("41 82 A0 B1 88 9F"),
           "",
           0},
          {"EUC-JP two and three bytes and 8E",
           {"UTF-16BE", "euc"},
           h("30 42 02 D8 FF 71 00 41"),
           h("A4 A2 8F A2 AF 8E B1 41"),
           "",
           0},
          {"unmapped unit to Shift_JIS",
           {"UTF-16BE", "sj"},
           h("30 41 00 41"),
           "?A",
           invalid(0x3041),
           0},
          {"unmapped unit to EUC-JP", {"UTF-16BE", "euc"}, h("30 41"), "?", invalid(0x3041), 0},
          {"EUC-JP refuses a one-byte 8-bit code",
           {"UTF-16BE", "eightbit"},
           h("FF 71 00 41"),
           "?A",
           invalid(0xff71),
           0},
          {"three-byte code in a Shift_JIS table writes its low bits",
           {"UTF-16BE", "sjhigh"},
           h("30 00"),
           h("81 40"),
           "",
           0},
          {"a leading U+FEFF is dropped before the table",
           {"UTF-16BE", "sj"},
           h("FE FF 00 41"),
           "A",
           "",
           0},
          {"U+FFFE from an unmapped code",
           {"sj", "euc"},
           h("82 0A"),
           "?",
           invalid(0xfffe) + unmappedSummary(1, "sj", 0),
           0},
      });
  // The same table read as Shift_JIS writes the 8-bit byte itself.
  dir.writeDefinition("eightbit-sj", "Shift_JIS\n0xB1 0xFF71\n");
  expectCase(dir, {"Shift_JIS writes it", {"UTF-16BE", "eightbit-sj"}, h("FF 71"), h("B1"), "", 0});
}

// Every code of a fixture table goes to UTF-16BE and back to its own bytes, when it
// is the first code listed for its unit.
TEST_F(TableCodecs, FixtureTablesRoundTrip) {
  // Each mapping line is added together with the raw bytes of its code, so the input holds every
  // code of its table once. Keep the two in step when changing a loop.
  std::string sj = "Shift_JIS\n";
  std::string sjInput;
  std::string eu = "EUC-JP\n";
  std::string euInput;
  char line[40];
  // The counter runs on through all the loops, so no two codes share a unit; a shared one would
  // encode to its first code and break the round trip. The Shift_JIS pairs take 6 * 188 = 1128
  // units, so the EUC-JP codes start at 0x5268, and the last unit used is 0x5CEE, well below the
  // surrogates.
  unsigned unit = 0x4E00;
  // Lead bytes from both Shift_JIS ranges, 0x81 to 0x9F and 0xE0 to 0xFC, with the ends of each.
  for (int lead : {0x81, 0x88, 0x9F, 0xE0, 0xEF, 0xFC}) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      // 0x7F is no Shift_JIS trail byte.
      if (trail == 0x7F) continue;
      std::snprintf(line, sizeof line, "0x%02X%02X 0x%04X\n", lead, trail, unit++);
      sj += line;
      sjInput += static_cast<char>(lead);
      sjInput += static_cast<char>(trail);
    }
  }
  for (int b = 0x20; b < 0x7F; ++b) {
    std::snprintf(line, sizeof line, "0x%02X 0x%04X\n", b, b);
    sj += line;
    eu += line;
    sjInput += static_cast<char>(b);
    euInput += static_cast<char>(b);
  }
  // Steps of 7 give 14 first bytes, 0xA1 to 0xFC. Each pair is listed with and without 0x8F under
  // different units, so 0xA1A1 and 0x8FA1A1, equal in their low 16 bits, must stay apart in both
  // directions.
  for (int b1 = 0xA1; b1 <= 0xFE; b1 += 7) {
    for (int b2 = 0xA1; b2 <= 0xFE; ++b2) {
      std::snprintf(line, sizeof line, "0x%02X%02X 0x%04X\n", b1, b2, unit++);
      eu += line;
      euInput += static_cast<char>(b1);
      euInput += static_cast<char>(b2);
      std::snprintf(line, sizeof line, "0x8F%02X%02X 0x%04X\n", b1, b2, unit++);
      eu += line;
      // h gives a std::string, so each + appends a byte; adding the chars alone would be integer
      // arithmetic.
      euInput += h("8F") + static_cast<char>(b1) + static_cast<char>(b2);
    }
  }
  for (int b = 0xA1; b <= 0xDF; ++b) {
    std::snprintf(line, sizeof line, "0x8E%02X 0x%04X\n", b, unit++);
    eu += line;
    euInput += h("8E") + static_cast<char>(b);
  }
  dir.writeDefinition("rt-sj", sj);
  dir.writeDefinition("rt-euc", eu);
  for (const auto& [name, input] : {std::pair{"rt-sj", sjInput}, std::pair{"rt-euc", euInput}}) {
    SCOPED_TRACE(name);
    const RunResult there = dir.run({name, "UTF-16BE"}, input);
    ASSERT_EQ(there.status, 0);
    // The first run's output starts with FE FF, which this run drops, so the result can be
    // compared with the input as it is.
    const RunResult back = dir.run({"UTF-16BE", name}, there.out);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.err, "");
    EXPECT_TRUE(back.out == input) << "round trip differs for " << name;
  }
}

// 0x8160 and 0x81AA both stand for U+301C. Decoding keeps both, but encoding has one code for the
// unit, so 81 60 81 AA comes back as 81 60 81 60.
TEST_F(TableCodecs, LaterCodesForAUnitDecodeButEncodeToTheFirst) {
  dir.writeDefinition("dup", "Shift_JIS\n0x8160 0x301C\n0x81AA 0x301C\n");
  expectCases(
      dir,
      {
          {"both decode", {"dup", "UTF-16BE"}, h("81 60 81 AA"), kBe + h("30 1C 30 1C"), "", 0},
          {"the first line wins", {"dup", "dup"}, h("81 60 81 AA"), h("81 60 81 60"), "", 0},
      });
}

// Where a character ends, by each family's byte rule: input fed in pieces waits for
// the rest of a character that the end of a piece cuts.
TEST(TableCodecBoundaries, AWholeCharacterIsOneByTheFamilysLeadBytes) {
  struct Case {
    const char* what;
    std::string_view bytes;
    bool shiftJis;
    bool eucJp;
  };
  // The families part on two rows: 0xB1 is a character in Shift_JIS but a lead byte in EUC-JP, and
  // 8F A1 is a full pair in Shift_JIS but two bytes of three in EUC-JP.
  const Case cases[] = {
      {"nothing", "", false, false},
      {"ASCII", "A", true, true},
      {"a lead byte of both", "\x81", false, false},
      {"a pair", "\x81\x40", true, true},
      {"a half-width katakana byte", "\xB1", true, false},
      {"0x8E and its byte", "\x8E\xB1", true, true},
      {"0x8F and one byte", "\x8F\xA1", true, false},
      {"0x8F and two bytes", "\x8F\xA1\xA1", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(ShiftJisCodec::hasWholeCharacter(p, c.bytes.size(), JisMode::Ascii), c.shiftJis);
    EXPECT_EQ(EucJpCodec::hasWholeCharacter(p, c.bytes.size(), JisMode::Ascii), c.eucJp);
  }
}

}  // namespace
