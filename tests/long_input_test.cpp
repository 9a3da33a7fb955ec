// Long inputs are converted through tables worked out at the start (the packed bytes
// of every unit, the units of every JIS pair); short ones are not. The same text,
// converted whole and in short pieces, must give the same bytes and messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace {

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
  EXPECT_TRUE(whole.err == err) << names[0] << " to " << names[1] << ": messages differ";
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
  for (const char* out : {"UTF-8", "sj", "euc"}) {
    SCOPED_TRACE(out);
    expectSameWholeAndInPieces(dir, {"UTF-16BE", out}, units, 4096);
  }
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
