// The AUTO input name and the answers --guess and --list: where the detector decides,
// what it passes on while it waits, what it answers, and the list of names.
#include <gtest/gtest.h>

#include <string>

#include "detect/encoding_guess.h"
#include "support/cli_case.h"

namespace {

std::string h(const char* hex) { return hexBytes(hex); }

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class GuessedInput : public ::testing::Test {
 protected:
  void SetUp() override { dir.copyRepositoryDefinitions(); }
  ProgramDir dir;
};

// U+3042 U+65E5 (あ日) in each encoding.
const std::string kUtf8 = h("E3 81 82 E6 97 A5");
const std::string kSjis = h("82 A0 93 FA");
const std::string kEuc = h("A4 A2 C6 FC");
const std::string kJis = h("1B 24 42 24 22 46 7C 1B 28 42");

TEST_F(GuessedInput, AutoConvertsWhatItDecides) {
  const std::string ascii(100 * 1024, 'a');
  expectCases(
      dir,
      {
          {"UTF-8", {"AUTO", "UTF-16BE"}, "x" + kUtf8, h("FE FF 00 78 30 42 65 E5"), "", 0},
          {"Shift_JIS", {"AUTO", "UTF-16BE"}, "x" + kSjis, h("FE FF 00 78 30 42 65 E5"), "", 0},
          {"EUC-JP", {"AUTO", "UTF-16BE"}, "x" + kEuc, h("FE FF 00 78 30 42 65 E5"), "", 0},
          {"ISO-2022-JP", {"AUTO", "UTF-16BE"}, "x" + kJis, h("FE FF 00 78 30 42 65 E5"), "", 0},
          {"a UTF-8 mark, dropped", {"AUTO", "UTF-8"}, h("EF BB BF 41"), "A", "", 0},
          {"a UTF-16LE mark",
           {"AUTO", "UTF-8"},
           h("FF FE 41 00 42 30"),
           "A" + h("E3 81 82"),
           "",
           0},
          {"UTF-16LE from its zero bytes", {"AUTO", "UTF-8"}, h("41 00 0A 00"), "A\n", "", 0},
          {"UTF-16BE from its zero bytes",
           {"AUTO", "UTF-8"},
           h("00 41 30 42"),
           "A" + h("E3 81 82"),
           "",
           0},
          {"only ASCII, written as it is",
           {"AUTO", "UTF-16LE"},
           "ab\n",
           h("FF FE 61 00 62 00 0A 00"),
           "",
           0},
          {"empty input", {"AUTO", "UTF-8"}, "", "", "", 0},
          {"ASCII output of a late decision is written once, in order",
           {"AUTO", "Shift_JIS"},
           ascii + kUtf8,
           ascii + kSjis,
           "",
           0},
          {"an ESC that starts no sequence is ASCII",
           {"AUTO", "UTF-8"},
           h("1B 5B 6D") + kSjis,
           h("1B 5B 6D") + kUtf8,
           "",
           0},
          // An escape sequence followed by 8-bit bytes is not ISO-2022-JP.
          {"ESC $ B, then Shift_JIS",
           {"AUTO", "UTF-8"},
           h("1B 24 42 0A") + kSjis,
           h("1B 24 42 0A") + kUtf8,
           "",
           0},
          {"nothing fits: the closest, with a warning",
           {"AUTO", "UTF-8"},
           h("E3 81 82 FF 0A"),
           h("E3 81 82 EF BF BD 0A"),
           "Warning: AUTO found no encoding that fits the input, and reads it as UTF-8\n",
           0},
          // Binary (as many NULs as the rest) that a conversion to UTF-8 wrote: read as
          // UTF-8 again, not as Shift_JIS, so that converting the output changes nothing.
          {"nothing fits, but the bytes are well-formed UTF-8: UTF-8",
           {"AUTO", "UTF-8"},
           h("61 00 00 00 00 EF BF BD 00 00 00 00 0A"),
           h("61 00 00 00 00 EF BF BD 00 00 00 00 0A"),
           "Warning: AUTO found no encoding that fits the input, and reads it as UTF-8\n",
           0},
          {"AUTO cannot be the output",
           {"UTF-8", "AUTO"},
           "A",
           "",
           "Error: AUTO is an input-only encoding and cannot be the output encoding\n",
           2},
          {"lower case", {"auto", "UTF-8"}, "x" + kEuc, "x" + kUtf8, "", 0},
      });
}

TEST_F(GuessedInput, GuessAnswersWithOneName) {
  dir.writeFile("sjis.txt.in", kSjis);
  expectCases(
      dir,
      {
          {"UTF-8", {"--guess"}, kUtf8, "UTF-8\n", "", 0},
          {"Shift_JIS from a file",
           {"--guess", (dir.path() / "sjis.txt.in").string()},
           "",
           "Shift_JIS\n",
           "",
           0},
          {"EUC-JP", {"--guess"}, kEuc, "EUC-JP\n", "", 0},
          {"ISO-2022-JP", {"--guess"}, kJis, "ISO-2022-JP\n", "", 0},
          {"UTF-16LE", {"--guess"}, h("FF FE 41 00"), "UTF-16LE\n", "", 0},
          {"UTF-16BE", {"--guess"}, h("00 41"), "UTF-16BE\n", "", 0},
          {"ASCII", {"--guess"}, "plain\n", "ASCII\n", "", 0},
          {"nothing", {"--guess"}, "", "ASCII\n", "", 0},
          {"no encoding fits", {"--guess"}, h("FF FF FF"), "unknown\n", "", 1},
          {"zero bytes everywhere", {"--guess"}, h("00 00 00 41 00 00 00 42"), "unknown\n", "", 1},
          {"a missing file",
           {"--guess", (dir.path() / "none").string()},
           "",
           "",
           (dir.path() / "none").string() + ": No such file or directory\n",
           2},
          {"--GUESS is a name", {"--GUESS"}, "", "", unknownNameMessage(dir, "--GUESS"), 2},
      });
}

// Input that used to trap the detector: a few NUL bytes in a byte encoding, UTF-16 with
// many zero low bytes, short full-width Shift_JIS, a first 8-bit byte at the end of the
// first 64 KiB, Latin-1, many ESC bytes. Each reading is weighed against the others on
// the same bytes.
TEST_F(GuessedInput, EveryReadingIsWeighedOnTheSameBytes) {
  std::vector<CliCase> cases = {
      {"UTF-8 and a NUL", {"--guess"}, h("E3 83 86 E3 82 B9 E3 83 88 0A 00"), "UTF-8\n", "", 0},
      {"UTF-8 and a NUL: the NUL converted as it is",
       {"AUTO", "UTF-16BE"},
       h("E3 83 86 E3 82 B9 E3 83 88 0A 00"),
       h("FE FF 30 C6 30 B9 30 C8 00 0A 00 00"),
       "",
       0},
      {"Shift_JIS with a NUL",
       {"--guess"},
       h("83 65 83 58 83 67 0D 0A 00 0A"),
       "Shift_JIS\n",
       "",
       0},
      {"Shift_JIS with a NUL, converted",
       {"AUTO", "UTF-8"},
       h("83 65 83 58 83 67 0D 0A 00 0A"),
       h("E3 83 86 E3 82 B9 E3 83 88 0D 0A 00 0A"),
       "",
       0},
      {"UTF-16LE, a kanji with a zero low byte",
       {"--guess"},
       h("00 4E 64 30 0A 00"),
       "UTF-16LE\n",
       "",
       0},
      {"UTF-16BE, a kanji with a zero low byte",
       {"--guess"},
       h("4E 00 30 64 00 0A"),
       "UTF-16BE\n",
       "",
       0},
      {"UTF-16LE, a kanji with a zero low byte, converted",
       {"AUTO", "UTF-8"},
       h("00 4E 64 30 0A 00"),
       h("E4 B8 80 E3 81 A4 0A"),
       "",
       0},
      {"full-width digits and a kanji in Shift_JIS",
       {"AUTO", "UTF-8"},
       h("82 51 82 4F 82 4F 82 54 94 4E"),
       h("EF BC 92 EF BC 90 EF BC 90 EF BC 95 E5 B9 B4"),
       "",
       0},
      {"Latin-1",
       {"--guess"},
       h("63 61 66 E9 20 63 72 E8 6D 65 20 62 72 FB 6C E9 65 0A"),
       "unknown\n",
       "",
       1},
      {"Latin-1, one word", {"--guess"}, h("63 61 66 E9 0A"), "unknown\n", "", 1},
      {"Latin-1 is never a silent guess",
       {"AUTO", "UTF-8"},
       h("63 61 66 E9 20 63 72 E8 6D 65 20 62 72 FB 6C E9 65 0A"),
       h("63 61 66 EF BF BE 63 72 E9 91 AA 65 20 62 72 E7 92 89 E9 A6 A5 0A"),
       "Warning: AUTO found no encoding that fits the input, and reads it as Shift_JIS\n",
       0},
      {"Windows-1252 apostrophes",
       {"--guess"},
       "It" + h("92") + "s John" + h("92") + "s car.\n",
       "unknown\n",
       "",
       1},
  };
  // Full-width digits, letters, symbols and box drawing are ordinary Shift_JIS.
  for (const char* sjis :
       {"82 50 82 56", "82 51 82 4F 82 51 82 53 94 4E 82 50 82 51 8C 8E 82 50 82 57 93 FA",
        "82 73 82 64 82 6B 81 46 82 4F 82 52 81 7C 82 50", "81 A1 8F 64 97 76 81 A1",
        "56 65 72 2E 82 51", "84 AA 84 AA 84 AA 84 AA", "84 9F 84 9F 84 9F 84 9F"})
    cases.push_back({sjis, {"--guess"}, h(sjis), "Shift_JIS\n", "", 0});
  // A twenty-line text with NULs among its lines: 1, 2 or 4 of them, or one at the end.
  const struct {
    const char* name;
    std::string line;
  } texts[] = {{"UTF-8", "line " + kUtf8 + h("E3 83 86 E3 82 B9 E3 83 88 E3 80 82") + "\n"},
               {"Shift_JIS", "line " + kSjis + h("83 65 83 58 83 67 81 42") + "\n"},
               {"EUC-JP", "line " + kEuc + h("A5 C6 A5 B9 A5 C8 A1 A3") + "\n"}};
  for (const auto& text : texts) {
    for (const int nuls : {1, 2, 4, 0}) {
      std::string input;
      for (int line = 0; line < 20; ++line) {
        input += text.line;
        if (nuls > 0 && line % (20 / nuls) == 20 / nuls - 1) input += '\0';
      }
      if (nuls == 0) input += '\0';
      cases.push_back({text.name, {"--guess"}, input, std::string(text.name) + "\n", "", 0});
    }
  }
  // A 20 KB story in UTF-16LE without a mark, its paragraphs indented with U+3000.
  std::string story, storyUtf8;
  while (story.size() < 20 * 1024) {
    story +=
        h("00 30 00 4E 64 30 6E 30 69 72 9E 8A 67 30 59 30 02 30") + h("54 00 68 00 65 00 0A 00");
    storyUtf8 +=
        h("E3 80 80 E4 B8 80 E3 81 A4 E3 81 AE E7 89 A9 E8 AA 9E E3 81 A7 E3 81 99 E3 80 82") +
        "The\n";
  }
  cases.push_back({"a story in UTF-16LE", {"--guess"}, story, "UTF-16LE\n", "", 0});
  cases.push_back({"a story in UTF-16LE, converted", {"AUTO", "UTF-8"}, story, storyUtf8, "", 0});
  // The first 8-bit byte at offset 65535, the last of the first 64 KiB, and after
  // ordinary ASCII lines: the window from that byte holds the characters that decide.
  const std::string as(65535, 'a');
  std::string lines;
  while (lines.size() < 65530) lines += "an ordinary line of ASCII text\n";
  cases.push_back({"65,535 a, then 日本 in UTF-8",
                   {"AUTO", "UTF-8"},
                   as + h("E6 97 A5 E6 9C AC"),
                   as + h("E6 97 A5 E6 9C AC"),
                   "",
                   0});
  for (const std::string& ascii : {as, lines}) {
    cases.push_back({"UTF-8 after 64 KiB", {"--guess"}, ascii + kUtf8, "UTF-8\n", "", 0});
    cases.push_back({"Shift_JIS after 64 KiB", {"--guess"}, ascii + kSjis, "Shift_JIS\n", "", 0});
    cases.push_back({"EUC-JP after 64 KiB", {"--guess"}, ascii + kEuc, "EUC-JP\n", "", 0});
    cases.push_back(
        {"UTF-8 after 64 KiB, converted", {"AUTO", "UTF-8"}, ascii + kUtf8, ascii + kUtf8, "", 0});
    cases.push_back(
        {"ISO-2022-JP after 64 KiB", {"AUTO", "UTF-8"}, ascii + kJis, ascii + kUtf8, "", 0});
    const std::string header = "From x\nContent-Type: text/plain\n\n";
    cases.push_back(
        {"a MIME part without a charset, Japanese after 64 KiB",
         {"MIME", "UTF-8"},
         header + ascii + kEuc + "\n",
         "From x\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n" +
             ascii + kUtf8 + "\n",
         "",
         0});
  }
  // Well-formed UTF-8 is UTF-8 whatever its characters: a kanji inside a word, a
  // private-use character (what a conversion to UTF-8 wrote, read again).
  cases.push_back({"a kanji between letters in UTF-8",
                   {"--guess"},
                   "T" + h("E6 A5 BD") + "pe\n",
                   "UTF-8\n",
                   "",
                   0});
  cases.push_back({"a private-use character in UTF-8",
                   {"--guess"},
                   "a" + h("EE 83 9D") + "a\n",
                   "UTF-8\n",
                   "",
                   0});
  // NULs tell text from binary over all the bytes read, the ASCII passed on included:
  // four characters and four NULs are text.
  const std::string fourNuls(4, '\0');
  for (const std::string& ascii : {std::string(), std::string(65536, 'a')}) {
    cases.push_back({"UTF-8 and as many NULs",
                     {"--guess"},
                     ascii + kUtf8 + kUtf8 + fourNuls,
                     "UTF-8\n",
                     "",
                     0});
    cases.push_back({"Shift_JIS and as many NULs",
                     {"--guess"},
                     ascii + kSjis + kSjis + fourNuls,
                     "Shift_JIS\n",
                     "",
                     0});
  }
  // ESC bytes that start no escape sequence are ASCII, however many.
  std::string escapes;
  for (int i = 0; i < 100000; ++i) escapes += h("1B 78");
  cases.push_back(
      {"ESC bytes, then Shift_JIS", {"--guess"}, escapes + kSjis, "Shift_JIS\n", "", 0});
  expectCases(dir, cases);
}

// Where the decision is made and what it looks at.
TEST(EncodingGuess, TheWindowAndTheTrigger) {
  // Shift_JIS for the whole 64 KiB window after the first 8-bit byte; beyond it, a
  // byte that would rule Shift_JIS out is not looked at.
  std::string sjisWindow;
  while (sjisWindow.size() < kGuessWindow) sjisWindow += kSjis + "a";
  EXPECT_EQ(guessEncoding(bytesOf(sjisWindow + h("FF FF FF")), true).encoding,
            GuessedEncoding::ShiftJis);
  // UTF-8 cut at the end of a window that is not the whole text still fits.
  EXPECT_TRUE(guessEncoding(bytesOf(kUtf8 + h("E3")), false).fits);
  EXPECT_FALSE(guessEncoding(bytesOf(kUtf8 + h("E3")), true).fits);
  // Text that reads in both Shift_JIS and EUC-JP goes to the likelier reading:
  // hiragana in EUC-JP (A4 xx) are half-width katakana and kanji in Shift_JIS.
  EXPECT_EQ(guessEncoding(bytesOf(h("A4 CF A4 A4 A4 EA A4 AC A4 C8 A4 A6")), true).encoding,
            GuessedEncoding::EucJp);
  EXPECT_EQ(guessEncoding(bytesOf(h("82 CD 82 A2 82 E8 82 AA 82 C6 82 A4")), true).encoding,
            GuessedEncoding::ShiftJis);
  // UTF-16 without a zero byte, against the byte encodings reading the same bytes.
  EXPECT_EQ(guessEncoding(bytesOf(h("65 E5 67 2C 8A 9E 30 6E 30 C6")), true).encoding,
            GuessedEncoding::Utf16Be);
  // Bytes after ASCII that a reader passed on are no start: a mark there is no mark,
  // and a short window's offset counts in the bytes given.
  AsciiBefore before;
  before.add(bytesOf("ab\n"));
  EXPECT_EQ(guessEncoding(bytesOf(h("FF FE 42 30")), true).encoding, GuessedEncoding::Utf16Le);
  const Guess after = guessEncoding(bytesOf(h("FF FE 42 30")), true, before);
  EXPECT_EQ(after.encoding, GuessedEncoding::Utf8);
  EXPECT_FALSE(after.fits);
  EXPECT_EQ(guessEncoding(bytesOf("xy" + kSjis), false, before).shortWindowAt, 2u);
}

class NameList : public ::testing::Test {
 protected:
  // The lines of --list, each "name\twhat".
  std::vector<std::string> listLines() const {
    const RunResult r = dir.run({"--list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(r.out.substr(start, end - start));
    return lines;
  }
  static std::string whatOf(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& line : lines) {
      if (line.starts_with(name + "\t")) return line.substr(name.size() + 1);
    }
    return "(not listed)";
  }
  ProgramDir dir;
};

TEST_F(NameList, EveryNameOnceSortedWithWhatItIs) {
  dir.copyRepositoryDefinitions();
  dir.writeDefinition("mine", "EUC-JP\n0xA4A2 0x3042\n");
  dir.writeDefinition("broken", "KOI8-R\n");
  dir.writeDefinition("empty", "");
  const std::vector<std::string> lines = listLines();
  const struct {
    const char* name;
    const char* what;
  } rows[] = {
      {"SJIS", "alias of x-sjis-cp932"},
      {"Shift_JIS", "alias of x-sjis-cp932"},
      {"UTF8", "alias of UTF-8"},
      {"x-sjis-cp932", "definition file: Shift_JIS"},
      {"x-iso2022jp-cp932", "definition file: ISO-2022-JP over x-sjis-cp932"},
      {"mine", "definition file: EUC-JP"},
      {"broken", "definition file, not usable: unknown encoding family KOI8-R"},
      {"empty", "definition file: empty, reads as automatic detection (input only)"},
      {"AUTO", "input mode: the encoding guessed from the data"},
      {"UTF-8-BOM", "built-in: UTF-8; as the output, it starts with EF BB BF"},
  };
  for (const auto& row : rows) EXPECT_EQ(whatOf(lines, row.name), row.what) << row.name;
  for (const std::string& line : lines) EXPECT_NE(line.find('\t'), std::string::npos) << line;
  std::vector<std::string> sorted = lines;
  const auto folded = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s.substr(0, s.find('\t'));
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
    return folded(a) < folded(b);
  });
  EXPECT_EQ(sorted, lines);
}

TEST_F(NameList, ADefinitionFileTakesOverANewNameButNotABuiltInOne) {
  dir.copyRepositoryDefinitions();
  dir.writeDefinition("SJIS", "EUC-JP\n0xA4A2 0x3042\n");
  dir.writeDefinition("AUTO", "EUC-JP\n0xA4A2 0x3042\n");
  dir.writeDefinition("UTF-8", "EUC-JP\n");
  const std::vector<std::string> lines = listLines();
  EXPECT_EQ(whatOf(lines, "SJIS"), "definition file: EUC-JP");
  EXPECT_EQ(whatOf(lines, "AUTO"), "definition file: EUC-JP");
  EXPECT_EQ(whatOf(lines, "UTF-8"), "definition file, not used: the name is built in");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("UTF-8\t"); }),
            2);
  // And the conversions agree with the list.
  expectCases(
      dir,
      {
          {"SJIS.txt wins over the alias",
           {"SJIS", "UTF-16BE"},
           h("A4 A2"),
           h("FE FF 30 42"),
           "",
           0},
          {"AUTO.txt wins over AUTO", {"AUTO", "UTF-16BE"}, h("A4 A2"), h("FE FF 30 42"), "", 0},
      });
}

TEST_F(NameList, UnreadableFilesAreListedWithTheReason) {
  dir.writeDefinition("locked", "Shift_JIS\n");
  std::filesystem::permissions(dir.path() / "locked.txt", std::filesystem::perms::none);
  std::filesystem::create_directory(dir.path() / "folder.txt");
  const std::vector<std::string> lines = listLines();
  EXPECT_EQ(whatOf(lines, "folder"), "definition file, unreadable: not a regular file");
  if (std::FILE* f = std::fopen((dir.path() / "locked.txt").c_str(), "rb")) {
    std::fclose(f);
    GTEST_SKIP() << "this user reads files whatever their mode (root): chmod 000 denies nothing";
  }
  EXPECT_EQ(whatOf(lines, "locked"), "definition file, unreadable: Permission denied");
}

}  // namespace
