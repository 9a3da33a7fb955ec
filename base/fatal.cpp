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

namespace {
int trials = 0;
}  // namespace

FatalTrial::FatalTrial() { ++trials; }
FatalTrial::~FatalTrial() { --trials; }

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (trials > 0) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw TrialFailed{message};
  }
  std::vfprintf(stderr, format, args);
  va_end(args);
  exitRun(2);
}

void fatalSystemError(const char* what) {
  const int error = errno;
  if (trials > 0) throw TrialFailed{shownText(what) + ": " + std::strerror(error)};
  const std::string shown = shownText(what);
  errno = error;
  std::perror(shown.c_str());
  exitRun(2);
}

void warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

std::string shownText(std::string_view text, LineBreaks lineBreaks) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const bool keepLineBreaks = lineBreaks == LineBreaks::Kept;
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool lineBreak =
        byte == '\n' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((byte >= 0x20 && byte != 0x7F) || byte == '\t' || (keepLineBreaks && lineBreak)) {
      shown.push_back(static_cast<char>(byte));
      continue;
    }
    shown += "\\x";
    shown.push_back(kDigits[byte >> 4]);
    shown.push_back(kDigits[byte & 15]);
  }
  return shown;
}
