// Where a conversion's bytes come from: a C stream read in blocks, or a block of
// memory that belongs to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

class ByteSource {
 public:
  // Bytes read from a stream at a time. The detection window stays the first
  // kWindowSize bytes whatever the block size.
  static constexpr std::ptrdiff_t kBlockSize = 1 << 16;
  static constexpr std::ptrdiff_t kWindowSize = 2048;

  bool ownsFile = false;        // file was opened by the program and is closed by the context
  std::FILE* file = nullptr;    // the stream read when fromMemory is clear
  std::ptrdiff_t position = 0;  // next unread byte of the block or of the caller's memory
  std::ptrdiff_t count = 0;     // bytes in the block; 0 before the first read, -1 after the end
  bool fromMemory = false;

  // Back to reading a stream with nothing read yet and no stream attached.
  void resetSource();
  // Reads the caller's block of memory from its first byte.
  void attachMemory(const std::uint8_t* data, std::size_t size);
  // Reads the stream from its current position; owns says whether the context closes it.
  void attachFile(std::FILE* stream, bool owns);
  // Reads through read(user, to, n) as from a stream: it gives n bytes, or fewer only
  // at the end of the input (the library's converter, feeding a mode's driver).
  using Reader = std::size_t (*)(void* user, std::uint8_t* to, std::size_t n);
  void attachReader(Reader read, void* user);

  // The next byte, 0 to 255, or -1 at the end of the input.
  int nextByte() {
    if (position < limit_) return data_[position++];
    return nextByteSlow();
  }
  // The next byte without consuming it, or -1 at the end of the input.
  int peekByte() {
    if (position < limit_) return data_[position];
    return peekByteSlow();
  }

  // Reads the next block of the stream; the number of bytes read, or -1 at the end.
  // Once a read has met the end of the stream, the stream is not read again.
  // A read error reports "INPUT_FILE" and ends the run.
  std::ptrdiff_t refill();

  // The unread bytes at the current position, at most kWindowSize of them, without
  // consuming them; empty at the end of the input.
  std::span<const std::uint8_t> peekBlock();

  // The next n unread bytes (at most kBlockSize) as one span, without consuming them:
  // fewer only where the input ends first. A stream's unread bytes move to the front of
  // the block and the rest of it is read, so no more than one block is ever held.
  std::span<const std::uint8_t> peekAhead(std::size_t n);

  // The offset in the whole input of the byte at p, a pointer into the current block;
  // for any other p, the offset of the next unread byte.
  std::int64_t offsetOf(const std::uint8_t* p) const {
    if (p != nullptr && data_ != nullptr && p >= data_ && p <= data_ + limit_)
      return passed_ + (p - data_);
    return passed_ + position;
  }

  // The offset in the whole input of the next unread byte.
  std::int64_t offset() const { return passed_ + position; }

  // Closes the stream if this source owns it.
  void closeOwnedFile();

  // Direct access to the unread bytes of the current block, for the conversion loop.
  const std::uint8_t* cursor() const { return data_ + position; }
  const std::uint8_t* blockEnd() const { return data_ + limit_; }
  void advanceTo(const std::uint8_t* p) { position = p - data_; }

 private:
  int nextByteSlow();
  int peekByteSlow();
  // Reads up to n bytes of the stream or the reader; a read error ends the run.
  std::size_t readInput(std::uint8_t* to, std::size_t n);
  bool attached() const { return file != nullptr || reader_ != nullptr; }

  const std::uint8_t* data_ = nullptr;  // the block being read: the stream's or the caller's
  std::ptrdiff_t limit_ = 0;            // bytes of data_ that may be read
  std::unique_ptr<std::uint8_t[]> block_;
  bool inputEnded_ = false;
  Reader reader_ = nullptr;
  void* readerUser_ = nullptr;
  std::int64_t passed_ = 0;  // bytes of the input before data_[0]  // a read met the end of the
                             // stream: it is never read again
};
