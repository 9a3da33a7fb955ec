// Table-driven end-to-end cases: one row is the arguments, the input bytes and what
// the program must write and return.
#pragma once

#include <gtest/gtest.h>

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
