// The fast path the table encoders share: the packed bytes of a unit, where a long
// conversion has built them for the output table.
#pragma once

#include "base/byte_cursor.h"
#include "tables/conversion_table.h"

// Writes the unit's packed bytes and returns true where the sink takes packed bytes
// and the table has them for the unit; false when the encoder must work them out.
template <class Sink>
YOMEL_ALWAYS_INLINE bool putPackedBytes(Sink& sink, const TableView& table, Unit unit) {
  if constexpr (kWritesPacked<Sink>) {
    if (table.packed != nullptr && table.packed[unit] != 0) [[likely]] {
      sink.putPacked(table.packed[unit]);
      return true;
    }
  }
  return false;
}
