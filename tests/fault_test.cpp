// Fault and load tests: broken and oversized definition files, a gigabyte streamed
// through a pipe in constant memory, oversized and deeply nested mail, and every byte
// value at every position of a short input for every decoder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/stdout_stream.h"
#include "core/conversion_context.h"
#include "core/input_modes.h"
#include "support/cli_case.h"
#include "support/program_run.h"
#include "support/run_end.h"
#include "tables/conversion_table.h"
#include "tables/encoding_names.h"

namespace {

namespace fs = std::filesystem;

// The sanitizer build runs the program many times slower (kSanitized): its load tests
// are scaled down there, never left out.

std::string repositoryFile(const std::string& relative) {
  return readFileBytes(fs::path(YOMEL_SOURCE_DIR) / relative);
}

std::string withCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Bytes that look like nothing: every value, in a fixed pseudo-random order.
std::string garbage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---------------------------------------------------------------------------------
// Definition files

class BrokenDefinitionFile : public ::testing::Test {
 protected:
  ProgramDir dir;
  std::string path(const std::string& name) const { return dir.shownPath(name + ".txt"); }
};

TEST_F(BrokenDefinitionFile, UnreadableFileIsReportedWithItsPath) {
  dir.writeDefinition("locked", "Shift_JIS\n0x41 0x41\n");
  fs::permissions(dir.path() / "locked.txt", fs::perms::none);
  if (std::FILE* f = std::fopen((dir.path() / "locked.txt").string().c_str(), "r")) {
    std::fclose(f);
    GTEST_SKIP() << "this user reads files whatever their mode (root): chmod 000 denies nothing";
  }
  expectCase(
      dir,
      {"chmod 000", {"locked", "UTF-8"}, "A", "", path("locked") + ": Permission denied\n", 2});
}

TEST_F(BrokenDefinitionFile, TruncatedInTheMiddleOfALine) {
  // The repository's table cut inside the line "0x82A0 0x3042" (あ): what is left of
  // the line either still reads as a mapping or is a syntax error; never a crash.
  const std::string full = repositoryFile("definitions/x-sjis-cp932.txt");
  const std::size_t line = full.find("\n0x82A0 0x3042\n") + 1;
  ASSERT_NE(line, std::string::npos + 1);
  const std::string sjisA = "\x82\xa0";
  const std::vector<std::pair<std::size_t, CliCase>> cuts = {
      {line + 12,
       {"value cut to 0x304", {"cut", "UTF-16BE"}, sjisA, hexBytes("FE FF 03 04"), "", 0}},
      {line + 9, {"value cut to 0x", {"cut", "UTF-16BE"}, sjisA, hexBytes("FE FF 00 00"), "", 0}},
      {line + 8,
       {"value cut to 0",
        {"cut", "UTF-16BE"},
        sjisA,
        "",
        "Syntax Error in conversion table [0x82A0 0]\n",
        2}},
      {line + 7,
       {"only the code left",
        {"cut", "UTF-16BE"},
        sjisA,
        "",
        "Syntax Error in conversion table [0x82A0 ]\n",
        2}},
      {line + 3,
       {"code cut to 0x8",
        {"cut", "UTF-16BE"},
        sjisA,
        "",
        "Syntax Error in conversion table [0x8]\n",
        2}},
  };
  for (const auto& [length, c] : cuts) {
    dir.writeDefinition("cut", full.substr(0, length));
    expectCase(dir, c);
  }
}

TEST_F(BrokenDefinitionFile, TenMegabytes) {
  const std::size_t size = 10 << 20;
  std::string noise = garbage(size, 1);
  noise[0] = 'G';  // not white space, so the first piece is the header it shows
  dir.writeDefinition("noise", noise);
  RunResult r = dir.run({"noise", "UTF-8"}, "A");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(startsWith(r.err, "Unknown encoding G")) << r.err.substr(0, 80);
  EXPECT_TRUE(endsWith(r.err, " in definition file " + path("noise") + "\n"));

  // After a valid header, the first piece of garbage is the syntax error.
  dir.writeDefinition("noise", "EUC-JP\nG" + noise);
  r = dir.run({"noise", "UTF-8"}, "A");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(startsWith(r.err, "Syntax Error in conversion table [G")) << r.err.substr(0, 80);

  // Ten megabytes of valid lines load; the last line for a code decides its unit.
  std::string lines = "Shift_JIS\n";
  while (lines.size() < size) lines += "0x41 0x0042\n0x42 0x0041\n";
  lines += "0x41 0x0043\n";
  dir.writeDefinition("big", lines);
  expectCase(dir, {"ten megabytes of mappings", {"big", "UTF-8"}, "AB", "CA", "", 0});
}

TEST_F(BrokenDefinitionFile, OneLineOfOneMegabyte) {
  const std::size_t size = 1 << 20;
  const std::string blanks(size, ' ');
  dir.writeDefinition("wide", "Shift_JIS\n0x41 0x42" + blanks + "\n0x42 0x43\n");
  expectCase(dir,
             {"a mapping followed by a megabyte of blanks", {"wide", "UTF-8"}, "AB", "BC", "", 0});
  dir.writeDefinition("wide", "Shift_JIS\n" + blanks + "0x41 0x42\n");
  expectCase(dir, {"a megabyte of blanks before a mapping", {"wide", "UTF-8"}, "A", "B", "", 0});

  // The error shows the first 255-byte piece of the line only.
  dir.writeDefinition("wide", "Shift_JIS\n0x" + std::string(size, '0') + " 0x41\n");
  expectCase(dir, {"a megabyte of leading zeros",
                   {"wide", "UTF-8"},
                   "A",
                   "",
                   "Syntax Error in conversion table [0x" + std::string(253, '0') + "]\n",
                   2});
  dir.writeDefinition("wide", "Shift_JIS\n0x" + std::string(size, 'F') + " 0x41\n");
  expectCase(dir, {"a number of a megabyte",
                   {"wide", "UTF-8"},
                   "A",
                   "",
                   "Syntax Error in conversion table [0x" + std::string(253, 'F') + "]\n",
                   2});
  dir.writeDefinition("wide", std::string(size, 'S'));
  const RunResult r = dir.run({"wide", "UTF-8"}, "A");
  EXPECT_EQ(r.err, "Unknown encoding " + std::string(255, 'S') + " in definition file " +
                       path("wide") + "\n");
  EXPECT_EQ(r.status, 2);
}

// The same conversion through the repository's tables as they are and rewritten: CR LF
// line ends read as LF, and a 0x1A byte ends the file where it stands.
// An encoder holds the prefix of a value beyond one unit as the number of its node,
// in one unit whose highest values stand for a held half-width kana or a high
// surrogate the table lacks: a table whose values make more prefixes than that is
// refused when it loads, where it once read the last of them as such and wrote '?'.
TEST_F(BrokenDefinitionFile, ValuesBeyondOneUnitWithMorePrefixesThanAnEncoderHolds) {
  // EUC-JP's codes in order, its pairs and then its three-byte codes.
  std::vector<std::string> codes;
  char text[16];
  for (unsigned prefix : {0u, 0x8Fu}) {
    for (unsigned a = 0xA1; a <= 0xFE; ++a) {
      for (unsigned b = 0xA1; b <= 0xFE; ++b) {
        std::snprintf(text, sizeof text, "0x%X", prefix << 16 | a << 8 | b);
        codes.emplace_back(text);
      }
    }
  }
  // Value i is three times U+20000 + i: five prefixes of its own (after its first
  // unit, a high surrogate that 1,024 values share), six UTF-16 units.
  const auto table = [&](int values, const std::vector<std::string>& more) {
    std::string lines = "EUC-JP\n";
    for (int i = 0; i < values; ++i) {
      std::snprintf(text, sizeof text, "0x%X", 0x20000 + i);
      lines += codes[i] + " " + text + "+" + text + "+" + text + "\n";
    }
    for (std::size_t j = 0; j < more.size(); ++j) lines += codes[values + j] + " " + more[j] + "\n";
    return lines;
  };
  const auto utf8Of = [](unsigned point) {  // a character beyond U+FFFF
    return std::string{
        static_cast<char>(0xF0 | point >> 18), static_cast<char>(0x80 | (point >> 12 & 0x3F)),
        static_cast<char>(0x80 | (point >> 6 & 0x3F)), static_cast<char>(0x80 | (point & 0x3F))};
  };
  // 12,848 values make 5 * 12,848 + 13 prefixes, and U+30000 two more: 64,255, the
  // most there may be. One more is refused, as is a table of far more.
  const std::string last =
      utf8Of(0x30000) + utf8Of(0x20000 + 12847) + utf8Of(0x20000 + 12847) + utf8Of(0x20000 + 12847);
  const std::string refused =
      "Error: the values beyond a single UTF-16 unit of a definition file have more than 64255 "
      "prefixes\n";
  dir.writeDefinition("most", table(12848, {"0x30000"}));
  dir.writeDefinition("more", table(12848, {"0x30000", "0x30000+0x3042"}));
  dir.writeDefinition("many", table(12920, {}));
  expectCases(dir,
              {
                  {"64,255 prefixes", {"UTF-8", "most"}, last, "\x8F\xCB\xE1\x8F\xCB\xE0", "", 0},
                  {"64,256 prefixes", {"UTF-8", "more"}, last, "", refused, 2},
                  {"64,613 prefixes, read from the table", {"many", "UTF-8"}, "A", "", refused, 2},
              });
}

TEST_F(BrokenDefinitionFile, CrLfLineEndsAndAnEndOfFileByte) {
  const std::string sjis = repositoryFile("definitions/x-sjis-cp932.txt");
  const std::string euc = repositoryFile("definitions/x-eucjp-open-19970715-ms.txt");
  const std::string text = repositoryFile("samples/japanese.utf8.txt");
  const auto convert = [&](const std::string& table, const std::vector<std::string>& args,
                           const std::string& input) {
    dir.writeDefinition("t", table);
    dir.writeDefinition("j", "ISO-2022-JP\r\nt\r\n");
    return dir.run(args, input);
  };
  for (const auto& [label, table, args] :
       std::vector<std::tuple<const char*, std::string, std::vector<std::string>>>{
           {"Shift_JIS output", sjis, {"UTF-8", "t"}},
           {"EUC-JP output", euc, {"UTF-8", "t"}},
           {"ISO-2022-JP output over a CR LF base", sjis, {"UTF-8", "j"}},
       }) {
    SCOPED_TRACE(label);
    const RunResult lf = convert(table, args, text);
    const RunResult crlf = convert(withCrLf(table), args, text);
    EXPECT_EQ(lf.status, 0);
    EXPECT_EQ(lf.err, "");
    EXPECT_EQ(toHex(crlf.out), toHex(lf.out));
    EXPECT_EQ(crlf.err, lf.err);
    EXPECT_EQ(crlf.status, 0);
  }

  // 0x1A at the start of the line of 京, a third into the file: the table is the file
  // cut there, and the sample's characters mapped from there on are lost (warned,
  // written as '?').
  const std::size_t middle = sjis.find("\n0x8B9E 0x4EAC\n") + 1;
  const RunResult whole = convert(sjis, {"UTF-8", "t"}, text);
  const RunResult cut = convert(sjis.substr(0, middle), {"UTF-8", "t"}, text);
  const RunResult marked =
      convert(sjis.substr(0, middle) + "\x1a" + sjis.substr(middle), {"UTF-8", "t"}, text);
  EXPECT_EQ(toHex(marked.out), toHex(cut.out));
  EXPECT_EQ(marked.err, cut.err);
  EXPECT_EQ(marked.status, 0);
  EXPECT_NE(cut.out, whole.out) << "the sample holds characters from after the cut";
  EXPECT_NE(cut.err.find("Warning: Invalid Character (UTF-16=0x4eac)\n"), std::string::npos);
  // 0x1A in the middle of a mapping line: the line ends there.
  const std::size_t a = sjis.find("\n0x82A0 0x3042\n") + 1;
  const RunResult inLine =
      convert(sjis.substr(0, a + 11) + "\x1a" + sjis.substr(a + 11), {"t", "UTF-16BE"}, "\x82\xa0");
  EXPECT_EQ(toHex(inLine.out), "fe ff 00 30");
  EXPECT_EQ(inLine.status, 0);
}

// ---------------------------------------------------------------------------------
// Input and output streams that cannot be used

// Runs the shell command; its exit status, or -1 for a death by a signal.
int shellStatus(const std::string& command) {
  const int status = std::system(("bash -c \"" + command + "\"").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UnusableStreams, ReadAndWriteFailuresEndWithStatusTwo) {
  ProgramDir dir;
  // A directory opens but cannot be read (Windows does not open it at all).
  fs::create_directory(dir.path() / "folder");
  const std::string folder = (dir.path() / "folder").string();
  expectCase(dir, {"FILE_NAME a directory",
                   {"UTF-8", "UTF-8", folder},
                   "",
                   "",
                   onWindowsUnderWine() ? folder + ": Permission denied\n"
                                        : "INPUT_FILE: Is a directory\n",
                   2});
  const std::string exe = "'" + dir.exe() + "' UTF-8 UTF-8";
  const std::string err = (dir.path() / "err").string();
  EXPECT_EQ(shellStatus(exe + " <&- 2>'" + err + "'"), 2);
  EXPECT_EQ(readStandardError(err), onWindowsUnderWine() ? "INPUT_FILE: Invalid argument\n"
                                                         : "INPUT_FILE: Bad file descriptor\n");
  EXPECT_EQ(shellStatus("echo abc | " + exe + " >&- 2>'" + err + "'"), 2);
  EXPECT_EQ(readStandardError(err), "OUTPUT_FILE: Bad file descriptor\n");
  // With standard error closed as well there is nowhere to say why, but the status
  // still tells. (Under Wine the emulator's own descriptors take the freed numbers, so
  // the program's writes land there and succeed.)
  if (!onWindowsUnderWine()) {
    EXPECT_EQ(shellStatus("echo abc | " + exe + " >&- 2>&-"), 2);
  }
}

// ---------------------------------------------------------------------------------
// A gigabyte through a pipe

// FNV-1a, 64 bits: a checksum that is cheap to run over a gigabyte.
struct Checksum {
  std::uint64_t hash = 0xcbf29ce484222325u;
  std::uint64_t length = 0;
  void add(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      hash ^= static_cast<unsigned char>(data[i]);
      hash *= 0x100000001b3u;
    }
    length += n;
  }
};

struct StreamedRun {
  int status = -1;
  std::string err;
  Checksum input;
  Checksum output;
  long peakResidentKb = 0;  // the program's own peak, as peak_run measured it
};

// The input of a streamed run, made piece by piece: each call fills up to room bytes
// at out and returns how many it filled, 0 at the end.
using Producer = std::function<std::size_t(char* out, std::size_t room)>;

// Runs the program with args and streams what produce makes into its standard input,
// hashing its standard output as it arrives. Neither the input nor the output is ever
// held whole.
StreamedRun streamFrom(const std::string& exe, const std::vector<std::string>& args,
                       const Producer& produce, const fs::path& errFile) {
  const std::string peakFile = errFile.string() + ".peak";
  std::remove(peakFile.c_str());
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    for (int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
    // Through the small parent that measures the program's own peak.
    const std::string peakRun = YOMEL_PEAK_RUN;
    std::vector<char*> argv{const_cast<char*>(peakRun.c_str()), const_cast<char*>(peakFile.c_str()),
                            const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(peakRun.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  std::vector<char> block(1 << 16);
  std::size_t offset = 0;  // what of block is written
  std::size_t filled = produce(block.data(), block.size());
  StreamedRun run;
  bool inOpen = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {inOpen ? in[1] : -1, POLLOUT, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inOpen && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put =
          filled > offset ? write(in[1], block.data() + offset, filled - offset) : 0;
      if (put > 0) {
        run.input.add(block.data() + offset, static_cast<std::size_t>(put));
        offset += static_cast<std::size_t>(put);
      }
      if (offset == filled) {
        offset = 0;
        filled = produce(block.data(), block.size());
      }
      if ((put < 0 && errno != EAGAIN) || filled == 0) {
        close(in[1]);
        inOpen = false;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = read(out[0], buffer.data(), buffer.size());
      if (got <= 0) break;
      run.output.add(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  close(out[0]);
  if (inOpen) close(in[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) && WEXITSTATUS(status) < 128 ? WEXITSTATUS(status) : -1;
  run.peakResidentKb = std::atol(readFileBytes(peakFile).c_str());
  run.err = readStandardError(errFile);
  return run;
}

// The text repeated until count bytes are made (the last repetition may be cut).
Producer repeated(const std::string& text, std::uint64_t count) {
  return [text, count, made = std::uint64_t{0}](char* out, std::size_t room) mutable {
    std::size_t n = 0;
    while (n < room && made < count) {
      const std::size_t at = static_cast<std::size_t>(made % text.size());
      const std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>({text.size() - at, room - n, count - made}));
      std::copy_n(text.data() + at, take, out + n);
      n += take;
      made += take;
    }
    return n;
  };
}

// The pieces one after the other.
Producer joined(std::vector<Producer> pieces) {
  return [pieces = std::move(pieces), next = std::size_t{0}](char* out, std::size_t room) mutable {
    std::size_t n = 0;
    while (n < room && next < pieces.size()) {
      const std::size_t got = pieces[next](out + n, room - n);
      if (got == 0) ++next;
      n += got;
    }
    return n;
  };
}

Producer text(const std::string& bytes) { return repeated(bytes, bytes.size()); }

// What produce makes, hashed.
Checksum checksumOf(Producer produce) {
  Checksum sum;
  std::vector<char> block(1 << 16);
  while (const std::size_t n = produce(block.data(), block.size())) sum.add(block.data(), n);
  return sum;
}

// Runs the program with args and streams unit repeated until total bytes have been
// written into its standard input.
StreamedRun streamThrough(const std::string& exe, const std::vector<std::string>& args,
                          const std::string& unit, std::uint64_t total, const fs::path& errFile) {
  return streamFrom(exe, args, repeated(unit, total), errFile);
}

// iconv's conversion of one unit: the input is that unit repeated and EUC-JP keeps no
// state between characters, so iconv's output for the whole stream is this repeated.
std::string iconvOf(const fs::path& file, const char* to) {
  const std::string command = "iconv -f UTF-8 -t " + std::string(to) + " '" + file.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return pclose(pipe) == 0 ? out : "";
}

TEST(Streaming, AGigabyteConvertsInConstantMemory) {
  const fs::path sample = fs::path(YOMEL_SOURCE_DIR) / "samples/japanese.utf8.txt";
  const std::string unit = readFileBytes(sample);
  const std::string expectedUnit = iconvOf(sample, "EUC-JP");
  if (expectedUnit.empty()) GTEST_SKIP() << "iconv is not available";

  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  const std::uint64_t small = (kSanitized ? 1u : 10u) << 20;
  const std::uint64_t large = (kSanitized ? std::uint64_t{64} : std::uint64_t{1024}) << 20;
  std::vector<StreamedRun> runs;
  for (const std::uint64_t units : {small / unit.size(), large / unit.size()}) {
    const StreamedRun run = streamThrough(dir.exe(), {"UTF-8", "EUC-JP"}, unit, units * unit.size(),
                                          dir.path() / "err");
    Checksum expected;
    for (std::uint64_t i = 0; i < units; ++i)
      expected.add(expectedUnit.data(), expectedUnit.size());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.output.length, expected.length) << units << " repetitions";
    EXPECT_EQ(run.output.hash, expected.hash) << units << " repetitions";
    std::cout << "[ measured ] " << units * unit.size() << " bytes in: peak resident "
              << run.peakResidentKb << " KB\n";
    runs.push_back(run);
  }
  // Constant memory: the large run's peak is the small run's, give or take a margin
  // far below what holding even a fraction of the input would take.
  EXPECT_LE(runs[1].peakResidentKb, runs[0].peakResidentKb * 3 / 2 + 8192)
      << "10 MB: " << runs[0].peakResidentKb << " KB, large: " << runs[1].peakResidentKb << " KB";
}

// ---------------------------------------------------------------------------------
// Mail under load

std::string base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::string word(const std::string& charset, const std::string& bytes) {
  return "=?" + charset + "?B?" + base64(bytes) + "?=";
}

class MailUnderLoad : public ::testing::Test {
 protected:
  void SetUp() override { dir.copyRepositoryDefinitions(); }
  ProgramDir dir;
};

// The most units of a header field that the mail mode holds, and decodes: a longer one
// is written as it stands, with this warning naming its first 60 units.
constexpr std::size_t kFieldLimit = std::size_t{1} << 20;
std::string longFieldWarning(const std::string& start) {
  return "Warning: header field longer than 1 MiB written without decoding its encoded words: " +
         start + "\n";
}

TEST_F(MailUnderLoad, HeaderLinesUpToTheFieldLimitAndPast) {
  const std::string a = "\xe3\x81\x82";
  const std::string w = word("UTF-8", a);
  // "Subject: ", the filler, the word and the line feed: the limit exactly, one more.
  const std::string atLimit(kFieldLimit - 9 - w.size() - 1, 'a');
  const std::string tenMegabytes(10 << 20, 'a');
  const std::string shown = "Subject: " + std::string(51, 'a');
  expectCases(dir, {
                       {"a header line of the limit decodes its words",
                        {"E-Mail", "UTF-8"},
                        "Subject: " + atLimit + w + "\n\nbody\n",
                        "Subject: " + atLimit + a + "\n\nbody\n",
                        "",
                        0},
                       {"one unit more is written as it stands",
                        {"E-Mail", "UTF-8"},
                        "Subject: " + atLimit + "a" + w + "\n\nbody\n",
                        "Subject: " + atLimit + "a" + w + "\n\nbody\n",
                        longFieldWarning(shown),
                        0},
                       {"10 MB header line",
                        {"E-Mail", "UTF-8"},
                        "Subject: " + tenMegabytes + w + "\n\nbody\n",
                        "Subject: " + tenMegabytes + w + "\n\nbody\n",
                        longFieldWarning(shown),
                        0},
                   });
  // The same as continuation lines of a short field, whose line break the warning
  // shows as \x0a; and a body line of that length, converted whatever its length.
  const std::string folded(kFieldLimit - 11 - 1 - w.size() - 1, 'a');
  expectCases(dir, {
                       {"a folded field of the limit decodes its words",
                        {"E-Mail", "UTF-8"},
                        "Subject: x\n " + folded + w + "\n\n",
                        "Subject: x\n " + folded + a + "\n\n",
                        "",
                        0},
                       {"10 MB continuation line",
                        {"E-Mail", "UTF-8"},
                        "Subject: x\n " + tenMegabytes + w + "\n\n" + tenMegabytes + "\n",
                        "Subject: x\n " + tenMegabytes + w + "\n\n" + tenMegabytes + "\n",
                        longFieldWarning("Subject: x\\x0a " + std::string(48, 'a')),
                        0},
                   });
}

TEST_F(MailUnderLoad, TensOfThousandsOfEncodedWordsInOneField) {
  // あ in each charset the header words use, one after the other: 50,000 of them are
  // just below the limit and decoded, 100,000 are past it and written as they stand.
  const std::string words[] = {word("UTF-8", "\xe3\x81\x82"), word("Shift_JIS", "\x82\xa0"),
                               word("EUC-JP", "\xa4\xa2"), word("ISO-2022-JP", "\x1b$B$\"\x1b(B"),
                               word("UTF-16LE", "\x42\x30")};
  std::string field = "Subject: ";
  std::string expected = "Subject: ";
  for (int i = 0; i < 50000; ++i) {
    field += words[i % 5];
    expected += "\xe3\x81\x82";
  }
  ASSERT_LE(field.size() + 1, kFieldLimit);
  expectCase(dir, {"50,000 words", {"E-Mail", "UTF-8"}, field + "\n\n", expected + "\n\n", "", 0});
  for (int i = 50000; i < 100000; ++i) field += words[i % 5];
  expectCase(dir, {"100,000 words",
                   {"E-Mail", "UTF-8"},
                   field + "\n\n",
                   field + "\n\n",
                   longFieldWarning(field.substr(0, 60)),
                   0});
}

TEST_F(MailUnderLoad, EncodedWordsNestedThroughTheMailCharset) {
  // Each level is a message whose subject is an encoded word in the charset E-Mail
  // holding the level below; the innermost subject is plain. Each level grows by a
  // third, so the field limit bounds the depth: 32 levels fit, the 33rd does not.
  const int depth = kSanitized ? 30 : 32;
  std::string message = "Subject: " + word("UTF-8", "ABC") + "\n\n";
  std::string expected = "Subject: ABC\n\n";
  for (int level = 0; level < depth; ++level) {
    message = "Subject: " + word("E-Mail", message) + "\n\n";
    expected = "Subject: " + expected + "\n\n";
  }
  std::cout << "[ measured ] " << depth << " levels: " << message.size() << " bytes\n";
  expectCase(dir, {"nested words", {"E-Mail", "UTF-8"}, message, expected, "", 0});
  if (kSanitized) return;
  message = "Subject: " + word("E-Mail", message) + "\n\n";
  expectCase(dir, {"one level past the limit",
                   {"E-Mail", "UTF-8"},
                   message,
                   message,
                   longFieldWarning(message.substr(0, 60)),
                   0});
}

// ---------------------------------------------------------------------------------
// Mail in bounded memory: a long body line, a long header line and deep nesting,
// 100 MB each, streamed through the program with its peak memory measured.

// The base64 text of what inner makes, made as it is read.
Producer base64Of(Producer inner) {
  return [inner = std::move(inner), raw = std::string(), encoded = std::string(),
          at = std::size_t{0}](char* out, std::size_t room) mutable {
    std::size_t n = 0;
    while (n < room) {
      if (at == encoded.size()) {
        // Whole groups of three bytes, but for the last of the inner text.
        raw.resize(3 << 12);
        std::size_t got = 0;
        while (got < raw.size()) {
          const std::size_t k = inner(raw.data() + got, raw.size() - got);
          if (k == 0) break;
          got += k;
        }
        if (got == 0) break;
        raw.resize(got);
        encoded = base64(raw);
        at = 0;
      }
      const std::size_t take = std::min(room - n, encoded.size() - at);
      std::copy_n(encoded.data() + at, take, out + n);
      n += take;
      at += take;
    }
    return n;
  };
}

class MailInBoundedMemory : public MailUnderLoad {
 protected:
  // The size of each input: above the field limit under the sanitizer too, where the
  // program runs many times slower.
  const std::uint64_t size = kSanitized ? std::uint64_t{8} << 20 : std::uint64_t{100} << 20;
  // The sanitizer build's memory, and a Windows build's under Wine (the emulator's
  // own), say nothing of the program's: there only the output is checked.
  const bool boundMeasured = !kSanitized && !onWindowsUnderWine();

  // Streams the input through the E-Mail mode to UTF-8; its output must be what
  // expected makes, its standard error err, its peak below 16 MiB.
  void expectRun(const char* label, const Producer& input, Producer expected,
                 const std::string& err) {
    SCOPED_TRACE(label);
    const StreamedRun run = streamFrom(dir.exe(), {"E-Mail", "UTF-8"}, input, dir.path() / "err");
    const Checksum want = checksumOf(std::move(expected));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.output.length, want.length);
    EXPECT_EQ(run.output.hash, want.hash);
    std::cout << "[ measured ] " << label << ", " << run.input.length << " bytes in: peak resident "
              << run.peakResidentKb << " KB\n";
    if (boundMeasured) {
      EXPECT_LT(run.peakResidentKb, 16 * 1024) << label;
    }
  }
  void TearDown() override {
    if (!boundMeasured)
      GTEST_SKIP() << "the 16 MiB peak-memory bound (this build's memory is not the "
                      "program's alone); the output was checked";
  }
};

TEST_F(MailInBoundedMemory, ABodyLine) {
  // An ISO-2022-JP body line of kanji and ASCII that begins like an end line, then an
  // end line and a message whose subject is decoded: the end line is still found.
  const std::string unit = "\x1b$B$\"\x1b(B.a";
  const std::string unitOut = "\xe3\x81\x82.a";
  const std::uint64_t units = size / unit.size();
  const std::string head = "Subject: x\n\n.";
  const std::string tail = "\n.\nSubject: " + word("UTF-8", "ABC") + "\n\n";
  expectRun("a long body line",
            joined({text(head), repeated(unit, units * unit.size()), text(tail)}),
            joined({text(head), repeated(unitOut, units * unitOut.size()),
                    text("\n.\nSubject: ABC\n\n")}),
            "");
}

TEST_F(MailInBoundedMemory, AHeaderLine) {
  // Encoded words and kanji on one header line: converted, the words left undecoded.
  const std::string unit = word("UTF-8", "\xe3\x81\x82") + " \x1b$B$\"\x1b(B ";
  const std::string unitOut = word("UTF-8", "\xe3\x81\x82") + " \xe3\x81\x82 ";
  const std::uint64_t units = size / unit.size();
  const std::string tail = "\nX: " + word("UTF-8", "ABC") + "\n\nbody\n";
  std::string shown;
  while (shown.size() < 60) shown += word("UTF-8", "\xe3\x81\x82") + " ? ";
  expectRun("a long header line",
            joined({text("Subject: "), repeated(unit, units * unit.size()), text(tail)}),
            joined({text("Subject: "), repeated(unitOut, units * unitOut.size()),
                    text("\nX: ABC\n\nbody\n")}),
            longFieldWarning(("Subject: " + shown).substr(0, 60)));
}

TEST_F(MailInBoundedMemory, NestedMailWords) {
  // Words in the charset E-Mail nested until the outermost field holds 100 MB; the
  // field is past the limit, so it is written as it stands.
  std::uint64_t length = 0;
  const auto level = [&length](Producer inner, std::uint64_t innerLength) {
    length = 20 + (innerLength + 2) / 3 * 4 + 4;
    return joined({text("Subject: =?E-Mail?B?"), base64Of(std::move(inner)), text("?=\n\n")});
  };
  const std::string innermost = "Subject: " + word("UTF-8", "ABC") + "\n\n";
  const auto build = [&] {
    Producer message = text(innermost);
    length = innermost.size();
    while (length < size) message = level(std::move(message), length);
    return message;
  };
  const Producer input = build();
  std::string start(60, '\0');
  std::size_t got = 0;
  for (Producer peek = build(); got < 60;) got += peek(start.data() + got, 60 - got);
  expectRun("long nested words", input, build(), longFieldWarning(start));
}

TEST_F(MailInBoundedMemory, NestedWordsThatDecodeToMoreThanTheirField) {
  // A MIME word writes header fields for every part, so its text outgrows its bytes many
  // times over: the word inside a word in the charset E-Mail decodes to more than 1 MiB,
  // and its field is written as it stands; the outer word holds that field.
  std::string mime = "Content-Type: multipart/mixed; boundary=B\n\n";
  for (int part = 0; part < 147000; ++part) mime += "--B\n";
  mime += "--B--\n";
  const std::string inner = "Subject: " + word("MIME", mime) + "\n\n";
  expectRun("nested words that decode to more than their field",
            text("Subject: " + word("E-Mail", inner) + "\n\nbody\n"),
            text("Subject: " + inner + "\n\nbody\n"),
            "Warning: header field decoded to more than 1 MiB written without decoding its "
            "encoded words: " +
                inner.substr(0, 60) + "\n");
}

TEST_F(MailInBoundedMemory, TheDeepestNestAFieldHolds) {
  // Words in the charset E-Mail nested as deep as a field of just under 1 MiB holds:
  // every level is decoded, each holding its field while the next is converted.
  std::string message = "Subject: " + word("UTF-8", "ABC") + "\n\n";
  std::string expected = "Subject: ABC\n\n";
  for (;;) {
    std::string outer = "Subject: " + word("E-Mail", message) + "\n\n";
    if (outer.size() >= kFieldLimit) break;
    message = std::move(outer);
    expected = "Subject: " + expected + "\n\n";
  }
  expectRun("the deepest nest", text(message), text(expected), "");
}

TEST_F(MailInBoundedMemory, MimeWordsAtEveryLevelOfNesting) {
  // Every level holds a MIME word whose text is a few hundred KB and the level below:
  // the levels share the budget of the outermost field, so some level is written as it
  // stands, and the run stays bounded.
  std::string mime = "Content-Type: multipart/mixed; boundary=B\n\n";
  for (int part = 0; part < 3000; ++part) mime += "--B\n";
  mime += "--B--\n";
  std::string message = "Subject: x\n\n";
  for (;;) {
    std::string outer = "Subject: " + word("MIME", mime) + " " + word("E-Mail", message) + "\n\n";
    if (outer.size() >= kFieldLimit) break;
    message = std::move(outer);
  }
  const StreamedRun run =
      streamFrom(dir.exe(), {"E-Mail", "UTF-8"}, text(message), dir.path() / "err");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("Warning: header field decoded to more than 1 MiB"), std::string::npos)
      << run.err;
  std::cout << "[ measured ] MIME words at every level, " << run.input.length
            << " bytes in: peak resident " << run.peakResidentKb << " KB\n";
  if (boundMeasured) {
    EXPECT_LT(run.peakResidentKb, 16 * 1024);
  }
}

// ---------------------------------------------------------------------------------
// Every byte value at every position

// Conversions in child processes, so that a fatal end (which ends the process) is an
// outcome like any other. Each input goes memory to memory first, then memory to
// standard output, whose block loop must give the same bytes. A child converts one
// input after another and records each; after a fatal end the next child goes on
// with the input after the one that ended it.
struct SweepResult {
  int status = -1;
  int signal = 0;
  std::string memory;       // collected by the memory sink
  std::string stdoutBytes;  // taken from the standard output buffer
  std::string err;
};

void writeRecord(int fd, const std::string& bytes) {
  const auto n = static_cast<std::uint32_t>(bytes.size());
  if (write(fd, &n, sizeof n) < 0 || write(fd, bytes.data(), n) < 0) _exit(3);
}

std::string readRecord(const std::string& records, std::size_t& at) {
  std::uint32_t n = 0;
  records.copy(reinterpret_cast<char*>(&n), sizeof n, at);
  at += sizeof n;
  std::string bytes = records.substr(at, n);
  at += n;
  return bytes;
}

[[noreturn]] void convertEachInChild(const char* inputName, const std::vector<std::string>& inputs,
                                     std::size_t first, const fs::path& scratch) {
  const int records = open((scratch / "records").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open((scratch / "err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(err, 2);
  StdoutStream& out = standardOutput();
  out.setDiscard(true);
  out.flush();
  for (std::size_t i = first; i < inputs.size(); ++i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(inputs[i].data());
    std::string collected[2];
    endsAsProgram([&] {  // a fatal end ends the child as it ends the program
      for (const bool toStdout : {false, true}) {
        ConversionContext context(
            inputName, "UTF-16LE", ConversionInput::memory(bytes, inputs[i].size()),
            toStdout ? ConversionOutput::standardOutput() : ConversionOutput::memory(16));
        runDriver(context);
        if (toStdout) {
          const std::uint8_t* end = out.cursor();
          collected[1].assign(end - out.pending(), end);
          out.flush();
        } else {
          collected[0].assign(context.sink.data(), context.sink.data() + context.sink.length);
        }
      }
    });
    std::fflush(stderr);
    writeRecord(records, std::to_string(lseek(err, 0, SEEK_END)));
    writeRecord(records, collected[0]);
    writeRecord(records, collected[1]);
  }
  _exit(0);
}

std::vector<SweepResult> convertEach(const char* inputName, const std::vector<std::string>& inputs,
                                     const fs::path& scratch) {
  std::vector<SweepResult> results(inputs.size());
  std::remove((scratch / "err").c_str());
  std::size_t next = 0;
  std::size_t errAt = 0;
  while (next < inputs.size()) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) convertEachInChild(inputName, inputs, next, scratch);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string records = readFileBytes(scratch / "records");
    const std::string err = readFileBytes(scratch / "err");
    for (std::size_t at = 0; at < records.size(); ++next) {
      const std::size_t errEnd = std::stoul(readRecord(records, at));
      SweepResult& r = results[next];
      r.status = 0;
      r.memory = readRecord(records, at);
      r.stdoutBytes = readRecord(records, at);
      r.err = err.substr(errAt, errEnd - errAt);
      errAt = errEnd;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    // The input after the last recorded one ended its child.
    SweepResult& r = results[next++];
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.err = err.substr(errAt);
    errAt = err.size();
  }
  return results;
}

TEST(EveryByteValue, AtEveryPositionOfAShortInputForEveryDecoder) {
  ProgramDir scratch;  // only its directory
  setDefinitionDirectory(YOMEL_SOURCE_DIR "/definitions/");
  struct Decoder {
    const char* name;
    std::string input;  // a short valid input whose bytes are replaced one by one
  };
  const Decoder decoders[] = {
      {"UTF-8", "A\xe3\x81\x82\xce\xb1"},
      {"UTF-8", "\xf0\x9f\x98\x80\xef\xbb\xbf"},  // beyond U+FFFF, then U+FEFF
      {"UTF-16BE", std::string("\x30\x42\x00\x41\xd8\x00", 6)},
      {"UTF-16LE", std::string("\x42\x30\x41\x00\x00\xd8", 6)},
      {"Shift_JIS", "A\x82\xa0\xb1\x81"},
      {"EUC-JP", "A\xa4\xa2\x8e\xb1\x8f\xa2\xaf"},
      {"ISO-2022-JP", "\x1b$B$\"\x1b(JA"},                 // over a Shift_JIS base
      {"x-iso2022jp-19970715-ascii", "\x1b$B$\"\x1b(IA"},  // over an EUC-JP base
  };
  // The fatal ends a decoder can reach; every other run ends with status 0 and only
  // warnings.
  const std::string fatalMessages[] = {"Internal Error(122)\n", "Internal Error in JIS2SJ\n"};
  for (const Decoder& d : decoders) {
    // Load the table once, before the children are forked.
    ConversionContext warm;
    warm.selectInputEncoding(d.name);
    std::vector<std::string> inputs;
    for (std::size_t position = 0; position < d.input.size(); ++position) {
      for (int value = 0; value < 256; ++value) {
        inputs.push_back(d.input);
        inputs.back()[position] = static_cast<char>(value);
      }
    }
    const std::vector<SweepResult> results = convertEach(d.name, inputs, scratch.path());
    int fatalRuns = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const SweepResult& r = results[i];
      SCOPED_TRACE(std::string(d.name) + " input " + toHex(inputs[i]));
      ASSERT_EQ(r.signal, 0) << "died by a signal";
      if (r.status == 2) {
        ++fatalRuns;
        EXPECT_NE(std::find(std::begin(fatalMessages), std::end(fatalMessages), r.err),
                  std::end(fatalMessages))
            << r.err;
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err;
      for (std::size_t at = 0; at < r.err.size();) {
        EXPECT_TRUE(startsWith(r.err.substr(at), "Warning: ")) << r.err;
        const std::size_t end = r.err.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
      }
      // UTF-16LE: the mark and whole units, the same bytes along both routes.
      ASSERT_GE(r.memory.size(), 2u);
      EXPECT_EQ(r.memory.substr(0, 2), "\xff\xfe");
      EXPECT_EQ(r.memory.size() % 2, 0u);
      EXPECT_EQ(toHex(r.stdoutBytes), toHex(r.memory));
    }
    std::cout << "[ measured ] " << d.name << ": " << fatalRuns << " of " << 256 * d.input.size()
              << " inputs end the run\n";
  }
  setDefinitionDirectory("");
}

// ---------------------------------------------------------------------------------
// The MIME mode in bounded memory: a base64 text part, a quoted-printable line, an
// attachment line and a header line of 100 MB each, streamed through with the peak
// memory measured; below 8 MiB whatever the size.

class MimeInBoundedMemory : public MailUnderLoad {
 protected:
  const std::uint64_t size = kSanitized ? std::uint64_t{8} << 20 : std::uint64_t{100} << 20;
  const bool boundMeasured = !kSanitized && !onWindowsUnderWine();

  void expectRun(const char* label, const Producer& input, Producer expected,
                 const std::string& err) {
    SCOPED_TRACE(label);
    const StreamedRun run = streamFrom(dir.exe(), {"MIME", "UTF-8"}, input, dir.path() / "err");
    const Checksum want = checksumOf(std::move(expected));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.output.length, want.length);
    EXPECT_EQ(run.output.hash, want.hash);
    std::cout << "[ measured ] MIME, " << label << ", " << run.input.length
              << " bytes in: peak resident " << run.peakResidentKb << " KB\n";
    if (boundMeasured) {
      EXPECT_LT(run.peakResidentKb, 8 * 1024) << label;
    }
  }
  void TearDown() override {
    if (!boundMeasured)
      GTEST_SKIP() << "the 8 MiB peak-memory bound (this build's memory is not the "
                      "program's alone); the output was checked";
  }
};

const std::string kMimeConverted =
    "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";

TEST_F(MimeInBoundedMemory, ABase64TextPart) {
  // One base64 line of Japanese text, decoded and converted as it streams.
  const std::string unit = "\xe3\x81\x82\xe3\x81\x84 abc\n";
  const std::uint64_t count = size / 4 * 3 / unit.size() * unit.size();
  expectRun("a base64 text part",
            joined({text("Content-Type: text/plain; charset=utf-8\n"
                         "Content-Transfer-Encoding: base64\n\n"),
                    base64Of(repeated(unit, count)), text("\n")}),
            joined({text(kMimeConverted), repeated(unit, count)}), "");
}

TEST_F(MimeInBoundedMemory, AQuotedPrintableLine) {
  // Soft line breaks join every line into one decoded line of 100 MB of Shift_JIS; the
  // blank line after the last one is text.
  const std::string unit = "=82=A0a=\n";
  const std::uint64_t units = size / unit.size();
  expectRun("a quoted-printable line",
            joined({text("Content-Type: text/plain; charset=shift_jis\n"
                         "Content-Transfer-Encoding: quoted-printable\n\n"),
                    repeated(unit, units * unit.size()), text("\n")}),
            joined({text(kMimeConverted),
                    repeated("\xe3\x81\x82"
                             "a",
                             units * 4),
                    text("\n")}),
            "");
}

TEST_F(MimeInBoundedMemory, AnAttachmentLineBeforeATextPart) {
  // A binary attachment without a line break passes through; the boundary after it
  // is still found and the text part after it converted.
  const std::string head =
      "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
      "Content-Type: application/octet-stream\n\n";
  const std::string unit = std::string("\x82\xa0\x00\xff-", 5);
  const std::string tail = "\n--b\nContent-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n--b--\n";
  const std::string tailOut =
      "\n--b\n" + kMimeConverted.substr(0, kMimeConverted.size() - 1) + "\n\xe3\x81\x82\n--b--\n";
  const std::uint64_t units = size / unit.size();
  expectRun("an attachment line",
            joined({text(head), repeated(unit, units * unit.size()), text(tail)}),
            joined({text(head), repeated(unit, units * unit.size()), text(tailOut)}), "");
}

TEST_F(MimeInBoundedMemory, DeepNestingWithLargeHeaders) {
  // 64 multiparts one inside the other, each header holding a field of 1,000,000
  // bytes: a part lets its header go once written, so the nesting holds none of them.
  const std::uint64_t pad = kSanitized ? 100000 : 1000000;
  std::vector<Producer> in, out;
  for (int level = 0; level < 64; ++level) {
    const std::string b = "b" + std::to_string(level);
    for (auto* pieces : {&in, &out}) {
      pieces->push_back(text("Content-Type: multipart/mixed; boundary=" + b + "\nX-Pad: "));
      pieces->push_back(repeated("p", pad));
      pieces->push_back(text("\n\n--" + b + "\n"));
    }
  }
  in.push_back(text("Content-Type: text/plain; charset=euc-jp\n\n\xa4\xa2\n"));
  out.push_back(text(kMimeConverted + "\xe3\x81\x82\n"));
  for (int level = 63; level >= 0; --level) {
    in.push_back(text("--b" + std::to_string(level) + "--\n"));
    out.push_back(text("--b" + std::to_string(level) + "--\n"));
  }
  expectRun("deep nesting with large headers", joined(std::move(in)), joined(std::move(out)), "");
}

TEST_F(MimeInBoundedMemory, AHeaderLine) {
  // A field past 1 MiB passes through as it came, and the part with it.
  const std::string unit = word("UTF-8", "\xe3\x81\x82") + " ";
  const std::uint64_t units = size / unit.size();
  const std::string head = "Subject: ";
  std::string shown = head;
  while (shown.size() < 60) shown += unit;
  shown.resize(60);
  expectRun("a header line",
            joined({text(head), repeated(unit, units * unit.size()), text("\n\nbody\n")}),
            joined({text(head), repeated(unit, units * unit.size()), text("\n\nbody\n")}),
            "Warning: message 1: header field longer than 1 MiB passed through undecoded: " +
                shown + "\n" +
                "Warning: message 1: header section longer than 1 MiB, the part passes through "
                "unconverted\n");
}

TEST_F(MimeInBoundedMemory, AHeaderOfManyShortFields) {
  // 349,000 fields of three bytes, just under 1 MiB of bytes, but far more fields than
  // are held: the section is written as it comes, and its part passes through.
  std::string in;
  for (int i = 0; i < 349000; ++i) in += "X:\n";
  in += "Content-Type: text/plain\n\nbody\n";
  expectRun("a header of many short fields", text(in), text(in),
            "Warning: message 1: header section longer than 1 MiB, the part passes through "
            "unconverted\n");
}

TEST_F(MimeInBoundedMemory, ParameterFieldsOfAMegabyte) {
  // Fields just under the 1 MiB limit made of parameters: plain ones are written as they
  // came, RFC 2231 ones are joined, the first 1000 sections of a field, in n log n time,
  // and the rest written as they came.
  struct Row {
    const char* label;
    bool contentType;  // a Content-Type field, or else a Content-Disposition field
    std::function<std::string(int)> piece;  // the i-th parameter
    std::function<std::string(int)> written;
    std::string joined;  // written once, before the first piece
  };
  const auto number = [](int i) { return std::to_string(i); };
  const std::string cut =
      "Warning: message 1: more than 1000 RFC 2231 parameter sections in a field, the rest "
      "written as they came\n";
  const Row rows[] = {
      {"262,000 plain parameters of a text part", true, [](int) { return std::string(";a=x"); },
       [](int) { return std::string(";a=x"); }, ""},
      {"RFC 2231 parameters of distinct names", false,
       [&](int i) { return ";a" + number(i) + "*=x"; },
       [&](int i) { return i < 1000 ? ";a" + number(i) + "=\"x\"" : ";a" + number(i) + "*=x"; },
       ""},
      {"one RFC 2231 parameter repeated", false, [](int) { return std::string(";a*=x"); },
       [](int i) { return i < 1000 ? std::string() : std::string(";a*=x"); },
       ";a=\"" + std::string(1000, 'x') + "\""},
  };
  for (const Row& row : rows) {
    std::string in =
        row.contentType ? "Content-Type: text/plain" : "Content-Disposition: attachment";
    std::string out = in + row.joined;
    for (int i = 0; in.size() + 32 < kFieldLimit; ++i) {
      in += row.piece(i);
      out += row.written(i);
    }
    in += "\n\nbody\n";
    out += row.contentType ? "; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\nbody\n"
                           : "\n" + kMimeConverted + "body\n";
    expectRun(row.label, text(in), text(out), row.contentType ? "" : cut);
  }
}

}  // namespace

namespace {

// AUTO decides at the first byte that is not ASCII, however late: 100 MB of ASCII
// (8 MB under the sanitizer) and then UTF-8 stream through in bounded memory, the
// ASCII written as it comes.
TEST(AutoInBoundedMemory, ADecisionAfterLongAscii) {
  ProgramDir dir;
  dir.copyRepositoryDefinitions();
  const std::uint64_t size = kSanitized ? std::uint64_t{8} << 20 : std::uint64_t{100} << 20;
  const std::string line = "int x = 1; // plain ASCII before the first Japanese character\n";
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\n";  // 日本, read as UTF-8
  const StreamedRun run =
      streamFrom(dir.exe(), {"AUTO", "Shift_JIS"}, joined({repeated(line, size), text(japanese)}),
                 dir.path() / "err");
  const Checksum want = checksumOf(joined({repeated(line, size), text("\x93\xfa\x96\x7b\n")}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.output.length, want.length);
  EXPECT_EQ(run.output.hash, want.hash);
  std::cout << "[ measured ] " << run.input.length << " bytes in: peak resident "
            << run.peakResidentKb << " KB\n";
  if (kSanitized || onWindowsUnderWine())
    GTEST_SKIP() << "the 8 MiB peak-memory bound (this build's memory is not the program's "
                    "alone); the output was checked";
  EXPECT_LT(run.peakResidentKb, 8 * 1024);
}

}  // namespace
