#include "tables/conversion_table.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/fatal.h"

// The images hold these arrays as bytes: no padding, no undefined byte.
static_assert(std::has_unique_object_representations_v<ConversionTable::SequenceNode>);
static_assert(std::has_unique_object_representations_v<ConversionTable::SequenceEntry>);

namespace {
// The tree of a table without values beyond one unit: the root alone.
constexpr ConversionTable::SequenceNode kRootOnly[1] = {};

template <class T>
T* allocateZeroed() {
  return allocateZeroedArray<T>(ConversionTable::kEntries);
}
// What a table that has stored nothing reads: zeros (nothing mapped), never written,
// shared by every such table.
Unit noUnits[ConversionTable::kEntries];
std::uint32_t noCodes[ConversionTable::kEntries];
}  // namespace

ConversionTable::ConversionTable() {
  useOwnArrays();
  useOwnSequences();
}

void ConversionTable::useOwnSequences() {
  const bool rootOnly = sequenceNodes_.empty();
  sequences_ = {sequenceUnits_.data(),
                static_cast<std::uint32_t>(sequenceUnits_.size()),
                sequenceOfCode_.data(),
                static_cast<std::uint32_t>(sequenceOfCode_.size()),
                rootOnly ? kRootOnly : sequenceNodes_.data(),
                rootOnly ? 1u : static_cast<std::uint32_t>(sequenceNodes_.size()),
                sequenceChildren_.data(),
                static_cast<std::uint32_t>(sequenceChildren_.size())};
}

void ConversionTable::useOwnArrays() {
  low_ = toUnicodeLow_ ? toUnicodeLow_.get() : noUnits;
  high_ = toUnicodeHigh_ ? toUnicodeHigh_.get() : noUnits;
  from_ = fromUnicode_ ? fromUnicode_.get() : noCodes;
  named_ = unitNamed_.data();
  image_ = nullptr;
  // The image's derived arrays go with it; those worked out by the codecs stay.
  for (std::size_t i = 0; i < derived_.size(); ++i)
    if ((borrowedDerived_ >> i & 1u) != 0) derived_[i].store(nullptr, std::memory_order_relaxed);
  borrowedDerived_ = 0;
}

ConversionTable::ConversionTable(ConversionTable&& other) noexcept
    : family(other.family),
      isIso2022(other.isIso2022),
      jisX0213(other.jisX0213),
      toUnicodeLow_(std::move(other.toUnicodeLow_)),
      toUnicodeHigh_(std::move(other.toUnicodeHigh_)),
      fromUnicode_(std::move(other.fromUnicode_)),
      unitNamed_(other.unitNamed_),
      pristine_(other.pristine_),
      sequenceUnits_(std::move(other.sequenceUnits_)),
      sequenceOfCode_(std::move(other.sequenceOfCode_)),
      sequenceNodes_(std::move(other.sequenceNodes_)),
      sequenceChildren_(std::move(other.sequenceChildren_)),
      parsingChildren_(std::move(other.parsingChildren_)),
      sequences_(other.sequences_),
      low_(other.low_),
      high_(other.high_),
      from_(other.from_),
      named_(other.named_),
      image_(other.image_),
      borrowedDerived_(other.borrowedDerived_) {
  if (image_ == nullptr) {  // the moved arrays, at their new place
    useOwnArrays();
    useOwnSequences();
  }
  for (std::size_t i = 0; i < derived_.size(); ++i)
    derived_[i].store(other.derived_[i].exchange(nullptr), std::memory_order_relaxed);
}

ConversionTable::~ConversionTable() {
  for (std::size_t i = 0; i < derived_.size(); ++i)
    if ((borrowedDerived_ >> i & 1u) == 0) std::free(derived_[i].load(std::memory_order_relaxed));
}

const void* ConversionTable::keepDerived(Derived which, void* array) const {
  void* expected = nullptr;
  // On failure expected receives the array kept first, and the acquire order makes its contents
  // visible to this thread.
  if (derived_[index(which)].compare_exchange_strong(expected, array, std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
    return array;
  std::free(array);  // another conversion kept its array first
  return expected;
}

std::span<const unsigned char> ConversionTable::storedBytes(StoredArray which) const {
  switch (which) {
    case StoredArray::ToUnicodeLow:
      return {reinterpret_cast<const unsigned char*>(low_), kEntries * sizeof(Unit)};
    case StoredArray::ToUnicodeHigh:
      return {reinterpret_cast<const unsigned char*>(high_), kEntries * sizeof(Unit)};
    case StoredArray::FromUnicode:
      return {reinterpret_cast<const unsigned char*>(from_), kEntries * sizeof(std::uint32_t)};
    default:
      return {reinterpret_cast<const unsigned char*>(named_), sizeof(unitNamed_)};
  }
}

void ConversionTable::reset() {
  if (!pristine_) {
    std::memset(toUnicodeLow_.get(), 0, kEntries * sizeof(Unit));
    std::memset(toUnicodeHigh_.get(), 0, kEntries * sizeof(Unit));
    std::memset(fromUnicode_.get(), 0, kEntries * sizeof(std::uint32_t));
    unitNamed_.fill(0);
    pristine_ = true;
  }
  sequenceUnits_.clear();
  sequenceOfCode_.clear();
  sequenceNodes_.clear();
  sequenceChildren_.clear();
  parsingChildren_.reset();
  useOwnArrays();
  useOwnSequences();
  family = InputMode::Automatic;
  isIso2022 = false;
  jisX0213 = false;
}

namespace {
// The key of a code in sequenceOfCode_: as the to-Unicode arrays index it.
std::uint32_t sequenceKey(std::int32_t code) {
  return code < 0x10000 ? static_cast<std::uint32_t>(code)
                        : 0x10000u | (static_cast<std::uint32_t>(code) & 0xFFFFu);
}
// fromUnicode_ holds code + 1; this is kBeginsSequence + 1.
constexpr std::uint32_t kBeginsSequenceEntry = static_cast<std::uint32_t>(kBeginsSequence) + 1;
}  // namespace

void ConversionTable::beginStoring() {
  pristine_ = false;
  if (toUnicodeLow_ != nullptr) return;
  toUnicodeLow_.reset(allocateZeroed<Unit>());
  toUnicodeHigh_.reset(allocateZeroed<Unit>());
  fromUnicode_.reset(allocateZeroed<std::uint32_t>());
  if (image_ == nullptr) useOwnArrays();
}

void ConversionTable::storeMapping(std::int32_t code, std::int32_t value) {
  if (pristine_) beginStoring();
  const auto unit = static_cast<Unit>(value);
  const auto index = static_cast<std::uint16_t>(code);
  (code < 0x10000 ? toUnicodeLow_ : toUnicodeHigh_)[index] = unit ^ kUnmappedUnit;
  std::uint64_t& named = unitNamed_[unit / 64];
  const std::uint64_t bit = std::uint64_t{1} << (unit % 64);
  if ((named & bit) == 0) {
    named |= bit;
    fromUnicode_[unit] = static_cast<std::uint32_t>(code) + 1;
  } else if (fromUnicode_[unit] == kBeginsSequenceEntry) {
    // The unit begins a longer value too: its own code is kept in its node.
    SequenceNode& node = sequenceNodes_[childWhileParsing(0, unit)];
    if (node.code < 0) node.code = code;
  }
}

void ConversionTable::storeMapping(std::int32_t code, const MappedValue& value) {
  if (value.count == 1 && value.points[0] < 0x10000) {
    storeMapping(code, static_cast<std::int32_t>(value.points[0]));
    return;
  }
  if (pristine_) beginStoring();
  Unit units[2 * MappedValue::kMaxPoints];
  int n = 0;
  for (int i = 0; i < value.count; ++i) {
    const std::uint32_t point = value.points[i];
    if (point < 0x10000) {
      units[n++] = static_cast<Unit>(point);
    } else {
      units[n++] = static_cast<Unit>(0xD800 + ((point - 0x10000) >> 10));
      units[n++] = static_cast<Unit>(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  // Decoding: the code gives these units.
  const auto index = static_cast<std::uint16_t>(code);
  (code < 0x10000 ? toUnicodeLow_ : toUnicodeHigh_)[index] = kSequenceUnit ^ kUnmappedUnit;
  // (A later line for the same code has the larger offset: finishSequences keeps it.)
  sequenceOfCode_.push_back({sequenceKey(code), static_cast<std::uint32_t>(sequenceUnits_.size())});
  sequenceUnits_.insert(sequenceUnits_.end(), units, units + n);
  sequenceUnits_.push_back(0);
  // Encoding: the path of the units through the tree, the first line for a value
  // deciding its code.
  const Unit first = units[0];
  std::uint64_t& named = unitNamed_[first / 64];
  const std::uint64_t bit = std::uint64_t{1} << (first % 64);
  if (sequenceNodes_.empty()) sequenceNodes_.emplace_back();  // the root
  if (parsingChildren_ == nullptr)
    parsingChildren_ = std::make_unique<std::unordered_map<std::uint32_t, std::uint32_t>>();
  std::uint32_t node = childWhileParsing(0, first);
  for (int i = 0; i < n; ++i) {
    std::uint32_t next = childWhileParsing(node, units[i]);
    if (i == 0) next = node;
    if (next == 0) {
      if (sequenceNodes_.size() >= kMaxSequenceNodes)
        yomel::fatalProblem(yomel::Problem::Definition,
                            "Error: the values beyond a single UTF-16 unit of a definition "
                            "file have more than 64255 prefixes\n");
      next = static_cast<std::uint32_t>(sequenceNodes_.size());
      SequenceNode created;
      created.parent = i == 0 ? 0 : node;
      created.unit = units[i];
      if (i == 0) {
        // The unit's own code, if a line gave it one, moves into its node.
        if ((named & bit) != 0) created.code = static_cast<std::int32_t>(fromUnicode_[first] - 1);
        named |= bit;
        fromUnicode_[first] = kBeginsSequenceEntry;
      }
      sequenceNodes_.push_back(created);
      (*parsingChildren_)[(i == 0 ? 0 : node) << 16 | units[i]] = next;
    }
    if (i + 1 < n) sequenceNodes_[next].continues = 1;
    node = next;
  }
  if (sequenceNodes_[node].code < 0) sequenceNodes_[node].code = code;
}

std::uint32_t ConversionTable::childWhileParsing(std::uint32_t node, Unit unit) const {
  if (parsingChildren_ == nullptr) return 0;
  const auto found = parsingChildren_->find(node << 16 | unit);
  return found == parsingChildren_->end() ? 0 : found->second;
}

namespace {
// The slots that hold entries of distinct keys (see SequenceEntry), placed in the order
// of their keys, so that the same entries always give the same slots.
std::vector<ConversionTable::SequenceEntry> slotsOf(
    std::vector<ConversionTable::SequenceEntry> entries) {
  std::vector<ConversionTable::SequenceEntry> slots;
  if (entries.empty()) return slots;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.key < b.key; });
  std::size_t count = 1;
  while (count < 2 * entries.size()) count *= 2;
  slots.assign(count, {0, ConversionTable::kFreeSlot});
  const auto slotCount = static_cast<std::uint32_t>(count);
  for (const ConversionTable::SequenceEntry& entry : entries) {
    std::uint32_t slot = ConversionTable::slotOf(entry.key, slotCount);
    while (slots[slot].value != ConversionTable::kFreeSlot) slot = (slot + 1) & (slotCount - 1);
    slots[slot] = entry;
  }
  return slots;
}
}  // namespace

void ConversionTable::finishSequences() {
  // The last line for a code wins: of the entries of one key, the one of largest offset
  // (the last pushed).
  std::vector<SequenceEntry> ofCode;
  std::stable_sort(sequenceOfCode_.begin(), sequenceOfCode_.end(),
                   [](const SequenceEntry& a, const SequenceEntry& b) { return a.key < b.key; });
  for (std::size_t i = 0; i < sequenceOfCode_.size(); ++i)
    if (i + 1 == sequenceOfCode_.size() || sequenceOfCode_[i + 1].key != sequenceOfCode_[i].key)
      ofCode.push_back(sequenceOfCode_[i]);
  sequenceOfCode_ = slotsOf(std::move(ofCode));
  std::vector<SequenceEntry> children;
  if (parsingChildren_ != nullptr) {
    children.reserve(parsingChildren_->size());
    for (const auto& [key, node] : *parsingChildren_) children.push_back({key, node});
    parsingChildren_.reset();
  }
  sequenceChildren_ = slotsOf(std::move(children));
  useOwnSequences();
}

const Unit* ConversionTable::sequenceOf(std::int32_t code) const {
  static constexpr Unit kNone[] = {kUnmappedUnit, 0};
  const SequenceEntry* found =
      findEntry(sequences_.ofCode, sequences_.ofCodeSlots, sequenceKey(code));
  return found == nullptr ? kNone : sequences_.units + found->value;
}
