// UTF-8, UTF-16BE and UTF-16LE through the whole program: byte-order marks, the
// leading U+FEFF rule, partial characters, malformed sequences and surrogate pairs.
#include <gtest/gtest.h>

#include "support/cli_case.h"

namespace {

// Spells test bytes as spaced hex pairs, so "00 41" stands for two bytes. The result is a
// std::string with its own length, which lets a zero byte sit inside an input or an expected
// output instead of ending it.
std::string h(const char* hex) { return hexBytes(hex); }

// The mark rules differ by direction. UTF-16 output starts with a mark even when the input is
// empty, while UTF-8 output gets none. On input, one leading mark is taken off before conversion.
TEST(UnicodeConversion, ByteOrderMarks) {
  ProgramDir dir;
  // Each row gives a label, the program's arguments, its input, then the expected output, error
  // text and exit status. In the row with two marks, EF BB BF EF BB BF 41 must give FE FF FE FF 00
  // 41: the first FE FF is the mark the output gets anyway, the second is the kept U+FEFF as a
  // character.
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

// The end of the input is treated differently by encoding: a single byte left over from a UTF-16
// unit vanishes without a replacement or a message, but an unfinished UTF-8 sequence leaves a
// visible U+FFFD.
TEST(UnicodeConversion, PartialCharactersAtTheEnd) {
  ProgramDir dir;
  // The cut four-byte sequence F0 9F 98 gives one EF BF BD for its three bytes, not one for each.
  // In the last row, 80 is followed by just two bytes; it must be replaced at once and both
  // letters kept, not held back as the start of something unfinished.
  expectCases(dir,
              {
                  {"odd UTF-16BE is dropped", {"UTF-16BE", "UTF-8"}, h("00 41 00"), "A", "", 0},
                  {"odd UTF-16LE is dropped", {"UTF-16LE", "UTF-8"}, h("41 00 42"), "A", "", 0},
                  {"UTF-8 cut inside a sequence gives one U+FFFD",
                   {"UTF-8", "UTF-16BE"},
                   h("41 E3 81"),
                   h("FE FF 00 41 FF FD"),
                   "",
                   0},
                  {"UTF-8 cut inside a four-byte sequence",
                   {"UTF-8", "UTF-8"},
                   h("41 F0 9F 98"),
                   h("41 EF BF BD"),
                   "",
                   0},
                  {"a stray continuation byte near the end",
                   {"UTF-8", "UTF-16BE"},
                   h("41 80 41 41"),
                   h("FE FF 00 41 FF FD 00 41 00 41"),
                   "",
                   0},
              });
}

TEST(UnicodeConversion, SequencesAndUnits) {
  ProgramDir dir;
  // The row "every unit to UTF-8" sits on the length limits: 007F is the last one-byte form, 0080
  // the first of two bytes (C2 80), 07FF the last of two (DF BF) and 0800 the first of three (E0
  // A0 80). The U+0000 rows show that a zero is data and does not end the text. Between the two
  // UTF-16 orders a pair keeps its unit order and swaps bytes within each unit.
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

// One U+FFFD for each maximal subpart of an ill-formed sequence: a byte that cannot
// continue a sequence is never consumed by it but starts the next one. The expected
// units are what Python's bytes.decode("utf-8", "replace") gives.
TEST(UnicodeConversion, MalformedUtf8GivesOneReplacementPerMaximalSubpart) {
  ProgramDir dir;
  // The mark that UTF-16 output starts with, kept apart so that the rest of each expected string
  // shows just the converted units.
  const std::string bom = h("FE FF");
  // The count depends on which second bytes a lead accepts. E3 accepts 81, so E3 81 before 41 is
  // one subpart and gives one U+FFFD. E0 needs A0 to BF next, so in E0 80 AF the lead fails alone
  // and the two bytes after it are strays: three in all. ED A0, F4 90 and F0 8F fail in the same
  // way. C0, F8 and FC can start no sequence, so the six-byte form gives six.
  expectCases(dir, {
                       {"stray byte keeps the letters after it",
                        {"UTF-8", "UTF-8"},
                        h("78 80 61 62 63 64 65 66 67 68 0A"),
                        h("78 EF BF BD 61 62 63 64 65 66 67 68 0A"),
                        "",
                        0},
                       {"Latin-1 e-acute before a space",
                        {"UTF-8", "UTF-8"},
                        "caf\xE9 au lait",
                        "caf\xEF\xBF\xBD au lait",
                        "",
                        0},
                       {"bad continuation keeps the line feed",
                        {"UTF-8", "UTF-16BE"},
                        h("C3 0A 41"),
                        bom + h("FF FD 00 0A 00 41"),
                        "",
                        0},
                       {"three-byte lead before ASCII",
                        {"UTF-8", "UTF-16BE"},
                        h("E3 81 41"),
                        bom + h("FF FD 00 41"),
                        "",
                        0},
                       {"overlong two-byte",
                        {"UTF-8", "UTF-16BE"},
                        h("C0 AF 41"),
                        bom + h("FF FD FF FD 00 41"),
                        "",
                        0},
                       {"overlong three-byte",
                        {"UTF-8", "UTF-16BE"},
                        h("E0 80 AF"),
                        bom + h("FF FD FF FD FF FD"),
                        "",
                        0},
                       {"encoded surrogate",
                        {"UTF-8", "UTF-16BE"},
                        h("ED A0 80"),
                        bom + h("FF FD FF FD FF FD"),
                        "",
                        0},
                       {"0xFF inside a sequence",
                        {"UTF-8", "UTF-16BE"},
                        h("E3 FF 82 41"),
                        bom + h("FF FD FF FD FF FD 00 41"),
                        "",
                        0},
                       {"stray continuation then letters",
                        {"UTF-8", "UTF-16BE"},
                        h("80 41 42 43 44 45 46"),
                        bom + h("FF FD 00 41 00 42 00 43 00 44 00 45 00 46"),
                        "",
                        0},
                       {"six-byte form",
                        {"UTF-8", "UTF-16BE"},
                        h("FC 84 80 80 80 80"),
                        bom + h("FF FD FF FD FF FD FF FD FF FD FF FD"),
                        "",
                        0},
                       {"five-byte form",
                        {"UTF-8", "UTF-16BE"},
                        h("F8 88 80 80 80 41"),
                        bom + h("FF FD FF FD FF FD FF FD FF FD 00 41"),
                        "",
                        0},
                       {"four-byte beyond U+10FFFF",
                        {"UTF-8", "UTF-16BE"},
                        h("F4 90 80 80"),
                        bom + h("FF FD FF FD FF FD FF FD"),
                        "",
                        0},
                       {"overlong four-byte",
                        {"UTF-8", "UTF-16BE"},
                        h("F0 8F BF BF"),
                        bom + h("FF FD FF FD FF FD FF FD"),
                        "",
                        0},
                   });
}

// A character beyond U+FFFF is two UTF-16 units, high then low, through every Unicode
// pair; a table encoding refuses each unit by itself.
TEST(UnicodeConversion, CharactersBeyondTheBmpTravelAsSurrogatePairs) {
  ProgramDir dir;
  // The Shift_JIS row needs this; the tests here that name just UTF encodings run without it.
  dir.copyRepositoryDefinitions();
  // U+1F385 less 10000 hex is F385. Its upper ten bits, 3C, give the high unit D83C and its lower
  // ten, 385, the low unit DF85, which are the units in the two strings below.
  const std::string utf8 = h("41 F0 9F 8E 85 42");  // A, U+1F385, B
  // Written without a mark, so the same string serves as input and, with FE FF put in front, as
  // expected output.
  const std::string be = h("00 41 D8 3C DF 85 00 42");
  const std::string le = h("41 00 3C D8 85 DF 42 00");
  // The rows at the limits are U+10FFFF, which is DBFF DFFF, and U+10000, which is D800 DC00.
  // U+1F785 has the same low unit as U+1F385 and differs in the high one, D83D against D83C. The
  // Shift_JIS row expects a single "?" and a single warning that names 1F385, not the two units.
  expectCases(dir,
              {
                  {"UTF-8 to UTF-8", {"UTF-8", "UTF-8"}, utf8, utf8, "", 0},
                  {"UTF-8 to UTF-16BE", {"UTF-8", "UTF-16BE"}, utf8, h("FE FF") + be, "", 0},
                  {"UTF-8 to UTF-16LE", {"UTF-8", "UTF-16LE"}, utf8, h("FF FE") + le, "", 0},
                  {"UTF-16BE to UTF-8", {"UTF-16BE", "UTF-8"}, be, utf8, "", 0},
                  {"UTF-16LE to UTF-8", {"UTF-16LE", "UTF-8"}, le, utf8, "", 0},
                  {"UTF-16LE to UTF-16BE", {"UTF-16LE", "UTF-16BE"}, le, h("FE FF") + be, "", 0},
                  {"UTF-16BE to UTF-16LE", {"UTF-16BE", "UTF-16LE"}, be, h("FF FE") + le, "", 0},
                  {"U+1F785 alone, UTF-16LE to UTF-8",
                   {"UTF-16LE", "UTF-8"},
                   h("3D D8 85 DF"),
                   h("F0 9F 9E 85"),
                   "",
                   0},
                  {"the highest character",
                   {"UTF-8", "UTF-16BE"},
                   h("F4 8F BF BF"),
                   h("FE FF DB FF DF FF"),
                   "",
                   0},
                  {"the lowest character",
                   {"UTF-16BE", "UTF-8"},
                   h("D8 00 DC 00"),
                   h("F0 90 80 80"),
                   "",
                   0},
                  {"UTF-8 to a table encoding",
                   {"UTF-8", "Shift_JIS"},
                   utf8,
                   "A?B",
                   invalidCharacterWarning(0x1F385),
                   0},
                  {"first in the input, after a byte-order mark",
                   {"UTF-8", "UTF-16LE"},
                   h("EF BB BF F0 9F 8E 85"),
                   h("FF FE 3C D8 85 DF"),
                   "",
                   0},
              });
}

// A table output that lacks a character beyond U+FFFF refuses it as one character: one
// "?" or fallback and one warning naming it. A surrogate alone keeps its own.
TEST(UnicodeConversion, TableOutputsRefuseACharacterBeyondTheBmpAsOne) {
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  // U+1F363 is F0 9F 8D A3 in UTF-8 and D83C DF63 in UTF-16. The warning must carry the whole code
  // point whichever form the input has.
  const std::string sushi = invalidCharacterWarning(0x1F363);
  // An unpaired surrogate has no code point to join into, so its warning names the unit itself,
  // such as D83C.
  const auto lone = [](unsigned unit) { return invalidCharacterWarning(unit); };
  const std::string emoji = "a" + h("F0 9F 8D A3") + "b";
  std::vector<CliCase> cases = {
      {"UTF-8 emoji to Shift_JIS", {"UTF-8", "Shift_JIS"}, emoji, "a?b", sushi, 0},
      {"UTF-8 emoji to EUC-JP", {"UTF-8", "EUC-JP"}, emoji, "a?b", sushi, 0},
      {"UTF-8 emoji to ISO-2022-JP", {"UTF-8", "ISO-2022-JP"}, emoji, "a?b", sushi, 0},
  };
  const std::vector<CliCase> more = {
      {"UTF-16BE pair", {"UTF-16BE", "Shift_JIS"}, h("00 61 D8 3C DF 63"), "a?", sushi, 0},
      {"a high surrogate before ASCII",
       {"UTF-16BE", "Shift_JIS"},
       h("D8 3C 00 62"),
       "?b",
       lone(0xd83c),
       0},
      {"a high surrogate at the end",
       {"UTF-16BE", "EUC-JP"},
       h("00 61 D8 3C"),
       "a?",
       lone(0xd83c),
       0},
      {"a low surrogate alone", {"UTF-16BE", "Shift_JIS"}, h("DF 63 00 62"), "?b", lone(0xdf63), 0},
      {"two high surrogates, then a low one",
       {"UTF-16BE", "Shift_JIS"},
       h("D8 3C D8 3C DF 63"),
       "??",
       lone(0xd83c) + sushi,
       0},
      {"a high surrogate before a character the output has",
       {"UTF-16BE", "ISO-2022-JP"},
       h("D8 3C 30 42"),
       "?" + h("1B 24 42 24 22 1B 28 42"),
       lone(0xd83c),
       0},
      {"fallback html",
       {"-f", "UTF-8", "-t", "SJIS", "--fallback=html"},
       h("F0 9F 8D A3"),
       "&#x1F363;",
       "",
       0},
      {"fallback html, a high surrogate alone",
       {"-f", "UTF-16BE", "-t", "SJIS", "--fallback=html"},
       h("D8 3C 00 62 D8 3C"),
       "&#xD83C;b&#xD83C;",
       "",
       0},
      {"fallback skip",
       {"-f", "UTF-8", "-t", "EUC-JP", "--fallback=skip"},
       h("F0 9F 8D A3") + "b",
       "b",
       "",
       0},
      {"fallback fail",
       {"-f", "UTF-8", "-t", "ISO-2022-JP", "--fallback=fail"},
       h("F0 9F 8D A3"),
       "",
       "yomel: -: U+1F363 has no form in the output encoding (--fallback=fail)\n",
       1},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  expectCases(dir, cases);
  // A pair cut by the end of an input block (64 KiB) is still one character.
  std::string be;
  while (be.size() < (1u << 16) - 2) be += h("00 61");
  // The loop stops at 65534 bytes, so D8 3C fills the last two bytes of the first 64 KiB and DF 63
  // opens the next block. The high unit has to be remembered across the read to be joined.
  be += h("D8 3C DF 63 00 62");
  const RunResult cut = dir.run({"UTF-16BE", "Shift_JIS"}, be);
  // Exactly one warning: refusing the halves separately would give two, for D83C and DF63.
  EXPECT_EQ(cut.err, sushi);
  // 65534 bytes are 32767 letters, hence one less than 1 << 15. Comparing inside EXPECT_TRUE keeps
  // the long strings out of a failure message.
  EXPECT_TRUE(cut.out == std::string((1u << 15) - 1, 'a') + "?b");
}

// A surrogate without its partner is written as U+FFFD; a high surrogate waits for the
// next unit, and the end of the input, before it is written so.
TEST(UnicodeConversion, UnpairedSurrogatesBecomeReplacementCharacters) {
  ProgramDir dir;
  const std::string fffd = h("EF BF BD");
  // In "two highs then a low" the second high ends the wait of the first, which becomes U+FFFD,
  // and then pairs with DE00 to give U+1F600. A reversed pair gives two replacements, since
  // neither unit has its partner on the right side. In "high then an odd byte" the spare DE is
  // dropped without a replacement, so the one U+FFFD comes from the high surrogate.
  expectCases(
      dir,
      {
          {"lone high before ASCII", {"UTF-16BE", "UTF-8"}, h("D8 3D 00 41"), fffd + "A", "", 0},
          {"lone low", {"UTF-16BE", "UTF-8"}, h("00 41 DE 00 00 42"), "A" + fffd + "B", "", 0},
          {"reversed pair", {"UTF-16BE", "UTF-8"}, h("DE 00 D8 3D"), fffd + fffd, "", 0},
          {"high at the end of the input",
           {"UTF-16LE", "UTF-8"},
           h("41 00 3D D8"),
           "A" + fffd,
           "",
           0},
          {"two highs then a low",
           {"UTF-16BE", "UTF-8"},
           h("D8 3D D8 3D DE 00"),
           fffd + h("F0 9F 98 80"),
           "",
           0},
          {"high before a line feed", {"UTF-16BE", "UTF-8"}, h("D8 3D 00 0A"), fffd + "\n", "", 0},
          {"high then an odd byte", {"UTF-16BE", "UTF-8"}, h("D8 3D DE"), fffd, "", 0},
      });
}

// Pairs across the input block boundary and across the end of the output buffer, with
// every offset of the boundary inside the pair's bytes.
TEST(UnicodeConversion, PairsAcrossBlocksAndBuffers) {
  ProgramDir dir;
  constexpr std::size_t kBlock = 1 << 16;
  // In UTF-8 the first character starts at byte 65532 + shift. Shift 0 ends it exactly at the
  // block's end, shifts 1 to 3 cut it after three, two and one bytes, and shift 4 starts it on the
  // boundary.
  for (std::size_t shift = 0; shift < 8; ++shift) {
    SCOPED_TRACE(shift);
    std::string utf8(kBlock - 4 + shift, 'a');
    // Starts as all zero bytes, so filling just the odd positions makes each letter the big-endian
    // unit 00 61.
    std::string utf16(utf8.size() * 2, '\0');
    for (std::size_t i = 0; i < utf8.size(); ++i) utf16[2 * i + 1] = 'a';
    // Three characters in a row make the UTF-16 input cut a pair too: at shift 1 the second pair
    // starts at byte 131070, two bytes before the end of the second block, and at shift 3 the
    // first one does.
    for (int k = 0; k < 3; ++k) {
      utf8 += h("F0 9F 8E 85");
      utf16 += h("D8 3C DF 85");
    }
    // A letter after the pairs shows that decoding is still in step once they have passed.
    utf8 += "z";
    utf16 += h("00 7A");
    const RunResult toUtf16 = dir.run({"UTF-8", "UTF-16BE"}, utf8);
    EXPECT_EQ(toUtf16.status, 0);
    EXPECT_TRUE(toUtf16.out == h("FE FF") + utf16) << "UTF-8 to UTF-16BE differs";
    const RunResult toUtf8 = dir.run({"UTF-16BE", "UTF-8"}, utf16);
    EXPECT_EQ(toUtf8.status, 0);
    EXPECT_TRUE(toUtf8.out == utf8) << "UTF-16BE to UTF-8 differs";
    const RunResult same = dir.run({"UTF-8", "UTF-8"}, utf8);
    EXPECT_TRUE(same.out == utf8) << "UTF-8 to UTF-8 differs";
    std::string le = utf16;
    // Swapping the two bytes of each unit turns the finished big-endian text into little-endian:
    // D8 3C becomes 3C D8, and the order of the units in a pair stays.
    for (std::size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
    const RunResult fromLe = dir.run({"UTF-16LE", "UTF-8"}, le);
    EXPECT_TRUE(fromLe.out == utf8) << "UTF-16LE to UTF-8 differs";
  }
}

TEST(UnicodeConversion, SequencesStraddlingReadBlocksDecodeWhole) {
  ProgramDir dir;
  // One ASCII byte shifts the three-byte characters across every block boundary.
  std::string input = "A";
  // The output mark followed by the letter A, matching the one byte already in the input.
  std::string expected = h("FE FF 00 41");
  // The input grows to 210001 bytes, past three multiples of 64 KiB. Byte 131072 falls after the
  // first byte of a character and byte 196608 after the second, so both ways of splitting three
  // bytes occur.
  for (int i = 0; i < 70000; ++i) {
    input += h("E3 81 82");
    expected += h("30 42");
  }
  const RunResult r = dir.run({"UTF-8", "UTF-16BE"}, input);
  EXPECT_EQ(r.status, 0);
  // A sequence wrongly ended at a block boundary would show in the output as U+FFFD without any
  // message, so the byte comparison below is what catches it.
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == expected) << "output differs, " << r.out.size() << " bytes";
}

TEST(UnicodeConversion, NonCharacterFFFEPassesThrough) {
  ProgramDir dir;
  // Read as big-endian, FF FE is the character U+FFFE, although the same bytes are the
  // little-endian mark. The named encoding decides, so they are neither dropped nor taken as a
  // change of byte order, and no message is expected.
  expectCase(dir, {"U+FFFE", {"UTF-16BE", "UTF-8"}, h("FF FE"), h("EF BF BE"), "", 0});
}

}  // namespace
