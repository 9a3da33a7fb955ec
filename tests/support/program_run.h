// Runs the built program as a user would: arguments, standard input, captured
// standard output and standard error, and the exit status.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the process died by a signal
  int signal = 0;
};

// Runs exe with args, feeding input on standard input. workingDirectory may be empty.
RunResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& input, const std::string& workingDirectory = "");

// A private copy of the program in a fresh temporary directory, so that tests can
// lay definition files beside it without touching the build.
class ProgramDir {
 public:
  ProgramDir();
  ~ProgramDir();
  ProgramDir(const ProgramDir&) = delete;
  ProgramDir& operator=(const ProgramDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::string exe() const { return (dir_ / "yomel").string(); }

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
  std::filesystem::path dir_;
};

// Reads a whole file as bytes.
std::string readFileBytes(const std::filesystem::path& path);

// Bytes from a hex string such as "1B 24 42 30 21" (blanks ignored).
std::string hexBytes(const std::string& hex);
// A printable form of bytes for failure messages: "41 42 0a".
std::string toHex(const std::string& bytes);
