// Plain pointers with the same operations as ByteSource::nextByte and ByteSink::put,
// so that one codec serves both the checked byte streams and the conversion loop's
// fast path over a block whose length has been checked beforehand.
#pragma once

#include <cstdint>

struct ByteReader {
  const std::uint8_t* p;
  int nextByte() { return *p++; }
};

struct ByteWriter {
  std::uint8_t* p;
  void put(std::uint8_t byte) { *p++ = byte; }
};
