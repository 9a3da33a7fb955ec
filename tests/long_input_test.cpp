// Long inputs are converted through tables worked out at the start (the packed bytes
// of every unit, the units of every JIS pair); short ones are not. The same text,
// converted whole and in short pieces, must give the same bytes and messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "codecs/jis_arithmetic.h"
#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace {

// The run's standard error without the line that sums up the unmapped codes; their
// count is added to unmapped.
std::string withoutUnmappedSummary(const std::string& err, unsigned long long& unmapped) {
  std::string kept;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    at = end;
    unsigned long long n = 0;
    if (std::sscanf(line.c_str(), "yomel: %llu code", &n) == 1 &&
        line.find(" does not map ") != std::string::npos) {
      unmapped += n;
      continue;
    }
    kept += line;
  }
  return kept;
}

// The messages of one run and those of the runs of its pieces: the same, but that the
// unmapped codes are summed up once per run, as many in all whichever loop (the direct
// tables of long input, or a unit at a time) read them.
void expectSameMessages(const std::vector<std::string>& names, const std::string& whole,
                        const std::string& pieces) {
  unsigned long long wholeUnmapped = 0;
  unsigned long long piecesUnmapped = 0;
  EXPECT_TRUE(withoutUnmappedSummary(whole, wholeUnmapped) ==
              withoutUnmappedSummary(pieces, piecesUnmapped))
      << names[0] << " to " << names[1] << ": messages differ";
  EXPECT_EQ(wholeUnmapped, piecesUnmapped) << names[0] << " to " << names[1];
}

// Converts input whole, then in pieces of pieceSize bytes (each a run of its own),
// and expects the same output and the same standard error.
void expectSameWholeAndInPieces(const ProgramDir& dir, const std::vector<std::string>& names,
                                const std::string& input, std::size_t pieceSize) {
  const RunResult whole = dir.run(names, input);
  std::string out;
  std::string err;
  for (std::size_t at = 0; at < input.size(); at += pieceSize) {
    const RunResult piece = dir.run(names, input.substr(at, pieceSize));
    ASSERT_EQ(piece.status, 0) << piece.err;
    out += piece.out;
    err += piece.err;
  }
  EXPECT_EQ(whole.status, 0);
  EXPECT_TRUE(whole.out == out) << names[0] << " to " << names[1] << ": output differs";
  expectSameMessages(names, whole.err, err);
}

// The same, with the input given as whole pieces of text, each of which is also
// converted as a run of its own.
void expectSameWholeAndInChunks(const ProgramDir& dir, const std::vector<std::string>& names,
                                const std::vector<std::string>& chunks) {
  std::string whole;
  std::string out;
  std::string err;
  for (const std::string& chunk : chunks) {
    whole += chunk;
    const RunResult piece = dir.run(names, chunk);
    ASSERT_EQ(piece.status, 0) << piece.err;
    out += piece.out;
    err += piece.err;
  }
  ASSERT_GE(whole.size(), 1u << 14) << "the whole input must be long";
  const RunResult all = dir.run(names, whole);
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(all.out == out) << names[0] << " to " << names[1] << ": output differs";
  expectSameMessages(names, all.err, err);
}

// Every code of the Shift_JIS decoder: each lead byte with every byte after it, and
// every byte that stands alone.
std::vector<std::string> everyShiftJisCode() {
  std::vector<std::string> chunks(1);
  for (int b = 0; b < 0x100; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (!lead) {
      chunks[0] += static_cast<char>(b);
      continue;
    }
    std::string pairs;
    for (int t = 0; t < 0x100; ++t) pairs += {static_cast<char>(b), static_cast<char>(t)};
    chunks.push_back(pairs);
  }
  return chunks;
}

// Every code of the EUC-JP decoder of one and two bytes, and the three-byte codes of
// a few rows.
std::vector<std::string> everyEucJpCode() {
  std::vector<std::string> chunks(1);
  for (int b = 0; b < 0x80; ++b) chunks[0] += static_cast<char>(b);
  for (int b = 0x80; b < 0x100; ++b) {
    std::string codes;
    for (int t = 0; t < 0x100; ++t) {
      if (b == 0x8F) codes += {static_cast<char>(b), static_cast<char>(0xB0), static_cast<char>(t)};
      codes += {static_cast<char>(b == 0x8F ? 0xA1 : b), static_cast<char>(t)};
    }
    chunks.push_back(codes);
  }
  return chunks;
}

// ISO-2022-JP in every mode: every pair in both kanji modes (over a Shift_JIS base,
// only the pairs that have a Shift_JIS form), line ends in kanji mode, every byte in
// ASCII, in JIS-Roman and in katakana.
std::vector<std::string> everyIso2022JpForm(bool shiftJisBase) {
  const std::string toKanji[] = {"\x1B$B", "\x1B$@"};
  std::vector<std::string> chunks;
  for (const std::string& escape : toKanji) {
    for (int first = 0; first < 0x100; first += 8) {
      std::string text = escape;
      for (int b = first; b < first + 8; ++b) {
        for (int t = 0; t < 0x100; ++t) {
          if (shiftJisBase && !hasShiftJisForm(b << 8 | t)) continue;
          if (b < 0x20) continue;  // a control byte, not a pair
          text += {static_cast<char>(b), static_cast<char>(t)};
        }
        text += "\r\n\t";
      }
      chunks.push_back(text);
    }
  }
  std::string ascii = "\x1B(B";
  std::string roman = "\x1B(J";
  std::string katakana = "\x1B(I";
  for (int b = 0; b < 0x100; ++b) {
    if (b == 0x1B) continue;
    ascii += static_cast<char>(b);
    roman += static_cast<char>(b);
    katakana += static_cast<char>(b);
  }
  chunks.push_back(ascii);
  chunks.push_back(roman);
  chunks.push_back(katakana);
  chunks.push_back("\x1B$B0!\x1B(I12\x1B$B0!\x1B(I3\n4\x1B(B5");
  chunks.push_back("plain ASCII at the start of a run");
  return chunks;
}

std::string everyUnitBigEndian() {
  std::string units;
  for (unsigned u = 1; u < 0x10000;
       ++u) {                   // from 1: a leading U+0000 is harmless, but keep it plain
    if (u == 0xFEFF) continue;  // dropped only at the start of a run
    units += static_cast<char>(u >> 8);
    units += static_cast<char>(u & 0xFF);
  }
  return units;
}

TEST(LongInputs, EveryUnitToUtf8AndTheTableEncodings) {
  ProgramDir dir;
  dir.writeDefinition("sj", miniShiftJisTable());
  dir.writeDefinition("euc", miniEucJpTable());
  const std::string units = everyUnitBigEndian();
  std::string littleEndian = units;
  for (std::size_t i = 0; i + 1 < littleEndian.size(); i += 2)
    std::swap(littleEndian[i], littleEndian[i + 1]);
  for (const char* out : {"UTF-8", "sj", "euc"}) {
    SCOPED_TRACE(out);
    expectSameWholeAndInPieces(dir, {"UTF-16BE", out}, units, 4096);
    expectSameWholeAndInPieces(dir, {"UTF-16LE", out}, littleEndian, 4096);
  }
}

// A long ISO-2022-JP text with katakana between kanji: the runs over the table of every
// pair stop at ESC ( I, and the katakana are read one by one, in the plain loop, in
// the direct conversion to UTF-8 and in the mail mode.
TEST(LongInputs, KatakanaBetweenKanji) {
  ProgramDir dir;
  dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
  dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
  dir.writeDefinition("euc", miniEucJpTable());
  dir.writeDefinition("jis-euc", "ISO-2022-JP\neuc\n");
  std::string input;
  std::string utf16 = hexBytes("FE FF");
  std::string utf8;
  for (int i = 0; i < 4000; ++i) {
    input += "\x1B$B0!\x1B(I1 \x1B$B0!\n";
    utf16 += hexBytes("4E 9C FF 71 00 20 4E 9C 00 0A");
    utf8 += "\xE4\xBA\x9C\xEF\xBD\xB1 \xE4\xBA\x9C\n";
  }
  ASSERT_GE(input.size(), 1u << 14);
  for (const char* name : {"ISO-2022-JP", "jis-euc"}) {
    SCOPED_TRACE(name);
    const RunResult wide = dir.run({name, "UTF-16BE"}, input);
    EXPECT_EQ(wide.status, 0);
    EXPECT_TRUE(wide.out == utf16) << "to UTF-16BE";
    const RunResult narrow = dir.run({name, "UTF-8"}, input);
    EXPECT_EQ(narrow.status, 0);
    EXPECT_TRUE(narrow.out == utf8) << "to UTF-8";
  }
  const std::string header = "Subject: \x1B(I12\x1B(B\n\n";
  const RunResult mail = dir.run({"E-Mail", "UTF-8"}, header + input);
  EXPECT_EQ(mail.status, 0);
  EXPECT_TRUE(mail.out == "Subject: \xEF\xBD\xB1\xEF\xBF\xBE\n\n" + utf8) << "the mail mode";
}

// Long input to UTF-8 goes from each code straight to its UTF-8 bytes; short input
// through the unit. Both must give the same bytes for every code.
TEST(LongInputs, EveryCodeOfTheRepositoryTablesToUtf8) {
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  if (!std::filesystem::exists(dir.path() / "x-sjis-cp932.txt"))
    GTEST_SKIP() << "the repository's definition files are missing";
  expectSameWholeAndInChunks(dir, {"Shift_JIS", "UTF-8"}, everyShiftJisCode());
  expectSameWholeAndInChunks(dir, {"EUC-JP", "UTF-8"}, everyEucJpCode());
  expectSameWholeAndInChunks(dir, {"ISO-2022-JP", "UTF-8"}, everyIso2022JpForm(true));
  expectSameWholeAndInChunks(dir, {"x-iso2022jp-19970715-ascii", "UTF-8"},
                             everyIso2022JpForm(false));
}

TEST(LongInputs, RepositoryTablesWholeAndInPieces) {
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  if (!std::filesystem::exists(dir.path() / "x-sjis-cp932.txt"))
    GTEST_SKIP() << "the repository's definition files are missing";
  const std::string sample =
      readFileBytes(std::filesystem::path(YOMEL_SOURCE_DIR) / "samples" / "japanese.utf8.txt");
  std::string text;
  while (text.size() < 100000) text += sample;
  // The sample's lines end in line feeds, so pieces cut at line ends are whole text.
  const std::size_t piece = sample.size();
  for (const char* out : {"Shift_JIS", "EUC-JP", "ISO-2022-JP", "UTF-16LE"}) {
    SCOPED_TRACE(out);
    const RunResult encoded = dir.run({"UTF-8", out}, text);
    ASSERT_EQ(encoded.status, 0);
    if (std::string(out) != "UTF-16LE")
      expectSameWholeAndInPieces(dir, {"UTF-8", out}, text, piece);
    // Back to UTF-8: the whole text gives the sample again.
    const RunResult back = dir.run({out, "UTF-8"}, encoded.out);
    EXPECT_TRUE(back.out == text) << "round trip through " << out;
  }
}

}  // namespace
