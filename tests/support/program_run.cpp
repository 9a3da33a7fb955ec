/*
 * Puts a copy of the program under test into a temporary directory, runs it as a child process
 * over three pipes and collects both output streams and the way it ended. ProgramDir prepares the
 * directory and decides what to execute; its run() hands that to runProgram, which forks, lets
 * execInChild replace the child, and moves input and output in one poll loop. onWindowsUnderWine
 * fixes its answer at the first call, and that answer governs both the paths expected in messages
 * and the line ends of standard error, so the environment variables must be set before anything
 * asks.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// An unset variable reads as an empty string, since a std::string must not be built from a null
// pointer; callers therefore treat unset and empty alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string testProgram() {
  const std::string program = environment("YOMEL_TEST_PROGRAM");
  return program.empty() ? YOMEL_BINARY : program;
}

// Standard error of a Windows program is a text-mode stream: each line feed arrives
// as CR LF. They are taken back to line feeds; a bare line feed is kept and marked,
// so that it fails the comparison.
std::string textModeLinesToLineFeeds(const std::string& err) {
  // "a\r\nb\n" becomes "a\n" and then "b[bare LF]\n". A CR without a line feed after it is kept.
  std::string lines;
  for (std::size_t i = 0; i < err.size(); ++i) {
    if (err[i] == '\r' && i + 1 < err.size() && err[i + 1] == '\n') continue;
    if (err[i] == '\n' && (i == 0 || err[i - 1] != '\r')) lines += "[bare LF]";
    lines.push_back(err[i]);
  }
  return lines;
}

}  // namespace

void execInChild(const std::string& exe, const std::vector<std::string>& args,
                 const std::string& workingDirectory) {
  // The directory changes before execv, so a relative exe is looked up from there. _exit skips the
  // exit handlers and stdio buffers inherited from the test process, which would otherwise run or
  // be flushed twice.
  if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
  // The pointers borrow from exe and args, which stay alive until execv; the final null ends the
  // list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  _exit(127);
}

bool onWindowsUnderWine() {
  static const bool windows =
      !environment("YOMEL_TEST_RUNNER").empty() && fs::path(testProgram()).extension() == ".exe";
  return windows;
}

std::string windowsPathUnderWine(const fs::path& path) {
  // Made absolute and normalised first, because only a path from the root fits behind the drive:
  // /tmp/x/t.txt becomes Z:\tmp\x\t.txt.
  std::string shown = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : shown)
    if (c == '/') c = '\\';
  return shown;
}

RunResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& input, const std::string& workingDirectory) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A copy of in[1] left open in the child would keep its own standard input from ever ending.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execInChild(exe, args, workingDirectory);
  }
  // The parent must drop its copies of the child's ends: while a write end of out or err stays
  // open here, read never reports end of file and the loop below never finishes.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A program may exit before reading all its input; the write then fails with EPIPE instead of
  // killing the test process. The setting is process-wide and outlasts this call.
  signal(SIGPIPE, SIG_IGN);
  // A blocking write of large input could wait for the child while the child waits for its full
  // output pipe to be drained.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  RunResult result;
  std::size_t written = 0;
  bool inOpen = true, outOpen = true, errOpen = true;
  if (input.empty()) {
    close(in[1]);
    inOpen = false;
  }
  char buffer[65536];
  // Runs until both outputs reach end of file, whether or not all the input was taken.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    // An index of -1 marks a stream left out of this round's poll set, which holds open streams
    // only.
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (outOpen) {
      outIndex = n;
      fds[n++] = {out[0], POLLIN, 0};
    }
    if (errOpen) {
      errIndex = n;
      fds[n++] = {err[0], POLLIN, 0};
    }
    if (inOpen) {
      inIndex = n;
      fds[n++] = {in[1], POLLOUT, 0};
    }
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int index, int fd, std::string& into, bool& open) {
      // A hang-up is read too, because bytes may still be buffered; the stream closes only once
      // read returns no more.
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fd);
        open = false;
      } else {
        into.append(buffer, static_cast<std::size_t>(got));
      }
    };
    drain(outIndex, out[0], result.out, outOpen);
    drain(errIndex, err[0], result.err, errOpen);
    if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = write(in[1], input.data() + written, input.size() - written);
      // Any error but a full pipe means the input can't be delivered, so the rest counts as
      // written and the pipe is closed below. After EAGAIN the next round retries.
      if (put < 0 && errno != EAGAIN) written = input.size();
      if (put > 0) written += static_cast<std::size_t>(put);
      if (written >= input.size()) {
        close(in[1]);
        inOpen = false;
      }
    }
  }
  // Closed before the wait, so a child that shut its outputs but still reads input sees its end.
  if (inOpen) close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (onWindowsUnderWine()) result.err = textModeLinesToLineFeeds(result.err);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

ProgramDir::ProgramDir() : ProgramDir(std::string()) {}

ProgramDir::ProgramDir(const std::string& subdirectory, const std::string& programName) {
  // mkdtemp replaces the six X's in place, so pattern then holds the real name.
  std::string pattern = (fs::temp_directory_path() / "yomel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  dir_ = root_;
  if (!subdirectory.empty()) {
    dir_ /= subdirectory;
    fs::create_directories(dir_);
  }
  const fs::path program = testProgram();
  const std::string runner = environment("YOMEL_TEST_RUNNER");
  programFile_ = programName + program.extension().string();
  fs::copy_file(program, dir_ / programFile_);
  // Owner rights are set outright, so the copy can be executed whatever mode the source had.
  fs::permissions(dir_ / programFile_, fs::perms::owner_all);
  launcher_ = programFile_;
  if (!runner.empty()) {
    // The script uses exec, so the runner takes the shell's place and its exit status is what the
    // test sees. The runner is left unquoted so that it may carry arguments, while "$@" passes the
    // test's arguments on unsplit.
    launcher_ = "run-" + programName;
    std::ofstream script(dir_ / launcher_, std::ios::binary);
    script << "#!/bin/sh\nexec " << runner << " '" << (dir_ / programFile_).string()
           << "' \"$@\"\n";
    script.close();
    fs::permissions(dir_ / launcher_, fs::perms::owner_all);
  }
}

ProgramDir::~ProgramDir() {
  // The error_code form doesn't throw, which a destructor must not do.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string ProgramDir::shownPath(const std::string& name) const {
  return onWindowsUnderWine() ? windowsPathUnderWine(dir_ / name) : (dir_ / name).string();
}

void ProgramDir::writeDefinition(const std::string& name, const std::string& content) const {
  writeFile(name + ".txt", content);
}

void ProgramDir::writeFile(const std::string& name, const std::string& content) const {
  // Replaces an existing file, so a test can rewrite one definition name for each case. The
  // explicit length keeps zero bytes.
  std::ofstream file(dir_ / name, std::ios::binary);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void ProgramDir::remove(const std::string& name) const {
  std::error_code ignored;
  fs::remove_all(dir_ / name, ignored);
}

void ProgramDir::copyRepositoryDefinitions() const {
  const fs::path source = fs::path(YOMEL_SOURCE_DIR) / "definitions";
  if (!fs::exists(source)) return;
  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.path().extension() == ".txt")
      fs::copy_file(entry.path(), dir_ / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
  }
}

// A file that can't be opened gives an empty string, not an error.
std::string readFileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string readStandardError(const fs::path& path) {
  const std::string err = readFileBytes(path);
  return onWindowsUnderWine() ? textModeLinesToLineFeeds(err) : err;
}

// Digits pair up across whatever is skipped, and an odd last digit is dropped: "1B 2" gives the
// single byte 1B. A 0x prefix must not be used, because its 0 counts as a digit.
std::string hexBytes(const std::string& hex) {
  std::string bytes;
  int high = -1;
  for (char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return bytes;
}

std::string toHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Unsigned, so that bytes from 0x80 up don't give a negative index into digits.
  for (unsigned char c : bytes) {
    if (!hex.empty()) hex.push_back(' ');
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}
