#include "tables/conversion_table.h"

#include <cstring>

namespace {
template <class T>
T* allocateZeroed() {
  return allocateZeroedArray<T>(ConversionTable::kEntries);
}
}  // namespace

ConversionTable::ConversionTable()
    : toUnicodeLow_(allocateZeroed<Unit>()),
      toUnicodeHigh_(allocateZeroed<Unit>()),
      fromUnicode_(allocateZeroed<std::uint32_t>()) {
  useOwnArrays();
}

void ConversionTable::useOwnArrays() {
  low_ = toUnicodeLow_.get();
  high_ = toUnicodeHigh_.get();
  from_ = fromUnicode_.get();
  named_ = unitNamed_.data();
  image_ = nullptr;
  imageDerived_ = nullptr;
}

ConversionTable::ConversionTable(ConversionTable&& other) noexcept
    : family(other.family),
      isIso2022(other.isIso2022),
      toUnicodeLow_(std::move(other.toUnicodeLow_)),
      toUnicodeHigh_(std::move(other.toUnicodeHigh_)),
      fromUnicode_(std::move(other.fromUnicode_)),
      unitNamed_(other.unitNamed_),
      pristine_(other.pristine_),
      low_(other.low_),
      high_(other.high_),
      from_(other.from_),
      named_(other.named_),
      image_(other.image_),
      imageDerived_(other.imageDerived_) {
  if (image_ == nullptr) useOwnArrays();  // the moved arrays, at their new place
  for (std::size_t i = 0; i < derived_.size(); ++i)
    derived_[i].store(other.derived_[i].exchange(nullptr), std::memory_order_relaxed);
}

ConversionTable::~ConversionTable() {
  for (std::atomic<void*>& array : derived_) std::free(array.load(std::memory_order_relaxed));
}

const void* ConversionTable::keepDerived(Derived which, void* array) const {
  void* expected = nullptr;
  if (derived_[index(which)].compare_exchange_strong(expected, array, std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
    return array;
  std::free(array);  // another conversion kept its array first
  return expected;
}

std::span<const unsigned char> ConversionTable::storedBytes(StoredArray which) const {
  switch (which) {
    case StoredArray::ToUnicodeLow:
      return {reinterpret_cast<const unsigned char*>(low_), kEntries * sizeof(Unit)};
    case StoredArray::ToUnicodeHigh:
      return {reinterpret_cast<const unsigned char*>(high_), kEntries * sizeof(Unit)};
    case StoredArray::FromUnicode:
      return {reinterpret_cast<const unsigned char*>(from_), kEntries * sizeof(std::uint32_t)};
    default:
      return {reinterpret_cast<const unsigned char*>(named_), sizeof(unitNamed_)};
  }
}

void ConversionTable::reset() {
  if (!pristine_) {
    std::memset(toUnicodeLow_.get(), 0, kEntries * sizeof(Unit));
    std::memset(toUnicodeHigh_.get(), 0, kEntries * sizeof(Unit));
    std::memset(fromUnicode_.get(), 0, kEntries * sizeof(std::uint32_t));
    unitNamed_.fill(0);
    pristine_ = true;
  }
  useOwnArrays();
  family = EncodingKind::Automatic;
  isIso2022 = false;
}

void ConversionTable::storeMapping(std::int32_t code, std::int32_t value) {
  pristine_ = false;
  const auto unit = static_cast<Unit>(value);
  const auto index = static_cast<std::uint16_t>(code);
  (code < 0x10000 ? toUnicodeLow_ : toUnicodeHigh_)[index] = unit ^ kUnmappedUnit;
  std::uint64_t& named = unitNamed_[unit / 64];
  const std::uint64_t bit = std::uint64_t{1} << (unit % 64);
  if ((named & bit) == 0) {
    named |= bit;
    fromUnicode_[unit] = static_cast<std::uint32_t>(code) + 1;
  }
}
