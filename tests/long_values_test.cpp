// Definition-file values beyond one UTF-16 unit: characters beyond U+FFFF and
// sequences of up to three characters (a kana and a combining mark). Their lines,
// decoding to several units, encoding the longest value the units begin, and the same
// bytes whatever path the conversion takes (long input, input fed in pieces).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/conversion_context.h"
#include "library/converter.h"
#include "support/cli_case.h"
#include "support/run_end.h"
#include "tables/conversion_table.h"
#include "tables/table_cache.h"

namespace {

std::string h(const char* hex) { return hexBytes(hex); }
const std::string kBe = hexBytes("FE FF");
std::string invalid(unsigned unit) { return invalidCharacterWarning(unit); }

// U+20B9F (beyond U+FFFF); KA + SEMI-VOICED MARK, and each alone; two regional
// indicators (four units); KATAKANA KA + SEMI-VOICED MARK + GRAVE, and KA alone, with
// no code for KA + MARK; a second code for U+20B9F (it decodes, the first encodes).
const char kShiftJisTable[] =
    "Shift_JIS\n"
    "0x0A 0x000A\n0x41 0x0041\n0x78 0x0078\n"
    "0x8140 0x20B9F\n"
    "0x8141 0x304B+0x309A\n0x8142 0x304B\n0x8143 0x309A\n"
    "0x8144 0x1F1EF+0x1F1F5\n"
    "0x8145 0x30AB+0x309A+0x0300 three\n0x8146 0x30AB\n0x8147 0x0300\n"
    "0x8148 0x20B9F\n";
// The same values at EUC-JP codes, a three-byte one among them.
const char kEucJpTable[] =
    "EUC-JP\n"
    "0x0A 0x000A\n0x41 0x0041\n0x78 0x0078\n"
    "0x8FA1A1 0x20B9F\n"
    "0xA4F7 0x304B+0x309A\n0xA4AB 0x304B\n0xA1AC 0x309A\n"
    "0xADA1 0x1F1EF+0x1F1F5\n"
    "0x8FA2A2 0x4E28\n";

class LongValues : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.writeDefinition("sj", kShiftJisTable);
    dir.writeDefinition("euc", kEucJpTable);
    dir.writeDefinition("iso", "ISO-2022-JP\nsj\n");
    dir.writeDefinition("asciiseq",
                        "Shift_JIS\n0x0A 0x000A\n0x41 0x0041\n0x42 0x0042\n0x43 0x0043\n"
                        "0x8141 0x0041+0x0301\n");
    dir.writeDefinition("isoascii", "ISO-2022-JP\nasciiseq\n");
  }
  ProgramDir dir;
};

TEST(ParseTableLine, ValuesBeyondOneUnit) {
  struct Case {
    const char* line;
    std::vector<std::uint32_t> points;
  };
  const Case cases[] = {
      {"0x41 0x10000\n", {0x10000}},
      {"0x8140 0x10FFFF\n", {0x10FFFF}},
      {"0x8140 0x30000", {0x30000}},  // no line feed
      {"0x2477 0x304B+0x309A\n", {0x304B, 0x309A}},
      {"0x2477 0x304B+0x309A comment\n", {0x304B, 0x309A}},
      {"0x2477 0x304B+0x309A", {0x304B, 0x309A}},
      {"0x1 0x30AB+0x309A+0x0300\n", {0x30AB, 0x309A, 0x300}},
      {"0x1 0x1F1EF+0x1F1F5\n", {0x1F1EF, 0x1F1F5}},
      // A "+" that no "0x" follows is part of the comment, as before.
      {"0x41 0x0041+comment\n", {0x41}},
      {"0x41 0x0041 +0x42\n", {0x41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::int32_t code = 0;
    MappedValue value;
    ASSERT_TRUE(parseTableLine(c.line, code, value));
    ASSERT_EQ(static_cast<std::size_t>(value.count), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) EXPECT_EQ(value.points[i], c.points[i]);
  }
}

TEST_F(LongValues, Decoding) {
  expectCases(
      dir,
      {
          {"beyond U+FFFF, sequences, a unit alone",
           {"sj", "UTF-16BE"},
           h("81 40 81 41 81 42 81 44 81 45 41 81 48"),
           kBe + h("D8 42 DF 9F 30 4B 30 9A 30 4B D8 3C DD EF D8 3C DD F5 30 AB 30 9A 03 00 00 41"
                   "D8 42 DF 9F"),
           "",
           0},
          {"to UTF-8",
           {"sj", "UTF-8"},
           h("81 40 81 41"),
           h("F0 A0 AE 9F E3 81 8B E3 82 9A"),
           "",
           0},
          {"EUC-JP, a three-byte code",
           {"euc", "UTF-16BE"},
           h("8F A1 A1 A4 F7 AD A1 41"),
           kBe + h("D8 42 DF 9F 30 4B 30 9A D8 3C DD EF D8 3C DD F5 00 41"),
           "",
           0},
          {"ISO-2022-JP over the Shift_JIS table",
           {"iso", "UTF-16BE"},
           h("1B 24 42 21 21 21 22 1B 28 42 41"),
           kBe + h("D8 42 DF 9F 30 4B 30 9A 00 41"),
           "",
           0},
      });
}

TEST_F(LongValues, EncodingTakesTheLongestValue) {
  expectCases(
      dir,
      {
          {"beyond U+FFFF", {"UTF-16BE", "sj"}, h("D8 42 DF 9F"), h("81 40"), "", 0},
          {"KA and the mark: one code", {"UTF-16BE", "sj"}, h("30 4B 30 9A"), h("81 41"), "", 0},
          {"KA at the end", {"UTF-16BE", "sj"}, h("30 4B"), h("81 42"), "", 0},
          {"KA before another unit", {"UTF-16BE", "sj"}, h("30 4B 00 41"), h("81 42 41"), "", 0},
          {"KA twice, then the mark",
           {"UTF-16BE", "sj"},
           h("30 4B 30 4B 30 9A"),
           h("81 42 81 41"),
           "",
           0},
          {"the mark alone",
           {"UTF-16BE", "sj"},
           h("30 9A 30 4B 00 0A"),
           h("81 43 81 42 0A"),
           "",
           0},
          {"three units", {"UTF-16BE", "sj"}, h("30 AB 30 9A 03 00"), h("81 45"), "", 0},
          // KA + MARK has no code of its own: KA, then the mark by itself.
          {"two of three, then ASCII",
           {"UTF-16BE", "sj"},
           h("30 AB 30 9A 00 78"),
           h("81 46 81 43 78"),
           "",
           0},
          {"two of three at the end",
           {"UTF-16BE", "sj"},
           h("30 AB 30 9A"),
           h("81 46 81 43"),
           "",
           0},
          {"two of three, then KA and its mark",
           {"UTF-16BE", "sj"},
           h("30 AB 30 9A 30 4B 30 9A"),
           h("81 46 81 43 81 41"),
           "",
           0},
          {"four units", {"UTF-16BE", "sj"}, h("D8 3C DD EF D8 3C DD F5"), h("81 44"), "", 0},
          {"half of the four units",
           {"UTF-16BE", "sj"},
           h("D8 3C DD EF 00 41"),
           "??A",
           invalid(0xd83c) + invalid(0xddef),
           0},
          {"a character the table lacks",
           {"UTF-16BE", "sj"},
           h("D8 3D DE 00"),
           "?",
           invalid(0x1f600),
           0},
          {"EUC-JP",
           {"UTF-16BE", "euc"},
           h("D8 42 DF 9F 30 4B 30 9A 30 4B"),
           h("8F A1 A1 A4 F7 A4 AB"),
           "",
           0},
          {"ISO-2022-JP",
           {"UTF-16BE", "iso"},
           h("30 4B 30 9A 30 4B 00 41 D8 42 DF 9F"),
           h("1B 24 42 21 22 21 23 1B 28 42 41 1B 24 42 21 21 1B 28 42"),
           "",
           0},
          {"ISO-2022-JP, an ASCII character that begins a sequence (a keycap's shape): "
           "written as ASCII when the sequence does not follow",
           {"UTF-16BE", "isoascii"},
           h("00 41 03 01 00 41 00 42 00 41"),
           h("1B 24 42 21 22 1B 28 42 41 42 41"),
           "",
           0},
          {"ISO-2022-JP, KA held at the end",
           {"UTF-16BE", "iso"},
           h("00 41 30 4B"),
           h("41 1B 24 42 21 23 1B 28 42"),
           "",
           0},
      });
}

// What the engine writes for the bytes, with the long-input tables as given.
std::string throughEngine(const char* from, const char* to, const std::string& bytes,
                          LongInputTables tables) {
  longInputTables = tables;
  std::string out;
  {
    ConversionContext context(
        from, to,
        ConversionInput::memory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        ConversionOutput::memory(16));
    testing::internal::CaptureStderr();
    context.convertStream();
    context.finishOutput();
    testing::internal::GetCapturedStderr();
    out.assign(reinterpret_cast<const char*>(context.sink.data()), context.sink.length);
  }
  longInputTables = LongInputTables::BySize;
  return out;
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += text;
  return all;
}

// Long input goes through the block loops and the tables long input builds; every
// value beyond one unit comes out as on the checked path, for every pair of the
// fixture's encodings.
TEST_F(LongValues, LongInputGivesWhatEachPieceGives) {
  setDefinitionDirectory(dir.path().string() + "/");
  clearTableCache();
  struct Case {
    const char* from;
    const char* to;
    std::string piece;
  };
  const Case cases[] = {
      {"sj", "UTF-8", h("81 40 81 41 41 0A 81 45 81 44 78")},
      {"sj", "UTF-16LE", h("81 40 81 41 41 0A 81 45 81 44 78")},
      {"euc", "UTF-8", h("8F A1 A1 A4 F7 41 0A AD A1")},
      {"iso", "UTF-8", h("1B 24 42 21 21 21 22 1B 28 42 41 0A")},
      {"iso", "UTF-16BE", h("1B 24 42 21 21 21 22 1B 28 42 41 0A")},
      {"UTF-16BE", "sj", h("D8 42 DF 9F 30 4B 30 9A 30 4B 00 41 30 AB 30 9A 00 0A")},
      {"UTF-16BE", "euc", h("D8 42 DF 9F 30 4B 30 9A 30 4B 00 41 00 0A")},
      // KA held, then a three-byte code: one step writes five bytes, more than a step's
      // room, wherever the output's block ends.
      {"UTF-16BE", "euc", h("30 4B 4E 28 30 4B 4E 28 30 4B 4E 28 00 0A")},
      {"UTF-16BE", "iso", h("30 4B 00 41 30 4B 30 4B 00 0A")},
      {"UTF-16BE", "iso", h("D8 42 DF 9F 30 4B 30 9A 30 4B 00 41 00 0A")},
      {"UTF-8", "sj", h("F0 A0 AE 9F E3 81 8B E3 82 9A E3 81 8B 41 0A")},
      // An ASCII character that begins a sequence: the ASCII after it is no run.
      {"UTF-8", "asciiseq", h("41 42 41 CC 81 43 0A")},
      {"UTF-16LE", "asciiseq", h("41 00 42 00 41 00 01 03 43 00 0A 00")},
      {"UTF-8", "isoascii", h("41 42 41 CC 81 43 E3 81 8B 0A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    const std::string one = throughEngine(c.from, c.to, c.piece, LongInputTables::Never);
    const std::size_t times = (1 << 15) / c.piece.size() + 1;
    const std::string all = repeated(c.piece, times);
    // Where the shift state carries over, or a byte-order mark heads the output, the
    // paths are compared with each other only.
    const std::string to = c.to;
    const bool piecewise = to != "iso" && std::string(c.from) != "iso" && !to.starts_with("UTF-16");
    const std::string expected = piecewise ? repeated(one, times) : std::string();
    const std::string never = throughEngine(c.from, c.to, all, LongInputTables::Never);
    const std::string always = throughEngine(c.from, c.to, all, LongInputTables::Always);
    if (!expected.empty()) {
      EXPECT_EQ(toHex(never), toHex(expected));
    }
    EXPECT_EQ(toHex(always), toHex(never));
  }
  clearTableCache();
  setDefinitionDirectory("");
}

// The library's converter fed every split into two pieces, and a byte at a time: the
// units held for a value and the units owed after one carry over between the pieces.
TEST_F(LongValues, EverySplitGivesWhatOneCallGives) {
  struct Case {
    const char* from;
    const char* to;
    std::string bytes;
  };
  const Case cases[] = {
      {"sj", "UTF-16BE", h("81 40 81 41 81 42 81 44 81 45 41")},
      {"euc", "UTF-8", h("8F A1 A1 A4 F7 AD A1 41")},
      {"iso", "UTF-16LE", h("1B 24 42 21 21 21 22 1B 28 42 41")},
      {"UTF-16BE", "sj", h("D8 42 DF 9F 30 4B 30 9A 30 4B 00 41 30 AB 30 9A 00 78 30 AB 30 9A")},
      {"UTF-8", "euc", h("F0 A0 AE 9F E3 81 8B E3 82 9A E3 81 8B")},
      {"UTF-16LE", "iso", h("4B 30 9A 30 4B 30 41 00 42 D8 9F DF 4B 30")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    const auto convert = [&](std::size_t step, std::size_t first) {
      yomel::Options options;
      options.folder = dir.path().string() + "/";
      yomel::Converter converter(c.from, c.to, options);
      EXPECT_EQ(converter.error(), yomel::Error::None) << converter.message();
      std::string out;
      const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
      std::size_t at = 0;
      while (true) {
        const std::size_t n = std::min(at == 0 ? first : step, c.bytes.size() - at);
        const bool last = at + n == c.bytes.size();
        std::uint8_t buffer[64];
        std::size_t offered = n;
        for (;;) {
          yomel::Progress progress;
          const yomel::Status status =
              converter.convert(data + at, offered, buffer, sizeof buffer, last, progress);
          out.append(reinterpret_cast<const char*>(buffer), progress.written);
          at += progress.read;
          offered -= progress.read;
          EXPECT_NE(status, yomel::Status::Failed) << converter.message();
          if (status != yomel::Status::OutputFull) break;
        }
        if (last) break;
      }
      return out;
    };
    const std::string whole = convert(c.bytes.size(), c.bytes.size());
    EXPECT_FALSE(whole.empty());
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
      EXPECT_EQ(toHex(convert(c.bytes.size(), cut)), toHex(whole)) << "cut at " << cut;
    EXPECT_EQ(toHex(convert(1, 1)), toHex(whole)) << "a byte at a time";
  }
}

}  // namespace
