// The E-Mail input mode: a stream of messages, each header section read as
// ISO-2022-JP with its base64 encoded words replaced by their text, each body read in
// the charset named by the message's Content-Type field.
#include <iterator>
#include <vector>

#include "core/conversion_context.h"
#include "core/fatal.h"
#include "mail/encoded_word.h"
#include "mail/wide_text.h"

namespace {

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

// Builds decoded from field with every encoded word "=?charset?B?text?=" replaced by
// its text. False when a word begun by "=?" has no "?B?" or no "?=" after it: the
// field is then written as it stands.
bool decodeEncodedWords(const WideText& field, WideText& decoded) {
  static const std::vector<Unit> kEncoding = wideFromAscii("?B?");
  static const std::vector<Unit> kWordEnd = wideFromAscii("?=");
  const Unit* f = field.units();
  const std::size_t n = field.length();
  // The pieces of each word, kept across the words of the field with their storage.
  WideText charset;
  WideText text;
  WideText converted;
  std::size_t i = 0;
  while (i < n) {
    if (!(i + 3 < n && f[i] == '=' && f[i + 1] == '?')) {
      std::size_t plain = i + 1;  // the run of units up to the next "=?" that can begin a word
      while (plain < n && !(plain + 3 < n && f[plain] == '=' && f[plain + 1] == '?')) ++plain;
      decoded.appendPrefix(f + i, plain - i);
      i = plain;
      continue;
    }
    const std::size_t charsetStart = i + 2;
    const auto encoding = findWide(f + charsetStart, kEncoding.data());
    if (!encoding) return false;
    const std::size_t textStart = charsetStart + *encoding + 3;
    const auto wordEnd = findWide(f + textStart, kWordEnd.data());
    if (!wordEnd) return false;

    charset.assignPrefix(f + charsetStart, *encoding);
    text.assignPrefix(f + textStart, *wordEnd);
    const std::vector<std::uint8_t> bytes = decodeBase64(text);
    convertToWide(charset, bytes.data(), bytes.size(), converted);
    decoded.append(converted.units());
    i = textStart + *wordEnd + 2;
  }
  return true;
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
    context.encodeText(field);
    return;
  }
  WideText decoded;
  context.encodeText(decodeEncodedWords(field, decoded) ? decoded : field);
}

}  // namespace

bool ConversionContext::readLine(WideText& line) {
  Unit units[256];
  for (;;) {
    const std::size_t n = decodeUnits(units, std::size(units), 0x0A);
    line.appendUnits(units, n);
    if (n > 0 && units[n - 1] == 0x0A) return false;
    if (n < std::size(units)) return line.empty();  // the end of the input
  }
}

void ConversionContext::encodeText(const WideText& text) {
  encodeUnits(text.units(), text.length());
}

void ConversionContext::convertMail() {
  writeByteOrderMark();
  WideText lookAhead;  // the last header line read that is not a continuation line
  WideText field;
  WideText line;
  for (;;) {
    selectInputEncoding(kHeaderCharset);
    const char* bodyCharset = kHeaderCharset;
    lookAhead.clear();

    // Header section: a field is written once the line after it has been read.
    for (;;) {
      field.swap(lookAhead);
      lookAhead.clear();
      bool inputEnded = false;
      for (;;) {
        line.clear();
        if (readLine(line)) {
          inputEnded = true;
          break;
        }
        if (!isContinuationLine(line)) {
          lookAhead.swap(line);
          break;
        }
        field.append(line.units());
      }
      // At the end of the input the field gathered so far is still written.
      writeField(*this, field, bodyCharset);
      if (inputEnded) return;
      if (isBlankLine(lookAhead)) break;
    }
    encodeText(lookAhead);

    selectInputEncoding(bodyCharset);
    for (;;) {
      line.clear();
      if (readLine(line)) return;
      encodeText(line);
      if (isEndLine(line)) break;
    }
  }
}
