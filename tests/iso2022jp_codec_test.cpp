// The ISO-2022-JP codec over Shift_JIS and EUC-JP base tables: escape sequences,
// shift states, kanji mode, the katakana mode, the fatal pairs, the encoder's escape
// order and the codes it takes for units whose own code has no JIS pair.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "codecs/iso2022jp.h"
#include "codecs/jis_arithmetic.h"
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
    dir.writeDefinition(
        "sj", miniShiftJisTable() + "0x5C 0x00A5\n0xA4 0x00E4\n0xA1 0xFF61\n0xDF 0xFF9F\n");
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
          {"ESC ( I reads katakana (0x41 is 0xC1, unmapped here)",
           {"jis-sj", "UTF-16BE"},
           h("1B 28 49 41"),
           kBe + h("FF FE"),
           unmappedSummary(1, "jis-sj", 3),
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
           unmappedSummary(1, "jis-bare", 4),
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
           unmappedSummary(1, "jis-sj", 3),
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
                unmappedSummary(1, "jis-euc", 3),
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
          {"kanji at the end returns to ASCII",
           {"UTF-16BE", "jis-sj"},
           h("30 42"),
           h("1B 24 42 24 22 1B 28 42"),
           "",
           0},
          {"JIS-Roman at the end returns to ASCII",
           {"UTF-16BE", "jis-roman"},
           h("00 41 00 A5"),
           h("41 1B 28 4A 5C 1B 28 42"),
           "",
           0},
          {"an empty input gives no escape sequence at all", {"UTF-16BE", "jis-sj"}, "", "", "", 0},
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
           h("1B 24 42 24 22 21 21 1B 28 42"),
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
          // Written as a JIS pair it would read back as a control byte and misalign
          // the rest, so it is refused over either base.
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
          {"EUC-JP base kanji",
           {"UTF-16BE", "jis-euc"},
           h("4E 9C"),
           h("1B 24 42 30 21 1B 28 42"),
           "",
           0},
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

// ESC ( I reads JIS X 0201 katakana, as mobile mail writes it: 0x21-0x5F are the
// half-width katakana through the base table, other bytes are read as in ASCII.
TEST_F(Iso2022Jp, KatakanaMode) {
  expectCases(dir, {
                       {"over Shift_JIS 0x31 is 0xB1",
                        {"jis-sj", "UTF-16BE"},
                        h("1B 28 49 31 1B 28 42 31"),
                        kBe + h("FF 71 00 31"),
                        "",
                        0},
                       {"over EUC-JP 0x31 is 0x8EB1",
                        {"jis-euc", "UTF-16BE"},
                        h("1B 28 49 31 1B 28 42 31"),
                        kBe + h("FF 71 00 31"),
                        "",
                        0},
                       {"0x21 and 0x5F are the ends of the range",
                        {"jis-sj", "UTF-8"},
                        h("1B 28 49 21 5F"),
                        h("EF BD A1 EF BE 9F"),
                        "",
                        0},
                       {"other bytes as in ASCII, the mode kept across a line feed",
                        {"jis-sj", "UTF-16BE"},
                        h("1B 28 49 20 60 7E 0D 0A A4 31"),
                        kBe + h("00 20 00 60 00 7E 00 0D 00 0A 00 A4 FF 71"),
                        "",
                        0},
                       {"from kanji to katakana and back: no pair is misread",
                        {"jis-sj", "UTF-16BE"},
                        h("1B 24 42 30 21 1B 28 49 31 1B 24 42 30 21 1B 28 42"),
                        kBe + h("4E 9C FF 71 4E 9C"),
                        "",
                        0},
                       {"ESC ( J leaves it",
                        {"jis-sj", "UTF-16BE"},
                        h("1B 28 49 1B 28 4A 5C 31"),
                        kBe + h("00 A5 00 31"),
                        "",
                        0},
                       {"ESC $ @ leaves it",
                        {"jis-sj", "UTF-16BE"},
                        h("1B 28 49 1B 24 40 24 22"),
                        kBe + h("30 42"),
                        k1978,
                        0},
                       {"SO and SI are plain bytes",
                        {"jis-sj", "UTF-16BE"},
                        h("1B 28 49 0E 31 0F"),
                        kBe + h("00 0E FF 71 00 0F"),
                        "",
                        0},
                       {"ISO-2022-JP to ISO-2022-JP refuses the katakana on output",
                        {"jis-sj", "jis-sj"},
                        h("1B 28 49 31 32"),
                        "??",
                        invalid(0xff71) + invalid(0xfffe) + unmappedSummary(1, "jis-sj", 4),
                        0},
                   });
}

// At the normal end the encoder returns to ASCII, so that outputs put one after
// another read as one text; a run that ends on a fatal error keeps what it wrote.
TEST_F(Iso2022Jp, OutputEndsInAscii) {
  const RunResult first = dir.run({"UTF-16BE", "jis-sj"}, h("30 42"));
  const RunResult second = dir.run({"UTF-16BE", "jis-sj"}, h("00 41"));
  const RunResult both = dir.run({"jis-sj", "UTF-16BE"}, first.out + second.out);
  EXPECT_EQ(toHex(both.out), toHex(kBe + h("30 42 00 41")));
  expectCases(dir, {
                       {"a fatal end writes no escape",
                        {"jis-sj", "jis-sj"},
                        h("1B 24 42 24 22 20 20"),
                        h("1B 24 42 24 22"),
                        "Internal Error in JIS2SJ\n",
                        2},
                       {"ISO-2022-JP read and written ends in ASCII",
                        {"jis-sj", "jis-euc"},
                        h("1B 24 42 24 22"),
                        h("1B 24 42 24 22 1B 28 42"),
                        "",
                        0},
                   });
}

// A unit whose own code has no JIS pair (the IBM extensions and the user-defined area
// of CP932, three-byte EUC-JP codes) is written with the first other code that
// decodes to it and has one; without one it is invalid.
TEST_F(Iso2022Jp, UnitsWithoutAPairTakeAnotherCodeOfTheUnit) {
  dir.writeDefinition("ibm", "Shift_JIS\n" + asciiMappingLines() +
                                 "0xFA40 0x2170\n"  // an IBM extension
                                 "0xFA41 0x2171\n"  // its other code is remapped below
                                 "0xFA4A 0x2160\n"  // two other codes
                                 "0xF040 0xE000\n"  // user-defined, no other code
                                 "0x8754 0x2160\n"  // NEC row 13
                                 "0xEEEF 0x2170\n"  // NEC-selected IBM extensions
                                 "0xEEF0 0x2171\n"
                                 "0xEEF0 0x3042\n"  // the last line for a code wins
                                 "0xEEF9 0x2160\n");
  dir.writeDefinition("jis-ibm", "ISO-2022-JP\nibm\n");
  dir.writeDefinition("euc3", miniEucJpTable() + "0xA2B1 0x02D8\n");
  dir.writeDefinition("jis-euc3", "ISO-2022-JP\neuc3\n");
  expectCases(dir, {
                       {"an IBM extension takes its NEC-selected code",
                        {"UTF-16BE", "jis-ibm"},
                        h("21 70"),
                        h("1B 24 42 7C 71 1B 28 42"),
                        "",
                        0},
                       {"of two other codes the first",
                        {"UTF-16BE", "jis-ibm"},
                        h("21 60"),
                        h("1B 24 42 2D 35 1B 28 42"),
                        "",
                        0},
                       {"a code that a later line remaps is not the unit's",
                        {"UTF-16BE", "jis-ibm"},
                        h("21 71 30 42"),
                        h("3F 1B 24 42 7C 72 1B 28 42"),
                        invalid(0x2171),
                        0},
                       {"user-defined without another code",
                        {"UTF-16BE", "jis-ibm"},
                        h("00 41 E0 00 00 42"),
                        "A?B",
                        invalid(0xe000),
                        0},
                       {"the pairs read back",
                        {"jis-ibm", "UTF-16BE"},
                        h("1B 24 42 7C 71 2D 35 7C 72"),
                        kBe + h("21 70 21 60 30 42"),
                        "",
                        0},
                       {"a three-byte EUC-JP code gives way to a pair",
                        {"UTF-16BE", "jis-euc3"},
                        h("02 D8"),
                        h("1B 24 42 22 31 1B 28 42"),
                        "",
                        0},
                       {"without one it stays invalid",
                        {"UTF-16BE", "jis-euc"},
                        h("02 D8"),
                        "?",
                        invalid(0x02d8),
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
    // Bit 7 of both bytes is ignored; an unmapped pair gives U+FFFE.
    EXPECT_EQ(r.err, unmappedSummary(1, name, static_cast<long long>(input.size()) + 2));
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

// The repository's ISO-2022-JP files: CP932's IBM extensions, then every unit but
// the surrogates and ESC (written as it stands), each on a line of its own, written
// and read back.
namespace repository {

// The unit of each code and the first code of each unit, read from a definition file
// in the order of its lines (the last line for a code wins).
struct Mapping {
  bool shiftJis = false;
  std::vector<std::pair<unsigned, unsigned>> lines;  // code and unit, in file order
  std::map<unsigned, unsigned> unitOfCode;
  std::map<unsigned, unsigned> firstCodeOfUnit;
};

Mapping readMapping(const std::filesystem::path& file) {
  std::istringstream lines(readFileBytes(file));
  Mapping m;
  std::string line;
  std::getline(lines, line);  // the family
  m.shiftJis = line.rfind("Shift_JIS", 0) == 0;
  while (std::getline(lines, line)) {
    unsigned code = 0;
    unsigned unit = 0;
    if (std::sscanf(line.c_str(), "%x %x", &code, &unit) != 2) continue;
    m.lines.emplace_back(code, unit);
    m.unitOfCode[code] = unit;
    m.firstCodeOfUnit.emplace(unit, code);
  }
  return m;
}

// The JIS pair that reads back as the code in kanji mode (both bytes in 0x21-0x7E),
// as the bytes to write; empty for none.
std::string jisPairOf(unsigned code, bool shiftJis) {
  if (code < 0x100 || code > 0xFFFF) return "";
  const unsigned pair = shiftJis ? shiftJisToJis(static_cast<std::int32_t>(code)) : code & 0x7F7F;
  const unsigned first = pair >> 8;
  const unsigned second = pair & 0xFF;
  if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E) return "";
  const auto back = static_cast<unsigned>(shiftJis ? jisToShiftJis(static_cast<std::int32_t>(pair))
                                                   : pair | 0x8080);
  if (back != code) return "";
  return {static_cast<char>(first), static_cast<char>(second)};
}

// The first fault of ISO-2022-JP bytes: a byte from 0x80 up, a byte outside 0x21-0x7E
// in kanji mode, or an end outside ASCII; empty for none.
std::string iso2022JpFault(const std::string& bytes) {
  bool kanji = false;
  bool ascii = true;
  const auto jisByte = [](unsigned char c) { return c >= 0x21 && c <= 0x7E; };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x80) return "byte " + toHex(bytes.substr(i, 1)) + " at " + std::to_string(i);
    if (b == 0x1B) {
      if (i + 2 >= bytes.size()) return "cut escape at " + std::to_string(i);
      ascii = bytes.compare(i + 1, 2, "(B") == 0;
      kanji = bytes[i + 1] == '$';
      i += 2;
    } else if (kanji) {
      if (i + 1 >= bytes.size() || !jisByte(b) ||
          !jisByte(static_cast<unsigned char>(bytes[i + 1])))
        return "kanji mode bytes " + toHex(bytes.substr(i, 2)) + " at " + std::to_string(i);
      ++i;
    }
  }
  return ascii ? "" : "the end is not in ASCII";
}

TEST(Iso2022JpRepositoryTables, IbmExtensionsAreWrittenAsTheirNecSelectedCodes) {
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  if (!std::filesystem::exists(dir.path() / "x-sjis-cp932.txt"))
    GTEST_SKIP() << "the repository's definition files are missing";
  // U+FF02 and U+2170 have the codes 0xFA57 and 0xFA40 (rows 119 and 115, no JIS
  // pair) and 0xEEFC and 0xEEEF (row 92): CP50221 writes the latter.
  expectCases(
      dir,
      {
          {"the example",
           {"UTF-8", "ISO-2022-JP"},
           "\xEF\xBC\x82\xE2\x85\xB0",
           h("1B 24 42 7C 7E 7C 71 1B 28 42"),
           "",
           0},
          {"user-defined area", {"UTF-8", "ISO-2022-JP"}, "\xEE\x80\x80", "?", invalid(0xe000), 0},
      });
}

TEST(Iso2022JpRepositoryTables, EveryUnitIsWrittenAsPairsThatReadBack) {
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  if (!std::filesystem::exists(dir.path() / "x-sjis-cp932.txt"))
    GTEST_SKIP() << "the repository's definition files are missing";
  std::vector<unsigned> units;
  std::string input;
  for (unsigned u = 1; u < 0x10000; ++u) {
    if ((u >= 0xD800 && u <= 0xDFFF) || u == 0x0A || u == 0x1B) continue;
    units.push_back(u);
    input += {static_cast<char>(u >> 8), static_cast<char>(u), '\0', '\n'};
  }
  const std::pair<const char*, const char*> files[] = {
      {"x-iso2022jp-cp932", "x-sjis-cp932"},
      {"x-iso2022jp-jdk1.1.7", "x-sjis-jdk1.1.7"},
      {"x-iso2022jp-jisx0221-1995", "x-sjis-jisx0221-1995"},
      {"x-iso2022jp-unicode-0.9", "x-sjis-unicode-0.9"},
      {"x-iso2022jp-19970715-ascii", "x-eucjp-open-19970715-ascii"},
  };
  for (const auto& [name, base] : files) {
    SCOPED_TRACE(name);
    const Mapping mapping = readMapping(dir.path() / (std::string(base) + ".txt"));
    const RunResult out = dir.run({"UTF-16BE", name}, input);
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(iso2022JpFault(out.out), "");
    const RunResult back = dir.run({name, "UTF-16BE"}, out.out);
    ASSERT_EQ(back.status, 0);
    ASSERT_EQ(back.out.size(), 2 + 4 * units.size());
    std::size_t questionMarks = 0;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
      const unsigned u = units[i];
      const auto* p = reinterpret_cast<const unsigned char*>(back.out.data()) + 2 + 4 * i;
      const unsigned read = p[0] << 8 | p[1];
      if (read == '?' && u != '?') ++questionMarks;
      // The unit, "?", or where a later line of the file maps the unit's first code to
      // another unit (U+00A2 to 0x8191 to U+FFE0 in CP932), that unit.
      const auto first = mapping.firstCodeOfUnit.find(u);
      const bool oneWay =
          first != mapping.firstCodeOfUnit.end() && mapping.unitOfCode.at(first->second) == read;
      // A half-width katakana that the table has no pair for is written full-width.
      const bool fullWidth = iso2022jp_detail::isHalfWidthKana(u) &&
                             read == iso2022jp_detail::kFullWidthKana[u - 0xFF61];
      const bool comesBack = read == u || (read == '?' && u != '?') || oneWay || fullWidth;
      // The IBM extensions of CP932 all have NEC-selected codes: none is lost.
      const bool ibm = first != mapping.firstCodeOfUnit.end() && first->second >= 0xFA40 &&
                       first->second <= 0xFC4B && std::string(base) == "x-sjis-cp932";
      if (!comesBack || (ibm && read != u) || p[3] != 0x0A) {
        if (++wrong <= 5) ADD_FAILURE() << std::hex << "U+" << u << " reads back as U+" << read;
      }
    }
    EXPECT_EQ(wrong, 0u);
    // One warning for every unit written as "?".
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = out.err.find("Invalid Character", at)) != std::string::npos;
         ++at)
      ++warnings;
    EXPECT_EQ(warnings, questionMarks);

    // A unit whose first code has no pair is written with the first other line's code
    // that decodes to it and has one, in the order of the file.
    std::map<unsigned, std::string> written;
    std::size_t at = 0;
    for (const unsigned u : units) {
      const std::size_t end = out.out.find('\n', at);
      written[u] = out.out.substr(at, end - at);
      at = end + 1;
    }
    std::size_t checked = 0;
    for (const auto& [u, first] : mapping.firstCodeOfUnit) {
      if (u < 0x80 || first < 0x80 || !jisPairOf(first, mapping.shiftJis).empty()) continue;
      std::string expected = "?";
      if (iso2022jp_detail::isHalfWidthKana(u)) {  // its full-width form's pair
        const unsigned full = iso2022jp_detail::kFullWidthKana[u - 0xFF61];
        expected =
            "\x1B$B" + jisPairOf(mapping.firstCodeOfUnit.at(full), mapping.shiftJis) + "\x1B(B";
        ++checked;
        EXPECT_EQ(toHex(written[u]), toHex(expected)) << std::hex << "U+" << u;
        continue;
      }
      for (const auto& [code, unit] : mapping.lines) {
        const std::string pair = jisPairOf(code, mapping.shiftJis);
        if (unit == u && mapping.unitOfCode.at(code) == u && !pair.empty()) {
          expected = "\x1B$B" + pair + "\x1B(B";
          break;
        }
      }
      ++checked;
      EXPECT_EQ(toHex(written[u]), toHex(expected)) << std::hex << "U+" << u;
    }
    EXPECT_GT(checked, 0u) << "every file has units without a pair (the half-width katakana)";
  }
}

}  // namespace repository

}  // namespace

namespace {

// Half-width katakana that the table has no code for are written to ISO-2022-JP in
// their full-width forms, a voiced or semi-voiced mark joined to the kana before it
// where the joined character exists; the kana waits for the next unit to know.
TEST(HalfWidthKatakanaToIso2022Jp, FullWidthWithTheMarksJoined) {
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  if (!std::filesystem::exists(dir.path() / "x-sjis-cp932.txt"))
    GTEST_SKIP() << "the repository's definition files are missing";
  const std::string kanji = "\x1B$B";
  const std::string ascii = "\x1B(B";
  // Each row: the half-width text (UTF-8), the JIS pairs written for it.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"ｶﾞ", "%,"},          // ガ
      {"ﾊﾞﾊﾟ", "%P%Q"},      // バパ
      {"ｳﾞ", "%t"},          // ヴ
      {"ｶｶﾞｶ", "%+%,%+"},    // カガカ, the last at the end of the input
      {"ｱﾞ", "%\"!+"},       // ア゛: ア takes no mark
      {"ｶﾟ", "%+!,"},        // カ゜: カ takes only the voiced one
      {"ﾜﾞｦﾞ", "%o!+%r!+"},  // ワ゛ヲ゛: CP932 has no ヷ or ヺ
      {"ﾞﾟ", "!+!,"},        // the marks alone
      {"ｰ｡｢｣､･ﾝｯ", "!<!#!V!W!\"!&%s%C"},
  };
  for (const auto& [text, pairs] : rows) {
    SCOPED_TRACE(text);
    const RunResult r = dir.run({"UTF-8", "ISO-2022-JP"}, text);
    EXPECT_EQ(toHex(r.out), toHex(kanji + pairs + ascii));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // After the kana, ASCII and an unmapped character are written as before.
  const RunResult mixed = dir.run({"UTF-8", "ISO-2022-JP"}, "ｶa☃");
  EXPECT_EQ(toHex(mixed.out), toHex(kanji + "%+" + ascii + "a?"));
  EXPECT_EQ(mixed.err, invalidCharacterWarning(0x2603));
  // A mark cut from its kana by the end of an input block (64 KiB) still joins.
  std::string be;
  while (be.size() < (1u << 16) - 2) be += hexBytes("00 61");
  be += hexBytes("FF 76 FF 9E");
  const RunResult cut = dir.run({"UTF-16BE", "ISO-2022-JP"}, be);
  EXPECT_TRUE(cut.out == std::string((1u << 15) - 1, 'a') + kanji + "%," + ascii);
  // Through the half-width katakana of ISO-2022-JP input (ESC ( I), and the EUC-JP base.
  EXPECT_EQ(toHex(dir.run({"ISO-2022-JP", "ISO-2022-JP"}, "\x1B(I6^").out),
            toHex(kanji + "%," + ascii));
  EXPECT_EQ(toHex(dir.run({"UTF-8", "x-iso2022jp-19970715-ascii"}, "ﾊﾟ").out),
            toHex(kanji + "%Q" + ascii));
}

}  // namespace
