// POSIX implementation of the operating-system layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "platform/platform.h"
#include "platform/program_path.h"

namespace platform {

void initializeProcess() {
  // A closed pipe on standard output must be seen as a failed write (EPIPE), so
  // that the run reports it and ends with status 2 rather than dying silently.
  std::signal(SIGPIPE, SIG_IGN);
}

std::string systemProgramPath() {
  std::string path;
  // Given a null buffer, realpath allocates the result, hence the free below; on failure it
  // returns null and path stays empty.
  char* resolved = ::realpath("/proc/self/exe", nullptr);
  if (resolved != nullptr) {
    path = resolved;
    std::free(resolved);
  }
  return path;
}

std::string directoryOfProgram(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::string();
  // The test above guarantees a slash, so rfind finds one: /opt/bin/tool gives /opt/bin/ and /tool
  // gives / alone.
  return path.substr(0, path.rfind('/') + 1);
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

namespace {
// Set by writeOutputTo and read by each writeStandardOutput. Closing the file does not reset it,
// so writeOutputTo(nullptr) must come before any later write.
int outputDescriptor = STDOUT_FILENO;
}  // namespace

bool writeStandardOutput(const std::uint8_t* data, std::size_t n) {
  // write may take fewer bytes than asked, so the loop goes on from the first unwritten byte; a
  // call interrupted by a signal is repeated.
  while (n > 0) {
    const ssize_t written = ::write(outputDescriptor, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

bool createReplacement(const std::string& target, ReplacementFile& file) {
  // mkstemp overwrites the six X's in place, so it needs a modifiable copy. Staying in target's
  // folder lets moveOver rename within one file system.
  std::string name = target + ".yomel-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  // mkstemp makes the file private; it gets the target's mode, or a new file's.
  struct stat status {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &status) == 0) {
    mode = status.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives mode
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = error;
    return false;
  }
  file.path = name;
  file.handle = fd;
  return true;
}

void writeOutputTo(const ReplacementFile* file) {
  outputDescriptor = file != nullptr ? static_cast<int>(file->handle) : STDOUT_FILENO;
}

bool syncAndClose(ReplacementFile& file) {
  const int fd = static_cast<int>(file.handle);
  // Cleared before anything can fail, so that a later discardReplacement removes the file without
  // closing the descriptor twice.
  file.handle = -1;
  bool done = ::fsync(fd) == 0;
  const int error = errno;
  // The errno of close is reported only when fsync succeeded; otherwise the earlier error of fsync
  // is restored below.
  if (::close(fd) != 0 && done) return false;
  errno = error;
  return done;
}

bool moveOver(const ReplacementFile& file, const std::string& target) {
  return ::rename(file.path.c_str(), target.c_str()) == 0;
}

void discardReplacement(ReplacementFile& file) {
  const int error = errno;
  if (file.handle >= 0) ::close(static_cast<int>(file.handle));
  file.handle = -1;
  if (!file.path.empty()) ::unlink(file.path.c_str());
  errno = error;
}

std::FILE* openDefinitionFile(const std::string& path, bool& notRegularFile) {
  notRegularFile = false;
  // Without O_NONBLOCK, opening a FIFO that no one writes would wait forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  // Asked of the open descriptor, not the path, so the answer holds for the very file that will be
  // read.
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    notRegularFile = true;
    return nullptr;
  }
  // Reads of a regular file never wait; the flag is cleared all the same.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // On success the stream owns the descriptor and fclose closes it; on failure it is still ours to
  // close.
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

std::vector<std::string> folderEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return names;
  // readdir returns null at the end and on an error alike, so a failure midway yields the names
  // read so far.
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  return names;
}

}  // namespace platform
