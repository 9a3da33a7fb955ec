#include "tables/conversion_table.h"

#include <algorithm>
#include <cstring>

#include "core/fatal.h"
#include "platform/platform.h"
#include "tables/definition_file_reader.h"

ConversionTable::ConversionTable()
    : toUnicodeLow(std::make_unique<Unit[]>(kEntries)),
      toUnicodeHigh(std::make_unique<Unit[]>(kEntries)),
      fromUnicode(std::make_unique<std::int32_t[]>(kEntries)) {
  reset();
}

void ConversionTable::reset() {
  std::fill_n(toUnicodeLow.get(), kEntries, kUnmappedUnit);
  std::fill_n(toUnicodeHigh.get(), kEntries, kUnmappedUnit);
  std::fill_n(fromUnicode.get(), kEntries, -1);
  family = EncodingKind::Automatic;
  isIso2022 = false;
}

void ConversionTable::storeMapping(std::int32_t code, std::int32_t value) {
  const auto unit = static_cast<Unit>(value);
  if (code < 0x10000)
    toUnicodeLow[static_cast<std::uint16_t>(code)] = unit;
  else
    toUnicodeHigh[static_cast<std::uint16_t>(code)] = unit;
  if (fromUnicode[unit] == -1) fromUnicode[unit] = code;
}

namespace {
std::string& definitionDirectoryOverride() {
  static std::string directory;
  return directory;
}
}  // namespace

void setDefinitionDirectory(const std::string& directory) {
  definitionDirectoryOverride() = directory;
}

std::string definitionFilePath(const char* name) {
  const std::string& override = definitionDirectoryOverride();
  std::string path = override.empty() ? platform::programDirectory() : override;
  path += name;
  path += ".txt";
  return path;
}

namespace {

bool isWhiteSpace(unsigned char c) { return c >= 0x01 && c <= 0x20; }

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void syntaxError(const char* line) {
  fatal("Syntax Error in conversion table [%s]\n", line);
}

// "0x" and any number of hexadecimal digits (none reads as 0). A number that does
// not fit in 32 bits is refused rather than wrapped.
const unsigned char* readNumber(const unsigned char* p, const char* line, std::uint32_t& number) {
  if (p[0] != '0' || p[1] != 'x') syntaxError(line);
  p += 2;
  std::uint64_t value = 0;
  for (int d; (d = hexDigit(*p)) >= 0; ++p) {
    value = value * 16 + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) syntaxError(line);
  }
  number = static_cast<std::uint32_t>(value);
  return p;
}

void removeFirstLineFeed(char* text) {
  if (char* lf = std::strchr(text, '\n')) *lf = '\0';
}

}  // namespace

bool parseTableLine(const char* line, std::int32_t& code, std::int32_t& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(line);
  while (isWhiteSpace(*p)) ++p;
  if (*p == '\0') return false;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  p = readNumber(p, line, first);
  while (isWhiteSpace(*p)) ++p;
  readNumber(p, line, second);
  // Codes are signed 32-bit numbers and values UTF-16 units: anything larger would
  // land on another entry of the tables.
  if (first >= 0x80000000u || second >= 0x10000u) syntaxError(line);
  code = static_cast<std::int32_t>(first);
  value = static_cast<std::int32_t>(second);
  return true;
}

void ConversionTable::loadTable(const char* name) {
  std::vector<std::string> chain;
  loadChain(name, chain);
}

void ConversionTable::loadChain(const char* name, std::vector<std::string>& chain) {
  std::string path = definitionFilePath(name);
  // An ISO-2022-JP file names its base table; a chain that comes back to a file
  // already on it would never end.
  if (std::find(chain.begin(), chain.end(), path) != chain.end())
    fatal("Error: definition file %s names itself through its ISO-2022-JP base tables\n",
          path.c_str());
  chain.push_back(path);

  reset();
  DefinitionFileReader reader(path);
  const char* piece = reader.nextPiece();
  if (piece == nullptr) return;  // an empty file leaves the table reset

  char header[DefinitionFileReader::kPieceSize + 1];
  std::strcpy(header, piece);
  removeFirstLineFeed(header);
  if (platform::equalsIgnoreCase(header, "Shift_JIS")) {
    family = EncodingKind::ShiftJis;
  } else if (platform::equalsIgnoreCase(header, "EUC-JP")) {
    family = EncodingKind::EucJp;
  } else if (platform::equalsIgnoreCase(header, "ISO-2022-JP")) {
    const char* second = reader.nextPiece();
    if (second == nullptr) return;  // no base table named: the table stays reset
    char base[DefinitionFileReader::kPieceSize + 1];
    std::strcpy(base, second);
    reader.close();
    removeFirstLineFeed(base);
    loadChain(base, chain);
    isIso2022 = true;
    return;
  } else {
    fatal("Unknown encoding %s in definition file %s\n", header, path.c_str());
  }

  std::int32_t code = 0;
  std::int32_t value = 0;
  while ((piece = reader.nextPiece()) != nullptr) {
    if (parseTableLine(piece, code, value)) storeMapping(code, value);
  }
}
