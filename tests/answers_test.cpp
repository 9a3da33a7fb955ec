// The answers that the program gives instead of converting: --version as the only
// argument; with more arguments the word is an ordinary encoding name.
#include <gtest/gtest.h>

#include "support/cli_case.h"

namespace {

TEST(Answers, VersionAsTheOnlyArgument) {
  ProgramDir dir;
  expectCases(
      dir,
      {
          {"--version", {"--version"}, "ignored", "yomel 0.5\n", "", 0},
          {"--version as a name",
           {"--version", "UTF-8"},
           "",
           "",
           unknownNameMessage(dir, "--version"),
           2},
          {"--VERSION is a name", {"--VERSION"}, "", "", unknownNameMessage(dir, "--VERSION"), 2},
      });
}

}  // namespace
