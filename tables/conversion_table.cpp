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
      fromUnicode_(allocateZeroed<std::uint32_t>()) {}

ConversionTable::ConversionTable(ConversionTable&& other) noexcept
    : family(other.family),
      isIso2022(other.isIso2022),
      toUnicodeLow_(std::move(other.toUnicodeLow_)),
      toUnicodeHigh_(std::move(other.toUnicodeHigh_)),
      fromUnicode_(std::move(other.fromUnicode_)),
      unitNamed_(other.unitNamed_),
      pristine_(other.pristine_) {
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

void ConversionTable::reset() {
  if (!pristine_) {
    std::memset(toUnicodeLow_.get(), 0, kEntries * sizeof(Unit));
    std::memset(toUnicodeHigh_.get(), 0, kEntries * sizeof(Unit));
    std::memset(fromUnicode_.get(), 0, kEntries * sizeof(std::uint32_t));
    unitNamed_.fill(0);
    pristine_ = true;
  }
  family = InputMode::Automatic;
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
