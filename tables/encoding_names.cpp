#include "tables/encoding_names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "platform/platform.h"
#include "tables/codec_names.h"
#include "tables/conversion_table.h"
#include "tables/definition_source.h"

namespace {

struct Alias {
  const char* name;
  const char* canonical;
};

// What a codec's name selects: its definition file, or the built-in name itself.
constexpr const char* canonicalName(const CodecNames& codec) {
  return codec.table != nullptr ? codec.table : codec.name;
}

// The aliases in one array, at compile time: with FileFirst, the further ones of the
// codecs and then of the other tables (kTableNames); otherwise each table codec's
// aliases and its own name.
template <bool FileFirst>
constexpr std::size_t aliasCount() {
  std::size_t n = 0;
  if (FileFirst) {
    for (const TableNames& table : kTableNames) n += table.fileFirstAliases.size();
  }
  for (const CodecNames& codec : kCodecNames) {
    if (FileFirst)
      n += codec.fileFirstAliases.size();
    else if (codec.table != nullptr)
      n += codec.aliases.size() + 1;
  }
  return n;
}

template <bool FileFirst>
constexpr std::array<Alias, aliasCount<FileFirst>()> flatAliases() {
  std::array<Alias, aliasCount<FileFirst>()> aliases{};
  std::size_t n = 0;
  for (const CodecNames& codec : kCodecNames) {
    if (FileFirst) {
      for (const char* alias : codec.fileFirstAliases) aliases[n++] = {alias, canonicalName(codec)};
    } else if (codec.table != nullptr) {
      for (const char* alias : codec.aliases) aliases[n++] = {alias, codec.table};
      aliases[n++] = {codec.name, codec.table};
    }
  }
  if (FileFirst) {
    for (const TableNames& table : kTableNames) {
      for (const char* alias : table.fileFirstAliases) aliases[n++] = {alias, table.table};
    }
  }
  return aliases;
}

constexpr auto kAliases = flatAliases<false>();
// Further names of the same encodings. A definition file of the same name beside the
// program wins over one of these, so that no file a user already has is shadowed.
constexpr auto kFileFirstAliases = flatAliases<true>();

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

// A name that is built in: a Unicode codec's or an input mode's, with what the list
// of names says of it.
struct BuiltIn {
  const char* name;
  EncodingKind kind = InputMode::Automatic;
  const char* description;
  // Added after the first ones: like the further aliases, the name gives way to a
  // definition file of the same name beside the program.
  bool givesWayToFile;
};

constexpr BuiltIn kModeNames[] = {
    {"E-Mail", InputMode::Mail, "input mode: Internet mail messages with encoded words", false},
    {"XML", InputMode::Xml, "input mode: the encoding that the XML document declares", false},
    {"DEFAULT", InputMode::Automatic,
     "input mode: automatic detection (as the output, Windows-31J)", false},
    {"-", InputMode::Automatic, "input mode: automatic detection (as the output, Windows-31J)",
     false},
    {"AUTO", InputMode::Auto, "input mode: the encoding guessed from the data", true},
    {"MIME", InputMode::Mime,
     "input mode: a whole mailbox, its header fields and text parts decoded", true},
};

constexpr std::size_t builtInCount() {
  std::size_t n = std::size(kModeNames);
  for (const CodecNames& codec : kCodecNames) n += codec.table == nullptr ? 1 : 0;
  return n;
}

// The built-in codecs' names, then the modes'.
constexpr std::array<BuiltIn, builtInCount()> kBuiltIns = [] {
  std::array<BuiltIn, builtInCount()> names{};
  std::size_t n = 0;
  for (const CodecNames& codec : kCodecNames) {
    if (codec.table == nullptr) names[n++] = {codec.name, codec.codec, codec.description, false};
  }
  for (const BuiltIn& mode : kModeNames) names[n++] = mode;
  return names;
}();

const BuiltIn* builtInNamed(const char* name) {
  for (const BuiltIn& builtIn : kBuiltIns) {
    if (platform::equalsIgnoreCase(name, builtIn.name)) return &builtIn;
  }
  return nullptr;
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

std::optional<EncodingKind> classifyEncodingName(const char* canonicalName) {
  if (const BuiltIn* builtIn = builtInNamed(canonicalName)) return builtIn->kind;
  return std::nullopt;
}

namespace {
// The names selected last and what each selected: a mailbox selects the same few
// charsets for every message and every encoded word.
struct Selection {
  std::string name;
  std::uint64_t source = 0;  // yomel::DefinitionSource::id of the thread's source, 0 for none
  EncodingKind kind = InputMode::Automatic;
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
  // A built-in name's kind; none for a name that selects a definition file.
  std::optional<EncodingKind> builtIn;
  if (const BuiltIn* named = builtInNamed(canonical)) {
    if (!(named->givesWayToFile && definitionFileExists(canonical))) builtIn = named->kind;
  }
  const MarkRule markRule = markRuleOf(name);
  switch (markRule) {
    case MarkRule::None:
      break;
    case MarkRule::ByteOrderFromMark:
      builtIn = Codec::Utf16Be;
      break;
    case MarkRule::WritesUtf8Mark:
      builtIn = Codec::Utf8;
      break;
  }
  TableRef loaded;
  EncodingKind kind = InputMode::Automatic;
  if (builtIn) {
    kind = *builtIn;
  } else {
    if (source == NameSource::User && selectsNothing(name)) refuseUnknownEncoding(name);
    loaded = loadSharedTable(canonical);
    kind = loaded->isIso2022 ? Codec::Iso2022Jp : loaded->family;
    table = loaded;
  }
  Selection& slot = recentSelections[nextSelection++ % recentSelections.size()];
  slot = {name, definitions, kind, std::move(loaded), markRule, tableCacheGeneration()};
  if (rule != nullptr) *rule = markRule;
  return kind;
}

bool selectsNothing(const char* name) {
  if (std::strcmp(aliasTarget(name), name) != 0) return false;
  if (classifyEncodingName(name) || markRuleOf(name) != MarkRule::None) return false;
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
  const std::string hintLine = hint.empty() ? std::string() : std::string(hint) + '\n';
  // The end of the run itself, for a caller that takes it as a value.
  if (closest.empty())
    yomel::fatalProblem(yomel::Problem::Name,
                        "yomel: unknown encoding '%s' ('yomel --list' shows every name)\n%s",
                        shown.c_str(), hintLine.c_str());
  yomel::fatalProblem(
      yomel::Problem::Name,
      "yomel: unknown encoding '%s'; did you mean '%s'? ('yomel --list' shows every name)\n%s",
      shown.c_str(), closest.c_str(), hintLine.c_str());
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
  const BuiltIn* named = builtInNamed(canonical);
  return named != nullptr && named->kind.mode() &&
         !(named->givesWayToFile && definitionFileExists(canonical));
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

// Whether a definition file of this name is ever read: a built-in name or one of the
// first four aliases takes the name first.
bool nameIsTaken(const std::string& name) {
  for (const Alias& alias : kAliases) {
    if (platform::equalsIgnoreCase(name.c_str(), alias.name)) return true;
  }
  const BuiltIn* named = builtInNamed(name.c_str());
  return named != nullptr && !named->givesWayToFile;
}

}  // namespace

std::vector<ListedName> listAcceptedNames() {
  std::vector<ListedName> names;
  for (const BuiltIn& builtIn : kBuiltIns) {
    if (!(builtIn.givesWayToFile && definitionFileExists(builtIn.name)))
      names.push_back({builtIn.name, builtIn.description});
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
    if (classifyEncodingName(canonical) == InputMode::Automatic) return "Windows-31J";
  }
  return name;
}
