#include "codecs/long_values.h"

#include <vector>

namespace {

struct Feeder {
  const ConversionTable& table;
  bool asciiAlone;
  LongValueWrites writes;

  void write(std::int32_t code, std::uint32_t unit, bool alone) {
    const int i = writes.count++;
    writes.code[i] = code;
    writes.unit[i] = unit;
    writes.alone[i] = alone;
  }

  // Writes what the held units begin with: the longest value among them, else the
  // first unit without a code; the units after it are fed again.
  void flush() {
    Unit units[2 * MappedValue::kMaxPoints];
    std::uint32_t nodes[2 * MappedValue::kMaxPoints];
    int n = 0;
    for (std::uint32_t node = writes.held; node != 0; node = table.sequenceNode(node).parent) {
      nodes[n] = node;
      units[n++] = table.sequenceNode(node).unit;
    }
    writes.held = 0;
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
    for (int i = n - 1 - taken; i >= 0; --i) feed(units[i]);
  }

  void feed(Unit unit) {
    if (holdsRefusedHigh(writes.held)) {
      const unsigned high = 0xD800u + (writes.held - kRefusedHigh);
      writes.held = 0;
      if ((unit & 0xFC00u) == 0xDC00u) {  // the character of the pair, refused whole
        write(-1, 0x10000u + ((high - 0xD800u) << 10) + (unit - 0xDC00u), true);
        return;
      }
      write(-1, high, true);  // a high surrogate alone
    }
    if (writes.held != 0) {
      if (const std::uint32_t next = table.nextNode(writes.held, unit)) {
        const ConversionTable::SequenceNode& node = table.sequenceNode(next);
        if (node.continues) {
          writes.held = static_cast<Unit>(next);
        } else {
          writes.held = 0;
          write(node.code, unit, false);
        }
        return;
      }
      flush();
      if (writes.held != 0) {  // the units fed again began another value
        feed(unit);
        return;
      }
    }
    // asciiAlone: an ASCII unit by itself is written as ASCII, whatever its code; it may
    // still begin a longer value (a keycap: '#' then U+20E3).
    const std::int32_t code = table.fromUnicode(unit);
    if (code == kBeginsSequence)
      writes.held = static_cast<Unit>(table.nextNode(0, unit));
    else if (code < 0 && (unit & 0xFC00u) == 0xD800u)
      writes.held = static_cast<Unit>(kRefusedHigh + (unit - 0xD800u));
    else
      write(asciiAlone && unit < 0x80 ? unit : code, unit, true);
  }
};

}  // namespace

LongValueWrites encodeLongValueUnit(const ConversionTable& table, Unit held, Unit unit,
                                    bool asciiAlone) {
  Feeder feeder{table, asciiAlone, {}};
  feeder.writes.held = held;
  feeder.feed(unit);
  return feeder.writes;
}

LongValueWrites finishLongValues(const ConversionTable& table, Unit held, bool asciiAlone) {
  Feeder feeder{table, asciiAlone, {}};
  feeder.writes.held = held;
  if (holdsRefusedHigh(held)) {  // a high surrogate alone at the end
    feeder.write(-1, 0xD800u + (held - kRefusedHigh), true);
    feeder.writes.held = 0;
  }
  while (feeder.writes.held != 0) feeder.flush();
  return feeder.writes;
}

const std::uint32_t* heldFromUnicode() {
  static const std::vector<std::uint32_t> entries(ConversionTable::kEntries,
                                                  static_cast<std::uint32_t>(kBeginsSequence) + 1);
  return entries.data();
}
