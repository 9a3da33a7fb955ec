// The JIS X 0213:2004 tables shipped in definitions/ (x-sjis-2004, x-eucjp-2004,
// x-iso2022jp-2004) through the program: characters beyond U+FFFF, the kana and
// marks that are sequences, the longest value taken in encoding, and the escape
// sequences of the 2004 planes, read and written as ISO-2022-JP-3 writes them.
#include <gtest/gtest.h>

#include "support/cli_case.h"

namespace {

std::string h(const char* hex) { return hexBytes(hex); }
const std::string kBe = hexBytes("FE FF");

class JisX0213 : public ::testing::Test {
 protected:
  void SetUp() override { dir.copyRepositoryDefinitions(); }
  ProgramDir dir;
};

// U+4E00, U+4FF1 (plane 1, added in 2004), U+2000B (plane 1 beyond U+FFFF), U+20089
// (plane 2), KA + SEMI-VOICED MARK, KA, and HALFWIDTH KATAKANA A.
TEST_F(JisX0213, EachFamily) {
  const std::string text =
      h("00 61 4E 00 4F F1 D8 40 DC 0B D8 40 DC 89 30 4B 30 9A 30 4B FF 71 00 0A");
  expectCases(
      dir,
      {
          {"Shift_JIS-2004 written",
           {"UTF-16BE", "Shift_JIS-2004"},
           text,
           h("61 88 EA 87 9F 87 A0 F0 40 82 F5 82 A9 B1 0A"),
           "",
           0},
          {"Shift_JIS-2004 read",
           {"Shift_JISX0213", "UTF-16BE"},
           h("61 88 EA 87 9F 87 A0 F0 40 82 F5 82 A9 B1 0A"),
           kBe + text,
           "",
           0},
          {"EUC-JIS-2004 written",
           {"UTF-16BE", "EUC-JIS-2004"},
           text,
           h("61 B0 EC AE A1 AE A2 8F A1 A1 A4 F7 A4 AB 8E B1 0A"),
           "",
           0},
          {"EUC-JIS-2004 read",
           {"EUC-JISX0213", "UTF-16BE"},
           h("61 B0 EC AE A1 AE A2 8F A1 A1 A4 F7 A4 AB 8E B1 0A"),
           kBe + text,
           "",
           0},
          // JIS X 0208's characters in ESC $ B, the rest of plane 1 in ESC $ ( Q, where
          // the set stays for the characters after; plane 2 in ESC $ ( P; the
          // half-width katakana in ESC ( I.
          {"ISO-2022-JP-2004 written",
           {"UTF-16BE", "ISO-2022-JP-2004"},
           text,
           h("61 1B 24 42 30 6C 1B 24 28 51 2E 21 2E 22 1B 24 28 50 21 21 1B 24 28 51 24 77 24 2B"
             "1B 28 49 31 1B 28 42 0A"),
           "",
           0},
          {"ISO-2022-JP-2004 read",
           {"ISO-2022-JP-3", "UTF-16BE"},
           h("61 1B 24 42 30 6C 1B 24 28 51 2E 21 2E 22 1B 24 28 50 21 21 1B 24 28 51 24 77 24 2B"
             "1B 28 49 31 1B 28 42 0A"),
           kBe + text,
           "",
           0},
      });
}

TEST_F(JisX0213, LongestValue) {
  expectCases(
      dir,
      {
          {"KA and the mark", {"UTF-16BE", "EUC-JIS-2004"}, h("30 4B 30 9A"), h("A4 F7"), "", 0},
          {"KA at the end", {"UTF-16BE", "EUC-JIS-2004"}, h("30 4B"), h("A4 AB"), "", 0},
          {"KA, then another KA and the mark",
           {"UTF-16BE", "Shift_JIS-2004"},
           h("30 4B 30 4B 30 9A 00 0A"),
           h("82 A9 82 F5 0A"),
           "",
           0},
          // The combining mark has no code of its own, as in Python's euc_jis_2004.
          {"the mark alone",
           {"UTF-16BE", "EUC-JIS-2004"},
           h("30 9A"),
           "?",
           invalidCharacterWarning(0x309a),
           0},
          {"ISO-2022-JP-2004, KA at the end",
           {"UTF-16BE", "ISO-2022-JP-2004"},
           h("30 4B"),
           h("1B 24 42 24 2B 1B 28 42"),
           "",
           0},
      });
}

TEST_F(JisX0213, EscapeSequences) {
  expectCases(dir, {
                       {"ESC $ ( O reads as plane 1",
                        {"ISO-2022-JP-2004", "UTF-16BE"},
                        h("1B 24 28 4F 2E 22 1B 28 42"),
                        kBe + h("D8 40 DC 0B"),
                        "",
                        0},
                       {"ESC $ B reads plane 1 too",
                        {"ISO-2022-JP-2004", "UTF-16BE"},
                        h("1B 24 42 30 6C 24 77"),
                        kBe + h("4E 00 30 4B 30 9A"),
                        "",
                        0},
                       {"ESC $ ( B is ESC $ B",
                        {"ISO-2022-JP-2004", "UTF-16BE"},
                        h("1B 24 28 42 30 6C"),
                        kBe + h("4E 00"),
                        "",
                        0},
                       {"plane 2, then plane 1 again",
                        {"ISO-2022-JP-2004", "UTF-16BE"},
                        h("1B 24 28 50 21 21 1B 24 28 51 21 21"),
                        kBe + h("D8 40 DC 89 30 00"),
                        "",
                        0},
                       {"ESC $ @ warns and reads plane 1",
                        {"ISO-2022-JP-2004", "UTF-16BE"},
                        h("1B 24 40 30 6C"),
                        kBe + h("4E 00"),
                        "Warning: JIS X 0208-1978 detected\n",
                        0},
                       // The other ISO-2022-JP tables keep taking every escape sequence as three
                       // bytes: of ESC $ ( Q the Q is a character in the mode before.
                       {"ISO-2022-JP reads ESC $ ( as three bytes",
                        {"ISO-2022-JP", "UTF-16BE"},
                        h("1B 24 28 51 41"),
                        kBe + h("00 51 00 41"),
                        "",
                        0},
                   });
}

}  // namespace
