// The definition-file reader against text-mode reading: the pieces it hands over
// are what fgets with a 256-byte buffer reads from a text-mode stream, and a lone
// CR at the end of a file stays on its line.
#include "tables/definition_file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_case.h"
#include "tables/conversion_table.h"

namespace {

// What text mode reads: a CR directly before a LF is dropped, any other CR kept, and
// a 0x1A ends the file; then fgets pieces of at most 255 bytes, each ending at a LF.
std::vector<std::string> textModePieces(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    piece.push_back(c);
    if (c == '\n' || piece.size() == DefinitionFileReader::kPieceSize) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

std::vector<std::string> readerPieces(const std::string& path) {
  DefinitionFileReader reader(path);
  std::vector<std::string> pieces;
  const char* begin = nullptr;
  std::size_t length = 0;
  while (reader.nextView(begin, length)) pieces.emplace_back(begin, length);
  return pieces;
}

TEST(DefinitionFileReader, PiecesAreWhatTextModeReads) {
  ProgramDir dir;
  const std::string path = (dir.path() / "t.txt").string();
  std::vector<std::string> files = {
      "Shift_JIS\r",
      "\r",
      "\r\r",
      "Shift_JIS\r\r",
      "Shift_JIS\r\r\n",
      "Shift_JIS\r\n0x41 0x0041\r",
      "Shift_JIS\n0x41 0x0041\r\r",
      "Shift_JIS\r\x1a",
      "Shift_JIS\r\x1a\n",
      "EUC-JP\r\n\r",
      std::string(255, ' ') + "\r",
      std::string(254, ' ') + "\r",
      std::string(300, ' ') + "\r",
  };
  // A lone CR at the end of files around the size of one read (16 KiB), where it
  // ends a read or is all that the last read gets.
  for (std::size_t size = (1u << 14) - 3; size <= (1u << 14) + 3; ++size) {
    std::string lines;
    while (lines.size() + 12 < size) lines += "0x41 0x0041\n";
    lines += std::string(size - 1 - lines.size(), ' ');
    files.push_back(lines + "\r");
    files.push_back(lines.substr(0, lines.size() - 1) + "\r\r");
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(toHex(file.substr(0, 24)) + " ... size " + std::to_string(file.size()));
    dir.writeFile("t.txt", file);
    EXPECT_EQ(readerPieces(path), textModePieces(file));
  }
}

// A lone CR at the end of a definition file is part of its last line, and the line
// is parsed as it reads: a header or base-table name then holds the CR, and after a
// value the CR is ignored, as is anything after the value.
TEST(DefinitionFileReader, LoneCrAtTheEndStaysOnTheLastLine) {
  ProgramDir dir;
  const std::string path = dir.shownPath("t.txt");
  struct Row {
    const char* label;
    std::string content;
    std::string out;
    std::string err;
    int status;
    bool posixOnly = false;  // Windows file names cannot hold a CR at all
  };
  const Row rows[] = {
      {"Shift_JIS header", "Shift_JIS\r", "",
       "Unknown encoding Shift_JIS\\x0d in definition file " + path + "\n", 2},
      {"a file of one CR", "\r", "", "Unknown encoding \\x0d in definition file " + path + "\n", 2},
      {"ISO-2022-JP header", "ISO-2022-JP\r", "",
       "Unknown encoding ISO-2022-JP\\x0d in definition file " + path + "\n", 2},
      {"base table name", "ISO-2022-JP\nbase\r", "",
       dir.shownPath("base\\x0d.txt") + ": No such file or directory\n", 2, true},
      {"after the value", "Shift_JIS\n0x41 0x0041\r", "A", "", 0},
      {"after the value, two CRs", "Shift_JIS\r\n0x41 0x0041\r\r", "A", "", 0},
      {"after a single number", "Shift_JIS\n0x41\r", "",
       "Syntax Error in conversion table [0x41\\x0d]\n", 2},
      {"alone on the last line", "Shift_JIS\n0x41 0x0041\n\r", "A", "", 0},
  };
  for (const Row& row : rows) {
    if (row.posixOnly && onWindowsUnderWine()) continue;
    dir.writeDefinition("t", row.content);
    expectCase(dir, {row.label, {"t", "UTF-8"}, "A", row.out, row.err, row.status});
  }
}

}  // namespace
