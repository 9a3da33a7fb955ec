#include "codecs/long_input_tables.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>

#include "base/byte_cursor.h"
#include "base/zeroed_array.h"
#include "codecs/euc_jp.h"
#include "codecs/iso2022jp.h"
#include "codecs/jis_arithmetic.h"
#include "codecs/jis_mode.h"
#include "codecs/shift_jis.h"
#include "codecs/utf8_table.h"
#include "codecs/utf8_unit.h"

namespace {
using Derived = ConversionTable::Derived;
constexpr int kEntries = ConversionTable::kEntries;

constexpr auto kHeldJisCodes = [] {
  std::array<std::uint16_t, kEntries> codes{};
  codes.fill(kJisLongValueStart);
  return codes;
}();
}  // namespace

const std::uint16_t* heldJisCodes() { return kHeldJisCodes.data(); }

void buildJisUnits(const ConversionTable& table) {
  if (table.derived(Derived::JisUnits) != nullptr) return;
  auto* units = allocateZeroedArray<std::uint32_t>(0x4000);
  for (int first = 0; first < 0x80; ++first) {
    for (int second = 0; second < 0x80; ++second) {
      const std::int32_t pair = first << 8 | second;
      std::uint32_t entry = 0;
      if (table.family == Codec::ShiftJis) {
        if (!hasShiftJisForm(pair))
          entry = iso2022jp_detail::kJisNoShiftJisForm;
        else
          entry = table.toUnicode(jisToShiftJis(pair));
      } else {
        entry = table.toUnicode(pair | 0x8080);
      }
      if (isSequenceUnit(entry)) entry = iso2022jp_detail::kJisLongValue;  // the decoder's
      if (entry == kUnmappedUnit) entry = iso2022jp_detail::kJisUnmapped;  // counted there
      units[static_cast<std::size_t>(first << 7 | second)] = entry;
    }
  }
  table.keepDerived(Derived::JisUnits, units);
}

void buildPackedBytes(const ConversionTable& table) {
  if (table.derived(Derived::PackedBytes) != nullptr || !kPackedBytes) return;
  auto* packed = allocateZeroedArray<std::uint32_t>(kEntries);
  const bool eucJp = table.family == Codec::EucJp;
  // The bytes that encodeTableCode writes for the family, worked out straight from the
  // codes: this runs at the start of every long conversion to a table encoding.
  const std::uint32_t* codes = table.view().from;  // code + 1, 0 for none
  for (int unit = 0; unit < kEntries; ++unit) {
    const auto code = static_cast<std::int32_t>(codes[unit] - 1);
    // Units the encoder refuses keep 0 and take its own path, with its warning.
    if (code < 0 || (eucJp && code >= 0x80 && code <= 0xFF)) continue;
    const auto c = static_cast<std::uint32_t>(code);
    const std::uint32_t low = c & 0xFFu;
    const std::uint32_t middle = c >> 8 & 0xFFu;
    if (c < (eucJp ? 0x80u : 0x100u))
      packed[unit] = c | 1u << 24;
    else if (!eucJp || c < 0x10000u)
      packed[unit] = middle | low << 8 | 2u << 24;
    else
      packed[unit] = (c >> 16 & 0xFFu) | middle << 8 | low << 16 | 3u << 24;
  }
  table.keepDerived(Derived::PackedBytes, packed);
}

void buildUtf8Bytes(const ConversionTable& table) {
  if (table.derived(Derived::Utf8Bytes) != nullptr || !kPackedBytes) return;
  // Only the codes that the direct loops look up are worked out (and their pages of
  // the array touched): the single bytes, and every byte after a lead byte (after any
  // byte from 0x80 up for EUC-JP). A table that reads one of them as a surrogate gets
  // none: the UTF-8 encoder pairs surrogates, which one lookup per code cannot.
  auto* bytes = allocateZeroedArray<std::uint32_t>(kEntries);
  const Unit* low = table.view().low;
  const bool shiftJis = table.family == Codec::ShiftJis;
  unsigned surrogates = 0;
  const auto fill = [&](int from, int to) {
    for (int code = from; code < to; ++code) {
      const unsigned unit = low[code] ^ kUnmappedUnit;
      surrogates |= static_cast<unsigned>(isSurrogate(unit));
      // An unmapped code keeps 0: the direct loops leave it to the decoder, which counts it.
      if (unit != kUnmappedUnit) bytes[code] = packedUtf8Unit(unit);
    }
  };
  fill(0, 0x100);
  for (int lead = 0x80; lead < 0x100; ++lead) {
    if (shiftJis ? platform::isShiftJisLeadByte(lead) : lead != 0x8F)
      fill(lead << 8, (lead + 1) << 8);
  }
  if (surrogates != 0) {
    std::free(bytes);
    return;
  }
  table.keepDerived(Derived::Utf8Bytes, bytes);
}

void buildJisUtf8Bytes(const ConversionTable& table) {
  const std::uint32_t* unitBytes = utf8PackedTable();
  if (table.derived(Derived::JisUtf8Bytes) != nullptr || unitBytes == nullptr) return;
  buildJisUnits(table);
  const auto* units = static_cast<const std::uint32_t*>(table.derived(Derived::JisUnits));
  // (built above, so never null)
  auto* bytes = allocateZeroedArray<std::uint32_t>(0x4000);
  for (int pair = 0; pair < 0x4000; ++pair) {
    const std::uint32_t unit = units[static_cast<std::size_t>(pair)];
    if (unit <= 0xFFFF && !isSurrogate(unit)) bytes[pair] = unitBytes[unit];  // else the decoder
  }
  table.keepDerived(Derived::JisUtf8Bytes, bytes);
}

namespace {
const std::uint16_t* buildJisCodes(const ConversionTable& table) {
  auto* codes = allocateZeroedArray<std::uint16_t>(kEntries);
  const bool shiftJis = table.family == Codec::ShiftJis;
  // The units that a line names, from U+0080 up, found through the table's bitmap of
  // them: the others have no code and keep 0.
  const auto& named = table.namedUnits();
  bool lacking = false;
  for (std::size_t word = 2; word < named.size(); ++word) {
    for (std::uint64_t bits = named[word]; bits != 0; bits &= bits - 1) {
      const auto unit =
          static_cast<Unit>(word * 64 + static_cast<unsigned>(std::countr_zero(bits)));
      const std::int32_t code = table.fromUnicode(unit);
      const std::uint16_t jis = code == kBeginsSequence ? kJisLongValueStart
                                : code < 0x80           ? static_cast<std::uint16_t>(0x8000 | code)
                                                        : jisPairOfCode(code, shiftJis);
      codes[unit] = jis;
      lacking |= jis == 0;
    }
  }
  // An ASCII unit that begins a value beyond one unit (a keycap: '#' then U+20E3) takes
  // the encoder's rare path too; every other one is written as ASCII.
  for (Unit unit = 0; unit < 0x80; ++unit)
    if (table.fromUnicode(unit) == kBeginsSequence) codes[unit] = kJisLongValueStart;
  // A unit whose own code has no form takes the first other code that decodes to it
  // and has one. The loader keeps no order of the lines, so "first" is by ascending
  // code: for every definition file of the repository that is the same code as the
  // first in the file's order (the IBM extensions of CP932, 0xFA40-0xFC4B, take the
  // NEC-selected codes 0xED40-0xEEFC). Only codes of rows 1-94 have a pair.
  const int firstCode = shiftJis ? 0x8140 : 0xA1A1;
  const int lastCode = shiftJis ? 0xEFFC : 0xFEFE;
  for (int code = firstCode; lacking && code <= lastCode; ++code) {
    if (!table.mapsCode(static_cast<std::uint16_t>(code))) continue;  // not in the file
    const Unit unit = table.lowUnit(static_cast<std::uint16_t>(code));
    if (unit < 0x80 || codes[unit] != 0 || isSequenceUnit(unit)) continue;
    codes[unit] = jisPairOfCode(code, shiftJis);
  }
  return static_cast<const std::uint16_t*>(table.keepDerived(Derived::JisCodes, codes));
}
}  // namespace

const std::uint16_t* jisCodes(const ConversionTable& table) {
  // ISO-2022-JP-2004 writes every unit from U+0080 up on the rare path, which knows its
  // planes and keeps the set it is in. Not kept with the table: the arrays of its base
  // file (an image's among them) are those of plain ISO-2022-JP.
  if (table.jisX0213) return heldJisCodes();
  if (const void* built = table.derived(Derived::JisCodes))
    return static_cast<const std::uint16_t*>(built);
  return buildJisCodes(table);
}

const std::uint32_t* jisPackedCodes(const ConversionTable& table) {
  if constexpr (!kPackedBytes) return nullptr;
  if (table.jisX0213) return nullptr;  // every unit takes the rare path, as in jisCodes
  if (const void* built = table.derived(Derived::JisPackedCodes))
    return static_cast<const std::uint32_t*>(built);
  const std::uint16_t* codes = jisCodes(table);
  auto* packed = allocateZeroedArray<std::uint32_t>(kEntries);
  const auto mode = [](JisMode m) { return static_cast<std::uint32_t>(m) << 28; };
  for (std::uint32_t unit = 0; unit < 0x80; ++unit)
    packed[unit] = codes[unit] == kJisLongValueStart ? 0xF0000000u  // the rare path
                                                     : unit | 1u << 24 | mode(JisMode::Ascii);
  for (std::uint32_t unit = 0x80; unit < kEntries; ++unit) {
    const std::uint32_t jis = codes[unit];
    if (jis == kJisLongValueStart)  // the encoder's rare path
      packed[unit] = 0xF0000000u;
    else if (jis - 1u < 0x7FFFu)  // a JIS pair
      packed[unit] = jis >> 8 | (jis & 0xFFu) << 8 | 2u << 24 | mode(JisMode::Jis1983);
    else if (jis != 0)  // a JIS-Roman byte
      packed[unit] = (jis & 0x7Fu) | 1u << 24 | mode(JisMode::JisRoman);
    else  // refused: no mode
      packed[unit] = 0xF0000000u;
  }
  return static_cast<const std::uint32_t*>(table.keepDerived(Derived::JisPackedCodes, packed));
}
