#include "tables/table_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/ascii_runs.h"
#include "base/simd.h"
#include "base/zeroed_array.h"

namespace {
// One odd multiplier per lane.
constexpr std::uint32_t kMultipliers[8] = {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu,
                                           0x165667B1u, 0xD3A2646Du, 0xFD7046C5u, 0xB55A4F09u};

std::uint32_t load32(const unsigned char* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}
// A bijection that spreads every bit of x over the whole result.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDu;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53u;
  x ^= x >> 33;
  return x;
}

// Each block of 64 bytes is one step of each of the eight 32-bit lanes: lane i takes
// the words at 4i and 32 + 4i, as rotl(lane ^ first, 13) * odd + second, a bijection
// of the lane for any words (so changing one word always changes the lane).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize", "no-tree-slp-vectorize")))
#endif
void hashBlocksScalar(std::uint32_t* lanes, const unsigned char* bytes, std::size_t blocks) {
  for (; blocks != 0; --blocks, bytes += 64) {
    for (int i = 0; i < 8; ++i) {
      const std::uint32_t x = lanes[i] ^ load32(bytes + 4 * i);
      lanes[i] = (x << 13 | x >> 19) * kMultipliers[i] + load32(bytes + 32 + 4 * i);
    }
  }
}

#if YOMEL_AVX2
YOMEL_AVX2_TARGET void hashBlocksAvx2(std::uint32_t* lanes, const unsigned char* bytes,
                                      std::size_t blocks) {
  __m256i state = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
  const __m256i multipliers = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMultipliers));
  for (; blocks != 0; --blocks, bytes += 64) {
    const __m256i x =
        _mm256_xor_si256(state, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)));
    const __m256i rotated = _mm256_or_si256(_mm256_slli_epi32(x, 13), _mm256_srli_epi32(x, 19));
    state = _mm256_add_epi32(_mm256_mullo_epi32(rotated, multipliers),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), state);
}
#endif

// Segments are whole blocks of 64 bytes, copied by a loop of vector moves: cheaper
// than the C library's copy, which takes a string instruction for long copies.
void copyBlocksPlain(unsigned char* to, const unsigned char* from, std::size_t length) {
  for (std::size_t at = 0; at < length; at += 64) std::memcpy(to + at, from + at, 64);
}
#if YOMEL_AVX2
YOMEL_AVX2_TARGET void copyBlocksAvx2(unsigned char* to, const unsigned char* from,
                                      std::size_t length) {
  for (std::size_t at = 0; at < length; at += 64) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at + 32), second);
  }
}
#endif
void copyBlocks(unsigned char* to, const unsigned char* from, std::size_t length) {
#if YOMEL_AVX2
  if (vectorPaths == VectorPaths::Avx2) return copyBlocksAvx2(to, from, length);
#endif
  copyBlocksPlain(to, from, length);
}

// Copies the segments of one array of the image into it. (Asking the system to map
// their fresh pages first, in one call per run of segments, was slower than faulting
// them in.)
void copySegments(unsigned char* array, std::uint32_t which, const TableImage& image) {
  const auto* data = reinterpret_cast<const unsigned char*>(image.data);
  for (std::size_t i = 0; i < image.segmentCount; ++i) {
    const TableImageSegment& segment = image.segments[i];
    if (segment.array == which)
      copyBlocks(array + segment.offset, data + segment.data, segment.length);
  }
}

void hashBlocks(std::uint32_t* lanes, const unsigned char* bytes, std::size_t blocks) {
#if YOMEL_AVX2
  if (vectorPaths == VectorPaths::Avx2) return hashBlocksAvx2(lanes, bytes, blocks);
#endif
  hashBlocksScalar(lanes, bytes, blocks);
}

struct Registry {
  const TableImage* images = nullptr;
  std::size_t count = 0;
};
Registry& registry() {
  static Registry images;
  return images;
}
}  // namespace

void TextHasher::update(const unsigned char* bytes, std::size_t size) {
  total_ += size;
  if (tailSize_ != 0) {
    const std::size_t take = std::min(size, sizeof tail_ - tailSize_);
    std::memcpy(tail_ + tailSize_, bytes, take);
    tailSize_ += take;
    bytes += take;
    size -= take;
    if (tailSize_ < sizeof tail_) return;
    hashBlocks(lanes_, tail_, 1);
    tailSize_ = 0;
  }
  hashBlocks(lanes_, bytes, size / 64);
  bytes += size / 64 * 64;
  size %= 64;
  std::memcpy(tail_, bytes, size);
  tailSize_ = size;
}

std::uint64_t TextHasher::finish() {
  // The last bytes padded with zeros; the length tells "ab" from "ab\0".
  std::memset(tail_ + tailSize_, 0, sizeof tail_ - tailSize_);
  hashBlocks(lanes_, tail_, 1);
  std::uint64_t hash = mix(total_);
  for (const std::uint32_t lane : lanes_) hash = mix(hash ^ lane);
  return hash;
}
std::uint64_t definitionTextHash(std::string_view bytes) {
  TextHasher hasher;
  hasher.update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hasher.finish();
}

void useTableImages(const TableImage* images, std::size_t count) { registry() = {images, count}; }

bool tableImagesInUse() { return registry().count != 0; }

bool tableImageOfSize(std::uint64_t size) {
  const Registry& images = registry();
  for (std::size_t i = 0; i < images.count; ++i)
    if (images.images[i].fileSize == size) return true;
  return false;
}

const TableImage* findTableImage(std::uint64_t size, std::uint64_t hash) {
  const Registry& images = registry();
  for (std::size_t i = 0; i < images.count; ++i)
    if (images.images[i].fileSize == size && images.images[i].fileHash == hash)
      return &images.images[i];
  return nullptr;
}

namespace {
// The runs of non-zero bytes of an array, by blocks of 64 bytes; runs closer than
// kJoin bytes are joined (a segment costs more than copying a few zeros).
void addSegments(TableImageParts& parts, std::uint32_t array,
                 std::span<const unsigned char> bytes) {
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kJoin = 512;
  // Every array is whole blocks long (the loader copies whole blocks).
  if (bytes.size() % kBlock != 0) std::abort();
  const auto blockUsed = [&](std::size_t at) {
    const std::size_t end = std::min(bytes.size(), at + kBlock);
    for (std::size_t i = at; i < end; ++i)
      if (bytes[i] != 0) return true;
    return false;
  };
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (!blockUsed(at)) {
      at += kBlock;
      continue;
    }
    const std::size_t start = at;
    std::size_t end = at + kBlock;
    for (std::size_t next = end; next < bytes.size() && next - end < kJoin; next += kBlock) {
      if (blockUsed(next)) end = next + kBlock;
    }
    TableImageSegment segment{array, static_cast<std::uint32_t>(start),
                              static_cast<std::uint32_t>(end - start),
                              static_cast<std::uint32_t>(parts.data.size())};
    parts.segments.push_back(segment);
    parts.data.insert(parts.data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                      bytes.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
}
}  // namespace

TableImageParts makeTableImage(const ConversionTable& table,
                               const std::vector<DerivedArray>& derived) {
  TableImageParts parts;
  using Stored = ConversionTable::StoredArray;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(Stored::Count); ++i)
    addSegments(parts, i, table.storedBytes(static_cast<Stored>(i)));
  for (const DerivedArray& array : derived) {
    const void* bytes = table.derived(array.which);
    if (bytes == nullptr) continue;
    const auto index = static_cast<std::uint32_t>(array.which);
    parts.derivedBytes[index] = static_cast<std::uint32_t>(array.bytes);
    addSegments(parts, kDerivedArrayBase + index,
                {static_cast<const unsigned char*>(bytes), array.bytes});
  }
  return parts;
}

void ConversionTable::loadImage(const TableImage& image) {
  reset();
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(StoredArray::Count); ++i)
    copySegments(storedArray(static_cast<StoredArray>(i)), i, image);
  family = image.family;
  pristine_ = false;
  image_ = &image;
}

const void* ConversionTable::restoreDerived(Derived which) const {
  const auto index = static_cast<std::uint32_t>(which);
  if (image_ == nullptr || image_->derivedBytes[index] == 0) return nullptr;
  auto* array = allocateZeroedArray<unsigned char>(image_->derivedBytes[index]);
  copySegments(array, kDerivedArrayBase + index, *image_);
  return keepDerived(which, array);
}
