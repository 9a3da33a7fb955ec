// The MIME input mode end to end: one table of hand-written messages for each rule
// (mbox splitting, encoded words, RFC 2231, the part walker, transfer encodings,
// charsets, malformed pieces), output encodings other than UTF-8, the name itself,
// and the real messages of the test data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_case.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kToUtf8 = {"MIME", "UTF-8"};

// The two fields a converted part gets, with LF line ends.
const std::string kConverted =
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: 8bit\n";

// ASCII text as UTF-16LE.
std::string utf16le(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) out += {c, '\0'};
  return out;
}

std::string malformedWord(const char* reason, const std::string& word) {
  return "Warning: message 1: encoded word written as it came (" + std::string(reason) +
         "): " + word + "\n";
}

class MimeMode : public ::testing::Test {
 protected:
  void SetUp() override { dir.copyRepositoryDefinitions(); }
  ProgramDir dir;
};

TEST_F(MimeMode, MessagesAndHeaderFields) {
  expectCases(
      dir,
      {
          {"mbox: a From line after a blank line starts a message; >From is text", kToUtf8,
           "From a@b Mon\nSubject: =?UTF-8?B?44GC?=\n\nbody\n\nFrom c@d Tue\n"
           "Subject: =?utf-8?b?44GE?=\n\n>From here\nline\n",
           "From a@b Mon\nSubject: \xe3\x81\x82\n" + kConverted + "\nbody\n\nFrom c@d Tue\n" +
               "Subject: \xe3\x81\x84\n" + kConverted + "\n>From here\nline\n",
           "", 0},
          {"input that does not start with From is one message", kToUtf8,
           "Subject: x\n\nbody\n\nFrom here on\n",
           "Subject: x\n" + kConverted + "\nbody\n\nFrom here on\n", "", 0},
          {"a base64 body that loses its blank line still ends before the next From", kToUtf8,
           "From a\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
           "44GC\n\nFrom b\n\nx\n",
           "From a\n" + kConverted + "\n\xe3\x81\x82\n\nFrom b\n" + kConverted + "\nx\n", "", 0},
          {"Q and B in either case, a language, adjacent words joined over a fold, CR LF kept",
           kToUtf8,
           "Subject: =?UTF-8?Q?a_=E3=81=82?= =?utf-8?q?=E3=81=84?=\r\n\t=?UTF-8*ja?B?44GG?= end\r\n"
           " folded\r\n\r\nbody\r\n",
           "Subject: a \xe3\x81\x82\xe3\x81\x84\xe3\x81\x86 end\r\n folded\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n"
           "\r\nbody\r\n",
           "", 0},
          {"a character split between two words comes out whole", kToUtf8,
           "Subject: =?UTF-8?B?44G+4w==?= =?UTF-8?B?gb/jgoA=?=\n\n",
           "Subject: \xe3\x81\xbe\xe3\x81\xbf\xe3\x82\x80\n" + kConverted + "\n", "", 0},
          {"adjacent words of two charsets: the space goes, each converts alone", kToUtf8,
           "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?= =?Shift_JIS?B?gqI=?= x =?EUC-JP?B?pKY=?=\n\n",
           "Subject: \xe3\x81\x82\xe3\x81\x84 x \xe3\x81\x86\n" + kConverted + "\n", "", 0},
          {"display names: a special character is quoted, quoted strings and comments escaped",
           kToUtf8,
           "From: =?UTF-8?B?WWFtYWRhLCBUYXJv?= <a@b.c>\n"
           "To: \"=?UTF-8?B?44G/?=\" <x@y>, (=?UTF-8?Q?a=29?=) z@w\n\n",
           "From: \"Yamada, Taro\" <a@b.c>\nTo: \"\xe3\x81\xbf\" <x@y>, (a\\)) z@w\n" + kConverted +
               "\n",
           "", 0},
          {"a line break decoded from a word becomes a space", kToUtf8,
           "Subject: =?UTF-8?Q?a=0D=0AFrom:_b?=\n\n", "Subject: a  From: b\n" + kConverted + "\n",
           "", 0},
          {"RFC 2231 parameters become plain quoted ones", kToUtf8,
           "Content-Type: application/octet-stream; name*=UTF-8''%E3%81%82.txt\n"
           "Content-Disposition: attachment;\n\tfilename*0*=utf-8''%E3%81%8B;\n"
           "\tfilename*1*=%E3%81%8D.txt\n\nAAAA\n",
           "Content-Type: application/octet-stream; name=\"\xe3\x81\x82.txt\"\n"
           "Content-Disposition: "
           "attachment;\n\tfilename=\"\xe3\x81\x8b\xe3\x81\x8d.txt\"\n\nAAAA\n",
           "", 0},
          {"raw 8-bit header bytes are read by AUTO", kToUtf8,
           "Subject: \x82\xa0\x82\xa2 test\nX-Euc: \xa4\xa2\xa4\xa4\xa4\xa6\n\n",
           "Subject: \xe3\x81\x82\xe3\x81\x84 test\nX-Euc: \xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\n" +
               kConverted + "\n",
           "", 0},
          {"raw ISO-2022-JP in a header is read by AUTO too, its mode kept between words", kToUtf8,
           "Subject: \x1b$B$\"$$\x1b(B test \x1b$B$&\x1b(B\n\n",
           "Subject: \xe3\x81\x82\xe3\x81\x84 test \xe3\x81\x86\n" + kConverted + "\n", "", 0},
          {"a first line of 100 KB is a field like any other", kToUtf8,
           "Subject: " + std::string(100000, 'a') + " =?UTF-8?B?44GC?=\n\n",
           "Subject: " + std::string(100000, 'a') + " \xe3\x81\x82\n" + kConverted + "\n", "", 0},
          {"malformed words are written as they came, the good one decoded", kToUtf8,
           "Subject: =?UTF-8?B?4!GC?= =?x-nothing?B?44GC?= =?../x?B?44GC?= =?UTF-8?B?44GC?=\n\n"
           "body\n",
           "Subject: =?UTF-8?B?4!GC?= =?x-nothing?B?44GC?= =?../x?B?44GC?= \xe3\x81\x82\n" +
               kConverted + "\nbody\n",
           malformedWord("bad base64", "=?UTF-8?B?4!GC?=") +
               malformedWord("unknown charset", "=?x-nothing?B?44GC?=") +
               malformedWord("charset name refused", "=?../x?B?44GC?="),
           0},
          {"a word in the charset AUTO is detected; the input-only modes are no charsets", kToUtf8,
           "Subject: =?AUTO?B?gqA=?= =?MIME?B?QQ==?= =?E-Mail?B?QQ==?=\n\n",
           "Subject: \xe3\x81\x82 =?MIME?B?QQ==?= =?E-Mail?B?QQ==?=\n" + kConverted + "\n",
           malformedWord("unknown charset", "=?MIME?B?QQ==?=") +
               malformedWord("unknown charset", "=?E-Mail?B?QQ==?="),
           0},
          {"text that only looks like a word stays", kToUtf8,
           "Subject: =?a =?UTF-8?X?abc?= 1+1=?2\n\n",
           "Subject: =?a =?UTF-8?X?abc?= 1+1=?2\n" + kConverted + "\n", "", 0},
          {"warnings name the message they are in", kToUtf8,
           "From a\nSubject: ok\n\nFrom b\nSubject: =?x-none?Q?a?=\n\n",
           "From a\nSubject: ok\n" + kConverted + "\nFrom b\nSubject: =?x-none?Q?a?=\n" +
               kConverted + "\n",
           "Warning: message 2: encoded word written as it came (unknown charset): "
           "=?x-none?Q?a?=\n",
           0},
      });
}

TEST_F(MimeMode, PartsAndBodies) {
  const std::string multipart =
      "Content-Type: multipart/mixed; boundary=XX\n\npre\n"
      "--XX\nContent-Type: text/plain; charset=Shift_JIS\n\n\x82\xa0\n"
      "--XX\nContent-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n"
      "--XX\nContent-Type: text/html; charset=ISO-2022-JP\n\n\x1b$B$\"\x1b(B\n"
      "--XX\nContent-Type: text/plain; charset=us-ascii\n\nplain\n"
      "--XX\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
      "--XX\nContent-Type: application/octet-stream\n\n" +
      std::string("\x82\xa0\xff\x00\n", 5) + "--XX--\nepi\n";
  const std::string part =
      "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n";
  expectCases(
      dir,
      {
          {"base64 decoded and relabelled; other parameters stay", kToUtf8,
           "Content-Type: text/plain; charset=\"utf-8\"; format=flowed\n"
           "Content-Transfer-Encoding: base64\n\n44GC44GE\n44GGCg==\n",
           "Content-Type: text/plain; charset=UTF-8; format=flowed\n"
           "Content-Transfer-Encoding: 8bit\n\n\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\n",
           "", 0},
          {"quoted-printable: soft breaks join, =XX in either case, a bad = stays, == is =",
           kToUtf8,
           "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: "
           "Quoted-Printable\n\n"
           "=E3=81=82=\n=e3=81=84 a=3Db =x a==b\n",
           part + "\n\xe3\x81\x82\xe3\x81\x84 a=b =x a=b\n", "", 0},
          {"base64: an = that completes no group is skipped, text after padding decoded on",
           kToUtf8,
           "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
           "4=4GCQQ==\nQkM=\n",
           part + "\n\xe3\x81\x82"
                  "ABC",
           "", 0},
          {"every part in its own charset; preamble, epilogue and other parts byte for byte",
           kToUtf8, multipart,
           "Content-Type: multipart/mixed; boundary=XX\n\npre\n--XX\n" + part +
               "\n\xe3\x81\x82\n--XX\n" + part + "\n\xe3\x81\x82\n--XX\n" +
               "Content-Type: text/html; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n" +
               "\n\xe3\x81\x82\n--XX\n" + part + "\nplain\n--XX\n" +
               "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
               "--XX\nContent-Type: application/octet-stream\n\n" +
               std::string("\x82\xa0\xff\x00\n", 5) + "--XX--\nepi\n",
           "", 0},
          {"a message without Content-Type gets one; its charset comes from AUTO", kToUtf8,
           "Subject: s\n\n\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\n",
           "Subject: s\n" + part +
               "\n\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\n",
           "", 0},
          {"an unknown charset is read by AUTO, with a warning", kToUtf8,
           "Content-Type: text/plain; charset=x-unknown\n\n\xe3\x81\x82\n",
           part + "\n\xe3\x81\x82\n",
           "Warning: message 1: charset x-unknown is unknown, the part is read by AUTO\n", 0},
          {"message/rfc822 is a nested message; an inner multipart ends at the outer boundary",
           kToUtf8,
           "Content-Type: multipart/mixed; boundary=\"o\"\n\n--o\nContent-Type: message/rfc822\n\n"
           "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=\nContent-Type: multipart/alternative; "
           "boundary=i\n"
           "\n--i\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
           "44GC\n--o--\n",
           "Content-Type: multipart/mixed; boundary=\"o\"\n\n--o\nContent-Type: message/rfc822\n\n"
           "Subject: \xe3\x81\x82\nContent-Type: multipart/alternative; boundary=i\n\n--i\n" +
               part + "\n\xe3\x81\x82\n--o--\n",
           "", 0},
          {"the line end before a boundary is the boundary's: decoded text keeps its own", kToUtf8,
           "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
           "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n44GC\n\n"
           "--b\nContent-Type: text/plain; charset=utf-16le\nContent-Transfer-Encoding: "
           "binary\n\n" +
               std::string("B0\n\0", 4) + "\n--b--\n",
           "Content-Type: multipart/mixed; boundary=b\n\n--b\n" + part + "\n\xe3\x81\x82\n--b\n" +
               "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n" +
               "\xe3\x81\x82\n\n--b--\n",
           "", 0},
          {"a part without a body before the next boundary", kToUtf8,
           "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n--b--\n",
           "Content-Type: multipart/mixed; boundary=b\n\n--b\n" + part + "--b--\n", "", 0},
          {"an unclosed multipart ends at the next message", kToUtf8,
           "From a\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
           "Content-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n\nFrom b\n\nx\n",
           "From a\nContent-Type: multipart/mixed; boundary=b\n\n--b\n" + part +
               "\n\xe3\x81\x82\n\nFrom b\n" + part + "\nx\n",
           "", 0},
          {"UTF-16 takes its byte order from the mark and drops it", kToUtf8,
           "Content-Type: text/plain; charset=utf-16\n\n" + std::string("\xff\xfe"
                                                                        "B0\n\0",
                                                                        6),
           part + "\n\xe3\x81\x82\n", "", 0},
          {"characters outside base64 are skipped with a warning", kToUtf8,
           "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n44G!C\n",
           part + "\n\xe3\x81\x82",
           "Warning: message 1: characters outside base64 skipped in a part\n", 0},
          {"an ISO-2022-JP pair without a Shift_JIS form reads as U+FFFD", kToUtf8,
           "Subject: =?ISO-2022-JP?B?GyRCf3UbKEI=?= ok\n"
           "Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$B\x7f\x21$\"\x1b(B\n",
           "Subject: \xef\xbf\xbd ok\n" + part + "\n\xef\xbf\xbd\xe3\x81\x82\n", "", 0},
      });
}

TEST_F(MimeMode, PartsNestedTooDeepPassThrough) {
  // 70 multiparts one inside the other, a text part innermost: the levels from the
  // 65th on are written as they came, the text part with them.
  std::string input;
  for (int level = 0; level < 70; ++level)
    input += "Content-Type: multipart/mixed; boundary=b" + std::to_string(level) + "\n\n--b" +
             std::to_string(level) + "\n";
  input += "Content-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n";
  for (int level = 69; level >= 0; --level) input += "--b" + std::to_string(level) + "--\n";
  expectCase(dir,
             {"70 levels", kToUtf8, input, input,
              "Warning: message 1: parts nested more than 64 deep pass through unconverted\n", 0});
}

TEST_F(MimeMode, ABoundaryLongerThanALineIsNotWalked) {
  const std::string b(995, 'b');
  const std::string input = "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b +
                            "\nContent-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n--" + b +
                            "--\n";
  const std::string fits(994, 'b');
  const std::string walked = "Content-Type: multipart/mixed; boundary=" + fits + "\n\n--" + fits +
                             "\nContent-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n--" + fits +
                             "--\n";
  expectCases(dir, {{"995 bytes: passed through", kToUtf8, input, input, "", 0},
                    {"994 bytes: walked", kToUtf8, walked,
                     "Content-Type: multipart/mixed; boundary=" + fits + "\n\n--" + fits +
                         "\nContent-Type: text/plain; charset=UTF-8\n"
                         "Content-Transfer-Encoding: 8bit\n\n\xe3\x81\x82\n--" +
                         fits + "--\n",
                     "", 0}});
}

TEST_F(MimeMode, OtherOutputEncodings) {
  const std::string input =
      "Subject: =?UTF-8?B?44GC?=\nContent-Type: text/plain; charset=utf-8\n"
      "Content-Transfer-Encoding: base64\n\n44GCCg==\n";
  expectCases(dir,
              {
                  {"Shift_JIS",
                   {"MIME", "Shift_JIS"},
                   input,
                   "Subject: \x82\xa0\nContent-Type: text/plain; charset=Shift_JIS\n"
                   "Content-Transfer-Encoding: 8bit\n\n\x82\xa0\n",
                   "",
                   0},
                  {"ISO-2022-JP: back in ASCII before each raw line",
                   {"MIME", "ISO-2022-JP"},
                   input,
                   "Subject: \x1b$B$\"\x1b(B\nContent-Type: text/plain; charset=ISO-2022-JP\n"
                   "Content-Transfer-Encoding: 8bit\n\n\x1b$B$\"\x1b(B\n",
                   "",
                   0},
                  {"EUC-JP",
                   {"MIME", "EUC-JP"},
                   input,
                   "Subject: \xa4\xa2\nContent-Type: text/plain; charset=EUC-JP\n"
                   "Content-Transfer-Encoding: 8bit\n\n\xa4\xa2\n",
                   "",
                   0},
                  {"UTF-16LE: the mark, then every byte, passed through or converted, as UTF-16",
                   {"MIME", "UTF-16LE"},
                   "X: 1\n" + input,
                   hexBytes("FF FE 58 00 3A 00 20 00 31 00 0A 00") + utf16le("Subject: ") +
                       hexBytes("42 30 0A 00") +
                       utf16le("Content-Type: text/plain; charset=UTF-16LE\n"
                               "Content-Transfer-Encoding: binary\n\n") +
                       hexBytes("42 30 0A 00"),
                   "",
                   0},
                  {"MIME is input only",
                   {"UTF-8", "MIME"},
                   "x",
                   "",
                   "Error: MIME is an input-only encoding and cannot be the output encoding\n",
                   2},
              });
}

TEST_F(MimeMode, TheNameGivesWayToADefinitionFile) {
  dir.writeDefinition("MIME", "Shift_JIS\n0x41 0x0042\n");
  expectCase(dir, {"MIME.txt beside the program", {"MIME", "UTF-8"}, "A", "B", "", 0});
}

TEST_F(MimeMode, AHeaderFieldAboveOneMebibytePassesThrough) {
  const std::string filler(std::size_t{1} << 20, 'a');
  const std::string field = "Subject: =?UTF-8?B?44GC?= " + filler + "\n";
  expectCase(dir,
             {"a field of 1 MiB and more", kToUtf8, "X: =?UTF-8?B?44GC?=\n" + field + "\nbody\n",
              "X: \xe3\x81\x82\n" + field + "\nbody\n",
              "Warning: message 1: header field longer than 1 MiB passed through undecoded: "
              "Subject: =?UTF-8?B?44GC?= " +
                  std::string(34, 'a') + "\n" +
                  "Warning: message 1: header section longer than 1 MiB, the part passes "
                  "through unconverted\n",
              0});
}

fs::path testdataDir() {
  const char* override = std::getenv("YOMEL_TESTDATA_DIR");
  return override != nullptr ? fs::path(override) : fs::path(YOMEL_TESTDATA_DIR);
}

TEST_F(MimeMode, RealMessages) {
  const fs::path folder = testdataDir() / "mail";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no test data folder " << folder;
  struct Expected {
    const char* file;
    std::vector<std::string> present;  // in the output
  };
  const std::string utf8 = "charset=UTF-8";
  const std::vector<Expected> messages = {
      {"mikel-mail_japanese.eml",
       {"Subject: \xe3\x81\xbe\xe3\x81\xbf\xe3\x82\x80\xe3\x82\x81\xe3\x82\x82\r\n",
        "To: \xe3\x81\xbf\xe3\x81\x91\xe3\x82\x8b <raasdnil@gmail.com>\r\n", utf8,
        "Content-Transfer-Encoding: 8bit\r\n\r\n\xe3\x81\x8b\xe3\x81\x8d\xe3\x81\x8f",
        "Rails, RSpec and Life blog....\n"}},
      {"mikel-mail_japanese_iso_2022.eml",
       {"Content-Type: text/plain;\r\n charset=UTF-8\r\n",
        "\xe3\x81\x99\xe3\x81\xbf\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82\r\n"}},
      {"mikel-mail_japanese_shift_jis.eml",
       {"Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n",
        "\xe4\xbb\x8a\xe5\xbe\x8c\xe3\x81\xa8\xe3\x82\x82"}},
      {"mikel-mail_japanese_attachment_long_name.eml",
       {"filename=\"\xe3\x81\x8b\xe3\x81\x8d\xe3\x81\x8f\xe3\x81\x91\xe3\x81\x93",
        "name=\"\xe3\x81\x8b\xe3\x81\x8d\xe3\x81\x8f\xe3\x81\x91\xe3\x81\x93",
        "\xe3\x81\x8f\xe3\x81\x91\xe3\x81\x93.txt\"; charset=UTF-8\r\n",
        "--Apple-Mail-6--589811753--"}},
      {"mikel-mail_example14.eml",
       {"From test@example.com  Mon Aug 22 09:45:15 2011\r\n",
        "Subject: Re: TEST\r\n \r\n\t\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\xe3\x83\x86\xe3\x82\xb9"
        "\xe3\x83\x88\r\nTo:"}},
      {"mimekit_japanese.txt",
       {"Subject: \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\xa1\xe3\x83\xbc\xe3\x83\xab"
        "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 (testing Japanese emails)\n",
        "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.\n"}},
      {"php-mime-mail-parser_issue116.eml",
       {"Subject: \xd0\x96\xd0\x94\xe2\x84\x96"
        "41 \xd0\xbe\xd1\x82 28.09.2016\r\n",
        "<body lang=\"RU\" link=\"blue\" vlink=\"purple\">\r\n"}},
      {"stalwart-mail-parser_thirdparty-005.eml",
       {"\nTest message\n\n--1\n", "\xe3\x80\x8e\xe4\xb8\x96\xe7\x95\x8c", "invalid--1--"}},
  };
  for (const Expected& m : messages) {
    SCOPED_TRACE(m.file);
    const fs::path path = folder / m.file;
    if (!fs::exists(path)) {
      ADD_FAILURE() << "missing " << path;
      continue;
    }
    const RunResult r = dir.run({"MIME", "UTF-8", path.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const std::string& text : m.present)
      EXPECT_NE(r.out.find(text), std::string::npos) << "no " << toHex(text) << " in\n" << r.out;
    EXPECT_EQ(r.out.find("=?"), std::string::npos) << "a word left encoded in\n" << r.out;
  }
}

}  // namespace
