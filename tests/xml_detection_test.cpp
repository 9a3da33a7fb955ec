// XML detection: byte patterns, byte-order marks, the declaration search, its
// fatal messages, and real documents against iconv.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace {

// Builds inputs from hex because they hold 00 bytes and bytes above 7F, which are awkward or cut
// short in a plain literal.
std::string h(const char* hex) { return hexBytes(hex); }
// Expected when the search yields no value and no byte pattern or mark settles the encoding. It is
// a warning, so those cases still end with status 0 and full output.
const std::string kAssumed = "Warning: assumed input encoding is UTF-8\n";

// The name is repeated exactly as the document spells it, although modes are recognised in any
// case: a declared 'Default' is reported as "Default", not "DEFAULT".
std::string inputMode(const std::string& name) {
  return "Error: the XML declaration names " + name +
         ", which is an input mode, not an encoding: it cannot be declared\n";
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own program
// folder. Definition files that one test adds, such as AUTO, cannot change the outcome of another.
class XmlDetection : public ::testing::Test {
 protected:
  // The third definition holds no table of its own but names x-sjis-cp932, so it depends on the
  // first one being written as well. The tables are small ones, so test text must keep to
  // characters they contain.
  void SetUp() override {
    dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
    dir.writeDefinition("x-eucjp-open-19970715-ms", miniEucJpTable());
    dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
  }
  // The expected message is built from this test's folder, so it can only be made once the fixture
  // exists.
  std::string missing(const std::string& name) const { return missingDefinitionMessage(dir, name); }

  ProgramDir dir;
};

TEST_F(XmlDetection, Declarations) {
  // Only the text after the declaration changes its bytes. The declaration itself is copied as it
  // stands, so the UTF-8 output still says Shift_JIS.
  const std::string sj = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + h("82 A0");
  const std::string sjOut = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + h("E3 81 82");
  // Each case gives a label, the arguments, the input, the expected output, the expected error
  // text and the exit status. Two kinds of failure are kept apart. When no quoted value is found
  // after the first "encoding", as with a colon, "encodings" or a missing quote, the run assumes
  // UTF-8 and succeeds; a later, well-formed encoding= is not tried. When a value is found but
  // cannot be used, even an empty one, the run ends with status 2 and no output.
  expectCases(
      dir,
      {
          {"Shift_JIS in double quotes", {"XML", "UTF-8"}, sj, sjOut, "", 0},
          {"EUC-JP in apostrophes, blanks around =",
           {"XML", "UTF-8"},
           "<?xml version='1.0' encoding \t=\r\n 'EUC-JP'?>" + h("A4 A2"),
           "<?xml version='1.0' encoding \t=\r\n 'EUC-JP'?>" + h("E3 81 82"),
           "",
           0},
          {"utf-8 in any case",
           {"XML", "UTF-16BE"},
           "<?xml encoding=\"uTf-8\"?>",
           h("FE FF") +
               h("00 3C 00 3F 00 78 00 6D 00 6C 00 20 00 65 00 6E 00 63 00 6F 00 64 00 69 "
                 "00 6E 00 67 00 3D 00 22 00 75 00 54 00 66 00 2D 00 38 00 22 00 3F 00 3E"),
           "",
           0},
          {"ISO-2022-JP",
           {"XML", "UTF-8"},
           "<?xml encoding='ISO-2022-JP'?>" + h("1B 24 42 24 22"),
           "<?xml encoding='ISO-2022-JP'?>" + h("E3 81 82"),
           "",
           0},
          {"no encoding anywhere",
           {"XML", "UTF-8"},
           "<?xml version=\"1.0\"?><a/>",
           "<?xml version=\"1.0\"?><a/>",
           kAssumed,
           0},
          {"an attribute named encoding later counts",
           {"XML", "UTF-8"},
           "<?xml version=\"1.0\"?><a encoding=\"EUC-JP\">" + h("A4 A2"),
           "<?xml version=\"1.0\"?><a encoding=\"EUC-JP\">" + h("E3 81 82"),
           "",
           0},
          {"capital E is not found",
           {"XML", "UTF-8"},
           "<?xml Encoding=\"EUC-JP\"?>",
           "<?xml Encoding=\"EUC-JP\"?>",
           kAssumed,
           0},
          {"the first encoding followed by a colon decides",
           {"XML", "UTF-8"},
           "<?xml a=\"encoding:\" encoding=\"EUC-JP\"?>",
           "<?xml a=\"encoding:\" encoding=\"EUC-JP\"?>",
           kAssumed,
           0},
          {"encodings is not encoding=",
           {"XML", "UTF-8"},
           "<?xml encodings=\"x\" encoding=\"EUC-JP\"?>",
           "<?xml encodings=\"x\" encoding=\"EUC-JP\"?>",
           kAssumed,
           0},
          {"an unquoted value",
           {"XML", "UTF-8"},
           "<?xml encoding=EUC-JP?>",
           "<?xml encoding=EUC-JP?>",
           kAssumed,
           0},
          {"UTF-16X is just a name",
           {"XML", "UTF-8"},
           "<?xml encoding='UTF-16X'?>",
           "",
           missing("UTF-16X"),
           2},
          {"UTF is just a name", {"XML", "UTF-8"}, "<?xml encoding='UTF'?>", "", missing("UTF"), 2},
          {"an empty value is an empty name",
           {"XML", "UTF-8"},
           "<?xml encoding=''?>",
           "",
           missing(""),
           2},
          // An input mode is no encoding a document can declare: the run ends before
          // the output's first byte.
          {"the value XML is an input mode",
           {"XML", "UTF-16LE"},
           "<?xml encoding='XML'?>",
           "",
           inputMode("XML"),
           2},
          {"the value e-mail is an input mode",
           {"XML", "UTF-8"},
           "<?xml encoding='e-mail'?>",
           "",
           inputMode("e-mail"),
           2},
          {"AUTO", {"XML", "UTF-8"}, "<?xml encoding='AUTO'?>", "", inputMode("AUTO"), 2},
          {"mime", {"XML", "UTF-8"}, "<?xml encoding='mime'?>", "", inputMode("mime"), 2},
          {"-", {"XML", "UTF-8"}, "<?xml encoding='-'?>", "", inputMode("-"), 2},
          {"DEFAULT", {"XML", "UTF-8"}, "<?xml encoding='Default'?>", "", inputMode("Default"), 2},
      });
}

// The further names resolve in a declaration as on the command line.
TEST_F(XmlDetection, DeclarationsNamingFurtherAliases) {
  // The name serves both as the declared value and as the case label.
  struct Declared {
    const char* name;
    std::string text;  // hiragana A in the named encoding
  };
  const Declared names[] = {
      {"sjis", h("82 A0")},      {"CP932", h("82 A0")},   {"MS_Kanji", h("82 A0")},
      {"eucJP-ms", h("A4 A2")},  {"ujis", h("A4 A2")},    {"JIS", h("1B 24 42 24 22 1B 28 42")},
      {"csUTF8", h("E3 81 82")}, {"UTF8", h("E3 81 82")}, {"UTF-8-BOM", h("E3 81 82")},
  };
  // Every row holds the same character, so the expected text is E3 81 82 each time and only the
  // declared name and the input bytes vary. UTF-8-BOM is accepted although the document carries no
  // mark.
  for (const Declared& d : names) {
    const std::string declaration = std::string("<?xml encoding='") + d.name + "'?>";
    expectCase(
        dir, {d.name, {"XML", "UTF-8"}, declaration + d.text, declaration + h("E3 81 82"), "", 0});
  }
}

// A definition file that takes AUTO's or MIME's name over is an encoding a document
// may declare; the other modes keep their names.
TEST_F(XmlDetection, DeclaredModesGiveWayToDefinitionFiles) {
  dir.writeDefinition("AUTO", miniShiftJisTable());
  dir.writeDefinition("MIME", miniShiftJisTable());
  // This file is written to show that it has no effect: XML stays an input mode even when a
  // definition of that name exists.
  dir.writeDefinition("XML", miniShiftJisTable());
  // The bytes 82 A0 come out as E3 81 82 only if the definition file's table is used, so the
  // output shows that the name no longer selects the mode.
  for (const char* name : {"AUTO", "MIME"}) {
    const std::string declaration = std::string("<?xml encoding='") + name + "'?>";
    expectCase(
        dir,
        {name, {"XML", "UTF-8"}, declaration + h("82 A0"), declaration + h("E3 81 82"), "", 0});
  }
  expectCase(dir, {"XML", {"XML", "UTF-8"}, "<?xml encoding='XML'?>", "", inputMode("XML"), 2});
}

TEST_F(XmlDetection, DeclarationsNamingUtf16AreRefused) {
  const std::string msg16 = "XML Declaration specifies UTF-16, but it's not UTF-16\n";
  // Both names with a byte order share this message, which is why the utf-16le case below also
  // expects UTF-16BE in its text.
  const std::string msg16be = "XML Declaration specifies UTF-16BE, but it's not UTF-16\n";
  // A declaration found by searching single bytes cannot stand in a UTF-16 document, so such a
  // name contradicts the bytes it was read from. The run stops with status 2 before any output
  // instead of guessing.
  expectCases(
      dir, {
               {"UTF-16", {"XML", "UTF-8"}, "<?xml encoding=\"UTF-16\"?>", "", msg16, 2},
               {"utf-16 lower case", {"XML", "UTF-8"}, "<?xml encoding=\"utf-16\"?>", "", msg16, 2},
               {"UTF-16BE", {"XML", "UTF-8"}, "<?xml encoding=\"UTF-16BE\"?>", "", msg16be, 2},
               {"utf-16le gets the UTF-16BE message",
                {"XML", "UTF-8"},
                "<?xml encoding='utf-16le'?>",
                "",
                msg16be,
                2},
           });
}

TEST_F(XmlDetection, BytePatternsAndMarks) {
  // Four bytes have to be looked at before a two-byte mark is believed. FF FE 3C 00 is a UTF-16LE
  // mark followed by "<", but FF FE 00 00 is refused as UCS-4; FE FF 00 3C and FE FF 00 00 differ
  // in the same way. A mark is removed from the output, and a UTF-8 mark overrides a declared
  // EUC-JP. Input too short for a pattern falls back to the UTF-8 warning, and empty input
  // converted to UTF-16BE still yields the output's mark.
  expectCases(dir,
              {
                  {"<? in UTF-16LE", {"XML", "UTF-8"}, h("3C 00 3F 00 78 00"), "<?x", "", 0},
                  {"<? in UTF-16BE", {"XML", "UTF-8"}, h("00 3C 00 3F 00 78"), "<?x", "", 0},
                  {"UTF-16BE mark", {"XML", "UTF-8"}, h("FE FF 00 3C 00 3F"), "<?", "", 0},
                  {"UTF-16LE mark", {"XML", "UTF-8"}, h("FF FE 3C 00"), "<", "", 0},
                  {"a UTF-8 mark wins over the declaration",
                   {"XML", "UTF-8"},
                   h("EF BB BF") + "<?xml encoding='EUC-JP'?>" + h("E3 81 82"),
                   "<?xml encoding='EUC-JP'?>" + h("E3 81 82"),
                   "",
                   0},
                  {"UCS-4 BE <",
                   {"XML", "UTF-8"},
                   h("00 00 00 3C"),
                   "",
                   "UCS-4 Big Endian detected, but it's not supported\n",
                   2},
                  {"UCS-4 BE mark",
                   {"XML", "UTF-8"},
                   h("00 00 FE FF"),
                   "",
                   "UCS-4 Big Endian detected, but it's not supported\n",
                   2},
                  {"UCS-4 LE <",
                   {"XML", "UTF-8"},
                   h("3C 00 00 00"),
                   "",
                   "UCS-4 Little Endian detected, but it's not supported\n",
                   2},
                  {"UCS-4 LE mark",
                   {"XML", "UTF-8"},
                   h("FF FE 00 00"),
                   "",
                   "UCS-4 Little Endian detected, but it's not supported\n",
                   2},
                  {"UCS-4 2134 <",
                   {"XML", "UTF-8"},
                   h("00 00 3C 00"),
                   "",
                   "UCS-4 2134-order detected, but it's not supported\n",
                   2},
                  {"UCS-4 2134 mark",
                   {"XML", "UTF-8"},
                   h("00 00 FF FE"),
                   "",
                   "UCS-4 2134-order detected, but it's not supported\n",
                   2},
                  {"UCS-4 3412 <",
                   {"XML", "UTF-8"},
                   h("00 3C 00 00"),
                   "",
                   "UCS-4 3412-order detected, but it's not supported\n",
                   2},
                  {"UCS-4 3412 mark",
                   {"XML", "UTF-8"},
                   h("FE FF 00 00"),
                   "",
                   "UCS-4 3412-order detected, but it's not supported\n",
                   2},
                  {"EBCDIC",
                   {"XML", "UTF-8"},
                   h("4C 6F A7 94"),
                   "",
                   "EBCDIC detected, but it's not supported\n",
                   2},
                  {"shorter than four bytes: <?x", {"XML", "UTF-8"}, "<?x", "<?x", kAssumed, 0},
                  {"empty input", {"XML", "UTF-8"}, "", "", kAssumed, 0},
                  {"empty input to UTF-16BE", {"XML", "UTF-16BE"}, "", h("FE FF"), kAssumed, 0},
              });
}

TEST_F(XmlDetection, TheSearchStaysInTheFirst2048Bytes) {
  std::string doc = "<?xml version='1.0' encoding='";
  // The opening part is 30 bytes, so 2018 fillers bring the document to exactly 2048. The closing
  // quote then sits at offset 2048, the first byte outside the window.
  doc += std::string(2048 - doc.size(), 'x');
  doc += "'?>";
  // The closing quote lies beyond the window: no value.
  const RunResult r = dir.run({"XML", "UTF-8"}, doc);
  // The warning also shows that the value was not read: a name of 2018 bytes would otherwise be
  // refused as too long, with status 2.
  EXPECT_EQ(r.err, kAssumed);
  EXPECT_EQ(r.status, 0);
  // Comparing inside EXPECT_TRUE keeps the whole document out of a failure message.
  EXPECT_TRUE(r.out == doc);
}

TEST_F(XmlDetection, DeclaredValuesAreNamesNotPaths) {
  // Returns the message up to the point where the refused name follows, so each case adds the name
  // as it should be displayed and a newline.
  const auto refused = [](const std::string& reason) {
    return "Error: encoding name from the input refused (it " + reason + "): ";
  };
  const std::string separator = refused("holds a path separator");
  // One byte over the limit of 255, the shortest length that is refused.
  const std::string longValue(256, 'v');
  // The order of the checks shows in the first case: "../x-sjis-cp932" also begins with a dot, yet
  // the separator is the reason reported. The NUL case passes the length 22 because a plain
  // literal would end at the NUL, and its message shows that byte as \x00. An overlong name is cut
  // to its first 40 bytes in the message.
  expectCases(
      dir,
      {
          {"a slash",
           {"XML", "UTF-8"},
           "<?xml encoding='../x-sjis-cp932'?>",
           "",
           separator + "../x-sjis-cp932\n",
           2},
          {"a backslash", {"XML", "UTF-8"}, "<?xml encoding='a\\b'?>", "", separator + "a\\b\n", 2},
          {"a leading dot",
           {"XML", "UTF-8"},
           "<?xml encoding='.hidden'?>",
           "",
           refused("begins with '.'") + ".hidden\n",
           2},
          {"a NUL",
           {"XML", "UTF-8"},
           std::string("<?xml encoding='a\0b'?>", 22),
           "",
           refused("holds a NUL") + "a\\x00b\n",
           2},
          {"256 bytes",
           {"XML", "UTF-8"},
           "<?xml encoding='" + longValue + "'?>",
           "",
           "Error: encoding name too long (256 bytes, at most 255): " + std::string(40, 'v') +
               "...\n",
           2},
      });
  // A name given on the command line is the user's own and used as given.
  std::filesystem::create_directory(dir.path() / "sub");
  dir.writeFile("sub/t.txt", miniShiftJisTable());
  // The name sub/t holds the same separator that a declaration may not contain, yet it finds
  // sub/t.txt here. The refusals depend on where a name comes from, not on its form alone.
  expectCase(dir, {"command line path", {"sub/t", "UTF-8"}, "A", "A", "", 0});
}

}  // namespace
