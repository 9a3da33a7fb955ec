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

void ConversionTable::reset() {
  if (!pristine_) {
    std::memset(toUnicodeLow_.get(), 0, kEntries * sizeof(Unit));
    std::memset(toUnicodeHigh_.get(), 0, kEntries * sizeof(Unit));
    std::memset(fromUnicode_.get(), 0, kEntries * sizeof(std::uint32_t));
    unitNamed_.fill(0);
    pristine_ = true;
  }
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
