/*
 * Serves input bytes from the caller's memory or, a block at a time, from a stream or reader
 * callback. Reads below limit_ are served from data_; at the limit the slow paths call refill,
 * which replaces the block, while peekAhead keeps the unread tail and fills up behind it. Both add
 * the bytes they discard to passed_, so that offsets count from the start of the input.
 */
#include "core/byte_source.h"

#include <algorithm>
#include <cstring>

#include "base/fatal.h"

void ByteSource::resetSource() { attachFile(nullptr, false); }

void ByteSource::attachMemory(const std::uint8_t* data, std::size_t size) {
  fromMemory = true;
  position = 0;
  data_ = data;
  limit_ = static_cast<std::ptrdiff_t>(size);
  passed_ = 0;
}

void ByteSource::attachReader(Reader read, void* user) {
  // This must come first: attachFile clears reader_ as well as the position and end state.
  attachFile(nullptr, false);
  reader_ = read;
  readerUser_ = user;
}

std::size_t ByteSource::readInput(std::uint8_t* to, std::size_t n) {
  if (reader_ != nullptr) return reader_(readerUser_, to, n);
  const std::size_t got = std::fread(to, 1, n, file);
  if (std::ferror(file)) fatalSystemError("INPUT_FILE");
  return got;
}

void ByteSource::attachFile(std::FILE* stream, bool owns) {
  reader_ = nullptr;
  readerUser_ = nullptr;
  fromMemory = false;
  file = stream;
  ownsFile = owns;
  position = 0;
  count = 0;
  data_ = nullptr;
  limit_ = 0;
  inputEnded_ = false;
  passed_ = 0;
}

int ByteSource::peekByteSlow() {
  // Memory is never refilled, since refill would point data_ at the source's own block.
  if (fromMemory || count < 0 || !attached()) return -1;
  if (refill() < 0) return -1;
  return data_[position];
}

int ByteSource::nextByteSlow() {
  const int b = peekByteSlow();
  if (b >= 0) ++position;
  return b;
}

std::ptrdiff_t ByteSource::refill() {
  if (!block_) block_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
  // The whole old block counts as passed: after a full first block, passed_ becomes 65536 as
  // position returns to 0, and offset() is unchanged.
  if (data_ != nullptr) passed_ += limit_;
  position = 0;
  data_ = block_.get();
  // A read that stopped short met the end of the input, and that end is final: a
  // terminal reports it once per Ctrl-D, and another read would wait for more text.
  std::size_t n = 0;
  if (!inputEnded_) {
    n = readInput(block_.get(), kBlockSize);
    // An input of exactly 65536 bytes fills the block, so its end shows only when the next read
    // gives 0.
    inputEnded_ = n < static_cast<std::size_t>(kBlockSize);
  }
  if (n == 0) {
    count = -1;
    limit_ = 0;
    return -1;
  }
  count = static_cast<std::ptrdiff_t>(n);
  limit_ = count;
  return count;
}

std::span<const std::uint8_t> ByteSource::peekBlock() {
  if (!fromMemory && position >= limit_) {
    if (count < 0 || !attached() || refill() < 0) return {};
  }
  const std::ptrdiff_t n = std::min(limit_ - position, kWindowSize);
  if (n <= 0) return {};
  return {data_ + position, static_cast<std::size_t>(n)};
}

std::span<const std::uint8_t> ByteSource::peekAhead(std::size_t n) {
  n = std::min(n, static_cast<std::size_t>(kBlockSize));
  const auto unread = [&] {
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(limit_ - position, 0));
  };
  if (!fromMemory && attached() && unread() < n && !inputEnded_) {
    if (!block_) block_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
    const std::size_t kept = unread();
    // The ranges may overlap, hence memmove. With 65536 bytes held and position 65000, 536 bytes
    // move to the front and 65000 are read after them.
    if (kept > 0 && data_ + position != block_.get())
      std::memmove(block_.get(), data_ + position, kept);
    if (data_ != nullptr) passed_ += position;
    data_ = block_.get();
    position = 0;
    limit_ = static_cast<std::ptrdiff_t>(kept);
    const std::size_t wanted = static_cast<std::size_t>(kBlockSize) - kept;
    const std::size_t got = readInput(block_.get() + kept, wanted);
    inputEnded_ = got < wanted;
    limit_ += static_cast<std::ptrdiff_t>(got);
    // The end is marked only when nothing was kept and nothing read.
    count = limit_ > 0 ? limit_ : -1;
  }
  return {data_ + position, std::min(n, unread())};
}

void ByteSource::closeOwnedFile() {
  if (ownsFile && file != nullptr) std::fclose(file);
  file = nullptr;
  ownsFile = false;
}
