// Values of a table beyond one UTF-16 unit (a character beyond U+FFFF, or a sequence
// such as a kana and a combining mark), shared by the table codecs. The decoders give
// the first unit and owe the rest; the encoders hold a unit that may begin such a
// value until the next unit, or the end, shows which value it is, and write the code
// of the longest value that the units begin with.
#pragma once

#include <cstdint>

#include "base/encoding_kind.h"
#include "tables/conversion_table.h"

// The first unit of the value of a code whose entry is kSequenceUnit; the next one
// goes to pending and the rest (ending in 0) to rest.
YOMEL_COLD inline Unit beginLongValue(const TableView& table, std::int32_t code, Unit& pending,
                                      const Unit*& rest) {
  const Unit* units = table.table->sequenceOf(code);
  pending = units[1];
  rest = units[1] != 0 ? units + 2 : nullptr;
  return units[0];
}

// The unit owed first, and the next one moved up (a UTF-8 decoder owes one alone).
inline Unit takeOwedUnit(Unit& pending, const Unit*& rest) {
  const Unit unit = pending;
  pending = 0;
  if (rest != nullptr) {
    pending = *rest;
    rest = pending != 0 ? rest + 1 : nullptr;
  }
  return unit;
}

namespace long_values_detail {

// write(code, unit, alone): writes the code of a value, or handles a unit without one
// (code -1); alone when the value is the unit by itself. AsciiAlone: a unit below
// 0x80 is never held (the ISO-2022-JP encoder writes it without the table).
template <bool AsciiAlone, class Write>
void feed(const ConversionTable& table, Unit& held, Unit unit, Write& write);

// Writes what the held units begin with: the longest value among them, else the first
// unit without a code; the units after it are fed again.
template <bool AsciiAlone, class Write>
void flush(const ConversionTable& table, Unit& held, Write& write) {
  Unit units[2 * MappedValue::kMaxPoints];
  std::uint32_t nodes[2 * MappedValue::kMaxPoints];
  int n = 0;
  for (std::uint32_t node = held; node != 0; node = table.sequenceNode(node).parent) {
    nodes[n] = node;
    units[n++] = table.sequenceNode(node).unit;
  }
  held = 0;
  // nodes and units run from the last unit back to the first.
  int taken = 0;  // the units of the longest value
  for (int i = 0; i < n; ++i) {
    if (table.sequenceNode(nodes[i]).code >= 0) {
      taken = n - i;
      write(table.sequenceNode(nodes[i]).code, units[n - 1], taken == 1);
      break;
    }
  }
  if (taken == 0) {
    write(-1, units[n - 1], true);
    taken = 1;
  }
  for (int i = n - 1 - taken; i >= 0; --i) feed<AsciiAlone>(table, held, units[i], write);
}

template <bool AsciiAlone, class Write>
void feed(const ConversionTable& table, Unit& held, Unit unit, Write& write) {
  if (held != 0) {
    if (const std::uint32_t next = table.nextNode(held, unit)) {
      const ConversionTable::SequenceNode& node = table.sequenceNode(next);
      if (node.continues) {
        held = static_cast<Unit>(next);
      } else {
        held = 0;
        write(node.code, unit, false);
      }
      return;
    }
    flush<AsciiAlone>(table, held, write);
    if (held != 0) {  // the units fed again began another value
      feed<AsciiAlone>(table, held, unit, write);
      return;
    }
  }
  const std::int32_t code = AsciiAlone && unit < 0x80 ? unit : table.fromUnicode(unit);
  if (code == kBeginsSequence)
    held = static_cast<Unit>(table.nextNode(0, unit));
  else
    write(code, unit, true);
}

}  // namespace long_values_detail

// The encoders' rare path: the unit, after the units held (held: the node of their
// prefix, 0 for none), or a unit that begins a longer value.
// Returns the units held after it: taken and given by value, so that the caller's
// state stays in registers on the common path.
template <bool AsciiAlone = false, class Write>
YOMEL_COLD Unit encodeLongValueUnit(const TableView& table, Unit held, Unit unit, Write write) {
  long_values_detail::feed<AsciiAlone>(*table.table, held, unit, write);
  return held;
}

// At the end of the output: whatever the held units begin with is written.
template <bool AsciiAlone = false, class Write>
YOMEL_COLD void finishLongValues(const TableView& table, Unit& held, Write write) {
  while (held != 0) long_values_detail::flush<AsciiAlone>(*table.table, held, write);
}
