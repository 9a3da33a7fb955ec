// Whole mailboxes in the E-Mail mode: a mailbox made for the tests with words and
// bodies in every Japanese charset, nested encoded words, and the real messages of
// the test data. Decoded header fields are compared with Python's
// email.header.decode_header, applied word by word (this program keeps the text
// between adjacent words, which decode_header drops).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace fs = std::filesystem;

namespace {

// Shift_JIS and EUC-JP tables with ASCII, the hiragana and katakana rows and a few
// more characters.
std::string kanaTable(bool eucJp) {
  std::string lines = std::string(eucJp ? "EUC-JP\n" : "Shift_JIS\n") + asciiMappingLines();
  char line[40];
  const auto add = [&](unsigned code, unsigned unit) {
    std::snprintf(line, sizeof line, "0x%X 0x%04X\n", code, unit);
    lines += line;
  };
  for (unsigned i = 0; i < 83; ++i) {  // U+3041-U+3093
    const unsigned sjis = 0x829F + i;
    add(eucJp ? 0xA4A1 + i : sjis, 0x3041 + i);
  }
  for (unsigned i = 0; i < 86; ++i) {  // U+30A1-U+30F6
    const unsigned sjis = 0x8340 + i + (i >= 63 ? 1 : 0);
    add(eucJp ? 0xA5A1 + i : sjis, 0x30A1 + i);
  }
  const unsigned more[][3] = {{0x93FA, 0xC6FC, 0x65E5},
                              {0x967B, 0xCBDC, 0x672C},
                              {0x8CEA, 0xB8EC, 0x8A9E},
                              {0x8142, 0xA1A3, 0x3002},
                              {0x8140, 0xA1A1, 0x3000}};
  for (const auto& m : more) add(eucJp ? m[1] : m[0], m[2]);
  return lines;
}

void writeKanaDefinitions(const ProgramDir& dir) {
  dir.writeDefinition("x-sjis-cp932", kanaTable(false));
  dir.writeDefinition("x-eucjp-open-19970715-ms", kanaTable(true));
  dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
}

std::string findPython() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "python3";
    std::error_code ignored;
    if (end > start && fs::exists(candidate, ignored)) return candidate.string();
    start = end + 1;
  }
  return "";
}

// The field with every base64 encoded word replaced by what decode_header gives for
// it, in UTF-8. The field's own bytes are read as ISO-2022-JP (as the program reads
// header lines), or as Latin-1 when they are not 7-bit ISO-2022-JP. Python's
// ISO-2022-JP codec knows only JIS X 0208; where it refuses a word (the NEC rows of
// the CP932 variant that the definition file names), the word's bytes are taken
// through Shift_JIS and Python's cp932 codec.
const char* const kDecodeScript = R"(
import sys, re, email.header
def jis_through_cp932(b):
    out, i, kanji = [], 0, False
    while i < len(b):
        if b[i] == 0x1b:
            kanji = b[i + 1:i + 3] in (b'$B', b'$@')
            i += 3
        elif kanji and b[i] >= 0x21 and i + 1 < len(b):
            r, c = b[i] - 0x20, b[i + 1] - 0x20
            lead = (r - 1) // 2 + (0x81 if r <= 62 else 0xC1)
            trail = (c + (0x3F if c <= 63 else 0x40)) if r % 2 else c + 0x9E
            out.append(bytes([lead, trail]).decode('cp932'))
            i += 2
        else:
            out.append(chr(b[i]))
            i += 1
    return ''.join(out)
def piece(p, c):
    if not isinstance(p, bytes):
        return p
    try:
        return p.decode(c or 'ascii')
    except UnicodeDecodeError:
        if c and c.lower() == 'iso-2022-jp':
            return jis_through_cp932(p)
        raise
raw = bytes.fromhex(sys.argv[1])
try:
    text = raw.decode('iso-2022-jp')
except Exception:
    text = raw.decode('latin-1')
def word(m):
    return ''.join(piece(p, c) for p, c in email.header.decode_header(m.group(0)))
sys.stdout.buffer.write(re.sub(r'=\?[^?]*\?B\?[A-Za-z0-9+/=]*\?=', word, text).encode('utf-8'))
)";

std::string pythonDecoded(const std::string& python, const std::string& field) {
  std::string hex;
  char pair[3];
  for (unsigned char c : field) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  const RunResult r = runProgram(python, {"-c", kDecodeScript, hex}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Every field of the given name in the header sections of a mail stream, with its
// continuation lines, without its last line break.
std::vector<std::string> headerFields(const std::string& stream, const std::string& name) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < stream.size();) {
    const std::size_t end = std::min(stream.find('\n', start), stream.size() - 1) + 1;
    lines.push_back(stream.substr(start, end - start));
    start = end;
  }
  std::vector<std::string> fields;
  bool inHeader = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!inHeader) {
      inHeader = line == ".\n" || line == ".\r\n";
      continue;
    }
    if (line == "\n" || line == "\r\n") {
      inHeader = false;
      continue;
    }
    if (line.rfind(name + ":", 0) != 0) continue;
    std::string field = line;
    while (i + 1 < lines.size() && (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t'))
      field += lines[++i];
    while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) field.pop_back();
    fields.push_back(field);
  }
  return fields;
}

void expectFieldsMatchPython(const std::string& python, const std::string& input,
                             const std::string& output, const std::string& name) {
  const std::vector<std::string> in = headerFields(input, name);
  const std::vector<std::string> out = headerFields(output, name);
  ASSERT_EQ(in.size(), out.size()) << name;
  for (std::size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(in[i]);
    EXPECT_EQ(out[i], pythonDecoded(python, in[i]));
  }
}

const std::string kMailbox =
    // ISO-2022-JP words in From and Subject, an ISO-2022-JP body.
    "From: =?ISO-2022-JP?B?GyRCJGQkXiRAGyhCIBskQiQ/JG0kJhsoQg==?= <taro@example.jp>\r\n"
    "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsJE4lRiU5JUgbKEI=?=\r\n"
    "Content-Type: text/plain; charset=iso-2022-jp\r\n"
    "\r\n"
    "\x1B$B$3$s$K$A$O!#\x1B(B\r\n"
    ".\r\n"
    // UTF-8 and Shift_JIS words, one of them on a continuation line; an EUC-JP body.
    "From: =?UTF-8?B?44GZ44Ga44GN?= <suzuki@example.jp>\r\n"
    "Subject: Re: =?UTF-8?B?44Kr44K/44Kr44OK?=\r\n"
    " =?Shift_JIS?B?gtCC54Kqgsg=?=\r\n"
    "Content-Type: text/plain;\r\n"
    "\tcharset=euc-jp\r\n"
    "\r\n"
    "\xA4\xCB\xA4\xDB\xA4\xF3\xA4\xB4\r\n"
    ".\r\n"
    // Shift_JIS and EUC-JP words; a Shift_JIS body that ends without an end line.
    "From: hanako@example.jp\r\n"
    "Subject: =?Shift_JIS?B?grWC04LG?= (=?euc-jp?B?pKikpqSv?=)\r\n"
    "Content-Type: text/plain; charset=\"Shift_JIS\"\r\n"
    "\r\n"
    "\x82\xB3\x82\xE6\x82\xA4\x82\xC8\x82\xE7\r\n";

const std::string kMailboxUtf8 =
    "From: やまだ たろう <taro@example.jp>\r\n"
    "Subject: 日本語のテスト\r\n"
    "Content-Type: text/plain; charset=iso-2022-jp\r\n"
    "\r\n"
    "こんにちは。\r\n"
    ".\r\n"
    "From: すずき <suzuki@example.jp>\r\n"
    "Subject: Re: カタカナ\r\n"
    " ひらがな\r\n"
    "Content-Type: text/plain;\r\n"
    "\tcharset=euc-jp\r\n"
    "\r\n"
    "にほんご\r\n"
    ".\r\n"
    "From: hanako@example.jp\r\n"
    "Subject: しふと (えうく)\r\n"
    "Content-Type: text/plain; charset=\"Shift_JIS\"\r\n"
    "\r\n"
    "さようなら\r\n";

TEST(Mailbox, ConvertsToTheStatedUtf8) {
  ProgramDir dir;
  writeKanaDefinitions(dir);
  expectCases(dir, {{"mailbox", {"E-Mail", "UTF-8"}, kMailbox, kMailboxUtf8, "", 0}});
}

TEST(Mailbox, SubjectAndFromMatchPython) {
  const std::string python = findPython();
  if (python.empty()) GTEST_SKIP() << "python3 is not on the PATH";
  ProgramDir dir;
  writeKanaDefinitions(dir);
  const RunResult r = dir.run({"E-Mail", "UTF-8"}, kMailbox);
  ASSERT_EQ(r.status, 0) << r.err;
  expectFieldsMatchPython(python, kMailbox, r.out, "Subject");
  expectFieldsMatchPython(python, kMailbox, r.out, "From");
}

std::string base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[v >> 18 & 63];
    text += kAlphabet[v >> 12 & 63];
    text += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return text;
}

// A word in the charset "E-Mail" holds a mail stream of its own, whose header may
// hold more words; every level converts on a context of its own. The innermost
// stream is a single header line without a line break, written at its end.
TEST(Mailbox, NestedMailWords) {
  ProgramDir dir;
  writeKanaDefinitions(dir);
  std::string word = "=?UTF-8?B?QUJD?=";
  std::vector<CliCase> cases;
  for (int depth = 1; depth <= 32; ++depth) {
    word = "=?E-Mail?B?" + base64(word) + "?=";
    if (depth == 1 || depth == 2 || depth == 32)
      cases.push_back(
          {"nested mail words", {"E-Mail", "UTF-8"}, "S: " + word + "\n\n", "S: ABC\n\n", "", 0});
  }
  // A nested stream with a header section and a body in its own charset.
  const std::string inner =
      "X: =?euc-jp?B?pKI=?=\nContent-Type: text/plain; charset=Shift_JIS\n\n\x82\xA0\n";
  cases.push_back({"nested message with a body",
                   {"E-Mail", "UTF-8"},
                   "S: =?E-Mail?B?" + base64(inner) + "?=\n\n",
                   "S: X: あ\nContent-Type: text/plain; charset=Shift_JIS\n\nあ\n\n\n",
                   "",
                   0});
  expectCases(dir, cases);
}

// The detection modes as the charset of a word reach the drivers of the XML and
// automatic modes on the nested context; while those modes are still being built
// this only checks that the run ends in an orderly way.
TEST(Mailbox, DetectionCharsetsReachTheirDrivers) {
  ProgramDir dir;
  writeKanaDefinitions(dir);
  for (const char* charset : {"XML", "-", "DEFAULT"}) {
    SCOPED_TRACE(charset);
    const RunResult r =
        dir.run({"E-Mail", "UTF-8"}, std::string("S: =?") + charset + "?B?" +
                                         base64("<?xml version=\"1.0\"?>A") + "?=\n\n");
    EXPECT_EQ(r.signal, 0);
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status;
  }
}

TEST(RealMessages, ConvertAndDecodeLikePython) {
  const fs::path folder = fs::path(YOMEL_TESTDATA_DIR) / "mail";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no test data folder " << folder;
  const fs::path definitions = fs::path(YOMEL_SOURCE_DIR) / "definitions";
  for (const char* name :
       {"x-iso2022jp-cp932.txt", "x-sjis-cp932.txt", "x-eucjp-open-19970715-ms.txt"}) {
    if (!fs::exists(definitions / name))
      GTEST_SKIP() << "the repository has no definition file " << name;
  }
  const std::string python = findPython();
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  int messages = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::path& path = entry.path();
    if ((path.extension() != ".eml" && path.extension() != ".txt") ||
        path.filename() == "SOURCES.txt")
      continue;
    SCOPED_TRACE(path.filename().string());
    ++messages;
    const RunResult r = dir.run({"E-Mail", "UTF-8", path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    if (!python.empty()) expectFieldsMatchPython(python, readFileBytes(path), r.out, "Subject");
  }
  EXPECT_GT(messages, 0);
  if (python.empty()) GTEST_SKIP() << "converted; python3 is not on the PATH for the comparison";
}

}  // namespace
