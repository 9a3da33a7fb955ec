#include "detect/encoding_guess.h"

#include <algorithm>
#include <array>

#include "core/byte_source.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

bool startsWith(Bytes bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// How well a reading of the bytes fits: ill-formed sequences, and the likelihood of
// the characters it reads as Japanese text, summed over the characters that are not
// ASCII. A sequence cut by the end of a window that is not the whole text counts as
// neither.
struct Reading {
  std::size_t errors = 0;
  std::size_t characters = 0;
  long score = 0;

  bool fits() const { return errors == 0 && characters > 0; }
  // Compared as averages, so that a reading with more characters is not favoured.
  bool likelierThan(const Reading& other) const {
    return score * static_cast<long>(other.characters) >
           other.score * static_cast<long>(characters);
  }
};

// The likelihood, in points, of a JIS X 0208 row in Japanese text: kana, punctuation
// and the common kanji score highest; rows that hold nothing score below zero.
int rowScore(int row) {
  if (row == 4) return 6;                // hiragana
  if (row == 1 || row == 5) return 4;    // punctuation, katakana
  if (row >= 16 && row <= 47) return 4;  // the common kanji
  if (row >= 48 && row <= 84) return 2;  // the other kanji
  if (row == 3) return 2;                // full-width digits and letters
  if (row == 2 || (row >= 6 && row <= 8) || row == 13) return 0;
  return -2;
}

// The offset of the first byte of 0x80 or more from i on; the size if there is none.
std::size_t nextEightBitByte(Bytes bytes, std::size_t i) {
  while (i < bytes.size() && bytes[i] < 0x80) ++i;
  return i;
}

Reading readUtf8(Bytes bytes, bool complete) {
  Reading r;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while ((i = nextEightBitByte(bytes, i)) < n) {
    const std::uint8_t b = bytes[i];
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
      ++r.errors;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < length && i + k < n; ++k) {
      const std::uint8_t c = bytes[i + k];
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) break;
    }
    if (k < length && i + k == n && !complete) break;  // cut by the window's end
    if (k < length) {
      ++r.errors;
      i += k;
      continue;
    }
    ++r.characters;
    i += length;
  }
  return r;
}

Reading readShiftJis(Bytes bytes, bool complete) {
  Reading r;
  // Pairs of 0x8E and A1-DF: kanji of one row in Shift_JIS, but the half-width
  // katakana of EUC-JP. A text of nothing else is read as the latter.
  std::size_t eucKanaLike = 0;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while ((i = nextEightBitByte(bytes, i)) < n) {
    const std::uint8_t b = bytes[i];
    if (b >= 0xA1 && b <= 0xDF) {  // half-width katakana
      ++r.characters;
      ++i;
      continue;
    }
    if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) {
      ++r.errors;
      ++i;
      continue;
    }
    if (i + 1 == n) {
      if (complete) ++r.errors;
      break;
    }
    const std::uint8_t t = bytes[i + 1];
    if (t < 0x40 || t == 0x7F || t > 0xFC) {
      ++r.errors;
      ++i;
      continue;
    }
    ++r.characters;
    if (b == 0x8E && t >= 0xA1 && t <= 0xDF) ++eucKanaLike;
    if (b >= 0xF0) {
      r.score += b >= 0xFA ? 0 : -2;  // IBM extensions; the user-defined area
    } else {
      const int row = (b <= 0x9F ? b - 0x81 : b - 0xC1) * 2 + 1 + (t >= 0x9F ? 1 : 0);
      r.score += rowScore(row);
    }
    i += 2;
  }
  if (eucKanaLike == r.characters) r.score = 0;
  return r;
}

Reading readEucJp(Bytes bytes, bool complete) {
  Reading r;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  const auto isCode = [](std::uint8_t c) { return c >= 0xA1 && c <= 0xFE; };
  while ((i = nextEightBitByte(bytes, i)) < n) {
    const std::uint8_t b = bytes[i];
    const std::size_t length = b == 0x8F ? 3 : 2;
    if (!(isCode(b) || b == 0x8E || b == 0x8F)) {
      ++r.errors;
      ++i;
      continue;
    }
    if (i + length > n) {
      if (complete) ++r.errors;
      break;
    }
    const std::uint8_t t = bytes[i + 1];
    const bool valid = b == 0x8E   ? (t >= 0xA1 && t <= 0xDF)
                       : b == 0x8F ? (isCode(t) && isCode(bytes[i + 2]))
                                   : isCode(t);
    if (!valid) {
      ++r.errors;
      ++i;
      continue;
    }
    ++r.characters;
    if (b == 0x8E) r.score += 3;  // half-width katakana
    if (b != 0x8E && b != 0x8F) r.score += rowScore(b - 0xA0);
    i += length;
  }
  return r;
}

// UTF-16 without a zero byte: every unit must lie in the ranges Japanese text uses
// (kana and CJK punctuation, kanji, full-width forms, general punctuation, arrows,
// box drawing), surrogates in pairs.
Reading readUtf16(Bytes bytes, bool complete, bool bigEndian) {
  Reading r;
  const std::size_t n = bytes.size() & ~std::size_t{1};
  if (complete && bytes.size() % 2 != 0) ++r.errors;
  for (std::size_t i = 0; i < n; i += 2) {
    const unsigned unit =
        bigEndian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);
    const unsigned high = unit >> 8;
    ++r.characters;
    if (high == 0x30) {
      r.score += (unit >= 0x3041 && unit <= 0x309F) ? 6 : 4;
    } else if (high >= 0x4E && high <= 0x9F) {
      r.score += 3;
    } else if (high == 0xFF) {
      r.score += unit >= 0xFF61 && unit <= 0xFF9F ? 4 : unit <= 0xFF5E ? 3 : 0;
    } else if (high >= 0x20 && high <= 0x25) {
      r.score += 1;
    } else if (high >= 0xD8 && high <= 0xDB) {
      if (i + 2 >= n) {
        if (complete) ++r.errors;
        break;
      }
      const unsigned next = bigEndian ? bytes[i + 2] : bytes[i + 3];
      if (next < 0xDC || next > 0xDF) ++r.errors;
      i += 2;
    } else {
      ++r.errors;
    }
  }
  return r;
}

// The escape sequences that start a character set of ISO-2022-JP and its extensions.
bool startsIso2022JpEscape(Bytes bytes) {
  return startsWith(bytes, {0x1B, '$', '@'}) || startsWith(bytes, {0x1B, '$', 'B'}) ||
         startsWith(bytes, {0x1B, '$', '(', 'D'}) || startsWith(bytes, {0x1B, '$', '(', 'Q'}) ||
         startsWith(bytes, {0x1B, '(', 'J'}) || startsWith(bytes, {0x1B, '(', 'I'}) ||
         startsWith(bytes, {0x1B, '(', 'B'});
}

// The first decision: a byte-order mark, or UTF-16 by its zero bytes or its ranges.
Guess guessAtStart(Bytes start, bool complete) {
  if (startsWith(start, {0xEF, 0xBB, 0xBF})) return {GuessedEncoding::Utf8};
  if (startsWith(start, {0xFE, 0xFF})) return {GuessedEncoding::Utf16Be};
  if (startsWith(start, {0xFF, 0xFE})) return {GuessedEncoding::Utf16Le};
  std::array<std::size_t, 2> zeros{};  // at even and at odd offsets
  bool eightBit = false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (start[i] == 0) ++zeros[i % 2];
    eightBit = eightBit || start[i] >= 0x80;
  }
  if (zeros[0] + zeros[1] > 0) {
    // ASCII in UTF-16 has its zero byte first in big-endian order, last in little-endian.
    if (zeros[1] <= zeros[0] / 8) return {GuessedEncoding::Utf16Be};
    if (zeros[0] <= zeros[1] / 8) return {GuessedEncoding::Utf16Le};
    return {GuessedEncoding::Utf8, false};  // zeros everywhere: binary, or UTF-32
  }
  if (!eightBit || readUtf8(start, complete).fits()) return {};
  const Reading be = readUtf16(start, complete, true);
  const Reading le = readUtf16(start, complete, false);
  const Reading* best = be.fits() && (!le.fits() || !le.likelierThan(be)) ? &be
                        : le.fits()                                       ? &le
                                                                          : nullptr;
  if (best == nullptr) return {};
  const std::size_t first = static_cast<std::size_t>(
      std::find_if(start.begin(), start.end(), [](std::uint8_t b) { return b >= 0x80; }) -
      start.begin());
  const Bytes rest = start.subspan(first);
  for (const Reading& other : {readShiftJis(rest, complete), readEucJp(rest, complete)}) {
    if (other.fits() && !best->likelierThan(other)) return {};
  }
  return {best == &be ? GuessedEncoding::Utf16Be : GuessedEncoding::Utf16Le};
}

// The second decision, at the first 8-bit byte: window starts with it.
Guess guessAtEightBitByte(Bytes window, bool complete) {
  const Reading utf8 = readUtf8(window, complete);
  if (utf8.fits()) return {GuessedEncoding::Utf8};
  const Reading sjis = readShiftJis(window, complete);
  const Reading euc = readEucJp(window, complete);
  if (sjis.fits() && euc.fits())
    return {euc.likelierThan(sjis) ? GuessedEncoding::EucJp : GuessedEncoding::ShiftJis};
  if (sjis.fits()) return {GuessedEncoding::ShiftJis};
  if (euc.fits()) return {GuessedEncoding::EucJp};
  // None fits: the closest, by the fewest errors, then as above.
  if (utf8.errors <= sjis.errors && utf8.errors <= euc.errors)
    return {GuessedEncoding::Utf8, false};
  return {euc.errors < sjis.errors ? GuessedEncoding::EucJp : GuessedEncoding::ShiftJis, false};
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
  for (;;) {
    const Bytes block =
        source.peekAhead(1).empty() ? Bytes{} : Bytes{source.cursor(), source.blockEnd()};
    if (block.empty()) return {};
    std::size_t i = 0;
    while (i < block.size() && block[i] < 0x80 && (block[i] != 0x1B || !escapes)) ++i;
    if (i > 0) passOn(context, block.first(i));
    source.advanceTo(block.data() + i);
    if (i == block.size()) continue;
    window = source.peekAhead(kGuessWindow);
    const bool complete = endIsFinal && window.size() < kGuessWindow;
    if (window[0] >= 0x80) return guessAtEightBitByte(window, complete);
    // An ESC: ISO-2022-JP when it starts one of its sequences and no 8-bit byte follows.
    if (startsIso2022JpEscape(window)) {
      if (std::none_of(window.begin(), window.end(), [](std::uint8_t b) { return b >= 0x80; }))
        return {GuessedEncoding::Iso2022Jp};
      escapes = false;
    }
    passOn(context, window.first(1));
    source.advanceTo(window.data() + 1);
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
