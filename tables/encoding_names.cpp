#include "tables/encoding_names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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
    {"Shift_JIS-2004", "x-sjis-2004"},
    {"Shift_JISX0213", "x-sjis-2004"},
    {"EUC-JIS-2004", "x-eucjp-2004"},
    {"EUC-JISX0213", "x-eucjp-2004"},
    {"ISO-2022-JP-2004", "x-iso2022jp-2004"},
    {"ISO-2022-JP-3", "x-iso2022jp-2004"},
    // The mobile carriers' pictogram tables, by the names PHP's mbstring gives them.
    {"SJIS-DOCOMO", "x-sjis-docomo"},
    {"SJIS-KDDI", "x-sjis-kddi"},
    {"SJIS-SOFTBANK", "x-sjis-softbank"},
    {"ISO-2022-JP-KDDI", "x-iso2022jp-kddi"},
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

EncodingKind selectEncoding(const char* name, TableRef& table, MarkRule* rule, NameSource source) {
  const std::uint64_t definitions = sourceId();
  for (const Selection& recent : recentSelections) {
    if (recent.generation == tableCacheGeneration() && !recent.name.empty() &&
        recent.source == definitions && recent.name == name) {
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
    if (source == NameSource::User && selectsNothing(name)) refuseUnknownEncoding(name);
    loaded = loadSharedTable(canonical);
    kind = loaded->isIso2022 ? EncodingKind::Iso2022Jp : loaded->family;
    table = loaded;
  }
  Selection& slot = recentSelections[nextSelection++ % recentSelections.size()];
  slot = {name, definitions, kind, std::move(loaded), markRule, tableCacheGeneration()};
  if (rule != nullptr) *rule = markRule;
  return kind;
}

bool selectsNothing(const char* name) {
  if (std::strcmp(aliasTarget(name), name) != 0) return false;
  if (classifyEncodingName(name) != EncodingKind::Table || markRuleOf(name) != MarkRule::None)
    return false;
  // Without the program's directory the selection reports that instead.
  if (definitionDirectory().empty()) return false;
  bool notRegularFile = false;
  std::FILE* file = platform::openDefinitionFile(definitionFilePath(name), notRegularFile);
  if (file != nullptr) {
    std::fclose(file);
    return false;
  }
  return !notRegularFile && errno == ENOENT;
}

void refuseUnknownEncoding(const char* name, std::string_view hint) {
  // The line the loader writes for the missing file, then the help for the user.
  warn("%s: %s\n", shownText(definitionFilePath(name)).c_str(), std::strerror(ENOENT));
  const std::string shown = shownText(name);
  const std::string closest = closestAcceptedName(name);
  if (closest.empty())
    warn("yomel: unknown encoding '%s' ('yomel --list' shows every name)\n", shown.c_str());
  else
    warn("yomel: unknown encoding '%s'; did you mean '%s'? ('yomel --list' shows every name)\n",
         shown.c_str(), closest.c_str());
  if (!hint.empty()) warn("%s\n", std::string(hint).c_str());
  exitRun(2);
}

namespace {

char foldedCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The name in lower case with only its letters and digits: "Shift_JIS" and "shift-jis"
// are both "shiftjis".
std::string letterKey(std::string_view name) {
  std::string key;
  for (const char c : name) {
    const char lower = foldedCase(c);
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) key.push_back(lower);
  }
  return key;
}

std::string folded(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = foldedCase(c);
  return lower;
}

// Edits (insert, delete, replace, swap of two neighbours) that turn a into b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string closestAcceptedName(std::string_view name) {
  const std::string key = letterKey(name);
  if (key.empty()) return {};
  // About one edit in three letters, at least one and at most three.
  const std::size_t limit = std::clamp<std::size_t>(key.size() / 3, 1, 3);
  std::string best;
  std::size_t bestKeyDistance = limit + 1;
  std::size_t bestDistance = 0;
  const std::string typed = folded(name);
  for (const ListedName& listed : listAcceptedNames()) {
    const std::string listedKey = letterKey(listed.name);
    const std::size_t keyDistance = editDistance(key, listedKey);
    // A name that shares no letter with it ("-" for "-w") is no suggestion.
    if (keyDistance > bestKeyDistance || keyDistance >= std::max(key.size(), listedKey.size()))
      continue;
    // Among names as close, the one closest with its punctuation: Shift-JS is Shift-JIS.
    const std::size_t distance = editDistance(typed, folded(listed.name));
    if (keyDistance < bestKeyDistance || distance < bestDistance) {
      best = listed.name;
      bestKeyDistance = keyDistance;
      bestDistance = distance;
    }
  }
  return best;
}

bool namesInputMode(const char* name) {
  if (std::strlen(name) > kMaxEncodingName) return false;
  char canonical[kMaxEncodingName + 1];
  canonicalEncodingName(name, canonical, sizeof canonical);
  switch (classifyEncodingName(canonical)) {
    case EncodingKind::Mail:
    case EncodingKind::Xml:
    case EncodingKind::Automatic:
      return true;
    case EncodingKind::Auto:
    case EncodingKind::Mime:
      return !definitionFileExists(canonical);
    default:
      return false;
  }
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

namespace {

// Why a name from the input may not select a definition file, or null when it may.
const char* refusalReason(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos) return "it holds a path separator";
  if (name.find('\0') != std::string_view::npos) return "it holds a NUL";
  if (name.starts_with('.')) return "it begins with '.'";
  if (isDeviceName(name)) return "it names a Windows device";
  const auto other = std::find_if_not(name.begin(), name.end(), isNameCharacter);
  if (other != name.end()) {
    const auto byte = static_cast<unsigned char>(*other);
    if (byte < 0x20 || byte == 0x7F) return "it holds a control byte";
    if (byte == ' ') return "it holds a space";
    if (byte >= 0x80) return "it holds a byte outside ASCII";
    return "it holds a character other than ASCII letters, digits, '-', '_', '.' and '+'";
  }
  return nullptr;
}

}  // namespace

bool isPlainNameFromInput(const char* name, std::size_t length) {
  return refusalReason(std::string_view(name, length)) == nullptr;
}

void checkNameFromInput(const char* name, std::size_t length) {
  const std::string_view text(name, length);
  if (const char* reason = refusalReason(text))
    yomel::fatalProblem(yomel::Problem::Name,
                        "Error: encoding name from the input refused (%s): %s\n", reason,
                        shownText(text).c_str());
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
  // A name listed twice (a definition file named like a built-in name) lists the file
  // first, then the meaning that the name keeps: an order that does not hang on how
  // many other names there are.
  const auto isFile = [](const ListedName& n) { return n.what.starts_with("definition file"); };
  std::sort(names.begin(), names.end(), [&](const ListedName& a, const ListedName& b) {
    const std::string fa = folded(a.name), fb = folded(b.name);
    if (fa != fb) return fa < fb;
    return a.name != b.name ? a.name < b.name : isFile(a) && !isFile(b);
  });
  return names;
}

const char* outputEncodingName(const char* name) {
  char canonical[kMaxEncodingName + 1];
  if (std::strlen(name) <= kMaxEncodingName) {
    canonicalEncodingName(name, canonical, sizeof canonical);
    if (classifyEncodingName(canonical) == EncodingKind::Automatic) return "Windows-31J";
  }
  return name;
}
