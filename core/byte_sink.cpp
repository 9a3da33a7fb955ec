#include "core/byte_sink.h"

#include <cstring>

// Blocks are left uninitialised: their pages are touched, and resident, only as bytes
// are collected, so that a generous first capacity costs nothing unused.

void ByteSink::collectInMemory(std::size_t initialCapacity) {
  toMemory = true;
  capacity = initialCapacity == 0 ? 1 : initialCapacity;
  data_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  block_ = data_.get();
  ownCapacity_ = capacity;
  length = 0;
  overflowed = false;
}

void ByteSink::grow() {
  if (external_ != nullptr) {  // the caller's block is full: the own block goes on
    externalLength_ = length;
    external_ = nullptr;
    block_ = data_.get();
    capacity = ownCapacity_;
    length = 0;
    return;
  }
  if (length > limit) {
    overflowed = true;
    length = 0;
    return;
  }
  const std::size_t newCapacity = capacity * 2;
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(newCapacity);
  if (length > 0) std::memcpy(block.get(), data_.get(), length);
  data_ = std::move(block);
  block_ = data_.get();
  capacity = ownCapacity_ = newCapacity;
}
