// Where a conversion's bytes go: a buffered output stream (the program's standard
// output), or a growing block of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/stdout_stream.h"

class ByteSink {
 public:
  bool toMemory = false;     // clear: bytes go to standard output
  std::size_t capacity = 0;  // size of the memory block
  std::size_t length = 0;    // bytes collected so far
  // The most bytes a memory block is meant to collect: once more are collected, the
  // next growth drops them instead and sets overflowed, so that the block stays near the
  // limit (a nested conversion whose text would be too long to use).
  std::size_t limit = SIZE_MAX;
  bool overflowed = false;

  void put(std::uint8_t byte) {
    if (!toMemory) {
      stream_->put(byte);
      return;
    }
    if (length >= capacity) grow();
    block_[length++] = byte;
  }

  // Takes back the last byte put (for a filter that replaces the '?' an encoder wrote).
  void unput() {
    if (toMemory)
      --length;
    else
      stream_->unput();
  }

  // Writes the stream instead of standard output.
  void writeTo(StdoutStream& stream) {
    toMemory = false;
    stream_ = &stream;
  }

  // Starts collecting in memory in a block of initialCapacity bytes (at least 1).
  void collectInMemory(std::size_t initialCapacity);
  // A sink that collects in memory writes the caller's block of size bytes first; the
  // growth that it would need goes on in the sink's own block instead, which then
  // holds the bytes after those of the caller's block (length counts them there).
  void writeInto(std::uint8_t* block, std::size_t size) {
    external_ = block_ = block;
    externalLength_ = 0;
    capacity = size;
    length = 0;
  }
  // Back to the sink's own block: the bytes written into the caller's block.
  std::size_t endWriteInto() {
    if (external_ == nullptr) return externalLength_;
    const std::size_t n = length;
    external_ = nullptr;
    block_ = data_.get();
    capacity = ownCapacity_;
    length = 0;
    return n;
  }
  // Doubles the capacity of the memory block, keeping the collected bytes; past the
  // limit it drops them instead.
  void grow();
  // The collected bytes.
  const std::uint8_t* data() const { return data_.get(); }
  // The block written, for the conversion loop, which writes below capacity and then
  // sets length.
  std::uint8_t* block() { return block_; }
  // The stream written while toMemory is clear, whose buffer the conversion loop
  // writes directly. A sink that collects in memory never touches it.
  StdoutStream& stream() { return *stream_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::uint8_t* block_ = nullptr;  // the block written: the caller's while external_ is set
  std::size_t ownCapacity_ = 0;
  std::uint8_t* external_ = nullptr;  // the caller's block being written, or null
  std::size_t externalLength_ = 0;    // bytes written into it before the own block took over
  StdoutStream* stream_ = &standardOutput();
};
