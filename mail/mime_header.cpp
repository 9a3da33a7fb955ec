#include "mail/mime_header.h"

#include <algorithm>
#include <optional>
#include <span>

#include "base/fatal.h"
#include "mail/mime_text.h"
#include "mail/mime_transfer.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The field's final line end, and the field without it.
std::string_view finalLineEnd(std::string_view field) {
  if (field.ends_with("\r\n")) return field.substr(field.size() - 2);
  if (field.ends_with('\n')) return field.substr(field.size() - 1);
  return {};
}

void appendAscii(std::string_view bytes, std::vector<Unit>& out) {
  for (const char c : bytes) out.push_back(static_cast<unsigned char>(c));
}

// The fields whose value is a list of addresses, where a decoded display name holding
// a special character must be quoted.
bool isAddressField(std::string_view name) {
  static constexpr std::string_view kNames[] = {"from",
                                                "to",
                                                "cc",
                                                "bcc",
                                                "reply-to",
                                                "sender",
                                                "resent-from",
                                                "resent-to",
                                                "resent-cc",
                                                "resent-bcc",
                                                "resent-sender",
                                                "resent-reply-to",
                                                "mail-followup-to",
                                                "mail-reply-to",
                                                "disposition-notification-to",
                                                "return-receipt-to",
                                                "errors-to"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](std::string_view n) { return equalsIgnoreCase(name, n); });
}

bool isParameterField(std::string_view name) {
  return equalsIgnoreCase(name, "content-type") || equalsIgnoreCase(name, "content-disposition");
}

// One encoded word "=?charset?E?text?=" found at the start of text.
struct Word {
  std::string_view whole;
  std::string_view charset;  // without the language
  char encoding;             // 'B' or 'Q'
  std::string_view text;
};

std::optional<Word> parseWord(std::string_view text) {
  if (!text.starts_with("=?")) return std::nullopt;
  std::size_t i = 2;
  while (i < text.size() && text[i] != '?' && text[i] > 0x20 && text[i] < 0x7F) ++i;
  if (i == 2 || i + 2 >= text.size() || text[i] != '?' || text[i + 2] != '?') return std::nullopt;
  const char encoding = static_cast<char>(text[i + 1] & ~0x20);
  if (encoding != 'B' && encoding != 'Q') return std::nullopt;
  const std::size_t start = i + 3;
  std::size_t end = start;
  while (end < text.size() && text[end] != '?' && text[end] > 0x20 && text[end] < 0x7F) ++end;
  if (end + 1 >= text.size() || text[end] != '?' || text[end + 1] != '=') return std::nullopt;
  std::string_view charset = text.substr(2, i - 2);
  charset = charset.substr(0, charset.find('*'));  // RFC 2231 language
  return Word{text.substr(0, end + 2), charset, encoding, text.substr(start, end - start)};
}

// Where decoded text stands, which decides how it is escaped.
enum class Place { Free, Phrase, Quoted, Comment };

bool isSpecial(Unit u) {
  return u < 0x80 &&
         std::string_view("()<>[]:;@\\,.\"").find(static_cast<char>(u)) != std::string_view::npos;
}

void appendEscaped(std::span<const Unit> units, Place place, std::vector<Unit>& out) {
  // A line break would end the field, and an ESC would make the next reading of the
  // field ISO-2022-JP: both, and NUL, become a space.
  const auto clean = [](Unit u) {
    return u == '\r' || u == '\n' || u == 0 || u == 0x1B ? Unit{' '} : u;
  };
  const bool quote = place == Place::Phrase && std::any_of(units.begin(), units.end(), isSpecial);
  if (quote) out.push_back('"');
  for (const Unit u : units) {
    const bool escape = ((place == Place::Quoted || quote) && (u == '"' || u == '\\')) ||
                        (place == Place::Comment && (u == '(' || u == ')' || u == '\\'));
    if (escape) out.push_back('\\');
    out.push_back(clean(u));
  }
  if (quote) out.push_back('"');
}

std::string shownWord(std::string_view word) { return shownText(word.substr(0, 200)); }

}  // namespace

bool fieldNameIs(std::string_view field, std::string_view name) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  return equalsIgnoreCase(trimmed(field.substr(0, colon)), name);
}

namespace {

// The pieces of a parameter list, one after the other: the first is the value before
// the first ';', each further one begins with its ';'. Quoted strings and comments are
// skipped whole. Nothing is held but the place reached, so a list of any length costs
// no memory.
class Pieces {
 public:
  explicit Pieces(std::string_view value) : value_(value) {}
  // The next piece; false after the last.
  bool next(std::string_view& piece) {
    if (done_) return false;
    bool quoted = false;
    int comment = 0;
    for (std::size_t i = first_ ? start_ : start_ + 1; i < value_.size(); ++i) {
      const char c = value_[i];
      if (quoted) {
        if (c == '\\')
          ++i;
        else if (c == '"')
          quoted = false;
      } else if (comment > 0) {
        if (c == '\\')
          ++i;
        else if (c == '(')
          ++comment;
        else if (c == ')')
          --comment;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '(') {
        comment = 1;
      } else if (c == ';') {
        piece = value_.substr(start_, i - start_);
        start_ = i;
        first_ = false;
        return true;
      }
    }
    piece = value_.substr(start_);
    done_ = true;
    return true;
  }

 private:
  std::string_view value_;
  std::size_t start_ = 0;
  bool first_ = true;
  bool done_ = false;
};

// One parameter "attribute=value" of a piece that begins with ';'.
struct Parameter {
  std::string_view lead;       // the ';' and the white space before the attribute
  std::string_view attribute;  // as written
  std::string_view value;      // as written, quotes included
  std::string_view tail;       // what follows the value
  std::string name;            // the attribute before any '*', in lower case
  bool extended = false;       // the attribute ends in '*': charset'language'%XX
  int section = -1;            // the N of name*N, -1 without one
};

std::optional<Parameter> parseParameter(std::string_view piece) {
  Parameter p;
  std::size_t i = 1;
  while (i < piece.size() && isSpace(piece[i])) ++i;
  p.lead = piece.substr(0, i);
  const std::size_t attrStart = i;
  while (i < piece.size() && piece[i] != '=' && !isSpace(piece[i])) ++i;
  p.attribute = piece.substr(attrStart, i - attrStart);
  while (i < piece.size() && isSpace(piece[i])) ++i;
  if (p.attribute.empty() || i >= piece.size() || piece[i] != '=') return std::nullopt;
  ++i;
  while (i < piece.size() && isSpace(piece[i])) ++i;
  const std::size_t valueStart = i;
  if (i < piece.size() && piece[i] == '"') {
    for (++i; i < piece.size() && piece[i] != '"'; ++i) {
      if (piece[i] == '\\') ++i;
    }
    i = std::min(i + 1, piece.size());
  } else {
    while (i < piece.size() && !isSpace(piece[i]) && piece[i] != '(') ++i;
  }
  p.value = piece.substr(valueStart, i - valueStart);
  p.tail = piece.substr(i);
  std::string_view attr = p.attribute;
  if (attr.ends_with('*')) {
    p.extended = true;
    attr.remove_suffix(1);
  }
  const std::size_t star = attr.find('*');
  if (star != std::string_view::npos) {
    const std::string_view digits = attr.substr(star + 1);
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return p;  // not a section: an attribute like any other
    p.section = std::stoi(std::string(digits));
    attr = attr.substr(0, star);
  }
  p.name = lowered(attr);
  return p;
}

// The value of a parameter without its quotes and escapes.
std::string unquoted(std::string_view value) {
  if (!value.starts_with('"')) return std::string(value);
  std::string out;
  for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out.push_back(value[i]);
  }
  return out;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

namespace {
// The most RFC 2231 pieces of one field that are joined (far more than mail programs
// write: a long file name takes a few): the rest are written as they came. It bounds
// what the decoding of a field holds besides its units.
constexpr std::size_t kMaxSections = 1000;

bool isRfc2231(const std::optional<Parameter>& p) { return p && (p->extended || p->section >= 0); }

// The value of one parameter as the walker reads it: the first parameter of its name,
// plain or in RFC 2231 pieces (joined in the order of their numbers, percent-decoded,
// the charset and language dropped), as the decoder writes it out.
class ParameterValue {
 public:
  explicit ParameterValue(std::string_view name) : name_(name) {}
  void take(const Parameter& p) {
    if (p.name != name_ || (done_ && !sectioned_)) return;
    if (p.extended || p.section >= 0) {
      if (done_ && sections_.size() >= kMaxSections) return;
      done_ = sectioned_ = true;
      sections_.push_back(p);
    } else if (!done_) {
      done_ = true;
      value_ = unquoted(p.value);
    }
  }
  std::string value() {
    if (!sectioned_) return value_;
    std::stable_sort(sections_.begin(), sections_.end(),
                     [](const Parameter& a, const Parameter& b) {
                       return std::max(a.section, 0) < std::max(b.section, 0);
                     });
    std::string joined;
    for (const Parameter& p : sections_) {
      std::string text = unquoted(p.value);
      if (p.extended && &p == &sections_.front()) {  // charset'language'text
        const std::size_t q1 = text.find('\'');
        const std::size_t q2 = q1 == std::string::npos ? q1 : text.find('\'', q1 + 1);
        if (q2 != std::string::npos) text = text.substr(q2 + 1);
      }
      joined += p.extended ? percentDecoded(text) : text;
    }
    return joined;
  }

 private:
  std::string_view name_;
  bool done_ = false;
  bool sectioned_ = false;
  std::string value_;
  std::vector<Parameter> sections_;
};
}  // namespace

void readContentType(std::string_view field, ContentInfo& info) {
  Pieces pieces(field.substr(field.find(':') + 1));
  std::string_view piece;
  pieces.next(piece);
  std::string_view type = trimmed(piece);
  type = trimmed(type.substr(0, type.find('(')));
  info.type = lowered(type);
  ParameterValue boundary("boundary");
  ParameterValue charset("charset");
  while (pieces.next(piece)) {
    const std::optional<Parameter> p = parseParameter(piece);
    if (!p) continue;
    boundary.take(*p);
    charset.take(*p);
  }
  info.boundary = boundary.value();
  info.charset = std::string(trimmed(charset.value()));
}

std::string relabelled(std::string_view field, std::string_view charset) {
  const std::string_view lineEnd = finalLineEnd(field);
  field.remove_suffix(lineEnd.size());
  const std::size_t colon = field.find(':');
  std::string out(field.substr(0, colon + 1));
  Pieces pieces(field.substr(colon + 1));
  std::string_view piece;
  pieces.next(piece);
  out += piece;
  bool written = false;
  while (pieces.next(piece)) {
    const std::optional<Parameter> p = parseParameter(piece);
    if (!p || p->name != "charset") {
      out += piece;
      continue;
    }
    if (written) continue;  // a second charset, or a later RFC 2231 piece of it
    out += p->lead;
    out += "charset=";
    out += charset;
    // What followed a quoted value stays apart from the new one.
    const std::string_view tail = isRfc2231(p) ? std::string_view() : p->tail;
    if (!tail.empty() && !isSpace(tail[0]) && tail[0] != '(') out += ' ';
    out += tail;
    written = true;
  }
  if (!written) {
    // A quoted string or comment left open at the end is closed first, so that the
    // new parameter is one.
    bool quoted = false;
    bool escaped = false;
    std::size_t comment = 0;
    for (std::size_t i = colon + 1; i < out.size(); ++i) {
      const char c = out[i];
      if (escaped) {
        escaped = false;
      } else if ((quoted || comment > 0) && c == '\\') {
        escaped = true;
      } else if (quoted) {
        quoted = c != '"';
      } else if (comment > 0) {
        if (c == '(') ++comment;
        if (c == ')') --comment;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '(') {
        comment = 1;
      }
    }
    if (escaped) out += ' ';
    if (quoted) out += '"';
    out.append(comment, ')');
    out += "; charset=";
    out += charset;
  }
  out += lineEnd;
  return out;
}

void readTransferEncoding(std::string_view field, ContentInfo& info) {
  std::string_view value = trimmed(field.substr(field.find(':') + 1));
  value = trimmed(value.substr(0, value.find('(')));
  info.encoding = lowered(value);
}

namespace {
// Bytes that plain header text holds only in another encoding than ASCII.
bool notAscii(char c) { return (c & 0x80) != 0 || c == 0x1B; }
}  // namespace

bool HeaderDecoder::needsDecoding(std::string_view field) {
  if (field.find("=?") != std::string_view::npos) return true;
  if (std::any_of(field.begin(), field.end(), notAscii)) return true;
  return field.find("*=") != std::string_view::npos &&
         (fieldNameIs(field, "content-type") || fieldNameIs(field, "content-disposition"));
}

void HeaderDecoder::appendPlain(std::string_view bytes, std::vector<Unit>& out) {
  if (plainRaw_)
    plain_.decode(bytes, out);
  else
    appendAscii(bytes, out);
}

void HeaderDecoder::decode(std::string_view field, std::vector<Unit>& out) {
  // Room for what a field usually becomes (a unit a byte, and the quotes of joined
  // parameters), so that a long field does not double its units' storage.
  out.reserve(out.size() + field.size() + field.size() / 4 + 64);
  plainRaw_ = std::any_of(field.begin(), field.end(), notAscii);
  if (plainRaw_) {
    Detected detected = detectCharset(field, true);
    // A header field is a line of bytes: UTF-16 would read its line end as half a unit.
    if (std::string_view(detected.name).starts_with("UTF-16")) {
      detected.name = "UTF-8";
      detected.shownName = "UTF-8";
      detected.fits = false;
    }
    if (!detected.fits)
      warn(
          "Warning: message %lu: AUTO found no encoding that fits a header field, and reads it "
          "as %s\n",
          message_, detected.shownName);
    plain_.select(detected.name);
  }
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) {
    appendPlain(field, out);
    return;
  }
  const std::string_view name = trimmed(field.substr(0, colon));
  appendPlain(field.substr(0, colon + 1), out);
  const std::string_view value = field.substr(colon + 1);
  if (isParameterField(name)) {
    decodeParameters(value, out);
    return;
  }
  decodeValue(value, isAddressField(name) ? Kind::Address : Kind::Unstructured, out);
}

TextDecoder::Unmapped HeaderDecoder::takeUnmapped() {
  TextDecoder::Unmapped words = decoder_.takeUnmapped();
  TextDecoder::Unmapped plain = plain_.takeUnmapped();
  if (plain.count == 0) return words;
  if (words.count == 0) return plain;
  words.count += plain.count;  // which came first is not known: the word's is named
  return words;
}

void HeaderDecoder::decodeValue(std::string_view value, Kind kind, std::vector<Unit>& out) {
  const bool structured = kind != Kind::Unstructured;
  // The run of adjacent words that decode, with the bytes of those of one charset
  // gathered so that a character split between two words comes out whole.
  std::string groupCharset;
  std::string groupBytes;
  Place groupPlace = Place::Free;
  std::vector<Unit> groupUnits;
  std::string_view space;  // the white space since the last token
  bool afterWord = false;  // the last token was a decoded word
  bool quoted = false;
  int comment = 0;

  const auto flushCharset = [&] {
    if (groupCharset.empty()) return;
    const Charset charset = charsets_.resolve(groupCharset);
    const char* name = charset.status == Charset::Status::Known
                           ? charset.name.c_str()
                           : detectCharset(groupBytes, true).name;
    if (!decoder_.select(name)) decoder_.select("UTF-8");
    decoder_.decode(groupBytes, groupUnits);
    groupCharset.clear();
    groupBytes.clear();
  };
  const auto flushGroup = [&] {
    flushCharset();
    if (!groupUnits.empty()) appendEscaped(groupUnits, groupPlace, out);
    groupUnits.clear();
  };
  const auto placeNow = [&] {
    if (quoted) return Place::Quoted;
    if (comment > 0) return Place::Comment;
    return structured ? Place::Phrase : Place::Free;
  };

  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (isSpace(c)) {
      std::size_t end = i;
      while (end < value.size() && isSpace(value[end])) ++end;
      space = value.substr(i, end - i);
      i = end;
      continue;
    }
    if (c == '=' && i + 1 < value.size() && value[i + 1] == '?') {
      if (const std::optional<Word> word = parseWord(value.substr(i))) {
        const Charset charset = charsets_.resolve(word->charset);
        const char* problem = nullptr;
        std::string bytes;
        if (charset.status == Charset::Status::Unknown) problem = "unknown charset";
        if (charset.status == Charset::Status::Refused) problem = "charset name refused";
        if (problem == nullptr) {
          if (word->encoding == 'B') {
            if (!decodeWordBase64(word->text, bytes)) problem = "bad base64";
          } else {
            decodeWordQ(word->text, bytes);
          }
        }
        if (problem == nullptr) {
          if (!afterWord) {
            flushGroup();
            appendAscii(space, out);
            groupPlace = placeNow();
          } else if (!equalsIgnoreCase(groupCharset, word->charset)) {
            flushCharset();
          }
          // White space between two adjacent words is dropped.
          space = {};
          if (groupCharset.empty()) groupCharset = std::string(word->charset);
          groupBytes += bytes;
          afterWord = true;
          i += word->whole.size();
          continue;
        }
        warn("Warning: message %lu: encoded word written as it came (%s): %s\n", message_, problem,
             shownWord(word->whole).c_str());
        flushGroup();
        appendAscii(space, out);
        space = {};
        appendAscii(word->whole, out);
        afterWord = false;
        i += word->whole.size();
        continue;
      }
    }
    flushGroup();
    appendPlain(space, out);
    space = {};
    afterWord = false;
    // A run of plain text up to the next white space, word or structural character.
    std::size_t end = i;
    while (end < value.size()) {
      const char d = value[end];
      if (isSpace(d) || (d == '=' && end + 1 < value.size() && value[end + 1] == '?')) break;
      if (structured) {
        if (quoted) {
          if (d == '\\') {
            end = std::min(end + 2, value.size());
            continue;
          }
          if (d == '"') {
            quoted = false;
            ++end;
            break;
          }
        } else if (comment > 0) {
          if (d == '\\') {
            end = std::min(end + 2, value.size());
            continue;
          }
          if (d == '(') ++comment;
          if (d == ')') --comment;
          if (d == '(' || d == ')') {
            ++end;
            break;
          }
        } else if (d == '"' || d == '(') {
          if (d == '"')
            quoted = true;
          else
            comment = 1;
          ++end;
          break;
        }
      }
      ++end;
    }
    if (end == i) end = i + 1;
    appendPlain(value.substr(i, end - i), out);
    i = end;
  }
  flushGroup();
  appendPlain(space, out);
}

void HeaderDecoder::decodeParameters(std::string_view value, std::vector<Unit>& out) {
  const std::string_view lineEnd = finalLineEnd(value);
  value.remove_suffix(lineEnd.size());

  // The RFC 2231 pieces in the order they come, each with the parameter it belongs to.
  struct Section {
    Parameter p;
    std::size_t group = 0;
  };
  std::vector<Section> sections;
  std::string_view piece;
  bool cut = false;
  {
    Pieces pieces(value);
    pieces.next(piece);
    while (pieces.next(piece)) {
      std::optional<Parameter> p = parseParameter(piece);
      if (!isRfc2231(p)) continue;
      if (sections.size() == kMaxSections) {
        cut = true;
        break;
      }
      sections.push_back({std::move(*p), 0});
    }
  }
  if (cut)
    warn(
        "Warning: message %lu: more than 1000 RFC 2231 parameter sections in a field, the rest "
        "written as they came\n",
        message_);

  // Each parameter: its sections in order (by number, then as they came), decoded to
  // units; its first piece stands for all of them. Sorted once, so that any number of
  // names and sections costs n log n.
  std::vector<std::size_t> order(sections.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Parameter& x = sections[a].p;
    const Parameter& y = sections[b].p;
    if (x.name != y.name) return x.name < y.name;
    return std::max(x.section, 0) < std::max(y.section, 0);
  });
  struct Group {
    std::size_t first;                         // the index of its first section as they came
    std::size_t begin, end;                    // its sections in order: order[begin, end)
    std::size_t unitsAt = 0, unitsLength = 0;  // its text in units
    bool decoded = false;
  };
  std::vector<Group> groups;
  for (std::size_t k = 0; k < order.size();) {
    std::size_t e = k + 1;
    std::size_t first = order[k];
    while (e < order.size() && sections[order[e]].p.name == sections[order[k]].p.name)
      first = std::min(first, order[e++]);
    groups.push_back({first, k, e});
    k = e;
  }
  // Decoded in the order the parameters come, as their warnings are.
  std::sort(groups.begin(), groups.end(),
            [](const Group& a, const Group& b) { return a.first < b.first; });
  std::vector<Unit> units;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Group& group = groups[g];
    std::string bytes;
    std::string charset;
    for (std::size_t k = group.begin; k < group.end; ++k) {
      Section& section = sections[order[k]];
      section.group = g;
      const Parameter& p = section.p;
      std::string text = unquoted(p.value);
      if (p.extended && k == group.begin) {  // charset'language'text
        const std::size_t q1 = text.find('\'');
        const std::size_t q2 = q1 == std::string::npos ? q1 : text.find('\'', q1 + 1);
        if (q2 != std::string::npos) {
          charset = text.substr(0, q1);
          text = text.substr(q2 + 1);
        }
      }
      bytes += p.extended ? percentDecoded(text) : text;
    }
    const Charset resolved = charsets_.resolve(charset);
    if (resolved.status == Charset::Status::Unknown ||
        resolved.status == Charset::Status::Refused) {
      warn("Warning: message %lu: parameter written as it came (unknown charset): %s\n", message_,
           shownWord(sections[order[group.begin]].p.attribute).c_str());
      continue;
    }
    const char* name = resolved.status == Charset::Status::Known ? resolved.name.c_str()
                                                                 : detectCharset(bytes, true).name;
    if (!decoder_.select(name)) decoder_.select("UTF-8");
    group.unitsAt = units.size();
    decoder_.decode(bytes, units);
    group.unitsLength = units.size() - group.unitsAt;
    group.decoded = true;
  }

  Pieces pieces(value);
  pieces.next(piece);
  decodeValue(piece, Kind::Parameters, out);
  std::size_t next = 0;  // the next of sections
  while (pieces.next(piece)) {
    const std::optional<Parameter> p = parseParameter(piece);
    if (isRfc2231(p) && next < sections.size()) {
      const std::size_t index = next++;
      const Group& group = groups[sections[index].group];
      if (group.decoded) {
        if (group.first != index) continue;  // a later section: written with the first
        appendAscii(p->lead, out);
        appendAscii(p->attribute.substr(0, p->attribute.find('*')), out);
        appendAscii("=\"", out);
        appendEscaped(std::span<const Unit>(units).subspan(group.unitsAt, group.unitsLength),
                      Place::Quoted, out);
        out.push_back('"');
        continue;
      }
    }
    decodeValue(piece, Kind::Parameters, out);
  }
  appendAscii(lineEnd, out);
}
