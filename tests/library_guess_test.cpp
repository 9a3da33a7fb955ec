// yomel_guess against the program's --guess: the same answer for each sample text and
// for bytes that no encoding fits, and what the flag for a cut end changes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/program_run.h"
#include "yomel.h"

namespace {

std::string readSample(const std::string& name) {
  // Binary mode keeps line ends and escape bytes as stored; a file that cannot be opened reads as
  // an empty string.
  std::ifstream in(YOMEL_SOURCE_DIR "/samples/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A null answer becomes "(null)", since a std::string must not be built from a null pointer. By
// default the bytes count as a complete text.
std::string guessed(const std::string& bytes, int complete = 1) {
  const char* name = yomel_guess(bytes.data(), bytes.size(), complete);
  return name == nullptr ? "(null)" : name;
}

TEST(LibraryGuess, AnswersAsTheProgramsGuess) {
  // The bytes 0x80 to 0xFF in ascending order, four times over: 512 bytes, none of them ASCII.
  const std::string noise = [] {
    std::string bytes;
    for (int round = 0; round < 4; ++round)
      for (int byte = 0x80; byte < 0x100; ++byte) bytes += static_cast<char>(byte);
    return bytes;
  }();
  for (const std::string& input :
       {readSample("japanese.sjis.txt"), readSample("japanese.eucjp.txt"),
        readSample("japanese.iso2022jp.txt"), readSample("japanese.utf8.txt"),
        readSample("prices.iso2022jp.txt"), std::string("plain ASCII\n"), std::string(), noise}) {
    const RunResult run = runProgram(YOMEL_BINARY, {"--guess"}, input);
    // The program ends its answer with a line feed, which the library's name lacks.
    EXPECT_EQ(guessed(input) + "\n", run.out) << run.out;
  }
}

TEST(LibraryGuess, ACutEndCountsAgainstNoEncoding) {
  const std::string text = readSample("japanese.sjis.txt");
  // Lengthens the prefix byte by byte until, taken as complete, it reads as unknown; reaching 140
  // means no such cut was found.
  std::size_t cut = 100;
  while (cut < 140 && guessed(text.substr(0, cut)) != "unknown") ++cut;
  ASSERT_LT(cut, 140u) << "no cut of the sample's first line reads as unknown";
  EXPECT_EQ("Shift_JIS", guessed(text.substr(0, cut), 0));
}

TEST(LibraryGuess, NullDataWithASizeIsRefused) {
  EXPECT_EQ(nullptr, yomel_guess(nullptr, 1, 1));
  // Null with size 0 is an empty text, so it gets a name.
  EXPECT_STREQ("ASCII", yomel_guess(nullptr, 0, 1));
}

}  // namespace
