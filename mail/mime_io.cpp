/*
 * Moves raw input and converted text through a mail conversion: input is cut into line pieces, and
 * output leaves either as bytes or as units for the encoder. A driver peeks at a piece, decides
 * who handles it, then takes it; until then each peek shows the same piece. Converted text passes
 * a line watcher that holds back just enough units to decide on a '>' before handing them to the
 * output, where both routes update one count of trailing line ends. A run of units must be ended
 * before raw bytes follow, or held units would come out after them.
 */
#include "mail/mime_io.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/stdout_stream.h"
#include "core/conversion_context.h"
#include "tables/conversion_table.h"

std::string_view LinePiece::lineEnd() const {
  const std::string_view b(bytes);
  if (b.ends_with("\r\n")) return b.substr(b.size() - 2);
  if (b.ends_with('\n')) return b.substr(b.size() - 1);
  return {};
}

std::string_view LinePiece::text() const {
  return std::string_view(bytes).substr(0, bytes.size() - lineEnd().size());
}

// With max 4, "abcdef\n" comes as "abcd" (starts its line, does not end it) and then "ef\n" (the
// reverse). max must be above zero: an empty piece is taken for the end of the input, and that
// state is final.
bool LineReader::peek(std::size_t max) {
  if (held_) return true;
  if (ended_) return false;
  piece_.bytes.clear();
  piece_.startsLine = nextStartsLine_;
  for (;;) {
    const std::uint8_t* p = source_.cursor();
    const std::uint8_t* end = source_.blockEnd();
    if (p == end) {
      // The block is used up: a negative peekByte is the end of the input, otherwise cursor and
      // block end are read afresh.
      if (source_.peekByte() < 0) break;
      continue;
    }
    const std::size_t room = max - piece_.bytes.size();
    const std::size_t available = std::min(static_cast<std::size_t>(end - p), room);
    const void* lf = std::memchr(p, '\n', available);
    const std::size_t take =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - p) + 1
                      : available;
    piece_.bytes.append(reinterpret_cast<const char*>(p), take);
    source_.advanceTo(p + take);
    if (lf != nullptr) {
      piece_.endsLine = true;
      break;
    }
    if (piece_.bytes.size() == max) {
      piece_.endsLine = false;
      break;
    }
  }
  if (piece_.bytes.empty()) {
    ended_ = true;
    return false;
  }
  if (!piece_.endsLine && piece_.bytes.size() < max) piece_.endsLine = true;  // the input's end
  nextStartsLine_ = piece_.endsLine;
  // Only the first piece of a line moves the blank-line state, so later pieces of a long line
  // leave the answer as it was.
  if (piece_.startsLine) {
    afterBlank_ = lastWasBlank_;
    lastWasBlank_ = piece_.isBlank();
  }
  held_ = true;
  return true;
}

// Scans back over line ends until it meets text or has counted two. Only when the whole run is
// line ends (i reaches 0) does the earlier count still matter: after "x\n", a run of "\r\n" gives
// 1 + 1 = 2.
template <class T>
void MimeOutput::noteEnd(const T* data, std::size_t n) {
  int ends = 0;
  std::size_t i = n;
  while (i > 0 && ends < 2) {
    const T c = data[--i];
    if (c == '\n') {
      ++ends;
    } else if (c != '\r') {
      trailing_ = ends;
      return;
    }
  }
  trailing_ = std::min(2, trailing_ * (i == 0 ? 1 : 0) + ends);
}

void MimeOutput::raw(std::string_view bytes) {
  if (bytes.empty()) return;
  // This branch returns before the noteEnd below because units() already counts the line ends;
  // counting here too would double them.
  if (context_.outputKind == EncodingKind::Utf16Be ||
      context_.outputKind == EncodingKind::Utf16Le) {
    // UTF-16 output stays UTF-16 throughout: each byte is the unit of its value.
    Unit wide[1024];
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), std::size(wide));
      // The cast through unsigned char keeps byte 0xE9 as unit 0x00E9 where char is signed.
      for (std::size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(bytes[i]);
      units(wide, n);
      bytes.remove_prefix(n);
    }
    return;
  }
  noteEnd(bytes.data(), bytes.size());
  ByteSink& sink = context_.sink;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  if (sink.toMemory) {
    while (sink.capacity - sink.length < n) sink.grow();
    std::memcpy(sink.block() + sink.length, p, n);
    sink.length += n;
    return;
  }
  StdoutStream& out = sink.stream();
  while (n > 0) {
    const auto room = static_cast<std::size_t>(out.end() - out.cursor());
    if (room == 0) {
      out.flush();
      continue;
    }
    const std::size_t k = std::min(room, n);
    std::memcpy(out.cursor(), p, k);
    out.setCursor(out.cursor() + k);
    p += k;
    n -= k;
  }
}

void MimeOutput::units(const Unit* units, std::size_t n) {
  if (n == 0) return;
  noteEnd(units, n);
  context_.encodeUnits(units, n);
}

void MimeOutput::endUnits() { context_.finishOutput(); }

TextLines::TextLines(MimeOutput& output)
    : output_(output),
      unicodeOutput_(output.context().outputKind == EncodingKind::Utf8 ||
                     output.context().outputKind == EncodingKind::Utf16Be ||
                     output.context().outputKind == EncodingKind::Utf16Le) {}

// Resets the line state, so keepFromLine() has to come after this call, and again for each further
// line, since every line end clears it.
void TextLines::escapeLinesStarting(const std::vector<std::string>& starts) {
  starts_ = &starts;
  held_.clear();
  atLineStart_ = true;
  keepFrom_ = false;
  lineHasText_ = false;
  afterBlankLine_ = true;
  afterCr_ = false;
  atTextStart_ = true;
  // The units other than CR and LF that the output's table writes as one of them,
  // worked out once.
  if (unicodeOutput_ || otherLineEndsKnown_) return;
  otherLineEndsKnown_ = true;
  for (std::uint32_t u = 0; u < 0x10000; ++u) {
    const unsigned b = narrow(static_cast<Unit>(u));
    if ((b == '\n' || b == '\r') && u != b) otherLineEnds_.push_back(static_cast<Unit>(u));
  }
}

// 0x80 stands for "no ASCII byte", so such a unit cannot pass for a line end or for an ASCII
// character of a start.
unsigned TextLines::narrow(Unit unit) const {
  if (unicodeOutput_) return unit < 0x80 ? unit : 0x80u;
  // A table may write another unit as an ASCII byte (U+00A5 as 0x5C), and an ASCII
  // unit as another byte.
  const std::int32_t code = output_.context().outputTable->fromUnicode(unit);
  return code >= 0 && code < 0x80 ? static_cast<unsigned>(code) : 0x80u;
}

bool TextLines::endsLine(Unit unit) const {
  if (otherLineEnds_.empty()) return unit == '\n' || unit == '\r';
  const unsigned b = narrow(unit);
  return b == '\n' || b == '\r';
}

void TextLines::release(bool escape) {
  if (escape) out_.push_back('>');
  out_.insert(out_.end(), held_.begin(), held_.end());
  held_.clear();
}

// One unit at the start of a line: held while the line may still begin one of starts_.
void TextLines::takeAtLineStart(Unit u) {
  const std::vector<std::string>& starts = *starts_;
  const unsigned b = narrow(u);
  if (atLineStart_) {
    atLineStart_ = false;
    // Most lines begin with none of the starts: nothing held.
    if (std::none_of(starts.begin(), starts.end(),
                     [&](const std::string& start) { return start[0] == static_cast<char>(b); })) {
      out_.push_back(u);
      return;
    }
    alive_.assign(starts.size(), true);
  }
  held_.push_back(u);
  const std::size_t k = held_.size();
  bool prefix = false;
  bool whole = false;
  // Each start drops out at its first mismatch. For "From ", the units "Fra" are held up to 'a',
  // which fails against 'o', and go out unchanged; a full "From " goes out as ">From ".
  for (std::size_t s = 0; s < starts.size(); ++s) {
    const std::string& start = starts[s];
    if (!alive_[s]) continue;
    if (start.size() < k || static_cast<unsigned char>(start[k - 1]) != b) {
      alive_[s] = false;
      continue;
    }
    prefix = true;
    // A "From " that may stay still counts as a prefix, so its five units remain held until the
    // next unit outgrows the start and releases them without '>'.
    if (start.size() == k && !(keepFrom_ && !afterBlankLine_ && start == "From ")) whole = true;
  }
  if (whole || !prefix) release(whole);
}

void TextLines::units(const Unit* units, std::size_t n) {
  if (atTextStart_ && n > 0) {
    atTextStart_ = false;
    if (units[0] == 0xFEFF) {
      ++units;
      --n;
    }
  }
  if (starts_ == nullptr || starts_->empty()) {
    output_.units(units, n);
    return;
  }
  out_.clear();
  std::size_t i = 0;
  // Each pass takes one unit while a line's start is undecided, otherwise the rest of the line
  // through its end. held_ outlives the call, so a start split between two calls is still
  // recognised.
  while (i < n) {
    std::size_t end = i + 1;
    if (atLineStart_ || !held_.empty()) {
      takeAtLineStart(units[i]);
    } else if (otherLineEnds_.empty()) {  // the rest of the line at once
      while (end < n &&
             (units[end - 1] > '\r' || (units[end - 1] != '\n' && units[end - 1] != '\r')))
        ++end;
      out_.insert(out_.end(), units + i, units + end);
    } else {
      while (end < n && !endsLine(units[end - 1])) ++end;
      out_.insert(out_.end(), units + i, units + end);
    }
    const Unit last = units[end - 1];
    if (endsLine(last)) {
      if (!held_.empty()) release(false);
      // CR LF is one line end: the LF after a CR ends no line of its own.
      const bool lf = narrow(last) == '\n';
      // In "\r\n" the CR has already settled whether the line was blank. Judging the LF as well
      // would see an empty line and make "a\r\n" look like text followed by a blank line.
      if (!(lf && afterCr_ && end - i == 1)) {
        afterBlankLine_ = !lineHasText_ && end - i == 1;
        if (end - i > 1) afterBlankLine_ = false;
      }
      afterCr_ = narrow(last) == '\r';
      lineHasText_ = false;
      atLineStart_ = true;
      keepFrom_ = false;
    } else {
      lineHasText_ = true;
      afterCr_ = false;
    }
    i = end;
  }
  output_.units(out_.data(), out_.size());
}

// Units still held, such as a final "Fro", can no longer complete a start, so they are written
// without '>' before the encoder is finished.
void TextLines::endUnits() {
  out_.clear();
  release(false);
  output_.units(out_.data(), out_.size());
  output_.endUnits();
}
