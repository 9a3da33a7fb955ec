// The images of the shipped definition files: a file that is byte for byte the one an
// image was made from loads from it into the same table the parser gives, and any
// other file (an edited copy, the same table written with CR LF) is parsed, so an
// edit takes effect on the next run.
#include "tables/table_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/ascii_runs.h"
#include "codecs/iso2022jp.h"
#include "codecs/long_input_tables.h"
#include "support/cli_case.h"
#include "support/table_images_in_use.h"
#include "tables/conversion_table.h"

namespace {

namespace fs = std::filesystem;
using Stored = ConversionTable::StoredArray;

const fs::path kDefinitions = fs::path(YOMEL_SOURCE_DIR) / "definitions";

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the program's images to use for one test, and none again after it.
struct ShippedImagesInUse : TableImagesInUse {
  ~ShippedImagesInUse() { setDefinitionDirectory(""); }
};

// The values beyond one unit of a table, as the numbers its lookups read.
struct SequenceContents {
  std::vector<Unit> units;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ofCode, children;
  std::vector<std::array<std::uint32_t, 4>> nodes;
  bool operator==(const SequenceContents&) const = default;
};
SequenceContents sequenceContents(const ConversionTable& table) {
  const ConversionTable::SequenceArrays& arrays = table.sequenceArrays();
  SequenceContents contents;
  contents.units.assign(arrays.units, arrays.units + arrays.unitCount);
  for (std::uint32_t i = 0; i < arrays.ofCodeSlots; ++i)
    contents.ofCode.emplace_back(arrays.ofCode[i].key, arrays.ofCode[i].value);
  for (std::uint32_t i = 0; i < arrays.childSlots; ++i)
    contents.children.emplace_back(arrays.children[i].key, arrays.children[i].value);
  for (std::uint32_t i = 0; i < arrays.nodeCount; ++i) {
    const ConversionTable::SequenceNode& node = arrays.nodes[i];
    contents.nodes.push_back(
        {static_cast<std::uint32_t>(node.code), node.parent, node.unit, node.continues});
  }
  return contents;
}

void expectSameTable(const ConversionTable& a, const ConversionTable& b) {
  EXPECT_EQ(a.family, b.family);
  EXPECT_EQ(a.isIso2022, b.isIso2022);
  EXPECT_EQ(a.hasSequences(), b.hasSequences());
  EXPECT_TRUE(sequenceContents(a) == sequenceContents(b));
  for (int i = 0; i < static_cast<int>(Stored::Count); ++i) {
    SCOPED_TRACE("array " + std::to_string(i));
    const auto x = a.storedBytes(static_cast<Stored>(i));
    const auto y = b.storedBytes(static_cast<Stored>(i));
    ASSERT_EQ(x.size(), y.size());
    EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin()));
  }
}

ConversionTable parsed(const fs::path& directory, const std::string& name) {
  useTableImages(nullptr, 0);
  setDefinitionDirectory(directory.string() + "/");
  ConversionTable table;
  table.loadTable(name.c_str());
  return table;
}

// The values beyond one unit of a definition file, as its lines give them: the last
// value of each code, and the first code of each value.
struct LongValues {
  std::map<std::int32_t, std::vector<Unit>> ofCode;  // empty: the last line is one unit
  std::map<std::vector<Unit>, std::int32_t> codeOf;
};
LongValues longValuesOf(const std::string& text) {
  LongValues values;
  std::size_t at = text.find('\n');  // after the header
  while (at != std::string::npos && at + 1 < text.size()) {
    const std::size_t end = text.find('\n', at + 1);
    const std::string line = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    at = end;
    std::int32_t code = 0;
    MappedValue value;
    if (!parseTableLine(line.c_str(), code, value)) continue;
    std::vector<Unit> units;
    for (int i = 0; i < value.count; ++i) {
      const std::uint32_t point = value.points[i];
      if (point < 0x10000) {
        units.push_back(static_cast<Unit>(point));
      } else {
        units.push_back(static_cast<Unit>(0xD800 + ((point - 0x10000) >> 10)));
        units.push_back(static_cast<Unit>(0xDC00 + ((point - 0x10000) & 0x3FF)));
      }
    }
    if (units.size() == 1) units.clear();
    values.ofCode[code] = units;
    if (!units.empty()) values.codeOf.emplace(units, code);
  }
  return values;
}

// Every value beyond one unit of a shipped file is found by the lookups: sequenceOf
// gives the value of the code's last line, the units of a value lead through the tree
// to the code of its first line, and no unit but those that begin a value leads from
// the root. Parsed, and loaded from the image where the program has images.
TEST(TableImages, EveryValueBeyondOneUnitOfAShippedFileIsFound) {
  int withValues = 0;
  for (const auto& entry : fs::directory_iterator(kDefinitions)) {
    const std::string name = entry.path().stem().string();
    std::vector<ConversionTable> tables;
    tables.push_back(parsed(kDefinitions, name));
    if (tables[0].isIso2022) continue;  // two lines: the base table's file has the values
    const LongValues values = longValuesOf(readAll(entry.path()));
    if (values.codeOf.empty()) continue;
    ++withValues;
#if YOMEL_TEST_TABLE_IMAGES
    {
      ShippedImagesInUse inUse;
      setDefinitionDirectory(kDefinitions.string() + "/");
      tables.emplace_back().loadTable(name.c_str());
      EXPECT_TRUE(tables.back().fromImage()) << name;
    }
#endif
    for (const ConversionTable& table : tables) {
      SCOPED_TRACE(name + (table.fromImage() ? ", from its image" : ", parsed"));
      ASSERT_TRUE(table.hasSequences());
      for (const auto& [code, units] : values.ofCode) {
        if (units.empty()) continue;
        ASSERT_EQ(table.toUnicode(code), kSequenceUnit) << std::hex << "code 0x" << code;
        const Unit* found = table.sequenceOf(code);
        std::vector<Unit> ended = units;
        ended.push_back(0);
        EXPECT_EQ(std::vector<Unit>(found, found + ended.size()), ended)
            << std::hex << "code 0x" << code;
      }
      for (const auto& [units, code] : values.codeOf) {
        EXPECT_EQ(table.fromUnicode(units[0]), kBeginsSequence);
        std::uint32_t node = 0;
        for (const Unit unit : units) {
          const std::uint32_t next = table.nextNode(node, unit);
          ASSERT_NE(next, 0u) << std::hex << "code 0x" << code << ", unit U+" << unit;
          EXPECT_EQ(table.sequenceNode(next).parent, node);
          EXPECT_EQ(table.sequenceNode(next).unit, unit);
          node = next;
        }
        EXPECT_EQ(table.sequenceNode(node).code, code) << std::hex << "code 0x" << code;
      }
      int strays = 0;
      for (std::uint32_t unit = 0; unit < 0x10000; ++unit)
        strays += (table.nextNode(0, static_cast<Unit>(unit)) != 0) !=
                  (table.fromUnicode(static_cast<Unit>(unit)) == kBeginsSequence);
      EXPECT_EQ(strays, 0);
    }
  }
  EXPECT_GE(withValues, 5);  // the phones' files and those of JIS X 0213
  setDefinitionDirectory("");
}

#if YOMEL_TEST_TABLE_IMAGES
// Every image stands for one shipped file and holds exactly the table that parsing it
// gives, with the ISO-2022-JP encoder's codes worked out from that table. An
// ISO-2022-JP file reads its base file's image: its encoder's codes are those the
// parsed file gives too, and ISO-2022-JP-2004's send every unit to the rare path (the
// image's codes are those of plain ISO-2022-JP, which would write JIS X 0208 pairs).
TEST(TableImages, EachShippedFileLoadsFromItsImageAsItParses) {
  std::size_t count = 0;
  ASSERT_NE(shippedTableImages(count), nullptr);
  std::set<const TableImage*> matched;
  for (const auto& entry : fs::directory_iterator(kDefinitions)) {
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    const ConversionTable expected = parsed(kDefinitions, name);
    ConversionTable loaded;
    const std::string bytes = readAll(entry.path());
    const TableImage* image = nullptr;
    {
      ShippedImagesInUse inUse;
      setDefinitionDirectory(kDefinitions.string() + "/");
      loaded.loadTable(name.c_str());
      image = findTableImage(bytes.size(), definitionTextHash(bytes));
    }
    expectSameTable(loaded, expected);
    // Every Shift_JIS or EUC-JP file has its image; an ISO-2022-JP file is two lines.
    EXPECT_EQ(image != nullptr, !expected.isIso2022);
    matched.insert(image);
    const std::uint16_t* restored = jisCodes(loaded);
    const std::uint16_t* built = jisCodes(expected);
    EXPECT_TRUE(std::equal(restored, restored + ConversionTable::kEntries, built));
    if (expected.jisX0213) {
      EXPECT_TRUE(std::all_of(restored, restored + ConversionTable::kEntries,
                              [](std::uint16_t jis) { return jis == kJisLongValueStart; }));
      EXPECT_EQ(jisPackedCodes(loaded), nullptr);
    }
    if (expected.isIso2022) continue;
    // The UTF-8 of every code, which the image brings and the parsed table works out.
    const auto* imageUtf8 =
        static_cast<const std::uint32_t*>(loaded.derived(ConversionTable::Derived::Utf8Bytes));
    buildUtf8Bytes(expected);
    const auto* builtUtf8 =
        static_cast<const std::uint32_t*>(expected.derived(ConversionTable::Derived::Utf8Bytes));
    ASSERT_EQ(imageUtf8 == nullptr, builtUtf8 == nullptr);
    if (imageUtf8 != nullptr) {
      EXPECT_TRUE(std::equal(imageUtf8, imageUtf8 + ConversionTable::kEntries, builtUtf8));
    }
  }
  matched.erase(nullptr);
  EXPECT_EQ(matched.size(), count);  // no image without its file
}

// The tables above are equal; this one is the image's: it brings the encoder's codes
// without working them out. The same file parsed has none until they are worked out.
TEST(TableImages, ATableFromAnImageBringsTheEncodersCodes) {
  ShippedImagesInUse inUse;
  setDefinitionDirectory(kDefinitions.string() + "/");
  ConversionTable table;
  table.loadTable("x-sjis-cp932");
  EXPECT_TRUE(table.fromImage());
  EXPECT_NE(table.derived(ConversionTable::Derived::JisCodes), nullptr);
  const ConversionTable other = parsed(kDefinitions, "x-sjis-cp932");
  EXPECT_FALSE(other.fromImage());
  EXPECT_EQ(other.derived(ConversionTable::Derived::JisCodes), nullptr);
}
#endif

// Files that differ from the shipped one, each by one kind of change: every one is
// parsed, and shows its change. The same length as the shipped file is kept where it
// can be, so that the hash and not the length tells them apart.
TEST(TableImages, AFileThatIsNotTheShippedOneIsParsed) {
  const std::string shipped = readAll(kDefinitions / "x-sjis-cp932.txt");
  ASSERT_NE(shipped.find("\n0x82A0 0x3042\n"), std::string::npos);
  struct Edit {
    const char* label;
    std::string (*apply)(std::string);
    Unit unitOf82A0;
  };
  const Edit edits[] = {
      {"one mapping line changed, same length",
       [](std::string text) {
         text.replace(text.find("\n0x82A0 0x3042\n"), 15, "\n0x82A0 0x3044\n");
         return text;
       },
       0x3044},
      {"a line added at the end", [](std::string text) { return text + "0x82A0 0x30A2\n"; },
       0x30A2},
      {"CR LF line ends (the same table)",
       [](std::string text) {
         std::string crlf;
         for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       },
       0x3042},
      {"two lines swapped",
       [](std::string text) {
         text.replace(text.find("\n0x82A0 0x3042\n"), 15, "\n0x82A0 0x3043\n");
         text.replace(text.find("\n0x82A1 0x3043\n"), 15, "\n0x82A1 0x3042\n");
         return text;
       },
       0x3043},
  };
  const fs::path directory = fs::temp_directory_path() / "yomel-table-image-test";
  fs::create_directories(directory);
  // One table for every load, the shipped file's first: a table read through an image
  // takes the next file into its own arrays.
  ConversionTable table;
  {
    ShippedImagesInUse inUse;
    setDefinitionDirectory(kDefinitions.string() + "/");
    table.loadTable("x-sjis-cp932");
  }
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.label);
    const std::string text = edit.apply(shipped);
    ASSERT_NE(text, shipped);
    {
      std::ofstream out(directory / "edited.txt", std::ios::binary);
      out << text;
    }
    const ConversionTable expected = parsed(directory, "edited");
    EXPECT_EQ(expected.toUnicode(0x82A0), edit.unitOf82A0);
    ShippedImagesInUse inUse;
    setDefinitionDirectory(directory.string() + "/");
    table.loadTable("edited");
    expectSameTable(table, expected);
    EXPECT_FALSE(table.fromImage());
    EXPECT_EQ(table.derived(ConversionTable::Derived::JisCodes), nullptr);
  }
  fs::remove_all(directory);
}

// The hash is the same whatever pieces the bytes come in and whichever loop runs it,
// and it tells apart texts that differ in one byte anywhere, or only in length.
TEST(TableImages, HashOfTheBytes) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += static_cast<char>(i * 7 + i / 13);
  const std::uint64_t whole = definitionTextHash(text);
  for (const std::size_t piece : {1u, 7u, 63u, 64u, 65u, 1000u}) {
    TextHasher hasher;
    for (std::size_t at = 0; at < text.size(); at += piece)
      hasher.update(reinterpret_cast<const unsigned char*>(text.data()) + at,
                    std::min(piece, text.size() - at));
    EXPECT_EQ(hasher.finish(), whole) << "pieces of " << piece;
  }
  const VectorPaths widest = vectorPaths;
  vectorPaths = VectorPaths::Scalar;
  EXPECT_EQ(definitionTextHash(text), whole);
  vectorPaths = widest;
  std::set<std::uint64_t> seen{whole};
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{4095}, text.size() - 1}) {
    std::string changed = text;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_TRUE(seen.insert(definitionTextHash(changed)).second) << "byte " << at;
  }
  EXPECT_TRUE(seen.insert(definitionTextHash(text + '\0')).second);
  EXPECT_TRUE(seen.insert(definitionTextHash(text.substr(0, 4999))).second);
}

// The program: a mapping line of a shipped file changed in a copy of the program's
// folder takes effect on the next run, and the file put back reads as shipped again.
// Nothing is written beside the program.
TEST(TableImages, AnEditOfAShippedFileTakesEffectOnTheNextRun) {
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  const std::string shipped = readAll(kDefinitions / "x-sjis-cp932.txt");
  std::string edited = shipped;
  edited.replace(edited.find("\n0x82A0 0x3042\n"), 15, "\n0x82A0 0x3044\n");
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> before = listing();
  const std::string hiragana = hexBytes("82 A0 82 A2");
  expectCase(dir, {"shipped", {"Shift_JIS", "UTF-8"}, hiragana, "\xE3\x81\x82\xE3\x81\x84", "", 0});
  dir.writeDefinition("x-sjis-cp932", edited);
  expectCases(dir,
              {
                  {"edited", {"Shift_JIS", "UTF-8"}, hiragana, "\xE3\x81\x84\xE3\x81\x84", "", 0},
                  {"edited, written back",
                   {"UTF-8", "Shift_JIS"},
                   "\xE3\x81\x84",
                   hexBytes("82 A0"),
                   "",
                   0},
                  {"edited, through ISO-2022-JP",
                   {"UTF-8", "ISO-2022-JP"},
                   "\xE3\x81\x84",
                   hexBytes("1B 24 42 24 22 1B 28 42"),
                   "",
                   0},
              });
  dir.writeDefinition("x-sjis-cp932", shipped);
  expectCase(dir,
             {"put back", {"Shift_JIS", "UTF-8"}, hiragana, "\xE3\x81\x82\xE3\x81\x84", "", 0});
  EXPECT_EQ(listing(), before);
}

}  // namespace
