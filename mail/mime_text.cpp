#include "mail/mime_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/fatal.h"
#include "codecs/jis_arithmetic.h"
#include "core/codec_dispatch.h"
#include "core/input_modes.h"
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

Charset CharsetResolver::resolve(std::string_view name) {
  for (const auto& [seen, charset] : recent_) {
    if (seen == name) return charset;
  }
  if (recent_.size() >= 32) recent_.clear();
  std::string copy(name);
  Charset charset = resolveUncached(copy);
  recent_.emplace_back(std::move(copy), charset);
  return charset;
}

bool TextDecoder::select(const char* name) {
  context_.selectInputEncoding(name);
  context_.decodeMode = JisMode::Ascii;
  context_.decodePending = 0;
  context_.jisUnits = nullptr;
  if (context_.inputKind == EncodingKind::Iso2022Jp &&
      context_.inputTable->family == EncodingKind::ShiftJis)
    context_.jisUnits = cp50221Units();
  context_.decodeRest = nullptr;
  fromMark_ = context_.inputByteOrderFromMark;
  return hasDecoder(context_.inputKind);
}

// ISO-2022-JP over a Shift_JIS table: a kanji pair that has no Shift_JIS form, which
// would end the run in the decoder, reads as U+FFFE (so as U+FFFD, an unmapped code);
// a pair of the rows 0x75-0x7E, which the JIS arithmetic puts on codes that no table
// maps, reads as CP50221 reads it, as the code ten rows further on, in the
// user-defined area F040-F4FC, unless the table maps the arithmetic's code.
const std::uint32_t* TextDecoder::cp50221Units() {
  if (cp50221Table_ == context_.inputTable) return cp50221Units_.data();
  const ConversionTable& table = *context_.inputTable;
  cp50221Units_.assign(std::size_t{1} << 14, kUnmappedUnit);
  for (int first = 0; first < 0x80; ++first) {
    for (int second = 0; second < 0x80; ++second) {
      const std::int32_t pair = first << 8 | second;
      if (!hasShiftJisForm(pair)) continue;
      std::uint32_t entry = table.toUnicode(jisToShiftJis(pair));
      if (isSequenceUnit(entry)) {
        entry = iso2022jp_detail::kJisLongValue;  // the decoder's, as for the table's units
      } else if (entry == kUnmappedUnit && first >= 0x75 && first <= 0x7E) {
        entry = table.toUnicode(jisToShiftJis(pair) + 0x500);
        if (isSequenceUnit(entry)) entry = kUnmappedUnit;
      }
      cp50221Units_[static_cast<std::size_t>(first << 7 | second)] = entry;
    }
  }
  cp50221Table_ = context_.inputTable;
  return cp50221Units_.data();
}

std::size_t TextDecoder::decode(std::string_view bytes, std::vector<Unit>& out, bool final) {
  std::size_t mark = 0;
  if (fromMark_ && !bytes.empty()) {
    if (!final && bytes.size() < 2) return 0;
    fromMark_ = false;
    mark = context_.takeByteOrderFromMark(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    bytes.remove_prefix(mark);
  }
  const JisMode mode = context_.decodeMode;
  const std::size_t first = out.size();
  context_.moreInputFollows = !final;
  context_.source.attachMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::array<Unit, 2048> units;
  for (;;) {
    const std::size_t n = context_.decodeUnits(units.data(), units.size(), 0);
    out.insert(out.end(), units.begin(), units.begin() + static_cast<std::ptrdiff_t>(n));
    // Fewer units than asked for, without the stop unit 0 last, is the end (or a
    // character that the end cuts).
    if (n < units.size() && (n == 0 || units[n - 1] != 0)) break;
  }
  const auto used = static_cast<std::size_t>(context_.source.position);
  const auto unmapped =
      std::find(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), kUnmappedUnit);
  if (unmapped == out.end()) return mark + used;
  if (unmapped_.count == 0)
    unmapped_.first = codeOfUnit(bytes.substr(0, used), mode,
                                 static_cast<std::size_t>(unmapped - out.begin()) - first);
  for (auto it = unmapped; it != out.end(); ++it) {
    if (*it != kUnmappedUnit) continue;
    *it = kReplacementUnit;
    ++unmapped_.count;
  }
  return mark + used;
}

TextDecoder::Unmapped TextDecoder::takeUnmapped() { return std::exchange(unmapped_, {}); }

namespace {
// Hears nothing: the warnings of a text decoded again were heard the first time.
class Deaf final : public yomel::WarningListener {
 public:
  void heard(const yomel::Warning&) override {}
  void told(const char*) override {}
};
}  // namespace

std::string TextDecoder::codeOfUnit(std::string_view bytes, JisMode mode, std::size_t index) {
  const EncodingKind kind = context_.inputKind;
  if (kind != EncodingKind::ShiftJis && kind != EncodingKind::EucJp &&
      kind != EncodingKind::Iso2022Jp)
    return "U+FFFE";  // a noncharacter in Unicode input
  // The bytes decoded again from the mode they began in, a step at a time: the unit's
  // character is what its step read after the escape sequences before it.
  Deaf deaf;
  yomel::WarningListener* listener = std::exchange(yomel::warningListener(), &deaf);
  const JisMode after = context_.decodeMode;
  const Unit pending = std::exchange(context_.decodePending, 0);
  const Unit* rest = std::exchange(context_.decodeRest, nullptr);
  context_.decodeMode = mode;
  context_.source.attachMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::string code = "U+FFFE";
  withCodecKind(kind, [&]<EncodingKind Kind>() {
    // The bytes of the last step that read any: a value of several units gives the
    // later ones without reading.
    const std::uint8_t* begin = context_.source.cursor();
    const std::uint8_t* end = begin;
    for (std::size_t units = 0;; ++units) {
      const std::uint8_t* at = context_.source.cursor();
      Unit unit = 0;
      if (decodeWithContext<Kind>(context_, unit) == Decoded::End) return;
      if (context_.source.cursor() != at) {
        begin = at;
        end = context_.source.cursor();
      }
      if (units != index) continue;
      while (end - begin >= 3 && begin[0] == kEscape) begin += 3;
      code = hexCode({reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)});
      return;
    }
  });
  context_.decodeMode = after;
  context_.decodePending = pending;
  context_.decodeRest = rest;
  yomel::warningListener() = listener;
  return code;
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

Detected detectCharset(std::string_view bytes, bool complete) {
  const TextGuess guess = inputModes().guess(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, complete);
  return {guess.selection, guess.ascii, guess.fits, guess.shown};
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
  const TextGuess guess = inputModes().guess(
      {reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()}, final);
  // Nothing decided yet, or decided on too few bytes after the deciding one: the ASCII
  // before it goes on as it is, and the rest waits for more.
  const std::size_t ascii = guess.ascii && guess.fits ? pending_.size() : guess.shortWindowAt;
  if (!final && ascii != TextGuess::kNoShortWindow) {
    units_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(ascii));
    for (Unit& u : units_) u &= 0xFF;
    output_.units(units_.data(), units_.size());
    units_.clear();
    pending_.erase(0, ascii);
    return;
  }
  if (!guess.fits)
    warn("Warning: message %lu: AUTO found no encoding that fits a part, and reads it as %s\n",
         message_, guess.shown);
  decoder_.select(guess.selection);
  decided_ = true;
  decidedAt_ = guess.decidedAt;
}

// AUTO reads ISO-2022-JP from the escape sequence that decided it, as the plain
// conversion does: the ASCII before it, stray ESC bytes included, goes on as it is.
void PartText::passAsciiBeforeEscape() {
  if (charset_.status == Charset::Status::Known || decoder_.kind() != EncodingKind::Iso2022Jp)
    return;
  const std::size_t i = std::min(decidedAt_, pending_.size());
  units_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
  for (Unit& u : units_) u &= 0xFF;
  output_.units(units_.data(), units_.size());
  units_.clear();
  pending_.erase(0, i);
}

void PartText::feed(std::string_view bytes) {
  pending_ += bytes;
  if (!decided_) {
    if (pending_.size() >= inputModes().guessWindow) decide(false);
    if (decided_) passAsciiBeforeEscape();
    return;
  }
  if (pending_.size() >= kFlushBytes) flush(false);
}

void PartText::flush(bool final) {
  // Decoded up to a character that the end of the bytes cuts, which waits for the rest.
  const std::size_t used = decoder_.decode(pending_, units_, final);
  if (used == 0) return;
  output_.units(units_.data(), units_.size());
  units_.clear();
  pending_.erase(0, used);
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
