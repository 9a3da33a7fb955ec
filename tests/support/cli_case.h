// Table-driven end-to-end cases: one row is the arguments, the input bytes and what
// the program must write and return.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/program_run.h"

struct CliCase {
  const char* label;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int status;
};

inline void expectCase(const ProgramDir& dir, const CliCase& c) {
  SCOPED_TRACE(c.label);
  const RunResult r = dir.run(c.args, c.input);
  EXPECT_EQ(toHex(r.out), toHex(c.out)) << "stdout of " << c.label;
  EXPECT_EQ(r.err, c.err) << "stderr of " << c.label;
  EXPECT_EQ(r.status, c.status) << "status of " << c.label;
}

inline void expectCases(const ProgramDir& dir, const std::vector<CliCase>& cases) {
  for (const CliCase& c : cases) expectCase(dir, c);
}

// The warning for a unit the output encoding cannot hold, or for a character beyond
// U+FFFF whose pair it cannot hold.
inline std::string invalidCharacterWarning(unsigned unit) {
  char text[64];
  std::snprintf(text, sizeof text,
                unit > 0xFFFF ? "Warning: Invalid Character (U+%04X)\n"
                              : "Warning: Invalid Character (UTF-16=0x%04x)\n",
                unit);
  return text;
}

// The line that ends a run of the positional form on standard input which read n codes
// that the input table (selected by name) does not map, the first at byte first.
inline std::string unmappedSummary(unsigned n, const std::string& name, long long first) {
  return "yomel: " + std::to_string(n) + (n == 1 ? " code that " : " codes that ") + name +
         " does not map " + (n == 1 ? "was" : "were") + " read as U+FFFE (" +
         (n == 1 ? "at byte " : "the first at byte ") + std::to_string(first) +
         "); standard input may be in another encoding: try 'yomel --guess' on it\n";
}

// The same line of the option form for file ("-": standard input), which names it.
inline std::string unmappedSummaryOf(const std::string& file, unsigned n, const std::string& name,
                                     long long first) {
  return "yomel: " + file + ": " + std::to_string(n) + (n == 1 ? " code that " : " codes that ") +
         name + " does not map " + (n == 1 ? "was" : "were") + " read as U+FFFE (" +
         (n == 1 ? "at byte " : "the first at byte ") + std::to_string(first) +
         "); it may be in another encoding: try 'yomel --guess" +
         (file == "-" ? "' on standard input\n" : " " + file + "'\n");
}

// What a run reports for a definition file that is not there. Windows file names
// cannot hold a question mark at all.
inline std::string missingDefinitionMessage(const ProgramDir& dir, const std::string& name) {
  const bool invalid = onWindowsUnderWine() && name.find('?') != std::string::npos;
  return dir.shownPath(name + ".txt") +
         (invalid ? ": Invalid argument\n" : ": No such file or directory\n");
}

// What a run reports for a name from the command line that selects nothing: the missing
// file, then the name with the closest accepted one (none when closest is empty).
inline std::string unknownNameMessage(const ProgramDir& dir, const std::string& name,
                                      const std::string& closest = "") {
  const std::string missing = missingDefinitionMessage(dir, name);
  if (missing.ends_with(": Invalid argument\n")) return missing;  // no such name can exist
  return missing + "yomel: unknown encoding '" + name + "'" +
         (closest.empty() ? "" : "; did you mean '" + closest + "'?") +
         " ('yomel --list' shows every name)\n";
}
