#include "mail/mime_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/fatal.h"
#include "codecs/jis_arithmetic.h"
#include "core/codec_dispatch.h"
#include "detect/encoding_guess.h"
#include "mail/mime_io.h"
#include "platform/platform.h"
#include "tables/conversion_table.h"
#include "tables/encoding_names.h"
#include "tables/table_cache.h"

namespace {

bool hasDecoder(EncodingKind kind) {
  return withCodecKind(kind, []<EncodingKind>() {});
}

Charset known(std::string name) { return {Charset::Status::Known, std::move(name)}; }

// The mode that the escape sequence ESC c1 c2 selects, as the ISO-2022-JP decoder reads
// it: an unknown one changes nothing.
JisMode escapeMode(unsigned c1, unsigned c2, JisMode mode) {
  if (c1 == '(' && c2 == 'B') return JisMode::Ascii;
  if (c1 == '(' && c2 == 'J') return JisMode::JisRoman;
  if (c1 == '(' && c2 == 'I') return JisMode::Katakana;
  if (c1 == '$' && c2 == '@') return JisMode::Jis1978;
  if (c1 == '$' && c2 == 'B') return JisMode::Jis1983;
  return mode;
}

// The bytes of the character at i of a Shift_JIS, EUC-JP or ISO-2022-JP text as its
// decoder cuts them (possibly past the end), and whether it gives a unit (an escape
// sequence only changes the mode). A Shift_JIS lead byte takes the next byte, whatever
// it is; in EUC-JP 0x8F takes two more, and every other byte from 0x80 up one more; in
// ISO-2022-JP every escape sequence is three bytes, and in a kanji mode a character is
// a pair or a control byte.
struct Character {
  std::size_t length;
  bool unit;
};
Character characterAt(EncodingKind kind, std::string_view text, std::size_t i, JisMode& mode) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned b = byte(i);
  if (kind == EncodingKind::ShiftJis)
    return {platform::isShiftJisLeadByte(static_cast<int>(b)) ? 2u : 1u, true};
  if (kind == EncodingKind::EucJp) return {b == 0x8F ? 3u : b >= 0x80 ? 2u : 1u, true};
  if (b == 0x1B) {
    if (i + 3 <= text.size()) mode = escapeMode(byte(i + 1), byte(i + 2), mode);
    return {3, false};
  }
  const bool kanji = mode == JisMode::Jis1983 || mode == JisMode::Jis1978;
  return {kanji && b >= 0x20 ? 2u : 1u, true};
}

// A code as its bytes in hexadecimal, "0xEB59".
std::string hexCode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string code = "0x";
  for (const char c : bytes) {
    code.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    code.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return code;
}

// Whether the definition file loads, tried without ending the run: a mail may name
// any file beside the program. Once loaded, the table is the one the name selects.
bool definitionFileLoads(const std::string& name, const char* canonical) {
  const yomel::CapturedProblems problems;
  try {
    loadSharedTable(canonical, kMaxCharsetFileBytes);
    return true;
  } catch (const RunEnded&) {
    std::string reason = problems.message();  // on one line
    std::erase(reason, '\n');
    warn("Warning: the definition file of charset %s cannot be used: %s\n", shownText(name).c_str(),
         reason.c_str());
    return false;
  }
}

Charset resolveUncached(const std::string& name) {
  if (name.empty()) return {};
  if (name.size() > kMaxEncodingName) return {Charset::Status::Unknown, ""};
  if (platform::equalsIgnoreCase(name.c_str(), "us-ascii") ||
      platform::equalsIgnoreCase(name.c_str(), "ascii"))
    return known("UTF-8");
  if (!isPlainNameFromInput(name.data(), name.size())) return {Charset::Status::Refused, ""};
  // The two names whose rule is their mark: no definition file needed, unless one of
  // the name is there, which then wins.
  const bool markName = platform::equalsIgnoreCase(name.c_str(), "UTF-16") ||
                        platform::equalsIgnoreCase(name.c_str(), "UTF-8-BOM");
  if (markName && !definitionFileExists(name.c_str())) return known(name);
  char canonical[kMaxEncodingName + 1];
  canonicalEncodingName(name.c_str(), canonical, sizeof canonical);
  const EncodingKind kind = classifyEncodingName(canonical);
  if (kind == EncodingKind::Utf8 || kind == EncodingKind::Utf16Be || kind == EncodingKind::Utf16Le)
    return known(name);
  // A definition file: one of its own name, or one that AUTO and MIME give way to.
  const bool file = definitionFileExists(canonical);
  if (kind == EncodingKind::Auto && !file) return {};
  const bool table =
      kind == EncodingKind::Table || kind == EncodingKind::Auto || kind == EncodingKind::Mime;
  if (table && file && definitionFileLoads(name, canonical)) return known(name);
  return {Charset::Status::Unknown, ""};
}

}  // namespace

Charset resolveCharset(std::string_view name) {
  // A mailbox names the same few charsets again and again; each unknown one would
  // otherwise look for its definition file every time.
  static std::vector<std::pair<std::string, Charset>> recent;
  for (const auto& [seen, charset] : recent) {
    if (seen == name) return charset;
  }
  if (recent.size() >= 32) recent.clear();
  std::string copy(name);
  Charset charset = resolveUncached(copy);
  recent.emplace_back(std::move(copy), charset);
  return charset;
}

bool TextDecoder::select(const char* name) {
  context_.selectInputEncoding(name);
  context_.decodeMode = JisMode::Ascii;
  context_.decodePending = 0;
  context_.decodeRest = nullptr;
  fromMark_ = context_.inputByteOrderFromMark;
  return hasDecoder(context_.inputKind);
}

void TextDecoder::decode(std::string_view bytes, std::vector<Unit>& out) {
  if (fromMark_ && !bytes.empty()) {
    fromMark_ = false;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0;
    if (b0 == 0xFF && b1 == 0xFE) {
      context_.inputKind = EncodingKind::Utf16Le;
      bytes.remove_prefix(2);
    } else if (b0 == 0xFE && b1 == 0xFF) {
      bytes.remove_prefix(2);
    }
  }
  if (context_.inputKind == EncodingKind::Iso2022Jp &&
      context_.inputTable->family == EncodingKind::ShiftJis) {
    decodeJisPairs(bytes, out);
    return;
  }
  decodeRun(bytes, out);
}

TextDecoder::Unmapped TextDecoder::takeUnmapped() { return std::exchange(unmapped_, {}); }

void TextDecoder::noteUnmapped(std::string code) {
  if (unmapped_.count++ == 0) unmapped_.first = std::move(code);
}

void TextDecoder::decodeRun(std::string_view bytes, std::vector<Unit>& out) {
  const JisMode mode = context_.decodeMode;
  const std::size_t first = out.size();
  context_.source.attachMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::array<Unit, 2048> units;
  for (;;) {
    const std::size_t n = context_.decodeUnits(units.data(), units.size(), 0);
    out.insert(out.end(), units.begin(), units.begin() + static_cast<std::ptrdiff_t>(n));
    // Fewer units than asked for, without the stop unit 0 last, is the end.
    if (n < units.size() && (n == 0 || units[n - 1] != 0)) break;
  }
  const auto unmapped =
      std::find(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), kUnmappedUnit);
  if (unmapped == out.end()) return;
  if (unmapped_.count == 0)
    unmapped_.first =
        codeOfUnit(bytes, mode, static_cast<std::size_t>(unmapped - out.begin()) - first);
  for (auto it = unmapped; it != out.end(); ++it) {
    if (*it != kUnmappedUnit) continue;
    *it = kReplacementUnit;
    ++unmapped_.count;
  }
}

std::string TextDecoder::codeOfUnit(std::string_view bytes, JisMode mode, std::size_t index) const {
  const EncodingKind kind = context_.inputKind;
  if (kind != EncodingKind::ShiftJis && kind != EncodingKind::EucJp &&
      kind != EncodingKind::Iso2022Jp)
    return "U+FFFE";  // a noncharacter in Unicode input
  // A table's decoder gives one unit for every character but an escape sequence.
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const Character c = characterAt(kind, bytes, i, mode);
    if (c.unit && units++ == index) return hexCode(bytes.substr(i, c.length));
    i += c.length;
  }
  return "U+FFFE";
}

void warnUnmapped(unsigned long message, const std::string& place,
                  const TextDecoder::Unmapped& unmapped) {
  if (unmapped.count == 0) return;
  if (unmapped.count == 1)
    warn("Warning: message %lu: %s: code %s maps to no character, written as U+FFFD\n", message,
         place.c_str(), unmapped.first.c_str());
  else
    warn(
        "Warning: message %lu: %s: code %s and %lu more map to no character, written as "
        "U+FFFD\n",
        message, place.c_str(), unmapped.first.c_str(), unmapped.count - 1);
}

// ISO-2022-JP over a Shift_JIS table: a kanji pair that has no Shift_JIS form would
// end the run in the decoder, so it is read here as U+FFFD; a pair of the rows
// 0x75-0x7E, which the JIS arithmetic puts on codes that no table maps, is read as
// CP50221 reads it, as the code ten rows further on, in the user-defined area
// F040-F4FC. The modes follow the decoder's own reading: every escape sequence three
// bytes, control bytes single in a kanji mode.
void TextDecoder::decodeJisPairs(std::string_view bytes, std::vector<Unit>& out) {
  JisMode mode = context_.decodeMode;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned b = byte(i);
    if (b == 0x1B) {
      if (i + 2 < bytes.size()) mode = escapeMode(byte(i + 1), byte(i + 2), mode);
      i += 3;
      continue;
    }
    const bool kanji = mode == JisMode::Jis1983 || mode == JisMode::Jis1978;
    if (!kanji || b < 0x20 || i + 1 >= bytes.size()) {
      ++i;
      continue;
    }
    const auto pair = static_cast<std::int32_t>(b << 8 | byte(i + 1));
    // Unless the table maps the arithmetic's code, as the plain conversion reads it.
    const bool userDefined = (b & 0x7F) >= 0x75 && (b & 0x7F) <= 0x7E && hasShiftJisForm(pair) &&
                             context_.inputTable->toUnicode(jisToShiftJis(pair)) == kUnmappedUnit;
    if (!hasShiftJisForm(pair) || userDefined) {
      decodeRun(bytes.substr(start, i - start), out);
      const Unit unit = hasShiftJisForm(pair)
                            ? context_.inputTable->toUnicode(jisToShiftJis(pair) + 0x500)
                            : kUnmappedUnit;
      if (unit == kUnmappedUnit) {
        noteUnmapped(hexCode(bytes.substr(i, 2)));
        out.push_back(kReplacementUnit);
      } else {
        out.push_back(unit);
      }
      start = i + 2;
    }
    i += 2;
  }
  if (start < bytes.size()) decodeRun(bytes.substr(start), out);
}

Detected detectCharset(std::string_view bytes, bool complete) {
  const Guess guess =
      guessEncoding({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, complete);
  return {selectionName(guess.encoding), guess.encoding == GuessedEncoding::Ascii, guess.fits,
          guessedName(guess.encoding)};
}

std::size_t completeCharacters(EncodingKind kind, std::string_view text, JisMode mode) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t n = text.size();
  switch (kind) {
    case EncodingKind::Utf16Be:
    case EncodingKind::Utf16Le:
      return n & ~std::size_t{1};
    case EncodingKind::Utf8: {
      // A byte below 0x80 or from 0xC0 up always begins a character.
      std::size_t i = n;
      while (i > 0 && n - i < 3 && (byte(i - 1) & 0xC0) == 0x80) --i;
      if (i == 0 || byte(i - 1) < 0xC0) return n;
      const unsigned lead = byte(i - 1);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      return n - (i - 1) < need ? i - 1 : n;
    }
    case EncodingKind::ShiftJis:
    case EncodingKind::EucJp:
    case EncodingKind::Iso2022Jp: {
      std::size_t i = 0;
      while (i < n) {
        const std::size_t length = characterAt(kind, text, i, mode).length;
        if (i + length > n) return i;
        i += length;
      }
      return n;
    }
    case EncodingKind::Mail:
    case EncodingKind::Xml:
    case EncodingKind::Automatic:
    case EncodingKind::Auto:
    case EncodingKind::Mime:
    case EncodingKind::Table:
      break;
  }
  return n;
}

namespace {
// Decoded bytes held before they are converted.
constexpr std::size_t kFlushBytes = 16 * 1024;
}  // namespace

void PartText::start(const Charset& charset) {
  charset_ = charset;
  pending_.clear();
  decided_ = false;
  decoder_.takeUnmapped();
  if (charset_.status == Charset::Status::Known) {
    decided_ = decoder_.select(charset_.name.c_str());
    if (!decided_) {
      warn("Warning: message %lu: charset %s selects no decoder, the part is read by AUTO\n",
           message_, shownText(charset_.name).c_str());
      charset_ = {};
    }
  }
}

void PartText::decide(bool final) {
  const Guess guess = guessEncoding(
      {reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()}, final);
  // Nothing decided yet, or decided on too few bytes after the deciding one: the ASCII
  // before it goes on as it is, and the rest waits for more.
  const std::size_t ascii = guess.encoding == GuessedEncoding::Ascii && guess.fits
                                ? pending_.size()
                                : guess.shortWindowAt;
  if (!final && ascii != Guess::kNoShortWindow) {
    units_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(ascii));
    for (Unit& u : units_) u &= 0xFF;
    output_.units(units_.data(), units_.size());
    units_.clear();
    pending_.erase(0, ascii);
    return;
  }
  if (!guess.fits)
    warn("Warning: message %lu: AUTO found no encoding that fits a part, and reads it as %s\n",
         message_, guessedName(guess.encoding));
  decoder_.select(selectionName(guess.encoding));
  decided_ = true;
}

namespace {
// Whether the bytes at i begin an escape sequence that the detector takes for
// ISO-2022-JP.
bool startsJisEscape(std::string_view text, std::size_t i) {
  static constexpr std::string_view kSequences[] = {"\x1b$@", "\x1b$B", "\x1b$(D", "\x1b$(Q",
                                                    "\x1b(J", "\x1b(I", "\x1b(B"};
  return std::any_of(std::begin(kSequences), std::end(kSequences),
                     [&](std::string_view s) { return text.substr(i).starts_with(s); });
}
}  // namespace

// AUTO reads ISO-2022-JP from the escape sequence that decided it, as the plain
// conversion does: the ASCII before it, stray ESC bytes included, goes on as it is.
void PartText::passAsciiBeforeEscape() {
  if (charset_.status == Charset::Status::Known || decoder_.kind() != EncodingKind::Iso2022Jp)
    return;
  std::size_t i = 0;
  while (i < pending_.size() && !startsJisEscape(pending_, i)) ++i;
  units_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
  for (Unit& u : units_) u &= 0xFF;
  output_.units(units_.data(), units_.size());
  units_.clear();
  pending_.erase(0, i);
}

void PartText::feed(std::string_view bytes) {
  pending_ += bytes;
  if (!decided_) {
    if (pending_.size() >= kGuessWindow) decide(false);
    if (decided_) passAsciiBeforeEscape();
    return;
  }
  if (pending_.size() >= kFlushBytes) flush(false);
}

void PartText::flush(bool final) {
  const std::size_t cut =
      final ? pending_.size() : completeCharacters(decoder_.kind(), pending_, decoder_.mode());
  if (cut == 0) return;
  decoder_.decode(std::string_view(pending_).substr(0, cut), units_);
  output_.units(units_.data(), units_.size());
  units_.clear();
  pending_.erase(0, cut);
}

void PartText::keepLine() {
  if (decided_) {
    flush(false);
  } else if (std::all_of(pending_.begin(), pending_.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != 0; })) {
    // Nothing decided yet, and ASCII so far: it goes on as it is, as decide sends it.
    // Not with a NUL byte, which may yet make the start of the text UTF-16: the
    // detector would then decide on the rest as if it were the start.
    units_.assign(pending_.begin(), pending_.end());
    output_.units(units_.data(), units_.size());
    units_.clear();
    pending_.clear();
  }
  if (pending_.empty() && output_.atLineStart()) output_.keepFromLine();
}

void PartText::finish() {
  if (!decided_) {
    decide(true);
    passAsciiBeforeEscape();
  }
  flush(true);
  output_.endUnits();
}
