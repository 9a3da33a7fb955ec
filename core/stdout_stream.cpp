/*
 * Hands buffered standard output to the platform; a failed write ends the run.
 */
#include "core/stdout_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/fatal.h"
#include "platform/platform.h"

void StdoutStream::flush() {
  const std::size_t n = used_;
  // Reset before the early return, so discarded or failed output also empties the buffer.
  used_ = 0;
  if (n == 0 || discard_ || failed_) return;
  if (!platform::writeStandardOutput(buffer_, n)) {
    failed_ = true;  // nothing more is written, so the report below cannot recurse
    std::perror("OUTPUT_FILE");
    std::fflush(stderr);
#if defined(YOMEL_FUZZ)
    throw RunEnded{2};
#else
    std::exit(2);
#endif
  }
}

constinit StdoutStream theStandardOutput;
