// The definition files that ship with the program, loaded from the repository.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_case.h"
#include "tables/codec_names.h"
#include "tables/conversion_table.h"
#include "tables/encoding_names.h"
#include "tables/table_cache.h"

namespace {

namespace fs = std::filesystem;

// Every one-byte code a shipped table maps reads as a unit that the table writes
// back as that same byte: no single-byte character is written as another code.
TEST(ShippedDefinitions, EveryOneByteCodeRoundTripsThroughItsTable) {
  const fs::path directory = fs::path(YOMEL_SOURCE_DIR) / "definitions";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
  ASSERT_EQ(names.size(), 22u);
  setDefinitionDirectory(directory.string() + "/");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ConversionTable table;
    table.loadTable(name.c_str());
    ASSERT_NE(table.family, InputMode::Automatic);
    int mapped = 0;
    for (int code = 0; code < 0x100; ++code) {
      const Unit unit = table.toUnicode(code);
      if (unit == 0xFFFE) continue;
      ++mapped;
      // A unit that begins a longer value (a keycap: '#' or a digit, then U+20E3) has
      // its own code where the value's tree ends after it.
      std::int32_t written = table.fromUnicode(unit);
      if (written == kBeginsSequence) written = table.sequenceNode(table.nextNode(0, unit)).code;
      EXPECT_EQ(written, code) << std::hex << "code 0x" << code << " reads as U+" << unit;
    }
    EXPECT_GE(mapped, 0x80);  // ASCII at least
  }
  setDefinitionDirectory("");
}

// In x-eucjp-unicode-0.9 the full-width backslash's code 0xA1C0 reads as the ASCII
// backslash, which is still written as the byte 0x5C.
TEST(ShippedDefinitions, EucJpUnicode09WritesTheBackslashAsOneByte) {
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  expectCases(dir, {
                       {"written", {"UTF-8", "x-eucjp-unicode-0.9"}, "a\\b", "a\\b", "", 0},
                       {"read", {"x-eucjp-unicode-0.9", "UTF-8"}, "\xA1\xC0\\", "\\\\", "", 0},
                   });
}

// Each codec's own name and every alias of it select that codec: a table codec's
// through its shipped definition file, a built-in one by the name itself.
TEST(ShippedDefinitions, EveryNameOfACodecSelectsIt) {
  setDefinitionDirectory((fs::path(YOMEL_SOURCE_DIR) / "definitions").string() + "/");
  clearTableCache();
  for (const CodecNames& codec : kCodecNames) {
    std::vector<const char*> names = {codec.name};
    names.insert(names.end(), codec.aliases.begin(), codec.aliases.end());
    names.insert(names.end(), codec.fileFirstAliases.begin(), codec.fileFirstAliases.end());
    for (const char* name : names) {
      SCOPED_TRACE(name);
      TableRef table;
      EXPECT_EQ(selectEncoding(name, table), codec.codec);
      EXPECT_EQ(table != nullptr, codec.table != nullptr);
    }
    EXPECT_EQ(&codecNames(codec.codec), &codec);
  }
  setDefinitionDirectory("");
  clearTableCache();
}

// The further aliases of the shipped tables beside the codecs' own (the JIS X 0213
// tables', the carriers') select that table, as the table's own name does.
TEST(ShippedDefinitions, EveryNameOfAFurtherTableSelectsIt) {
  setDefinitionDirectory((fs::path(YOMEL_SOURCE_DIR) / "definitions").string() + "/");
  clearTableCache();
  for (const TableNames& names : kTableNames) {
    SCOPED_TRACE(names.table);
    TableRef own;
    EXPECT_EQ(selectEncoding(names.table, own), names.codec);
    ASSERT_NE(own, nullptr);
    for (const char* name : names.fileFirstAliases) {
      SCOPED_TRACE(name);
      TableRef table;
      EXPECT_EQ(selectEncoding(name, table), names.codec);
      EXPECT_EQ(table, own);
    }
  }
  setDefinitionDirectory("");
  clearTableCache();
}

}  // namespace
