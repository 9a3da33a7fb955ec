// The command line: help, argument positions, name resolution, the order of
// errors, the output side, and failed writes.
#include <gtest/gtest.h>

#include <string>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace {

// The help text expected in full, shared by the help cases, the cases with too many arguments and
// the hint case further down. A new name or alias in the program's help has to be added here as
// well, and a new line also changes the count checked in HelpWordsAndTooManyArguments.
const std::string kHelp =
    "Quillet 0.5\n"
    "usage: yomel [INPUT_ENCODING [OUTPUT_ENCODING [FILE_NAME]]]\n"
    "usage: 'yomel -?' or 'yomel --help' for this message.\n"
    "available input/output encoding:\n"
    "   utf-8\n"
    "   utf-16be\n"
    "   utf-16le\n"
    "   x-sjis-jdk1.1.7\n"
    "   x-sjis-unicode-0.9\n"
    "   x-sjis-jisx0221-1995\n"
    "   x-sjis-cp932 (alias Windows-31J, Shift_JIS)\n"
    "   x-eucjp-unicode-0.9\n"
    "   x-eucjp-jisx0221-1995\n"
    "   x-eucjp-open-19970715-ms (alias EUC-JP)\n"
    "   x-eucjp-open-19970715-0201\n"
    "   x-eucjp-open-19970715-ascii\n"
    "   x-iso2022jp-unicode-0.9\n"
    "   x-iso2022jp-jisx0221-1995\n"
    "   x-iso2022jp-cp932 (alias ISO-2022-JP)\n"
    "   x-iso2022jp-jdk1.1.7\n"
    "   x-iso2022jp-19970715-ascii\n"
    "available input encoding:\n"
    "   E-Mail (MIME auto detection, input only)\n"
    "   XML (XML-auto-detection and replace XML-Declaration)\n"
    "   - or no parameter (try to full auto detection)\n"
    "available output encoding:\n"
    "   - or no parameter (assumes as Windows-31J)\n";

// GoogleTest builds a new fixture object for each test, so each test has a dir of its own and
// writes the definition files it needs. A name whose file a test does not write is therefore a
// missing one, and several cases below depend on that.
class CommandLine : public ::testing::Test {
 protected:
  ProgramDir dir;
  // Expected for the default output table. The user did not type that name, so the answer is the
  // plain system error with the path and no suggestion; typed names get unknown() instead.
  std::string missing(const std::string& name) const {
    return dir.shownPath(name + ".txt") + ": No such file or directory\n";
  }
  // A name from the command line that selects nothing.
  std::string unknown(const std::string& name, const std::string& closest = "") const {
    // An empty closest stands for a name that has no near match, as with utf-32 below.
    return unknownNameMessage(dir, name, closest);
  }
};

// A help word counts only as the sole argument, in any letter case, and then the status is 0. More
// than three arguments print the same text with status 2, even when the first is -?, so a script
// can tell a mistaken call from a request for help.
TEST_F(CommandLine, HelpWordsAndTooManyArguments) {
  expectCases(dir, {
                       {"-?", {"-?"}, "ignored", kHelp, "", 0},
                       {"--help", {"--help"}, "", kHelp, "", 0},
                       {"--HELP", {"--HELP"}, "", kHelp, "", 0},
                       {"--Help", {"--Help"}, "", kHelp, "", 0},
                       {"four arguments", {"UTF-8", "UTF-8", "x", "y"}, "", kHelp, "", 2},
                       {"five arguments", {"-?", "a", "b", "c", "d"}, "", kHelp, "", 2},
                       // With a second argument the help word is an ordinary encoding name.
                       // (On Windows a file name cannot hold a question mark at all.)
                       {"-? as a name",
                        {"-?", "UTF-8"},
                        "",
                        "",
                        onWindowsUnderWine() ? dir.shownPath("-?.txt") + ": Invalid argument\n"
                                             : unknown("-?"),
                        2},
                       {"--help as a name", {"--help", "UTF-8"}, "", "", unknown("--help"), 2},
                   });
  // This counts the lines of the constant above, not of the program's output: it catches an edit
  // of kHelp that drops a line or a line end.
  std::size_t lines = 0;
  for (char c : kHelp) lines += c == '\n';
  EXPECT_EQ(lines, 27u);
}

// No definition file is written here, so these names must resolve without one. The UTF-16 outputs
// begin with the byte order mark, FE FF or FF FE, and U+0041 follows as 00 41 or 41 00; the UTF-8
// output has no mark.
TEST_F(CommandLine, UnicodeNamesInAnyCase) {
  const std::string a = "A";
  expectCases(dir,
              {
                  {"utf-8 to utf-16be", {"utf-8", "utf-16be"}, a, hexBytes("FE FF 00 41"), "", 0},
                  {"UTF-8 to UTF-16be", {"UTF-8", "UTF-16be"}, a, hexBytes("FE FF 00 41"), "", 0},
                  {"Utf-8 to utf-16LE", {"Utf-8", "utf-16LE"}, a, hexBytes("FF FE 41 00"), "", 0},
                  {"utf-16le to UTF-8", {"utf-16le", "UTF-8"}, hexBytes("41 00"), a, "", 0},
              });
}

// All cases use the one character U+3042, which is E3 81 82 in UTF-8, 82 A0 in Shift_JIS, and 24
// 22 in ISO-2022-JP after ESC $ B. EUC-JP sets the high bit of both of those bytes: 24 22 becomes
// A4 A2.
TEST_F(CommandLine, AliasesSelectTheirDefinitionFilesInAnyCase) {
  dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
  dir.writeDefinition("x-eucjp-open-19970715-ms", miniEucJpTable());
  // An ISO-2022-JP definition holds its family and the name of a Shift_JIS table, whose mappings
  // it uses. Without the x-sjis-cp932 file written above, the iso-2022-jp case could not convert
  // anything.
  dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
  const std::string hiragana = hexBytes("E3 81 82");
  expectCases(
      dir,
      {
          {"shift_jis", {"shift_jis", "UTF-8"}, hexBytes("82 A0"), hiragana, "", 0},
          {"SHIFT_JIS", {"SHIFT_JIS", "UTF-8"}, hexBytes("82 A0"), hiragana, "", 0},
          {"windows-31j", {"windows-31j", "UTF-8"}, hexBytes("82 A0"), hiragana, "", 0},
          {"euc-jp", {"euc-jp", "UTF-8"}, hexBytes("A4 A2"), hiragana, "", 0},
          {"iso-2022-jp", {"iso-2022-jp", "UTF-8"}, hexBytes("1B 24 42 24 22"), hiragana, "", 0},
          {"canonical name", {"x-sjis-cp932", "UTF-8"}, hexBytes("82 A0"), hiragana, "", 0},
          // Only an input name: the output defaults to Windows-31J.
          {"default output", {"UTF-8"}, hiragana, hexBytes("82 A0"), "", 0},
          {"output -", {"UTF-8", "-"}, hiragana, hexBytes("82 A0"), "", 0},
          {"output DEFAULT", {"UTF-8", "default"}, hiragana, hexBytes("82 A0"), "", 0},
      });
}

// Every further name converts a sample as its target does, both ways and in another
// letter case.
TEST_F(CommandLine, FurtherAliasesConvertAsTheirTargets) {
  // Three tables cover the Japanese targets; the Unicode targets at the end of the list need no
  // file.
  dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
  dir.writeDefinition("x-eucjp-open-19970715-ms", miniEucJpTable());
  dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
  struct Target {
    const char* name;
    std::string sample;  // hiragana A and "A" in the target encoding
    std::vector<const char*> aliases;
    std::string mark;  // what the output writes before the sample
  };
  // The ISO-2022-JP sample goes back to ASCII with ESC ( B before the letter A, so it already ends
  // in ASCII and the output adds nothing after it. The UTF-16 samples carry no mark as input,
  // while the output puts one first, which is why mark is kept apart from sample.
  const Target targets[] = {
      {"x-sjis-cp932",
       hexBytes("82 A0 41"),
       {"SJIS", "Shift-JIS", "x-sjis", "MS_Kanji", "csShiftJIS", "CP932", "MS932", "Windows-932",
        "x-ms-cp932", "csWindows31J"},
       ""},
      {"x-eucjp-open-19970715-ms",
       hexBytes("A4 A2 41"),
       {"EUCJP", "EUC_JP", "x-euc-jp", "eucJP-ms", "eucJP-open", "ujis", "csEUCPkdFmtJapanese",
        "Extended_UNIX_Code_Packed_Format_for_Japanese"},
       ""},
      {"x-iso2022jp-cp932",
       hexBytes("1B 24 42 24 22 1B 28 42 41"),
       {"JIS", "ISO2022JP", "ISO-2022-JP-MS", "CP50221", "csISO2022JP"},
       ""},
      {"UTF-8", hexBytes("E3 81 82 41"), {"UTF8", "csUTF8"}, ""},
      {"UTF-16BE", hexBytes("30 42 00 41"), {"UTF16BE"}, hexBytes("FE FF")},
      {"UTF-16LE", hexBytes("42 30 41 00"), {"UTF16LE"}, hexBytes("FF FE")},
  };
  const std::string utf8 = hexBytes("E3 81 82 41");
  for (const Target& t : targets) {
    for (const char* alias : t.aliases) {
      std::string lower(alias);
      // Lowers ASCII letters only and does not depend on the locale: 'S' (83) becomes 's' (115),
      // while digits, hyphens and underscores stay as they are.
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      const std::string label = std::string(alias) + " as " + t.name;
      // Reading and writing are checked with the alias as spelled, the lowered form by reading
      // alone. label is a named variable so that the pointers from c_str() stay valid during the
      // call.
      expectCases(dir, {
                           {label.c_str(), {alias, "UTF-8"}, t.sample, utf8, "", 0},
                           {label.c_str(), {"UTF-8", alias}, utf8, t.mark + t.sample, "", 0},
                           {label.c_str(), {lower, "UTF-8"}, t.sample, utf8, "", 0},
                       });
    }
  }
}

// The carriers' names select each its own table: here 0x41 (in ISO-2022-JP, after ESC ( J)
// reads as the carrier's letter.
TEST_F(CommandLine, CarrierAliasesSelectTheirTables) {
  // Each table maps the single byte 0x41, and each to another letter: U+0044 is D, U+004B is K and
  // U+0053 is S. The letter that comes out thus shows which table was read; the ISO-2022-JP name
  // reaches K through x-sjis-kddi.
  dir.writeDefinition("x-sjis-docomo", "Shift_JIS\n0x41 0x0044\n");
  dir.writeDefinition("x-sjis-kddi", "Shift_JIS\n0x41 0x004B\n");
  dir.writeDefinition("x-sjis-softbank", "Shift_JIS\n0x41 0x0053\n");
  dir.writeDefinition("x-iso2022jp-kddi", "ISO-2022-JP\nx-sjis-kddi\n");
  expectCases(dir, {
                       {"SJIS-DOCOMO", {"SJIS-DOCOMO", "UTF-8"}, "A", "D", "", 0},
                       {"sjis-kddi", {"sjis-kddi", "UTF-8"}, "A", "K", "", 0},
                       {"SJIS-SOFTBANK", {"SJIS-SOFTBANK", "UTF-8"}, "A", "S", "", 0},
                       {"ISO-2022-JP-KDDI", {"ISO-2022-JP-KDDI", "UTF-8"}, "\x1b(JA", "K", "", 0},
                   });
}

// A definition file named like a further alias is the user's own and wins; the
// first four names still select their tables whatever files lie beside them.
TEST_F(CommandLine, DefinitionFileWinsOverFurtherAlias) {
  // In this table the byte A reads as A. The output therefore tells the tables apart: A means the
  // alias led here, E3 81 82 means a file of the user's was read.
  dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
  // 0x41 reads as hiragana A in the user's table.
  dir.writeDefinition("SJIS", "Shift_JIS\n0x41 0x3042\n");
  // A decoy: if this file were read, the Shift_JIS case would give E3 81 82 instead of the
  // expected A.
  dir.writeDefinition("Shift_JIS", "Shift_JIS\n0x41 0x3042\n");
  expectCases(dir, {
                       {"SJIS.txt", {"SJIS", "UTF-8"}, "A", hexBytes("E3 81 82"), "", 0},
                       {"Shift_JIS keeps its alias", {"Shift_JIS", "UTF-8"}, "A", "A", "", 0},
                       {"other alias", {"CP932", "UTF-8"}, "A", "A", "", 0},
                   });
  // Windows file names are not case-sensitive: there sjis names the same file.
  const CliCase otherCase =
      onWindowsUnderWine() ? CliCase{"sjis", {"sjis", "UTF-8"}, "A", hexBytes("E3 81 82"), "", 0}
                           : CliCase{"sjis", {"sjis", "UTF-8"}, "A", "A", "", 0};
  // Where file names are case-sensitive, sjis does not find SJIS.txt. It falls back to the alias,
  // which matches in any letter case, and so reads x-sjis-cp932.
  expectCase(dir, otherCase);
}

// UTF-16 takes its byte order from a leading mark, big-endian without one, and
// writes UTF-16BE; UTF-8-BOM reads as UTF-8 and writes the UTF-8 mark first.
TEST_F(CommandLine, MarkedUnicodeNames) {
  // The expected bytes follow from the byte order. 41 00 without a mark is read big-endian as
  // U+4100, which is E4 84 80 in UTF-8. FF FE after the first character is no longer a mark but
  // U+FFFE, or EF BF BE. A lone byte makes no unit and is dropped without a message, with status
  // 0. An output that begins with a mark has it even when the input is empty.
  const std::string utf8 = hexBytes("E3 81 82 41");
  expectCases(
      dir,
      {
          {"UTF-16 with BE mark", {"UTF-16", "UTF-8"}, hexBytes("FE FF 30 42 00 41"), utf8, "", 0},
          {"UTF-16 with LE mark", {"utf-16", "UTF-8"}, hexBytes("FF FE 42 30 41 00"), utf8, "", 0},
          {"UTF-16 without mark", {"UTF-16", "UTF-8"}, hexBytes("30 42 00 41"), utf8, "", 0},
          {"UTF-16 LE without mark reads BE",
           {"UTF-16", "UTF-8"},
           hexBytes("41 00"),
           hexBytes("E4 84 80"),
           "",
           0},
          {"UTF-16 later FF FE is text",
           {"UTF-16", "UTF-8"},
           hexBytes("00 41 FF FE"),
           hexBytes("41 EF BF BE"),
           "",
           0},
          {"UTF-16 one byte", {"UTF-16", "UTF-8"}, hexBytes("FF"), "", "", 0},
          {"UTF-16 output", {"UTF-8", "UTF-16"}, utf8, hexBytes("FE FF 30 42 00 41"), "", 0},
          {"UTF-16 empty output", {"UTF-8", "UTF-16"}, "", hexBytes("FE FF"), "", 0},
          {"UTF-8-BOM output", {"UTF-8", "UTF-8-BOM"}, utf8, hexBytes("EF BB BF") + utf8, "", 0},
          {"utf-8-bom output",
           {"UTF-16BE", "utf-8-bom"},
           hexBytes("30 42"),
           hexBytes("EF BB BF E3 81 82"),
           "",
           0},
          {"UTF-8-BOM empty output", {"UTF-8", "UTF-8-BOM"}, "", hexBytes("EF BB BF"), "", 0},
          {"UTF-8-BOM input",
           {"UTF-8-BOM", "UTF-16BE"},
           hexBytes("EF BB BF") + utf8,
           hexBytes("FE FF 30 42 00 41"),
           "",
           0},
          {"UTF-8-BOM input without mark",
           {"UTF-8-BOM", "UTF-16BE"},
           utf8,
           hexBytes("FE FF 30 42 00 41"),
           "",
           0},
          {"UTF-8 output still has no mark", {"UTF-16", "UTF-8"}, "", "", "", 0},
      });
}

// A definition file named UTF-16 or UTF-8-BOM is the user's and wins over the name.
TEST_F(CommandLine, DefinitionFileWinsOverMarkedUnicodeNames) {
  // Both files read 0x41 as U+3042, so E3 81 82 in the output shows that the file was taken and
  // not the built-in name. In the output direction U+3042 becomes the single byte A, with no EF BB
  // BF before it.
  dir.writeDefinition("UTF-16", "Shift_JIS\n0x41 0x3042\n");
  dir.writeDefinition("UTF-8-BOM", "Shift_JIS\n0x41 0x3042\n");
  expectCases(
      dir, {
               {"UTF-16.txt", {"UTF-16", "UTF-8"}, "A", hexBytes("E3 81 82"), "", 0},
               {"UTF-8-BOM.txt", {"UTF-8-BOM", "UTF-8"}, "A", hexBytes("E3 81 82"), "", 0},
               {"UTF-8-BOM.txt output", {"UTF-8", "UTF-8-BOM"}, hexBytes("E3 81 82"), "A", "", 0},
           });
}

// Definition files are found by their exact name, unlike the aliases, which match in any letter
// case. The search for a close name ignores case, so MY-TABLE is refused but my-table is
// suggested.
TEST_F(CommandLine, DefinitionFileNamesAreCaseSensitiveOnThisSystem) {
  dir.writeDefinition("my-table", miniShiftJisTable());
  // Windows file names are not: there the other case names the same file.
  const CliCase otherCase = onWindowsUnderWine()
                                ? CliCase{"other case", {"MY-TABLE", "UTF-8"}, "A", "A", "", 0}
                                : CliCase{"other case", {"MY-TABLE", "UTF-8"},           "A",
                                          "",           unknown("MY-TABLE", "my-table"), 2};
  expectCases(dir, {
                       {"exact", {"my-table", "UTF-8"}, "A", "A", "", 0},
                       otherCase,
                   });
}

// A name that selects nothing is answered with the closest accepted one, compared
// without regard to case or punctuation; a first argument that reads like an option of
// nkf or iconv is told how the arguments go.
TEST_F(CommandLine, UnknownNamesAndOptionLikeArgumentsGetAHint) {
  // This file makes -j a valid encoding name, so the last but one case expects a conversion and no
  // hint. The next file gives the search a name that exists only in the folder, to show that
  // suggestions come from there too.
  dir.writeDefinition("-j", miniShiftJisTable());
  dir.writeDefinition("x-local-table", miniShiftJisTable());
  // The text that follows another message: the one for an unknown name, or the help when there are
  // too many arguments.
  const auto optionHint = [](const std::string& argument) {
    return "yomel: '" + argument +
           "' looks like an option of nkf or iconv, but here the first argument is the input "
           "encoding: yomel INPUT_ENCODING OUTPUT_ENCODING FILE_NAME ('yomel -?' shows the "
           "usage)\n";
  };
  // The cases vary the suggestion and the option hint separately. -w has a hint but no close name,
  // --ic=CP932 has both, and utf-32 has neither. A leading hyphen alone is not enough for the
  // hint: -- and --list do without it. In the case with utf16le the input name is a valid alias,
  // so the error is about the output name.
  expectCases(
      dir,
      {
          {"a letter left out",
           {"Shift-JS", "UTF-8"},
           "A",
           "",
           unknown("Shift-JS", "Shift-JIS"),
           2},
          {"as the output", {"UTF-8", "Shift-JS"}, "A", "", unknown("Shift-JS", "Shift-JIS"), 2},
          {"two letters swapped", {"ECU-JP", "UTF-8"}, "A", "", unknown("ECU-JP", "EUC-JP"), 2},
          {"punctuation left out",
           {"utf16le", "Shift-JS"},
           "A",
           "",
           unknown("Shift-JS", "Shift-JIS"),
           2},
          {"another case", {"sjs", "UTF-8"}, "A", "", unknown("sjs", "SJIS"), 2},
          {"a definition file",
           {"x-locl-table", "UTF-8"},
           "A",
           "",
           unknown("x-locl-table", "x-local-table"),
           2},
          {"nothing close", {"utf-32", "UTF-8"}, "A", "", unknown("utf-32"), 2},
          {"no letters", {"--", "UTF-8"}, "A", "", unknown("--"), 2},
          {"nkf's -w", {"-w"}, "A", "", unknown("-w") + optionHint("-w"), 2},
          {"nkf's -s with a file",
           {"-s", "UTF-8", "in.txt"},
           "A",
           "",
           unknown("-s") + optionHint("-s"),
           2},
          // -V, -f and -t begin the option form (tests/options_test.cpp).
          {"nkf's --ic=",
           {"--ic=CP932", "UTF-8"},
           "A",
           "",
           unknown("--ic=CP932", "CP932") + optionHint("--ic=CP932"),
           2},
          // More than three arguments print the help, and then the hint.
          {"nkf's whole command",
           {"-w", "-Lu", "--ic=CP932", "in.txt"},
           "",
           kHelp,
           optionHint("-w"),
           2},
          {"four arguments, no option", {"UTF-8", "UTF-8", "x", "y"}, "", kHelp, "", 2},
          // A definition file of the name is no mistake.
          {"a definition file named like an option", {"-j", "UTF-8"}, "A", "A", "", 0},
          // The program's own answers in another place are names.
          {"--list as a name", {"--list", "UTF-8"}, "A", "", unknown("--list"), 2},
      });
}

// Names are resolved before the input file is opened, the input name first. The cases pass several
// bad arguments at once, and the one message expected shows which check came first. The arguments
// are relative names, so they rely on the program running in the folder that writeFile fills.
TEST_F(CommandLine, ErrorsAreReportedInRunOrder) {
  dir.writeFile("in.txt", "A");
  const std::string noFile = "no-such-file.txt: No such file or directory\n";
  expectCases(
      dir,
      {
          {"missing input file", {"UTF-8", "UTF-16LE", "no-such-file.txt"}, "", "", noFile, 2},
          {"input table before output table",
           {"nope-in", "nope-out", "no-such-file.txt"},
           "",
           "",
           unknown("nope-in"),
           2},
          {"output table before the file",
           {"UTF-8", "nope-out", "no-such-file.txt"},
           "",
           "",
           unknown("nope-out"),
           2},
          // The defaulted output name is resolved in every run.
          {"default output needs x-sjis-cp932", {"UTF-8"}, "A", "", missing("x-sjis-cp932"), 2},
          {"named file",
           {"UTF-8", "UTF-16BE", "in.txt"},
           "ignored stdin",
           hexBytes("FE FF 00 41"),
           "",
           0},
          // A third argument "-" is a file called "-", never standard input.
          {"file called -",
           {"UTF-8", "UTF-8", "-"},
           "stdin",
           "",
           "-: No such file or directory\n",
           2},
      });
  // Written only now because the last case above needs the file to be absent. The output is dash
  // and not stdin, which shows that a third argument of - is opened as a file, although - as the
  // first or second argument asks for detection or the default output.
  dir.writeFile("-", "dash");
  expectCase(dir, {"file called - exists", {"UTF-8", "UTF-8", "-"}, "stdin", "dash", "", 0});
}

// These names are known, so the answer is not the one for an unknown name but says why they cannot
// be written. The message repeats the name as it was typed, here in lower case for xml.
TEST_F(CommandLine, OutputNamesThatSelectNoEncoderAreRefused) {
  // The file exists and can be opened, but has no line that sets a family such as Shift_JIS, so
  // there is no encoder to choose for it.
  dir.writeDefinition("empty", "");
  expectCases(dir,
              {
                  {"E-Mail output",
                   {"UTF-8", "E-Mail"},
                   "A",
                   "",
                   "Error: E-Mail is an input-only encoding and cannot be the output encoding\n",
                   2},
                  {"XML output",
                   {"UTF-8", "xml"},
                   "A",
                   "",
                   "Error: xml is an input-only encoding and cannot be the output encoding\n",
                   2},
                  {"empty definition file as output",
                   {"UTF-8", "empty"},
                   "A",
                   "",
                   "Error: the definition file of empty sets no encoding family for the output\n",
                   2},
              });
}

// The limit is checked at both sides: 256 bytes are refused as too long, 255 are looked up like
// any name. The message shows the first 40 bytes of the name and then three dots.
TEST_F(CommandLine, EncodingNamesOf256BytesOrMoreAreRefused) {
  const std::string longName(256, 'n');
  const std::string message =
      "Error: encoding name too long (256 bytes, at most 255): " + std::string(40, 'n') + "...\n";
  // With .txt added, 255 bytes become 259, more than the 255 that common Linux file systems allow,
  // so the system's own error appears. 200 bytes become 204, which fits, and the name is simply
  // unknown.
  expectCases(dir, {
                       {"long input name", {longName, "UTF-8"}, "A", "", message, 2},
                       {"long output name", {"UTF-8", longName}, "A", "", message, 2},
                       // 255 bytes is a name like any other (here too long for the file system,
                       // which Windows reports as a file that is not there).
                       {"255 bytes",
                        {std::string(255, 'n'), "UTF-8"},
                        "A",
                        "",
                        onWindowsUnderWine() ? unknown(std::string(255, 'n'))
                                             : dir.shownPath(std::string(255, 'n') + ".txt") +
                                                   ": File name too long\n",
                        2},
                       {"200 bytes",
                        {std::string(200, 'n'), "UTF-8"},
                        "A",
                        "",
                        unknown(std::string(200, 'n')),
                        2},
                   });
}

// ISO-2022-JP output ends in ASCII whichever driver wrote it, and only at a normal end.
TEST_F(CommandLine, Iso2022JpOutputEndsInAscii) {
  dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
  dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
  // ESC $ B selects the two-byte set for 24 22. The input cases built from it leave that set
  // selected, so the ESC ( B expected at the end must come from the program.
  const std::string kanji = hexBytes("1B 24 42 24 22");
  const std::string reset = hexBytes("1B 28 42");
  // The cases reach the output through direct conversion, detection, mail and XML. With a line end
  // after the character, the escape is written before the line end and none is due at the end. In
  // the last case two spaces arrive while the two-byte set is selected; the run fails there, and
  // the output stops after the character already written.
  expectCases(dir, {
                       {"UTF-8 in", {"UTF-8", "ISO-2022-JP"}, "\xE3\x81\x82", kanji + reset, "", 0},
                       {"a line end after the kanji: no second escape",
                        {"UTF-8", "ISO-2022-JP"},
                        "\xE3\x81\x82\n",
                        kanji + reset + "\n",
                        "",
                        0},
                       {"detected input",
                        {"-", "ISO-2022-JP"},
                        kanji,
                        kanji + reset,
                        "Warning: Assumed ISO-2022-JP, and use it\n",
                        0},
                       {"a mail body that ends in kanji",
                        {"E-Mail", "ISO-2022-JP"},
                        "Subject: x\n\n" + kanji,
                        "Subject: x\n\n" + kanji + reset,
                        "",
                        0},
                       {"XML",
                        {"XML", "ISO-2022-JP"},
                        "<a>\xE3\x81\x82",
                        "<a>" + kanji + reset,
                        "Warning: assumed input encoding is UTF-8\n",
                        0},
                       {"no reset after a fatal error",
                        {"ISO-2022-JP", "ISO-2022-JP"},
                        kanji + "  ",
                        kanji,
                        "Internal Error in JIS2SJ\n",
                        2},
                   });
}

// With no arguments the input is detected and the output is the default, which needs x-sjis-cp932
// even for a plain A on standard input.
TEST_F(CommandLine, NoArgumentsDetectsAndWritesWindows31J) {
  // Without a definition file for the default output, the run stops before reading.
  expectCase(dir, {"no arguments", {}, "A", "", missing("x-sjis-cp932"), 2});
}

// /dev/full is a Linux device that can be opened but refuses each write with the error for a full
// disk. It lets the test reach the failure without filling anything.
TEST(OutputFailures, AWriteThatFailsEndsWithStatusTwo) {
  ProgramDir dir;
  // As UTF-16LE this is 400002 bytes with the mark, a long output in contrast to the single letter
  // further down.
  dir.writeFile("in.txt", std::string(200000, 'a'));
  const std::string command = "'" + dir.exe() + "' UTF-8 UTF-16LE '" +
                              (dir.path() / "in.txt").string() + "' > /dev/full 2> '" +
                              (dir.path() / "err.txt").string() + "'";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after a
  // normal exit, so the test stops here if the shell was killed.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(readStandardError(dir.path() / "err.txt"), "OUTPUT_FILE: No space left on device\n");

  // A short output fails only when it is flushed at the end: still status 2.
  const std::string small = "printf A | '" + dir.exe() + "' UTF-8 UTF-8 > /dev/full 2>/dev/null";
  // The shell reports the status of the last command in a pipeline. The program stands last, so
  // this is its status and not that of printf.
  const int smallStatus = std::system(small.c_str());
  EXPECT_EQ(WEXITSTATUS(smallStatus), 2);

  // Help output that cannot be written is a failure too.
  const std::string help = "'" + dir.exe() + "' --help > /dev/full 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(help.c_str())), 2);
}

// When the reader is gone, the program must end by itself with a message and status 2. If the
// broken pipe signal killed it, the shell would report 128 + 13 = 141 and the error file would
// stay empty.
TEST(OutputFailures, AReaderThatExitsEarlyGivesStatusTwo) {
  ProgramDir dir;
  // 4 << 20 is 4194304 bytes, far more than a Linux pipe holds by default (65536), so the program
  // still has output to write when head leaves after 10 bytes.
  dir.writeFile("in.txt", std::string(4 << 20, 'a'));
  // Without pipefail the pipeline would give the status of head, which is 0, and the program's own
  // status would be lost.
  const std::string command = "set -o pipefail; '" + dir.exe() + "' UTF-8 UTF-8 '" +
                              (dir.path() / "in.txt").string() + "' 2> '" +
                              (dir.path() / "err.txt").string() + "' | head -c 10 > /dev/null";
  // std::system uses sh, which need not know pipefail, so bash is called by name. The command is
  // put in double quotes, which works because it uses only single quotes inside.
  const std::string shell = "bash -c \"" + command + "\"";
  const int status = std::system(shell.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(readStandardError(dir.path() / "err.txt"), "OUTPUT_FILE: Broken pipe\n");
}

}  // namespace
