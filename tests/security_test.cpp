// What the program trusts and what it does not: definition files come only from the
// program's own directory, only as regular files, in a chain of bounded length;
// encoding names from the input are plain names, never devices; and text from the
// input or from a file reaches standard error without its control bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "platform/platform.h"
#include "support/cli_case.h"
#include "support/fixture_tables.h"
#include "support/run_end.h"
#include "tables/encoding_names.h"
#include "tables/table_cache.h"

namespace {

namespace fs = std::filesystem;

// The message for a name from the input that may not select a definition file.
std::string refused(const std::string& reason, const std::string& shownName) {
  // The name is inserted exactly as passed, so the caller supplies the form already escaped for
  // display, such as x\x00y for a name with a NUL.
  return "Error: encoding name from the input refused (" + reason + "): " + shownName + "\n";
}
// Reasons that several rows below share; they are compared letter by letter with the message, so a
// change of wording in the program has to be made here too.
const std::string kDevice = "it names a Windows device";
const std::string kOtherCharacter =
    "it holds a character other than ASCII letters, digits, '-', '_', '.' and '+'";

// Takes the name of the definition file without ".txt", not the name the user typed: a run with
// Shift_JIS reports x-sjis-cp932.
std::string unknownDirectory(const std::string& name) {
  return "Error: the program's directory is unknown, so no definition file can be read (" + name +
         ")\n";
}

// A ProgramDir with the fixture tables under the names the aliases select.
class WithFixtureTables : public ::testing::Test {
 protected:
  // The ISO-2022-JP definition names x-sjis-cp932 as its base table, so that table has to be in
  // the same folder.
  WithFixtureTables() {
    dir.writeDefinition("x-sjis-cp932", miniShiftJisTable());
    dir.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
    dir.writeDefinition("x-eucjp-open-19970715-ms", miniEucJpTable());
  }
  // The message for a name that is acceptable but has no definition file in this folder. Tests use
  // it to tell "looked for and not found" from "refused".
  std::string missing(const std::string& name) const { return missingDefinitionMessage(dir, name); }

  ProgramDir dir;
};

// ---------------------------------------------------------------------------------
// The program's directory

std::string noProgramPath() { return ""; }
// Like the queries beside it, a plain function with a fixed answer, because setProgramPathQuery is
// handed a function pointer. A relative path would depend on the current directory.
std::string relativeProgramPath() { return "bin/yomel"; }
std::string absoluteProgramPath() { return "/opt/yomel/yomel"; }

TEST(ProgramDirectory, OnlyAnAbsolutePathGivesADirectory) {
  platform::setProgramPathQuery(absoluteProgramPath);
  // The result keeps its final slash, so a file name can be appended directly.
  EXPECT_EQ(platform::programDirectory(), "/opt/yomel/");
  platform::setProgramPathQuery(relativeProgramPath);
  // A relative path yields the same empty string as no path at all. Callers thus have one value to
  // check for an unknown directory.
  EXPECT_EQ(platform::programDirectory(), "");
  platform::setProgramPathQuery(noProgramPath);
  EXPECT_EQ(platform::programDirectory(), "");
  // A null query brings back the system's own answer. The setting belongs to the whole process, so
  // leaving a fixed query in place would affect the tests that run later.
  platform::setProgramPathQuery(nullptr);
  EXPECT_EQ(platform::programDirectory(),
            fs::canonical("/proc/self/exe").parent_path().string() + "/");
}

// The system's call fails: every selection that needs a definition file ends the
// run, and none is looked for in the current directory.
TEST(ProgramDirectoryDeathTest, UnknownDirectoryEndsEveryRunThatNeedsADefinitionFile) {
  // The message column holds the definition name that the alias selects, which is what the error
  // shows. A name without an alias, such as my-table, appears unchanged.
  const struct {
    const char* name;
    std::string (*query)();
    const char* message;
  } cases[] = {
      {"Shift_JIS", noProgramPath, "x-sjis-cp932"},
      {"ISO-2022-JP", noProgramPath, "x-iso2022jp-cp932"},
      {"my-table", noProgramPath, "my-table"},
      {"Shift_JIS", relativeProgramPath, "x-sjis-cp932"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_EXIT runs the statement in a child process, so the query set there does not reach
    // this process. The cache is cleared first because a table loaded earlier could be served
    // without the directory. The expected text is a regular expression, which is why its
    // parentheses are escaped.
    EXPECT_EXIT(endsAsProgram([&] {
                  platform::setProgramPathQuery(c.query);
                  clearTableCache();
                  TableRef table;
                  selectEncoding(c.name, table);
                }),
                ::testing::ExitedWithCode(2),
                "Error: the program's directory is unknown, so no definition file can be read \\(" +
                    std::string(c.message) + "\\)\n");
  }
  // The Unicode forms need no definition file.
  platform::setProgramPathQuery(noProgramPath);
  // Starts the Unicode checks with an empty cache, so that their success cannot come from a table
  // read before.
  clearTableCache();
  TableRef table;
  EXPECT_EQ(selectEncoding("UTF-8", table), Codec::Utf8);
  EXPECT_EQ(selectEncoding("UTF-16BE", table), Codec::Utf16Be);
  EXPECT_EQ(selectEncoding("UTF-16LE", table), Codec::Utf16Le);
  // Restores the real query and drops cached state, both shared by the whole process, before the
  // next test runs.
  platform::setProgramPathQuery(nullptr);
  clearTableCache();
}

std::string unshareProgram() {
  for (const char* path : {"/usr/bin/unshare", "/bin/unshare"})
    if (fs::exists(path)) return path;
  // An empty result tells the test to skip, as the tool is not installed everywhere.
  return "";
}

// Runs the program in a private mount namespace whose /proc is an empty tmpfs, so
// that the program cannot find its own file, in workingDirectory.
RunResult runWithoutProc(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& input, const std::string& workingDirectory) {
  // Root can make a mount namespace with -m alone; another user needs -r as well, which maps them
  // to root in a new user namespace so that the mount is allowed. Private propagation keeps the
  // empty /proc from spreading to the rest of the system. The shell receives exe as $0 and the
  // later words as "$@", and exits with 99 if the mount fails, so the program never starts with
  // the real /proc.
  std::vector<std::string> command = {geteuid() == 0 ? "-m" : "-rm",
                                      "--propagation",
                                      "private",
                                      "sh",
                                      "-c",
                                      "mount -t tmpfs none /proc || exit 99; exec \"$0\" \"$@\"",
                                      exe};
  // The arguments go behind exe as separate words, so the shell passes them on without splitting
  // or expanding them.
  command.insert(command.end(), args.begin(), args.end());
  return runProgram(unshareProgram(), command, input, workingDirectory);
}

TEST(ProgramDirectory, WithoutProcTablesInTheCurrentDirectoryAreNeverUsed) {
  if (onWindowsUnderWine()) GTEST_SKIP() << "an empty /proc hides nothing from a Windows program";
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs /proc: not run in this build";
  if (unshareProgram().empty()) GTEST_SKIP() << "no unshare program: cannot hide /proc";
  ProgramDir program;
  // With real definitions beside the program, a failure below comes from the unknown directory and
  // not from absent files.
  program.copyRepositoryDefinitions();
  // The current directory holds a table that reads A as B.
  ProgramDir planted;
  // Maps 0x41 to U+0042: if the program read this table, the input "A" would come out as "B", a
  // result no proper table gives.
  planted.writeDefinition("x-sjis-cp932", "Shift_JIS\n0x41 0x0042\n");
  planted.writeDefinition("x-iso2022jp-cp932", "ISO-2022-JP\nx-sjis-cp932\n");
  const std::string cwd = planted.path().string();
  // Tries the whole construction with a shell in place of the program. It ends with 0 only if the
  // namespace could be made, the mount worked and /proc/self is really gone.
  const RunResult probe = runWithoutProc("/bin/sh", {"-c", "test ! -e /proc/self"}, "", cwd);
  if (probe.status != 0)
    GTEST_SKIP() << "no private mount namespace here (unshare -m or -rm failed): " << probe.err;

  // Shift_JIS is needed even without arguments, and a name found in the input leads to the same
  // error as one on the command line. The two Unicode cases succeed because they need no
  // definition file, which also shows that the program itself runs in this surrounding.
  const std::vector<CliCase> cases = {
      {"Shift_JIS to UTF-8", {"Shift_JIS", "UTF-8"}, "A", "", unknownDirectory("x-sjis-cp932"), 2},
      {"no arguments", {}, "A", "", unknownDirectory("x-sjis-cp932"), 2},
      {"a declared encoding",
       {"XML", "UTF-8"},
       "<?xml encoding='ISO-2022-JP'?>",
       "",
       unknownDirectory("x-iso2022jp-cp932"),
       2},
      {"the E-Mail header charset",
       {"E-Mail", "UTF-8"},
       "S: A\n\n",
       "",
       unknownDirectory("x-iso2022jp-cp932"),
       2},
      {"UTF-8 to UTF-16LE", {"UTF-8", "UTF-16LE"}, "A", hexBytes("FF FE 41 00"), "", 0},
      {"UTF-16BE to UTF-8", {"UTF-16BE", "UTF-8"}, hexBytes("FE FF 00 41"), "A", "", 0},
  };
  // The checks are written out here because each run has to go through runWithoutProc with the
  // planted folder as its current directory.
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult r = runWithoutProc(program.exe(), c.args, c.input, cwd);
    EXPECT_EQ(toHex(r.out), toHex(c.out));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// ---------------------------------------------------------------------------------
// Regular files only, in a chain of bounded length

// Opens the FIFO for writing whenever a reader waits on it and gives it a table, so
// that a program blocked in opening it goes on (and reads that table) instead of
// hanging the test.
class FifoFeeder {
 public:
  // The thread starts inside the initialiser list and uses fifo_ and done_ at once. Members are
  // initialised in the order of their declaration, so both are ready by then.
  explicit FifoFeeder(fs::path fifo) : fifo_(std::move(fifo)), thread_([this] { feed(); }) {}
  // The flag must be set before the join, or the loop would not end. The thread has to be joined
  // here because destroying a joinable std::thread ends the process.
  ~FifoFeeder() {
    done_ = true;
    thread_.join();
  }
  // The thread holds a pointer to this object, so a copy could not take it over.
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;

 private:
  void feed() {
    const std::string table = "Shift_JIS\n0x41 0x0042\n";
    while (!done_) {
      // With O_NONBLOCK, opening a FIFO for writing fails at once while no reader has it open. A
      // blocking open would wait for a reader, and the destructor could then wait for ever in
      // join().
      const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        if (::write(fd, table.data(), table.size()) < 0) {
          // The reader left already: nothing to feed.
        }
        ::close(fd);
      }
      // Limits the polling to about a hundred tries a second, and the time until done_ is noticed
      // to about 10 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  fs::path fifo_;
  // Atomic because the destructor writes it in one thread while feed() reads it in the other.
  std::atomic<bool> done_{false};
  // Has to stay the last member, so that the others exist before the thread runs.
  std::thread thread_;
};

TEST(DefinitionFileKinds, OnlyRegularFilesAreRead) {
  ProgramDir dir;
  // Maps A to B, so an output of "B" proves that this very table was read, directly or through a
  // link.
  dir.writeDefinition("plain", "Shift_JIS\n0x41 0x0042\n");
  fs::create_symlink(dir.path() / "plain.txt", dir.path() / "link.txt");
  fs::create_symlink(dir.path() / "link.txt", dir.path() / "link-to-link.txt");
  // This device never reaches an end of file, so a program that read it as a table would not
  // finish, while /dev/null would look like an empty file. Both must be turned down by their kind
  // and not by their content.
  fs::create_symlink("/dev/zero", dir.path() / "zero.txt");
  fs::create_symlink("/dev/null", dir.path() / "null.txt");
  // An assertion, because the link and the feeder below depend on the FIFO being there.
  ASSERT_EQ(mkfifo((dir.path() / "fifo.txt").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "fifo.txt", dir.path() / "fifo-link.txt");
  // A regular file whose base table is the FIFO, so the check has to cover files reached through
  // another definition as well as the one named by the user.
  dir.writeDefinition("over-fifo", "ISO-2022-JP\nfifo\n");
  // Started only once the FIFO exists, and kept alive until the cases have run.
  const FifoFeeder feeder(dir.path() / "fifo.txt");
  // The message names the path that was asked for: a link is reported under its own name and not
  // under that of its target. For over-fifo it is the base table that is named.
  auto notRegular = [&](const std::string& name) {
    return dir.shownPath(name + ".txt") + ": not a regular file\n";
  };
  expectCases(
      dir,
      {
          {"a regular file", {"plain", "UTF-8"}, "A", "B", "", 0},
          {"a symbolic link to one", {"link", "UTF-8"}, "A", "B", "", 0},
          {"a link to that link", {"link-to-link", "UTF-8"}, "A", "B", "", 0},
          {"a FIFO", {"fifo", "UTF-8"}, "A", "", notRegular("fifo"), 2},
          {"a link to a FIFO", {"fifo-link", "UTF-8"}, "A", "", notRegular("fifo-link"), 2},
          {"a FIFO as the base table", {"over-fifo", "UTF-8"}, "A", "", notRegular("fifo"), 2},
          {"a link to /dev/zero", {"zero", "UTF-8"}, "A", "", notRegular("zero"), 2},
          {"a link to /dev/null", {"null", "UTF-8"}, "A", "", notRegular("null"), 2},
          {"a link to /dev/null as the output", {"UTF-8", "null"}, "A", "", notRegular("null"), 2},
      });
}

// Writes the chain <prefix>0 -> <prefix>1 -> ... of ISO-2022-JP files, files long,
// whose last file is a Shift_JIS table.
void writeChain(const ProgramDir& dir, const std::string& prefix, int files) {
  // Writes files - 1 links, each naming the next, and leaves the last number for the table. For 16
  // files these are <prefix>0 to <prefix>14, and number 15 is the table; for 1 file the loop does
  // nothing.
  for (int i = 0; i + 1 < files; ++i)
    dir.writeDefinition(prefix + std::to_string(i),
                        "ISO-2022-JP\n" + prefix + std::to_string(i + 1) + "\n");
  dir.writeDefinition(prefix + std::to_string(files - 1), miniShiftJisTable());
}

TEST(DefinitionFileChains, AtMostSixteenFilesLong) {
  ProgramDir dir;
  // One chain exactly at the limit, one a single file over it, and one so long that following it
  // to the end would stand out.
  writeChain(dir, "s", 16);
  writeChain(dir, "t", 17);
  writeChain(dir, "d", 10001);
  auto tooDeep = [&](const std::string& name) {
    // Numbering starts at 0, so the file one past the limit is number 16, the 17th. The message
    // names that file and not the one the user selected.
    return "Error: definition file " + dir.shownPath(name + ".txt") +
           " lies more than 16 files deep in a chain of ISO-2022-JP base tables\n";
  };
  // The depth is counted from the selected file: t0 fails, but t1 has just 16 files ahead, itself
  // included, and works. The input of the first case is A, ESC $ B and 24 22, so its second
  // character is decoded through the table at the far end of the chain.
  expectCases(dir, {
                       {"16 files", {"s0", "UTF-8"}, "A\x1B$B$\"", "A\xE3\x81\x82", "", 0},
                       {"the 16th file alone", {"s15", "UTF-8"}, "A", "A", "", 0},
                       {"17 files", {"t0", "UTF-8"}, "A", "", tooDeep("t16"), 2},
                       {"17 files, from the second", {"t1", "UTF-8"}, "A", "A", "", 0},
                       {"10,001 files", {"d0", "UTF-8"}, "A", "", tooDeep("d16"), 2},
                   });
}

// ---------------------------------------------------------------------------------
// Names from the input

class NamesFromInput : public WithFixtureTables {};

TEST_F(NamesFromInput, OnlyPlainNamesThatNameNoDevice) {
  // Each with the reason its message gives.
  const struct {
    std::string name;
    std::string reason;
  } refusedNames[] = {
      {"COM1", kDevice},
      {"com1", kDevice},
      {"Com9", kDevice},
      {"COM0", kDevice},
      {"LPT1", kDevice},
      {"lpt9", kDevice},
      {"AUX", kDevice},
      {"aux", kDevice},
      {"NUL", kDevice},
      {"nul.txt", kDevice},
      {"CON", kDevice},
      {"con.tar.gz", kDevice},
      {"PRN", kDevice},
      {"prn.", kDevice},
      {"CONIN$", kDevice},
      {"conout$", kDevice},
      {"a b", "it holds a space"},
      {"a:b", kOtherCharacter},
      {"a*b", kOtherCharacter},
      {"a?b", kOtherCharacter},
      {"a<b", kOtherCharacter},
      {"a|b", kOtherCharacter},
      {"a\"b", kOtherCharacter},
      {"a%b", kOtherCharacter},
      {"a~1", kOtherCharacter},
  };
  // Each name is tried in the two places where input can name an encoding, the XML declaration and
  // an encoded word in a mail header; both must apply the same rule.
  std::vector<CliCase> cases;
  for (const auto& [name, reason] : refusedNames) {
    // An extension does not hide a device, as nul.txt and con.tar.gz show, and case does not
    // matter. These rows precede any lookup, so the expected message is the refusal and not one
    // about a missing file.
    cases.push_back({name.c_str(),
                     {"XML", "UTF-8"},
                     "<?xml encoding='" + name + "'?>",
                     "",
                     refused(reason, name),
                     2});
    // In an encoded word "?" separates the fields: "=?a?b?B?..." would give the charset "a" and
    // never test the name "a?b".
    if (name.find('?') == std::string::npos)
      cases.push_back({name.c_str(),
                       {"E-Mail", "UTF-8"},
                       "S: =?" + name + "?B?QUJD?=\n\n",
                       "",
                       refused(reason, name),
                       2});
  }
  // Names that only look like devices, and every character a name may hold.
  for (const char* name : {"COM", "COM10", "LPT", "CONSOLE", "NULL", "AUX1", "CONIN", "COM1-x",
                           "x.COM1", "a+b", "a.b", "x_y-Z9"}) {
    // These names pass the check, so the program goes on to look for a definition file and reports
    // it missing. COM10 has a digit too many, and in x.COM1 the device name is not the part before
    // the first dot.
    cases.push_back({name,
                     {"XML", "UTF-8"},
                     "<?xml encoding='" + std::string(name) + "'?>",
                     "",
                     missing(name),
                     2});
    cases.push_back({name,
                     {"E-Mail", "UTF-8"},
                     "S: =?" + std::string(name) + "?B?QUJD?=\n\n",
                     "",
                     missing(name),
                     2});
  }
  expectCases(dir, cases);

  // Aliases and built-in names stay usable from the input.
  const std::string sjA = "\x82\xA0";
  // The counterpart of the Shift_JIS bytes 82 A0. The encoded words below carry the same two bytes
  // in base64, as gqA=.
  const std::string utf8A = "\xE3\x81\x82";
  // The declaration is copied as it stands and only the text behind it is converted. An input mode
  // as a declared name is treated differently in the two places: E-Mail in an XML declaration ends
  // the run, while XML in an encoded word gives a warning and is read as UTF-8.
  expectCases(
      dir, {
               {"XML Shift_JIS",
                {"XML", "UTF-8"},
                "<?xml encoding='Shift_JIS'?>" + sjA,
                "<?xml encoding='Shift_JIS'?>" + utf8A,
                "",
                0},
               {"XML x-sjis-cp932",
                {"XML", "UTF-8"},
                "<?xml encoding='x-sjis-cp932'?>" + sjA,
                "<?xml encoding='x-sjis-cp932'?>" + utf8A,
                "",
                0},
               {"XML windows-31j",
                {"XML", "UTF-8"},
                "<?xml encoding='windows-31j'?>" + sjA,
                "<?xml encoding='windows-31j'?>" + utf8A,
                "",
                0},
               {"XML UTF-8",
                {"XML", "UTF-8"},
                "<?xml encoding='UTF-8'?>" + utf8A,
                "<?xml encoding='UTF-8'?>" + utf8A,
                "",
                0},
               {"XML E-Mail",
                {"XML", "UTF-8"},
                "<?xml encoding='E-Mail'?>",
                "",
                "Error: the XML declaration names E-Mail, which is an input mode, not an encoding: "
                "it cannot be declared\n",
                2},
               {"word UTF-8", {"E-Mail", "UTF-8"}, "S: =?UTF-8?B?QUJD?=\n\n", "S: ABC\n\n", "", 0},
               {"word Shift_JIS",
                {"E-Mail", "UTF-8"},
                "S: =?Shift_JIS?B?gqA=?=\n\n",
                "S: " + utf8A + "\n\n",
                "",
                0},
               {"word x-sjis-cp932",
                {"E-Mail", "UTF-8"},
                "S: =?x-sjis-cp932?B?gqA=?=\n\n",
                "S: " + utf8A + "\n\n",
                "",
                0},
               {"word XML",
                {"E-Mail", "UTF-8"},
                "S: =?XML?B?QUJD?=\n\n",
                "S: ABC\n\n",
                "Warning: assumed input encoding is UTF-8\n",
                0},
           });
}

// The message gives the rule the name breaks and the whole name, a NUL in it too.
TEST_F(NamesFromInput, RefusalsGiveTheirReasonAndTheWholeName) {
  const struct {
    const char* label;
    // A std::string with an explicit length where needed, because a C string would end at the NUL.
    std::string name;
    // A name can break several rules but gets one reason. The NUL has its own although it is a
    // control byte too, and "../x-sjis-cp932" is refused for its separator and not for its leading
    // dot.
    std::string reason;
    // Differs from the name only where a byte had to be escaped. The tab causes a refusal but is
    // shown as it is.
    std::string shown;
  } cases[] = {
      {"a NUL", std::string("x\0y", 3), "it holds a NUL", "x\\x00y"},
      {"a NUL first", std::string("\0", 1), "it holds a NUL", "\\x00"},
      {"a path", "../x-sjis-cp932", "it holds a path separator", "../x-sjis-cp932"},
      {"a backslash", "a\\b", "it holds a path separator", "a\\b"},
      {"a leading dot", ".hidden", "it begins with '.'", ".hidden"},
      {"a control byte",
       "a\x01"
       "b",
       "it holds a control byte", "a\\x01b"},
      {"a tab", "a\tb", "it holds a control byte", "a\tb"},
      {"DEL", "a\x7F", "it holds a control byte", "a\\x7f"},
      {"a space", "Shift JIS", "it holds a space", "Shift JIS"},
      {"a byte outside ASCII", "\xC3\xA9", "it holds a byte outside ASCII", "\xC3\xA9"},
      {"a device with an extension", "com1.x-sjis", kDevice, "com1.x-sjis"},
      {"a colon", "utf:8", kOtherCharacter, "utf:8"},
  };
  std::vector<CliCase> rows;
  for (const auto& c : cases)
    rows.push_back({c.label,
                    {"XML", "UTF-8"},
                    "<?xml encoding='" + c.name + "'?>",
                    "",
                    refused(c.reason, c.shown),
                    2});
  // Every refusal ends with status 2 and writes nothing to standard output, not even the
  // declaration.
  expectCases(dir, rows);
}

TEST_F(NamesFromInput, NamesOnTheCommandLineKeepTheirRules) {
  // A blank is refused in a name from the input, but the user may choose such a file on the
  // command line, so here the table must load.
  dir.writeDefinition("a b", miniShiftJisTable());
  // The refusal rules for devices do not apply here either: COM1 on the command line is simply an
  // unknown encoding when no such file exists.
  std::vector<CliCase> cases = {
      {"a blank", {"a b", "UTF-8"}, "A", "A", "", 0},
  };
  // On Windows COM1.txt is the serial port in every folder.
  if (!onWindowsUnderWine())
    cases.push_back({"COM1", {"COM1", "UTF-8"}, "A", "", unknownNameMessage(dir, "COM1"), 2});
  expectCases(dir, cases);
}

// ---------------------------------------------------------------------------------
// Control bytes in messages

TEST(ShownText, ControlBytesAreEscapedAndPrintableTextIsKept) {
  const struct {
    std::string text;
    // The expected result with the default argument, where line breaks are escaped like other
    // control bytes and only the tab is kept.
    std::string escaped;
    // A CR survives in this mode only as part of CR LF. In CR CR LF the first CR is escaped and
    // the pair behind it is kept, since a lone CR would move the cursor back over text already
    // shown.
    std::string kept;  // with LineBreaks::Kept
  } cases[] = {
      {"", "", ""},
      {"plain\ttext ~", "plain\ttext ~", "plain\ttext ~"},
      {"\x1B]0;owned\x07\x1B[2J", "\\x1b]0;owned\\x07\\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {"\x7F\x01\x1F", "\\x7f\\x01\\x1f", "\\x7f\\x01\\x1f"},
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
      {"\x80\xE3\x81\x82\xFF", "\x80\xE3\x81\x82\xFF", "\x80\xE3\x81\x82\xFF"},
      {"a\nb\n", "a\\x0ab\\x0a", "a\nb\n"},
      {"a\r\nb", "a\\x0d\\x0ab", "a\r\nb"},
      {"a\rb\r", "a\\x0db\\x0d", "a\\x0db\\x0d"},
      {"\r\r\n", "\\x0d\\x0d\\x0a", "\\x0d\r\n"},
      {"\\x1b", "\\x1b", "\\x1b"},
  };
  for (const auto& c : cases) {
    // The trace shows the text in hexadecimal, as it may hold control bytes itself.
    SCOPED_TRACE(toHex(c.text));
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. A backslash is not doubled
    // either: the four characters \x1b in the text look the same as an escaped ESC, so the result
    // is for reading and cannot be turned back.
    EXPECT_EQ(shownText(c.text), c.escaped);
    EXPECT_EQ(shownText(c.text, LineBreaks::Kept), c.kept);
  }
}

class MessagesFromData : public WithFixtureTables {};

TEST_F(MessagesFromData, ControlBytesNeverReachStandardErrorRaw) {
  // Two sequences that a terminal would obey: ESC ] 0 ; ... BEL sets the window title, and ESC [ 2
  // J clears the screen.
  const std::string attack = "\x1B]0;owned\x07\x1B[2J";
  const std::string shown = "\\x1b]0;owned\\x07\\x1b[2J";
  // These three definitions put control bytes into each part of a file that a message can quote:
  // the first line, a mapping line and the name of a base table.
  dir.writeDefinition("header", "\x1B[2J\x7F\tX\n0x41 0x41\n");
  dir.writeDefinition("line", "Shift_JIS\n#\x1B[2J\rX\n");
  dir.writeDefinition("base", "ISO-2022-JP\nb\x1B[2J\n");
  // One control byte and 259 letters, 260 bytes in all, to reach the error about a charset name
  // that is too long.
  const std::string longName = "\x01" + std::string(259, 'a');
  // Windows file names cannot hold control bytes at all.
  const std::string missing =
      onWindowsUnderWine() ? ": Invalid argument\n" : ": No such file or directory\n";
  // Only messages are escaped, not converted data: the Content-Type case expects its raw control
  // bytes on standard output and their escaped form in the warning. The declared name of 301 bytes
  // is cut after 40 of its own bytes, ESC and 39 letters, so the escape counts as one byte and is
  // never split. The overlong charset name of an encoded word is shown whole.
  expectCases(dir, {
                       {"a declared encoding",
                        {"XML", "UTF-8"},
                        "<?xml encoding=\"" + attack + "\"?>",
                        "",
                        refused("it holds a control byte", shown),
                        2},
                       {"an encoded word's charset",
                        {"E-Mail", "UTF-8"},
                        "S: =?a\x07"
                        "b?B?QUJD?=\n\n",
                        "",
                        refused("it holds a control byte", "a\\x07b"),
                        2},
                       {"a declared encoding too long",
                        {"XML", "UTF-8"},
                        "<?xml encoding=\"\x1B" + std::string(300, 'v') + "\"?>",
                        "",
                        "Error: encoding name too long (301 bytes, at most 255): \\x1b" +
                            std::string(39, 'v') + "...\n",
                        2},
                       {"the first line of a definition file",
                        {"header", "UTF-8"},
                        "A",
                        "",
                        "Unknown encoding \\x1b[2J\\x7f\tX in definition file " +
                            dir.shownPath("header.txt") + "\n",
                        2},
                       {"a mapping line, its line feed kept",
                        {"line", "UTF-8"},
                        "A",
                        "",
                        "Syntax Error in conversion table [#\\x1b[2J\\x0dX\n]\n",
                        2},
                       {"a base table's name",
                        {"base", "UTF-8"},
                        "A",
                        "",
                        dir.shownPath("") + "b\\x1b[2J.txt" + missing,
                        2},
                       {"a Content-Type field, its line breaks kept",
                        {"E-Mail", "UTF-8"},
                        "Content-Type: x\x01y\x7F\n\tz\x1F\n\n",
                        "Content-Type: x\x01y\x7F\n\tz\x1F\n\n",
                        "Warning: Unknown Encoding: Content-Type: x\\x01y\\x7f\n\tz\\x1f\n\n"
                        "Warning: Assumed as ISO-2022-JP\n",
                        0},
                       {"base64 text",
                        {"E-Mail", "UTF-8"},
                        "S: =?UTF-8?B?QU\x01JD?=\n\n",
                        "",
                        "Error: Invalid Base64 String: QU\\x01JD\n",
                        2},
                       {"a charset name too long",
                        {"E-Mail", "UTF-8"},
                        "S: =?" + longName + "?B?QUJD?=\n\n",
                        "",
                        "Error: Can't convert encoding name: \\x01" + std::string(259, 'a') + "\n",
                        2},
                       // Names on the command line are shown the same way.
                       {"a name on the command line",
                        {"\x1B[2J", "UTF-8"},
                        "A",
                        "",
                        dir.shownPath("") + "\\x1b[2J.txt" + missing +
                            (onWindowsUnderWine()
                                 ? ""
                                 : "yomel: unknown encoding '\\x1b[2J' ('yomel --list' shows "
                                   "every name)\n"),
                        2},
                   });
}

}  // namespace
