#include "library/converter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/codec_dispatch.h"
#include "library/call_scope.h"
#include "library/input_modes.h"
#include "tables/conversion_table.h"
#include "tables/encoding_names.h"

namespace yomel {

namespace {

// Input converted in one go, at most: the staged output stays within a few times this.
constexpr std::size_t kChunk = std::size_t{1} << 16;
// Bytes of a new piece joined to the start of a cut character at a time.
constexpr std::size_t kJoin = 64;

// Thrown from the warning listener when the strict policy stops the conversion.
struct StrictStop {};

Error errorOf(Problem problem) {
  switch (problem) {
    case Problem::Internal:
      return Error::Internal;
    case Problem::Name:
      return Error::Name;
    case Problem::Definition:
      return Error::Definition;
    case Problem::Unreadable:
      return Error::Unreadable;
    case Problem::Input:
      return Error::Input;
    case Problem::Memory:
      return Error::Memory;
  }
  return Error::Internal;
}

bool hasCodec(EncodingKind kind) { return kind.codec().has_value(); }

// Whether the name would select a definition file that is not there.
bool namesMissingFile(const char* name) {
  if (std::strlen(name) > kMaxEncodingName) return false;
  char canonical[kMaxEncodingName + 1];
  canonicalEncodingName(name, canonical, sizeof canonical);
  return !classifyEncodingName(canonical) && !definitionFileExists(canonical);
}

}  // namespace

template <class Step>
bool Converter::guarded(Step&& step) {
  ProblemCapture capture;
  const CallScope scope(this, &capture, &source_);
  try {
    step();
    return true;
  } catch (const RunEnded&) {
    error_ = errorOf(capture.problem);
    message_ = capture.message.empty() ? "conversion failed" : capture.message;
  } catch (const std::bad_alloc&) {
    error_ = Error::Memory;
    message_ = "out of memory";
  }
  return false;
}

Converter::Converter(const char* from, const char* to, const Options& options) : options_(options) {
  installAllInputModes();
  source_.folder = options.folder.empty() ? YOMEL_DEFINITION_FOLDER : options.folder;
  if (!source_.folder.empty() && source_.folder.back() != '/' && source_.folder.back() != '\\')
    source_.folder += '/';
  for (const auto& [name, text] : options.texts) source_.texts[name] = text;
  if (from == nullptr || to == nullptr) {
    error_ = Error::Argument;
    message_ = "no encoding name given";
    return;
  }
  const char* selecting = from;
  const bool selected = guarded([&] {
    context_.selectInputEncoding(from);
    selecting = to;
    context_.selectOutputEncoding(outputEncodingName(to));
  });
  if (!selected) {
    if (error_ == Error::Unreadable) {
      const CallScope scope(nullptr, nullptr, &source_);
      if (namesMissingFile(selecting)) {
        error_ = Error::Name;
        message_ = "unknown encoding " + shownText(selecting) + " (" + message_ + ")";
      }
    }
    return;
  }
  context_.suppressLeadingBom = true;
  if (!hasCodec(context_.inputKind)) {
    if (options_.strict || options_.invalidInput) {
      error_ = Error::Argument;
      message_ = "Error: " + shownText(from) +
                 " is an input mode: the strict policy and the report of invalid input take "
                 "an encoding";
      return;
    }
    guarded([&] {
      mode_ =
          std::make_unique<ModeConversion>(context_, static_cast<WarningListener*>(this), &source_);
    });
    return;
  }
  // The positions of the characters cost a store each: only for offsets and stops.
  context_.tracksSteps = options_.onEvent != nullptr || options_.strict || options_.invalidInput;
  if (options_.invalidInput) {
    context_.reportsInvalidInput = true;
    context_.longInputs = LongInputTables::Never;  // every character decoded to its unit
  }
  guarded([&] { context_.sink.collectInMemory(kChunk); });
}

Converter::~Converter() = default;

void Converter::told(const char* message) {
  if (quiet_ || options_.onEvent == nullptr || (mode_ != nullptr && mode_->closing())) return;
  std::string text(message);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const auto offset = static_cast<std::uint64_t>(context_.source.offsetOf(nullptr));
  options_.onEvent(Event{WarningKind::Message, 0, offset, text.c_str()}, options_.user);
}

void Converter::heard(const Warning& warning) {
  if (mode_ != nullptr) {
    // The mode's own conversions, the nested ones of encoded words among them.
    if (mode_->closing()) return;
    if (warning.kind == WarningKind::InvalidCharacter) ++replaced_;
    const auto offset = static_cast<std::uint64_t>(context_.source.offsetOf(nullptr));
    if (options_.onEvent != nullptr)
      options_.onEvent(Event{warning.kind, warning.unit, offset}, options_.user);
    return;
  }
  if (quiet_) return;
  const std::uint8_t* step = context_.stepStart;
  // A character beyond U+FFFF that the output lacks is refused at its low surrogate;
  // from UTF-16 input it began two bytes before, at its high one (in an earlier piece,
  // where the pieces cut the pair: then a strict stop comes at the low one).
  const bool utf16 = context_.inputKind == Codec::Utf16Be || context_.inputKind == Codec::Utf16Le;
  const bool pair = warning.kind == WarningKind::InvalidCharacter && warning.unit > 0xFFFF && utf16;
  const bool inRun = pair && step - runBegin_ >= 2;
  if (inRun) step -= 2;
  const std::size_t before = pair && !inRun ? 2 : 0;  // the bytes of the earlier piece
  const auto within = static_cast<std::size_t>(step - runBegin_);
  // The character of an ISO-2022-JP step comes after the escape sequences that the
  // step reads first: the offset is its own, however the pieces cut the escapes.
  const std::uint8_t* character = step;
  if (context_.inputKind == Codec::Iso2022Jp) {
    while (context_.source.blockEnd() - character >= 3 && character[0] == kEscape) character += 3;
  }
  const std::uint64_t offset = consumed_ + static_cast<std::size_t>(character - runBegin_) - before;
  if (warning.kind == WarningKind::InvalidInput) {
    const bool passing = letThrough_ && firstAtStop_ && offset == stoppedAt_;
    if (options_.strict && !passing) {
      stopAt_ = within;
      stoppedAt_ = offset;
      throw StrictStop{};
    }
    if (passing) firstAtStop_ = false;
    invalidInputSeen_ = true;
    invalidInputAt_ = offset;
    ++replaced_;
    return;
  }
  const bool invalid = warning.kind == WarningKind::InvalidCharacter;
  // The unit that invalid input decodes to, which the output lacks: counted once, and
  // let through where the input's stop was.
  if (invalid && invalidInputSeen_ && offset == invalidInputAt_) {
    if (options_.onEvent != nullptr)
      options_.onEvent(Event{warning.kind, warning.unit, offset}, options_.user);
    return;
  }
  // The character stopped at goes on replaced (a character beyond U+FFFF as one),
  // reported at the stop.
  const bool passing = invalid && letThrough_ && offset == stoppedAt_;
  if (passing && firstAtStop_) {
    firstAtStop_ = false;
    ++replaced_;
    return;
  }
  if (options_.onEvent != nullptr)
    options_.onEvent(Event{warning.kind, warning.unit, offset}, options_.user);
  if (!invalid) return;
  if (options_.strict && !passing) {
    stopAt_ = within;
    stoppedAt_ = offset;
    throw StrictStop{};
  }
  ++replaced_;
}

void Converter::runUnchecked(const std::uint8_t* data, std::size_t size, bool moreFollows) {
  runBegin_ = data;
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
    bool converted = true;
    bool done = false;
    if (!held_.empty()) {
      // The cut character with the first bytes of this piece.
      const std::size_t old = held_.size();
      const std::size_t k = std::min(inputSize - read, kJoin);
      held_.insert(held_.end(), input + read, input + read + k);
      const bool more = !(last && read + k == inputSize);
      const bool ok = guarded([&] { converted = run(held_.data(), held_.size(), more); });
      if (!ok) return Status::Failed;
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
        if (!ok) return Status::Failed;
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
      if (!started_ && !guarded([&] { runUnchecked(&kNothing, 0, false); })) return Status::Failed;
      if (!guarded([&] { context_.finishOutput(); })) return Status::Failed;
      finished_ = true;
    }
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
