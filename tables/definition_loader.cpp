// Definition files: where they are found, how a mapping line is parsed, and the loader
// that reads a file (and the chain of ISO-2022-JP base tables it names) into a table.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "platform/platform.h"
#include "tables/codec_names.h"
#include "tables/conversion_table.h"
#include "tables/definition_file_reader.h"
#include "tables/definition_source.h"
#include "tables/table_image.h"

namespace {
std::string& definitionDirectoryOverride() {
  static std::string directory;
  return directory;
}

// The folder of the thread's definition source, or the override, or the program's.
std::string searchFolder() {
  if (const yomel::DefinitionSource* source = yomel::definitionSource()) return source->folder;
  const std::string& override = definitionDirectoryOverride();
  return override.empty() ? platform::programDirectory() : override;
}

const std::string* textInMemory(const char* name) {
  const yomel::DefinitionSource* source = yomel::definitionSource();
  return source == nullptr ? nullptr : source->text(name);
}
}  // namespace

yomel::DefinitionSource*& yomel::definitionSource() {
  thread_local yomel::DefinitionSource* source = nullptr;
  return source;
}

void setDefinitionDirectory(const std::string& directory) {
  definitionDirectoryOverride() = directory;
}

std::string definitionFilePath(const char* name) {
  if (textInMemory(name) != nullptr) return std::string(yomel::kMemoryTextPrefix) + name + ".txt";
  std::string path = searchFolder();
  // Without the program's directory the name would be looked up in the current one,
  // which whoever runs the program in it controls.
  if (path.empty() && yomel::definitionSource() != nullptr)
    yomel::fatalProblem(
        yomel::Problem::Unreadable,
        "Error: no folder of definition files was given, so none can be read (%s)\n",
        shownText(name).c_str());
  if (path.empty())
    yomel::fatalProblem(
        yomel::Problem::Unreadable,
        "Error: the program's directory is unknown, so no definition file can be read (%s)\n",
        shownText(name).c_str());
  path += name;
  path += ".txt";
  return path;
}

std::string definitionDirectory() { return searchFolder(); }

std::string describeDefinitionFile(const std::string& path) {
  bool notRegularFile = false;
  std::FILE* file = platform::openDefinitionFile(path, notRegularFile);
  if (file == nullptr)
    return std::string("definition file, unreadable: ") +
           (notRegularFile ? "not a regular file" : std::strerror(errno));
  // The first two lines, as the loader reads them: CR LF as LF, 0x1A as the end.
  std::string lines[2];
  bool empty = true;
  for (std::string& line : lines) {
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n' && c != 0x1A && line.size() < 255)
      line += static_cast<char>(c);
    empty = empty && c == EOF && line.empty();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (c != '\n') break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::string("definition file, unreadable: ") + std::strerror(errno);
  const std::string& family = lines[0];
  if (empty) return "definition file: empty, reads as automatic detection (input only)";
  if (const CodecNames* named = tableFamilyNamed(family.c_str()))
    return std::string("definition file: ") + named->name;
  for (const char* indirection : {codecNames(Codec::Iso2022Jp).name, kIso2022Jp2004Header}) {
    if (!platform::equalsIgnoreCase(family.c_str(), indirection)) continue;
    if (lines[1].empty())
      return std::string("definition file: ") + indirection +
             " without a base table, reads as automatic detection (input only)";
    return std::string("definition file: ") + indirection + " over " + shownText(lines[1]);
  }
  return "definition file, not usable: unknown encoding family " + shownText(family);
}

bool definitionFileExists(const char* name) {
  if (textInMemory(name) != nullptr) return true;
  if (searchFolder().empty()) return false;
  bool notRegularFile = false;
  std::FILE* file = platform::openDefinitionFile(definitionFilePath(name), notRegularFile);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

namespace {

bool isWhiteSpace(unsigned char c) { return c >= 0x01 && c <= 0x20; }

// The value of each hexadecimal digit; -1 for every other byte.
constexpr auto kHexDigits = [] {
  std::array<std::int8_t, 256> digits{};
  for (auto& d : digits) d = -1;
  for (int c = '0'; c <= '9'; ++c) digits[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) digits[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) digits[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return digits;
}();

// A piece of a definition file as the parser sees it: the bytes up to its end or its
// first NUL, whichever comes first (a piece is a C string).
struct Piece {
  const unsigned char* p;
  const unsigned char* end;
  const char* begin;

  unsigned byte() const { return p < end ? *p : 0u; }
  [[noreturn]] void syntaxError() const {
    const std::string line(
        begin, static_cast<std::size_t>(end - reinterpret_cast<const unsigned char*>(begin)));
    yomel::fatalProblem(yomel::Problem::Definition, "Syntax Error in conversion table [%s]\n",
                        shownText(line, LineBreaks::Kept).c_str());
  }
  void skipWhiteSpace() {
    while (isWhiteSpace(static_cast<unsigned char>(byte()))) ++p;
  }
  // "0x" and any number of hexadecimal digits (none reads as 0). A number that does
  // not fit in 32 bits is refused rather than wrapped.
  std::uint32_t readNumber() {
    if (byte() != '0') syntaxError();
    ++p;
    if (byte() != 'x') syntaxError();
    ++p;
    while (byte() == '0') ++p;  // leading zeros never overflow
    std::uint32_t value = 0;
    int significant = 0;
    for (int d; (d = kHexDigits[byte()]) >= 0; ++p, ++significant) {
      value = value << 4 | static_cast<std::uint32_t>(d);
    }
    if (significant > 8) syntaxError();
    return value;
  }
};

// The parser for a piece that is followed by a NUL somewhere after it (a C string, or
// a line of the reader's buffer, which ends in a line feed and has a NUL after its
// data): scans may run past the piece's end, and the tests below keep what they see
// there out of the result. Much faster than checking every byte against the end.
// "0x" and hexadecimal digits at p, which a NUL follows somewhere; p moves past them.
// Nullptr for a syntax error.
inline const unsigned char* readFollowedNumber(const unsigned char* p, std::uint32_t& number) {
  if (p[0] != '0' || p[1] != 'x') return nullptr;
  p += 2;
  while (*p == '0') ++p;  // leading zeros never overflow
  const unsigned char* const digits = p;
  std::uint32_t value = 0;
  for (int d; (d = kHexDigits[*p]) >= 0; ++p) value = value << 4 | static_cast<std::uint32_t>(d);
  if (p - digits > 8) return nullptr;
  number = value;
  return p;
}

// Whether a number read as a value is a Unicode scalar value: at most U+10FFFF, and no
// surrogate (a character beyond U+FFFF is written as itself, not as its two units).
bool isScalarValue(std::uint32_t value) { return value <= 0x10FFFF && (value & ~0x7FFu) != 0xD800; }

bool parseFollowedPiece(const char* begin, std::size_t length, std::int32_t& code,
                        MappedValue& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  const auto* const end = p + length;
  while (isWhiteSpace(*p)) ++p;
  if (p >= end || *p == 0) return false;  // blank (or blank up to a NUL)
  std::uint32_t codeNumber = 0;
  MappedValue read;
  bool valid = false;
  p = readFollowedNumber(p, codeNumber);
  if (p != nullptr) {
    while (isWhiteSpace(*p)) ++p;
    // Past the end is a single number: the scan ran on into the next line.
    if (p < end)
      p = readFollowedNumber(p, read.points[read.count++]);
    else
      p = nullptr;
    // A sequence: further values joined by "+", with no blank between.
    while (p != nullptr && p[0] == '+' && p[1] == '0' && p[2] == 'x' && p < end) {
      if (read.count == MappedValue::kMaxPoints) {
        p = nullptr;
        break;
      }
      p = readFollowedNumber(p + 1, read.points[read.count++]);
    }
    valid = p != nullptr && codeNumber < 0x80000000u;
    for (int i = 0; valid && i < read.count; ++i) valid = isScalarValue(read.points[i]);
  }
  if (!valid)
    Piece{nullptr, reinterpret_cast<const unsigned char*>(begin) + length, begin}.syntaxError();
  code = static_cast<std::int32_t>(codeNumber);
  value = read;
  return true;
}

// A piece that may end anywhere (cut after 255 bytes, or the last line of a file
// without a line feed): every byte is checked against the end.
bool parseBoundedPiece(const char* begin, std::size_t length, std::int32_t& code,
                       MappedValue& value) {
  const auto* first = reinterpret_cast<const unsigned char*>(begin);
  Piece piece{first, first + length, begin};
  piece.skipWhiteSpace();
  if (piece.byte() == 0) return false;
  const std::uint32_t codeNumber = piece.readNumber();
  piece.skipWhiteSpace();
  MappedValue read;
  read.points[read.count++] = piece.readNumber();
  // A sequence: "+" and another value, with no blank between.
  while (piece.byte() == '+' && piece.end - piece.p >= 3 && piece.p[1] == '0' &&
         piece.p[2] == 'x') {
    if (read.count == MappedValue::kMaxPoints) piece.syntaxError();
    ++piece.p;
    read.points[read.count++] = piece.readNumber();
  }
  // Everything after the value is ignored. Codes are signed 32-bit numbers and values
  // Unicode scalar values: anything larger would land on another entry of the tables.
  if (codeNumber >= 0x80000000u) piece.syntaxError();
  for (int i = 0; i < read.count; ++i)
    if (!isScalarValue(read.points[i])) piece.syntaxError();
  code = static_cast<std::int32_t>(codeNumber);
  value = read;
  return true;
}

// A line in the form the repository's files are written in: "0x", one to eight
// hexadecimal digits, spaces or tabs, "0x", one to eight digits and a line feed, with
// a code and a value in range. Returns its length with the line feed (at most
// limit), or 0 for any other line, which the general parser takes. text is followed
// by a NUL, so no scan runs past the buffer.
std::size_t parsePlainLine(const char* text, std::size_t limit, std::int32_t& code,
                           std::int32_t& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::uint32_t numbers[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    if (p[0] != '0' || p[1] != 'x') return 0;
    p += 2;
    const unsigned char* const digits = p;
    std::uint32_t number = 0;
    for (int d; (d = kHexDigits[*p]) >= 0; ++p)
      number = number << 4 | static_cast<std::uint32_t>(d);
    if (p == digits || p - digits > 8) return 0;
    numbers[i] = number;
    if (i == 0) {
      if (*p != ' ' && *p != '\t') return 0;
      do ++p;
      while (*p == ' ' || *p == '\t');
    }
  }
  const auto length =
      static_cast<std::size_t>(p + 1 - reinterpret_cast<const unsigned char*>(text));
  // Values beyond U+FFFF and surrogates (refused) take the general parser.
  if (*p != '\n' || length > limit || numbers[0] >= 0x80000000u || numbers[1] >= 0x10000u ||
      (numbers[1] & 0xF800u) == 0xD800u)
    return 0;
  code = static_cast<std::int32_t>(numbers[0]);
  value = static_cast<std::int32_t>(numbers[1]);
  return length;
}

// The hexadecimal digits at p as a number; negative if any of them is not one.
template <int Digits>
std::int32_t fixedDigits(const unsigned char* p) {
  std::uint32_t number = 0;
  int invalid = 0;
  for (int i = 0; i < Digits; ++i) {
    const int d = kHexDigits[p[i]];
    invalid |= d;
    number = number << 4 | static_cast<std::uint32_t>(d);  // garbage if invalid: not used
  }
  return invalid < 0 ? -1 : static_cast<std::int32_t>(number);
}

// The commonest lines of the files, read at fixed places: "0x", a code of 2, 4 or 6
// digits, one space, "0x", a value of 4 digits and a line feed. text has at least 16
// readable bytes. Returns the line's length, or 0 for any other line.
std::size_t parseFixedLine(const char* text, std::int32_t& code, std::int32_t& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  if (p[0] != '0' || p[1] != 'x') return 0;
  std::size_t space = 0;
  std::int32_t number = -1;
  if (p[4] == ' ') {
    space = 4;
    number = fixedDigits<2>(p + 2);
  } else if (p[6] == ' ') {
    space = 6;
    number = fixedDigits<4>(p + 2);
  } else if (p[8] == ' ') {
    space = 8;
    number = fixedDigits<6>(p + 2);
  }
  const unsigned char* v = p + space + 1;
  if (number < 0 || v[0] != '0' || v[1] != 'x' || v[6] != '\n') return 0;
  const std::int32_t unit = fixedDigits<4>(v + 2);
  if (unit < 0 || (unit & 0xF800) == 0xD800) return 0;  // a surrogate: refused below
  code = number;
  value = unit;
  return space + 8;
}

void removeFirstLineFeed(char* text) {
  if (char* lf = std::strchr(text, '\n')) *lf = '\0';
}

// The most files a chain of ISO-2022-JP indirections may hold, the first included.
constexpr std::size_t kMaxChainLength = 16;

}  // namespace

bool ConversionTable::loadImageOf(const char* name, const std::string& path,
                                  std::size_t maxFileBytes) {
  if (!tableImagesInUse()) return false;
  const TableImage* image = nullptr;
  if (const std::string* text = textInMemory(name)) {
    if (!tableImageOfSize(text->size()) || (maxFileBytes != 0 && text->size() > maxFileBytes))
      return false;
    image = findTableImage(text->size(), definitionTextHash(*text));
  } else {
    // Any trouble with the file is left to the parser, which reports it.
    bool notRegularFile = false;
    std::FILE* file = platform::openDefinitionFile(path, notRegularFile);
    if (file == nullptr) return false;
    std::uint64_t size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
      const long end = std::ftell(file);
      size = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    }
    if (size == 0 || !tableImageOfSize(size) || (maxFileBytes != 0 && size > maxFileBytes) ||
        std::fseek(file, 0, SEEK_SET) != 0) {
      std::fclose(file);
      return false;
    }
    TextHasher hasher;
    unsigned char chunk[1 << 14];
    std::uint64_t read = 0;
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0; read += n)
      hasher.update(chunk, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || read != size) return false;
    image = findTableImage(size, hasher.finish());
  }
  if (image == nullptr) return false;
  loadImage(*image);
  return true;
}

bool parseTableLine(const char* line, std::int32_t& code, MappedValue& value) {
  return parseFollowedPiece(line, std::strlen(line), code, value);
}

bool parseTableLine(const char* line, std::int32_t& code, std::int32_t& value) {
  MappedValue read;
  if (!parseTableLine(line, code, read)) return false;
  value = static_cast<std::int32_t>(read.points[0]);
  return true;
}

void ConversionTable::loadTable(const char* name, std::size_t maxFileBytes) {
  std::vector<std::string> chain;
  loadChain(name, chain, maxFileBytes);
}

void ConversionTable::loadChain(const char* name, std::vector<std::string>& chain,
                                std::size_t maxFileBytes) {
  std::string path = definitionFilePath(name);
  // An ISO-2022-JP file names its base table; a chain that comes back to a file
  // already on it would never end.
  if (std::find(chain.begin(), chain.end(), path) != chain.end())
    yomel::fatalProblem(
        yomel::Problem::Definition,
        "Error: definition file %s names itself through its ISO-2022-JP base tables\n",
        shownText(path).c_str());
  // Each file of the chain is a level of recursion: a chain of any length must not
  // exhaust the stack.
  if (chain.size() >= kMaxChainLength)
    yomel::fatalProblem(
        yomel::Problem::Definition,
        "Error: definition file %s lies more than %zu files deep in a chain of ISO-2022-JP "
        "base tables\n",
        shownText(path).c_str(), kMaxChainLength);
  chain.push_back(path);

  if (loadImageOf(name, path, maxFileBytes)) return;
  reset();
  DefinitionFileReader reader(path, maxFileBytes);
  const char* piece = reader.nextPiece();
  if (piece == nullptr) return;  // an empty file leaves the table reset

  char header[DefinitionFileReader::kPieceSize + 1];
  std::strcpy(header, piece);
  removeFirstLineFeed(header);
  if (const CodecNames* named = tableFamilyNamed(header)) {
    family = named->codec;
  } else if (platform::equalsIgnoreCase(header, codecNames(Codec::Iso2022Jp).name) ||
             platform::equalsIgnoreCase(header, kIso2022Jp2004Header)) {
    // ISO-2022-JP-2004 reads and writes the JIS X 0213 planes besides.
    const bool planes2004 = platform::equalsIgnoreCase(header, kIso2022Jp2004Header);
    const char* second = reader.nextPiece();
    if (second == nullptr) return;  // no base table named: the table stays reset
    char base[DefinitionFileReader::kPieceSize + 1];
    std::strcpy(base, second);
    reader.close();
    removeFirstLineFeed(base);
    loadChain(base, chain, maxFileBytes);
    isIso2022 = true;
    jisX0213 = jisX0213 || planes2004;
    return;
  } else {
    yomel::fatalProblem(yomel::Problem::Definition, "Unknown encoding %s in definition file %s\n",
                        shownText(header).c_str(), shownText(path).c_str());
  }

  std::int32_t code = 0;
  std::int32_t value = 0;
  const char* begin = nullptr;
  std::size_t length = 0;
  for (;;) {
    const char* text = nullptr;
    const std::size_t available = reader.peekText(text);
    if (available == 0) break;
    std::size_t plain = available >= 16 ? parseFixedLine(text, code, value) : 0;
    if (plain == 0)
      plain =
          parsePlainLine(text, std::min(available, DefinitionFileReader::kPieceSize), code, value);
    if (plain != 0) {
      reader.skip(plain);
      storeMapping(code, value);
      continue;
    }
    reader.nextView(begin, length);
    const bool lineFeed = begin[length - 1] == '\n';  // then a NUL follows in the buffer
    MappedValue mapped;
    if (lineFeed ? parseFollowedPiece(begin, length, code, mapped)
                 : parseBoundedPiece(begin, length, code, mapped))
      storeMapping(code, mapped);
  }
  finishSequences();
}
