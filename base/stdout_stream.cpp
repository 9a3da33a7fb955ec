#include "base/stdout_stream.h"

#include "base/fatal.h"
#include "platform/platform.h"

void StdoutStream::flush() {
  const std::size_t n = used_;
  used_ = 0;
  if (n == 0 || discard_ || failed_) return;
  if (drain_ != nullptr) {
    drain_(drainUser_, buffer_, n);
    return;
  }
  if (!platform::writeStandardOutput(buffer_, n)) {
    failed_ = true;  // nothing more is written, so the flush in endProcess does nothing
    fatalSystemError("OUTPUT_FILE");
  }
}

constinit StdoutStream theStandardOutput;
