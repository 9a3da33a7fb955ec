// The MIME mode: the first byte chooses the output encoding, the rest is the mailbox.
// Bad mail must never end the run, and every route must give the same bytes. Then the
// mailbox converted to UTF-8 is held against the input, both read by the small reader
// of fuzz/mail_structure.h: the same messages and parts, the same header fields, the
// parts that are not converted byte for byte, every converted text part the plain
// conversion of its decoded bytes, no U+FFFE, no "From " line or boundary that
// decoded text made, the same again when converted a second time, and UTF-8-BOM
// output that still starts with its first message. Each check has a name of its own:
// a failure prints it (run the target on the input without -close_fd_mask to see
// it) and the stack shows the check's function. With YOMEL_FUZZ_ALL_CHECKS set every
// check runs and each failure is printed before the one abort.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/mail_structure.h"
#include "mail/mime_text.h"

namespace {

bool allChecks = false;
int failures = 0;

[[gnu::noinline]] void fail(const char* check, const std::string& where, const std::string& what) {
  std::fprintf(stderr, "mime_fuzzer: check %s failed at %s: %s\n", check, where.c_str(),
               what.c_str());
  if (!allChecks) std::abort();
  ++failures;
}

std::string shown(std::string_view bytes) {
  std::string out;
  for (const char c : bytes.substr(0, 80)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  if (bytes.size() > 80) out += "...";
  return out;
}

std::string_view asView(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

fuzz::Outcome convertBytes(const char* from, const char* to, std::string_view bytes) {
  return fuzz::convertAlong(from, to, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            bytes.size(), {});
}

bool isText(const fuzz::MailPart& part) { return part.type.starts_with("text/"); }

bool isIdentity(const std::string& encoding) {
  return encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
}

// A text part the mode converts: text/* in an encoding it decodes.
bool isConvertible(const fuzz::MailPart& part) {
  return isText(part) && !part.multipart && !part.message &&
         (isIdentity(part.encoding) || part.encoding == "base64" ||
          part.encoding == "quoted-printable");
}

// A body the conversion may end with a line end or two more, where its message is
// followed by the blank line before the next "From " line.
bool sameBody(std::string_view in, std::string_view out, bool endsMessage) {
  if (in == out) return true;
  if (!endsMessage || !out.starts_with(in) || out.size() - in.size() > 4) return false;
  return out.substr(in.size()).find_first_not_of("\r\n") == std::string_view::npos;
}

// Walks two mailboxes whose messages are paired, calling f(in, out, where) for every
// pair of parts of the same place, as long as both have it.
// The boundaries of the multiparts around a part (of the input), innermost last; f
// may take them as a fourth argument.
using OpenBoundaries = std::vector<std::string>;

template <typename F>
void eachPart(const fuzz::MailPart& in, const fuzz::MailPart& out, const std::string& where,
              OpenBoundaries& open, F&& f) {
  if constexpr (std::is_invocable_v<F&, const fuzz::MailPart&, const fuzz::MailPart&,
                                    const std::string&, const OpenBoundaries&>)
    f(in, out, where, open);
  else
    f(in, out, where);
  const bool opens = in.multipart && !in.boundary.empty();
  if (opens) open.push_back(in.boundary);
  const std::size_t n = std::min(in.children.size(), out.children.size());
  for (std::size_t i = 0; i < n; ++i)
    eachPart(in.children[i], out.children[i], where + "." + std::to_string(i + 1), open, f);
  if (opens) open.pop_back();
}

template <typename F>
void eachMessagePart(const fuzz::Mailbox& in, const fuzz::Mailbox& out, F&& f) {
  const std::size_t n = std::min(in.messages.size(), out.messages.size());
  OpenBoundaries open;
  for (std::size_t m = 0; m < n; ++m)
    eachPart(in.messages[m], out.messages[m], "message " + std::to_string(m + 1), open, f);
}

// --- Transfer encodings, read only where their form is strict ------------------------

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 of letters and line ends only, its padding at the end: false for any other.
bool strictBase64(std::string_view body, std::string& out) {
  std::string letters;
  for (const char c : body) {
    if (c == '\r' || c == '\n') continue;
    if (base64Value(c) < 0 && c != '=') return false;
    letters.push_back(c);
  }
  std::size_t pads = 0;
  while (!letters.empty() && letters.back() == '=') {
    letters.pop_back();
    ++pads;
  }
  if (letters.find('=') != std::string::npos || pads > 2 || (letters.size() + pads) % 4 != 0)
    return false;
  unsigned value = 0;
  int bits = 0;
  for (const char c : letters) {
    value = (value << 6) | static_cast<unsigned>(base64Value(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return true;
}

// Quoted-printable whose every '=' starts a pair of hex digits or a soft line break
// and whose lines end in no white space: false for any other.
bool strictQuotedPrintable(std::string_view body, std::string& out) {
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    end = end == std::string_view::npos ? body.size() : end + 1;
    const std::string_view line = body.substr(start, end - start);
    const std::string_view text = fuzz::mail_structure::withoutLineEnd(line);
    const std::string_view lineEnd = line.substr(text.size());
    start = end;
    if (!text.empty() && (text.back() == ' ' || text.back() == '\t')) return false;
    bool soft = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '=') {
        out.push_back(text[i]);
        continue;
      }
      if (i + 1 == text.size()) {
        soft = true;
        break;
      }
      const int hi = fuzz::mail_structure::hexDigit(text[i + 1]);
      const int lo = i + 2 < text.size() ? fuzz::mail_structure::hexDigit(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    }
    if (!soft) out += lineEnd;
  }
  return true;
}

// The decoded bytes of a leaf; false where the encoding is not read strictly.
bool decodedBody(const fuzz::MailPart& part, std::string& out) {
  out.clear();
  if (isIdentity(part.encoding)) {
    out.assign(part.body);
    return true;
  }
  if (part.encoding == "base64") return strictBase64(part.body, out);
  if (part.encoding == "quoted-printable") return strictQuotedPrintable(part.body, out);
  return false;
}

// The code points of UTF-8 text; a byte that begins no valid sequence stands for
// itself above U+10FFFF, so that it matches only itself.
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
    bool ok = n > 0 && i + n <= text.size();
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      out.push_back(0x110000 + b);
      ++i;
      continue;
    }
    out.push_back(c);
    i += n;
  }
  return out;
}

// Whether the mode's text equals the plain conversion: a code that no table maps is
// U+FFFE in the plain conversion, and the mode may write it as U+FFFD or as the
// private-use character it reads it as.
bool sameText(std::string_view plain, std::string_view mode, bool endsMessage, std::string& what) {
  const std::vector<char32_t> a = codePoints(plain);
  const std::vector<char32_t> b = codePoints(mode);
  std::size_t i = 0;
  for (; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == 0xFFFE && (b[i] == 0xFFFD || (b[i] >= 0xE000 && b[i] <= 0xF8FF))) continue;
    break;
  }
  if (i == a.size() && i == b.size()) return true;
  if (i == a.size() && endsMessage && b.size() - i <= 4 &&
      std::all_of(b.begin() + static_cast<std::ptrdiff_t>(i), b.end(),
                  [](char32_t c) { return c == '\r' || c == '\n'; }))
    return true;
  char text[160];
  std::snprintf(text, sizeof text,
                "character %zu of %zu (plain) and %zu (mode) differs: U+%04X against U+%04X", i,
                a.size(), b.size(), i < a.size() ? unsigned(a[i]) : 0u,
                i < b.size() ? unsigned(b[i]) : 0u);
  what = text;
  return false;
}

// The text with a '>' before every line (after a LF or a CR, as the mode watches
// lines) that starts "From " (or, as mboxrd escapes, any number of '>' and "From ").
std::string fromEscaped(std::string_view text, bool rd) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r') {
      std::size_t k = i;
      while (rd && k < text.size() && text[k] == '>') ++k;
      if (text.substr(k).starts_with("From ")) out.push_back('>');
    }
    out.push_back(text[i]);
  }
  return out;
}

// The text with a '>' before every line (after a LF or a CR) that starts with "--" and
// one of the open boundaries, as the mode writes decoded text so that it ends no part.
// A boundary is compared up to its first byte outside ASCII.
std::string boundaryEscaped(std::string_view text, const OpenBoundaries& open) {
  std::string out;
  const auto startsBoundary = [&](std::string_view line) {
    if (!line.starts_with("--")) return false;
    line.remove_prefix(2);
    for (const std::string& b : open) {
      const std::string_view ascii = b;
      std::size_t k = 0;
      while (k < ascii.size() && static_cast<unsigned char>(ascii[k]) < 0x80) ++k;
      if (line.starts_with(ascii.substr(0, k))) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r') && startsBoundary(text.substr(i)))
      out.push_back('>');
    out.push_back(text[i]);
  }
  return out;
}

// --- The checks -------------------------------------------------------------------

// The output has the messages of the input, with their "From " lines as they were.
[[gnu::noinline]] void checkSameMessages(const fuzz::Mailbox& in, const fuzz::Mailbox& out) {
  if (in.messages.size() != out.messages.size())
    fail("same-messages", "the mailbox",
         std::to_string(in.messages.size()) + " messages in, " +
             std::to_string(out.messages.size()) + " out");
  const std::size_t n = std::min(in.fromLines.size(), out.fromLines.size());
  for (std::size_t m = 0; m < n; ++m) {
    if (in.fromLines[m] != out.fromLines[m])
      fail("same-messages", "message " + std::to_string(m + 1),
           "From line " + shown(in.fromLines[m]) + " became " + shown(out.fromLines[m]));
  }
}

// Every part has the same kind, media type and number of children (a multipart may
// change its boundary).
[[gnu::noinline]] void checkSameParts(const fuzz::Mailbox& in, const fuzz::Mailbox& out) {
  eachMessagePart(
      in, out, [](const fuzz::MailPart& a, const fuzz::MailPart& b, const std::string& where) {
        if (a.type != b.type)
          fail("same-parts", where, "type " + shown(a.type) + " became " + shown(b.type));
        else if (a.multipart != b.multipart || a.message != b.message)
          fail("same-parts", where, "the part is walked differently");
        else if (a.children.size() != b.children.size())
          fail("same-parts", where,
               std::to_string(a.children.size()) + " parts in, " +
                   std::to_string(b.children.size()) + " out");
      });
}

// The header fields are those of the input, in order; a converted part may gain a
// Content-Type after its fields where it had none (or before its first line that is no
// field), and a Content-Transfer-Encoding there or right after its Content-Type.
[[gnu::noinline]] void checkHeaderFields(const fuzz::Mailbox& in, const fuzz::Mailbox& out) {
  eachMessagePart(
      in, out, [](const fuzz::MailPart& a, const fuzz::MailPart& b, const std::string& where) {
        std::vector<std::string> names;
        bool hadType = false;
        bool hadEncoding = false;
        for (const std::string_view f : a.fields) {
          names.push_back(fuzz::mail_structure::fieldName(f));
          hadType = hadType || names.back() == "content-type";
          hadEncoding = hadEncoding || names.back() == "content-transfer-encoding";
        }
        std::size_t k = 0;
        bool addedType = false;
        bool addedEncoding = false;
        std::string previous;
        for (const std::string_view f : b.fields) {
          const std::string name = fuzz::mail_structure::fieldName(f);
          // Added fields go after the input's fields, or before its first header line
          // that is no field (a reader that ends the header there still sees them).
          const bool atEnd = k == names.size() || names[k].empty();
          if (k < names.size() && names[k] == name) {
            ++k;
          } else if (name == "content-type" && !hadType && !addedType && atEnd) {
            addedType = true;
          } else if (name == "content-transfer-encoding" && !hadEncoding && !addedEncoding &&
                     (atEnd || previous == "content-type")) {
            addedEncoding = true;
          } else {
            fail("same-header-fields", where,
                 "field " + std::to_string(k + 1) + " of the input (" +
                     (k < names.size() ? shown(names[k]) : std::string("none")) +
                     ") meets output field " + shown(f));
            return;
          }
          previous = name;
        }
        if (k != names.size())
          fail("same-header-fields", where, "input field " + shown(a.fields[k]) + " is missing");
      });
}

// A part that is not converted comes out byte for byte.
[[gnu::noinline]] void checkPassedThrough(const fuzz::Mailbox& in, const fuzz::Mailbox& out) {
  eachMessagePart(in, out,
                  [](const fuzz::MailPart& a, const fuzz::MailPart& b, const std::string& where) {
                    if (a.multipart || a.message || b.multipart || b.message || isConvertible(a))
                      return;
                    if (!sameBody(a.body, b.body, a.endsMessage))
                      fail("passed-through", where, shown(a.body) + " became " + shown(b.body));
                  });
}

std::size_t fromLines(std::string_view body) {
  std::size_t count = body.starts_with("From ") ? 1 : 0;
  for (std::size_t at = body.find("\nFrom "); at != std::string_view::npos;
       at = body.find("\nFrom ", at + 1))
    ++count;
  return count;
}

// In a mailbox, a converted part holds no more lines starting "From " than its body
// held as it came: decoded ones are escaped, or mbox readers that split at every such
// line (Python's mailbox) see a message that is not there.
[[gnu::noinline]] void checkNoNewFromLines(const fuzz::Mailbox& in, const fuzz::Mailbox& out) {
  if (!in.mbox) return;
  eachMessagePart(in, out,
                  [](const fuzz::MailPart& a, const fuzz::MailPart& b, const std::string& where) {
                    if (a.multipart || a.message || b.multipart || b.message) return;
                    if (fromLines(b.body) > fromLines(a.body))
                      fail("no-new-from-lines", where,
                           std::to_string(fromLines(b.body)) + " lines start \"From \", " +
                               std::to_string(fromLines(a.body)) + " did");
                  });
}

// Each converted text part equals the plain conversion of its decoded bytes from its
// charset (AUTO without a usable one), and says charset=UTF-8.
[[gnu::noinline]] void checkTextAsPlainConversion(const fuzz::Mailbox& in,
                                                  const fuzz::Mailbox& out) {
  std::string decoded;
  std::string converted;
  eachMessagePart(
      in, out,
      [&](const fuzz::MailPart& a, const fuzz::MailPart& b, const std::string& where,
          const OpenBoundaries& open) {
        if (!isConvertible(a) || b.multipart || b.message) return;
        if (a.whole == b.whole) return;  // passed through as it came
        if (b.charset != "utf-8")
          fail("converted-part-labelled", where,
               "a converted part says charset=" + shown(b.charset));
        if (!decodedBody(a, decoded)) return;
        const Charset charset = CharsetResolver().resolve(a.charset);
        const std::string name = charset.status == Charset::Status::Known ? charset.name : "AUTO";
        const fuzz::Outcome plain = convertBytes(name.c_str(), "UTF-8", decoded);
        if (plain.status != 0) return;
        if (!decodedBody(b, converted)) {
          fail("text-as-plain-conversion", where, "the output's " + b.encoding + " is unreadable");
          return;
        }
        std::string what;
        const std::string_view plainText = asView(plain.out);
        if (sameText(plainText, converted, a.endsMessage, what)) return;
        // Decoded lines that would end a part come out with '>' before them, and in a
        // mailbox lines starting "From " may come out escaped as mbox escapes them.
        std::string ignored;
        const std::string escaped = boundaryEscaped(plainText, open);
        if (sameText(escaped, converted, a.endsMessage, ignored)) return;
        if (in.mbox)
          for (const bool rd : {false, true})
            if (sameText(boundaryEscaped(fromEscaped(plainText, rd), open), converted,
                         a.endsMessage, ignored))
              return;
        fail("text-as-plain-conversion", where, "from " + name + ", " + what);
      });
}

// No converted text and no header field holds the noncharacter U+FFFE.
[[gnu::noinline]] void checkNoNoncharacter(const fuzz::Mailbox& in, const fuzz::Mailbox& out) {
  constexpr std::string_view kFffe = "\xEF\xBF\xBE";
  eachMessagePart(in, out,
                  [&](const fuzz::MailPart& a, const fuzz::MailPart& b, const std::string& where) {
                    for (const std::string_view f : b.fields) {
                      if (f.find(kFffe) != std::string_view::npos)
                        fail("no-noncharacter", where, "U+FFFE in field " + shown(f));
                    }
                    if (isConvertible(a) && !b.multipart && !b.message && a.whole != b.whole &&
                        b.body.find(kFffe) != std::string_view::npos)
                      fail("no-noncharacter", where, "U+FFFE in the converted text");
                  });
}

// Two readings of converted output agree but for fields that still hold "=?": a
// decoded word may itself read as an encoded word.
bool sameAgain(const fuzz::MailPart& a, const fuzz::MailPart& b, const std::string& where,
               std::string& what) {
  if (a.fields.size() != b.fields.size()) {
    what = where + ": " + std::to_string(a.fields.size()) + " header fields, then " +
           std::to_string(b.fields.size());
    return false;
  }
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    if (a.fields[i] != b.fields[i] && a.fields[i].find("=?") == std::string_view::npos) {
      what = where + ": field " + shown(a.fields[i]) + " became " + shown(b.fields[i]);
      return false;
    }
  }
  if (a.multipart != b.multipart || a.message != b.message ||
      a.children.size() != b.children.size()) {
    what = where + ": the parts differ";
    return false;
  }
  if (a.body != b.body) {
    what = where + ": body " + shown(a.body) + " became " + shown(b.body);
    return false;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!sameAgain(a.children[i], b.children[i], where + "." + std::to_string(i + 1), what))
      return false;
  }
  return true;
}

// Converting the output again, UTF-8 to UTF-8, changes nothing.
[[gnu::noinline]] void checkIdempotent(const std::vector<std::uint8_t>& once) {
  const fuzz::Outcome twice = convertBytes("MIME", "UTF-8", asView(once));
  if (twice.status != 0) {
    fail("idempotent", "the mailbox", "the second conversion ended the run");
    return;
  }
  if (twice.out == once) return;
  const fuzz::Mailbox a = fuzz::readMailbox(asView(once));
  const fuzz::Mailbox b = fuzz::readMailbox(asView(twice.out));
  std::string what;
  if (a.messages.size() != b.messages.size() || a.fromLines != b.fromLines) {
    fail("idempotent", "the mailbox", "the messages differ");
    return;
  }
  for (std::size_t m = 0; m < a.messages.size(); ++m) {
    if (!sameAgain(a.messages[m], b.messages[m], "message " + std::to_string(m + 1), what)) {
      fail("idempotent", "the second conversion", what);
      return;
    }
  }
}

// UTF-8-BOM output is the UTF-8 output after at most a mark, and a mailbox keeps its
// first message: a mark before its "From " line hides it.
[[gnu::noinline]] void checkByteOrderMarkOutput(std::string_view input, const fuzz::Mailbox& in,
                                                const std::vector<std::uint8_t>& utf8) {
  const fuzz::Outcome marked = convertBytes("MIME", "UTF-8-BOM", input);
  std::string_view text = asView(marked.out);
  if (in.mbox && !text.starts_with("From "))
    fail("bom-output-keeps-messages", "message 1",
         "the output starts " + shown(text.substr(0, 8)) + ", not with its From line");
  // EF BB BF that the UTF-8 output has too is the input's own (a decoded U+FEFF).
  if (text.starts_with("\xEF\xBB\xBF") && !asView(utf8).starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  if (text != asView(utf8))
    fail("bom-output-keeps-messages", "the mailbox", "it differs from UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  allChecks = std::getenv("YOMEL_FUZZ_ALL_CHECKS") != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  failures = 0;
  const char* output = fuzz::kEncodingNames[data[0] % fuzz::kEncodingCount];
  const fuzz::Outcome checked = fuzz::convertAlong("MIME", output, data + 1, size - 1, {});
  if (checked.status != 0) std::abort();
  if (size - 1 <= fuzz::kComparedInput) {
    for (const fuzz::Route route :
         {fuzz::Route{false, true}, fuzz::Route{true, true}, fuzz::Route{true, true, true}}) {
      const fuzz::Outcome other = fuzz::convertAlong("MIME", output, data + 1, size - 1, route);
      if (other.status != checked.status || other.out != checked.out) std::abort();
    }
  }

  // What the output means, in UTF-8.
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const fuzz::Outcome utf8 =
      output == std::string_view("UTF-8") ? checked : convertBytes("MIME", "UTF-8", input);
  if (utf8.status != 0) std::abort();
  const fuzz::Mailbox in = fuzz::readMailbox(input);
  const fuzz::Mailbox out = fuzz::readMailbox(asView(utf8.out));
  checkSameMessages(in, out);
  checkSameParts(in, out);
  checkHeaderFields(in, out);
  checkPassedThrough(in, out);
  checkNoNewFromLines(in, out);
  checkTextAsPlainConversion(in, out);
  checkNoNoncharacter(in, out);
  checkIdempotent(utf8.out);
  checkByteOrderMarkOutput(input, in, utf8.out);
  if (failures > 0) std::abort();
  return 0;
}
