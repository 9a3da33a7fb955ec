// Standard input at a terminal: the first end of file (Ctrl-D) ends the input, in
// every input mode, whatever is typed after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

// A pseudo-terminal in canonical mode whose slave side is the program's standard
// input. Echo, signals and flow control are off, so every typed byte but the line
// feed and Ctrl-D reaches the program as it is.
class PseudoTerminal {
 public:
  PseudoTerminal() { failure_ = open(); }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Empty when the terminal is ready, else why it could not be opened.
  const std::string& failure() const { return failure_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  void closeSlave() {
    close(slave_);
    slave_ = -1;
  }

 private:
  // Opens both sides and sets the mode; empty, or what failed.
  std::string open() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      return failed("posix_openpt");
    const char* name = ptsname(master_);
    if (name == nullptr) return failed("ptsname");
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return failed(name);
    termios mode{};
    if (tcgetattr(slave_, &mode) != 0) return failed("tcgetattr");
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG | IEXTEN);
    mode.c_lflag |= ICANON;
    mode.c_cc[VEOF] = 0x04;
    if (tcsetattr(slave_, TCSANOW, &mode) != 0) return failed("tcsetattr");
    return {};
  }
  static std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

  int master_ = -1;
  int slave_ = -1;
  std::string failure_;
};

struct TerminalRun {
  RunResult result;
  bool killed = false;  // the run had not ended after every byte was typed
};

// Runs the program in dir with the terminal as standard input and typed written to
// the terminal at once. The terminal stays open until the program ends.
TerminalRun runOnTerminal(const ProgramDir& dir, PseudoTerminal& terminal,
                          const std::vector<std::string>& args, const std::string& typed) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const std::string exe = dir.exe();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(terminal.slave(), 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1], terminal.slave(), terminal.master()}) close(fd);
    execInChild(exe, args, dir.path().string());
  }
  close(out[1]);
  close(err[1]);
  terminal.closeSlave();
  if (write(terminal.master(), typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
    throw std::runtime_error("write to the terminal");

  TerminalRun run;
  bool outOpen = true, errOpen = true;
  char buffer[4096];
  while (outOpen || errOpen) {
    pollfd fds[2] = {{out[0], static_cast<short>(outOpen ? POLLIN : 0), 0},
                     {err[0], static_cast<short>(errOpen ? POLLIN : 0), 0}};
    // Only a run that waits for more input takes this long: it is stopped, not waited for.
    const int ready = poll(fds, 2, 20000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(pid, SIGKILL);
      run.killed = true;
      break;
    }
    auto drain = [&](const pollfd& fd, std::string& into, bool& open) {
      if (!open || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t got = read(fd.fd, buffer, sizeof buffer);
      if (got <= 0)
        open = false;
      else
        into.append(buffer, static_cast<std::size_t>(got));
    };
    drain(fds[0], run.result.out, outOpen);
    drain(fds[1], run.result.err, errOpen);
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.result.status = WEXITSTATUS(status);
  return run;
}

TEST(TerminalInput, TheFirstEndOfFileEndsTheInput) {
  if (onWindowsUnderWine()) GTEST_SKIP() << "a Windows build does not read a POSIX terminal";
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  struct Row {
    const char* label;
    std::vector<std::string> args;
    std::string input;  // what the program reads: the text before the first Ctrl-D
    std::string end;    // how the text is ended at the terminal
  };
  // A line is sent by its line feed, so one Ctrl-D on the empty line after it ends the
  // input; a partial line is sent by one Ctrl-D and ended by a second.
  const Row rows[] = {
      {"UTF-8 line", {"UTF-8", "UTF-8"}, "abc\n", "\x04"},
      {"UTF-8 partial line", {"UTF-8", "UTF-8"}, "abc", "\x04\x04"},
      {"two lines", {"UTF-8", "UTF-16BE"}, "abc\ndef\n", "\x04"},
      {"nothing typed", {"UTF-8", "UTF-8"}, "", "\x04"},
      {"Shift_JIS", {"Shift_JIS", "UTF-8"}, "\x82\xA0\n", "\x04"},
      {"ISO-2022-JP", {"ISO-2022-JP", "EUC-JP"}, "\x1B$B$\"\x1B(B\n", "\x04"},
      {"UTF-16LE partial line", {"UTF-16LE", "UTF-8"}, std::string("a\0b\0", 4), "\x04\x04"},
      {"detection, ASCII", {"-", "UTF-8"}, "abc\n", "\x04"},
      {"detection, Shift_JIS", {"-", "UTF-8"}, "\x82\xA0\n", "\x04"},
      {"XML", {"XML", "UTF-8"}, "<a/>\n", "\x04"},
      {"E-Mail", {"E-Mail", "UTF-8"}, "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=\n\nabc\n", "\x04"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    PseudoTerminal terminal;
    if (!terminal.failure().empty())
      GTEST_SKIP() << "no pseudo-terminal could be opened (" << terminal.failure() << ")";
    // More text and more ends of file after the end: none of it may be read. (The
    // extra ends of file let a program that reads on finish in the end.)
    const std::string typed = row.input + row.end + "typed after the end\n\x04\x04\x04\x04";
    const TerminalRun run = runOnTerminal(dir, terminal, row.args, typed);
    EXPECT_FALSE(run.killed) << "the run was still reading after every end of file";
    // Exactly what the same text gives through a pipe.
    const RunResult piped = dir.run(row.args, row.input);
    EXPECT_EQ(toHex(run.result.out), toHex(piped.out));
    EXPECT_EQ(run.result.err, piped.err);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(piped.status, 0);
  }
}

}  // namespace
