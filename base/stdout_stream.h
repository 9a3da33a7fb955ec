// Standard output, buffered in the program: bytes are collected in a large block
// and written with one system call per block. Write failures are detected.
#pragma once

#include <cstddef>
#include <cstdint>

class StdoutStream {
 public:
  static constexpr std::size_t kCapacity = 1 << 16;

  void put(std::uint8_t byte) {
    if (used_ == kCapacity) flush();
    buffer_[used_++] = byte;
  }

  // Writes the collected bytes; a failed write reports "OUTPUT_FILE" and ends the
  // run with status 2.
  void flush();

  // The collected bytes are dropped from now on (the fuzzing build writes nothing).
  void setDiscard(bool discard) { discard_ = discard; }

  // Flushes hand the collected bytes to drain(user, bytes, n) instead of writing
  // standard output: a stream of the library's own, read by its caller.
  using Drain = void (*)(void* user, const std::uint8_t* bytes, std::size_t n);
  void drainTo(Drain drain, void* user) {
    drain_ = drain;
    drainUser_ = user;
  }

  std::size_t pending() const { return used_; }

  // Takes back the last byte put, which is still in the buffer (a put flushes before
  // it stores, never after).
  void unput() { --used_; }

  // Whether a write has failed since the start or the last restart.
  bool failed() const { return failed_; }

  // Drops the collected bytes and forgets a failed write, for a program that goes on
  // to write another output after one has failed.
  void restart() {
    used_ = 0;
    failed_ = false;
  }

  // Direct access to the free part of the buffer, for the conversion loop: bytes
  // written below end() count once setCursor has been called past them.
  std::uint8_t* cursor() { return buffer_ + used_; }
  std::uint8_t* end() { return buffer_ + kCapacity; }
  void setCursor(std::uint8_t* p) { used_ = static_cast<std::size_t>(p - buffer_); }

 private:
  std::uint8_t buffer_[kCapacity] = {};
  std::size_t used_ = 0;
  bool discard_ = false;
  bool failed_ = false;
  Drain drain_ = nullptr;
  void* drainUser_ = nullptr;
};

// The process's one standard output stream, set up before the program starts.
extern StdoutStream theStandardOutput;
inline StdoutStream& standardOutput() { return theStandardOutput; }
