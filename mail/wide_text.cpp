#include "mail/wide_text.h"

#include <algorithm>

namespace {

std::size_t lengthOf(const Unit* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The units before the first 0 among the first n at text.
std::size_t lengthWithin(const Unit* text, std::size_t n) {
  return static_cast<std::size_t>(std::find(text, text + n, Unit{0}) - text);
}

}  // namespace

void WideText::assign(const Unit* text) { assignPrefix(text, lengthOf(text)); }

void WideText::assignPrefix(const Unit* text, std::size_t n) {
  const std::size_t m = lengthWithin(text, n);
  if (text >= units_.data() && text < units_.data() + units_.size()) {
    // Built aside, so that the source may even be this text's own units.
    std::vector<Unit> fresh(text, text + m);
    fresh.push_back(0);
    units_.swap(fresh);
    return;
  }
  units_.assign(text, text + m);  // keeps the storage it has
  units_.push_back(0);
}

void WideText::append(const Unit* text) { appendPrefix(text, lengthOf(text)); }

void WideText::appendPrefix(const Unit* text, std::size_t n) {
  const std::size_t m = lengthWithin(text, n);
  if (m == 0) return;
  if (text >= units_.data() && text < units_.data() + units_.size()) {
    std::vector<Unit> copy(text, text + m);  // appending a part of itself
    appendPrefix(copy.data(), m);
    return;
  }
  units_.pop_back();
  units_.insert(units_.end(), text, text + m);
  units_.push_back(0);
}

void WideText::clear() {
  units_.clear();
  units_.push_back(0);
}

bool WideText::equalsAscii(const char* text) const {
  std::size_t i = 0;
  for (; text[i] != '\0'; ++i) {
    if (i >= length() || units_[i] != static_cast<unsigned char>(text[i])) return false;
  }
  return i == length();
}

std::vector<Unit> wideFromAscii(const char* text) {
  std::vector<Unit> units;
  for (; *text != '\0'; ++text) units.push_back(static_cast<unsigned char>(*text));
  units.push_back(0);
  return units;
}

std::optional<std::size_t> findWide(const Unit* haystack, const Unit* pattern) {
  if (pattern[0] == 0) return 0;
  for (std::size_t start = 0; haystack[start] != 0; ++start) {
    std::size_t k = 0;
    while (pattern[k] != 0 && haystack[start + k] == pattern[k]) ++k;
    if (pattern[k] == 0) return start;
    // The haystack ended inside the pattern: no later start can match either.
    if (haystack[start + k] == 0) return std::nullopt;
  }
  return std::nullopt;
}

std::string narrowForMessage(const Unit* text, std::size_t length) {
  std::string bytes(length, '?');
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < 0x80) bytes[i] = static_cast<char>(text[i]);
  }
  return bytes;
}

void WideText::appendUtf16Le(const std::uint8_t* bytes, std::size_t n) {
  // Grown geometrically, as every other append, so that a text built of many appends
  // costs linear time.
  if (units_.capacity() < units_.size() + n)
    units_.reserve(std::max(units_.size() + n, 2 * units_.capacity()));
  units_.pop_back();
  for (std::size_t i = 0; i < n; ++i) {
    const auto unit = static_cast<Unit>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (unit == 0) break;
    units_.push_back(unit);
  }
  units_.push_back(0);
}

void WideText::appendUnits(const Unit* units, std::size_t n) {
  const Unit* const end = units + n;
  if (std::find(units, end, Unit{0}) == end) {  // the usual case: one copy
    units_.insert(units_.end() - 1, units, end);
    return;
  }
  const std::size_t start = units_.size() - 1;
  units_.resize(start + n + 1);
  Unit* out = units_.data() + start;
  for (std::size_t i = 0; i < n; ++i) {
    *out = units[i];
    out += units[i] != 0;
  }
  *out = 0;
  units_.resize(static_cast<std::size_t>(out - units_.data()) + 1);
}
