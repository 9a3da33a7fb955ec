// The E-Mail input mode end to end: header fields and their encoded words, the
// Content-Type charset of the body, the end line between messages, the ends of the
// input, and the errors, each as small messages with their exact output.
#include <gtest/gtest.h>

#include <string>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace {

// Command line for most cases: the input mode first, then the output encoding. A case that needs
// another output spells out its own pair.
const std::vector<std::string> kToUtf8 = {"E-Mail", "UTF-8"};

// Hiragana A in the forms the fixtures know.
const std::string kA = "\xE3\x81\x82";        // UTF-8
// ESC $ B switches to two-byte characters, 24 22 is the character, and ESC ( B goes back to ASCII.
// The closing escape matters: without it the text that a case appends would be read in kanji mode.
const std::string kJisA = "\x1B$B$\"\x1B(B";  // ISO-2022-JP
// The base64 text holds exactly the eight bytes of kJisA, 1B 24 42 24 22 1B 28 42, so both
// constants have to change together.
const std::string kJisAWord = "=?ISO-2022-JP?B?GyRCJCIbKEI=?=";

// The second line of the warning, which names the encoding that the body is then read in.
const std::string kUnknown = "Warning: Assumed as ISO-2022-JP\n";
// The field is passed as the warning shows it, with its own line end if it has one. "Content-Type:
// text/html\n" therefore gives an empty line before the "Assumed" line, and the cases rely on
// that.
std::string unknownEncoding(const std::string& field) {
  return "Warning: Unknown Encoding: " + field + "\n" + kUnknown;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own ProgramDir
// and all three definitions. A test may remove files without disturbing the others.
class MailMode : public ::testing::Test {
 protected:
  // The member dir is already constructed when this body runs, so the definitions can be written
  // here. The ISO-2022-JP file is needed by nearly every case, since header sections are read with
  // it even when they are plain ASCII.
  MailMode() {
    dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
    // This definition holds no table of its own: its second line names the Shift_JIS definition
    // written just above, so the two names must stay in step.
    dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
    dir.writeDefinition("x-eucjp-open-19970715-ms", miniEucJpTable());
  }
  // Takes the definition's name without ".txt", unlike dir.remove, which is given the full file
  // name.
  std::string missing(const std::string& name) const { return missingDefinitionMessage(dir, name); }

  ProgramDir dir;
};

// The byte order mark belongs to the output as a whole and not to a message: empty input still
// gets one in UTF-16, and two messages share a single one. Plain UTF-8 output gets none; UTF-8-BOM
// is a separate name.
TEST_F(MailMode, EmptyInputAndPlainMessages) {
  // The charset is one that the mode knows, so the case can expect an empty error stream. CR LF
  // line ends have to come through as they are, the end line's included.
  const std::string plain =
      "From: a@example.com\r\nSubject: hello\r\n"
      "Content-Type: text/plain; charset=iso-2022-jp\r\n\r\nbody line\r\n.\r\n";
  // Each case lists its name, the arguments, the input, the expected output, the expected error
  // text and the exit status.
  expectCases(dir,
              {
                  {"empty to UTF-16LE", {"E-Mail", "UTF-16LE"}, "", hexBytes("FF FE"), "", 0},
                  {"empty to UTF-16BE", {"E-Mail", "UTF-16BE"}, "", hexBytes("FE FF"), "", 0},
                  {"empty to UTF-8", kToUtf8, "", "", "", 0},
                  {"plain ASCII message unchanged", kToUtf8, plain, plain, "", 0},
                  {"one mark for two messages",
                   {"E-Mail", "UTF-16BE"},
                   "A\n\nb\n.\nC\n\n",
                   hexBytes("FE FF 00 41 00 0A 00 0A 00 62 00 0A 00 2E 00 0A 00 43 00 0A 00 0A"),
                   "",
                   0},
                  {"ISO-2022-JP output",
                   {"E-Mail", "ISO-2022-JP"},
                   "S: " + kJisAWord + "\n\n",
                   "S: \x1B$B$\"\x1B(B\n\n",
                   "",
                   0},
              });
}

// The further names resolve in an encoded word's charset as on the command line.
TEST_F(MailMode, EncodedWordsNamingFurtherAliases) {
  // The payloads differ by charset but mostly mean the same character: gqA= is 82 A0 (Shift_JIS),
  // pKI= is A4 A2 (EUC-JP) and MEI= is 30 42. The last one shows that UTF-16 without a mark is
  // read as big-endian, while //5CMA== is FF FE 42 30, where the mark selects little-endian and is
  // itself dropped.
  expectCases(
      dir,
      {
          {"SJIS", kToUtf8, "S: =?SJIS?B?gqA=?=\n\n", "S: " + kA + "\n\n", "", 0},
          {"cp932", kToUtf8, "S: =?cp932?B?gqA=?=\n\n", "S: " + kA + "\n\n", "", 0},
          {"EUCJP", kToUtf8, "S: =?EUCJP?B?pKI=?=\n\n", "S: " + kA + "\n\n", "", 0},
          {"csISO2022JP", kToUtf8, "S: =?csISO2022JP?B?GyRCJCIbKEI=?=\n\n", "S: " + kA + "\n\n", "",
           0},
          {"UTF8", kToUtf8, "S: =?UTF8?B?QUJD?=\n\n", "S: ABC\n\n", "", 0},
          {"UTF-16 with LE mark", kToUtf8, "S: =?UTF-16?B?//5CMA==?=\n\n", "S: " + kA + "\n\n", "",
           0},
          {"UTF-16 without mark", kToUtf8, "S: =?UTF-16?B?MEI=?=\n\n", "S: " + kA + "\n\n", "", 0},
          {"UTF-8-BOM output", {"E-Mail", "UTF-8-BOM"}, "S: x\n\n", "\xEF\xBB\xBFS: x\n\n", "", 0},
      });
}

// A word runs from "=?" through a charset, "?B?" and base64 text to "?=". Decoding is all or
// nothing for a field: if a later "=?" finds no "?B?" or no "?=", words already decoded go back to
// their written form. The exception is "=?" directly before a line feed, which ends the field and
// leaves the earlier words decoded; before CR LF it counts as the start of a word and undoes the
// field.
TEST_F(MailMode, EncodedWords) {
  expectCases(
      dir, {
               {"one word", kToUtf8, "Subject: =?UTF-8?B?QUJD?=\n\n", "Subject: ABC\n\n", "", 0},
               {"two words keep the space between", kToUtf8,
                "Subject: =?UTF-8?B?QUJD?= =?UTF-8?B?QUJD?=\n\n", "Subject: ABC ABC\n\n", "", 0},
               {"adjacent words", kToUtf8, "S: =?UTF-8?B?QUJD?==?UTF-8?B?RA==?=x\n\n",
                "S: ABCDx\n\n", "", 0},
               {"'=' inside the base64 text", kToUtf8, "S: =?UTF-8?B?QQ==QUJD?=\n\n", "S: AABC\n\n",
                "", 0},
               {"empty base64 text", kToUtf8,
                "S: [=?UTF-8?B?"
                "?=]\n\n",
                "S: []\n\n", "", 0},
               {"charset names in any case", kToUtf8,
                "S: =?utf-8?B?44GC?= =?Shift_JIS?B?gqA=?= =?euc-jp?B?pKI=?= "
                "=?iso-2022-jp?B?GyRCJCI=?=\n\n",
                "S: " + kA + " " + kA + " " + kA + " " + kA + "\n\n", "", 0},
               {"UTF-16 charsets", kToUtf8, "S: =?UTF-16BE?B?MEI=?==?utf-16le?B?QjA=?=\n\n",
                "S: " + kA + kA + "\n\n", "", 0},
               // The first word leaves its nested decoder in kanji mode; the second word has a
               // fresh context and starts in ASCII.
               {"each word has a fresh context", kToUtf8,
                "S: =?ISO-2022-JP?B?GyRCJCI=?==?ISO-2022-JP?B?QUJD?=\n\n", "S: " + kA + "ABC\n\n",
                "", 0},
               {"U+0000 in a word ends its text", kToUtf8, "S: =?UTF-8?B?QQBC?=C\n\n", "S: AC\n\n",
                "", 0},
               {"lower-case b, Q and q are not words", kToUtf8,
                "S: =?UTF-8?b?QUJD?= =?UTF-8?Q?ABC?= =?UTF-8?q?ABC?=\n\n",
                "S: =?UTF-8?b?QUJD?= =?UTF-8?Q?ABC?= =?UTF-8?q?ABC?=\n\n", "", 0},
               {"a word without ?B? after it undoes the whole field", kToUtf8,
                "S: =?UTF-8?B?QUJD?= =?UTF-8?Q?ABC?=\n\n",
                "S: =?UTF-8?B?QUJD?= =?UTF-8?Q?ABC?=\n\n", "", 0},
               {"a word without ?= undoes the whole field", kToUtf8,
                "S: =?UTF-8?B?QUJD?= =?UTF-8?B?QUJD\n\n", "S: =?UTF-8?B?QUJD?= =?UTF-8?B?QUJD\n\n",
                "", 0},
               {"=? and a line feed end the field", kToUtf8, "S: =?UTF-8?B?QUJD?= =?\n\n",
                "S: ABC =?\n\n", "", 0},
               {"=? and CR LF begin a word", kToUtf8, "S: =?UTF-8?B?QUJD?= =?\r\n\r\n",
                "S: =?UTF-8?B?QUJD?= =?\r\n\r\n", "", 0},
               {"a word in an ISO-2022-JP header", kToUtf8,
                "S: " + kJisA + " " + kJisAWord + "\n\n", "S: " + kA + " " + kA + "\n\n", "", 0},
               {"the Content-Type field is never decoded", kToUtf8,
                "Content-Type: text/plain; charset=us-ascii; x==?UTF-8?B?QUJD?=\n\n",
                "Content-Type: text/plain; charset=us-ascii; x==?UTF-8?B?QUJD?=\n\n", "", 0},
           });
}

// An emoji in a UTF-8 subject (U+795D U+1F389 '!') comes out whole and the mailbox
// goes on: UTF-8 and UTF-16 output keep the pair, a table encoding refuses each unit.
TEST_F(MailMode, CharactersBeyondTheBmpInEncodedWords) {
  // The base64 text is E7 A5 9D, F0 9F 8E 89 and 21: a three-byte character, a four-byte one and
  // '!'. The second message is there to show that reading goes on normally after the emoji.
  const std::string mail = "Subject: =?UTF-8?B?56Wd8J+OiSE=?=\n\nbody\n.\nSubject: next\n\n";
  // In UTF-16, U+1F389 less 10000 is F389; its upper ten bits, 3C, give D83C and its lower ten,
  // 389, give DF89. ISO-2022-JP output has no form for the character, so a single '?' stands for
  // the whole pair, with a warning and status 0. These short inputs have no blank line, so the
  // field is written at the end of the input.
  expectCases(dir,
              {
                  {"to UTF-8", kToUtf8, mail,
                   "Subject: \xE7\xA5\x9D\xF0\x9F\x8E\x89!\n\nbody\n.\nSubject: next\n\n", "", 0},
                  {"to UTF-16BE",
                   {"E-Mail", "UTF-16BE"},
                   "S: =?UTF-8?B?8J+OiQ==?=\n",
                   hexBytes("FE FF 00 53 00 3A 00 20 D8 3C DF 89 00 0A"),
                   "",
                   0},
                  {"to ISO-2022-JP",
                   {"E-Mail", "ISO-2022-JP"},
                   "S: =?UTF-8?B?8J+OiQ==?=\n",
                   "S: ?\n",
                   invalidCharacterWarning(0x1F389),
                   0},
              });
}

// Mobile mail writes half-width katakana after ESC ( I: in the header, in an
// ISO-2022-JP encoded word and in the body.
TEST_F(MailMode, HalfWidthKatakana) {
  // In the seven-bit form the character is 31, which is B1 without its top bit and also the ASCII
  // digit '1'. The header case uses this: the same byte must come out as katakana before ESC ( B
  // and as "1" after it.
  const std::string kana = "\xEF\xBD\xB1";  // U+FF71, 0xB1 in the fixture
  expectCases(
      dir, {
               {"in the header", kToUtf8, "S: \x1B(I1\x1B(B1\n\n", "S: " + kana + "1\n\n", "", 0},
               {"in a word", kToUtf8, "S: =?ISO-2022-JP?B?GyhJMRsoQg==?=\n\n",
                "S: " + kana + "\n\n", "", 0},
               {"in the body", kToUtf8, "S: x\n\n\x1B(I1\x1B(B\n", "S: x\n\n" + kana + "\n", "", 0},
           });
}

// A line that begins with a space or a tab continues the field, even if nothing but the line end
// follows, so " \r\n" does not end the header. Only a truly empty line does, and from there on
// words are left as written. The U+0000 case passes the length 17 because a plain literal would
// stop at its first zero byte.
TEST_F(MailMode, FoldedFieldsAndHeaderEnds) {
  expectCases(dir,
              {
                  {"folded field with a word on the continuation line", kToUtf8,
                   "Subject: a\r\n\t=?UTF-8?B?QUJD?=\r\n  b\r\nX: y\r\n\r\n",
                   "Subject: a\r\n\tABC\r\n  b\r\nX: y\r\n\r\n", "", 0},
                  {"a header ended by a bare line feed", kToUtf8, "S: a\n\n=?UTF-8?B?QUJD?=\n",
                   "S: a\n\n=?UTF-8?B?QUJD?=\n", "", 0},
                  {"space CR LF is a continuation line", kToUtf8,
                   "S: a\r\n \r\n=?UTF-8?B?QUJD?=\r\n\r\n", "S: a\r\n \r\nABC\r\n\r\n", "", 0},
                  {"continuation lines at the start form a field", kToUtf8,
                   " =?UTF-8?B?QUJD?=\n\tx\nS: =?UTF-8?B?RA==?=\n\n", " ABC\n\tx\nS: D\n\n", "", 0},
                  {"U+0000 is dropped in header and body", kToUtf8,
                   std::string("Sub\0ject: a\n\nb\0c\n", 17), "Subject: a\n\nbc\n", "", 0},
              });
}

// Input may stop at any point without an error. What has been gathered is processed as usual, so a
// word in the last field is decoded and a Content-Type field still warns although no body follows,
// and no line end is added where the input had none.
TEST_F(MailMode, TheEndOfTheInput) {
  expectCases(
      dir, {
               // The field gathered when the input ends is still written.
               {"inside a header section", kToUtf8,
                "From: a\nSubject: =?UTF-8?B?QUJD?=", "From: a\nSubject: ABC", "", 0},
               {"after a continuation line", kToUtf8, "From: a\n b\n", "From: a\n b\n", "", 0},
               {"a Content-Type field at the end still warns", kToUtf8, "Content-Type: text/html\n",
                "Content-Type: text/html\n", unknownEncoding("Content-Type: text/html\n"), 0},
               {"in a body without an end line", kToUtf8, "S: a\n\nline 1\nline 2",
                "S: a\n\nline 1\nline 2", "", 0},
               {"after the blank line", kToUtf8, "S: a\r\n\r\n", "S: a\r\n\r\n", "", 0},
               {"after an end line", kToUtf8, "S: a\n\nb\n.\n", "S: a\n\nb\n.\n", "", 0},
           });
}

// The field name matches in any case, but the charset names in its value match only in the
// spelling that the mode knows. That differs from encoded words, where utf-8 and iso-2022-jp are
// found in any case. A body whose charset is not recognised is read as ISO-2022-JP after a
// warning, with status 0.
TEST_F(MailMode, BodyCharsetFromContentType) {
  // The same hiragana A in EUC-JP and in Shift_JIS. A body read with the right charset gives kA,
  // and one read wrongly gives two other characters, so the output shows which decoder was used.
  const std::string eucBody = "\xA4\xA2\n";
  const std::string sjisBody = "\x82\xA0\n";
  // An 8-bit body read as ISO-2022-JP comes out as U+00A4 U+00A2 (or U+0082 U+00A0).
  const std::string eucAsJis = "\xC2\xA4\xC2\xA2\n";
  // Each 8-bit byte becomes the code point of the same value, so 82 turns into U+0082, which is C2
  // 82 in UTF-8.
  const std::string sjisAsJis = "\xC2\x82\xC2\xA0\n";
  // Adds both the field's line end and the blank line, so the field is passed without a line end.
  // The expected warnings have to add that "\n" themselves.
  const auto message = [](const std::string& contentType, const std::string& body) {
    return contentType + "\n\n" + body;
  };
  // This name and the next three differ from accepted spellings in letter case alone. Each string
  // is used for the input, the output and the warning, which keeps the three in agreement.
  const std::string eucUpper = "Content-Type: text/plain; charset=EUC-JP";
  const std::string sjisLower = "Content-Type: text/plain; charset=shift_jis";
  const std::string jisUpper = "Content-Type: text/plain; charset=ISO-2022-JP";
  const std::string winUpper = "Content-Type: text/plain; charset=Windows-31J";
  // Names no charset, so the body falls back to ISO-2022-JP. The charset inside the part does not
  // change that, because the part's header lines are already body text.
  const std::string multipart = "Content-Type: multipart/mixed; boundary=\"b\"";
  const std::string utf8 = "Content-Type: text/plain; charset=UTF-8";
  // In the table order case euc-jp stands first in the field, yet iso-2022-jp is chosen: position
  // in the text does not count. With two Content-Type fields the later one wins. In the last case
  // the warning shows one '?' for the hiragana, not one per byte, because the field has been
  // decoded by then, while its CR LF and tab are shown as they are.
  expectCases(
      dir,
      {
          {"euc-jp", kToUtf8, message("Content-Type: text/plain; charset=euc-jp", eucBody),
           message("Content-Type: text/plain; charset=euc-jp", kA + "\n"), "", 0},
          {"field name in any case", kToUtf8,
           message("content-TYPE: text/plain; charset=euc-jp", eucBody),
           message("content-TYPE: text/plain; charset=euc-jp", kA + "\n"), "", 0},
          {"Shift_JIS quoted", kToUtf8,
           message("Content-Type: text/plain; charset=\"Shift_JIS\"", sjisBody),
           message("Content-Type: text/plain; charset=\"Shift_JIS\"", kA + "\n"), "", 0},
          {"Windows-31j", kToUtf8,
           message("Content-Type: text/plain; charset=Windows-31j", sjisBody),
           message("Content-Type: text/plain; charset=Windows-31j", kA + "\n"), "", 0},
          {"us-ascii reads ISO-2022-JP without a warning", kToUtf8,
           message("Content-Type: text/plain; charset=\"us-ascii\"", kJisA + "\n"),
           message("Content-Type: text/plain; charset=\"us-ascii\"", kA + "\n"), "", 0},
          {"iso-2022-jp", kToUtf8,
           message("Content-Type: text/plain; charset=iso-2022-jp", kJisA + "\n"),
           message("Content-Type: text/plain; charset=iso-2022-jp", kA + "\n"), "", 0},
          {"EUC-JP in upper case is unknown", kToUtf8, message(eucUpper, eucBody),
           message(eucUpper, eucAsJis), unknownEncoding(eucUpper + "\n"), 0},
          {"shift_jis in lower case is unknown", kToUtf8, message(sjisLower, sjisBody),
           message(sjisLower, sjisAsJis), unknownEncoding(sjisLower + "\n"), 0},
          {"ISO-2022-JP in upper case warns and reads ISO-2022-JP", kToUtf8,
           message(jisUpper, kJisA + "\n"), message(jisUpper, kA + "\n"),
           unknownEncoding(jisUpper + "\n"), 0},
          {"Windows-31J with an upper-case J is unknown", kToUtf8, message(winUpper, sjisBody),
           message(winUpper, sjisAsJis), unknownEncoding(winUpper + "\n"), 0},
          {"UTF-8 is unknown", kToUtf8, message(utf8, "a\n"), message(utf8, "a\n"),
           unknownEncoding(utf8 + "\n"), 0},
          {"the table order decides", kToUtf8,
           message("Content-Type: text/plain; x=euc-jp; charset=iso-2022-jp", kJisA + "\n"),
           message("Content-Type: text/plain; x=euc-jp; charset=iso-2022-jp", kA + "\n"), "", 0},
          {"the charset on a continuation line", kToUtf8,
           "Content-Type: text/plain;\r\n charset=euc-jp\r\n\r\n" + eucBody,
           "Content-Type: text/plain;\r\n charset=euc-jp\r\n\r\n" + kA + "\n", "", 0},
          {"the last Content-Type field decides", kToUtf8,
           "Content-Type: text/plain; charset=Shift_JIS\nContent-type: x; charset=euc-jp\n\n" +
               eucBody,
           "Content-Type: text/plain; charset=Shift_JIS\nContent-type: x; charset=euc-jp\n\n" + kA +
               "\n",
           "", 0},
          {"Content-Type fields of the parts are body lines", kToUtf8,
           message(multipart, "--b\nContent-Type: text/plain; charset=euc-jp\n\n" + eucBody),
           message(multipart, "--b\nContent-Type: text/plain; charset=euc-jp\n\n" + eucAsJis),
           unknownEncoding(multipart + "\n"), 0},
          {"a shorter field is no Content-Type field", kToUtf8, "Content-Type\n\n",
           "Content-Type\n\n", "", 0},
          {"the warning shows other units as '?'", kToUtf8,
           "Content-Type: " + kJisA + "\r\n\t=?UTF-8?B?QUJD?=\r\n\r\n",
           "Content-Type: " + kA + "\r\n\t=?UTF-8?B?QUJD?=\r\n\r\n",
           unknownEncoding("Content-Type: ?\r\n\t=?UTF-8?B?QUJD?=\r\n"), 0},
      });
}

// An end line is a dot alone before LF or CR LF; a second dot, a space or a letter after it makes
// it an ordinary body line. After an end line the next line starts a header section, read as
// ISO-2022-JP whatever the charset of the previous body was.
TEST_F(MailMode, MessagesAndEndLines) {
  // Probes which section the mode is in: the line comes out as "S: ABC" in a header and unchanged
  // in a body.
  const std::string word = "S: =?UTF-8?B?QUJD?=\n";
  expectCases(dir, {
                       {"lines that are not end lines", kToUtf8, "H: 1\n\n..\n. \n.a\n \n" + word,
                        "H: 1\n\n..\n. \n.a\n \n" + word, "", 0},
                       {".\\n ends a message", kToUtf8, "H: 1\n\nb\n.\n" + word + "\n",
                        "H: 1\n\nb\n.\nS: ABC\n\n", "", 0},
                       {".\\r\\n ends a message", kToUtf8, "H: 1\r\n\r\nb\r\n.\r\n" + word + "\n",
                        "H: 1\r\n\r\nb\r\n.\r\nS: ABC\n\n", "", 0},
                       {"the second message is ISO-2022-JP again", kToUtf8,
                        "Content-Type: text/plain; charset=euc-jp\n\n\xA4\xA2\n.\nS: " + kJisA +
                            "\n\n" + kJisA + "\n",
                        "Content-Type: text/plain; charset=euc-jp\n\n" + kA + "\n.\nS: " + kA +
                            "\n\n" + kA + "\n",
                        "", 0},
                       // The ISO-2022-JP decoder is never reset: a header line left in kanji mode
                       // goes on in kanji mode through the blank line into the body.
                       {"the shift state carries into the body", kToUtf8, "S: \x1B$B$\"\n\n$\"\n",
                        "S: " + kA + "\n\n" + kA + "\n", "", 0},
                       {"a body line that looks like a header is not decoded", kToUtf8,
                        "H: 1\n\n" + word, "H: 1\n\n" + word, "", 0},
                   });
}

// These errors end the run with status 2. The fields before the bad one have been written, as "F:
// a\n" in the first case shows, but nothing of the bad field itself is.
TEST_F(MailMode, Errors) {
  // Ends with a colon and a space, so that a case adds only the name as the message shows it and a
  // line feed.
  const auto refused = [](const std::string& reason) {
    return "Error: encoding name from the input refused (it " + reason + "): ";
  };
  // A space has a reason of its own, so this text is expected only for other characters outside
  // the list.
  const std::string other =
      refused("holds a character other than ASCII letters, digits, '-', '_', '.' and '+'");
  // Covers '/' and '\\' alike. For "../x-sjis-cp932" this reason is reported and not the one about
  // a leading dot, so it takes precedence.
  const std::string separator = refused("holds a path separator");
  // Made of letters alone, so its length is what the case tests. It gets the same message as an
  // empty name.
  std::string longName(260, 'a');
  // The charset is everything between "=?" and the next "?B?", so "=?x =?UTF-8?B?" yields the name
  // "x =?UTF-8". The name us-ascii works in a Content-Type field but fails here, since in a word
  // it needs a definition file. Base64 errors show the text up to "?=", with line ends kept and
  // the hiragana as one '?'.
  expectCases(
      dir, {
               {"a space after the fourth unit", kToUtf8, "F: a\nS: =?UTF-8?B?QUJD RA==?=\n\n",
                "F: a\n", "Error: Invalid Base64 String: QUJD RA==\n", 2},
               {"base64 across a folded line", kToUtf8, "S: =?UTF-8?B?QU\r\n JD?=\r\n\r\n", "",
                "Error: Invalid Base64 String: QU\r\n JD\n", 2},
               {"a non-ASCII unit in the base64 text", kToUtf8,
                "S: =?UTF-8?B?QU" + kJisA + "?=\n\n", "", "Error: Invalid Base64 String: QU?\n", 2},
               {"an empty charset name", kToUtf8, "S: =??B?QUJD?=\n\n", "",
                "Error: Can't convert encoding name: \n", 2},
               {"a charset name of 260 bytes", kToUtf8, "S: =?" + longName + "?B?QUJD?=\n\n", "",
                "Error: Can't convert encoding name: " + longName + "\n", 2},
               {"a later ?B? taken by an earlier =?", kToUtf8, "S: =?x =?UTF-8?B?QUJD?=\n\n", "",
                refused("holds a space") + "x =?UTF-8\n", 2},
               {"a charset without a definition file", kToUtf8, "S: =?us-ascii?B?QUJD?=\n\n", "",
                missing("us-ascii"), 2},
               {"a non-ASCII charset name, shown with '?'", kToUtf8, "S: =?a\xFC?B?QUJD?=\n\n", "",
                other + "a?\n", 2},
               {"a charset with a path", kToUtf8, "S: =?../x-sjis-cp932?B?QUJD?=\n\n", "",
                separator + "../x-sjis-cp932\n", 2},
               {"a charset with a backslash", kToUtf8, "S: =?a\\b?B?QUJD?=\n\n", "",
                separator + "a\\b\n", 2},
               {"a charset beginning with a dot", kToUtf8, "S: =?.hidden?B?QUJD?=\n\n", "",
                refused("begins with '.'") + ".hidden\n", 2},
           });
}

// The two definitions are needed at different moments: the body charset's file only after the
// header section has been written, the ISO-2022-JP file before any output.
TEST_F(MailMode, MissingDefinitionFiles) {
  // This file has to go first and alone. The case below still reads its header with the
  // ISO-2022-JP definition, and without that one it would stop earlier with another message.
  dir.remove("x-eucjp-open-19970715-ms.txt");
  expectCases(
      dir,
      {{"the body charset's file", kToUtf8, "Content-Type: text/plain; charset=euc-jp\n\nb\n",
        "Content-Type: text/plain; charset=euc-jp\n\n", missing("x-eucjp-open-19970715-ms"), 2}});
  dir.remove("x-iso2022jp-cp932.txt");
  expectCases(dir,
              {{"the header's file", kToUtf8, "S: a\n\n", "", missing("x-iso2022jp-cp932"), 2}});
}

// Fields and lines past the 1,048,576 units that the mode holds: a field is written as
// it stands after a warning showing its first 60 units, a body line piece by piece;
// what follows the cut is never taken for the start of a line.
TEST_F(MailMode, FieldsAndLinesPastTheLimit) {
  // Two to the power of 20 is 1,048,576. The sizes below are worked out from this value to put a
  // cut at an exact unit, so it has to equal the limit in the program.
  const std::size_t limit = std::size_t{1} << 20;
  // The field's first 60 units follow this text, which is why the cases count their fillers: "S: "
  // takes 3 units and leaves 57.
  const std::string longField =
      "Warning: header field longer than 1 MiB written without decoding its encoded words: ";
  // Takes 16 units as written and 3 once decoded; the sizes below count the written form.
  const std::string word = "=?UTF-8?B?QUJD?=";
  // Filler that holds no charset name, word or line end. In the string below, the prefix takes 16
  // units and "euc-jp" begins at offset limit - 2, so the first piece ends after "euc" and the
  // second begins with "-jp".
  const auto x = [](std::size_t n) { return std::string(n, 'x'); };
  // The first piece of a field's line is limit + 1 units: "euc-jp" across its end.
  const std::string across = "Content-Type: x=" + x(limit - 2 - 16) + "euc-jp";
  // The text before the filler is 27 units long, which leaves 33 of the 60 shown units for the
  // filler.
  const std::string unknown = "Content-Type: \x01text/html;\x7F\t" + x(limit);
  // Control characters are shown as escapes, but each still counts as one unit; the tab stays as
  // it is. The cut comes before the field's line end, so the string has none.
  const std::string unknownShown = "Content-Type: \\x01text/html;\\x7f\t" + x(33);
  // A long field is still searched for a charset to its end, though its words stay as written. In
  // the near-limit case field A takes limit - 100 units and the word in B covers units 98 to 113
  // of its line, across the 100 left; both fields must be decoded. In the body case the ".\n" left
  // after the cut looks like an end line but is not one, so the word after it stays undecoded.
  expectCases(
      dir, {
               {"a long Content-Type field names its charset past the limit", kToUtf8,
                "Content-Type: text/plain;" + x(limit) + " charset=euc-jp\n\n\xA4\xA2\n",
                "Content-Type: text/plain;" + x(limit) + " charset=euc-jp\n\n" + kA + "\n",
                longField + "Content-Type: text/plain;" + x(35) + "\n", 0},
               {"a charset across the end of the first piece", kToUtf8, across + "\n\n\xA4\xA2\n",
                across + "\n\n" + kA + "\n", longField + across.substr(0, 60) + "\n", 0},
               {"a long Content-Type field naming no charset", kToUtf8, unknown + "\n\n\xA4\xA2\n",
                std::string("Content-Type: \x01text/html;\x7F\t") + x(limit) + "\n\n" +
                    "\xC2\xA4\xC2\xA2\n",
                longField + unknownShown + "\n" + unknownEncoding(unknownShown), 0},
               {"a header line cut just before its line feed", kToUtf8,
                "S: " + x(limit + 1 - 3) + "\nX: " + word + "\n\n",
                "S: " + x(limit + 1 - 3) + "\nX: ABC\n\n", longField + "S: " + x(57) + "\n", 0},
               {"a long continuation line, then one more", kToUtf8,
                "S: a\n " + x(limit) + "\n " + word + "\nX: " + word + "\n\n",
                "S: a\n " + x(limit) + "\n " + word + "\nX: ABC\n\n",
                longField + "S: a\\x0a " + x(54) + "\n", 0},
               // After a field of nearly the limit, the next field's first line is read
               // past the room that a continuation line would have had (the word lies across it).
               {"a field near the limit, then a field longer than what is left", kToUtf8,
                "A: " + x(limit - 100 - 4 - word.size()) + word + "\nB: " + x(95) + word + "\n\n",
                "A: " + x(limit - 100 - 4 - word.size()) + "ABC\nB: " + x(95) + "ABC\n\n", "", 0},
               {"a body line cut just before '.' and its line feed", kToUtf8,
                "S: a\n\n" + x(limit) + ".\nS: " + word + "\n",
                "S: a\n\n" + x(limit) + ".\nS: " + word + "\n", "", 0},
               {"a body line of the limit, then the end line", kToUtf8,
                "S: a\n\n" + x(limit - 1) + "\n.\nS: " + word + "\n\n",
                "S: a\n\n" + x(limit - 1) + "\n.\nS: ABC\n\n", "", 0},
           });
}

}  // namespace

// A long mailbox is read straight from the input's blocks and, in ISO-2022-JP,
// through a table of every JIS pair; each message alone is short and is not. Both
// must give the same output, and the same fatal end for a pair without a Shift_JIS
// form.
TEST_F(MailMode, LongMailboxesReadAsEachMessageAlone) {
  // Runs parallel to bodies: entry n names the charset in which body n is written, so the two
  // arrays must keep the same order.
  const char* charsets[] = {"iso-2022-jp", "euc-jp", "Shift_JIS"};
  const std::string bodies[] = {kJisA + " " + kJisA + "\n", "\xA4\xA2 \xB0\xA1\n",
                                "\x82\xA0 \x88\x9F\n"};
  std::string mailbox;
  std::string expected;
  // The mailbox's size ends the loop, not the count, and i only rotates the charsets. Neighbouring
  // messages therefore differ in charset, and the decoder has to change at each boundary.
  for (int i = 0; mailbox.size() < 100000; ++i) {
    // Every body ends with a line feed, so the ".\n" stands on its own line and the next message
    // starts in a header section. The ISO-2022-JP parts all return to ASCII; a shift left open
    // would carry over into the following message and differ from the run alone.
    const std::string message = "Subject: " + kJisAWord + " x " + kJisA + "\n\t" + kJisAWord +
                                "\nContent-Type: text/plain; charset=" + charsets[i % 3] + "\n\n" +
                                bodies[i % 3] + bodies[i % 3] + ".\n";
    const RunResult alone = dir.run(kToUtf8, message);
    // Stops the test at once, because the output of a failed run would make the expected text
    // below meaningless.
    ASSERT_EQ(alone.status, 0) << alone.err;
    mailbox += message;
    expected += alone.out;
  }
  const RunResult whole = dir.run(kToUtf8, mailbox);
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "");
  // Compares inside EXPECT_TRUE because EXPECT_EQ would print both texts, each many thousands of
  // characters long, on a failure.
  EXPECT_TRUE(whole.out == expected) << "the long mailbox's output differs";

  const std::string header = "Subject: x\n\n";
  // The pair 7F 21 lies outside the range 21 to 7E that JIS bytes use. It comes after the whole
  // mailbox, so the error is met in the long reading path.
  const RunResult bad = dir.run(kToUtf8, mailbox + header + "a\x1B$B\x7F\x21\n");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "Internal Error in JIS2SJ\n");
  // The kept output ends with the last header section and its blank line. The "a" before the bad
  // pair is missing, since a body line is not written until it has been read whole.
  EXPECT_TRUE(bad.out == expected + header) << "the output before the error is kept";
}
