// The E-Mail input mode: a stream of messages, each header section read as
// ISO-2022-JP with its base64 encoded words replaced by their text, each body read in
// the charset named by the message's Content-Type field.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "core/conversion_context.h"
#include "core/input_modes.h"
#include "mail/encoded_word.h"
#include "mail/mail_drivers.h"
#include "mail/wide_text.h"

namespace {

// Appends the units of the next input line, its line feed included, to line, until it
// holds max units; true when the input ended before any unit of it.
bool readLine(ConversionContext& context, WideText& line, std::size_t max) {
  Unit units[256];
  while (line.length() < max) {
    const std::size_t want = std::min(std::size(units), max - line.length());
    const std::size_t n = context.decodeUnits(units, want, 0x0A);
    line.appendUnits(units, n);
    if (n > 0 && units[n - 1] == 0x0A) return false;
    if (n < want) return line.empty();  // the end of the input
  }
  return false;
}

// Hands every unit of the text to the encoder.
void encodeText(ConversionContext& context, const WideText& text) {
  context.encodeUnits(text.units(), text.length());
}

// The header section of every message is read in this encoding, and so is a body
// whose Content-Type names no charset that the driver knows.
constexpr const char* kHeaderCharset = "iso-2022-jp";

// The texts searched for in a Content-Type field, in this order (case counts), and
// the name each selects for the body.
struct BodyCharset {
  std::vector<Unit> text;
  const char* name;
};

const std::vector<BodyCharset>& bodyCharsets() {
  static const std::vector<BodyCharset> table = {
      {wideFromAscii("iso-2022-jp"), "iso-2022-jp"}, {wideFromAscii("us-ascii"), "iso-2022-jp"},
      {wideFromAscii("euc-jp"), "EUC-JP"},           {wideFromAscii("Shift_JIS"), "Shift_JIS"},
      {wideFromAscii("Windows-31j"), "Windows-31J"},
  };
  return table;
}

Unit asciiLower(Unit u) { return u >= 'A' && u <= 'Z' ? static_cast<Unit>(u + 0x20) : u; }

bool isContentTypeField(const WideText& field) {
  static const char kName[] = "content-type:";
  for (std::size_t i = 0; i + 1 < sizeof kName; ++i) {
    if (i >= field.length() || asciiLower(field[i]) != static_cast<Unit>(kName[i])) return false;
  }
  return true;
}

bool isBlankLine(const WideText& line) {
  return line.equalsAscii("\r\n") || line.equalsAscii("\n");
}
bool isEndLine(const WideText& line) {
  return line.equalsAscii(".\r\n") || line.equalsAscii(".\n");
}
bool isContinuationLine(const WideText& line) {
  return !line.empty() && (line[0] == '\t' || line[0] == ' ');
}

// The most units of a header field (with its continuation lines) held at once, and of a
// body line: a longer field is written as it is read, its encoded words left as they
// stand, and a longer body line is converted piece by piece. A field whose decoded text
// would be longer is written as it stands too. The nested conversion of a word's text
// is bounded by the field that holds it, and collects at most this many units, so this
// bounds nesting too.
constexpr std::size_t kHeldUnits = std::size_t{1} << 20;

// The units of a field that a message about it shows.
constexpr std::size_t kShownUnits = 60;

// The units as bytes for a message about a long field: printable ASCII as it is,
// control units (but tab) and DEL as \xhh, every other unit as '?'.
std::string shownForMessage(const WideText& text) { return shownText(narrowForMessage(text)); }

// What became of a field's encoded words.
enum class Words {
  Decoded,    // each word replaced by its text
  Malformed,  // a word begun by "=?" has no "?B?" or no "?=" after it
  TooLong,    // the decoded field would be longer than it may be (decodedRoom)
};

// How many units a field's decoded text may have: kHeldUnits, and in a nested
// conversion no more than its sink has room for, so that the levels of nested words
// share one budget.
std::size_t decodedRoom(const ConversionContext& context) {
  const ByteSink& sink = context.sink;
  if (!sink.toMemory || sink.limit == SIZE_MAX) return kHeldUnits;
  if (sink.overflowed || sink.length >= sink.limit) return 0;
  return std::min(kHeldUnits, (sink.limit - sink.length) / 2);
}

// Builds decoded from field with every encoded word "=?charset?B?text?=" replaced by
// its text, decoded holding at most room units. Unless the words were decoded, the
// field is written as it stands.
Words decodeEncodedWords(const WideText& field, std::size_t room, WideText& decoded) {
  static const std::vector<Unit> kEncoding = wideFromAscii("?B?");
  static const std::vector<Unit> kWordEnd = wideFromAscii("?=");
  const Unit* f = field.units();
  const std::size_t n = field.length();
  // The pieces of each word, kept across the words of the field with their storage;
  // the base64 text is read where it lies in the field.
  WideText charset;
  std::size_t i = 0;
  bool tooLong = false;
  while (i < n) {
    if (!(i + 3 < n && f[i] == '=' && f[i + 1] == '?')) {
      std::size_t plain = i + 1;  // the run of units up to the next "=?" that can begin a word
      while (plain < n && !(plain + 3 < n && f[plain] == '=' && f[plain + 1] == '?')) ++plain;
      if (!tooLong) decoded.appendPrefix(f + i, plain - i);
      i = plain;
      continue;
    }
    const std::size_t charsetStart = i + 2;
    const auto encoding = findWide(f + charsetStart, kEncoding.data());
    if (!encoding) return Words::Malformed;
    const std::size_t textStart = charsetStart + *encoding + 3;
    const auto wordEnd = findWide(f + textStart, kWordEnd.data());
    if (!wordEnd) return Words::Malformed;

    charset.assignPrefix(f + charsetStart, *encoding);
    const std::vector<std::uint8_t> bytes = decodeBase64(f + textStart, *wordEnd);
    if (!tooLong &&
        (decoded.length() > room ||
         !appendConverted(charset, bytes.data(), bytes.size(), room - decoded.length(), decoded))) {
      // Past the room: the rest is only looked through for a malformed word.
      tooLong = true;
      WideText().swap(decoded);
    }
    i = textStart + *wordEnd + 2;
  }
  return tooLong || decoded.length() > room ? Words::TooLong : Words::Decoded;
}

// Writes one gathered header field. A Content-Type field sets the body charset and
// is written unchanged; every other field has its encoded words decoded.
void writeField(ConversionContext& context, const WideText& field, const char*& bodyCharset) {
  if (isContentTypeField(field)) {
    const char* found = nullptr;
    for (const BodyCharset& entry : bodyCharsets()) {
      if (findWide(field.units(), entry.text.data())) {
        found = entry.name;
        break;
      }
    }
    if (found == nullptr) {
      warn("Warning: Unknown Encoding: %s\n",
           shownText(narrowForMessage(field), LineBreaks::Kept).c_str());
      warn("Warning: Assumed as ISO-2022-JP\n");
      found = kHeaderCharset;
    }
    bodyCharset = found;
    encodeText(context, field);
    return;
  }
  WideText decoded;
  const Words words = decodeEncodedWords(field, decodedRoom(context), decoded);
  if (words == Words::TooLong) {
    decoded.assignPrefix(field.units(), kShownUnits);
    warn(
        "Warning: header field decoded to more than 1 MiB written without decoding its encoded "
        "words: %s\n",
        shownForMessage(decoded).c_str());
  }
  encodeText(context, words == Words::Decoded ? decoded : field);
}

// Whether the line that readLine gave with this max ends there: it holds its line feed,
// or the input ended before max units. Otherwise the rest of the line follows.
bool isWholeLine(const WideText& line, std::size_t max) {
  return line.length() < max || line[line.length() - 1] == 0x0A;
}

// Which body charsets a text fed in pieces holds anywhere, as the search of a whole
// Content-Type field would find them: each piece is searched, and so is the seam
// between it and the units before it.
class CharsetSearch {
 public:
  void clear() {
    found_.assign(bodyCharsets().size(), false);
    tail_.clear();
  }
  void feed(const WideText& piece) {
    std::vector<Unit> seam = tail_;
    seam.insert(seam.end(), piece.units(), piece.units() + std::min(kSeam, piece.length()));
    seam.push_back(0);
    for (std::size_t i = 0; i < found_.size(); ++i) {
      const Unit* pattern = bodyCharsets()[i].text.data();
      if (!found_[i])
        found_[i] = findWide(piece.units(), pattern) || findWide(seam.data(), pattern);
    }
    seam.pop_back();
    if (piece.length() >= kSeam)
      tail_.assign(piece.units() + piece.length() - kSeam, piece.units() + piece.length());
    else
      tail_.assign(seam.end() - static_cast<std::ptrdiff_t>(std::min(kSeam, seam.size())),
                   seam.end());
  }
  // The name of the first entry of the table found, or nullptr.
  const char* found() const {
    for (std::size_t i = 0; i < found_.size(); ++i) {
      if (found_[i]) return bodyCharsets()[i].name;
    }
    return nullptr;
  }

 private:
  static constexpr std::size_t kSeam = 10;  // one unit less than the longest name
  std::vector<bool> found_;
  std::vector<Unit> tail_;  // the last units fed, up to kSeam of them
};

// One header section, from its first line to its blank line; false when the input
// ended first. A field is written once the line after it has been read; one that grows
// past kHeldUnits is written from then on as it is read, its encoded words undecoded.
class HeaderSection {
 public:
  HeaderSection(ConversionContext& context, WideText& field, WideText& line)
      : context_(context), field_(field), line_(line) {}

  bool convert(const char*& bodyCharset) {
    field_.clear();
    for (;;) {
      // A continuation line may take what the field has left; a field's first line the
      // whole limit.
      const std::size_t room = kHeldUnits - field_.length();
      line_.clear();
      if (readLine(context_, line_, room + 1)) {
        // At the end of the input the field gathered so far is still written.
        endField(bodyCharset);
        return false;
      }
      bool whole = isWholeLine(line_, room + 1);
      if (isContinuationLine(line_)) {
        if (streaming_ || line_.length() > room) {
          if (!streaming_) startStreaming();
          writeStreamed(whole);
        } else {
          field_.append(line_.units());
        }
        continue;
      }
      endField(bodyCharset);
      if (isBlankLine(line_)) {
        encodeText(context_, line_);
        return true;
      }
      field_.clear();
      if (!whole) {
        readLine(context_, line_, kHeldUnits + 1);
        whole = isWholeLine(line_, kHeldUnits + 1);
      }
      if (line_.length() <= kHeldUnits) {
        field_.swap(line_);
      } else {
        startStreaming();
        writeStreamed(whole);
      }
    }
  }

 private:
  // The field held and the line read become too long to hold: the field is written
  // with a warning, and the rest of it, beginning with line_, as it is read.
  void startStreaming() {
    WideText start;
    start.appendPrefix(field_.units(), kShownUnits);
    start.appendPrefix(line_.units(), kShownUnits - start.length());
    shown_ = shownForMessage(start);
    warn(
        "Warning: header field longer than 1 MiB written without decoding its encoded words: "
        "%s\n",
        shown_.c_str());
    streaming_ = true;
    contentType_ = isContentTypeField(start);
    search_.clear();
    if (contentType_) search_.feed(field_);
    encodeText(context_, field_);
    field_.clear();
  }

  // Writes line_ of the streamed field, and the rest of the line when it is not whole.
  void writeStreamed(bool whole) {
    for (;;) {
      if (contentType_) search_.feed(line_);
      encodeText(context_, line_);
      if (whole) return;
      line_.clear();
      if (readLine(context_, line_, kHeldUnits)) return;  // the next read sees the end too
      whole = isWholeLine(line_, kHeldUnits);
    }
  }

  // Writes the field held, or ends the streamed one: a streamed Content-Type field sets
  // the body charset as a held one does, its warning showing the field's start.
  void endField(const char*& bodyCharset) {
    if (!streaming_) {
      writeField(context_, field_, bodyCharset);
      return;
    }
    streaming_ = false;
    if (!contentType_) return;
    const char* found = search_.found();
    if (found == nullptr) {
      warn("Warning: Unknown Encoding: %s\n", shown_.c_str());
      warn("Warning: Assumed as ISO-2022-JP\n");
      found = kHeaderCharset;
    }
    bodyCharset = found;
  }

  ConversionContext& context_;
  WideText& field_;
  WideText& line_;
  bool streaming_ = false;  // the current field is written as it is read
  bool contentType_ = false;
  std::string shown_;  // the start of the streamed field, for messages
  CharsetSearch search_;
};

// One body up to and including its end line; false when the input ended first. Only a
// line's start is held and tested, the rest converted as it is read.
bool convertBody(ConversionContext& context, WideText& line) {
  for (;;) {
    line.clear();
    if (readLine(context, line, kHeldUnits)) return false;
    encodeText(context, line);
    if (isEndLine(line)) return true;
    while (!isWholeLine(line, kHeldUnits)) {
      line.clear();
      if (readLine(context, line, kHeldUnits)) return false;
      encodeText(context, line);
    }
  }
}

}  // namespace

void convertMail(ConversionContext& context) {
  context.writeByteOrderMark();
  WideText field;
  WideText line;
  HeaderSection header(context, field, line);
  for (;;) {
    context.selectInputEncoding(kHeaderCharset);
    const char* bodyCharset = kHeaderCharset;
    if (!header.convert(bodyCharset)) return;
    context.selectInputEncoding(bodyCharset);
    if (!convertBody(context, line)) return;
  }
}
