// One loaded definition file: the code-to-unit and unit-to-code arrays of a
// Shift_JIS or EUC-JP mapping variant, its family and the ISO-2022-JP flag.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/encoding_kind.h"
#include "base/zeroed_array.h"

class ConversionTable;

// What a to-Unicode array holds for a code whose value is more than one unit (a
// character beyond U+FFFF, or a sequence of characters): a surrogate, which no value
// of a definition file is by itself. The units are found with sequenceOf.
inline constexpr Unit kSequenceUnit = 0xD800;
inline constexpr bool isSequenceUnit(unsigned unit) { return (unit & 0xF800u) == 0xD800u; }
// The code that fromUnicode gives for a unit that begins a longer value (the high
// surrogate of a character beyond U+FFFF, or the first character of a sequence): the
// encoder then holds the unit until the next one shows which value it is.
inline constexpr std::int32_t kBeginsSequence = -2;
// The nodes that the tree of a table's values beyond one unit may have, the root
// among them: an encoder holds a node in a unit, and the units from here up stand for
// the other things it holds (a half-width kana that waits for its mark, a high
// surrogate that the table lacks).
inline constexpr std::uint32_t kMaxSequenceNodes = 0xFB00;

// The value of a mapping line: one to three Unicode scalar values.
struct MappedValue {
  static constexpr int kMaxPoints = 3;
  std::uint32_t points[kMaxPoints] = {};
  int count = 0;
};

// The arrays of a loaded table as plain pointers, for the codecs: held in registers
// by the conversion loop instead of being read through the table for every unit.
struct TableView {
  const Unit* low;            // codes below 0x10000, units XOR U+FFFE
  const Unit* high;           // codes from 0x10000 up by their low 16 bits, likewise
  const std::uint32_t* from;  // code + 1 of each unit, 0 for none
  EncodingKind family = InputMode::Automatic;
  // The unit of every JIS pair for the ISO-2022-JP decoder, by the low seven bits
  // of both bytes; above 0xFFFF a mark for the decoder's checked path (a pair without
  // a Shift_JIS form, a longer value, an unmapped pair). Null until built.
  const std::uint32_t* jis = nullptr;
  // The Shift_JIS or EUC-JP bytes of every unit, packed for ByteWriter::putPacked; 0
  // for a unit the encoder refuses. Null until built.
  const std::uint32_t* packed = nullptr;
  // The UTF-8 bytes of the unit of every code below 0x10000, packed likewise: one
  // lookup from a Shift_JIS or EUC-JP code to its UTF-8; 0 for an unmapped code. Null
  // until built.
  const std::uint32_t* utf8 = nullptr;
  // The UTF-8 bytes of every entry of jis, packed likewise; 0 for a pair without a
  // Shift_JIS form or without a unit. Null until built.
  const std::uint32_t* jisUtf8 = nullptr;
  // The table itself, for the values beyond one unit (the rare path).
  const ConversionTable* table = nullptr;
  // ISO-2022-JP-2004 (an indirection whose header names it): the decoder reads the
  // four-byte designations of JIS X 0213 (ESC $ ( Q, O and P) and the encoder
  // writes them.
  bool jisX0213 = false;

  Unit lowUnit(std::uint16_t code) const { return low[code] ^ kUnmappedUnit; }
  Unit toUnicode(std::int32_t code) const {
    const auto index = static_cast<std::uint16_t>(code);
    return (code < 0x10000 ? low[index] : high[index]) ^ kUnmappedUnit;
  }
  std::int32_t fromUnicode(Unit unit) const { return static_cast<std::int32_t>(from[unit] - 1); }
};

struct TableImage;

class ConversionTable {
 public:
  static constexpr int kEntries = 0x10000;

  ConversionTable();  // allocated and reset
  ~ConversionTable();
  // Moved only before it is shared (a table returned by value).
  ConversionTable(ConversionTable&& other) noexcept;
  ConversionTable& operator=(const ConversionTable&) = delete;

  // Every code unmapped, every unit without a code, family not set, not ISO-2022-JP.
  void reset();

  // Reads the definition file <name>.txt from the program's directory into this
  // table, after a reset. Every error ends the run with status 2, and so does a chain
  // of ISO-2022-JP files of more than 16 files. With maxFileBytes other than 0, so
  // does a file of the chain longer than that.
  void loadTable(const char* name, std::size_t maxFileBytes = 0);

  // The unit of a code (U+FFFE when unmapped): codes from 0x10000 up are found by
  // their low 16 bits.
  Unit toUnicode(std::int32_t code) const {
    const auto index = static_cast<std::uint16_t>(code);
    return code < 0x10000 ? lowUnit(index) : highUnit(index);
  }
  // The entries of the two to-Unicode arrays.
  Unit lowUnit(std::uint16_t code) const { return low_[code] ^ kUnmappedUnit; }
  Unit highUnit(std::uint16_t lowBits) const { return high_[lowBits] ^ kUnmappedUnit; }
  // The code the encoders write for a unit, or -1 when the unit has none.
  std::int32_t fromUnicode(Unit unit) const { return static_cast<std::int32_t>(from_[unit] - 1); }

  // Whether a line of the definition file maps the code (below 0x10000).
  bool mapsCode(std::uint16_t code) const { return low_[code] != 0; }
  // Which units a line of the definition file names: bit u % 64 of word u / 64.
  std::span<const std::uint64_t, kEntries / 64> namedUnits() const {
    return std::span<const std::uint64_t, kEntries / 64>(named_, kEntries / 64);
  }

  // Arrays worked out from this table by the codecs for long input
  // (codecs/long_input_tables.h), kept with the table so that they live as long as
  // it does. Null until one is kept. A table is shared read-only between threads: an
  // array is written whole before it is kept, and never after, and only the first
  // array kept for a slot stays (two conversions may work it out at once).
  enum class Derived {
    JisUnits,
    PackedBytes,
    Utf8Bytes,
    JisUtf8Bytes,
    JisCodes,
    JisPackedCodes,
    Count
  };
  const void* derived(Derived which) const {
    return derived_[index(which)].load(std::memory_order_acquire);
  }
  // Takes the array, allocated with the C allocator, as the one for which, unless one
  // was kept first (then the array is freed): the array kept.
  const void* keepDerived(Derived which, void* array) const;
  // A table filled from the image of a shipped file (tables/table_image.h) finds in
  // it the arrays that the image holds, as if they had been kept.
  bool fromImage() const { return image_ != nullptr; }

  // What a load fills, every byte of it, for the images of shipped files: a table is
  // its family, its ISO-2022-JP flag and these arrays. (Storage added to the table
  // must be added here, or the images would leave it out.)
  enum class StoredArray { ToUnicodeLow, ToUnicodeHigh, FromUnicode, UnitsNamed, Count };
  std::span<const unsigned char> storedBytes(StoredArray which) const;

  // Inline in every loop: it is taken at each start of a loop and each checked step.
  YOMEL_ALWAYS_INLINE TableView view() const {
    return {low_,
            high_,
            from_,
            family,
            static_cast<const std::uint32_t*>(derived(Derived::JisUnits)),
            static_cast<const std::uint32_t*>(derived(Derived::PackedBytes)),
            static_cast<const std::uint32_t*>(derived(Derived::Utf8Bytes)),
            static_cast<const std::uint32_t*>(derived(Derived::JisUtf8Bytes)),
            this,
            jisX0213};
  }

  // Records one mapping line: the code decodes to value (the last line for a code
  // wins), and value encodes to code unless an earlier line named value.
  void storeMapping(std::int32_t code, std::int32_t value);
  // The same for a value of any length: a character beyond U+FFFF or a sequence
  // is kept apart from the arrays (see kSequenceUnit and kBeginsSequence).
  void storeMapping(std::int32_t code, const MappedValue& value);

  // The UTF-16 units of the value of a code whose entry is kSequenceUnit, ending in 0.
  const Unit* sequenceOf(std::int32_t code) const;

  // Encoding values beyond one unit: a tree of the units of every such value, each
  // node a prefix. Node 0 is the root; a unit whose fromUnicode is kBeginsSequence has
  // a child of the root. A node index fits in a unit (the encoders hold it).
  struct SequenceNode {
    std::int32_t code = -1;    // the code of the value that ends here, -1 for none
    std::uint32_t parent = 0;  // the node one unit shorter
    Unit unit = 0;             // the last unit of the prefix
    // 1 when a longer value begins with this prefix (a number, not a bool: a node has
    // no padding, so the images hold only defined bytes).
    std::uint16_t continues = 0;
  };
  // A key and what it finds, in a table of open addressing: a power of two of slots
  // (or none), each key in the slot its hash gives or in the first free one after it,
  // wrapping; at least half the slots free. A free slot's value is kFreeSlot.
  struct SequenceEntry {
    std::uint32_t key;
    std::uint32_t value;
  };
  static constexpr std::uint32_t kFreeSlot = 0xFFFFFFFFu;
  static std::uint32_t slotOf(std::uint32_t key, std::uint32_t slotCount) {
    return static_cast<std::uint32_t>(key * 0x9E3779B97F4A7C15u >> 40) & (slotCount - 1);
  }
  // The node after node by unit, or 0 when no value goes on so.
  std::uint32_t nextNode(std::uint32_t node, Unit unit) const {
    const SequenceEntry* found =
        findEntry(sequences_.children, sequences_.childSlots, node << 16 | unit);
    return found == nullptr ? 0 : found->value;
  }
  const SequenceNode& sequenceNode(std::uint32_t node) const { return sequences_.nodes[node]; }
  // Whether a line has mapped a value beyond one unit.
  bool hasSequences() const { return sequences_.nodeCount > 1 || sequences_.ofCodeSlots != 0; }

  // What the lookups of values beyond one unit read, flat, so that an image of a
  // shipped file holds them as they are and a table loaded from it reads them in
  // place: the units of every value (each ending in 0); each code, as the to-Unicode
  // arrays index it (from 0x10000 up by its low 16 bits, above 0x10000), with the
  // offset of its units; the nodes of the tree from the root on; and the tree's
  // children, keyed node << 16 | unit.
  struct SequenceArrays {
    const Unit* units;
    std::uint32_t unitCount;
    const SequenceEntry* ofCode;  // slots, as SequenceEntry says
    std::uint32_t ofCodeSlots;
    const SequenceNode* nodes;  // the root at least
    std::uint32_t nodeCount;
    const SequenceEntry* children;  // slots
    std::uint32_t childSlots;
  };
  const SequenceArrays& sequenceArrays() const { return sequences_; }

  EncodingKind family = InputMode::Automatic;  // Automatic: not set
  bool isIso2022 = false;
  bool jisX0213 = false;  // loaded through an ISO-2022-JP-2004 file (TableView::jisX0213)

 private:
  template <class T>
  using Array = ZeroedArray<T>;
  static constexpr std::size_t index(Derived which) { return static_cast<std::size_t>(which); }

  void loadChain(const char* name, std::vector<std::string>& chain, std::size_t maxFileBytes);
  // Fills the table from the image made from the file's bytes, if there is one: false
  // leaves the table untouched, to be parsed.
  bool loadImageOf(const char* name, const std::string& path, std::size_t maxFileBytes);
  void loadImage(const TableImage& image);
  void useOwnArrays();
  // The first store since a reset: the table's own arrays, allocated then, so that a
  // table read through an image, or left empty, allocates none.
  void beginStoring();
  // The entry of key among slotCount slots, or null.
  static const SequenceEntry* findEntry(const SequenceEntry* slots, std::uint32_t slotCount,
                                        std::uint32_t key) {
    if (slotCount == 0) return nullptr;
    for (std::uint32_t slot = slotOf(key, slotCount);; slot = (slot + 1) & (slotCount - 1)) {
      if (slots[slot].value == kFreeSlot) return nullptr;
      if (slots[slot].key == key) return slots + slot;
    }
  }
  // The child of node by unit while a file is parsed, or 0.
  std::uint32_t childWhileParsing(std::uint32_t node, Unit unit) const;
  // At the end of a parse: the values beyond one unit into their flat arrays.
  void finishSequences();
  void useOwnSequences();

  // Stored so that zero means "unmapped": units XOR U+FFFE, codes plus one. Fresh
  // arrays then come zeroed from the allocator, and a reset is a clear of the pages
  // a load touched, with nothing to fill. Null until the first store.
  Array<Unit> toUnicodeLow_;          // codes below 0x10000
  Array<Unit> toUnicodeHigh_;         // codes from 0x10000 up, by their low 16 bits
  Array<std::uint32_t> fromUnicode_;  // code + 1 of each unit
  // Which units a line has named, so far. Tested here rather than in fromUnicode_:
  // reading a fresh page of that array before writing it would fault it in twice.
  std::array<std::uint64_t, kEntries / 64> unitNamed_{};
  bool pristine_ = true;  // nothing stored since the last reset
  // Values beyond one unit of a parsed table: the units of each (ending in 0), the
  // offset of each code's, and the tree of them for the encoders, in the form of
  // SequenceArrays once the parse is over.
  std::vector<Unit> sequenceUnits_;
  std::vector<SequenceEntry> sequenceOfCode_;
  std::vector<SequenceNode> sequenceNodes_;
  std::vector<SequenceEntry> sequenceChildren_;
  // The tree's children while a file is parsed (node << 16 | unit to node); null
  // before the first value beyond one unit and after the parse.
  std::unique_ptr<std::unordered_map<std::uint32_t, std::uint32_t>> parsingChildren_;
  SequenceArrays sequences_;  // those arrays, or the image's
  // What the lookups read: the arrays above, or those of the image the table was
  // filled from (read-only, in the program itself: nothing is copied).
  const Unit* low_;
  const Unit* high_;
  const std::uint32_t* from_;
  const std::uint64_t* named_;
  const TableImage* image_ = nullptr;  // the image, or null
  // The derived arrays that are the image's (bit per Derived): kept, but never freed.
  std::uint32_t borrowedDerived_ = 0;
  mutable std::array<std::atomic<void*>, static_cast<std::size_t>(Derived::Count)> derived_{};
};

// Reads one mapping line of a definition file (a piece of at most 255 bytes, with
// its line feed if it has one). False for a blank line; true with code and value
// set for a mapping line. A line that does not follow the grammar ends the run
// with "Syntax Error in conversion table [line]". The value is one to three Unicode
// scalar values joined by "+" (0x304B+0x309A); value alone gets the first.
bool parseTableLine(const char* line, std::int32_t& code, MappedValue& value);
bool parseTableLine(const char* line, std::int32_t& code, std::int32_t& value);

// The full path of the definition file for a name: the program's directory, the
// name and ".txt". When the program's directory is unknown the run ends: a path is
// never built relative to the current directory.
std::string definitionFilePath(const char* name);

// Whether the definition file for a name can be opened as a regular file. False when
// the directory is unknown, where no file is read at all.
bool definitionFileExists(const char* name);

// The folder where definition files are looked for, ending in its separator; empty
// when the program's directory is unknown.
std::string definitionDirectory();

// What the first lines of the definition file path say it is, for a listing:
// "definition file: Shift_JIS", "definition file: ISO-2022-JP over BASE", or the
// reason it cannot be used ("definition file, unreadable: REASON").
std::string describeDefinitionFile(const std::string& path);

// Looks for definition files in directory (ending in a separator) instead of the
// program's own; for the unit tests and the fuzzing build. Empty restores the default.
void setDefinitionDirectory(const std::string& directory);
