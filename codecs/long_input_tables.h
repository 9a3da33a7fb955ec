// The tables that long input is converted through, worked out once from a loaded
// table by running its codec over every code, unit or JIS pair. Each is kept with the
// table (ConversionTable::keepDerived) and reaches the codecs through its view.
#pragma once

#include <cstdint>

#include "tables/conversion_table.h"

// TableView::jis: the unit of every JIS pair for the table's family, once: one lookup
// then replaces the arithmetic for every kanji of a long ISO-2022-JP text.
void buildJisUnits(const ConversionTable& table);
// TableView::packed, once, with the encoder of the table's family.
void buildPackedBytes(const ConversionTable& table);
// TableView::utf8, once; none for a table that reads some code as a surrogate, which
// the UTF-8 encoder pairs and one lookup per code cannot.
void buildUtf8Bytes(const ConversionTable& table);
// TableView::jis and TableView::jisUtf8, once.
void buildJisUtf8Bytes(const ConversionTable& table);
// What the ISO-2022-JP encoder writes for every unit from U+0080 up, worked out on
// the first call: a JIS pair (first byte in bits 8-15), 0x8000 and a JIS-Roman byte,
// or 0 for none. The pair is the unit's own code's where it has one, else that of the
// first other code that decodes to the unit and has one.
const std::uint16_t* jisCodes(const ConversionTable& table);
// The codes that send every unit to the encoder's rare path: read while it holds units,
// and always by ISO-2022-JP-2004. Worked out by the compiler and held read-only in the
// program, so that no run fills them and a run maps only the pages it reads.
const std::uint16_t* heldJisCodes();
// The same for long input as the bytes that ByteWriter::putPacked takes, for every
// unit, with the mode they are written in (a JisMode) in bits 28-30: ASCII, a JIS pair
// or a JIS-Roman byte; 0xF0000000 for a unit the encoder refuses. Worked out from jisCodes on
// the first call; null where packed stores do not keep byte order.
const std::uint32_t* jisPackedCodes(const ConversionTable& table);
