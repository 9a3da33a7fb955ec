#include "tables/conversion_table.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "codecs/jis_arithmetic.h"
#include "core/fatal.h"
#include "platform/platform.h"
#include "tables/definition_file_reader.h"

void ConversionTable::FreeDeleter::operator()(void* p) const { std::free(p); }

namespace {
template <class T>
T* allocateZeroedArray(std::size_t count) {
  void* p = std::calloc(count, sizeof(T));
  if (p == nullptr) fatal("Error: out of memory\n");
  return static_cast<T*>(p);
}

template <class T>
T* allocateZeroed() {
  return allocateZeroedArray<T>(ConversionTable::kEntries);
}
}  // namespace

ConversionTable::ConversionTable()
    : toUnicodeLow_(allocateZeroed<Unit>()),
      toUnicodeHigh_(allocateZeroed<Unit>()),
      fromUnicode_(allocateZeroed<std::uint32_t>()) {}

void ConversionTable::reset() {
  if (!pristine_) {
    std::memset(toUnicodeLow_.get(), 0, kEntries * sizeof(Unit));
    std::memset(toUnicodeHigh_.get(), 0, kEntries * sizeof(Unit));
    std::memset(fromUnicode_.get(), 0, kEntries * sizeof(std::uint32_t));
    pristine_ = true;
  }
  family = EncodingKind::Automatic;
  isIso2022 = false;
}

void ConversionTable::buildJisUnits() const {
  if (jisUnits_) return;
  jisUnits_.reset(allocateZeroedArray<std::uint32_t>(0x4000));
  for (int first = 0; first < 0x80; ++first) {
    for (int second = 0; second < 0x80; ++second) {
      const std::int32_t pair = first << 8 | second;
      std::uint32_t entry = 0;
      if (family == EncodingKind::ShiftJis) {
        if (!hasShiftJisForm(pair))
          entry = 0x10000;
        else
          entry = toUnicode(jisToShiftJis(pair));
      } else {
        entry = toUnicode(pair | 0x8080);
      }
      jisUnits_[static_cast<std::size_t>(first << 7 | second)] = entry;
    }
  }
}

void ConversionTable::storeMapping(std::int32_t code, std::int32_t value) {
  pristine_ = false;
  const auto unit = static_cast<Unit>(value);
  const auto index = static_cast<std::uint16_t>(code);
  (code < 0x10000 ? toUnicodeLow_ : toUnicodeHigh_)[index] = unit ^ kUnmappedUnit;
  if (fromUnicode_[unit] == 0) fromUnicode_[unit] = static_cast<std::uint32_t>(code) + 1;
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

// The value of each hexadecimal digit; -1 for every other byte.
constexpr auto kHexDigits = [] {
  std::array<std::int8_t, 256> digits{};
  for (auto& d : digits) d = -1;
  for (int c = '0'; c <= '9'; ++c) digits[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) digits[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) digits[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return digits;
}();

[[noreturn]] void syntaxError(const char* line) {
  fatal("Syntax Error in conversion table [%s]\n", line);
}

// "0x" and any number of hexadecimal digits (none reads as 0). A number that does
// not fit in 32 bits is refused rather than wrapped.
const unsigned char* readNumber(const unsigned char* p, const char* line, std::uint32_t& number) {
  if (p[0] != '0' || p[1] != 'x') syntaxError(line);
  p += 2;
  while (*p == '0') ++p;  // leading zeros never overflow
  std::uint32_t value = 0;
  int significant = 0;
  for (int d; (d = kHexDigits[*p]) >= 0; ++p, ++significant) {
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  if (significant > 8) syntaxError(line);
  number = value;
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
