// Images of the shipped definition files. The build parses each shipped Shift_JIS or
// EUC-JP file once and writes what the loaded table then holds (its arrays, and the
// arrays the codecs derive from it) into the program, page-aligned. At run time a
// definition file whose bytes are exactly those an image was made from (same length,
// same hash of every byte) is read through the image's arrays where they lie in the
// program: nothing is parsed or copied, and only the pages a conversion reads are
// mapped. Any other file, an edited one among them, is parsed. The files stay the
// truth, and nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/encoding_kind.h"
#include "tables/conversion_table.h"

struct TableImage {
  std::uint64_t fileSize;  // the file's length in bytes, as stored (CR LF and all)
  std::uint64_t fileHash;  // definitionTextHash of those bytes
  EncodingKind family;
  // Each ConversionTable::StoredArray, whole.
  const void* arrays[static_cast<std::size_t>(ConversionTable::StoredArray::Count)];
  // Each ConversionTable::Derived array the image holds, null for the others.
  const void* derived[static_cast<std::size_t>(ConversionTable::Derived::Count)];
  // The values beyond one unit, as ConversionTable::sequenceArrays gives them (arrays
  // with no entry null), read where they lie.
  ConversionTable::SequenceArrays sequences;
};

// A hash of a byte string, fed in pieces: 64 bits from eight 32-bit lanes, each step
// of a lane a bijection of it, so a change of one word always changes the result.
// About one instruction per seven bytes with AVX2 (the same value without it).
class TextHasher {
 public:
  void update(const unsigned char* bytes, std::size_t size);
  std::uint64_t finish();

 private:
  std::uint32_t lanes_[8] = {0x243F6A88u, 0x85A308D3u, 0x13198A2Eu, 0x03707344u,
                             0xA4093822u, 0x299F31D0u, 0x082EFA98u, 0xEC4E6C89u};
  unsigned char tail_[64] = {};
  std::size_t tailSize_ = 0;
  std::uint64_t total_ = 0;
};
std::uint64_t definitionTextHash(std::string_view bytes);

// The images the program and the shared library carry (set once, before any table is
// loaded, by tools/use_table_images.cpp). None by default: the tests that parse files
// see the parser, and whatever links no images (the static library) parses every file.
void useTableImages(const TableImage* images, std::size_t count);
bool tableImagesInUse();
// The images of the shipped files, in the source the build generates (only the
// program, the shared library and the tests link it): the array and its length.
const TableImage* shippedTableImages(std::size_t& count);
// Whether any image was made from a file of this length.
bool tableImageOfSize(std::uint64_t size);
// The image made from a file of this length and hash, or null.
const TableImage* findTableImage(std::uint64_t size, std::uint64_t hash);
