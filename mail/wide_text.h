// An owned, NUL-terminated text of UTF-16 code units, in which the mail driver holds
// lines, header fields and the pieces of encoded words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/encoding_kind.h"

// The text is the run of units before the first 0 unit: a 0 can never be part of it,
// so appendUnit(0) changes nothing. Appends grow the storage geometrically, so a text
// built unit by unit costs amortised constant time per unit.
class WideText {
 public:
  WideText() : units_(1, 0) {}
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  // A moved-from text is the empty text.
  WideText(WideText&& other) noexcept : WideText() { swap(other); }
  WideText& operator=(WideText&& other) noexcept {
    swap(other);
    other.clear();
    return *this;
  }

  // Exchanges the texts (and their storage) of the two.
  void swap(WideText& other) noexcept { units_.swap(other.units_); }

  // Replaces the text by a copy of the NUL-terminated text.
  void assign(const Unit* text);
  // Replaces the text by the first n units at text; a 0 among them ends the text.
  void assignPrefix(const Unit* text, std::size_t n);
  // Appends the NUL-terminated text.
  void append(const Unit* text);
  // Appends the first n units at text; a 0 among them ends what is appended.
  void appendPrefix(const Unit* text, std::size_t n);
  // Appends one unit; the unit 0 is dropped.
  void appendUnit(Unit unit) {
    if (unit == 0) return;
    units_.back() = unit;
    units_.push_back(0);
  }
  // Appends n units, dropping every unit 0 among them.
  void appendUnits(const Unit* units, std::size_t n);
  // The same for n units stored as UTF-16LE bytes; a 0 among them ends what is
  // appended.
  void appendUtf16Le(const std::uint8_t* bytes, std::size_t n);
  // Back to the empty text.
  void clear();

  // The units of the text followed by a 0 unit.
  const Unit* units() const { return units_.data(); }
  std::size_t length() const { return units_.size() - 1; }
  bool empty() const { return units_.size() == 1; }
  Unit operator[](std::size_t i) const { return units_[i]; }

  // Whether the text equals the ASCII text.
  bool equalsAscii(const char* text) const;

 private:
  std::vector<Unit> units_;  // the text and its terminating 0; never empty
};

// A text of ASCII characters as units, NUL-terminated (for patterns and tests).
std::vector<Unit> wideFromAscii(const char* text);

// The position in the NUL-terminated haystack of the first occurrence of the
// non-empty NUL-terminated pattern, compared unit by unit and exactly. The haystack
// is read only as far as the match, so searching from successive positions of one
// long text stays linear in the text.
std::optional<std::size_t> findWide(const Unit* haystack, const Unit* pattern);

// The text as bytes for a message: ASCII units as they are, every other unit as '?'.
std::string narrowForMessage(const Unit* text, std::size_t length);
inline std::string narrowForMessage(const WideText& text) {
  return narrowForMessage(text.units(), text.length());
}
