// The option form of the command line: -f/-t, several files, -o, -i, --newline,
// --strict, the answers, and the usage errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace fs = std::filesystem;

namespace {

// One character in three encodings, so a case can put the same letter on both sides of a
// conversion. The EUC-JP form is the JIS code 24 22 with the high bit set in both bytes (A4 A2),
// and the same 24 22 appears below inside ISO-2022-JP input.
const std::string kHiraganaUtf8 = hexBytes("E3 81 82");  // U+3042
const std::string kHiraganaSjis = hexBytes("82 A0");
const std::string kHiraganaEuc = hexBytes("A4 A2");

// Wraps a message in the prefix and the hint that a usage error carries, so a case spells out only
// the middle part. The status 2 is not part of it and stands in each case.
std::string usageError(const std::string& line) {
  return "yomel: " + line + " ('yomel -h' shows the options)\n";
}

// GoogleTest builds a new fixture object for each TEST_F, so each test starts with a ProgramDir of
// its own and a test may change or replace files without disturbing the others.
class OptionForm : public ::testing::Test {
 protected:
  // The definitions carry the names that the aliases select, not the names the cases type: without
  // x-sjis-cp932 here, -f SJIS would find no table. The ISO-2022-JP definition names x-sjis-cp932
  // on its second line as its base table, so both must be present.
  OptionForm() {
    dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
    dir.writeDefinition("x-eucjp-open-19970715-ms", miniEucJpTable());
    dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
  }
  // Returns the raw bytes of a file beside the program, the folder where the tests also write
  // their inputs.
  std::string read(const std::string& name) const { return readFileBytes(dir.path() / name); }
  // The names in the program's folder that are not definition files nor the program.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      // Inputs such as "a" or "good1" have no .txt extension either, so the ".yomel-" part of the
      // name is what singles out a leftover. The callers only check that the list is empty, as
      // directory_iterator gives no fixed order.
      if (entry.path().extension() != ".txt" && entry.path() != dir.programFile() &&
          name.find(".yomel-") != std::string::npos)
        names.push_back(name);
    }
    return names;
  }
  ProgramDir dir;
};

// The spellings of one option must give the same bytes. A spelling that is parsed wrongly shows up
// as a usage error or as other output.
TEST_F(OptionForm, NamesInEveryForm) {
  // The input is 82 A0 41 and the expected UTF-8 output E3 81 82 41; the ASCII letter shows that
  // conversion goes on after the two-byte character.
  dir.writeFile("in.sjis", kHiraganaSjis + "A");
  const std::string out = kHiraganaUtf8 + "A";
  // A case holds its label, the arguments, standard input, then the expected standard output,
  // standard error and status. File arguments are bare names, which works because the runs start
  // in the program's folder. The UTF-16BE case expects a byte order mark FE FF, then 30 42 and 00
  // 41.
  expectCases(
      dir,
      {
          {"-f NAME", {"-f", "SJIS", "in.sjis"}, "", out, "", 0},
          {"-fNAME", {"-fShift_JIS", "in.sjis"}, "", out, "", 0},
          {"--from-code=NAME", {"--from-code=SJIS", "in.sjis"}, "", out, "", 0},
          {"--from-code NAME", {"--from-code", "SJIS", "in.sjis"}, "", out, "", 0},
          {"-t NAME", {"-t", "EUC-JP", "-f", "SJIS", "in.sjis"}, "", kHiraganaEuc + "A", "", 0},
          {"--to-code=NAME",
           {"--to-code=UTF-16BE", "-f", "SJIS", "in.sjis"},
           "",
           hexBytes("FE FF 30 42 00 41"),
           "",
           0},
          // -t - means Windows-31J, as the positional output name does.
          {"-t -", {"-t", "-", "-f", "UTF-8"}, kHiraganaUtf8, kHiraganaSjis, "", 0},
          // Without -f the input is AUTO; without a file it is standard input.
          {"AUTO and UTF-8 by default", {"--strict"}, kHiraganaSjis + "A", out, "", 0},
          {"- is standard input", {"-f", "SJIS", "-"}, kHiraganaSjis, kHiraganaUtf8, "", 0},
          {"the options after the files", {"--strict", "in.sjis", "-f", "SJIS"}, "", out, "", 0},
      });
}

TEST_F(OptionForm, DoubleDashEndsTheOptions) {
  // If -t were still read as an option after "--", it would take "--strict" as its value and no
  // file would be left. The output "AB" shows that both words were opened as files, in the order
  // given.
  dir.writeFile("-t", "A");
  dir.writeFile("--strict", "B");
  expectCases(
      dir,
      {
          {"files named like options", {"-f", "UTF-8", "--", "-t", "--strict"}, "", "AB", "", 0},
      });
}

TEST_F(OptionForm, SeveralFilesMakeOneOutputEachARunOfItsOwn) {
  // The first file ends in the two-byte mode without ESC ( B: the next file starts
  // in ASCII again.
  dir.writeFile("jis1", hexBytes("1B 24 42 24 22"));
  // These are the bytes 41 42. Were the two-byte mode of jis1 still in force, they would be read
  // together as the single code 41 42 and not as the letters A and B.
  dir.writeFile("jis2", "AB");
  // Named first and last in the UTF-16LE case, so its mark EF BB BF has to be dropped at the start
  // of each file and not just at the start of the run.
  dir.writeFile("marked", hexBytes("EF BB BF") + "A");
  dir.writeFile("plain", "B");
  // The output's mark belongs to the run, not to a file: it must appear once however many inputs
  // there are, and still appear when the first input cannot be opened. A missing input costs only
  // its own part of the output and turns the status into 1.
  expectCases(
      dir,
      {
          {"fresh shift states",
           {"-f", "ISO-2022-JP", "jis1", "jis2"},
           "",
           kHiraganaUtf8 + "AB",
           "",
           0},
          // Each input's leading mark is dropped; the output's mark is written once.
          {"one UTF-16 mark",
           {"-f", "UTF-8", "-t", "UTF-16LE", "marked", "plain", "marked"},
           "",
           hexBytes("FF FE 41 00 42 00 41 00"),
           "",
           0},
          {"one UTF-8 mark",
           {"-f", "UTF-8", "-t", "UTF-8-BOM", "plain", "plain"},
           "",
           hexBytes("EF BB BF") + "BB",
           "",
           0},
          {"standard input among files", {"-f", "UTF-8", "plain", "-", "plain"}, "C", "BCB", "", 0},
          // As iconv does: the file is named, the others are converted, status 1.
          {"an unreadable file",
           {"-f", "UTF-8", "plain", "missing", "plain"},
           "",
           "BB",
           "missing: No such file or directory\n",
           1},
          {"a mark after an unreadable first file",
           {"-f", "UTF-8", "-t", "UTF-16BE", "missing", "plain"},
           "",
           hexBytes("FE FF 00 42"),
           "missing: No such file or directory\n",
           1},
      });
}

// The output must not take the place of "a" before "a" has been read, or the run would convert an
// emptied file. The result therefore has to hold the converted text of both inputs.
TEST_F(OptionForm, OutputFileMayBeAnInput) {
  dir.writeFile("a", kHiraganaSjis);
  dir.writeFile("b", "B");
  // The bits 0640 differ from the 0644 that a new file gets under the common umask 022, so the
  // check below can tell bits taken over from the old file from default ones.
  fs::permissions(dir.path() / "a",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // With -o nothing may reach standard output, hence the empty expected text; the converted bytes
  // are checked in the file itself.
  expectCase(dir, {"-o an input", {"-f", "SJIS", "-o", "a", "a", "b"}, "", "", "", 0});
  EXPECT_EQ(toHex(read("a")), toHex(kHiraganaUtf8 + "B"));
  // Windows keeps no POSIX permission bits for the new file to take over.
  if (!onWindowsUnderWine()) {
    EXPECT_EQ(fs::status(dir.path() / "a").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
  expectCase(dir, {"--output=",
                   {"-f", "UTF-8", "--output=c", "b", "missing"},
                   "",
                   "",
                   "missing: No such file or directory\n",
                   1});
  // The missing input gave status 1, yet the output file is still put in place with what the
  // readable input supplied.
  EXPECT_EQ(read("c"), "B");
  // Covers both runs above, the clean one and the one with a missing input: neither may leave a
  // working file in the folder.
  EXPECT_TRUE(strayFiles().empty());
}

TEST_F(OptionForm, OutputThatCannotBeCreatedEndsWithStatusTwo) {
  dir.writeFile("b", "B");
  // Status 2 marks a run that could not do its work at all, unlike status 1 for a single
  // unreadable input. The input "b" is readable, so the output path is the only cause.
  const RunResult r = dir.run({"-f", "UTF-8", "-o", "no-folder/out", "b"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // Only the start of the message is compared; whatever reason follows the last colon is left open
  // and printed if the check fails.
  EXPECT_TRUE(r.err.starts_with("yomel: no-folder/out: cannot create the output beside it: "))
      << r.err;
  // A missing folder in the output path is an error, not something the program creates.
  EXPECT_FALSE(fs::exists(dir.path() / "no-folder"));
}

TEST_F(OptionForm, InPlaceConvertsEachFileAndLeavesAFailingOneAsItWas) {
  // No --newline is given in this test, so the CR LF must come through the conversion unchanged.
  dir.writeFile("good1", kHiraganaSjis + "\r\n");
  dir.writeFile("good2", "A");
  // The flaw sits between good characters, so a conversion that stopped early or wrote part of its
  // result would change the file visibly.
  const std::string flawed = kHiraganaSjis + hexBytes("82 FF") + "X";  // 82 FF is unmapped
  dir.writeFile("flawed", flawed);
  // An unusual set of bits (0604), so that finding it on the converted file shows it was carried
  // over.
  fs::permissions(dir.path() / "good1",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  // The messages come in the order of the files. The unmapped 82 FF turns into U+FFFE, which
  // EUC-JP lacks as well, so this one flaw yields both an Invalid Character warning and the
  // summary of unmapped codes. "good2" stands behind both failing files to show that the run goes
  // on.
  expectCase(
      dir, {"-i with a missing file and a flawed one",
            {"-i", "--strict", "-f", "SJIS", "-t", "EUC-JP", "good1", "missing", "flawed", "good2"},
            "",
            "",
            "missing: No such file or directory\n" + invalidCharacterWarning(0xfffe) +
                unmappedSummaryOf("flawed", 1, "SJIS", 2) +
                "yomel: flawed: left as it was: it holds invalid input or a character that "
                "EUC-JP lacks (--strict)\n",
            1});
  EXPECT_EQ(toHex(read("good1")), toHex(kHiraganaEuc + "\r\n"));
  if (!onWindowsUnderWine()) {
    EXPECT_EQ(fs::status(dir.path() / "good1").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  }
  EXPECT_EQ(read("good2"), "A");
  EXPECT_EQ(toHex(read("flawed")), toHex(flawed));  // byte for byte as it was
  // In-place conversion of a file that does not exist must not create it.
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  // The conversion of "flawed" was given up after it had begun, so this also covers the cleanup on
  // that path.
  EXPECT_TRUE(strayFiles().empty());
  // Without --strict the flawed file is converted as the positional form would.
  expectCase(dir, {"-i without --strict",
                   {"--in-place", "-f", "SJIS", "flawed"},
                   "",
                   "",
                   unmappedSummaryOf("flawed", 1, "SJIS", 2),
                   0});
  // 82 FF has become U+FFFE, written in UTF-8 as EF BF BE, with the text on both sides converted.
  // This run needs the original bytes of "flawed", so it must come after the check that the strict
  // run left them alone.
  EXPECT_EQ(toHex(read("flawed")), toHex(kHiraganaUtf8 + hexBytes("EF BF BE") + "X"));
}

TEST_F(OptionForm, NewlineRewritesEveryLineEnd) {
  // CR LF counts as one line end and any other CR or LF as one each. Behind "d" stand CR, CR LF,
  // LF and CR, which is four line ends, so the lf case expects "d" followed by four line feeds.
  const std::string mixed = "a\r\nb\rc\nd\r\r\n\n\re\r";
  // The value is accepted in capitals too, as the CR case shows. Line ends are recognised as
  // characters, not bytes: in UTF-16LE the units 0D 00 0A 00 form one CR LF and become the single
  // unit 00 0A in UTF-16BE.
  expectCases(dir,
              {
                  {"lf", {"-f", "UTF-8", "--newline=lf"}, mixed, "a\nb\nc\nd\n\n\n\ne\n", "", 0},
                  {"crlf",
                   {"-f", "UTF-8", "--newline=crlf"},
                   mixed,
                   "a\r\nb\r\nc\r\nd\r\n\r\n\r\n\r\ne\r\n",
                   "",
                   0},
                  {"cr", {"-f", "UTF-8", "--newline=CR"}, mixed, "a\rb\rc\rd\r\r\r\re\r", "", 0},
                  {"kept by default", {"-f", "UTF-8"}, mixed, mixed, "", 0},
                  {"in UTF-16 units",
                   {"-f", "UTF-16LE", "-t", "UTF-16BE", "--newline=lf"},
                   hexBytes("0D 00 0A 00 42 30 0D 00"),
                   hexBytes("FE FF 00 0A 30 42 00 0A"),
                   "",
                   0},
                  {"in ISO-2022-JP",
                   {"-f", "ISO-2022-JP", "-t", "SJIS", "--newline=crlf"},
                   hexBytes("1B 24 42 24 22 1B 28 42 0A"),
                   kHiraganaSjis + "\r\n",
                   "",
                   0},
                  {"an unknown line end",
                   {"--newline=unix"},
                   "",
                   "",
                   usageError("--newline takes lf, crlf or cr, not 'unix'"),
                   2},
              });
  // A CR that ends one block of the input and the LF that starts the next are one
  // line end.
  const std::string longLine(65535, 'x');
  // The first CR is byte 65535 counted from zero and its LF byte 65536, so a block size that
  // divides 65536 splits the pair. The last CR ends the whole input: with nothing behind it to
  // wait for, it must still be written as a line end.
  expectCase(dir, {"CR LF across blocks",
                   {"-f", "UTF-8", "--newline=lf"},
                   longLine + "\r\n" + longLine + "\r",
                   longLine + "\n" + longLine + "\n",
                   "",
                   0});
}

// The option --strict changes the status and nothing else. The last two cases have the same input,
// output and warning and differ only in status 1 and 0.
TEST_F(OptionForm, StrictStatus) {
  const std::string sushi = hexBytes("F0 9F 8D A3");  // U+1F363, not in Shift_JIS
  const auto warning = [](unsigned unit) { return invalidCharacterWarning(unit); };
  // C3 opens a two-byte sequence that "B" cannot finish, so C3 alone becomes U+FFFD (EF BF BD) and
  // "B" is kept. That case prints no message, which leaves the status as the only sign of the
  // flaw. The emoji gives one "?" and one warning, although it takes four bytes in UTF-8.
  expectCases(dir,
              {
                  {"clean input", {"--strict", "-f", "SJIS"}, kHiraganaSjis, kHiraganaUtf8, "", 0},
                  // All output is written, then status 1.
                  {"an unmapped code",
                   {"--strict", "-f", "SJIS"},
                   kHiraganaSjis + hexBytes("82 FF") + "A",
                   kHiraganaUtf8 + hexBytes("EF BF BE") + "A",
                   unmappedSummaryOf("-", 1, "SJIS", 2),
                   1},
                  {"a malformed sequence",
                   {"--strict", "-f", "UTF-8"},
                   "A" + hexBytes("C3") + "B",
                   "A" + hexBytes("EF BF BD") + "B",
                   "",
                   1},
                  {"an emoji to Shift_JIS",
                   {"--strict", "-f", "UTF-8", "-t", "SJIS"},
                   sushi + "A",
                   "?A",
                   warning(0x1f363),
                   1},
                  {"the same without --strict",
                   {"-f", "UTF-8", "-t", "SJIS"},
                   sushi + "A",
                   "?A",
                   warning(0x1f363),
                   0},
              });
}

// A character the output lacks: an emoji (a surrogate pair, one character) and U+00A9.
TEST_F(OptionForm, FallbackForCharactersTheOutputLacks) {
  const std::string text = "A" + hexBytes("F0 9F 8D A3") + "B" + hexBytes("C2 A9") + "C";
  // Only the question fallback prints these, in the order of the input. The skip and html cases
  // expect an empty standard error for the same text.
  const std::string warnings = invalidCharacterWarning(0x1f363) + invalidCharacterWarning(0xa9);
  const std::vector<std::string> toSjis = {"-f", "UTF-8", "-t", "SJIS"};
  // Puts the common encoding options in front of a case's own. The list is taken by value, so the
  // insertion works on a copy.
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), toSjis.begin(), toSjis.end());
    return more;
  };
  // References use capital hexadecimal digits without padding, as in &#xA9;. In ISO-2022-JP the
  // reference is ASCII text, so ESC ( B (1B 28 42) must come before it when a kanji-mode character
  // went ahead. With fail the run stops at the emoji, so U+00A9 is never reported. With -c the
  // broken C3 disappears but the "D" behind it stays.
  expectCases(
      dir,
      {
          {"question", with({"--fallback=question"}), text, "A?B?C", warnings, 0},
          {"skip", with({"--fallback=skip"}), text, "ABC", "", 0},
          {"html", with({"--fallback=html"}), text, "A&#x1F363;B&#xA9;C", "", 0},
          {"html to ISO-2022-JP after a kanji",
           {"-f", "UTF-8", "-t", "ISO-2022-JP", "--fallback", "html"},
           kHiraganaUtf8 + hexBytes("F0 9F 8D A3"),
           hexBytes("1B 24 42 24 22 1B 28 42") + "&#x1F363;",
           "",
           0},
          {"a lone high surrogate in html",
           {"-f", "UTF-16BE", "-t", "SJIS", "--fallback=html"},
           hexBytes("D8 3C 00 41"),
           "&#xD83C;A",
           "",
           0},
          // The output up to the character is written; the file failed.
          {"fail", with({"--fallback=fail"}), text, "A",
           "yomel: -: U+1F363 has no form in the output encoding (--fallback=fail)\n", 1},
          {"-c drops invalid input too", with({"-c"}), text + hexBytes("C3") + "D", "ABCD", "", 0},
          {"--strict counts what the fallback replaced", with({"--fallback=skip", "--strict"}),
           text, "ABC", "", 1},
          {"a Unicode output lacks nothing", {"-f", "UTF-8", "--fallback=fail"}, text, text, "", 0},
          {"an unknown fallback",
           {"--fallback=drop"},
           "",
           "",
           usageError("--fallback takes question, skip, html or fail, not 'drop'"),
           2},
      });
  // With -i a file that fails is left as it was.
  dir.writeFile("emoji", text);
  // On standard output the same failure leaves the "A" that was already written. In place there
  // must be no such partial result, so the old content has to survive until the whole file has
  // succeeded.
  expectCase(dir, {"fail in place",
                   {"-i", "--fallback=fail", "-f", "UTF-8", "-t", "SJIS", "emoji"},
                   "",
                   "",
                   "yomel: emoji: U+1F363 has no form in the output encoding (--fallback=fail)\n",
                   1});
  EXPECT_EQ(toHex(read("emoji")), toHex(text));
  EXPECT_TRUE(strayFiles().empty());
}

TEST_F(OptionForm, WarningsAreCappedAtTenOfEachKindPerFile) {
  // Three ASCII bytes in front make the first warning fall at byte 3, counted from zero.
  std::string many = "abc";
  for (int i = 0; i < 13; ++i) many += hexBytes("C2 A9");  // U+00A9, not in the table
  dir.writeFile("many", many);
  std::string tenWarnings;
  for (int i = 0; i < 10; ++i) tenWarnings += invalidCharacterWarning(0xa9);
  // Of 13 warnings 10 are printed in full, so the closing line must count 13 in all and 3 not
  // shown.
  const std::string rest =
      "yomel: many: 13 warnings 'Invalid Character' in all, 3 not shown; the first at byte 3\n";
  // The same file is named twice, so a count kept for the whole run would print no full warnings
  // for the second one. Each pass must print its own ten and its own closing line.
  expectCases(dir, {
                       {"two files",
                        {"-f", "UTF-8", "-t", "SJIS", "many", "many"},
                        "",
                        "abc" + std::string(13, '?') + "abc" + std::string(13, '?'),
                        tenWarnings + rest + tenWarnings + rest,
                        0},
                   });
  // The offset counts the blocks read before, on the plain loop and through the filter.
  const std::string late = std::string(70000, 'a') + many.substr(3);
  // The text drops the "abc" and has 70000 letters instead, so the first warning falls at byte
  // 70000. Standard input appears as "-" in the message.
  const std::string lateRest =
      "yomel: -: 13 warnings 'Invalid Character' in all, 3 not shown; the first at byte 70000\n";
  const std::string lateOut = std::string(70000, 'a') + std::string(13, '?');
  // The input has no line ends, so --newline=lf changes no byte and both cases must agree in
  // output, warnings and offset.
  expectCases(
      dir, {
               {"plain", {"-f", "UTF-8", "-t", "SJIS"}, late, lateOut, tenWarnings + lateRest, 0},
               {"filtered",
                {"-f", "UTF-8", "-t", "SJIS", "--newline=lf"},
                late,
                lateOut,
                tenWarnings + lateRest,
                0},
           });
}

TEST_F(OptionForm, Answers) {
  dir.writeFile("sjis", kHiraganaSjis);
  dir.writeFile("ascii", "A");
  dir.writeFile("binary", hexBytes("00 FF 00 FE 80 81 FF"));
  // The long forms are run first and their output serves as the expected text for the short ones.
  // Those cases only prove that the forms agree, not what the text is.
  const RunResult list = dir.run({"--list"});
  const RunResult version = dir.run({"--version"});
  // With several files each answer carries the file's name, while a single file gets the bare
  // answer, as PositionalFormIsKept shows. An unknown encoding and a missing file both give status
  // 1 without holding back the other answers.
  expectCases(dir,
              {
                  {"-l", {"-l"}, "", list.out, "", 0},
                  {"-V", {"-V"}, "", version.out, "", 0},
                  {"--version among options", {"-f", "SJIS", "--version"}, "", version.out, "", 0},
                  {"--guess of several files",
                   {"--guess", "sjis", "ascii", "missing"},
                   "",
                   "sjis: Shift_JIS\nascii: ASCII\n",
                   "missing: No such file or directory\n",
                   1},
                  {"--guess with an unknown one",
                   {"--guess", "sjis", "binary"},
                   "",
                   "sjis: Shift_JIS\nbinary: unknown\n",
                   "",
                   1},
                  {"--guess with -o",
                   {"-o", "out", "--guess", "sjis"},
                   "",
                   "",
                   usageError("--guess takes only files"),
                   2},
              });
  // Fixes the text itself, which the comparisons above take from the program.
  EXPECT_EQ(version.out, "yomel 0.5\n");
  const RunResult help = dir.run({"-h"});
  EXPECT_EQ(help.status, 0);
  // Looks for parts of the help and leaves its layout free. The space in "-c " matters: a bare
  // "-c" would also be found inside "--from-code=NAME".
  for (const char* part :
       {"usage: yomel [INPUT_ENCODING [OUTPUT_ENCODING [FILE_NAME]]]", "--from-code=NAME",
        "--to-code=NAME", "--output=FILE", "--in-place", "--newline=lf|crlf|cr", "--strict",
        "--fallback=question|skip|html|fail", "-c ", "--guess FILE...", "AUTO", "MIME", "E-Mail",
        "XML", "Shift_JIS", "yomel -?"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

TEST_F(OptionForm, UsageErrors) {
  dir.writeFile("a", "A");
  // Each case expects an empty standard output, even where "A" waits on standard input, so no
  // conversion may start before the command line has been judged. In the case of the unknown name
  // the file does not exist either, yet only the name is reported.
  expectCases(
      dir, {
               {"an unknown option",
                {"-f", "UTF-8", "-x", "a"},
                "",
                "",
                usageError("unknown option '-x'"),
                2},
               {"an unknown word",
                {"--strict", "--quiet"},
                "",
                "",
                usageError("unknown option '--quiet'"),
                2},
               {"a missing value", {"-f"}, "", "", usageError("the option '-f' needs a value"), 2},
               {"-i and -o",
                {"-i", "-o", "b", "a"},
                "",
                "",
                usageError("-i and -o cannot be used together"),
                2},
               {"-i without files",
                {"-i", "-f", "UTF-8"},
                "A",
                "",
                usageError("-i needs the files to convert in place"),
                2},
               {"-i with standard input",
                {"-i", "a", "-"},
                "A",
                "",
                usageError("-i cannot convert standard input ('-') in place"),
                2},
               // The names are checked before any file is read or written.
               {"an unknown name",
                {"-f", "Shift-JS", "missing"},
                "",
                "",
                unknownNameMessage(dir, "Shift-JS", "Shift-JIS"),
                2},
               {"--newline with MIME",
                {"-f", "mime", "--newline=lf", "a"},
                "",
                "",
                usageError("--newline cannot be used with the MIME mode"),
                2},
               {"an input mode as the output",
                {"-t", "MIME", "a"},
                "",
                "",
                "Error: MIME is an input-only encoding and cannot be the output encoding\n",
                2},
           });
  // Several refused commands named "a", one of them with -i, and it still holds the byte written
  // at the start.
  EXPECT_EQ(read("a"), "A");
}

// A standard output that cannot be written ends the run with status 2 at once, in the
// file being converted or when the last bytes are flushed.
TEST_F(OptionForm, AWriteThatFailsEndsWithStatusTwo) {
  if (onWindowsUnderWine()) GTEST_SKIP() << "/dev/full is a Linux device";
  // Large enough that output has to be written while this file is still being converted.
  dir.writeFile("big", std::string(200000, 'a'));
  dir.writeFile("small", "A");
  // In the first run the failure comes up inside "big", so the message names that file, and the
  // "A" of the first "small" was still waiting to be written. In the second run the single byte
  // fails only at the final flush, where no input is named any more.
  for (const auto& [files, err] : std::vector<std::pair<std::string, std::string>>{
           {"small big small", "yomel: big: OUTPUT_FILE: No space left on device\n"},
           {"small", "OUTPUT_FILE: No space left on device\n"}}) {
    SCOPED_TRACE(files);
    // A write to /dev/full fails with "No space left on device". The redirections need a shell,
    // and the quotes keep a folder name with blanks in one piece.
    const std::string command = "cd '" + dir.path().string() + "' && '" + dir.exe() +
                                "' -f UTF-8 " + files + " > /dev/full 2> err.txt";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, and WEXITSTATUS means something only after WIFEXITED has
    // held.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(readStandardError(dir.path() / "err.txt"), err);
  }
}

// The positional form keeps every first argument that is not an option of the form.
TEST_F(OptionForm, PositionalFormIsKept) {
  dir.writeFile("in.txt", "A");
  // A first word that is no option is taken as an encoding name even when a file of that name
  // exists, so "in.txt" alone is an unknown encoding and not an input file.
  expectCases(
      dir, {
               {"three names", {"UTF-8", "UTF-16BE", "in.txt"}, "", hexBytes("FE FF 00 41"), "", 0},
               {"--guess of one file", {"--guess", "in.txt"}, "", "ASCII\n", "", 0},
               {"a file name first", {"in.txt"}, "", "", unknownNameMessage(dir, "in.txt"), 2},
           });
}

}  // namespace
