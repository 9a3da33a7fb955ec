// The operating-system layer: every call that differs between Windows and POSIX
// systems goes through these functions. Everything above this folder is the same
// source on every system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Called once at program start: whatever the system needs before any stream is
// used (on POSIX, a broken pipe is reported as a write error instead of a signal).
void initializeProcess();

// The directory that holds the running program, up to and including its last
// separator, with symbolic links resolved so that a link in a bin folder still
// finds the definition files beside the real executable. Empty if unknown: the
// system cannot say where the program is (no /proc, the program's file deleted
// while it runs, GetModuleFileNameA failing) or gives no absolute path.
const std::string& programDirectory();

// The system's answer to where the running program is: its full path, or an empty
// string when the system cannot say.
using ProgramPathQuery = std::string (*)();
// Puts a stand-in in the place of the system's query, for tests; nullptr restores
// the system's. programDirectory asks again on its next call.
void setProgramPathQuery(ProgramPathQuery query);

// Case-insensitive equality of two NUL-terminated strings: ASCII letters match in
// either case; every other byte matches only itself.
bool equalsIgnoreCase(const char* a, const char* b);

// The lead-byte test of the Japanese ANSI code page (932): 0x81-0x9F and 0xE0-0xFC.
// On Windows the system's answer (IsDBCSLeadByte), gathered by initializeProcess.
#if defined(_WIN32)
extern bool ansiLeadBytes[256];
inline bool isShiftJisLeadByte(int b) { return ansiLeadBytes[b & 0xFF]; }
#else
// 0x81-0x9F and 0xE0-0xFC (flipping bit 5 makes the two ranges one, 0xA1-0xDC), as a
// table: one load in the conversion loops instead of four operations.
inline constexpr auto kShiftJisLeadBytes = [] {
  std::array<bool, 256> lead{};
  for (unsigned b = 0; b < 256; ++b) lead[b] = ((b ^ 0x20) - 0xA1) < 0x3Cu;
  return lead;
}();
inline bool isShiftJisLeadByte(int b) {
  return kShiftJisLeadBytes[static_cast<unsigned>(b) & 0xFF];
}
#endif

// UTF-16 text as narrow bytes, for charset names taken from the input: on Windows in
// the ANSI code page (a character it lacks becomes its default character),
// elsewhere ASCII as it is and every other unit as '?'. Messages are rendered by
// the program itself, the same on every system.
std::string narrowText(const std::uint16_t* text, std::size_t length);

// Switches a standard stream to binary mode (no line-end translation).
void setBinaryMode(std::FILE* stream);

// Writes all n bytes to standard output, or to the file that writeOutputTo has
// named. Returns false (with errno set) on failure.
bool writeStandardOutput(const std::uint8_t* data, std::size_t n);

// A new file written in the folder of another (target) and then moved over it, so
// that the target is replaced whole or not at all.
struct ReplacementFile {
  std::string path;           // the new file's name, target's with a unique suffix
  std::intptr_t handle = -1;  // the open file (a descriptor, or a HANDLE), -1 when closed
};

// Creates the new file beside target, empty, with target's permissions (those of a
// new file when target does not exist). False, with errno set, on failure.
bool createReplacement(const std::string& target, ReplacementFile& file);
// From now on writeStandardOutput writes to the open file; nullptr goes back to
// standard output.
void writeOutputTo(const ReplacementFile* file);
// Writes the file's data through to the disk (fsync, FlushFileBuffers) and closes
// it. False, with errno set, on failure.
bool syncAndClose(ReplacementFile& file);
// Renames the closed file over target in one step (rename, MoveFileExA replacing
// the existing one). False, with errno set, on failure.
bool moveOver(const ReplacementFile& file, const std::string& target);
// Closes the file if it is open and removes it.
void discardReplacement(ReplacementFile& file);

// Opens a definition file for reading; nullptr (errno set) on failure. Definition
// files are read in binary and translated by the loader itself, so that every
// system reads them the same way (CR LF as LF, 0x1A as the end). Only a regular
// file (symbolic links followed) is read: opening never waits for a FIFO or a
// device, and a folder, a FIFO or a device gives nullptr with notRegularFile set.
std::FILE* openDefinitionFile(const std::string& path, bool& notRegularFile);

// The names of the entries of a folder (path ends with its separator), "." and ".."
// left out, in the order the system gives; empty when the folder cannot be read.
std::vector<std::string> folderEntries(const std::string& path);

}  // namespace platform
