// The C interface of include/yomel.h over yomel::Converter. No exception leaves it.
#include <new>
#include <string>

#include "library/converter.h"
#include "yomel.h"

namespace {
// The C callback behind the C++ one, with its data.
struct CallbackData {
  yomel_event_callback callback;
  void* user;
};
void forwardEvent(const yomel::Event& event, void* data);

// The returned options hold the address of events, not a copy of it, so events must stay in place
// for as long as a converter uses them. With a null callback, onEvent and user stay as they came.
yomel::Options withCallback(yomel::Options options, CallbackData* events) {
  if (events->callback != nullptr) {
    options.onEvent = forwardEvent;
    options.user = events;
  }
  return options;
}
}  // namespace

struct yomel_options {
  yomel::Options options;  // without a callback: that is kept in events
  // yomel_open copies this pair into each converter, so the addresses handed to the converter
  // never point into the options.
  CallbackData events{nullptr, nullptr};
};

// The converter keeps its own copy of the callback, so that the options may go.
struct yomel_converter {
  // Must stay declared before converter: members are initialised in declaration order, and the
  // converter's initialiser reads events.callback and keeps the address of events. That address
  // also ties the object to its place in memory, so it must not be copied or moved once built.
  CallbackData events;
  yomel::Converter converter;
  // Null options stand for default options without a callback.
  yomel_converter(const char* from, const char* to, const yomel_options* options)
      : events(options != nullptr ? options->events : CallbackData{nullptr, nullptr}),
        converter(from, to,
                  withCallback(options != nullptr ? options->options : yomel::Options{}, &events)) {
  }
};

namespace {
// data is the CallbackData that withCallback put in options.user. That happens only for a callback
// that is not null, so target->callback is called without a test. The yomel_event lives on this
// stack frame, so the callback may use the pointer only until it returns.
void forwardEvent(const yomel::Event& event, void* data) {
  const auto* target = static_cast<const CallbackData*>(data);
  yomel_event out{};
  // A kind other than InvalidCharacter and Message is reported as YOMEL_EVENT_JIS_X0208_1978, so a
  // kind added to WarningKind needs its own case here.
  out.kind = event.kind == yomel::WarningKind::InvalidCharacter ? YOMEL_EVENT_INVALID_CHARACTER
             : event.kind == yomel::WarningKind::Message        ? YOMEL_EVENT_MESSAGE
                                                                : YOMEL_EVENT_JIS_X0208_1978;
  out.message = event.message;
  out.character = event.unit;
  out.offset = event.offset;
  target->callback(&out, target->user);
}

// The switch has no default label, which lets a compiler report an enumerator that has no case.
// Internal, and a value outside the enumeration, reach the return at the end.
yomel_error errorCode(yomel::Error error) {
  switch (error) {
    case yomel::Error::None:
      return YOMEL_ERROR_NONE;
    case yomel::Error::Name:
      return YOMEL_ERROR_NAME;
    case yomel::Error::Definition:
      return YOMEL_ERROR_DEFINITION;
    case yomel::Error::Unreadable:
      return YOMEL_ERROR_UNREADABLE;
    case yomel::Error::Input:
      return YOMEL_ERROR_INPUT;
    case yomel::Error::Memory:
      return YOMEL_ERROR_MEMORY;
    case yomel::Error::Argument:
      return YOMEL_ERROR_ARGUMENT;
    case yomel::Error::Internal:
      break;
  }
  return YOMEL_ERROR_INTERNAL;
}

yomel_status statusCode(yomel::Status status) {
  switch (status) {
    case yomel::Status::InputUsed:
      return YOMEL_INPUT_USED;
    case yomel::Status::OutputFull:
      return YOMEL_OUTPUT_FULL;
    case yomel::Status::Stopped:
      return YOMEL_STOPPED;
    case yomel::Status::Failed:
      break;
  }
  return YOMEL_FAILED;
}
}  // namespace

extern "C" {

const char* yomel_version(void) { return YOMEL_VERSION; }

// Running out of memory for the object gives a null pointer instead of an exception, which could
// not cross the C boundary.
yomel_options* yomel_options_new(void) { return new (std::nothrow) yomel_options; }

void yomel_options_free(yomel_options* options) { delete options; }

int yomel_options_set_folder(yomel_options* options, const char* folder) {
  if (options == nullptr || folder == nullptr) return -1;
  try {
    options->options.folder = folder;
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

// Null text is accepted only with length 0. Names are not compared with those already added, so
// adding one twice leaves two entries.
int yomel_options_add_definition(yomel_options* options, const char* name, const char* text,
                                 size_t length) {
  if (options == nullptr || name == nullptr || (text == nullptr && length != 0)) return -1;
  try {
    // A std::string must not be built from a null pointer, hence the "" for an empty definition.
    // The explicit length keeps NUL bytes inside the text.
    options->options.texts.emplace_back(name, std::string(text == nullptr ? "" : text, length));
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

// Affects converters opened afterwards; one already open goes on with the pair it copied.
void yomel_options_set_events(yomel_options* options, yomel_event_callback callback, void* user) {
  if (options != nullptr) options->events = {callback, user};
}

void yomel_options_set_strict(yomel_options* options, int strict) {
  if (options != nullptr) options->options.strict = strict != 0;
}

// Running out of memory gives a null pointer, which the functions below accept as a converter.
yomel_converter* yomel_open(const char* from, const char* to, const yomel_options* options) {
  try {
    return new yomel_converter(from, to, options);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void yomel_close(yomel_converter* converter) { delete converter; }

yomel_status yomel_convert(yomel_converter* converter, const void* input, size_t input_size,
                           void* output, size_t output_size, int last, yomel_progress* progress) {
  yomel::Progress done;
  yomel_status status = YOMEL_FAILED;
  if (converter != nullptr) {
    status = statusCode(converter->converter.convert(static_cast<const std::uint8_t*>(input),
                                                     input_size, static_cast<std::uint8_t*>(output),
                                                     output_size, last != 0, done));
  }
  // Progress is filled in whatever the status, failure included.
  if (progress != nullptr) *progress = {done.read, done.written, done.replaced};
  return status;
}

yomel_error yomel_error_code(const yomel_converter* converter) {
  return converter == nullptr ? YOMEL_ERROR_ARGUMENT : errorCode(converter->converter.error());
}

const char* yomel_message(const yomel_converter* converter) {
  return converter == nullptr ? "no converter" : converter->converter.message().c_str();
}

}  // extern "C"
