// The definition-file loader and parseTableLine: the grammar, what a load leaves
// in the three arrays, text-mode reading, and every loader error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "support/cli_case.h"
#include "support/fixture_tables.h"
#include "support/run_end.h"
#include "tables/conversion_table.h"

namespace {

struct LineCase {
  const char* line;
  std::optional<std::pair<std::int32_t, std::int32_t>> mapping;  // nullopt: blank
};

const LineCase kAcceptedLines[] = {
    {"0x41 0x0041\n", {{0x41, 0x41}}},
    {"   \t0x8140\t0x3000\tideographic space\n", {{0x8140, 0x3000}}},
    {"0x8140 0x3000 comment after a blank\n", {{0x8140, 0x3000}}},
    {"0x 0x3000\n", {{0, 0x3000}}},                   // no digits read as 0
    {"0x8FA2AF 0x02d8", {{0x8FA2AF, 0x02D8}}},        // no line feed, lower-case digits
    {"0x00000041 0x000000000041\n", {{0x41, 0x41}}},  // leading zeros
    {"0x7FFFFFFF 0xFFFF\n", {{0x7FFFFFFF, 0xFFFF}}},
    {"\x01\x1f 0x1 0x2\r\n", {{1, 2}}},  // control bytes are white space
    {"\n", std::nullopt},
    {"   \t \n", std::nullopt},
    {"", std::nullopt},
    {"0x41\t \t0x0041\n", {{0x41, 0x41}}},
    {"0x000000041 0x41\n", {{0x41, 0x41}}},  // nine digits, eight of them significant
    {"0x41 0x0041 \n", {{0x41, 0x41}}},
    {"0x41 0x\n", {{0x41, 0}}},
    {"0x8140 0x3000\n", {{0x8140, 0x3000}}},
    {"0x8FA2AF 0x02D8\n", {{0x8FA2AF, 0x02D8}}},
    {"0x8140 0x300G\n", {{0x8140, 0x300}}},  // what follows the value is ignored
    {"0x8140  0x3000\n", {{0x8140, 0x3000}}},
};

TEST(ParseTableLine, AcceptedLines) {
  for (const LineCase& c : kAcceptedLines) {
    SCOPED_TRACE(c.line);
    std::int32_t code = -5;
    std::int32_t value = -5;
    const bool mapped = parseTableLine(c.line, code, value);
    ASSERT_EQ(mapped, c.mapping.has_value());
    if (mapped) {
      EXPECT_EQ(code, c.mapping->first);
      EXPECT_EQ(value, c.mapping->second);
    }
  }
}

const char* const kRefusedLines[] = {
    "0x41\n",       // a single number
    "0X41 0x41\n",  // upper-case X
    "0x41 0X41\n",
    "0x41,0x41\n",  // a comma between the numbers
    "# comment\n",  // no comment lines
    "; comment\n",
    "0x410x41\n",         // the numbers must be separated
    "41 0x41\n",          // no 0x
    "\xa0 0x41 0x41\n",   // 8-bit bytes are not white space
    "0x80000000 0x41\n",  // code of 2^31 or more
    "0x41 0x110000\n",    // value beyond U+10FFFF
    "0x41 0xD800\n",      // a surrogate is no value of its own
    "0x41 0xDFFF\n",
    "0x41 0x304B+0xDC00\n",
    "0x41 0x41+0x42+0x43+0x44\n",  // at most three values in a sequence
    "0x100000000 0x41\n",          // digits that overflow 32 bits
    "0x41 0x1FFFFFFFF\n",
    "0x123456789 0x41\n",
    "0x81G0 0x3000\n",
    "0x8140 0x300000\n",
};

TEST(ParseTableLineDeathTest, SyntaxErrorsEndTheRun) {
  for (const char* line : kRefusedLines) {
    SCOPED_TRACE(line);
    std::int32_t code = 0;
    std::int32_t value = 0;
    const std::string expected = "Syntax Error in conversion table \\[" + std::string(line) + "\\]";
    EXPECT_EXIT(endsAsProgram([&] { parseTableLine(line, code, value); }),
                ::testing::ExitedWithCode(2), "Syntax Error");
  }
}

class LoadedTable : public ::testing::Test {
 protected:
  ProgramDir dir;
  void SetUp() override { setDefinitionDirectory(dir.path().string() + "/"); }
  void TearDown() override { setDefinitionDirectory(""); }
  ConversionTable load(const std::string& content) {
    dir.writeDefinition("t", content);
    ConversionTable table;
    table.loadTable("t");
    return table;
  }
};

// The loader reads the files' usual lines on a quicker path than parseTableLine's;
// every line must load as parseTableLine reads it, or fail with the same message.
TEST_F(LoadedTable, LinesLoadAsParseTableLineReadsThem) {
  // Each line last in its file, and followed by more lines (the quicker paths need a
  // few bytes after a line to be buffered).
  const std::string more = "0x7E 0x007E\n0x7E 0x007E\n";
  for (const LineCase& c : kAcceptedLines) {
    const std::string line = c.line;
    for (const std::string& after : {std::string(), more}) {
      if (!after.empty() && (line.empty() || line.back() != '\n')) continue;
      SCOPED_TRACE(line + after);
      const ConversionTable table = load("EUC-JP\n" + line + after);
      if (c.mapping) {
        EXPECT_EQ(table.toUnicode(c.mapping->first), c.mapping->second);
        EXPECT_EQ(table.fromUnicode(static_cast<Unit>(c.mapping->second)), c.mapping->first);
      } else {
        EXPECT_EQ(table.fromUnicode(0), -1);
      }
    }
  }
  for (const char* line : kRefusedLines) {
    for (const std::string& after : {std::string(), more}) {
      SCOPED_TRACE(line + after);
      dir.writeDefinition("t", "EUC-JP\n" + std::string(line) + after);
      EXPECT_EXIT(endsAsProgram([] {
                    ConversionTable table;
                    table.loadTable("t");
                  }),
                  ::testing::ExitedWithCode(2), "Syntax Error in conversion table");
    }
  }
}

TEST_F(LoadedTable, LastLineDecidesDecodingFirstLineDecidesEncoding) {
  const ConversionTable a = load("Shift_JIS\n0x8140 0x3000\n0x8140 0x3001\n");
  EXPECT_EQ(a.toUnicode(0x8140), 0x3001);
  EXPECT_EQ(a.fromUnicode(0x3000), 0x8140);
  EXPECT_EQ(a.fromUnicode(0x3001), 0x8140);

  const ConversionTable b = load("Shift_JIS\n0x8140 0x3000\n0x81A0 0x3000\n");
  EXPECT_EQ(b.toUnicode(0x8140), 0x3000);
  EXPECT_EQ(b.toUnicode(0x81A0), 0x3000);
  EXPECT_EQ(b.fromUnicode(0x3000), 0x8140);
  EXPECT_EQ(b.toUnicode(0x8141), 0xFFFE);
  EXPECT_EQ(b.fromUnicode(0x3001), -1);
  EXPECT_EQ(b.family, Codec::ShiftJis);
  EXPECT_FALSE(b.isIso2022);
}

TEST_F(LoadedTable, ThreeByteCodesUseTheHighArrayByTheirLowBits) {
  const ConversionTable t = load("EUC-JP\n0x8FA2AF 0x02D8\n");
  EXPECT_EQ(t.family, Codec::EucJp);
  EXPECT_EQ(t.toUnicode(0x8FA2AF), 0x02D8);
  EXPECT_EQ(t.highUnit(0xA2AF), 0x02D8);
  EXPECT_EQ(t.toUnicode(0xA2AF), 0xFFFE);  // a different entry, in the low array
  EXPECT_EQ(t.fromUnicode(0x02D8), 0x8FA2AF);
}

TEST_F(LoadedTable, HeaderLinesInAnyCaseAndEmptyFiles) {
  EXPECT_EQ(load("shift_jis\n").family, Codec::ShiftJis);
  EXPECT_EQ(load("SHIFT_JIS\r\n").family, Codec::ShiftJis);
  EXPECT_EQ(load("euc-jp").family, Codec::EucJp);
  const ConversionTable empty = load("");
  EXPECT_EQ(empty.family, InputMode::Automatic);
  EXPECT_FALSE(empty.isIso2022);
  EXPECT_EQ(empty.toUnicode(0x41), 0xFFFE);
}

TEST_F(LoadedTable, TextModeReading) {
  const std::string lf = "Shift_JIS\n0x41 0x41\n0x8140 0x3000\n0x82A0 0x3042\n";
  std::string crlf = "Shift_JIS\r\n0x41 0x41\r\n0x8140 0x3000\r\n0x82A0 0x3042\r\n";
  const ConversionTable a = load(lf);
  const ConversionTable b = load(crlf);
  for (int code : {0x41, 0x8140, 0x82A0, 0x42}) EXPECT_EQ(a.toUnicode(code), b.toUnicode(code));
  EXPECT_EQ(b.toUnicode(0x82A0), 0x3042);

  // 0x1A ends the file: the line after it, which would be a syntax error, is never read.
  const ConversionTable c = load(
      "Shift_JIS\n0x41 0x41\n\x1a"
      "garbage\n");
  EXPECT_EQ(c.toUnicode(0x41), 0x41);
  const ConversionTable d = load(
      "Shift_JIS\n0x41 0x4\x1a"
      "1\n");
  EXPECT_EQ(d.toUnicode(0x41), 0x4);
}

TEST_F(LoadedTable, CrLfAndTheEndMarkAcrossLargeFiles) {
  // Files larger than one read: every shift of the line ends puts a CR LF, a piece
  // boundary and the 0x1A end mark at some point across the reader's chunks.
  for (int shift = 0; shift < 12; ++shift) {
    SCOPED_TRACE(shift);
    std::string file = "Shift_JIS\r\n" + std::string(static_cast<std::size_t>(shift), ' ') + "\r\n";
    int code = 0x8140;
    while (file.size() < 140000) {
      char line[40];
      std::snprintf(line, sizeof line, "0x%04X 0x%04X\r\n", code, code - 0x8000);
      file += line;
      ++code;
    }
    file +=
        "0x41 0x42\x1a"
        "0x43 0x44\r\n";
    const ConversionTable t = load(file);
    EXPECT_EQ(t.toUnicode(0x8140), 0x0140);
    EXPECT_EQ(t.toUnicode(code - 1), code - 1 - 0x8000);
    EXPECT_EQ(t.toUnicode(0x41), 0x42);
    EXPECT_EQ(t.toUnicode(0x43), 0xFFFE);  // after the end mark
  }
}

TEST_F(LoadedTable, LongLinesArriveInPiecesOf255Bytes) {
  // 255 bytes plus a line feed: the line feed arrives as a blank piece of its own.
  std::string line = "0x41 0x41";
  line += std::string(255 - line.size(), ' ');
  const ConversionTable a = load("Shift_JIS\n" + line + "\n0x42 0x42\n");
  EXPECT_EQ(a.toUnicode(0x41), 0x41);
  EXPECT_EQ(a.toUnicode(0x42), 0x42);
  // A remainder that is itself a mapping line is read as one.
  std::string split = "0x41 0x41" + std::string(246, ' ') + "0x43 0x43\n";
  EXPECT_EQ(load("Shift_JIS\n" + split).toUnicode(0x43), 0x43);
}

TEST_F(LoadedTable, IndirectionLoadsTheBaseIntoTheSameTable) {
  dir.writeDefinition("base", miniShiftJisTable());
  const ConversionTable t = load("ISO-2022-JP\nbase\n");
  EXPECT_TRUE(t.isIso2022);
  EXPECT_EQ(t.family, Codec::ShiftJis);
  EXPECT_EQ(t.toUnicode(0x82A0), 0x3042);

  dir.writeDefinition("eucbase", miniEucJpTable());
  const ConversionTable e = load("iso-2022-jp\r\neucbase\r\n");
  EXPECT_TRUE(e.isIso2022);
  EXPECT_EQ(e.family, Codec::EucJp);

  // A chain of two indirections is followed too.
  dir.writeDefinition("middle", "ISO-2022-JP\nbase\n");
  EXPECT_EQ(load("ISO-2022-JP\nmiddle\n").toUnicode(0x82A0), 0x3042);

  // No second line: the table stays reset.
  const ConversionTable none = load("ISO-2022-JP\n");
  EXPECT_FALSE(none.isIso2022);
  EXPECT_EQ(none.family, InputMode::Automatic);
}

// The loader's errors, through the whole program: each row is a definition file
// named "t" and what a run selecting it reports.
TEST(DefinitionFileErrors, Messages) {
  ProgramDir dir;
  const std::string path = dir.shownPath("t.txt");
  struct Row {
    const char* label;
    std::string content;
    std::string err;
  };
  const Row rows[] = {
      {"unknown header", "Big5\n0x41 0x41\n",
       "Unknown encoding Big5 in definition file " + path + "\n"},
      {"header with a trailing blank", "Shift_JIS \n",
       "Unknown encoding Shift_JIS  in definition file " + path + "\n"},
      {"header after a byte-order mark", "\xEF\xBB\xBFShift_JIS\n",
       "Unknown encoding \xEF\xBB\xBFShift_JIS in definition file " + path + "\n"},
      {"one number", "Shift_JIS\n0x41\n", "Syntax Error in conversion table [0x41\n]\n"},
      {"upper-case X", "Shift_JIS\n0X41 0x41\n",
       "Syntax Error in conversion table [0X41 0x41\n]\n"},
      {"comma", "EUC-JP\n0x41,0x41\n", "Syntax Error in conversion table [0x41,0x41\n]\n"},
      {"number sign", "Shift_JIS\n# x\n", "Syntax Error in conversion table [# x\n]\n"},
      {"CR LF line shown without its CR", "Shift_JIS\r\n0x41\r\n",
       "Syntax Error in conversion table [0x41\n]\n"},
      {"last line without a line feed", "Shift_JIS\n0x41",
       "Syntax Error in conversion table [0x41]\n"},
      {"remainder of a long line", "Shift_JIS\n0x41 0x41" + std::string(246, ' ') + "junk\n",
       "Syntax Error in conversion table [junk\n]\n"},
      {"missing base table", "ISO-2022-JP\nnot-there\n",
       dir.shownPath("not-there.txt") + ": No such file or directory\n"},
      {"base named Shift_JIS is a file name, not an alias", "ISO-2022-JP\nShift_JIS\n",
       dir.shownPath("Shift_JIS.txt") + ": No such file or directory\n"},
      {"indirection to itself", "ISO-2022-JP\nt\n",
       "Error: definition file " + path + " names itself through its ISO-2022-JP base tables\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    dir.writeDefinition("t", row.content);
    const RunResult r = dir.run({"t", "UTF-8"}, "A");
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
  }
}

TEST(DefinitionFileErrors, ChainsThatLoopAndUnreadableFiles) {
  ProgramDir dir;
  dir.writeDefinition("a", "ISO-2022-JP\nb\n");
  dir.writeDefinition("b", "ISO-2022-JP\na\n");
  expectCase(dir, {"a loop of two",
                   {"a", "UTF-8"},
                   "",
                   "",
                   "Error: definition file " + dir.shownPath("a.txt") +
                       " names itself through its ISO-2022-JP base tables\n",
                   2});
  // A directory in place of a file is refused, never read as a silently empty table.
  std::filesystem::create_directory(dir.path() / "dir.txt");
  expectCase(dir, {"a directory",
                   {"dir", "UTF-8"},
                   "",
                   "",
                   dir.shownPath("dir.txt") + ": not a regular file\n",
                   2});
}

TEST(DefinitionFiles, EmptyInputDefinitionGivesAutomaticDetection) {
  ProgramDir dir;
  dir.writeDefinition("empty", "");
  // The empty table leaves the family unset: the automatic driver looks at the input.
  expectCase(dir, {"empty input table",
                   {"empty", "UTF-8"},
                   "\xEF\xBB\xBF"
                   "A",
                   "A",
                   "Warning: UTF8 Detected, and use it\n",
                   0});
}

}  // namespace
