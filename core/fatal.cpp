/*
 * Prints printf-style messages to stderr; the fatal variants then end the run with status 2, while
 * warnings return.
 */
#include "core/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/stdout_stream.h"

void exitRun(int status) {
  // Flushed first, as a failed write here ends the run with 2 instead of status.
  standardOutput().flush();
  std::fflush(stderr);
#if defined(YOMEL_FUZZ)
  throw RunEnded{status};
#else
  std::exit(status);
#endif
}

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  exitRun(2);
}

void fatalSystemError(const char* what) {
  std::perror(what);
  exitRun(2);
}

void warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
