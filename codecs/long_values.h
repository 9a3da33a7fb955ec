// Values of a table beyond one UTF-16 unit (a character beyond U+FFFF, or a sequence
// such as a kana and a combining mark), shared by the table codecs. The decoders give
// the first unit and owe the rest; the encoders hold a unit that may begin such a
// value until the next unit, or the end, shows which value it is, and write the code
// of the longest value that the units begin with.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/byte_cursor.h"
#include "base/encoding_kind.h"
#include "tables/conversion_table.h"

// The first unit of the value of a code whose entry is kSequenceUnit; the next one
// goes to pending and the rest (ending in 0) to rest.
YOMEL_COLD inline Unit beginLongValue(const ConversionTable& table, std::int32_t code,
                                      Unit& pending, const Unit*& rest) {
  const Unit* units = table.sequenceOf(code);
  pending = units[1];
  rest = units[1] != 0 ? units + 2 : nullptr;
  return units[0];
}

// Whether a unit that a table decoder looked up takes the checked stream: the first
// unit of a longer value (a surrogate there), or U+FFFE of a code the table does not
// map, which the checked stream counts.
YOMEL_ALWAYS_INLINE bool takesCheckedStep(Unit unit) {
  return static_cast<Unit>(unit - 0xD800) < 0x800 || unit == kUnmappedUnit;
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

// A high surrogate that the table does not map, held until the next unit shows
// whether it is half of a character beyond U+FFFF, which is then refused as one: held
// as kRefusedHigh plus its low ten bits, above every node of a table's values (as is
// the ISO-2022-JP encoder's held half-width kana, codecs/iso2022jp.h).
inline constexpr Unit kRefusedHigh = 0xFC00;
static_assert(kRefusedHigh >= kMaxSequenceNodes);
inline constexpr bool holdsRefusedHigh(Unit held) { return held >= kRefusedHigh; }

// What the encoders' rare path leaves to be written, in order: each value found as
// its code (-1 for a unit without one), its first character (for the warning, beyond
// U+FFFF for a pair refused whole) and whether
// it is that unit alone; and the node of the units held after them. Handed back by
// value rather than written through the sink, so that the encoder's sink and state
// stay in registers in the conversion loop.
struct LongValueWrites {
  // Every unit held and the one given are written at most once each.
  static constexpr int kMax = 2 * MappedValue::kMaxPoints + 1;
  int count = 0;
  std::int32_t code[kMax] = {};
  std::uint32_t unit[kMax] = {};
  bool alone[kMax] = {};
  Unit held = 0;
};

// The unit, after the units held (held: the node of their prefix, 0 for none), a unit
// that begins a longer value, or a high surrogate that the table does not map. asciiAlone: a unit
// below 0x80 is never held (the ISO-2022-JP encoder writes it without the table). The table is
// passed as itself, not as the loop's view, whose address would then escape and keep its arrays out
// of registers.
YOMEL_COLD LongValueWrites encodeLongValueUnit(const ConversionTable& table, Unit held, Unit unit,
                                               bool asciiAlone = false);
// At the end of the output: whatever the held units begin with.
YOMEL_COLD LongValueWrites finishLongValues(const ConversionTable& table, Unit held,
                                            bool asciiAlone = false);

// While units are held, an encoder's view reads every unit as one that begins a longer
// value (this array: kBeginsSequence + 1 throughout) and has no packed bytes, so that
// the next unit takes the rare path with no test of its own on the common one.
const std::uint32_t* heldFromUnicode();

// The arrays an encoder's view reads: heldFromUnicode while units are held, the
// table's own when none are.
struct EncoderArrays {
  const std::uint32_t* from;
  const std::uint32_t* packed;
};
inline EncoderArrays encoderArrays(const ConversionTable& table, Unit held) {
  if (held != 0) return {heldFromUnicode(), nullptr};
  const TableView own = table.view();
  return {own.from, own.packed};
}
inline void followHeldUnits(TableView& view, Unit held) {
  const EncoderArrays arrays = encoderArrays(*view.table, held);
  view.from = arrays.from;
  view.packed = arrays.packed;
}

// Over a block the rare path takes the writer's position and the units held by value
// and gives them back with the arrays to read next, so that the conversion loop keeps
// its writer and view in registers.
struct LongValueStep {
  std::uint8_t* p;
  EncoderArrays arrays;
  Unit held;
};
template <class Write>
YOMEL_COLD LongValueStep encodeLongValueAt(const ConversionTable& table, Unit held, Unit unit,
                                           std::uint8_t* p) {
  ByteWriter writer{p};
  const LongValueWrites writes = encodeLongValueUnit(table, held, unit);
  for (int i = 0; i < writes.count; ++i) Write{}(writer, writes.code[i], writes.unit[i]);
  return {writer.p, encoderArrays(table, writes.held), writes.held};
}

// The rare path of the Shift_JIS and EUC-JP encoders: a unit that begins a value beyond
// one unit, or any unit while units are held (the view then sends every unit here, see
// followHeldUnits). Over a block only values cross into the out-of-line part. Write
// writes one value's code to a sink, or "?" and the warning for code -1.
template <class Write, class Sink>
YOMEL_ALWAYS_INLINE void encodeLongValueWith(Sink& sink, TableView& table, Unit& held, Unit unit) {
  if constexpr (std::is_same_v<Sink, ByteWriter>) {
    const LongValueStep after = encodeLongValueAt<Write>(*table.table, held, unit, sink.p);
    sink.p = after.p;
    held = after.held;
    table.from = after.arrays.from;
    table.packed = after.arrays.packed;
  } else {
    const LongValueWrites writes = encodeLongValueUnit(*table.table, held, unit);
    held = writes.held;
    for (int i = 0; i < writes.count; ++i) Write{}(sink, writes.code[i], writes.unit[i]);
    followHeldUnits(table, held);
  }
}

// At the end of the output, what the held units begin with.
template <class Write, class Sink>
void finishLongValuesWith(Sink& sink, TableView& table, Unit& held) {
  const LongValueWrites writes = finishLongValues(*table.table, held);
  held = writes.held;
  for (int i = 0; i < writes.count; ++i) Write{}(sink, writes.code[i], writes.unit[i]);
  followHeldUnits(table, held);
}
