// The converter over the caller's pieces and buffers: convert() and the iconv
// interface's steps, and an input mode's driver on a thread of its own. Apart from
// the rest of the converter, so that a program that only runs whole conversions
// (Converter::run) links no thread.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "library/converter.h"
#include "library/converter_calls.h"
#include "library/mode_conversion.h"
#include "tables/conversion_table.h"

namespace yomel {

namespace {

// Input converted in one go, at most: the staged output stays within a few times this.
constexpr std::size_t kChunk = std::size_t{1} << 16;
// Bytes of a new piece joined to the start of a cut character at a time.
constexpr std::size_t kJoin = 64;
// The least room in the caller's buffer that the output is written into directly.
constexpr std::size_t kDirectRoom = std::size_t{1} << 14;

void deleteMode(ModeConversion* mode) { delete mode; }

}  // namespace

bool Converter::startPieces() {
  if (pieces_) return true;
  pieces_ = true;
  if (ran_) {
    fail(Error::Argument, "convert after run");
    return false;
  }
  if (hasCodec(context_.inputKind)) return guarded([&] { context_.sink.collectInMemory(kChunk); });
  return guarded([&] {
    mode_ = ModePointer(
        new ModeConversion(context_, static_cast<WarningListener*>(this),
                           options_.threadDefinitions ? definitionSource() : definitions_),
        deleteMode);
  });
}

void Converter::runUnchecked(const std::uint8_t* data, std::size_t size, bool moreFollows) {
  runBegin_ = data;
  consumedAtRun_ = consumed_;
  context_.stepStart = data;
  context_.source.attachMemory(data, size);
  context_.moreInputFollows = moreFollows;
  if (!started_) {
    // UTF-16 input takes its byte order from a mark: the first two bytes decide.
    if (context_.inputByteOrderFromMark) {
      if (size < 2 && moreFollows) return;
      context_.takeByteOrderFromMark({data, size});
    }
    context_.writeByteOrderMark();
    started_ = true;
  }
  context_.convertRemainingUnits();
}

bool Converter::run(const std::uint8_t* data, std::size_t size, bool moreFollows) {
  if (!options_.strict) {
    runUnchecked(data, size, moreFollows);
    return true;
  }
  // What a strict stop undoes: the state before this memory was run.
  const ConversionContext& c = context_;
  const auto decodeMode = c.decodeMode;
  const auto encodeMode = c.encodeMode;
  const Unit decodePending = c.decodePending;
  const Unit encodePending = c.encodePending;
  const Unit* const decodeRest = c.decodeRest;
  const bool suppress = c.suppressLeadingBom;
  const std::size_t staged = c.sink.length;
  const bool started = started_;
  try {
    runUnchecked(data, size, moreFollows);
    return true;
  } catch (const StrictStop&) {
  }
  // Converted again up to the character stopped at, a character boundary; its events
  // were heard the first time.
  context_.decodeMode = decodeMode;
  context_.encodeMode = encodeMode;
  context_.decodePending = decodePending;
  context_.encodePending = encodePending;
  context_.decodeRest = decodeRest;
  context_.suppressLeadingBom = suppress;
  context_.sink.length = staged;
  started_ = started;
  quiet_ = true;
  runUnchecked(data, stopAt_, true);
  quiet_ = false;
  return false;
}

std::size_t Converter::skip(const std::uint8_t* p, std::size_t n) {
  const std::size_t old = held_.size();
  std::vector<std::uint8_t> bytes = held_;
  bytes.insert(bytes.end(), p, p + std::min<std::size_t>(n, kJoin));
  std::size_t length = 0;
  quiet_ = true;
  const bool ok = guarded([&] {
    const std::optional<Codec> codec = context_.inputKind.codec();
    if (!codec) return;
    withCodec(*codec, [&]<Codec In>() {
      if (!CodecOf<In>::hasWholeCharacter(bytes.data(), bytes.size(), context_.decodeMode)) return;
      context_.source.attachMemory(bytes.data(), bytes.size());
      Unit unit = 0;
      if (decodeWithContext<In>(context_, unit) == Decoded::End) return;
      // the units owed for the character go with it
      context_.decodePending = 0;
      context_.decodeRest = nullptr;
      length = static_cast<std::size_t>(context_.source.position);
    });
  });
  quiet_ = false;
  if (!ok || length <= old) return 0;
  consumed_ += length;
  held_.clear();
  clearStop();
  return length - old;
}

Status Converter::convert(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                          std::size_t outputSize, bool last, Progress& progress) {
  progress = {};
  if (error_ != Error::None) return Status::Failed;
  if ((input == nullptr && inputSize != 0) || (output == nullptr && outputSize != 0)) {
    error_ = Error::Argument;
    message_ = "a null buffer with a size";
    return Status::Failed;
  }
  if (finished_ && inputSize != 0) {
    error_ = Error::Argument;
    message_ = "input after the last piece";
    return Status::Failed;
  }
  if (!startPieces()) return Status::Failed;
  if (mode_ != nullptr) return convertMode(input, inputSize, output, outputSize, last, progress);
  const std::size_t replacedBefore = replaced_;
  std::size_t read = 0;
  std::size_t written = 0;
  Status status = Status::InputUsed;
  ByteSink& sink = context_.sink;
  for (;;) {
    const std::size_t n = std::min(sink.length - drained_, outputSize - written);
    if (n > 0) std::memcpy(output + written, sink.data() + drained_, n);
    drained_ += n;
    written += n;
    if (drained_ < sink.length) {
      status = Status::OutputFull;
      break;
    }
    sink.length = 0;
    drained_ = 0;
    if (stopped_) {
      stopped_ = false;
      letThrough_ = true;
      firstAtStop_ = true;
      status = Status::Stopped;
      break;
    }
    if (finished_ || (read == inputSize && !last)) break;
    // The output goes straight into the caller's buffer while it has room; only what
    // does not fit is staged. A strict stop takes back staged output, so it stages all.
    const bool direct = !options_.strict && outputSize - written >= kDirectRoom;
    if (direct) sink.writeInto(output + written, outputSize - written);
    // One step: the cut character with the start of the piece, a chunk of the piece,
    // or the end of the output; false when it failed.
    const bool stepped = [&] {
      bool converted = true;
      bool done = false;
      if (!held_.empty()) {
        // The cut character with the first bytes of this piece.
        const std::size_t old = held_.size();
        const std::size_t k = std::min(inputSize - read, kJoin);
        held_.insert(held_.end(), input + read, input + read + k);
        const bool more = !(last && read + k == inputSize);
        const bool ok = guarded([&] { converted = run(held_.data(), held_.size(), more); });
        if (!ok) return false;
        const auto used = static_cast<std::size_t>(context_.source.position);
        consumed_ += used;
        if (used >= old) {
          read += used - old;
          held_.clear();
        } else {
          held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(used));
          read += k;
        }
      } else if (read < inputSize) {
        std::size_t chunk = std::min(inputSize - read, kChunk);
        for (;;) {
          const bool more = !(last && read + chunk == inputSize);
          const bool ok = guarded([&] { converted = run(input + read, chunk, more); });
          if (!ok) return false;
          const auto used = static_cast<std::size_t>(context_.source.position);
          consumed_ += used;
          if (converted && more && used < chunk && read + chunk == inputSize) {
            held_.assign(input + read + used, input + read + chunk);  // the cut character
            read += chunk;
          } else if (used == 0 && converted && more && chunk < inputSize - read) {
            chunk = inputSize - read;  // a step longer than a chunk (escape sequences)
            continue;
          } else {
            read += used;
          }
          break;
        }
      } else {
        done = true;
      }
      if (!converted) stopped_ = true;
      if (done) {
        // An empty input still starts the output (the byte-order mark of UTF-16).
        static constexpr std::uint8_t kNothing = 0;
        if (!started_ && !guarded([&] { runUnchecked(&kNothing, 0, false); })) return false;
        finishing_ = true;
        const bool finished = guarded([&] { context_.finishOutput(); });
        finishing_ = false;
        if (!finished) return false;
        finished_ = true;
      }
      return true;
    }();
    if (direct) written += sink.endWriteInto();
    if (!stepped) return Status::Failed;
  }
  progress.read = read;
  progress.written = written;
  progress.replaced = replaced_ - replacedBefore;
  return status;
}

Status Converter::convertMode(const std::uint8_t* input, std::size_t inputSize,
                              std::uint8_t* output, std::size_t outputSize, bool last,
                              Progress& progress) {
  const std::size_t replacedBefore = replaced_;
  const ModeConversion::Result result = mode_->convert(input, inputSize, output, outputSize, last);
  progress.read = result.read;
  progress.written = result.written;
  progress.replaced = replaced_ - replacedBefore;
  if (result.outputFull) return Status::OutputFull;
  if (!result.finished) return Status::InputUsed;
  finished_ = true;
  // A driver that ends before the input does leaves the rest unread, as in the program.
  if (!result.failed) {
    progress.read = inputSize;
    return Status::InputUsed;
  }
  error_ = errorOf(result.problem);
  message_ = result.message;
  return Status::Failed;
}

}  // namespace yomel
