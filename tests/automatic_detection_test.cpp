// Automatic detection: what the first block decides, the messages, and that the
// whole input, the first block included, is converted.
#include <gtest/gtest.h>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace {

// Runs the program without a named input encoding and compares its output, its warning and its
// status with what the first block should decide. The fixture puts a small Shift_JIS table and an
// ISO-2022-JP file that refers to it beside the program before each test, because both guesses
// load a definition file. Marks decide first, then the presence of an 8-bit byte chooses between
// Shift_JIS and ISO-2022-JP.
std::string h(const char* hex) { return hexBytes(hex); }

const std::string kNoText = "Warning: No text for auto detection. assumes UTF-8\n";
const std::string kUtf8 = "Warning: UTF8 Detected, and use it\n";
const std::string kBe = "Warning: UTF16BE Detected, and use it\n";
const std::string kLe = "Warning: UTF16LE Detected, and use it\n";
const std::string kSjis = "Warning: Assumed Windows-31J, and use it\n";
const std::string kJis = "Warning: Assumed ISO-2022-JP, and use it\n";

class AutomaticDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
    // This file holds no codes of its own: its second line names the table that supplies them, so
    // the ISO-2022-JP cases need both files.
    dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
  }
  ProgramDir dir;
};

// Bytes that cannot complete a character show in the output: the odd 00 after FF FE is dropped and
// leaves only the mark FE FF, while EF BB is read as one Shift_JIS code and comes out as the
// single unit FFFE after the mark.
TEST_F(AutomaticDetection, MarksAndTheHighBit) {
  expectCases(
      dir,
      {
          {"empty input to UTF-16LE", {"-", "UTF-16LE"}, "", h("FF FE"), kNoText, 0},
          {"empty input to UTF-8", {"-", "UTF-8"}, "", "", kNoText, 0},
          {"UTF-8 mark", {"-", "UTF-16BE"}, h("EF BB BF 41"), h("FE FF 00 41"), kUtf8, 0},
          {"UTF-16BE mark", {"-", "UTF-8"}, h("FE FF 00 41"), "A", kBe, 0},
          {"UTF-16LE mark", {"-", "UTF-8"}, h("FF FE 41 00"), "A", kLe, 0},
          {"FF FE 00 is UTF-16LE: four-byte tests need four bytes",
           {"-", "UTF-16BE"},
           h("FF FE 00"),
           h("FE FF"),
           kLe,
           0},
          {"EF BB alone is not a mark", {"-", "UTF-16BE"}, h("EF BB"), h("FE FF FF FE"), kSjis, 0},
          {"plain ASCII is ISO-2022-JP", {"-", "UTF-8"}, "plain\n", "plain\n", kJis, 0},
          {"ESC $ B without 8-bit bytes",
           {"-", "UTF-8"},
           h("1B 24 42 24 22 1B 28 42 0A"),
           h("E3 81 82 0A"),
           kJis,
           0},
          {"Shift_JIS text", {"-", "UTF-8"}, h("82 A0 41"), h("E3 81 82 41"), kSjis, 0},
          // E3 81 is one Shift_JIS code; the lone lead byte 82 at the end is dropped.
          {"UTF-8 text without a mark is read as Shift_JIS",
           {"-", "UTF-16BE"},
           h("E3 81 82"),
           h("FE FF FF FE"),
           kSjis,
           0},
          {"a single 0x80", {"-", "UTF-16BE"}, h("80"), h("FE FF FF FE"), kSjis, 0},
      });
}

// FF FE 00 00 also begins with the UTF-16LE mark and FE FF 00 00 with the UTF-16BE mark, so
// testing two bytes first would convert both as UTF-16. The empty output shows that the run ends
// before even the output mark is written.
TEST_F(AutomaticDetection, Ucs4MarksComeBeforeTheTwoByteMarks) {
  expectCases(dir, {
                       {"UCS-4 BE",
                        {"-", "UTF-8"},
                        h("00 00 FE FF 00 00 00 41"),
                        "",
                        "UCS-4 Big Endian detected, but it's not supported\n",
                        2},
                       {"UCS-4 LE, although FF FE means UTF-16LE",
                        {"-", "UTF-16LE"},
                        h("FF FE 00 00"),
                        "",
                        "UCS-4 Little Endian detected, but it's not supported\n",
                        2},
                       {"UCS-4 2134",
                        {"-", "UTF-8"},
                        h("00 00 FF FE"),
                        "",
                        "UCS-4 2134-order detected, but it's not supported\n",
                        2},
                       {"UCS-4 3412",
                        {"-", "UTF-8"},
                        h("FE FF 00 00"),
                        "",
                        "UCS-4 3412-order detected, but it's not supported\n",
                        2},
                   });
}

TEST_F(AutomaticDetection, DefaultDashAndNoArgumentAreTheSame) {
  const std::string input = h("82 A0");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"DEFAULT", "UTF-8"}, {"default", "UTF-8"}, {"-", "UTF-8"}}) {
    // The first argument doubles as the label of the case, so a failure tells which spelling
    // broke.
    expectCase(dir, {args[0].c_str(), args, input, h("E3 81 82"), kSjis, 0});
  }
  // No argument: Windows-31J output, so the Shift_JIS input comes back as it was.
  expectCase(dir, {"no arguments", {}, input, input, kSjis, 0});
}

TEST_F(AutomaticDetection, OnlyTheFirst2048BytesAreScanned) {
  std::string input(2048, 'a');
  // A4 lands at offset 2048, the first byte behind the scanned block.
  input += h("A4 0A");
  // The 8-bit byte comes later: ISO-2022-JP, whose ASCII mode passes 0xA4 as U+00A4.
  expectCase(dir, {"late 8-bit byte",
                   {"-", "UTF-16BE"},
                   input,
                   [&] {
                     std::string out = h("FE FF");
                     // Each a of the scanned block must come out as 00 61, which shows that
                     // looking at the block does not use it up.
                     for (int i = 0; i < 2048; ++i) out += h("00 61");
                     return out + h("00 A4 00 0A");
                   }(),
                   kJis,
                   0});
  // Offset 2047 is the last one scanned, so an 8-bit byte here changes the guess to Shift_JIS.
  input[2047] = '\x82';
  const RunResult r = dir.run({"-", "UTF-8"}, input);
  EXPECT_EQ(r.err, kSjis);
  EXPECT_EQ(r.status, 0);
}

TEST_F(AutomaticDetection, TheChosenDefinitionFileMustExist) {
  // The input A has no 8-bit byte and therefore selects this file. The warning still precedes the
  // error, since the guess is announced before its table is loaded.
  dir.remove("x-iso2022jp-cp932.txt");
  expectCase(dir, {"missing ISO-2022-JP file",
                   {"-", "UTF-8"},
                   "A",
                   "",
                   kJis + dir.shownPath("x-iso2022jp-cp932.txt") + ": No such file or directory\n",
                   2});
}

}  // namespace
