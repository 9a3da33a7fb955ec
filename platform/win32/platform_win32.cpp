// Windows implementation of the operating-system layer, on the Win32 calls: the
// program's directory from GetModuleFileNameA and CharPrevA, names compared with
// lstrcmpiA, charset names through WideCharToMultiByte, lead bytes
// from IsDBCSLeadByte, and standard output written with WriteFile.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace platform {

bool ansiLeadBytes[256];

namespace {

// Paths are held in 520 bytes, the terminating NUL included.
constexpr DWORD kPathBuffer = 520;

// Code page 932 lead bytes, for when the system cannot say.
bool isCodePage932LeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

void initializeProcess() {
  // Shift_JIS input is cut into characters by the lead-byte test of the ANSI code
  // page. A system whose ANSI code page is not 932 would split every double-byte
  // character, so there the test is asked of code page 932 itself.
  const bool japanese = GetACP() == 932;
  bool known = japanese || IsValidCodePage(932);
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<BYTE>(b);
    if (japanese)
      ansiLeadBytes[b] = IsDBCSLeadByte(byte) != FALSE;
    else if (known)
      ansiLeadBytes[b] = IsDBCSLeadByteEx(932, byte) != FALSE;
    else
      ansiLeadBytes[b] = isCodePage932LeadByte(b);
  }
}

const std::string& programDirectory() {
  static const std::string directory = [] {
    char path[kPathBuffer];
    const DWORD n = GetModuleFileNameA(nullptr, path, kPathBuffer);
    if (n == 0) return std::string();
    // A path that does not fit is kept whole, truncated: every definition-file path
    // built on it is then 520 bytes or more, and openDefinitionFile refuses it as too
    // long instead of looking in some other directory.
    if (n >= kPathBuffer) return std::string(path, kPathBuffer - 1);
    // Step back one character at a time, so that the trail byte 0x5C of a
    // double-byte character is never taken for a backslash.
    char* p = path + n;
    while (p > path) {
      p = CharPrevA(path, p);
      if (*p == '\\' || *p == ':') return std::string(path, static_cast<std::size_t>(p - path + 1));
    }
    return std::string();
  }();
  return directory;
}

bool equalsIgnoreCase(const char* a, const char* b) {
  // lstrcmpiA ignores characters without a sort weight entirely; two names of
  // different lengths are never the same name.
  return std::strlen(a) == std::strlen(b) && lstrcmpiA(a, b) == 0;
}

std::string narrowText(const std::uint16_t* text, std::size_t length) {
  std::string narrow;
  if (length == 0) return narrow;
  const auto* wide = reinterpret_cast<const WCHAR*>(text);
  const int count = static_cast<int>(length);
  // No best-fit mapping: a character that the code page lacks becomes the default
  // character rather than some look-alike (a name must not turn into another).
  const int n =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, count, nullptr, 0, nullptr, nullptr);
  if (n > 0) {
    narrow.resize(static_cast<std::size_t>(n));
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, count, narrow.data(), n, nullptr,
                            nullptr) == n)
      return narrow;
  }
  narrow.clear();
  for (std::size_t i = 0; i < length; ++i)
    narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  return narrow;
}

void setBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

namespace {

// The C library's errno for a failed write, so that perror gives the usual reason.
int errnoForWriteError(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

}  // namespace

bool writeStandardOutput(const std::uint8_t* data, std::size_t n) {
  // WriteFile never translates line ends, whatever mode the C library's stream is in,
  // so the help text and the converted bytes arrive exactly as produced.
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE || output == nullptr) {
    errno = EBADF;
    return false;
  }
  while (n > 0) {
    const DWORD chunk = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!WriteFile(output, data, chunk, &written, nullptr)) {
      errno = errnoForWriteError(GetLastError());
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    n -= written;
  }
  return true;
}

std::FILE* openDefinitionFile(const std::string& path) {
  if (path.size() >= kPathBuffer) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return std::fopen(path.c_str(), "rb");
}

}  // namespace platform
