// Writes the images of the shipped definition files (tables/table_image.h) as a C++
// source file, at build time: each Shift_JIS or EUC-JP file is parsed by the
// program's own loader, and what the table then holds, with the ISO-2022-JP
// encoder's codes derived from it, is written out with the length and hash of the
// file's bytes.
//
//     make_table_images OUTPUT.cpp DEFINITION.txt...
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "codecs/long_input_tables.h"
#include "tables/conversion_table.h"
#include "tables/table_image.h"

namespace {

const char* familyName(EncodingKind family) {
  return family == EncodingKind::ShiftJis ? "EncodingKind::ShiftJis" : "EncodingKind::EucJp";
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_table_images OUTPUT.cpp DEFINITION.txt...\n");
    return 2;
  }
  std::ostringstream out;
  out << "// Made by tools/make_table_images.cpp from the shipped definition files: do not edit.\n"
         "#include \"tables/table_image.h\"\n\n"
         "namespace {\n";
  std::ostringstream images;
  int count = 0;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    const std::string bytes = readBytes(path);
    setDefinitionDirectory(path.parent_path().string() + "/");
    ConversionTable table;
    table.loadTable(path.stem().string().c_str());
    if (table.isIso2022 || table.family == EncodingKind::Automatic) continue;  // nothing to keep
    jisCodes(table);
    const TableImageParts parts = makeTableImage(
        table,
        {{ConversionTable::Derived::JisCodes, ConversionTable::kEntries * sizeof(std::uint16_t)}});
    out << "\n// " << path.filename().string() << "\nconst std::uint64_t kData" << count
        << "[] = {";
    for (std::size_t at = 0; at < parts.data.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, parts.data.data() + at, sizeof word);
      if (at % 64 == 0) out << "\n";
      char number[24];
      std::snprintf(number, sizeof number, "0x%" PRIx64 ",", word);
      out << number;
    }
    out << "};\nconst TableImageSegment kSegments" << count << "[] = {";
    for (const TableImageSegment& s : parts.segments)
      out << "\n{" << s.array << ", " << s.offset << ", " << s.length << ", " << s.data << "},";
    out << "};\n";
    images << "    {" << bytes.size() << "u, 0x" << std::hex << definitionTextHash(bytes)
           << std::dec << "u, " << familyName(table.family) << ", {";
    for (const std::uint32_t size : parts.derivedBytes) images << size << ", ";
    images << "}, kSegments" << count << ", " << parts.segments.size() << ", kData" << count
           << "},\n";
    ++count;
  }
  out << "\n}  // namespace\n\nconst TableImage* shippedTableImages(std::size_t& count) {\n";
  if (count == 0)
    out << "  count = 0;\n  return nullptr;\n}\n";
  else
    out << "  static const TableImage images[] = {\n"
        << images.str() << "  };\n  count = " << count << ";\n  return images;\n}\n";
  std::ofstream file(argv[1], std::ios::binary);
  file << out.str();
  return file.good() ? 0 : 1;
}
