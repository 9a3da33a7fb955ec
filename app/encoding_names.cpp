/*
 * Turns an encoding name into the kind that steers a conversion and, for a name not built in, a
 * shared table. selectEncoding tries the recent selections first; on a miss it checks the length,
 * resolves an alias, classifies the result and loads the table. The selections are shared without
 * a lock, so calls must not overlap.
 */
#include "app/encoding_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/conversion_context.h"
#include "core/fatal.h"
#include "platform/platform.h"

namespace {

struct Alias {
  const char* name;
  const char* canonical;
};

constexpr Alias kAliases[] = {
    {"Windows-31J", "x-sjis-cp932"},
    {"Shift_JIS", "x-sjis-cp932"},
    {"EUC-JP", "x-eucjp-open-19970715-ms"},
    {"ISO-2022-JP", "x-iso2022jp-cp932"},
};

struct BuiltIn {
  const char* name;
  EncodingKind kind;
};

constexpr BuiltIn kBuiltIns[] = {
    {"UTF-8", EncodingKind::Utf8},       {"UTF-16BE", EncodingKind::Utf16Be},
    {"UTF-16LE", EncodingKind::Utf16Le}, {"E-Mail", EncodingKind::Mail},
    {"XML", EncodingKind::Xml},          {"DEFAULT", EncodingKind::Automatic},
    {"-", EncodingKind::Automatic},
};

}  // namespace

void canonicalEncodingName(const char* name, char* buffer, std::size_t size) {
  // The zeros terminate a name shorter than size, as the memcpy below takes no NUL along.
  std::memset(buffer, 0, size);
  const char* canonical = name;
  for (const Alias& alias : kAliases) {
    if (platform::equalsIgnoreCase(name, alias.name)) {
      canonical = alias.canonical;
      break;
    }
  }
  // strncpy semantics: at most size bytes, no terminator when the name fills them.
  std::memcpy(buffer, canonical, std::min(std::strlen(canonical), size));
}

EncodingKind classifyEncodingName(const char* canonicalName) {
  for (const BuiltIn& builtIn : kBuiltIns) {
    if (platform::equalsIgnoreCase(canonicalName, builtIn.name)) return builtIn.kind;
  }
  return EncodingKind::Table;
}

namespace {
// The names selected last and what each selected: a mailbox selects the same few
// charsets for every message and every encoded word.
struct Selection {
  std::string name;
  EncodingKind kind = EncodingKind::Automatic;
  TableRef table;  // null for a kind without a table
  unsigned generation = 0;
};
std::array<Selection, 4> recentSelections;
std::size_t nextSelection = 0;
}  // namespace

EncodingKind selectEncoding(const char* name, TableRef& table) {
  for (const Selection& recent : recentSelections) {
    // The comparison is exact, so "utf-8" and "UTF-8" fill separate slots. A changed generation
    // makes older entries miss, and the empty-name test skips slots not yet filled.
    if (recent.generation == tableCacheGeneration() && !recent.name.empty() &&
        recent.name == name) {
      // For a kind without a table the caller's table stays untouched, as on a miss.
      if (recent.table) table = recent.table;
      return recent.kind;
    }
  }
  // A longer name would not fit the name buffer and would be cut to another name.
  const std::size_t length = std::strlen(name);
  if (length > kMaxEncodingName) refuseLongEncodingName(name, length);
  char canonical[kMaxEncodingName + 1];
  canonicalEncodingName(name, canonical, sizeof canonical);
  EncodingKind kind = classifyEncodingName(canonical);
  TableRef loaded;
  if (kind == EncodingKind::Table) {
    loaded = loadSharedTable(canonical);
    // The loaded table settles the kind: its ISO-2022 flag goes before its family.
    kind = loaded->isIso2022 ? EncodingKind::Iso2022Jp : loaded->family;
    table = loaded;
  }
  // Slots are reused in turn: the fifth miss overwrites the first, however recently that was used.
  Selection& slot = recentSelections[nextSelection++ % recentSelections.size()];
  // The generation is read after the load, so a load that changes it does not make this entry
  // stale.
  slot = {name, kind, std::move(loaded), tableCacheGeneration()};
  return kind;
}

void refuseLongEncodingName(const char* name, std::size_t length) {
  fatal("Error: encoding name too long (%zu bytes, at most %zu): %.40s...\n", length,
        kMaxEncodingName, name);
}

// The length is explicit so that a NUL inside the name is found. An empty name and "a.b" pass;
// ".b" and "a/b" are refused.
void checkNameFromInput(const char* name, std::size_t length) {
  const bool leadingDot = length > 0 && name[0] == '.';
  bool unsafe = leadingDot;
  for (std::size_t i = 0; i < length && !unsafe; ++i) {
    unsafe = name[i] == '/' || name[i] == '\\' || name[i] == '\0';
  }
  if (unsafe)
    fatal(
        "Error: encoding name from the input refused (it holds a path separator or a NUL, "
        "or begins with '.'): %.*s\n",
        static_cast<int>(length), name);
}

void ConversionContext::selectInputEncoding(const char* name) {
  inputKind = selectEncoding(name, inputTable);
}
