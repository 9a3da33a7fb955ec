#include "detect/encoding_guess.h"

#include <algorithm>

#include "core/byte_source.h"
#include "detect/jis_repertoire.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

bool startsWith(Bytes bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The points of a character in Japanese text, the same in every reading of the bytes:
// kana, punctuation and the common kanji score highest, the rarer kanji, full-width
// forms and symbols less, and characters Japanese text hardly holds (CJK not in
// JIS X 0208, empty rows, private use, other scripts) below zero.
constexpr int kHiragana = 6;
constexpr int kCommon = 4;  // katakana, punctuation, the kanji of level 1
constexpr int kRare = 2;    // the kanji of level 2, full-width forms, symbols
constexpr int kMinor = 1;   // half-width katakana of one byte, Greek and Cyrillic
constexpr int kNone = 0;    // the vendors' extensions, half-width punctuation, Latin letters
constexpr int kForeign = -2;
// A character from another script between two ASCII letters is a letter of a European
// word (Latin-1 "crème" read as Shift_JIS), not Japanese.
constexpr int kInWord = -2;
// ASCII characters score a point a byte (two for a unit of UTF-16); NUL and the other
// control characters but tab, line ends, form feed and ESC take points away, and too
// many of them make binary.
constexpr int kAscii = 1;
constexpr int kAsciiUnit = 2;
constexpr int kControl = -4;

int kanjiPoints(int level) { return level == 1 ? kCommon : level == 2 ? kRare : kForeign; }

// A JIS X 0208 row, as Shift_JIS and EUC-JP read it.
int rowPoints(int row) {
  if (row == 4) return kHiragana;
  if (row == 1 || row == 5) return kCommon;
  if (row >= 16 && row <= 47) return kCommon;
  if (row >= 48 && row <= 84) return kRare;
  if (row == 2 || row == 3 || row == 8 || row == 13) return kRare;  // symbols, ０-９Ａ-ｚ, ━
  if (row == 6 || row == 7) return kMinor;                          // Greek, Cyrillic
  return kForeign;
}

// The letters of European text beyond ASCII: Latin-1 and Latin Extended-A and B.
bool isLatin(char32_t c) { return c >= 0x00A0 && c <= 0x024F; }

// A Unicode character, as UTF-8 and UTF-16 read it.
int unicodePoints(char32_t c) {
  if (c >= 0x3041 && c <= 0x309F) return kHiragana;
  if (c >= 0x3000 && c <= 0x30FF) return kCommon;
  if (c >= kFirstKanji && c <= kLastKanji) return kanjiPoints(kanjiLevel(c));
  if (c >= 0xFF01 && c <= 0xFF5E) return kRare;
  if (c >= 0xFF61 && c <= 0xFF65) return kNone;
  if (c >= 0xFF66 && c <= 0xFF9F) return kMinor;
  if (isJisSymbol(c) || (c >= 0xFFE0 && c <= 0xFFE5)) return kRare;
  if ((c >= 0x0391 && c <= 0x03C9) || (c >= 0x0401 && c <= 0x0451)) return kMinor;
  if (isLatin(c) || (c >= 0xF900 && c <= 0xFAFF) || c >= 0x10000) return kNone;
  return kForeign;
}

bool isControl(unsigned c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) || c == 0x7F;
}

bool isLetter(int c) { return c >= 0 && (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The ASCII read before the bytes a reading looks at: how many bytes, how many of them
// control bytes, and the last one (or -1).
struct AsciiBefore {
  std::size_t bytes = 0;
  std::size_t controls = 0;
  int last = -1;

  void add(Bytes ascii) {
    if (ascii.empty()) return;
    bytes += ascii.size();
    controls += static_cast<std::size_t>(
        std::count_if(ascii.begin(), ascii.end(), [](std::uint8_t b) { return isControl(b); }));
    last = ascii.back();
  }
};

// How well a reading of the bytes fits: ill-formed sequences, and the points of what
// it reads. A sequence cut by the end of a window that is not the whole text counts as
// neither.
struct Reading {
  std::size_t errors = 0;
  std::size_t characters = 0;  // the characters that are not ASCII
  std::size_t ascii = 0;       // the ASCII characters, controls among them
  std::size_t controls = 0;
  std::size_t length = 0;  // the bytes read, or the units of UTF-16
  long points = 0;         // of the characters that are not ASCII
  long asciiPoints = 0;    // of the others
  // What the previous character was, for the neighbours of the next one.
  bool afterAscii = false;
  bool afterLetter = false;
  bool asciiIsEvidence = false;

  Reading() = default;
  // After ASCII that was passed on: it tells text from binary like the rest.
  explicit Reading(const AsciiBefore& before)
      : ascii(before.bytes),
        controls(before.controls),
        length(before.bytes),
        afterAscii(before.last >= 0),
        afterLetter(isLetter(before.last)) {}

  void asciiCharacter(unsigned c, int weight = kAscii) {
    ++ascii;
    if (isControl(c)) {
      ++controls;
    } else {
      asciiPoints += weight;
    }
    afterAscii = true;
    afterLetter = isLetter(c);
  }
  // A character that is not ASCII, of the points given; next is the character after it
  // when that is ASCII, else -1. One that stands alone between ASCII characters next
  // to a letter is a letter of a European word read in the wrong encoding (Latin-1
  // "crème", Windows-1252 "John’s" as Shift_JIS) more often than Japanese: kInWord
  // between two letters, at most kNone beside one. A Latin letter itself is not
  // judged by its neighbours.
  void character(int characterPoints, int next, bool latin = false) {
    ++characters;
    const bool nextLetter = isLetter(next);
    if (afterAscii && next >= 0 && !latin) {
      if (afterLetter && nextLetter) characterPoints = kInWord;
      if (afterLetter || nextLetter) characterPoints = std::min(characterPoints, kNone);
    }
    points += characterPoints;
    afterAscii = afterLetter = false;
  }
  void error() {
    ++errors;
    afterAscii = afterLetter = false;
  }

  // The points of the whole reading, comparable between readings of the same bytes.
  long total() const { return points + asciiPoints + static_cast<long>(controls) * kControl; }
  // Control bytes (units of UTF-16) fewer than half of all: not binary.
  bool fewControls() const { return controls * 2 < length; }
  // Well-formed, not binary, and its characters score at least kMinor on average:
  // plausible Japanese text. ASCII counts only where it is evidence of the encoding
  // (its units in UTF-16); in the byte encodings it reads the same in each.
  bool plausible() const {
    const std::size_t judged = asciiIsEvidence ? characters + ascii - controls : characters;
    const long judgedPoints = asciiIsEvidence ? points + asciiPoints : points;
    return errors == 0 && fewControls() && judgedPoints >= static_cast<long>(judged) * kMinor;
  }
  // As plausible(), holding at least one character that is not ASCII.
  bool fits() const { return plausible() && characters > 0; }
};

// The byte at i when it is ASCII, else -1.
int asciiAt(Bytes bytes, std::size_t i) {
  return i < bytes.size() && bytes[i] < 0x80 ? bytes[i] : -1;
}

Reading readUtf8(Bytes bytes, bool complete, const AsciiBefore& before = {}) {
  Reading r(before);
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      r.asciiCharacter(b);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      r.error();
      ++i;
      continue;
    }
    std::size_t k = 1;
    char32_t c = b & (0x7F >> length);
    for (; k < length && i + k < n; ++k) {
      const std::uint8_t t = bytes[i + k];
      if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) break;
      c = c << 6 | (t & 0x3F);
    }
    if (k < length && i + k == n && !complete) break;  // cut by the window's end
    if (k < length) {
      r.error();
      i += k;
      continue;
    }
    i += length;
    r.character(unicodePoints(c), asciiAt(bytes, i), isLatin(c));
  }
  r.length += bytes.size();
  return r;
}

Reading readShiftJis(Bytes bytes, bool complete, const AsciiBefore& before = {}) {
  Reading r(before);
  std::size_t eucKanaLike = 0;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      r.asciiCharacter(b);
      ++i;
      continue;
    }
    if (b >= 0xA1 && b <= 0xDF) {  // half-width katakana and punctuation
      ++i;
      r.character(b <= 0xA5 ? kNone : kMinor, asciiAt(bytes, i));
      continue;
    }
    if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) {
      r.error();
      ++i;
      continue;
    }
    if (i + 1 == n) {
      if (complete) r.error();
      break;
    }
    const std::uint8_t t = bytes[i + 1];
    if (t < 0x40 || t == 0x7F || t > 0xFC) {
      r.error();
      ++i;
      continue;
    }
    if (b == 0x8E && t >= 0xA1 && t <= 0xDF) ++eucKanaLike;
    int points = kForeign;  // the user-defined area F0-F9, codes past FC4B
    if (b <= 0xEC || b == 0xEF) {
      points = rowPoints((b <= 0x9F ? b - 0x81 : b - 0xC1) * 2 + 1 + (t >= 0x9F ? 1 : 0));
    } else if (b == 0xED || b == 0xEE || b >= 0xFA) {
      if (b < 0xFC || t <= 0x4B) points = kNone;  // the vendors' kanji
    }
    i += 2;
    r.character(points, asciiAt(bytes, i));
  }
  // Pairs of 0x8E and A1-DF: kanji of one row in Shift_JIS, but the half-width
  // katakana of EUC-JP. A text of nothing else scores as barely plausible, so that
  // the kana reading wins.
  if (eucKanaLike == r.characters) r.points = static_cast<long>(r.characters) * kMinor;
  r.length += bytes.size();
  return r;
}

Reading readEucJp(Bytes bytes, bool complete, const AsciiBefore& before = {}) {
  Reading r(before);
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  const auto isCode = [](std::uint8_t c) { return c >= 0xA1 && c <= 0xFE; };
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      r.asciiCharacter(b);
      ++i;
      continue;
    }
    const std::size_t length = b == 0x8F ? 3 : 2;
    if (!(isCode(b) || b == 0x8E || b == 0x8F)) {
      r.error();
      ++i;
      continue;
    }
    if (i + length > n) {
      if (complete) r.error();
      break;
    }
    const std::uint8_t t = bytes[i + 1];
    const bool valid = b == 0x8E   ? (t >= 0xA1 && t <= 0xDF)
                       : b == 0x8F ? (isCode(t) && isCode(bytes[i + 2]))
                                   : isCode(t);
    if (!valid) {
      r.error();
      ++i;
      continue;
    }
    const int points = b == 0x8E ? kRare : b == 0x8F ? kNone : rowPoints(b - 0xA0);
    i += length;
    r.character(points, asciiAt(bytes, i));
  }
  r.length += bytes.size();
  return r;
}

// UTF-16 in one byte order, surrogates in pairs.
Reading readUtf16(Bytes bytes, bool complete, bool bigEndian) {
  Reading r;
  r.asciiIsEvidence = true;
  const std::size_t n = bytes.size() & ~std::size_t{1};
  const auto unitAt = [&](std::size_t i) -> unsigned {
    return bigEndian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);
  };
  // The unit after i when it is ASCII, else -1.
  const auto asciiAfter = [&](std::size_t i) {
    return i + 2 < n && unitAt(i + 2) < 0x80 ? static_cast<int>(unitAt(i + 2)) : -1;
  };
  for (std::size_t i = 0; i < n; i += 2) {
    const unsigned unit = unitAt(i);
    if (unit < 0x80) {
      r.asciiCharacter(unit, kAsciiUnit);
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= n) {
        if (complete) r.error();
        break;
      }
      const unsigned next = unitAt(i + 2);
      if (next < 0xDC00 || next > 0xDFFF) {
        r.error();
        continue;
      }
      i += 2;
      r.character(kNone, asciiAfter(i));
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      r.error();
    } else {
      r.character(unicodePoints(unit), asciiAfter(i), isLatin(unit));
    }
  }
  if (complete && bytes.size() % 2 != 0) r.error();
  r.length = n / 2;
  return r;
}

// Well-formed UTF-8 is rare by chance, so it is UTF-8 whatever its characters (and so
// is the output of a conversion to UTF-8 read again), unless it is binary.
bool utf8Stands(const Reading& utf8) { return utf8.errors == 0 && utf8.fewControls(); }

// The escape sequences that start a character set of ISO-2022-JP and its extensions.
bool startsIso2022JpEscape(Bytes bytes) {
  return startsWith(bytes, {0x1B, '$', '@'}) || startsWith(bytes, {0x1B, '$', 'B'}) ||
         startsWith(bytes, {0x1B, '$', '(', 'D'}) || startsWith(bytes, {0x1B, '$', '(', 'Q'}) ||
         startsWith(bytes, {0x1B, '(', 'J'}) || startsWith(bytes, {0x1B, '(', 'I'}) ||
         startsWith(bytes, {0x1B, '(', 'B'});
}
// The longest of those sequences.
constexpr std::size_t kLongestEscape = 4;

// The first decision: a byte-order mark, or UTF-16 read against the byte encodings on
// the same bytes. UTF-16 wins where it is plausible and the byte encodings are not,
// or are clearly less likely: by more than a point for every four bytes, since a short
// text that reads in both is more often in a byte encoding.
Guess guessAtStart(Bytes start, bool complete) {
  if (startsWith(start, {0xEF, 0xBB, 0xBF})) return {GuessedEncoding::Utf8};
  if (startsWith(start, {0xFE, 0xFF})) return {GuessedEncoding::Utf16Be};
  if (startsWith(start, {0xFF, 0xFE})) return {GuessedEncoding::Utf16Le};
  const bool zeros = std::find(start.begin(), start.end(), 0) != start.end();
  const bool eightBit =
      std::any_of(start.begin(), start.end(), [](std::uint8_t b) { return b >= 0x80; });
  if (!zeros && !eightBit) return {};  // ASCII
  const Reading be = readUtf16(start, complete, true);
  const Reading le = readUtf16(start, complete, false);
  const Reading* utf16 = nullptr;
  for (const Reading* r : {&be, &le}) {
    if (r->plausible() && (utf16 == nullptr || r->total() > utf16->total())) utf16 = r;
  }
  bool bytePlausible = false;
  long byteTotal = 0;
  const Reading sjis = readShiftJis(start, complete);
  const Reading euc = readEucJp(start, complete);
  const Reading utf8 = readUtf8(start, complete);
  for (const Reading* r : {&utf8, &sjis, &euc}) {
    if (r == &utf8 ? !utf8Stands(utf8) : !r->plausible()) continue;
    byteTotal = bytePlausible ? std::max(byteTotal, r->total()) : r->total();
    bytePlausible = true;
  }
  if (utf16 != nullptr &&
      (!bytePlausible || utf16->total() > byteTotal + static_cast<long>(start.size() / 4)))
    return {utf16 == &be ? GuessedEncoding::Utf16Be : GuessedEncoding::Utf16Le};
  // Zero bytes that no reading makes plausible, and no 8-bit byte to decide on later:
  // binary, or UTF-32.
  if (!bytePlausible && utf16 == nullptr && !eightBit) return {GuessedEncoding::Utf8, false};
  return {};
}

// The second decision, at the first 8-bit byte: window starts with it, before is the
// ASCII passed on before it.
Guess guessAtEightBitByte(Bytes window, bool complete, const AsciiBefore& before) {
  const Reading utf8 = readUtf8(window, complete, before);
  if (utf8.characters > 0 && utf8Stands(utf8)) return {GuessedEncoding::Utf8};
  const Reading sjis = readShiftJis(window, complete, before);
  const Reading euc = readEucJp(window, complete, before);
  // Where both score the same, the reading in fewer characters: longer codes are less
  // likely to come about by chance.
  if (sjis.fits() && euc.fits())
    return {euc.total() > sjis.total() ||
                    (euc.total() == sjis.total() && euc.characters < sjis.characters)
                ? GuessedEncoding::EucJp
                : GuessedEncoding::ShiftJis};
  if (sjis.fits()) return {GuessedEncoding::ShiftJis};
  if (euc.fits()) return {GuessedEncoding::EucJp};
  // None is plausible: the closest, by the fewest errors, then by the points; UTF-8
  // without an error first, as well-formed UTF-8 is rare by chance (binary that a
  // conversion to UTF-8 wrote is read the same way again).
  const auto closer = [](const Reading& a, const Reading& b) {
    return a.errors < b.errors || (a.errors == b.errors && a.total() > b.total());
  };
  if (utf8.errors == 0 || (!closer(sjis, utf8) && !closer(euc, utf8)))
    return {GuessedEncoding::Utf8, false};
  return {closer(euc, sjis) ? GuessedEncoding::EucJp : GuessedEncoding::ShiftJis, false};
}

}  // namespace

const char* guessedName(GuessedEncoding encoding) {
  switch (encoding) {
    case GuessedEncoding::Ascii:
      return "ASCII";
    case GuessedEncoding::Utf8:
      return "UTF-8";
    case GuessedEncoding::Utf16Be:
      return "UTF-16BE";
    case GuessedEncoding::Utf16Le:
      return "UTF-16LE";
    case GuessedEncoding::ShiftJis:
      return "Shift_JIS";
    case GuessedEncoding::EucJp:
      return "EUC-JP";
    case GuessedEncoding::Iso2022Jp:
      return "ISO-2022-JP";
  }
  return "ASCII";
}

const char* selectionName(GuessedEncoding encoding) {
  return encoding == GuessedEncoding::Ascii ? "UTF-8" : guessedName(encoding);
}

namespace {

// endIsFinal: the end of the source is the end of the text.
Guess guessFrom(ByteSource& source, PassOnAscii passOn, void* context, bool endIsFinal) {
  Bytes window = source.peekAhead(kGuessWindow);
  const Guess start = guessAtStart(window, endIsFinal && window.size() < kGuessWindow);
  if (start.encoding != GuessedEncoding::Ascii || !start.fits) return start;
  bool escapes = true;  // cleared once an escape sequence is followed by 8-bit bytes
  AsciiBefore before;
  for (;;) {
    if (source.peekAhead(1).empty()) return {};
    const Bytes block{source.cursor(), source.blockEnd()};
    // ASCII up to the first 8-bit byte or escape sequence; an ESC that starts no
    // sequence is ASCII, and one too near the block's end is looked at below.
    std::size_t i = 0;
    while (i < block.size() && block[i] < 0x80 &&
           (block[i] != 0x1B || !escapes ||
            (i + kLongestEscape <= block.size() && !startsIso2022JpEscape(block.subspan(i)))))
      ++i;
    if (i > 0) {
      passOn(context, block.first(i));
      before.add(block.first(i));
    }
    source.advanceTo(block.data() + i);
    if (i == block.size()) continue;
    window = source.peekAhead(kGuessWindow);
    const bool shortWindow = window.size() < kGuessWindow;
    Guess guess;
    if (window[0] >= 0x80) {
      guess = guessAtEightBitByte(window, endIsFinal && shortWindow, before);
    } else if (!startsIso2022JpEscape(window)) {
      passOn(context, window.first(1));
      source.advanceTo(window.data() + 1);
      before.add(window.first(1));
      continue;
    } else if (std::any_of(window.begin(), window.end(),
                           [](std::uint8_t b) { return b >= 0x80; })) {
      // An escape sequence followed by 8-bit bytes is not ISO-2022-JP.
      escapes = false;
      continue;
    } else {
      guess = {GuessedEncoding::Iso2022Jp};
    }
    if (!endIsFinal && shortWindow) guess.shortWindowAt = before.bytes;
    guess.decidedAt = before.bytes;
    return guess;
  }
}

}  // namespace

Guess guessFromSource(ByteSource& source, PassOnAscii passOn, void* context) {
  return guessFrom(source, passOn, context, true);
}

Guess guessEncoding(std::span<const std::uint8_t> text, bool complete) {
  ByteSource source;
  source.attachMemory(text.data(), text.size());
  return guessFrom(
      source, [](void*, Bytes) {}, nullptr, complete);
}

TextGuess guessText(std::span<const std::uint8_t> text, bool complete) {
  const Guess guess = guessEncoding(text, complete);
  return {selectionName(guess.encoding),
          guessedName(guess.encoding),
          guess.encoding == GuessedEncoding::Ascii,
          guess.fits,
          guess.shortWindowAt,
          guess.decidedAt};
}
