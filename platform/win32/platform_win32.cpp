// Windows implementation of the operating-system layer, on the Win32 calls: the
// program's directory from GetModuleFileNameA and CharPrevA, names compared with
// lstrcmpiA, charset names through WideCharToMultiByte, lead bytes from
// IsDBCSLeadByte, standard output written with WriteFile, and definition files
// checked with GetFileType.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/program_path.h"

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

// The path as GetModuleFileNameA gives it; kPathBuffer bytes when it did not fit.
std::string systemProgramPath() {
  char path[kPathBuffer];
  const DWORD n = GetModuleFileNameA(nullptr, path, kPathBuffer);
  return std::string(path, n < kPathBuffer ? n : kPathBuffer);
}

namespace {

// A drive and a separator, or the two backslashes of a UNC path.
bool isAbsolutePath(const std::string& path) {
  const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  return drive || (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

}  // namespace

std::string directoryOfProgram(const std::string& path) {
  // Only an absolute path: a directory relative to the current one would let
  // whoever controls that folder supply the tables.
  if (!isAbsolutePath(path)) return std::string();
  // A path that does not fit is kept whole, truncated: every definition-file path
  // built on it is then 520 bytes or more, and openDefinitionFile refuses it as too
  // long instead of looking in some other directory.
  if (path.size() >= kPathBuffer) return path.substr(0, kPathBuffer - 1);
  // Step back one character at a time, so that the trail byte 0x5C of a
  // double-byte character is never taken for a backslash.
  const char* const begin = path.c_str();
  const char* p = begin + path.size();
  while (p > begin) {
    p = CharPrevA(begin, p);
    if (*p == '\\' || *p == ':') return path.substr(0, static_cast<std::size_t>(p - begin + 1));
  }
  return std::string();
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

namespace {
// The file that writeOutputTo named, or null for standard output.
HANDLE outputFile = nullptr;

// errno for the failure of a file call that GetLastError describes.
int errnoForFileError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return errnoForWriteError(error);
  }
}
}  // namespace

bool writeStandardOutput(const std::uint8_t* data, std::size_t n) {
  // WriteFile never translates line ends, whatever mode the C library's stream is in,
  // so the help text and the converted bytes arrive exactly as produced.
  const HANDLE output = outputFile != nullptr ? outputFile : GetStdHandle(STD_OUTPUT_HANDLE);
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

bool createReplacement(const std::string& target, ReplacementFile& file) {
  // The target's attributes but read-only, which would forbid the writing.
  DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = FILE_ATTRIBUTE_NORMAL;
  attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".yomel-%lu-%u",
                  static_cast<unsigned long>(GetCurrentProcessId()), attempt);
    const std::string name = target + suffix;
    const HANDLE handle =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file.path = name;
      file.handle = reinterpret_cast<std::intptr_t>(handle);
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      errno = errnoForFileError(error);
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

void writeOutputTo(const ReplacementFile* file) {
  outputFile = file != nullptr ? reinterpret_cast<HANDLE>(file->handle) : nullptr;
}

bool syncAndClose(ReplacementFile& file) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
  file.handle = -1;
  const bool flushed = FlushFileBuffers(handle) != 0;
  const DWORD error = GetLastError();
  const bool closed = CloseHandle(handle) != 0;
  if (!flushed || !closed) {
    errno = errnoForFileError(flushed ? GetLastError() : error);
    return false;
  }
  return true;
}

bool moveOver(const ReplacementFile& file, const std::string& target) {
  if (MoveFileExA(file.path.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    return true;
  errno = errnoForFileError(GetLastError());
  return false;
}

void discardReplacement(ReplacementFile& file) {
  const int error = errno;
  if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
  file.handle = -1;
  if (!file.path.empty()) DeleteFileA(file.path.c_str());
  errno = error;
}

std::FILE* openDefinitionFile(const std::string& path, bool& notRegularFile) {
  notRegularFile = false;
  if (path.size() >= kPathBuffer) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    // A folder does not open as a file at all: it is reported as what it is.
    const int error = errno;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    notRegularFile =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    errno = error;
    return nullptr;
  }
  // A device (NUL, CON, COM1) or a pipe opens like a file; only a file on a disk is
  // read.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    std::fclose(file);
    notRegularFile = true;
    return nullptr;
  }
  return file;
}

std::vector<std::string> folderEntries(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((path + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

}  // namespace platform
