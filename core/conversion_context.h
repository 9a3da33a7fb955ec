// The state of one conversion: the selected kinds, the shift states, the two
// tables, the byte source and the byte sink; and the loop that every driver runs.
// The drivers themselves live above, in detect/ and mail/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/encoding_kind.h"
#include "codecs/jis_mode.h"
#include "core/byte_sink.h"
#include "core/byte_source.h"
#include "tables/table_cache.h"

#if defined(YOMEL_FUZZ)
// The fuzz targets convert every input with and without the tables that long input
// builds (the units of all JIS pairs, the packed bytes of every unit, the UTF-8 of
// every code): set, a conversion builds them whatever its length; clear, it ignores
// them even where an earlier one built them.
extern bool fuzzLongInputTables;
#endif

class ConversionContext {
 public:
  ConversionContext();
  ~ConversionContext();
  ConversionContext(const ConversionContext&) = delete;
  ConversionContext& operator=(const ConversionContext&) = delete;

  // While set, the next unit handed to encodeUnit is dropped if it is U+FEFF; the
  // first unit clears it. The caller sets it just before a driver starts.
  bool suppressLeadingBom = false;
  EncodingKind inputKind = EncodingKind::Automatic;
  EncodingKind outputKind = EncodingKind::ShiftJis;
  JisMode decodeMode = JisMode::Ascii;
  JisMode encodeMode = JisMode::Ascii;
  // The low surrogate of a character beyond U+FFFF that the UTF-8 decoder has read but
  // not yet handed on, and the high surrogate that the UTF-8 encoder holds until it
  // sees the next unit; 0 for none.
  Unit decodePending = 0;
  Unit encodePending = 0;
  TableRef inputTable;  // shared, read-only; the reset table until a load
  TableRef outputTable;
  ByteSource source;
  ByteSink sink;

  // The next unit of the input: false with unit set, or true at the end of the input.
  // An input kind without a decoder ends the run.
  bool decodeNext(Unit& unit);
  // Writes the unit in the output kind to the sink.
  void encodeUnit(Unit unit);
  // decodeNext for up to max units into out, stopping after the first unit equal to
  // stop; the number decoded, fewer than max without stop only at the end.
  std::size_t decodeUnits(Unit* out, std::size_t max, Unit stop);
  // encodeUnit for each of the n units.
  void encodeUnits(const Unit* units, std::size_t n);
  // FE FF for UTF-16BE output, FF FE for UTF-16LE output, nothing otherwise.
  void writeByteOrderMark();
  // The plain conversion loop: the byte-order mark, then every unit of the input.
  void convertStream();
  // At the normal end of the run, writes what the output encoding still owes after
  // its last unit. Not called when the run ends on a fatal error.
  void finishOutput();

  // Selects the input encoding by name (aliases, built-in names, definition files).
  void selectInputEncoding(const char* name);

 private:
  void loopUnits();

  // Set once decodeUnits has met a block long enough to build the long-input tables
  // for: encodeUnits then uses the packed bytes of every unit too.
  bool longInput_ = false;
};
