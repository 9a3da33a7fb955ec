#include "library/converter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/codec_dispatch.h"
#include "core/input_modes.h"
#include "library/converter_calls.h"
#include "library/input_modes.h"
#include "library/mode_conversion.h"
#include "tables/conversion_table.h"
#include "tables/encoding_names.h"

namespace yomel {

namespace {

// Whether the name would select a definition file that is not there.
bool namesMissingFile(const char* name) {
  if (std::strlen(name) > kMaxEncodingName) return false;
  char canonical[kMaxEncodingName + 1];
  canonicalEncodingName(name, canonical, sizeof canonical);
  return !classifyEncodingName(canonical) && !definitionFileExists(canonical);
}

}  // namespace

Converter::Converter(const char* from, const char* to, const Options& options) : options_(options) {
  installAllInputModes();
  if (!options.threadDefinitions) {
    source_.folder = options.folder.empty() ? YOMEL_DEFINITION_FOLDER : options.folder;
    if (!source_.folder.empty() && source_.folder.back() != '/' && source_.folder.back() != '\\')
      source_.folder += '/';
    for (const auto& [name, text] : options.texts) source_.texts[name] = text;
  }
  if (from == nullptr || to == nullptr) {
    error_ = Error::Argument;
    message_ = "no encoding name given";
    return;
  }
  const char* selecting = from;
  const bool selected = guarded([&] {
    context_.selectInputEncoding(from, options_.names);
    selecting = to;
    context_.selectOutputEncoding(outputEncodingName(to), options_.names);
  });
  if (!selected) {
    // A user's name that selects nothing has been told with the closest name.
    if (error_ == Error::Unreadable && options_.names == NameSource::Input) {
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
    return;
  }
  // The positions of the characters cost a store each: only for offsets and stops.
  context_.tracksSteps = options_.onEvent != nullptr || options_.strict || options_.invalidInput;
  if (options_.invalidInput) {
    context_.reportsInvalidInput = true;
    context_.longInputs = LongInputTables::Never;  // every character decoded to its unit
  }
}

Status Converter::fail(Error error, std::string message) {
  error_ = error;
  message_ = std::move(message);
  return Status::Failed;
}

Status Converter::run(const ConversionInput& input, StdoutStream& output) {
  if (error_ != Error::None) return Status::Failed;
  if (ran_ || pieces_) return fail(Error::Argument, "run takes a converter that has not converted");
  if (options_.strict || options_.invalidInput)
    return fail(Error::Argument, "the strict policy and invalidInput take convert()");
  ran_ = true;
  context_.tracksSteps = options_.onEvent != nullptr && options_.offsets;
  context_.stepStart = nullptr;
  context_.markWritten = options_.markWritten;
  context_.unitFilter = options_.unitFilter;
  context_.sink.writeTo(output);
  running_ = true;
  const bool ok = guarded([&] {
    context_.attachInput(input);
    started_ = true;
    runDriver(context_);
    context_.finishOutput();
  });
  running_ = false;
  finished_ = true;
  return ok ? Status::InputUsed : Status::Failed;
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
  if (running_) {
    if (warning.kind == WarningKind::InvalidCharacter) ++replaced_;
    if (options_.onEvent != nullptr) {
      const auto offset = static_cast<std::uint64_t>(context_.source.offsetOf(context_.stepStart));
      options_.onEvent(Event{warning.kind, warning.unit, offset}, options_.user);
    }
    return;
  }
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
  if (context_.inputKind == Codec::Iso2022Jp && !finishing_) {
    while (context_.source.blockEnd() - character >= 3 && character[0] == kEscape) character += 3;
  }
  const std::uint64_t offset =
      consumedAtRun_ + static_cast<std::size_t>(character - runBegin_) - before;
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

}  // namespace yomel
