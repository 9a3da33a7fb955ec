// POSIX implementation of the operating-system layer.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "platform/platform.h"

namespace platform {

void initializeProcess() {
  // A closed pipe on standard output must be seen as a failed write (EPIPE), so
  // that the run reports it and ends with status 2 rather than dying silently.
  std::signal(SIGPIPE, SIG_IGN);
}

const std::string& programDirectory() {
  static const std::string directory = [] {
    std::string path;
    char* resolved = ::realpath("/proc/self/exe", nullptr);
    if (resolved != nullptr) {
      path = resolved;
      std::free(resolved);
    }
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  }();
  return directory;
}

bool equalsIgnoreCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

std::string narrowText(const std::uint16_t* text, std::size_t length) {
  std::string narrow;
  narrow.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  return narrow;
}

void setBinaryMode(std::FILE*) {
  // POSIX streams never translate line ends.
}

bool writeStandardOutput(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

std::FILE* openDefinitionFile(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

}  // namespace platform
