// Where the program looks for its definition files: beside its own file, found from
// the program's path even when that path holds double-byte characters, and within
// the 520 bytes that a definition file's path may take on Windows.
#include <gtest/gtest.h>

#include <string>

#include "support/cli_case.h"
#include "support/fixture_tables.h"

namespace {

// "表" is 0x95 0x5C in Shift_JIS: its second byte is a backslash. In the program's
// own file name it comes after the last real separator, so only a search that steps
// back by whole characters finds the right directory.
constexpr const char* kHyou = "\xE8\xA1\xA8";
constexpr const char* kHyouShiftJis = "\x95\x5C";

// What a Windows program prints for a path with kHyou in it (the ANSI code page 932).
std::string shownAnsi(std::string path) {
  if (!onWindowsUnderWine()) return path;
  for (std::size_t at; (at = path.find(kHyou)) != std::string::npos;)
    path.replace(at, 3, kHyouShiftJis);
  return path;
}

TEST(ProgramLocation, DoubleByteCharactersInTheProgramsPath) {
  ProgramDir dir(std::string("dir") + kHyou, std::string("yomel") + kHyou);
  dir.writeDefinition("sj", miniShiftJisTable());
  expectCases(dir, {
                       {"table beside the program",
                        {"sj", "UTF-8"},
                        hexBytes("82 A0 41"),
                        hexBytes("E3 81 82 41"),
                        "",
                        0},
                       {"missing table named with the directory",
                        {"nope", "UTF-8"},
                        "",
                        "",
                        shownAnsi(dir.shownPath("nope.txt")) +
                            ": No such file or directory\nyomel: unknown encoding 'nope' ('yomel "
                            "--list' shows every name)\n",
                        2},
                   });
}

// Wine cannot start a program in a working directory this long; these runs start
// in the root directory.
void expectFromElsewhere(const ProgramDir& dir, const CliCase& c) {
  SCOPED_TRACE(c.label);
  const RunResult r = runProgram(dir.exe(), c.args, c.input, dir.path().root_path().string());
  EXPECT_EQ(toHex(r.out), toHex(c.out));
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

// A directory of about 430 bytes: the definition file's path is 520 bytes or more
// for a name of 90 bytes.
const std::string kLongDirectory = std::string(200, 'a') + "/" + std::string(200, 'b');

TEST(ProgramLocation, DefinitionFilePathsOf520BytesOrMoreOnWindows) {
  ProgramDir dir(kLongDirectory);
  // The path as the program builds it, before ".txt": Windows counts it with its
  // drive and backslashes, 519 bytes being the most that fits with the terminator.
  const std::size_t directory = dir.shownPath("").size();
  ASSERT_LT(directory + 4, 519u);
  const std::string fits(519 - directory - 4, 'f');
  const std::string tooLong(520 - directory - 4, 'g');
  dir.writeDefinition(fits, miniShiftJisTable());
  dir.writeDefinition(tooLong, miniShiftJisTable());
  expectFromElsewhere(dir, {"519 bytes", {fits, "UTF-8"}, "A", "A", "", 0});
  if (onWindowsUnderWine())
    expectFromElsewhere(dir, {"520 bytes",
                              {tooLong, "UTF-8"},
                              "A",
                              "",
                              dir.shownPath(tooLong + ".txt") + ": File name too long\n",
                              2});
  else
    expectFromElsewhere(dir, {"520 bytes", {tooLong, "UTF-8"}, "A", "A", "", 0});
}

TEST(ProgramLocation, AProgramPathOf520BytesOrMoreOnWindows) {
  // The program's own path does not fit in 520 bytes: Windows refuses every
  // definition file rather than look anywhere else; elsewhere the files are found.
  ProgramDir dir(kLongDirectory + "/" + std::string(200, 'c'));
  dir.writeDefinition("sj", miniShiftJisTable());
  if (onWindowsUnderWine()) {
    const std::string truncated = windowsPathUnderWine(dir.programFile()).substr(0, 519);
    expectFromElsewhere(dir, {"program path too long",
                              {"sj", "UTF-8"},
                              "A",
                              "",
                              truncated + "sj.txt: File name too long\n",
                              2});
  } else {
    expectFromElsewhere(dir, {"program path too long", {"sj", "UTF-8"}, "A", "A", "", 0});
  }
}

}  // namespace
