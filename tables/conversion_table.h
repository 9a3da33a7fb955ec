// One loaded definition file: the code-to-unit and unit-to-code arrays of a
// Shift_JIS or EUC-JP mapping variant, its family and the ISO-2022-JP flag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding_kind.h"

class ConversionTable {
 public:
  static constexpr int kEntries = 0x10000;

  ConversionTable();  // allocated and reset

  // Every code unmapped, every unit without a code, family not set, not ISO-2022-JP.
  void reset();

  // Reads the definition file <name>.txt from the program's directory into this
  // table, after a reset. Every error ends the run with status 2.
  void loadTable(const char* name);

  // The unit of a code: codes from 0x10000 up are found by their low 16 bits.
  Unit toUnicode(std::int32_t code) const {
    const auto index = static_cast<std::uint16_t>(code);
    return code < 0x10000 ? toUnicodeLow[index] : toUnicodeHigh[index];
  }

  // Records one mapping line: the code decodes to value (the last line for a code
  // wins), and value encodes to code unless an earlier line named value.
  void storeMapping(std::int32_t code, std::int32_t value);

  std::unique_ptr<Unit[]> toUnicodeLow;           // codes below 0x10000
  std::unique_ptr<Unit[]> toUnicodeHigh;          // codes from 0x10000 up, by low 16 bits
  std::unique_ptr<std::int32_t[]> fromUnicode;    // -1: the unit has no code
  EncodingKind family = EncodingKind::Automatic;  // Automatic: not set
  bool isIso2022 = false;

 private:
  void loadChain(const char* name, std::vector<std::string>& chain);
};

// Reads one mapping line of a definition file (a piece of at most 255 bytes, with
// its line feed if it has one). False for a blank line; true with code and value
// set for a mapping line. A line that does not follow the grammar ends the run
// with "Syntax Error in conversion table [line]".
bool parseTableLine(const char* line, std::int32_t& code, std::int32_t& value);

// The full path of the definition file for a name: the program's directory, the
// name and ".txt".
std::string definitionFilePath(const char* name);

// Looks for definition files in directory (ending in a separator) instead of the
// program's own; for the unit tests and the fuzzing build. Empty restores the default.
void setDefinitionDirectory(const std::string& directory);
