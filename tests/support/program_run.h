// Runs the built program as a user would: arguments, standard input, captured
// standard output and standard error, and the exit status.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Whether the tests and the program were built with AddressSanitizer: such a program
// runs many times slower, and the sanitizers' runtime reads /proc itself.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// In a forked child: changes to the working directory (unless empty) and runs exe
// with args; exits with 127 when either fails.
[[noreturn]] void execInChild(const std::string& exe, const std::vector<std::string>& args,
                              const std::string& workingDirectory);

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the process died by a signal
  int signal = 0;
};

// The program under test is normally the one built beside the tests. Two variables
// point the end-to-end tests at another build instead: YOMEL_TEST_PROGRAM, the
// program to copy (such as a cross-built yomel.exe), and YOMEL_TEST_RUNNER, the
// command that runs it (such as wine).
//
// True when that program is a Windows build run through a runner. Rows whose
// expectation legitimately differs there are marked with it.
bool onWindowsUnderWine();

// Runs exe with args, feeding input on standard input. workingDirectory may be empty.
RunResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& input, const std::string& workingDirectory = "");

// A private copy of the program in a fresh temporary directory, so that tests can
// lay definition files beside it without touching the build. With a runner, exe()
// is a small script beside the copy that starts it through the runner, so tests
// can run exe() like any program.
class ProgramDir {
 public:
  ProgramDir();
  // The program goes into a subdirectory of that name (nested with '/', non-ASCII
  // allowed), and its copy is called programName (with ".exe" for a Windows build).
  explicit ProgramDir(const std::string& subdirectory, const std::string& programName = "yomel");
  ~ProgramDir();
  ProgramDir(const ProgramDir&) = delete;
  ProgramDir& operator=(const ProgramDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::string exe() const { return (dir_ / launcher_).string(); }
  // The program's own file as it lies beside its definition files.
  std::filesystem::path programFile() const { return dir_ / programFile_; }
  // A file beside the program as the program names it in messages: the path itself,
  // or under Wine its Windows form (drive Z:, backslashes).
  std::string shownPath(const std::string& name) const;

  // Writes <name>.txt beside the program (bytes exactly as given).
  void writeDefinition(const std::string& name, const std::string& content) const;
  void writeFile(const std::string& name, const std::string& content) const;
  void remove(const std::string& name) const;
  // Copies every definition file of the repository (definitions/*.txt) beside the program.
  void copyRepositoryDefinitions() const;

  RunResult run(const std::vector<std::string>& args, const std::string& input = "") const {
    return runProgram(exe(), args, input, dir_.string());
  }

 private:
  std::filesystem::path root_;  // the temporary directory, removed at the end
  std::filesystem::path dir_;   // where the program is
  std::string launcher_;        // what exe() runs: the copy, or the script that runs it
  std::string programFile_;     // the copy of the program
};

// A Linux path as a Windows program under Wine sees it (drive Z: is the root).
std::string windowsPathUnderWine(const std::filesystem::path& path);

// Reads a whole file as bytes.
std::string readFileBytes(const std::filesystem::path& path);

// A file that received the program's standard error, with its line ends as
// runProgram gives them (under Wine, CR LF taken back to LF).
std::string readStandardError(const std::filesystem::path& path);

// Bytes from a hex string such as "1B 24 42 30 21" (blanks ignored).
std::string hexBytes(const std::string& hex);
// A printable form of bytes for failure messages: "41 42 0a".
std::string toHex(const std::string& bytes);
