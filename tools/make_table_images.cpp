// Writes the images of the shipped definition files (tables/table_image.h), at build
// time: each Shift_JIS or EUC-JP file is parsed by the program's own loader, and the
// arrays its table then holds, with the arrays the codecs derive from it that cost most,
// go into one file of page-aligned arrays (the same array once, whichever tables
// hold it), which a C++ source file written beside it includes in the program, with
// the length and hash of each file's bytes.
//
//     make_table_images OUTPUT.cpp OUTPUT.bin DEFINITION.txt...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/long_input_tables.h"
#include "tables/conversion_table.h"
#include "tables/table_image.h"

namespace {

constexpr std::size_t kPage = 4096;

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The arrays of every image, each kept once: its offset in the data.
struct Data {
  std::string bytes;
  std::map<std::string, std::size_t> offsets;

  std::size_t add(const void* array, std::size_t size) {
    std::string content(static_cast<const char*>(array), size);
    const auto found = offsets.find(content);
    if (found != offsets.end()) return found->second;
    const std::size_t offset = bytes.size();
    bytes += content;
    bytes.resize((bytes.size() + kPage - 1) / kPage * kPage, '\0');
    offsets.emplace(std::move(content), offset);
    return offset;
  }
};

// A C string literal of the path, for the assembler.
std::string quoted(const std::string& path) {
  std::string out = "\\\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') out += "\\\\\\";
    out += c;
  }
  return out + "\\\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_table_images OUTPUT.cpp OUTPUT.bin DEFINITION.txt...\n");
    return 2;
  }
  using Stored = ConversionTable::StoredArray;
  using Derived = ConversionTable::Derived;
  Data data;
  std::ostringstream images;
  int count = 0;
  for (int i = 3; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    const std::string bytes = readBytes(path);
    setDefinitionDirectory(path.parent_path().string() + "/");
    ConversionTable table;
    table.loadTable(path.stem().string().c_str());
    if (table.isIso2022 || table.family == InputMode::Automatic) continue;  // nothing to keep
    // The arrays whose working out costs a run the most: the ISO-2022-JP encoder's
    // codes (any run that writes ISO-2022-JP) and the UTF-8 of every code (a long
    // conversion to UTF-8).
    jisCodes(table);
    buildUtf8Bytes(table);
    const std::pair<Derived, std::size_t> kept[] = {
        {Derived::JisCodes, ConversionTable::kEntries * sizeof(std::uint16_t)},
        {Derived::Utf8Bytes, ConversionTable::kEntries * sizeof(std::uint32_t)}};
    images << "    {" << bytes.size() << "u, 0x" << std::hex << definitionTextHash(bytes)
           << std::dec << "u, "
           << (table.family == Codec::ShiftJis ? "Codec::ShiftJis" : "Codec::EucJp") << ",\n     {";
    for (int a = 0; a < static_cast<int>(Stored::Count); ++a) {
      const auto array = table.storedBytes(static_cast<Stored>(a));
      images << "kData + " << data.add(array.data(), array.size()) << ", ";
    }
    images << "},\n     {";
    for (int d = 0; d < static_cast<int>(Derived::Count); ++d) {
      const void* array = table.derived(static_cast<Derived>(d));
      std::size_t size = 0;
      for (const auto& [which, length] : kept)
        if (which == static_cast<Derived>(d)) size = length;
      if (array != nullptr && size != 0)
        images << "kData + " << data.add(array, size) << ", ";
      else
        images << "nullptr, ";
    }
    // The values beyond one unit, already in the form the lookups read.
    const ConversionTable::SequenceArrays& sequences = table.sequenceArrays();
    const auto part = [&](const char* type, const void* array, std::uint32_t entries,
                          std::size_t size) {
      if (entries == 0)
        images << "nullptr, 0u, ";
      else
        images << "reinterpret_cast<const " << type << "*>(kData + "
               << data.add(array, entries * size) << "), " << entries << "u, ";
    };
    images << "},\n     {";
    part("Unit", sequences.units, sequences.unitCount, sizeof(Unit));
    part("ConversionTable::SequenceEntry", sequences.ofCode, sequences.ofCodeSlots,
         sizeof(ConversionTable::SequenceEntry));
    part("ConversionTable::SequenceNode", sequences.nodes, sequences.nodeCount,
         sizeof(ConversionTable::SequenceNode));
    part("ConversionTable::SequenceEntry", sequences.children, sequences.childSlots,
         sizeof(ConversionTable::SequenceEntry));
    images << "}},  // " << path.filename().string() << "\n";
    ++count;
  }
  std::ofstream bin(argv[2], std::ios::binary);
  bin << data.bytes;
  std::ostringstream out;
  out << "// Made by tools/make_table_images.cpp from the shipped definition files: do not edit.\n"
         "#include \"tables/table_image.h\"\n\n";
  if (count == 0) {
    out << "const TableImage* shippedTableImages(std::size_t& count) {\n"
           "  count = 0;\n  return nullptr;\n}\n";
  } else {
    // The arrays as read-only data of the program, page-aligned, so that a run maps
    // only the pages it reads.
    out << "asm(\".section .rodata\\n.balign " << kPage << "\\nyomelShippedTableData:\\n.incbin "
        << quoted(std::filesystem::absolute(argv[2]).string())
        << "\\n.previous\\n\");\n"
           "extern \"C\" const unsigned char yomelShippedTableData[] "
           "asm(\"yomelShippedTableData\");\n\n"
           "namespace {\nconst unsigned char* const kData = yomelShippedTableData;\n}\n\n"
           "const TableImage* shippedTableImages(std::size_t& count) {\n"
           "  static const TableImage images[] = {\n"
        << images.str() << "  };\n  count = " << count << ";\n  return images;\n}\n";
  }
  std::ofstream file(argv[1], std::ios::binary);
  file << out.str();
  return file.good() && bin.good() ? 0 : 1;
}
