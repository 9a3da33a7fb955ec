#include "mail/mime_io.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/stdout_stream.h"
#include "core/conversion_context.h"

std::string_view LinePiece::lineEnd() const {
  const std::string_view b(bytes);
  if (b.ends_with("\r\n")) return b.substr(b.size() - 2);
  if (b.ends_with('\n')) return b.substr(b.size() - 1);
  return {};
}

std::string_view LinePiece::text() const {
  return std::string_view(bytes).substr(0, bytes.size() - lineEnd().size());
}

bool LineReader::peek(std::size_t max) {
  if (held_) return true;
  if (ended_) return false;
  piece_.bytes.clear();
  piece_.startsLine = nextStartsLine_;
  for (;;) {
    const std::uint8_t* p = source_.cursor();
    const std::uint8_t* end = source_.blockEnd();
    if (p == end) {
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
  if (piece_.startsLine) {
    afterBlank_ = lastWasBlank_;
    lastWasBlank_ = piece_.isBlank();
  }
  held_ = true;
  return true;
}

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
  if (context_.outputKind == EncodingKind::Utf16Be ||
      context_.outputKind == EncodingKind::Utf16Le) {
    // UTF-16 output stays UTF-16 throughout: each byte is the unit of its value.
    Unit wide[1024];
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), std::size(wide));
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
  StdoutStream& out = standardOutput();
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
