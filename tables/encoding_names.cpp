#include "tables/encoding_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "platform/platform.h"
#include "tables/conversion_table.h"
#include "tables/definition_source.h"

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

// Further names of the same encodings. A definition file of the same name beside the
// program wins over one of these, so that no file a user already has is shadowed.
constexpr Alias kFileFirstAliases[] = {
    {"SJIS", "x-sjis-cp932"},
    {"Shift-JIS", "x-sjis-cp932"},
    {"x-sjis", "x-sjis-cp932"},
    {"MS_Kanji", "x-sjis-cp932"},
    {"csShiftJIS", "x-sjis-cp932"},
    {"CP932", "x-sjis-cp932"},
    {"MS932", "x-sjis-cp932"},
    {"Windows-932", "x-sjis-cp932"},
    {"x-ms-cp932", "x-sjis-cp932"},
    {"csWindows31J", "x-sjis-cp932"},
    {"EUCJP", "x-eucjp-open-19970715-ms"},
    {"EUC_JP", "x-eucjp-open-19970715-ms"},
    {"x-euc-jp", "x-eucjp-open-19970715-ms"},
    {"eucJP-ms", "x-eucjp-open-19970715-ms"},
    {"eucJP-open", "x-eucjp-open-19970715-ms"},
    {"ujis", "x-eucjp-open-19970715-ms"},
    {"csEUCPkdFmtJapanese", "x-eucjp-open-19970715-ms"},
    {"Extended_UNIX_Code_Packed_Format_for_Japanese", "x-eucjp-open-19970715-ms"},
    {"JIS", "x-iso2022jp-cp932"},
    {"ISO2022JP", "x-iso2022jp-cp932"},
    {"ISO-2022-JP-MS", "x-iso2022jp-cp932"},
    {"CP50221", "x-iso2022jp-cp932"},
    {"csISO2022JP", "x-iso2022jp-cp932"},
    {"UTF8", "UTF-8"},
    {"csUTF8", "UTF-8"},
    {"UTF16BE", "UTF-16BE"},
    {"UTF16LE", "UTF-16LE"},
};

const char* aliasTarget(const char* name) {
  for (const Alias& alias : kAliases) {
    if (platform::equalsIgnoreCase(name, alias.name)) return alias.canonical;
  }
  for (const Alias& alias : kFileFirstAliases) {
    if (platform::equalsIgnoreCase(name, alias.name))
      return definitionFileExists(name) ? name : alias.canonical;
  }
  return name;
}

struct BuiltIn {
  const char* name;
  EncodingKind kind;
};

constexpr BuiltIn kBuiltIns[] = {
    {"UTF-8", EncodingKind::Utf8},       {"UTF-16BE", EncodingKind::Utf16Be},
    {"UTF-16LE", EncodingKind::Utf16Le}, {"E-Mail", EncodingKind::Mail},
    {"XML", EncodingKind::Xml},          {"DEFAULT", EncodingKind::Automatic},
    {"-", EncodingKind::Automatic},      {"AUTO", EncodingKind::Auto},
    {"MIME", EncodingKind::Mime},
};

// The built-in names added after the first ones: like the further aliases, each gives
// way to a definition file of the same name beside the program.
bool givesWayToFile(EncodingKind kind) {
  return kind == EncodingKind::Auto || kind == EncodingKind::Mime;
}

}  // namespace

void canonicalEncodingName(const char* name, char* buffer, std::size_t size) {
  std::memset(buffer, 0, size);
  const char* canonical = aliasTarget(name);
  // strncpy semantics: at most size bytes, no terminator when the name fills them.
  std::memcpy(buffer, canonical, std::min(std::strlen(canonical), size));
}

namespace {
MarkRule markRuleOf(const char* name) {
  MarkRule rule = MarkRule::None;
  if (platform::equalsIgnoreCase(name, "UTF-16")) rule = MarkRule::ByteOrderFromMark;
  if (platform::equalsIgnoreCase(name, "UTF-8-BOM")) rule = MarkRule::WritesUtf8Mark;
  if (rule != MarkRule::None && definitionFileExists(name)) return MarkRule::None;
  return rule;
}
}  // namespace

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
  std::uint64_t source = 0;  // yomel::DefinitionSource::id of the thread's source, 0 for none
  EncodingKind kind = EncodingKind::Automatic;
  TableRef table;  // null for a kind without a table
  MarkRule rule = MarkRule::None;
  unsigned generation = 0;
};
// Each thread remembers its own.
thread_local std::array<Selection, 4> recentSelections;
thread_local std::size_t nextSelection = 0;

std::uint64_t sourceId() {
  const yomel::DefinitionSource* source = yomel::definitionSource();
  return source == nullptr ? 0 : source->id;
}
}  // namespace

EncodingKind selectEncoding(const char* name, TableRef& table, MarkRule* rule) {
  const std::uint64_t source = sourceId();
  for (const Selection& recent : recentSelections) {
    if (recent.generation == tableCacheGeneration() && !recent.name.empty() &&
        recent.source == source && recent.name == name) {
      if (recent.table) table = recent.table;
      if (rule != nullptr) *rule = recent.rule;
      return recent.kind;
    }
  }
  // A longer name would not fit the name buffer and would be cut to another name.
  const std::size_t length = std::strlen(name);
  if (length > kMaxEncodingName) refuseLongEncodingName(name, length);
  char canonical[kMaxEncodingName + 1];
  canonicalEncodingName(name, canonical, sizeof canonical);
  EncodingKind kind = classifyEncodingName(canonical);
  if (givesWayToFile(kind) && definitionFileExists(canonical)) kind = EncodingKind::Table;
  const MarkRule markRule = markRuleOf(name);
  switch (markRule) {
    case MarkRule::None:
      break;
    case MarkRule::ByteOrderFromMark:
      kind = EncodingKind::Utf16Be;
      break;
    case MarkRule::WritesUtf8Mark:
      kind = EncodingKind::Utf8;
      break;
  }
  TableRef loaded;
  if (kind == EncodingKind::Table) {
    loaded = loadSharedTable(canonical);
    kind = loaded->isIso2022 ? EncodingKind::Iso2022Jp : loaded->family;
    table = loaded;
  }
  Selection& slot = recentSelections[nextSelection++ % recentSelections.size()];
  slot = {name, source, kind, std::move(loaded), markRule, tableCacheGeneration()};
  if (rule != nullptr) *rule = markRule;
  return kind;
}

void refuseLongEncodingName(const char* name, std::size_t length) {
  yomel::fatalProblem(yomel::Problem::Name,
                      "Error: encoding name too long (%zu bytes, at most %zu): %s...\n", length,
                      kMaxEncodingName, shownText(std::string_view(name).substr(0, 40)).c_str());
}

namespace {

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '+';
}

// Whether the name is the upper-case word in any letter case.
bool equalsUpper(std::string_view name, std::string_view word) {
  return name.size() == word.size() &&
         std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 32) : a) == b;
         });
}

// The base names that Windows takes for a device in every folder, with any extension.
// Refused on every system, so that a document or a mailbox reads the same everywhere.
bool isDeviceName(std::string_view name) {
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  const std::string_view base = name.substr(0, name.find('.'));
  if (std::any_of(std::begin(kDevices), std::end(kDevices),
                  [base](std::string_view device) { return equalsUpper(base, device); }))
    return true;
  // COM0 to COM9 and LPT0 to LPT9.
  const bool numbered = base.size() == 4 && base[3] >= '0' && base[3] <= '9';
  return numbered &&
         (equalsUpper(base.substr(0, 3), "COM") || equalsUpper(base.substr(0, 3), "LPT"));
}

}  // namespace

bool isPlainNameFromInput(const char* name, std::size_t length) {
  const std::string_view text(name, length);
  return !text.starts_with('.') && std::all_of(text.begin(), text.end(), isNameCharacter) &&
         !isDeviceName(text);
}

void checkNameFromInput(const char* name, std::size_t length) {
  const std::string_view text(name, length);
  if (!isPlainNameFromInput(name, length))
    yomel::fatalProblem(
        yomel::Problem::Name,
        "Error: encoding name from the input refused (it holds a path separator or a NUL, "
        "or begins with '.'): %s\n",
        shownText(text.substr(0, text.find('\0'))).c_str());
}

namespace {

const char* describeBuiltIn(EncodingKind kind) {
  switch (kind) {
    case EncodingKind::Utf8:
      return "built-in: UTF-8";
    case EncodingKind::Utf16Be:
      return "built-in: UTF-16, big-endian";
    case EncodingKind::Utf16Le:
      return "built-in: UTF-16, little-endian";
    case EncodingKind::Mail:
      return "input mode: Internet mail messages with encoded words";
    case EncodingKind::Xml:
      return "input mode: the encoding that the XML document declares";
    case EncodingKind::Automatic:
      return "input mode: automatic detection (as the output, Windows-31J)";
    case EncodingKind::Auto:
      return "input mode: the encoding guessed from the data";
    case EncodingKind::Mime:
      return "input mode: a whole mailbox, its header fields and text parts decoded";
    case EncodingKind::ShiftJis:
    case EncodingKind::Iso2022Jp:
    case EncodingKind::EucJp:
    case EncodingKind::Table:
      break;
  }
  return "built-in";
}

// Whether a definition file of this name is ever read: a built-in name or one of the
// first four aliases takes the name first.
bool nameIsTaken(const std::string& name) {
  for (const Alias& alias : kAliases) {
    if (platform::equalsIgnoreCase(name.c_str(), alias.name)) return true;
  }
  const EncodingKind kind = classifyEncodingName(name.c_str());
  return kind != EncodingKind::Table && !givesWayToFile(kind);
}

}  // namespace

std::vector<ListedName> listAcceptedNames() {
  std::vector<ListedName> names;
  for (const BuiltIn& builtIn : kBuiltIns) {
    if (!(givesWayToFile(builtIn.kind) && definitionFileExists(builtIn.name)))
      names.push_back({builtIn.name, describeBuiltIn(builtIn.kind)});
  }
  const ListedName markForms[] = {
      {"UTF-16",
       "built-in: UTF-16; as the input, a byte-order mark decides the order "
       "(big-endian without one); as the output, UTF-16BE"},
      {"UTF-8-BOM", "built-in: UTF-8; as the output, it starts with EF BB BF"},
  };
  for (const ListedName& form : markForms) {
    if (!definitionFileExists(form.name.c_str())) names.push_back(form);
  }
  for (const Alias& alias : kAliases)
    names.push_back({alias.name, std::string("alias of ") + alias.canonical});
  for (const Alias& alias : kFileFirstAliases) {
    if (!definitionFileExists(alias.name))
      names.push_back({alias.name, std::string("alias of ") + alias.canonical});
  }
  const std::string folder = definitionDirectory();
  if (!folder.empty()) {
    constexpr std::string_view kSuffix = ".txt";
    for (const std::string& entry : platform::folderEntries(folder)) {
      if (entry.size() <= kSuffix.size() || !entry.ends_with(kSuffix)) continue;
      const std::string name = entry.substr(0, entry.size() - kSuffix.size());
      if (name.size() > kMaxEncodingName) continue;  // no name selects it
      std::string what = describeDefinitionFile(folder + entry);
      if (nameIsTaken(name)) what = "definition file, not used: the name is built in";
      names.push_back({shownText(name), what});
    }
  }
  const auto folded = [](const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return lower;
  };
  std::sort(names.begin(), names.end(), [&](const ListedName& a, const ListedName& b) {
    const std::string fa = folded(a.name), fb = folded(b.name);
    return fa != fb ? fa < fb : a.name < b.name;
  });
  return names;
}
