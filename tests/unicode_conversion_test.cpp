// UTF-8, UTF-16BE and UTF-16LE through the whole program: byte-order marks, the
// leading U+FEFF rule, partial characters, malformed sequences and fatal inputs.
#include <gtest/gtest.h>

#include "support/cli_case.h"

namespace {

std::string h(const char* hex) { return hexBytes(hex); }

TEST(UnicodeConversion, ByteOrderMarks) {
  ProgramDir dir;
  expectCases(
      dir,
      {
          {"empty to UTF-16LE", {"UTF-8", "UTF-16LE"}, "", h("FF FE"), "", 0},
          {"empty to UTF-16BE", {"UTF-8", "UTF-16BE"}, "", h("FE FF"), "", 0},
          {"empty to UTF-8", {"UTF-16LE", "UTF-8"}, "", "", "", 0},
          {"UTF-8 mark dropped, one mark written",
           {"UTF-8", "UTF-16BE"},
           h("EF BB BF 41"),
           h("FE FF 00 41"),
           "",
           0},
          {"UTF-16LE mark dropped", {"UTF-16LE", "UTF-8"}, h("FF FE 41 00"), "A", "", 0},
          {"UTF-16BE mark to UTF-16LE",
           {"UTF-16BE", "UTF-16LE"},
           h("FE FF 00 41"),
           h("FF FE 41 00"),
           "",
           0},
          {"only the first of two marks is dropped",
           {"UTF-8", "UTF-16BE"},
           h("EF BB BF EF BB BF 41"),
           h("FE FF FE FF 00 41"),
           "",
           0},
          {"a later U+FEFF is kept", {"UTF-8", "UTF-8"}, h("41 EF BB BF"), h("41 EF BB BF"), "", 0},
          {"UTF-8 output never gets a mark", {"UTF-16BE", "UTF-8"}, h("00 41"), "A", "", 0},
      });
}

TEST(UnicodeConversion, PartialCharactersAtTheEndAreDropped) {
  ProgramDir dir;
  expectCases(dir, {
                       {"odd UTF-16BE", {"UTF-16BE", "UTF-8"}, h("00 41 00"), "A", "", 0},
                       {"odd UTF-16LE", {"UTF-16LE", "UTF-8"}, h("41 00 42"), "A", "", 0},
                       {"UTF-8 ends inside a sequence",
                        {"UTF-8", "UTF-16BE"},
                        h("41 E3 81"),
                        h("FE FF 00 41"),
                        "",
                        0},
                       {"six-byte lead near the end",
                        {"UTF-8", "UTF-16BE"},
                        h("41 80 41 41"),
                        h("FE FF 00 41"),
                        "",
                        0},
                   });
}

TEST(UnicodeConversion, SequencesAndUnits) {
  ProgramDir dir;
  expectCases(dir,
              {
                  {"two and three bytes",
                   {"UTF-8", "UTF-16BE"},
                   h("C3 A9 E3 81 82 EF BF BF"),
                   h("FE FF 00 E9 30 42 FF FF"),
                   "",
                   0},
                  {"U+0000 to UTF-8", {"UTF-16BE", "UTF-8"}, h("00 00 00 41"), h("00 41"), "", 0},
                  {"U+0000 to UTF-16LE", {"UTF-8", "UTF-16LE"}, h("00"), h("FF FE 00 00"), "", 0},
                  {"surrogates pass one by one",
                   {"UTF-16BE", "UTF-16LE"},
                   h("D8 3D DE 00"),
                   h("FF FE 3D D8 00 DE"),
                   "",
                   0},
                  {"a lone surrogate becomes U+FFFD in UTF-8",
                   {"UTF-16BE", "UTF-8"},
                   h("D8 3D 00 41"),
                   h("EF BF BD 41"),
                   "",
                   0},
                  {"every unit to UTF-8",
                   {"UTF-16BE", "UTF-8"},
                   h("00 7F 00 80 07 FF 08 00 FF FD"),
                   h("7F C2 80 DF BF E0 A0 80 EF BF BD"),
                   "",
                   0},
              });
}

TEST(UnicodeConversion, MalformedUtf8GivesOneReplacementPerSequence) {
  ProgramDir dir;
  const std::string bom = h("FE FF");
  expectCases(
      dir,
      {
          {"overlong two-byte",
           {"UTF-8", "UTF-16BE"},
           h("C0 AF 41"),
           bom + h("FF FD 00 41"),
           "",
           0},
          {"overlong three-byte", {"UTF-8", "UTF-16BE"}, h("E0 80 AF"), bom + h("FF FD"), "", 0},
          {"encoded surrogate", {"UTF-8", "UTF-16BE"}, h("ED A0 80"), bom + h("FF FD"), "", 0},
          // The bytes after the first are taken as they come, line feeds and 0xFF included.
          {"bad continuation byte is consumed",
           {"UTF-8", "UTF-16BE"},
           h("C3 0A 41"),
           bom + h("FF FD 00 41"),
           "",
           0},
          {"0xFF inside a sequence",
           {"UTF-8", "UTF-16BE"},
           h("E3 FF 82 41"),
           bom + h("FF FD 00 41"),
           "",
           0},
          {"stray continuation starts six bytes",
           {"UTF-8", "UTF-16BE"},
           h("80 41 42 43 44 45 46"),
           bom + h("FF FD 00 46"),
           "",
           0},
          {"0xFC starts six bytes",
           {"UTF-8", "UTF-16BE"},
           h("FC 84 80 80 80 80"),
           bom + h("FF FD"),
           "",
           0},
          {"five-byte form",
           {"UTF-8", "UTF-16BE"},
           h("F8 88 80 80 80 41"),
           bom + h("FF FD 00 41"),
           "",
           0},
          {"four-byte beyond U+10FFFF",
           {"UTF-8", "UTF-16BE"},
           h("F4 90 80 80"),
           bom + h("FF FD"),
           "",
           0},
          {"overlong four-byte", {"UTF-8", "UTF-16BE"}, h("F0 8F BF BF"), bom + h("FF FD"), "", 0},
      });
}

TEST(UnicodeConversion, CharactersBeyondTheBmpEndTheRun) {
  ProgramDir dir;
  expectCases(
      dir,
      {
          {"U+1F600",
           {"UTF-8", "UTF-16BE"},
           h("41 F0 9F 98 80 42"),
           h("FE FF 00 41"),
           "Internal Error(122)\n",
           2},
          {"U+10000 first", {"UTF-8", "UTF-8"}, h("F0 90 80 80"), "", "Internal Error(122)\n", 2},
      });
}

TEST(UnicodeConversion, SequencesStraddlingReadBlocksDecodeWhole) {
  ProgramDir dir;
  // One ASCII byte shifts the three-byte characters across every block boundary.
  std::string input = "A";
  std::string expected = h("FE FF 00 41");
  for (int i = 0; i < 70000; ++i) {
    input += h("E3 81 82");
    expected += h("30 42");
  }
  const RunResult r = dir.run({"UTF-8", "UTF-16BE"}, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == expected) << "output differs, " << r.out.size() << " bytes";
}

TEST(UnicodeConversion, NonCharacterFFFEPassesThrough) {
  ProgramDir dir;
  expectCase(dir, {"U+FFFE", {"UTF-16BE", "UTF-8"}, h("FF FE"), h("EF BF BE"), "", 0});
}

}  // namespace
