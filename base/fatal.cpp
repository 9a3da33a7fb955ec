/*
 * Ends a run by throwing its status up the stack, and sends fatal messages and warnings either to
 * a receiver set on the calling thread or to standard error. A fatal message is stored in the
 * thread's ProblemCapture or printed before exitRun throws; a warning goes to the thread's
 * WarningListener or is printed, and control returns to the caller. Both receivers sit in
 * thread-local pointers, null at first, so setting one leaves other threads unaffected.
 */
#include "base/fatal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/stdout_stream.h"

void exitRun(int status) { throw RunEnded{status}; }

void endProcess(int status) {
  try {
    standardOutput().flush();
  } catch (const RunEnded& end) {  // the flush failed and reported it
    status = end.status;
  }
  std::fflush(stderr);
  std::exit(status);
}

namespace yomel {

WarningListener*& warningListener() {
  // Returned by reference, so a caller installs or removes a listener by assigning to the result.
  thread_local WarningListener* listener = nullptr;
  return listener;
}

void reportWarning(const Warning& warning) {
  if (WarningListener* listener = warningListener()) {
    listener->heard(warning);
    return;
  }
  printWarning(warning);
}

void printWarning(const Warning& warning) {
  switch (warning.kind) {
    case WarningKind::InvalidCharacter:
      if (warning.unit > 0xFFFF)  // a character beyond U+FFFF, its pair refused whole
        std::fprintf(stderr, "Warning: Invalid Character (U+%04X)\n", warning.unit);
      else
        std::fprintf(stderr, "Warning: Invalid Character (UTF-16=0x%04x)\n", warning.unit);
      return;
    case WarningKind::Jis1978:
      std::fputs("Warning: JIS X 0208-1978 detected\n", stderr);
      return;
    case WarningKind::InvalidInput:  // never raised without a listener
    case WarningKind::Message:       // told, never reported
      return;
  }
}

namespace {

std::string formatted(const char* format, va_list args) {
  // Measuring the length uses up a va_list, so it runs on a copy and args stays fresh for the
  // second pass.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative length, a formatting error, gives an empty message.
  std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  return message;
}

}  // namespace

ProblemCapture*& problemCapture() {
  thread_local ProblemCapture* capture = nullptr;
  return capture;
}

void writeProblem(Problem problem, const char* format, va_list args) {
  if (ProblemCapture* capture = problemCapture()) {
    std::string message = formatted(format, args);
    // One final line feed is dropped from a captured message; the printed form keeps it.
    if (!message.empty() && message.back() == '\n') message.pop_back();
    capture->message = std::move(message);
    capture->problem = problem;
  } else {
    std::vfprintf(stderr, format, args);
  }
}

void fatalProblem(Problem problem, const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeProblem(problem, format, args);
  va_end(args);
  // exitRun throws, so va_end has to come before it.
  exitRun(2);
}

}  // namespace yomel

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  yomel::writeProblem(yomel::Problem::Internal, format, args);
  va_end(args);
  exitRun(2);
}

void fatalSystemError(const char* what) {
  // Saved first, because building the strings below may change errno.
  const int error = errno;
  const std::string shown = shownText(what);
  if (yomel::ProblemCapture* capture = yomel::problemCapture()) {
    capture->message = shown + ": " + std::strerror(error);
    capture->problem = yomel::Problem::Unreadable;
    exitRun(2);
  }
  // perror takes its reason from errno, so the saved value is put back.
  errno = error;
  std::perror(shown.c_str());
  exitRun(2);
}

void yomel::WarningListener::told(const char* message) { std::fputs(message, stderr); }

void warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (yomel::WarningListener* listener = yomel::warningListener()) {
    const std::string message = yomel::formatted(format, args);
    va_end(args);
    listener->told(message.c_str());
    return;
  }
  std::vfprintf(stderr, format, args);
  va_end(args);
}

std::string shownText(std::string_view text, LineBreaks lineBreaks) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const bool keepLineBreaks = lineBreaks == LineBreaks::Kept;
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up pass the test below and multibyte text stays whole.
    const auto byte = static_cast<unsigned char>(text[i]);
    // A CR counts only directly before a line feed; a lone one becomes \x0d even with Kept.
    const bool lineBreak =
        byte == '\n' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((byte >= 0x20 && byte != 0x7F) || byte == '\t' || (keepLineBreaks && lineBreak)) {
      shown.push_back(static_cast<char>(byte));
      continue;
    }
    shown += "\\x";
    // High digit first: 0x1B gives 1, then b, shown as \x1b.
    shown.push_back(kDigits[byte >> 4]);
    shown.push_back(kDigits[byte & 15]);
  }
  return shown;
}
