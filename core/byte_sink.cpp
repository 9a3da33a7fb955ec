#include "core/byte_sink.h"

#include <cstring>

void ByteSink::collectInMemory(std::size_t initialCapacity) {
  toMemory = true;
  capacity = initialCapacity == 0 ? 1 : initialCapacity;
  data_ = std::make_unique<std::uint8_t[]>(capacity);
  length = 0;
}

void ByteSink::grow() {
  const std::size_t newCapacity = capacity * 2;
  auto block = std::make_unique<std::uint8_t[]>(newCapacity);
  if (length > 0) std::memcpy(block.get(), data_.get(), length);
  data_ = std::move(block);
  capacity = newCapacity;
}
