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

namespace {

bool hasDecoder(EncodingKind kind) {
  return withCodecKind(kind, []<EncodingKind>() {});
}

Charset known(std::string name) { return {Charset::Status::Known, std::move(name)}; }

Charset resolveUncached(const std::string& name) {
  if (name.empty()) return {};
  if (name.size() > kMaxEncodingName) return {Charset::Status::Unknown, ""};
  if (platform::equalsIgnoreCase(name.c_str(), "us-ascii") ||
      platform::equalsIgnoreCase(name.c_str(), "ascii"))
    return known("UTF-8");
  if (!isPlainNameFromInput(name.data(), name.size())) return {Charset::Status::Refused, ""};
  // The two names whose rule is their mark: no definition file needed.
  if (platform::equalsIgnoreCase(name.c_str(), "UTF-16") ||
      platform::equalsIgnoreCase(name.c_str(), "UTF-8-BOM"))
    return known(name);
  char canonical[kMaxEncodingName + 1];
  canonicalEncodingName(name.c_str(), canonical, sizeof canonical);
  const EncodingKind kind = classifyEncodingName(canonical);
  if (kind == EncodingKind::Utf8 || kind == EncodingKind::Utf16Be || kind == EncodingKind::Utf16Le)
    return known(name);
  // A definition file: one of its own name, or one that AUTO and MIME give way to.
  const bool file = definitionFileExists(canonical);
  if (kind == EncodingKind::Auto) return file ? known(name) : Charset{};
  if ((kind == EncodingKind::Table || kind == EncodingKind::Mime) && file) return known(name);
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

void TextDecoder::decodeRun(std::string_view bytes, std::vector<Unit>& out) {
  context_.source.attachMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::array<Unit, 2048> units;
  for (;;) {
    const std::size_t n = context_.decodeUnits(units.data(), units.size(), 0);
    out.insert(out.end(), units.begin(), units.begin() + static_cast<std::ptrdiff_t>(n));
    // Fewer units than asked for, without the stop unit 0 last, is the end.
    if (n < units.size() && (n == 0 || units[n - 1] != 0)) break;
  }
}

// ISO-2022-JP over a Shift_JIS table: a kanji pair that has no Shift_JIS form would
// end the run in the decoder, so it is read here as U+FFFD. The modes follow the
// decoder's own reading: every escape sequence three bytes, control bytes single in
// a kanji mode.
void TextDecoder::decodeJisPairs(std::string_view bytes, std::vector<Unit>& out) {
  JisMode mode = context_.decodeMode;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned b = byte(i);
    if (b == 0x1B) {
      if (i + 2 < bytes.size()) {
        const unsigned c1 = byte(i + 1);
        const unsigned c2 = byte(i + 2);
        if (c1 == '(' && c2 == 'B') mode = JisMode::Ascii;
        if (c1 == '(' && c2 == 'J') mode = JisMode::JisRoman;
        if (c1 == '(' && c2 == 'I') mode = JisMode::Katakana;
        if (c1 == '$' && c2 == '@') mode = JisMode::Jis1978;
        if (c1 == '$' && c2 == 'B') mode = JisMode::Jis1983;
      }
      i += 3;
      continue;
    }
    const bool kanji = mode == JisMode::Jis1983 || mode == JisMode::Jis1978;
    if (!kanji || b < 0x20 || i + 1 >= bytes.size()) {
      ++i;
      continue;
    }
    if (!hasShiftJisForm(static_cast<std::int32_t>(b << 8 | byte(i + 1)))) {
      decodeRun(bytes.substr(start, i - start), out);
      out.push_back(0xFFFD);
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

std::size_t completeCharacters(EncodingKind kind, std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t n = text.size();
  switch (kind) {
    case EncodingKind::Utf16Be:
    case EncodingKind::Utf16Le:
      return n & ~std::size_t{1};
    case EncodingKind::Utf8: {
      std::size_t i = n;
      while (i > 0 && n - i < 3 && (byte(i - 1) & 0xC0) == 0x80) --i;
      if (i == 0 || byte(i - 1) < 0xC0) return n;
      const unsigned lead = byte(i - 1);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      return n - (i - 1) < need ? i - 1 : n;
    }
    case EncodingKind::ShiftJis:
    case EncodingKind::EucJp: {
      std::size_t i = 0;
      while (i < n) {
        const unsigned b = byte(i);
        std::size_t length = 1;
        if (kind == EncodingKind::ShiftJis) {
          if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) length = 2;
        } else if (b == 0x8F) {
          length = 3;
        } else if (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) {
          length = 2;
        }
        if (i + length > n) return i;
        i += length;
      }
      return n;
    }
    case EncodingKind::Iso2022Jp: {
      // After a control byte, or before an escape sequence, no character is open.
      for (std::size_t i = n; i > 0; --i) {
        const unsigned b = byte(i - 1);
        if (b == 0x1B) return i - 1;
        if (b < 0x21) return i;
      }
      return 0;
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
// Decoded bytes held before they are converted, and the most held while no character
// boundary can be found.
constexpr std::size_t kFlushBytes = 16 * 1024;
constexpr std::size_t kMaxPending = 256 * 1024;
}  // namespace

void PartText::start(const Charset& charset) {
  charset_ = charset;
  pending_.clear();
  decided_ = false;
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

void PartText::feed(std::string_view bytes) {
  pending_ += bytes;
  if (!decided_) {
    if (pending_.size() >= kGuessWindow) decide(false);
    return;
  }
  if (pending_.size() >= kFlushBytes) flush(false);
}

void PartText::flush(bool final) {
  std::size_t cut = final ? pending_.size() : completeCharacters(decoder_.kind(), pending_);
  if (cut == 0 && pending_.size() > kMaxPending) cut = pending_.size();
  if (cut == 0) return;
  decoder_.decode(std::string_view(pending_).substr(0, cut), units_);
  output_.units(units_.data(), units_.size());
  units_.clear();
  pending_.erase(0, cut);
}

void PartText::finish() {
  if (!decided_) decide(true);
  flush(true);
  output_.endUnits();
}
