/*
 * Matches a definition file with an image built into the program and makes a ConversionTable read
 * through it. The file's bytes are hashed by TextHasher, in pieces or whole through
 * definitionTextHash, and findTableImage looks the length and hash up; tableImageOfSize compares
 * the length alone, which can rule a file out before it is hashed. ConversionTable::loadImage then
 * points the table at the image's arrays. The registry is a bare pointer and count without a lock,
 * so useTableImages has to run before the lookups, and the images must outlive the tables that
 * read them.
 */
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

// The copy allows any alignment of p. The word has the byte order of the machine, so the hash of
// the same bytes depends on that order.
std::uint32_t load32(const unsigned char* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}
// A bijection that spreads every bit of x over the whole result.
std::uint64_t mix(std::uint64_t x) {
  // Each step can be undone: a shift by 33 leaves the upper bits of x in place, and multiplying by
  // an odd number is invertible modulo 2^64. An even multiplier would let two inputs collide.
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
      // 13 and 19 add up to 32, which makes this a rotation: x = 1 becomes 0x2000 before the
      // multiplication.
      const std::uint32_t x = lanes[i] ^ load32(bytes + 4 * i);
      lanes[i] = (x << 13 | x >> 19) * kMultipliers[i] + load32(bytes + 32 + 4 * i);
    }
  }
}

#if YOMEL_AVX2
// Has to give the same lanes as hashBlocksScalar, or a stored hash would match on some machines
// only. mullo keeps the low 32 bits, as the unsigned product there does.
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
  // A block begun by an earlier call is completed first, so the way the bytes are cut into pieces
  // does not change the hash. After 100 bytes 36 are waiting; 30 more fill the block with 28 and
  // leave 2.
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
  // Runs even when no byte is waiting, on a block of zeros. It steps lanes_ in place, so a hasher
  // serves for one string and one call of finish.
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

// Keeps the pointer, not a copy, and replaces whatever was registered before.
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

void ConversionTable::loadImage(const TableImage& image) {
  // Comes before the members are set: the loop below skips null arrays and only adds bits to
  // borrowedDerived_, so it needs a cleared start.
  reset();
  using Stored = StoredArray;
  // The arrays are untyped in the image, so each cast here must agree with the element type that
  // was stored under that StoredArray index.
  low_ = static_cast<const Unit*>(image.arrays[static_cast<std::size_t>(Stored::ToUnicodeLow)]);
  high_ = static_cast<const Unit*>(image.arrays[static_cast<std::size_t>(Stored::ToUnicodeHigh)]);
  from_ = static_cast<const std::uint32_t*>(
      image.arrays[static_cast<std::size_t>(Stored::FromUnicode)]);
  named_ =
      static_cast<const std::uint64_t*>(image.arrays[static_cast<std::size_t>(Stored::UnitsNamed)]);
  family = image.family;
  image_ = &image;
  sequences_ = image.sequences;
  // The image's derived arrays, as if the codecs had kept them (read-only, never freed).
  for (std::size_t i = 0; i < derived_.size(); ++i) {
    if (image.derived[i] == nullptr) continue;
    derived_[i].store(const_cast<void*>(image.derived[i]), std::memory_order_release);
    // Marks slot i as the image's. With arrays 0 and 2 present the mask becomes 1 | 4 = 5, and the
    // slots of null arrays stay unmarked.
    borrowedDerived_ |= 1u << i;
  }
}
