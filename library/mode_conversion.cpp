/*
 * Runs a driver and the caller's convert() as two threads that take strict turns, the turn being
 * driverTurn_ under mutex_. convert() lends the piece and wakes the driver; read() and drain()
 * hand the turn back when the piece is used up or output is queued. The input, queue and result
 * fields are touched only by the side that has the turn, so they need no lock of their own.
 */
#include "library/mode_conversion.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/input_modes.h"
#include "library/call_scope.h"

namespace yomel {

ModeConversion::ModeConversion(ConversionContext& context, WarningListener* listener,
                               DefinitionSource* source)
    : context_(context), listener_(listener), source_(source) {
  context_.source.attachReader(read, this);
  stream_->drainTo(drain, this);
  context_.sink.writeTo(*stream_);
}

ModeConversion::~ModeConversion() {
  // Not joinable means the driver never started or convert() has already joined it.
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    // Set before the driver wakes in pass(): read() then returns short and drain() drops its
    // bytes, so neither waits again and the join can end.
    abandoned_ = true;
    driverTurn_ = true;
  }
  turned_.notify_all();
  thread_.join();
}

std::size_t ModeConversion::read(void* self, std::uint8_t* to, std::size_t n) {
  auto& m = *static_cast<ModeConversion*>(self);
  std::size_t got = 0;
  // With n 10 and a piece of 4, 4 bytes are copied and the turn passes; the next piece fills the
  // other 6.
  for (;;) {
    if (m.abandoned_) return got;  // the end: the driver finishes on what it holds
    const std::size_t k = std::min(n - got, m.inputLeft_);
    if (k > 0) std::memcpy(to + got, m.input_, k);
    m.input_ += k;
    m.inputLeft_ -= k;
    got += k;
    // A stream gives fewer bytes than asked for only at its end.
    if (got == n || (m.last_ && m.inputLeft_ == 0)) return got;
    m.pass();
  }
}

void ModeConversion::drain(void* self, const std::uint8_t* bytes, std::size_t n) {
  auto& m = *static_cast<ModeConversion*>(self);
  if (m.abandoned_) return;
  m.queued_.insert(m.queued_.end(), bytes, bytes + n);
  m.pass();
}

void ModeConversion::pass() {
  std::unique_lock lock(mutex_);
  driverTurn_ = false;
  turned_.notify_all();
  turned_.wait(lock, [&] { return driverTurn_; });
}

void ModeConversion::work() {
  ProblemCapture capture;
  const CallScope scope(listener_, &capture, source_);
  try {
    runDriver(context_);
    context_.finishOutput();
  } catch (const RunEnded&) {
    failed_ = true;
    problem_ = capture.problem;
    message_ = capture.message.empty() ? "conversion failed" : capture.message;
  } catch (const std::bad_alloc&) {
    failed_ = true;
    problem_ = Problem::Memory;
    message_ = "out of memory";
  }
  // What was written before a fatal end is output, as the program's partial output.
  try {
    // The flush may pass the turn through drain(), so ended_ is set only after it.
    stream_->flush();
  } catch (const std::bad_alloc&) {
    failed_ = true;
    problem_ = Problem::Memory;
    message_ = "out of memory";
  }
  const std::lock_guard lock(mutex_);
  ended_ = true;
  driverTurn_ = false;
  turned_.notify_all();
}

bool ModeConversion::give(std::uint8_t* output, std::size_t outputSize, std::size_t& written) {
  const std::size_t n = std::min(queued_.size() - given_, outputSize - written);
  if (n > 0) std::memcpy(output + written, queued_.data() + given_, n);
  given_ += n;
  written += n;
  // With 10 bytes queued and room for 4, given_ becomes 4 and the next call goes on from there.
  if (given_ < queued_.size()) return false;
  queued_.clear();
  given_ = 0;
  return true;
}

ModeConversion::Result ModeConversion::convert(const std::uint8_t* input, std::size_t inputSize,
                                               std::uint8_t* output, std::size_t outputSize,
                                               bool last) {
  Result result;
  input_ = input;
  inputLeft_ = inputSize;
  last_ = last;
  // First what waits from the last call; then the driver runs until it waits for
  // input once this piece is used up, or for its output to be taken.
  for (bool resumed = false;; resumed = true) {
    if (resumed) {
      std::unique_lock lock(mutex_);
      // Set before the wait, whose condition would otherwise hold at once.
      driverTurn_ = true;
      if (!thread_.joinable()) {
        thread_ = std::thread([this] { work(); });
      } else {
        turned_.notify_all();
      }
      turned_.wait(lock, [&] { return !driverTurn_; });
    }
    result.read = inputSize - inputLeft_;
    if (!give(output, outputSize, result.written)) {
      result.outputFull = true;
      return result;
    }
    // ended_ stays set, so a later call returns here in its first round and starts no second
    // thread.
    if (ended_) {
      if (thread_.joinable()) thread_.join();
      result.finished = true;
      result.failed = failed_;
      result.problem = problem_;
      result.message = message_;
      return result;
    }
    if (resumed && inputLeft_ == 0 && !last_) return result;
  }
}

}  // namespace yomel
