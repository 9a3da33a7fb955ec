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

// The first argument names the input encoding and the second the output encoding; a file path may
// follow as a third, as in RealMessages. Cases about another pair of encodings spell out their own
// list.
const std::vector<std::string> kToUtf8 = {"MIME", "UTF-8"};

// The two fields a converted part gets, with LF line ends.
const std::string kConverted =
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: 8bit\n";

// ASCII text as UTF-16LE.
std::string utf16le(const std::string& ascii) {
  std::string out;
  // The low byte comes first and the high byte is zero, which is right only for ASCII: S becomes
  // 53 00. The braces append two characters by count, so the NUL goes in; a string literal would
  // end at it.
  for (const char c : ascii) out += {c, '\0'};
  return out;
}

// Builds the expected stderr line for one encoded word that is left as it was. The message number
// is fixed at 1, so this suits only inputs whose bad word is in the first message; the case about
// message 2 writes its warning out in full. Several bad words give their lines in the order of the
// words.
std::string malformedWord(const char* reason, const std::string& word) {
  return "Warning: message 1: encoded word written as it came (" + std::string(reason) +
         "): " + word + "\n";
}

// Bytes in base64, 76 letters a line, and in quoted-printable, soft breaks after 72
// columns: the transfer encodings as a mailer writes them.
std::string base64Lines(const std::string& bytes) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each pass takes three bytes and writes four letters. The index i stays below the size, so the
  // unsigned difference used for the padding can't wrap.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = 0;
    // The shift happens for absent bytes too, with zero bits, so the bytes that exist end up at
    // the top of the 24 bits. A lone 0x41 gives v = 0x410000.
    for (std::size_t k = 0; k < 3; ++k)
      v = v << 8 | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // With n bytes left, letters 0 to n carry data and the rest is padding. A lone 0x41 has n = 1:
    // k = 0 and k = 1 both give 16, which is Q, and k = 2 and 3 give =, so the group is QQ==.
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= (bytes.size() - i) ? kLetters[v >> (18 - 6 * k) & 63] : '=';
    // A line of 76 letters is 19 groups, or 57 bytes. The 19th group of a line starts 54 bytes
    // into it, so the break falls after i = 54, 111, 168 and so on.
    if (i % 57 == 54) out += '\n';
  }
  // The text always ends with a line end of its own. When the last group also filled a line there
  // are two in a row. Line ends are not data in base64, so the decoded bytes are the same in both
  // cases.
  return out + "\n";
}

// Line breaks and spaces of the text are escaped as well, so the raw line ends inside the result
// are soft breaks, and a line of the text that starts with From and a space can't be taken for the
// start of a message.
std::string quotedPrintableLines(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  std::size_t column = 0;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // The check comes before a byte is written, so an escape is never cut in two by a soft break.
    // A line can be at 71 columns, take a three-column escape to reach 74, and then get the = of
    // the break: 75 characters, within the 76 that quoted-printable allows.
    if (column >= 72) {
      out += "=\n";
      column = 0;
    }
    // The range starts at 0x21, which leaves the space (0x20) to be written as =20. The = sign
    // must be escaped, or the decoder would read it as the start of an escape or as a soft break.
    if (b >= 0x21 && b <= 0x7E && b != '=') {
      out += c;
      ++column;
    } else {
      // The high four bits give the first digit and the low four the second: 0x82 is written as
      // =82, and a line feed as =0A.
      out += {'=', kDigits[b >> 4], kDigits[b & 15]};
      column += 3;
    }
  }
  // This line end is a real one and not a soft break, so it decodes to a line end after the text.
  // Code that compares the converted output has to allow for it.
  return out + "\n";
}

// GoogleTest makes a new object of this class for each test, so each starts with a ProgramDir of
// its own. The definition files that some tests write there, even one named MIME, therefore can't
// change what another test sees.
class MimeMode : public ::testing::Test {
 protected:
  // The definition files have to be in the directory before a test body runs the program, because
  // the charsets named in the messages are read through them. A test that adds or replaces files
  // does so after this, on top of the copied set.
  void SetUp() override { dir.copyRepositoryDefinitions(); }
  // Protected, because the test bodies are member functions of classes derived from this one and
  // use it directly.
  ProgramDir dir;
};

// Many words here hold 44GC, the base64 of E3 81 82, which is U+3042 in UTF-8. Where two words
// split a character, the first ends in the lone byte E3 and the second starts with 81 BF. Joining
// the decoded bytes before converting them gives U+307F; converting each word alone would give two
// broken pieces. Adjacent words in different charsets can't be joined that way, so each converts
// alone.
TEST_F(MimeMode, MessagesAndHeaderFields) {
  // A row holds the name of the case, the arguments, the input, the expected output, the expected
  // stderr and the exit status. Stderr is part of the check: a row with an empty string there
  // fails if the program warns. Malformed words are warnings and not errors, so those rows still
  // expect status 0.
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
  // The text parts all hold U+3042 in their own charset, apart from the plain ASCII one, so their
  // converted bodies look alike. The last part holds the same Shift_JIS bytes under a type that is
  // not text: 82 A0 must come out as 82 A0. Its string is built with a length of 5 because the
  // literal contains a NUL, which would otherwise end it.
  const std::string multipart =
      "Content-Type: multipart/mixed; boundary=XX\n\npre\n"
      "--XX\nContent-Type: text/plain; charset=Shift_JIS\n\n\x82\xa0\n"
      "--XX\nContent-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n"
      "--XX\nContent-Type: text/html; charset=ISO-2022-JP\n\n\x1b$B$\"\x1b(B\n"
      "--XX\nContent-Type: text/plain; charset=us-ascii\n\nplain\n"
      "--XX\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
      "--XX\nContent-Type: application/octet-stream\n\n" +
      std::string("\x82\xa0\xff\x00\n", 5) + "--XX--\nepi\n";
  // The same two lines as kConverted, in the same order. Cases where the fields keep other
  // parameters, or stand in another order, write them out instead.
  const std::string part =
      "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n";
  // A base64 body gives no line end after its last character unless one is encoded in it, so
  // several expected outputs stop right after the text. In 4=4GCQQ== the first = is skipped, 44GC
  // gives U+3042, QQ== gives A, and QkM= on the next line gives BC. Literals are split after some
  // \x escapes because a following letter from A to F, or a digit, would be read as part of the
  // escape.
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
          {"an unquoted value runs on over '=': charset=iso-2022-jp=E3 is unknown, boundary==_x "
           "is =_x",
           kToUtf8,
           "Content-Type: multipart/mixed; boundary==_x\n\n--=_x\n"
           "Content-Type: text/plain; charset=iso-2022-jp=E3\n\n\xa4\xa2\n--=_x--\n",
           "Content-Type: multipart/mixed; boundary==_x\n\n--=_x\n" + part +
               "\n\xe3\x81\x82\n--=_x--\n",
           "Warning: message 1: charset iso-2022-jp=E3 is unknown, the part is read by AUTO\n", 0},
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
          {"an ISO-2022-JP pair without a Shift_JIS form reads as U+FFFD, with a warning", kToUtf8,
           "Subject: =?ISO-2022-JP?B?GyRCf3UbKEI=?= ok\n"
           "Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$B\x7f\x21$\"\x1b(B\n",
           "Subject: \xef\xbf\xbd ok\n" + part + "\n\xef\xbf\xbd\xe3\x81\x82\n",
           "Warning: message 1: field Subject: code 0x7F75 maps to no character, written as "
           "U+FFFD\n"
           "Warning: message 1: the body: code 0x7F21 maps to no character, written as U+FFFD\n",
           0},
      });
}

TEST_F(MimeMode, PartsNestedTooDeepPassThrough) {
  // 70 multiparts one inside the other, a text part innermost: the levels from the
  // 65th on are written as they came, the text part with them.
  std::string input;
  // The blank line and the delimiter line that end each round open a part, so the header written
  // by the next round becomes that part's header. This is what puts each multipart inside the one
  // before it. The level in the boundary name keeps the 70 boundaries different.
  for (int level = 0; level < 70; ++level)
    input += "Content-Type: multipart/mixed; boundary=b" + std::to_string(level) + "\n\n--b" +
             std::to_string(level) + "\n";
  // The EUC-JP bytes show whether this part was reached: converted, they would become E3 81 82 and
  // the charset label would change.
  input += "Content-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n";
  // The closing lines run from the innermost level to the outermost, the reverse of the opening
  // order, so that no multipart is left unclosed.
  for (int level = 69; level >= 0; --level) input += "--b" + std::to_string(level) + "--\n";
  // Input and expected output are the same string. The outer 64 levels are walked, but they hold
  // only multipart headers and delimiter lines, which have nothing to convert, and everything
  // below them passes through. The one warning stands for all the levels that are too deep.
  expectCase(dir,
             {"70 levels", kToUtf8, input, input,
              "Warning: message 1: parts nested more than 64 deep pass through unconverted\n", 0});
}

TEST_F(MimeMode, ABoundaryLongerThanALineIsNotWalked) {
  // One byte over the limit. The closing delimiter adds two dashes before and two after the
  // boundary, so 995 letters make a line of 999 bytes.
  const std::string b(995, 'b');
  const std::string input = "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b +
                            "\nContent-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n--" + b +
                            "--\n";
  // The longest boundary that is still walked. Its closing line is 2 + 994 + 2 = 998 bytes, the
  // most that the mail format allows in a line before the line end. This and the 995-byte case
  // have to move together if the limit changes.
  const std::string fits(994, 'b');
  // This is the input of the second case, not its output. It differs from the first input only in
  // the length of the boundary, so a difference in the result can come from nothing else.
  const std::string walked = "Content-Type: multipart/mixed; boundary=" + fits + "\n\n--" + fits +
                             "\nContent-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n--" + fits +
                             "--\n";
  // In the first case the EUC-JP part keeps its bytes and its label, and the warning is the only
  // sign of the limit. In the second the same part is converted and relabelled.
  expectCases(dir, {{"995 bytes: passed through, with a warning", kToUtf8, input, input,
                     "Warning: message 1: a multipart boundary is longer than 994 bytes, the "
                     "multipart passes through unconverted\n",
                     0},
                    {"994 bytes: walked", kToUtf8, walked,
                     "Content-Type: multipart/mixed; boundary=" + fits + "\n\n--" + fits +
                         "\nContent-Type: text/plain; charset=UTF-8\n"
                         "Content-Transfer-Encoding: 8bit\n\n\xe3\x81\x82\n--" +
                         fits + "--\n",
                     "", 0}});
}

TEST_F(MimeMode, OtherOutputEncodings) {
  // The word and the body both hold U+3042, so one input shows the output encoding in the header,
  // in the rewritten charset label and in the text. The base64 of the body includes its line feed:
  // 44GCCg== is E3 81 82 0A.
  const std::string input =
      "Subject: =?UTF-8?B?44GC?=\nContent-Type: text/plain; charset=utf-8\n"
      "Content-Transfer-Encoding: base64\n\n44GCCg==\n";
  // With UTF-16 output the whole stream is UTF-16, not just the converted text: the untouched
  // field X: 1 also becomes 58 00 3A 00 and so on, after a single mark FF FE at the start. The
  // transfer encoding is then labelled binary and not 8bit. The last case is refused with status 2
  // and an empty output.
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
  // The table has Shift_JIS as its base and maps 0x41, the letter A, to U+0042, the letter B. An
  // output of B alone, with no mail fields added, shows that the name was resolved to the file and
  // not to the built-in mode.
  dir.writeDefinition("MIME", "Shift_JIS\n0x41 0x0042\n");
  expectCase(dir, {"MIME.txt beside the program", {"MIME", "UTF-8"}, "A", "B", "", 0});
}

TEST_F(MimeMode, AHeaderFieldAboveOneMebibytePassesThrough) {
  // The filler alone is 1,048,576 bytes, exactly 1 MiB. The 26 bytes before it in the field and
  // the line end after it make 1,048,603, so the field is over the limit whichever way the line
  // end is counted.
  const std::string filler(std::size_t{1} << 20, 'a');
  const std::string field = "Subject: =?UTF-8?B?44GC?= " + filler + "\n";
  // The field before the long one is still decoded. The warning quotes the first 60 bytes of the
  // long field: 26 up to the filler and then 34 letters a. The header section as a whole is then
  // over 1 MiB too, which is why the output has no added Content-Type and why a second warning
  // follows.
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

// Decoded text never changes the structure: what the input holds as messages, parts
// and header fields, the output holds too.
TEST_F(MimeMode, TheMailboxThatComesOutIsTheMailboxThatWentIn) {
  // These two are whole field lines with their line end, to be set inside a header. Where such a
  // field comes first in a header it is rewritten in place, so the added Content-Type follows it
  // in the expected output, the reverse of the order in kConverted.
  const std::string qp = "Content-Transfer-Encoding: quoted-printable\n";
  const std::string b64 = "Content-Transfer-Encoding: base64\n";
  // The rest of the warning is the line itself and a line end, which the cases append. Control
  // bytes in the quoted line are shown as escapes: a CR appears as the four characters \x0d.
  const std::string strayWarning =
      "Warning: message 1: a header line that is not a field is kept in the header: ";
  // A > goes before decoded text that would read as a delimiter line of any enclosing multipart,
  // or as a From line in an mbox. A CR counts as a line start too, so --o after a CR is escaped,
  // while a line starting with two dashes and a space is left alone. Where decoded text ends in a
  // CR just before a delimiter, the LF that follows would pair with it and the text would lose its
  // CR; writing CR LF there keeps the two apart.
  expectCases(
      dir,
      {
          {"white space before the colon: a field of its name", kToUtf8,
           hexBytes("5375626a6563743a203d3f5554462d383f423f343447433f3d0a4d6573736167652d4944203a"
                    "203c6140623e0a436f6e74656e742d547970653a20746578742f706c61696e3b20636861727365"
                    "743d4555432d4a500a0aa4a2a4a40a"),
           "Subject: \xe3\x81\x82\nMessage-ID : <a@b>\n" + kConverted +
               "\n\xe3\x81\x82\xe3\x81\x84\n",
           "", 0},
          {"a line that is neither a field nor a continuation stays in the header; added "
           "fields go before it",
           kToUtf8, "Subject: x\nnot a field\nContent-Transfer-Encoding: base64\n\n44GC\n",
           "Subject: x\nContent-Type: text/plain; charset=UTF-8\nnot a field\n"
           "Content-Transfer-Encoding: 8bit\n\n\xe3\x81\x82",
           strayWarning + "not a field\n", 0},
          {"a Content-Type line after a CR is no field: the part is labelled by a field of "
           "its own",
           kToUtf8, "Subject: x\n\rContent-Type: text/plain; charset=utf-8\n\n\xe3\x81\x82\n",
           "Subject: x\n" + kConverted +
               "\rContent-Type: text/plain; charset=utf-8\n\n\xe3\x81\x82\n",
           strayWarning + "\\x0dContent-Type: text/plain; charset=utf-8\n", 0},
          {"a boundary and a From line decoded from quoted-printable are escaped", kToUtf8,
           "From a\nContent-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n" +
               qp +
               "\nx=0A--B--=0A=0AFrom b\n--B\nContent-Type: application/octet-stream\n\nATT\n"
               "--B--\n",
           "From a\nContent-Type: multipart/mixed; boundary=B\n\n--B\n" + kConverted +
               "\nx\n>--B--\n\n>From b\n--B\nContent-Type: application/octet-stream\n\nATT\n"
               "--B--\n",
           "", 0},
          {"base64: an enclosing boundary, with trailing text or CR, and From after a CR", kToUtf8,
           "From a\nContent-Type: multipart/mixed; boundary=o\n\n--o\n"
           "Content-Type: multipart/alternative; boundary=i\n\n--i\nContent-Type: text/plain\n" +
               b64 +
               "\n"
               // "--o\n--i--x\r--o\rFrom z\n-- o\n"
               "LS1vCi0taS0teA0tLW8NRnJvbSB6Ci0tIG8K\n--i--\n--o--\n",
           "From a\nContent-Type: multipart/mixed; boundary=o\n\n--o\n"
           "Content-Type: multipart/alternative; boundary=i\n\n--i\n" +
               kConverted + "\n>--o\n>--i--x\r>--o\r>From z\n-- o\n\n--i--\n--o--\n",
           "", 0},
          {"a raw From line that is no message's start stays as it came", kToUtf8,
           "From a\nContent-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\nFrom here\n\nFrom "
           "b\n\nx\n",
           "From a\n" + kConverted + "\n\xe3\x81\x82\nFrom here\n\nFrom b\n" + kConverted + "\nx\n",
           "", 0},
          {"a part left to AUTO: a raw From line after ASCII stays, one after 8-bit text not "
           "yet decided is escaped, each line on its own",
           kToUtf8, "From a\nSubject: x\n\ny\nFrom b\n\xa4\xa2\nFrom c\n",
           "From a\nSubject: x\n" + kConverted + "\ny\nFrom b\n\xe3\x81\x82\n>From c\n", "", 0},
          {"a decoded CR that ends a part before a boundary after LF: the boundary's line end "
           "becomes CR LF, so that the CR stays the text's",
           kToUtf8,
           "Content-Type: multipart/mixed; boundary=B\n\n--B\n" + qp +
               "\nx=0D\n--B\nContent-Type: text/plain; charset=utf-16le\n" + b64 +
               "\nDQA=\n--B--\n",
           "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Transfer-Encoding: 8bit\n"
           "Content-Type: text/plain; charset=UTF-8\n\nx\r\r\n--B\n" +
               kConverted + "\n\r\r\n--B--\n",
           "", 0},
          {"UTF-16 text that reads as a boundary line is escaped", kToUtf8,
           "Content-Type: multipart/mixed; boundary=B\n\n--B\n"
           "Content-Type: text/plain; charset=utf-16le\nContent-Transfer-Encoding: binary\n\n" +
               utf16le("a\n--B--\n") + "\n--B--\n",
           "Content-Type: multipart/mixed; boundary=B\n\n--B\n"
           "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n"
           "a\n>--B--\n\n--B--\n",
           "", 0},
          {"an ISO-2022-JP line that starts with an escape sequence and reads as From", kToUtf8,
           "From a\nContent-Type: text/plain; charset=iso-2022-jp\n\nx\n\x1b(BFrom y\n",
           "From a\n" + kConverted + "\nx\n>From y\n", "", 0},
          {"outside an mbox From lines are text", kToUtf8,
           "Content-Type: text/plain\n" + qp + "\nx=0A=0AFrom b\n", kConverted + "\nx\n\nFrom b\n",
           "", 0},
          {"UTF-8-BOM writes no mark: the mailbox still starts with its From line",
           {"MIME", "UTF-8-BOM"},
           "From a\nSubject: x\n\nhi\n",
           "From a\nSubject: x\n" + kConverted + "\nhi\n",
           "",
           0},
          {"base64 that ends in a spare letter warns", kToUtf8,
           "Content-Type: text/plain; charset=utf-8\n" + b64 + "\n44GCQ\n",
           kConverted + "\n\xe3\x81\x82",
           "Warning: message 1: the base64 of a part ends in a spare letter, which is dropped\n",
           0},
      });
}

// A converted part's new label is a real parameter, once, wherever the field left off;
// structural fields are read from their bytes by the next run as by this one; decoded
// text neither starts a message nor keeps a mark that a plain conversion drops.
TEST_F(MimeMode, RelabelledAndDecodedFieldsKeepTheStructure) {
  // The prefix of the warning for a header line that is no field; the case appends the line as the
  // program shows it. There the ESC is printed as \x1b and the CR LF at the end of the line is not
  // shown.
  const std::string strayWarning =
      "Warning: message 1: a header line that is not a field is kept in the header: ";
  // Expected when a Content-Type field is written undecoded. With a boundary of the bytes A4 A2,
  // converting the field to UTF-8 would leave it naming a boundary that the delimiter lines, which
  // keep their bytes, no longer match.
  const std::string structureWarning =
      "Warning: message 1: header field written as it came, since decoded it would read "
      "otherwise as a part's structure: Content-Type\n";
  // The first line end closes the field it is appended to, the second is the blank line that ends
  // the header, and then comes U+3042 in EUC-JP.
  const std::string eucPart = "\n\n\xa4\xa2\n";  // after a field without its line end
  // The blank line and the converted text. It has one line end fewer at the front than eucPart,
  // because the expected header fields before it already end with theirs.
  const std::string a = "\n\xe3\x81\x82\n";
  // Starts with the blank line that ends the outer header, so each case only has to supply the
  // Content-Type field with its own way of writing the boundary B.
  const std::string multipart =
      "\n--B\nContent-Type: text/plain; charset=EUC-JP\n\n\xa4\xa2\n--B--\n";
  // What becomes of the multipart above once its boundary has been understood. If the boundary
  // were read wrongly, the inner part would not be found and its EUC-JP bytes would not be
  // converted.
  const std::string walked = "\n--B\n" + kConverted + a + "--B--\n";
  expectCases(
      dir,
      {
          {"an unclosed quoted string is closed before the new charset", kToUtf8,
           "Content-Type: text/plain; name=\"abc" + eucPart,
           "Content-Type: text/plain; name=\"abc\"; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n" +
               a,
           "", 0},
          {"an unclosed comment, and a quoted pair at its end, are closed too", kToUtf8,
           "Content-Type: text/plain (a (b\\" + eucPart,
           "Content-Type: text/plain (a (b\\ )); charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n" +
               a,
           "", 0},
          {"a last field without a line end: added fields begin their own lines", kToUtf8,
           "Subject: x\nContent-Type: text/plain",
           "Subject: x\nContent-Type: text/plain; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n",
           "", 0},
          {"a last field without a line end, no Content-Type", kToUtf8, "Subject: x",
           "Subject: x\n" + kConverted, "", 0},
          {"an RFC 2231 charset is read and replaced, a second charset dropped", kToUtf8,
           "Content-Type: text/plain; charset*=utf-8''EUC-JP; format=flowed; charset=x" + eucPart,
           "Content-Type: text/plain; charset=UTF-8; format=flowed\n"
           "Content-Transfer-Encoding: 8bit\n" +
               a,
           "", 0},
          {"what follows a quoted charset stays apart from the new one", kToUtf8,
           "Content-Type: text/plain; charset=\"EUC-JP\"x" + eucPart,
           "Content-Type: text/plain; charset=UTF-8 x\nContent-Transfer-Encoding: 8bit\n" + a, "",
           0},
          {"an RFC 2231 boundary is walked as it is written", kToUtf8,
           "Content-Type: multipart/mixed; boundary*=''B\n" + multipart,
           "Content-Type: multipart/mixed; boundary=\"B\"\n" + walked, "", 0},
          {"an RFC 2231 boundary in sections, kept as it came, is walked as it is", kToUtf8,
           "Content-Type: multipart/mixed; boundary*1=\"\"; boundary*0=\"B\"\n" + multipart,
           "Content-Type: multipart/mixed; boundary*1=\"\"; boundary*0=\"B\"\n" + walked, "", 0},
          {"an 8-bit boundary comes out byte for byte, as its delimiter lines", kToUtf8,
           "Content-Type: multipart/mixed; boundary=\"\xa4\xa2\"\n\n--\xa4\xa2\n"
           "Content-Type: text/plain; charset=EUC-JP\n\n\xa4\xa2\n--\xa4\xa2--\n",
           "Content-Type: multipart/mixed; boundary=\"\xa4\xa2\"\n\n--\xa4\xa2\n" + kConverted + a +
               "--\xa4\xa2--\n",
           structureWarning, 0},
          {"escape sequences that would decode into another media type stay", kToUtf8,
           "Content-Type: text/plain\x1b$B$\"\x1b(B; charset=EUC-JP" + eucPart,
           "Content-Type: text/plain\x1b$B$\"\x1b(B; charset=EUC-JP\"; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n" +
               a,
           structureWarning, 0},
          {"a raw header field is never read as UTF-16, which would take its line end", kToUtf8,
           "Subject: \xe3\x81\x82\n" + std::string("X: J\0P", 6) + "\xc1\n\nx\n",
           "Subject: \xe3\x81\x82\n" + std::string("X: J\0P", 6) + "\xef\xbe\x81\n" + kConverted +
               "\nx\n",
           "Warning: message 1: AUTO found no encoding that fits a header field, and reads it "
           "as Shift_JIS\n",
           0},
          {"a line that is no field is decoded only after a first line of printable ASCII: "
           "ESC $ B and CR LF would read as a blank line",
           kToUtf8, "Subject: x\n\x1b$B\r\nAw\n\nbody\n",
           "Subject: x\n" + kConverted + "\x1b$B\r\nAw\n\nbody\n", strayWarning + "\\x1b$B\n", 0},
          {"a Content-Transfer-Encoding field is never decoded; U+FFFE in it becomes U+FFFD",
           kToUtf8, "Content-Transfer-Encoding: =?utf-8?q?base64?=\xef\xbf\xbe\n\nx\n",
           "Content-Transfer-Encoding: =?utf-8?q?base64?=\xef\xbf\xbd\n\nx\n",
           "Warning: message 1: field Content-Transfer-Encoding: code U+FFFE maps to no "
           "character, written as U+FFFD\n",
           0},
          {"the input ends right after a From line without its line end: no header, nothing "
           "added",
           kToUtf8, "From a\n\nx\n\nFrom b", "From a\n" + kConverted + "\nx\n\nFrom b", "", 0},
          {"JIS row 0x79 that the table maps (NEC-selected IBM extension) reads as the plain "
           "conversion reads it, not as the user-defined area",
           kToUtf8, "Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$By!\x1b(B\n",
           kConverted + "\n\xe7\xba\x8a\n", "", 0},
          {"a raw From line in AUTO's undecided text that holds a NUL: the part reads as the "
           "plain conversion reads it (ASCII), the From line escaped",
           kToUtf8, "From a\nSubject: x\n\n" + std::string("a\0\nFrom ab\n", 11),
           "From a\nSubject: x\n" + kConverted + "\n" + std::string("a\0\n>From ab\n", 12), "", 0},
          {"an ESC decoded from a word becomes a space: the next run would read ISO-2022-JP",
           kToUtf8, "Subject: =?utf-8?q?a=1B$B$\"=1B(B?=\n\nx\n",
           "Subject: a $B$\" (B\n" + kConverted + "\nx\n", "", 0},
          {"a raw From line after a decoded blank line is escaped", kToUtf8,
           "From a\nContent-Transfer-Encoding: quoted-printable\n\nabc=0A\nFrom b\n",
           "From a\nContent-Transfer-Encoding: 8bit\nContent-Type: text/plain; charset=UTF-8\n"
           "\nabc\n\n>From b\n",
           "", 0},
          {"the same with CR LF; after a line that is not blank it stays", kToUtf8,
           "From a\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nabc=0D=0A\r\nFrom b\r\n"
           "x\r\nFrom c\r\n",
           "From a\r\nContent-Transfer-Encoding: 8bit\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n\r\nabc\r\n\r\n>From b\r\nx\r\nFrom c\r\n",
           "", 0},
          {"a leading mark of a part left to AUTO is dropped, as a plain conversion drops it",
           kToUtf8, "Content-Type: text/plain\n\n\xfe\xff" + std::string("0B\0\n", 4),
           kConverted + "\n\xe3\x81\x82\n", "", 0},
          {"a leading UTF-8 mark of a part is dropped, one later kept", kToUtf8,
           "Content-Type: text/plain; charset=utf-8\n\n\xef\xbb\xbfx\xef\xbb\xbf\n",
           kConverted + "\nx\xef\xbb\xbf\n", "", 0},
          {"AUTO reads ISO-2022-JP from its escape sequence: a stray ESC before it is text",
           kToUtf8, "Content-Type: text/plain\n\n\x1b\n\x1b$B0!\x1b(B\n",
           kConverted + "\n\x1b\n\xe4\xba\x9c\n", "", 0},
      });
}

// A charset name in a message can match any .txt file beside the program. In the MIME mode a file
// that can't be loaded costs one warning and is then treated like an unknown charset, so a message
// can't end the run by naming it. The last case shows the E-Mail mode ending with status 2
// instead.
TEST_F(MimeMode, ADefinitionFileThatDoesNotLoadIsAnUnknownCharset) {
  // The first line of a definition file names its base encoding, so this comment line is taken as
  // the name of an encoding and refused. The expected warning quotes it together with the path.
  dir.writeDefinition("CMakeCache", "# This is the CMakeCache file.\nKEY:STRING=value\n");
  // The first two lines are valid and the third is not, so the failure comes after part of the
  // table has been read.
  dir.writeDefinition("x-malformed", "Shift_JIS\n0x41 0x0042\nnot a mapping\n");
  // The file itself is well formed, but the table it refers to has no file. The failure thus
  // arises one level down, and the warning still names the charset that the message asked for.
  dir.writeDefinition("x-nobase", "ISO-2022-JP\nx-nowhere\n");
  // The file starts as a valid definition and is then filled with lines of 4,096 bytes of blanks.
  // The loop ends after 2,048 of them, at 10 + 8,388,608 = 8,388,618 bytes, ten more than the
  // limit, so its length is what gets it refused.
  std::string huge = "Shift_JIS\n";
  while (huge.size() <= (std::size_t{8} << 20)) huge += std::string(4095, ' ') + "\n";
  dir.writeDefinition("x-huge", huge);
  // Uses the charset twice, as the label of a body in the first message and in an encoded word in
  // the second, since the two places react differently to a charset they can't use.
  const auto part = [](const std::string& charset) {
    return "From a\nContent-Type: text/plain; charset=" + charset +
           "\n\n\xa4\xa2\n\nFrom b\nSubject: =?" + charset + "?B?QQ==?=\n\nok\n";
  };
  // The body is left to AUTO, which reads A4 A2 as EUC-JP and gives U+3042. The encoded word has
  // no such second way and stays as it was.
  const auto converted = [](const std::string& charset) {
    return "From a\n" + kConverted + "\n\xe3\x81\x82\n\nFrom b\nSubject: =?" + charset +
           "?B?QQ==?=\n" + kConverted + "\nok\n";
  };
  // The warning about the file comes once, ahead of the others, although the charset is used in
  // both messages. The two that follow belong to the places of use. The reason is passed without a
  // line end because one is added here; that is why the missing-table case cuts the last character
  // off its message.
  const auto warnings = [&](const std::string& charset, const std::string& reason) {
    return "Warning: the definition file of charset " + charset + " cannot be used: " + reason +
           "\nWarning: message 1: charset " + charset +
           " is unknown, the part is read by AUTO\n"
           "Warning: message 2: encoded word written as it came (unknown charset): =?" +
           charset + "?B?QQ==?=\n";
  };
  expectCases(
      dir, {
               {"a file that is no definition file", kToUtf8, part("CMakeCache"),
                converted("CMakeCache"),
                warnings("CMakeCache",
                         "Unknown encoding # This is the CMakeCache file. in "
                         "definition file " +
                             dir.shownPath("CMakeCache.txt")),
                0},
               {"a malformed line", kToUtf8, part("x-malformed"), converted("x-malformed"),
                warnings("x-malformed", "Syntax Error in conversion table [not a mapping]"), 0},
               {"a base table that is not there", kToUtf8, part("x-nobase"), converted("x-nobase"),
                warnings("x-nobase",
                         missingDefinitionMessage(dir, "x-nowhere")
                             .substr(0, missingDefinitionMessage(dir, "x-nowhere").size() - 1)),
                0},
               {"a file longer than 8 MiB", kToUtf8, part("x-huge"), converted("x-huge"),
                warnings("x-huge", dir.shownPath("x-huge.txt") + ": longer than 8388608 bytes"), 0},
               {"the E-Mail mode still ends the run",
                {"E-Mail", "UTF-8"},
                "Subject: =?x-malformed?B?QQ==?=\n\nA\n.\n",
                "",
                "Syntax Error in conversion table [not a mapping\n]\n",
                2},
           });
}

// au pictograms: JIS rows 0x75-0x7E read as CP50221 reads them, in header words and
// parts; a code that no table maps is U+FFFD with a warning that names its place.
TEST_F(MimeMode, PictogramRowsAndCodesThatNoTableMaps) {
  // The same field serves the MIME and the E-Mail case below, which read its last character
  // differently.
  const std::string subject = "Subject: =?iso-2022-jp?B?GyRCQmpMPhsoQngbJEJ1OhsoQg==?=\n";
  const std::string title = "\xe9\xa1\x8c\xe5\x90\x8d";  // the two kanji of the Subject
  // The part case below shows JIS 0x7521 as U+E000. U+E019 lies 25 places further on, so it is the
  // 26th cell of the same row, 0x753A.
  const std::string pictogram = "\xee\x80\x99";          // U+E019, Shift_JIS F059
  // Rows 0x75 to 0x7E are ten rows of 94 cells, laid out in one run from U+E000. The last cell,
  // 0x7E7E, is therefore number 939 counting from zero, U+E3AB, which is the EE 8E AB in the
  // second case. Unmapped codes are gathered into one warning for a part: the first is named and
  // the others are counted. The E-Mail mode gives U+FFFE for the pictogram, with no warning.
  expectCases(
      dir,
      {
          {"a Subject word of an au phone", kToUtf8, subject + "\n",
           "Subject: " + title + "x" + pictogram + "\n" + kConverted + "\n", "", 0},
          {"rows 0x75 and 0x7E in a part, in both kanji modes", kToUtf8,
           "Content-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$Bu!\x1b$@~~\x1b(B\n",
           kConverted + "\n\xee\x80\x80\xee\x8e\xab\n", "Warning: JIS X 0208-1978 detected\n", 0},
          {"codes that no table maps, named with their message and part", kToUtf8,
           "From a\n\nx\n\nFrom b\nContent-Type: multipart/mixed; boundary=B\n\n--B\n\nok\n--B\n"
           "Content-Type: text/plain; charset=Shift_JIS\n\n\x85\x40\x85\x41 \x82\xa0\n"
           "--B\nContent-Type: text/plain; charset=utf-8\n\n\xef\xbf\xbe\n--B--\n",
           "From a\n" + kConverted +
               "\nx\n\nFrom b\nContent-Type: multipart/mixed; boundary=B\n\n"
               "--B\n" +
               kConverted + "\nok\n--B\n" + kConverted +
               "\n\xef\xbf\xbd\xef\xbf\xbd \xe3\x81\x82\n--B\n" + kConverted +
               "\n\xef\xbf\xbd\n--B--\n",
           "Warning: message 2: part 2: code 0x8540 and 1 more map to no character, written as "
           "U+FFFD\n"
           "Warning: message 2: part 3: code U+FFFE maps to no character, written as U+FFFD\n",
           0},
          {"the E-Mail mode keeps the JIS arithmetic",
           {"E-Mail", "UTF-8"},
           subject + "\n",
           "Subject: " + title + "x\xef\xbf\xbe\n\n",
           "",
           0},
      });
}

// A text part converted by the MIME mode is the plain conversion of its decoded bytes,
// wherever the pieces in which it is read and converted are cut: each character of a
// set of tails is put after runs of ASCII that move it over the edges of the 64 KiB
// pieces of a line and of the 16 KiB runs of decoded bytes.
TEST_F(MimeMode, TextPartsAreThePlainConversionOfTheirDecodedBytes) {
  // One charset and the byte sequences to try in it. The sequences are std::string, not character
  // pointers, since the UTF-16 ones contain NULs.
  struct Tails {
    const char* charset;
    std::vector<std::string> tails;
  };
  // The tails mix whole characters of several bytes, lead bytes cut short by a line end or an
  // ASCII byte, and values out of range: F4 90 80 80 would be 0x110000, past the last code point.
  // The two UTF-16 tails hold U+3042, a surrogate pair and a line feed, 8 bytes in all. Each tail
  // ends with a line end in its own encoding.
  const std::vector<Tails> charsets = {
      {"EUC-JP", {"\x82\x30!\n", "\x8f\xa2\xaf\xa4\xa2\n", "\xa4\n\xa4\xa2\n", "\xff\xff\n"}},
      {"Shift_JIS", {"\x82\xa0\x82\n!\n", "\x81\x40\xfc\xfc\n", "\xa0\xdf\x80\n"}},
      {"UTF-8", {"\xe3\x81\x82\xf0\x9f\x98\x80\n", "\xe3\x81!\xf4\x90\x80\x80\n"}},
      {"ISO-2022-JP", {"\x1b$B0!$\"\x1b(Bz\n", "\x1b$B0!\n0!\x1b(J\\\x1b(I1\x1b(B\n"}},
      {"UTF-16LE", {std::string("B0=\xd8\x00\xde\n\0", 8)}},
      {"UTF-16BE", {std::string("0B\xd8=\xde\x00\0\n", 8)}},
  };
  // The runs of ASCII before each tail.
  std::vector<std::size_t> leads;
  // Seven lengths, from 65,532 to 65,538. With 65,535 letters the first byte of the tail is the
  // last one of a 64 KiB piece and its second byte opens the next; with 65,536 the tail starts
  // exactly on the edge.
  for (std::size_t n = 65536 - 4; n <= 65536 + 2; ++n) leads.push_back(n);
  // Another 121 lengths, from 16,324 to 16,444, around the 16 KiB edge. With the seven above, a
  // run converts 128 messages.
  for (std::size_t n = 16384 - 60; n <= 16384 + 60; ++n) leads.push_back(n);
  for (const Tails& t : charsets) {
    // UTF-16 needs two bytes for a letter, so lengths are halved for it and it is tried in base64
    // only.
    const bool utf16 = std::string_view(t.charset).starts_with("UTF-16");
    for (const std::string& tail : t.tails) {
      SCOPED_TRACE(std::string(t.charset) + " " + toHex(tail));
      // The reference is a conversion of the tail alone. It is a couple of dozen bytes at most, so
      // no piece edge can fall inside it. A new tail has to convert with status 0 here, or the
      // test stops before it reaches the MIME mode.
      const RunResult plain = dir.run({t.charset, "UTF-8"}, tail);
      ASSERT_EQ(plain.status, 0) << plain.err;
      std::string expectedTail = plain.out;
      // The plain conversion writes U+FFFE for a code that no table maps, and the MIME mode writes
      // U+FFFD. The loop ends because the replacement never contains the sequence it searches for,
      // and both are three bytes long, so nothing else in the text moves.
      for (std::size_t at; (at = expectedTail.find("\xef\xbf\xbe")) != std::string::npos;)
        expectedTail.replace(at, 3, "\xef\xbf\xbd");
      for (const char* transfer : {"8bit", "base64", "quoted-printable"}) {
        // Line ends outside base64 would be bytes of the UTF-16 text.
        if (utf16 && std::string_view(transfer) != "base64") continue;
        // All the lengths go into one mailbox and one run of the program, which saves starting it
        // 128 times for each tail and transfer encoding.
        std::string mailbox;
        for (const std::size_t lead : leads) {
          const std::string ascii = utf16 ? utf16le(std::string(lead / 2, 'a')) : "";
          std::string decoded(lead, 'a');
          // An odd length rounds down: 65,532 and 65,533 both give 32,766 letters, or 65,532
          // bytes, so that the tail keeps its place on a two-byte boundary. The letter is built
          // with an explicit length because one of its bytes is NUL.
          if (utf16) {
            decoded.clear();
            for (std::size_t i = 0; i < lead / 2; ++i)
              decoded += std::string_view(t.charset) == "UTF-16LE" ? std::string("a\0", 2)
                                                                   : std::string("\0a", 2);
          }
          // The tail goes on before the transfer encoding is applied, so the lengths count decoded
          // bytes and not the letters of the base64 or quoted-printable text.
          decoded += tail;
          const std::string_view how(transfer);
          // For 8bit the bytes stand as they are. The tail's own line end then closes the last
          // line, as the helpers do for the other two.
          const std::string body = how == "base64"             ? base64Lines(decoded)
                                   : how == "quoted-printable" ? quotedPrintableLines(decoded)
                                                               : decoded;
          // The number on the From line tells the messages apart in the output. The line end added
          // after the body makes the blank line without which the next From line would be text and
          // not the start of a message.
          mailbox += "From " + std::to_string(lead) +
                     "\nContent-Type: text/plain; charset=" + t.charset +
                     "\nContent-Transfer-Encoding: " + transfer + "\n\n" + body + "\n";
        }
        const RunResult r = dir.run(kToUtf8, mailbox);
        // Only the status is checked. Several tails hold codes that no table maps, so warnings are
        // expected here and stderr is used just to explain a failure.
        ASSERT_EQ(r.status, 0) << r.err;
        // The position in the output up to which the messages have been matched; it moves forward
        // through the mailbox message by message.
        std::size_t at = 0;
        for (const std::size_t lead : leads) {
          const std::string head = "From " + std::to_string(lead) + "\n" + kConverted + "\n";
          // A fatal check, since the positions of all later messages depend on this one. If a
          // header is not where it should be, going on would only report the same fault again for
          // the rest.
          ASSERT_EQ(r.out.compare(at, head.size(), head), 0) << transfer << " at " << lead;
          at += head.size();
          // The letters come out as one byte each in UTF-8, so UTF-16 input gives half as many
          // bytes as went in.
          const std::string text = std::string(utf16 ? lead / 2 : lead, 'a') + expectedTail;
          // Compared as hex so that a failure shows broken bytes readably. This check is not
          // fatal: one length may fail and the others are still reported.
          EXPECT_EQ(toHex(r.out.substr(at, text.size())), toHex(text))
              << transfer << " after " << lead << " bytes of ASCII";
          // The line ends that follow are then skipped, as their number depends on the transfer
          // encoding: quoted-printable has a real line end after the text and then the blank line,
          // while the line end after base64 is no data.
          at += text.size();
          while (at < r.out.size() && r.out[at] == '\n') ++at;
        }
      }
    }
  }
}

// AUTO passes the ASCII of a part on while it waits for the bytes that decide, and the
// rest is guessed as what follows that ASCII: a byte-order mark there is no mark. Both
// ways of passing: a whole 64 KiB of ASCII, and the ASCII before the deciding byte
// where too few bytes follow it yet.
TEST_F(MimeMode, AutoGuessesTheRestAfterTheAsciiItPassedOn) {
  // In the first text 65,535 letters and a line feed make exactly 65,536 bytes of ASCII before FF
  // FE. In the second only 101 bytes of ASCII and then a few others come before a long run of
  // letters. The literals are split after FE because B0 would be read as more digits of the
  // escape.
  for (const std::string& text : {std::string(65535, 'a') + "\n\xff\xfe"
                                                            "B0\na\n",
                                  std::string(100, 'a') +
                                      "\n\xff\xfe"
                                      "B0\n" +
                                      std::string(65535, 'a') + "\n"}) {
    // The same bytes through AUTO without any mail around them. Its output is the standard for the
    // comparison, so the test holds no converted text of its own.
    const RunResult plain = dir.run({"AUTO", "UTF-8"}, text);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // There is no charset in the field, which is what leaves the part to AUTO.
    const RunResult r = dir.run(kToUtf8, "Content-Type: text/plain\n\n" + text);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kConverted + "\n" + plain.out);
    // The whole of stderr must be this one warning. It also shows the guess that was made: FF FE
    // was not taken as the mark of UTF-16, and the part was read as UTF-8.
    EXPECT_EQ(r.err,
              "Warning: message 1: AUTO found no encoding that fits a part, and reads it "
              "as UTF-8\n");
  }
}

// The ISO-2022-JP line of 200,000 kanji, base64 parts of one 280 KB paragraph, and a
// lead byte at the end of the first 64 KiB piece of a line.
TEST_F(MimeMode, LongLinesLoseNothing) {
  std::string kanji;
  std::string utf8;
  for (int i = 0; i < 200000; ++i) {
    // The bytes 30 21 are JIS code 0x3021, which is U+4E9C and E4 BA 9C in UTF-8. The line thus
    // has 400,000 bytes of JIS and comes out as 600,000 bytes.
    kanji += "0!";
    utf8 += "\xe4\xba\x9c";
  }
  // The cut at 280,000 bytes is even, so it leaves 140,000 whole pairs; an odd length would split
  // the last one. The expected text is the first 140,000 times 3 bytes of the UTF-8 string.
  const std::string paragraph = "\x1b$B" + kanji.substr(0, 280000) + "\x1b(B";
  std::string hiragana;
  std::string paragraphUtf8;
  // The division rounds down to 93,333 characters of three bytes, 279,999 bytes, so the text ends
  // with a whole character.
  for (int i = 0; i < 280000 / 3; ++i) {
    hiragana += "\xe3\x81\x82";
    paragraphUtf8 += "\xe3\x81\x82";
  }
  // The last field of the header and the blank line after it. The Content-Type field has to be
  // placed before this string.
  const std::string base64Part = "Content-Transfer-Encoding: base64\n\n";
  // The two base64 texts hold no line end, so their expected outputs end with the last character.
  // In the EUC-JP case the byte 82 is number 65,536, the last of the first piece, and 30 is the
  // first of the next. The two have to be read together as 0x8230, which gives a single U+FFFD
  // before the exclamation mark; read apart, the 30 would come out as a digit 0.
  expectCases(
      dir,
      {
          {"ISO-2022-JP, 200,000 kanji on a line", kToUtf8,
           "From x\nContent-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$B" + kanji + "\x1b(B\n",
           "From x\n" + kConverted + "\n" + utf8 + "\n", "", 0},
          {"ISO-2022-JP in base64, one paragraph of 280 KB", kToUtf8,
           "Content-Type: text/plain; charset=ISO-2022-JP\n" + base64Part + base64Lines(paragraph),
           kConverted + "\n" + utf8.substr(0, 140000 * 3), "", 0},
          {"UTF-8 in base64, one paragraph of 280 KB", kToUtf8,
           "Content-Type: text/plain; charset=utf-8\n" + base64Part + base64Lines(hiragana),
           kConverted + "\n" + paragraphUtf8, "", 0},
          {"EUC-JP: 65,535 bytes of a, then 82 30 21 0a", kToUtf8,
           "Content-Type: text/plain; charset=EUC-JP\n\n" + std::string(65535, 'a') + "\x82\x30!\n",
           kConverted + "\n" + std::string(65535, 'a') + "\xef\xbf\xbd!\n",
           "Warning: message 1: the body: code 0x8230 maps to no character, written as U+FFFD\n",
           0},
      });
}

fs::path testdataDir() {
  // The environment variable and the macro share a name. The macro is not expanded inside the
  // quotes, so this looks up the variable by its name, while the line below uses the path set at
  // build time.
  const char* override = std::getenv("YOMEL_TESTDATA_DIR");
  // Any value that is set wins, an empty one included: the folder would then be looked for
  // relative to the working directory.
  return override != nullptr ? fs::path(override) : fs::path(YOMEL_TESTDATA_DIR);
}

TEST_F(MimeMode, RealMessages) {
  const fs::path folder = testdataDir() / "mail";
  // A missing folder skips the test, so a checkout without the data still passes. Once the folder
  // is there, each file of the list has to be in it.
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no test data folder " << folder;
  // A sample file and pieces of text that its conversion must contain. The order of the pieces and
  // how often they occur are not checked.
  struct Expected {
    const char* file;
    std::vector<std::string> present;  // in the output
  };
  const std::string utf8 = "charset=UTF-8";
  // Line ends in the pieces are those of the file: pieces with CR LF also check that the program
  // kept them, in rewritten fields as well. To add a message, choose pieces that hold decoded
  // text, since a piece that is already in the input proves nothing.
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
      // The failure is recorded and the loop goes on, so one missing file doesn't hide the results
      // of the others.
      ADD_FAILURE() << "missing " << path;
      continue;
    }
    // The path goes in as a third argument, so these messages are read from the file, unlike the
    // cases above, which pass their text as input.
    const RunResult r = dir.run({"MIME", "UTF-8", path.string()});
    EXPECT_EQ(r.status, 0);
    // No warning at all is allowed, which is stricter than a zero status: a malformed word or an
    // unknown charset in a sample would fail here.
    EXPECT_EQ(r.err, "");
    for (const std::string& text : m.present)
      EXPECT_NE(r.out.find(text), std::string::npos) << "no " << toHex(text) << " in\n" << r.out;
    // The search covers the whole output, bodies and attachments too. A new sample that has these
    // two characters in its ordinary text would fail here even if all its words were decoded.
    EXPECT_EQ(r.out.find("=?"), std::string::npos) << "a word left encoded in\n" << r.out;
  }
}

}  // namespace
