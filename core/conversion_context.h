// The state of one conversion: the input kind and the output codec, the shift states, the two
// tables, the byte source and the byte sink; and the loop that every driver runs.
// The drivers themselves live above, in detect/ and mail/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "base/ascii_runs.h"
#include "base/encoding_kind.h"
#include "codecs/jis_mode.h"
#include "core/byte_sink.h"
#include "core/byte_source.h"
#include "tables/encoding_names.h"
#include "tables/table_cache.h"

// When a conversion goes through the tables that long input builds (the units of all
// JIS pairs, the packed bytes of every unit, the UTF-8 of every code): BySize for a
// first block of at least 16 KiB; Always whatever its length; Never, ignoring them
// even where an earlier conversion built them. The fuzz targets convert every input
// with Always and Never; the program keeps BySize.
enum class LongInputTables { BySize, Always, Never };
// What a context takes when it is made; like vectorPaths, written only before
// conversions start (the tests and fuzz targets), never by the library.
extern LongInputTables longInputTables;

struct TableView;
// For Never: clears the long-input tables from the two views, as if no long input had
// built them. Out of line, so that the codecs' state stays small enough to inline.
void ignoreLongInputTables(TableView& input, TableView& output);

// Where a conversion reads: a file that the context opens (a failure reports
// "path: reason" and ends the run) and closes, a C stream that stays the caller's,
// or a block of memory that stays the caller's.
struct ConversionInput {
  const char* path = nullptr;
  std::FILE* file = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  static ConversionInput openFile(const char* path) { return {path, nullptr, nullptr, 0}; }
  static ConversionInput stream(std::FILE* file) { return {nullptr, file, nullptr, 0}; }
  static ConversionInput memory(const std::uint8_t* data, std::size_t size) {
    return {nullptr, nullptr, data, size};
  }
};

// Where its output goes: standard output, or a memory sink that starts with
// initialCapacity bytes.
struct ConversionOutput {
  bool toMemory = false;
  std::size_t initialCapacity = 0;

  static ConversionOutput standardOutput() { return {false, 0}; }
  static ConversionOutput memory(std::size_t initialCapacity) { return {true, initialCapacity}; }
};

// The output encoding of a context being set up: a name (see
// ConversionContext::selectOutputEncoding), or a Unicode form given by its kind, which
// needs neither a table nor a look-up (the nested conversion of each encoded word).
struct OutputEncoding {
  const char* name = nullptr;
  Codec unicodeForm = Codec::Utf16Le;

  // Implicit, so that a caller writes the name or the kind itself.
  OutputEncoding(const char* encodingName) : name(encodingName) {}
  OutputEncoding(Codec codec) : unicodeForm(codec) {}
};

class ConversionContext;

// Sees every unit on its way from the decoders to the encoder (the command line's
// line-end filter): pass gets each unit, and hands on what the output gets through
// ConversionContext::encodeFiltered; finish comes before the output's end.
class UnitFilter {
 public:
  virtual void pass(ConversionContext& context, Unit unit) = 0;
  virtual void finish(ConversionContext& context) = 0;

 protected:
  ~UnitFilter() = default;
};

class ConversionContext {
 public:
  ConversionContext();
  // A context ready for a driver, set up in this order: the input encoding selected by
  // name, then the output one, then the input attached and the output set, with a
  // leading U+FEFF to be dropped. names tells where the two names come from.
  ConversionContext(const char* inputName, const OutputEncoding& outputEncoding,
                    const ConversionInput& input, const ConversionOutput& output,
                    NameSource names = NameSource::Input);
  ~ConversionContext();
  ConversionContext(const ConversionContext&) = delete;
  ConversionContext& operator=(const ConversionContext&) = delete;

  // While set, the next unit handed to encodeUnit is dropped if it is U+FEFF; the
  // first unit clears it. The caller sets it just before a driver starts.
  bool suppressLeadingBom = false;
  // UTF-16 input: a leading FF FE makes it little-endian when the conversion starts
  // (takeByteOrderFromMark).
  bool inputByteOrderFromMark = false;
  // UTF-8-BOM output: the output starts with EF BB BF.
  bool writesUtf8Mark = false;
  // Set for a conversion whose output follows another's in the same file: the mark
  // was written at the head of the file, so writeByteOrderMark writes nothing.
  bool markWritten = false;
  EncodingKind inputKind = InputMode::Automatic;
  Codec outputCodec = Codec::ShiftJis;
  JisMode decodeMode = JisMode::Ascii;
  JisMode encodeMode = JisMode::Ascii;
  // The low surrogate of a character beyond U+FFFF that the UTF-8 decoder has read but
  // not yet handed on, and the high surrogate that the UTF-8 encoder holds until it
  // sees the next unit; 0 for none. A table decoder owes the units of a value beyond
  // one unit after its first: the next in decodePending, the rest (ending in 0) at
  // decodeRest. A table encoder holds the units that may begin such a value as their
  // node in the output table (ConversionTable::SequenceNode) in encodePending.
  Unit decodePending = 0;
  Unit encodePending = 0;
  // For ISO-2022-JP input, the units of every JIS pair read instead of the input
  // table's (as TableView::jis; an entry above 0xFFFF ends the run): the MIME mode's
  // reading of a Shift_JIS table. Null for the table's own.
  const std::uint32_t* jisUnits = nullptr;
  const Unit* decodeRest = nullptr;
  TableRef inputTable;  // shared, read-only; the reset table until a load
  TableRef outputTable;
  ByteSource source;
  ByteSink sink;
  // The context's own copies of the choices that the loop reads, taken when it is made.
  VectorPaths vectors = vectorPaths;
  LongInputTables longInputs = longInputTables;

  // Set by a caller that feeds the input in pieces (the library's converter, the MIME
  // mode's text parts): while moreInputFollows is set the loop and decodeUnits stop
  // before a character that the end of the memory cuts, leaving it unread for the next piece; with
  // tracksSteps it keeps the position of the character it converts in stepStart, for the offsets of
  // warnings.
  bool tracksSteps = false;
  bool moreInputFollows = false;
  const std::uint8_t* stepStart = nullptr;
  // With tracksSteps: a decoded character that stands for invalid input (a code that no
  // table maps, an ill-formed UTF-8 sequence) is reported as WarningKind::InvalidInput
  // before it is encoded (iconv's EILSEQ on input). Needs longInputs Never, as the
  // direct conversions of long input decode no units.
  bool reportsInvalidInput = false;

  // The codes that the input table does not map, read as U+FFFE, and the input offset
  // of the first: counted by the checked stream, to which the loops over a block leave
  // such a code (decodeWithContext). The program sums them up after the run.
  std::uint64_t unmappedCodes = 0;
  std::int64_t firstUnmappedAt = 0;
  // The name that selected the input encoding last (the user's, or the one a detector
  // or a declaration chose).
  std::string selectedInputName;

  // Set by the caller before a driver starts, for a filter on the units; the loop then
  // converts a unit at a time. Never set together with moreInputFollows.
  UnitFilter* unitFilter = nullptr;

  // Counts a code that the input table does not map, just decoded by a step that began
  // at the input offset start, and reports it as invalid input where that is asked for.
  YOMEL_COLD void noteUnmappedCode(std::int64_t start);

  // Writes the unit in the output codec to the sink (through the filter, when set).
  void encodeUnit(Unit unit);
  // Writes the unit in the output codec, for the filter.
  void encodeFiltered(Unit unit);
  // Decodes up to max units into out, stopping after the first unit equal to stop; the
  // number decoded, fewer than max without stop only at the end, or, while
  // moreInputFollows is set, before a character that the end of the memory cuts. An
  // input mode, which has no decoder, ends the run.
  std::size_t decodeUnits(Unit* out, std::size_t max, Unit stop);
  // encodeUnit for each of the n units.
  void encodeUnits(const Unit* units, std::size_t n);
  // For UTF-16 input whose order a mark gives: FF FE at the start of the bytes makes
  // the input kind little-endian. The length of the mark there (FF FE or FE FF), or 0.
  std::size_t takeByteOrderFromMark(std::span<const std::uint8_t> start);
  // FE FF for UTF-16BE output, FF FE for UTF-16LE output, EF BB BF for UTF-8-BOM,
  // nothing otherwise or once markWritten is set.
  void writeByteOrderMark();
  // The plain conversion loop: the byte-order mark, then every unit of the input.
  void convertStream();
  // The loop alone: every unit of the rest of the input, for a driver that has
  // written the mark and the first part of the output itself.
  void convertRemainingUnits() { loopUnits(); }
  // Writes what the units that a table encoder holds begin with (a value beyond one
  // unit, or a high surrogate that it lacks), as the end of the output does.
  void finishHeldUnits();
  // At the normal end of the run, writes what the output encoding still owes after
  // its last unit. Not called when the run ends on a fatal error.
  void finishOutput();

  // Reads the input from now on: a file opened here (a failure reports "path: reason"
  // and ends the run) and closed by the destructor, a C stream, or memory.
  void attachInput(const ConversionInput& input);

  // Selects the input encoding by name (aliases, built-in names, definition files).
  void selectInputEncoding(const char* name, NameSource from = NameSource::Input);
  // Selects the output encoding by name; one without an encoder (an input-only mode,
  // or a definition file that sets no family) is refused and ends the run.
  void selectOutputEncoding(const char* name, NameSource from = NameSource::Input);

 private:
  void loopUnits();

  // Set once decodeUnits has met a block long enough to build the long-input tables
  // for: encodeUnits then uses the packed bytes of every unit too.
  bool longInput_ = false;
};
