// An input mode's driver (AUTO, XML, E-Mail, MIME and the first block's detection)
// over the caller's pieces: the driver reads and writes as it does in the program, from
// a stream and to a buffered stream, on a thread of its own that runs only while the
// caller's convert call waits for it. Its reads take the pieces as they come and wait
// for the next one; its output waits until the caller has taken it. So the output is
// the program's, byte for byte, however the input and the output are split, and the
// memory is the driver's own, as in the program, with one block of output beside it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "base/stdout_stream.h"
#include "core/conversion_context.h"
#include "tables/definition_source.h"

namespace yomel {

class ModeConversion {
 public:
  // The context is ready for its driver (its input kind a mode); the listener hears
  // the driver's warnings, on its thread.
  ModeConversion(ConversionContext& context, WarningListener* listener, DefinitionSource* source);
  // A driver still running is given the end of the input and its output is dropped.
  ~ModeConversion();
  ModeConversion(const ModeConversion&) = delete;
  ModeConversion& operator=(const ModeConversion&) = delete;

  struct Result {
    std::size_t read = 0;
    std::size_t written = 0;
    bool outputFull = false;  // output waits for more room
    bool finished = false;    // the driver has ended and all its output is given
    bool failed = false;      // it ended on a fatal error (problem, message)
    Problem problem = Problem::Internal;
    std::string message;
  };
  Result convert(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                 std::size_t outputSize, bool last);
  // Whether the converter is being closed: the driver's last events are nobody's.
  bool closing() const { return abandoned_.load(); }

 private:
  static std::size_t read(void* self, std::uint8_t* to, std::size_t n);
  static void drain(void* self, const std::uint8_t* bytes, std::size_t n);
  // On the driver's thread: hands the turn to the caller and waits for it to come back.
  void pass();
  void work();
  bool give(std::uint8_t* output, std::size_t outputSize, std::size_t& written);

  ConversionContext& context_;
  WarningListener* listener_;
  DefinitionSource* source_;
  std::unique_ptr<StdoutStream> stream_ = std::make_unique<StdoutStream>();
  std::vector<std::uint8_t> queued_;  // flushed output not yet given to the caller
  std::size_t given_ = 0;
  const std::uint8_t* input_ = nullptr;  // the rest of the caller's piece
  std::size_t inputLeft_ = 0;
  bool last_ = false;
  bool ended_ = false;  // the driver has returned or failed
  bool failed_ = false;
  Problem problem_ = Problem::Internal;
  std::string message_;

  std::mutex mutex_;
  std::condition_variable turned_;
  bool driverTurn_ = false;
  std::atomic<bool> abandoned_ = false;
  std::thread thread_;
};

}  // namespace yomel
