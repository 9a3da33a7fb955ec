// Compact images of the shipped definition files. The build parses each shipped
// Shift_JIS or EUC-JP file once and writes what the loaded table holds (its arrays,
// as runs of non-zero bytes, and the arrays the codecs derive from it) into a source
// file that is linked into the program. At run time a definition file whose bytes are
// exactly those an image was made from (same length, same hash of every byte) is
// filled from the image, which costs far less than parsing it; any other file, an
// edited one among them, is parsed. The files stay the truth, and nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding_kind.h"
#include "tables/conversion_table.h"

// One run of bytes of an image: array (a ConversionTable::StoredArray, or
// kDerivedArrayBase + a ConversionTable::Derived), the byte offset in that array, the
// length and where the bytes are in the image's data.
struct TableImageSegment {
  std::uint32_t array;
  std::uint32_t offset;
  std::uint32_t length;
  std::uint32_t data;
};
inline constexpr std::uint32_t kDerivedArrayBase = 16;

struct TableImage {
  std::uint64_t fileSize;  // the file's length in bytes, as stored (CR LF and all)
  std::uint64_t fileHash;  // definitionTextHash of those bytes
  EncodingKind family;
  // The size in bytes of each derived array the image holds, 0 for none.
  std::uint32_t derivedBytes[static_cast<std::size_t>(ConversionTable::Derived::Count)];
  const TableImageSegment* segments;
  std::size_t segmentCount;
  const std::uint64_t* data;
};

// A hash of a byte string, fed in pieces: 64 bits from eight 32-bit lanes, each step
// of a lane a bijection of it, so a change of one word always changes the result.
// About one instruction per ten bytes with AVX2 (the same value without it).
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

// The images the program carries (set once, before any table is loaded, by the
// source the build generates). None by default: the tests that parse files see the
// parser, and whatever links no images parses every file.
void useTableImages(const TableImage* images, std::size_t count);
bool tableImagesInUse();
// The images of the shipped files, in the source the build generates (only the
// program and the tests link it): the array and its length.
const TableImage* shippedTableImages(std::size_t& count);
// Whether any image was made from a file of this length.
bool tableImageOfSize(std::uint64_t size);
// The image made from a file of this length and hash, or null.
const TableImage* findTableImage(std::uint64_t size, std::uint64_t hash);

// What an image of a loaded table holds, for the generator: the segments and their
// data. The derived arrays named are read from the table (each with its size).
struct TableImageParts {
  std::vector<TableImageSegment> segments;
  std::vector<unsigned char> data;  // padded to whole 64-bit words
  std::uint32_t derivedBytes[static_cast<std::size_t>(ConversionTable::Derived::Count)] = {};
};
struct DerivedArray {
  ConversionTable::Derived which;
  std::size_t bytes;
};
TableImageParts makeTableImage(const ConversionTable& table,
                               const std::vector<DerivedArray>& derived);
