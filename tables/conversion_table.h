// One loaded definition file: the code-to-unit and unit-to-code arrays of a
// Shift_JIS or EUC-JP mapping variant, its family and the ISO-2022-JP flag.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/encoding_kind.h"

// The arrays of a loaded table as plain pointers, for the codecs: held in registers
// by the conversion loop instead of being read through the table for every unit.
struct TableView {
  const Unit* low;            // codes below 0x10000, units XOR U+FFFE
  const Unit* high;           // codes from 0x10000 up by their low 16 bits, likewise
  const std::uint32_t* from;  // code + 1 of each unit, 0 for none
  EncodingKind family;
  // The unit of every JIS pair for the ISO-2022-JP decoder, by the low seven bits
  // of both bytes; bit 16 marks a pair without a Shift_JIS form. Null until built.
  const std::uint32_t* jis = nullptr;
  // The Shift_JIS or EUC-JP bytes of every unit, packed for ByteWriter::putPacked; 0
  // for a unit the encoder refuses. Null until built.
  const std::uint32_t* packed = nullptr;
  // The UTF-8 bytes of the unit of every code below 0x10000, packed likewise: one
  // lookup from a Shift_JIS or EUC-JP code to its UTF-8. Null until built.
  const std::uint32_t* utf8 = nullptr;
  // The UTF-8 bytes of every entry of jis, packed likewise; 0 for a pair without a
  // Shift_JIS form. Null until built.
  const std::uint32_t* jisUtf8 = nullptr;

  Unit lowUnit(std::uint16_t code) const { return low[code] ^ kUnmappedUnit; }
  Unit toUnicode(std::int32_t code) const {
    const auto index = static_cast<std::uint16_t>(code);
    return (code < 0x10000 ? low[index] : high[index]) ^ kUnmappedUnit;
  }
  std::int32_t fromUnicode(Unit unit) const { return static_cast<std::int32_t>(from[unit] - 1); }
};

class ConversionTable {
 public:
  static constexpr int kEntries = 0x10000;

  ConversionTable();  // allocated and reset

  // Every code unmapped, every unit without a code, family not set, not ISO-2022-JP.
  void reset();

  // Reads the definition file <name>.txt from the program's directory into this
  // table, after a reset. Every error ends the run with status 2, and so does a chain
  // of ISO-2022-JP files of more than 16 files.
  void loadTable(const char* name);

  // The unit of a code (U+FFFE when unmapped): codes from 0x10000 up are found by
  // their low 16 bits.
  Unit toUnicode(std::int32_t code) const {
    const auto index = static_cast<std::uint16_t>(code);
    return code < 0x10000 ? lowUnit(index) : highUnit(index);
  }
  // The entries of the two to-Unicode arrays.
  Unit lowUnit(std::uint16_t code) const { return toUnicodeLow_[code] ^ kUnmappedUnit; }
  Unit highUnit(std::uint16_t lowBits) const { return toUnicodeHigh_[lowBits] ^ kUnmappedUnit; }
  // The code the encoders write for a unit, or -1 when the unit has none.
  std::int32_t fromUnicode(Unit unit) const {
    return static_cast<std::int32_t>(fromUnicode_[unit] - 1);
  }

  TableView view() const {
    return {toUnicodeLow_.get(), toUnicodeHigh_.get(), fromUnicode_.get(), family,
            jisUnits_.get(),     packedBytes_.get(),   utf8Bytes_.get(),   jisUtf8Bytes_.get()};
  }

  // Builds the JIS pair units of TableView::jis for this table's family, once: one
  // lookup then replaces the arithmetic for every kanji of a long ISO-2022-JP text.
  void buildJisUnits() const;
  // Builds TableView::packed, once, with the encoder of this table's family.
  void buildPackedBytes() const;
  // Builds TableView::utf8, once.
  void buildUtf8Bytes() const;
  // Builds TableView::jis and TableView::jisUtf8, once.
  void buildJisUtf8Bytes() const;
  // What the ISO-2022-JP encoder writes for every unit from U+0080 up, worked out on
  // the first call: a JIS pair (first byte in bits 8-15), 0x8000 and a JIS-Roman
  // byte, or 0 for none. The pair is the unit's own code's where it has one, else
  // that of the first other code that decodes to the unit and has one.
  const std::uint16_t* jisCodes() const;

  // Records one mapping line: the code decodes to value (the last line for a code
  // wins), and value encodes to code unless an earlier line named value.
  void storeMapping(std::int32_t code, std::int32_t value);

  EncodingKind family = EncodingKind::Automatic;  // Automatic: not set
  bool isIso2022 = false;

 private:
  struct FreeDeleter {
    void operator()(void* p) const;
  };
  template <class T>
  using Array = std::unique_ptr<T[], FreeDeleter>;

  void loadChain(const char* name, std::vector<std::string>& chain);

  // Stored so that zero means "unmapped": units XOR U+FFFE, codes plus one. Fresh
  // arrays then come zeroed from the allocator, and a reset is a clear of the pages
  // a load touched, with nothing to fill.
  Array<Unit> toUnicodeLow_;          // codes below 0x10000
  Array<Unit> toUnicodeHigh_;         // codes from 0x10000 up, by their low 16 bits
  Array<std::uint32_t> fromUnicode_;  // code + 1 of each unit
  // Which units a line has named, so far. Tested here rather than in fromUnicode_:
  // reading a fresh page of that array before writing it would fault it in twice.
  std::array<std::uint64_t, kEntries / 64> unitNamed_{};
  bool pristine_ = true;                       // nothing stored since the last reset
  mutable Array<std::uint32_t> jisUnits_;      // derived from the arrays above, on demand
  mutable Array<std::uint32_t> packedBytes_;   // likewise
  mutable Array<std::uint32_t> utf8Bytes_;     // likewise
  mutable Array<std::uint32_t> jisUtf8Bytes_;  // likewise
  mutable Array<std::uint16_t> jisCodes_;      // likewise
};

// Reads one mapping line of a definition file (a piece of at most 255 bytes, with
// its line feed if it has one). False for a blank line; true with code and value
// set for a mapping line. A line that does not follow the grammar ends the run
// with "Syntax Error in conversion table [line]".
bool parseTableLine(const char* line, std::int32_t& code, std::int32_t& value);

// The full path of the definition file for a name: the program's directory, the
// name and ".txt". When the program's directory is unknown the run ends: a path is
// never built relative to the current directory.
std::string definitionFilePath(const char* name);

// Looks for definition files in directory (ending in a separator) instead of the
// program's own; for the unit tests and the fuzzing build. Empty restores the default.
void setDefinitionDirectory(const std::string& directory);
