#include "core/conversion_context.h"

#include <algorithm>

#include "base/byte_cursor.h"
#include "base/fatal.h"
#include "codecs/long_input_tables.h"
#include "codecs/utf8_table.h"
#include "core/codec_dispatch.h"
#include "tables/encoding_names.h"

// A new source reads no stream and has nothing read yet, as resetSource leaves it.
ConversionContext::ConversionContext() : inputTable(emptyTable()), outputTable(emptyTable()) {}

ConversionContext::ConversionContext(const char* inputName, const OutputEncoding& outputEncoding,
                                     const ConversionInput& input, const ConversionOutput& output,
                                     NameSource names)
    : ConversionContext() {
  selectInputEncoding(inputName, names);
  if (outputEncoding.name != nullptr)
    selectOutputEncoding(outputEncoding.name, names);
  else
    outputCodec = outputEncoding.unicodeForm;
  attachInput(input);
  if (output.toMemory) sink.collectInMemory(output.initialCapacity);
  suppressLeadingBom = true;
}

ConversionContext::~ConversionContext() { source.closeOwnedFile(); }

void ConversionContext::attachInput(const ConversionInput& input) {
  if (input.path != nullptr) {
    std::FILE* file = std::fopen(input.path, "rb");
    if (file == nullptr) fatalSystemError(input.path);
    source.attachFile(file, true);
  } else if (input.file != nullptr) {
    source.attachFile(input.file, false);
  } else {
    source.attachMemory(input.data, input.size);
  }
}

LongInputTables longInputTables = LongInputTables::BySize;

void ignoreLongInputTables(TableView& input, TableView& output) {
  for (TableView* view : {&input, &output})
    view->jis = view->packed = view->utf8 = view->jisUtf8 = nullptr;
}

namespace {
// Whether the conversion of the source's current block builds the tables that repay
// themselves only over long input: by size, a first block of at least 16 KiB.
bool isLongInput(LongInputTables choice, const ByteSource& source) {
  switch (choice) {
    case LongInputTables::BySize:
      return source.blockEnd() - source.cursor() >= (1 << 14);
    case LongInputTables::Always:
      return true;
    case LongInputTables::Never:
      return false;
  }
  return false;
}
}  // namespace

[[noreturn]] static void noDecoder() { fatal("Fatal Internal Error: not raw encoding\n"); }

void ConversionContext::encodeUnit(Unit unit) {
  if (suppressLeadingBom) {
    suppressLeadingBom = false;
    if (unit == 0xFEFF) return;
  }
  if (unitFilter != nullptr) {
    unitFilter->pass(*this, &unit, nullptr, 1);
    return;
  }
  encodeFiltered(unit);
}

void ConversionContext::encodeFiltered(Unit unit) {
  // An output kind without an encoder (the input-only modes) writes nothing; the
  // command line never selects one for the output.
  withCodec(outputCodec, [&]<Codec Out>() { encodeWithContext<Out>(*this, unit); });
}

std::size_t ConversionContext::decodeUnits(Unit* out, std::size_t max, Unit stop) {
  std::size_t n = 0;
  const std::optional<Codec> input = inputKind.codec();
  if (!input) noDecoder();
  withCodec(*input, [&]<Codec In>() {
    // Long input (a mailbox) is read, and then written, through the long-input
    // tables, as in the conversion loop: here the units of all JIS pairs.
    if (isLongInput(longInputs, source)) {
      longInput_ = true;
      if constexpr (In == Codec::Iso2022Jp) buildJisUnits(*inputTable);
    }
    CodecState state = CodecState::of(*this);
    const bool overBlock = readsOverBlock<In>(*this);
    while (n < max) {
      if (state.decodePending != 0) {  // the units owed, before anything else
        out[n++] = takeOwedUnit(state.decodePending, state.decodeRest);
        if (out[n - 1] == stop) break;
        continue;
      }
      // Whole characters straight from the block while it has room for them, as
      // in the conversion loop; near its end one goes through the checked stream.
      ByteReader reader{source.cursor()};
      std::ptrdiff_t steps =
          overBlock
              ? std::min<std::ptrdiff_t>((source.blockEnd() - reader.p) / CodecOf<In>::kMaxBytesIn,
                                         static_cast<std::ptrdiff_t>(max - n))
              : 0;
      bool stopped = false;
      for (; steps > 0; --steps) {
        if constexpr (In == Codec::Iso2022Jp) {
          if (state.input.jis != nullptr) {  // a run of the current mode at once
            const std::ptrdiff_t got =
                decodeIso2022JpRun(reader, state.input, state.decodeMode, out + n, steps, stop);
            n += static_cast<std::size_t>(got);
            steps -= got;
            if (got > 0 && out[n - 1] == stop) {
              stopped = true;
              break;
            }
            if (steps == 0) break;
          }
        }
        if (CodecOf<In>::takesCheckedPath(reader.p)) break;
        Unit unit = 0;
        // Over a block a step never meets the end; a declined one is for the checked path.
        if (decodeAs<In>(state, reader, unit) == Decoded::Declined) break;
        out[n++] = unit;
        if (unit == stop) {
          stopped = true;
          break;
        }
      }
      source.advanceTo(reader.p);
      if (stopped || n == max) break;
      if (moreInputFollows &&
          !CodecOf<In>::hasWholeCharacter(
              source.cursor(), static_cast<std::size_t>(source.blockEnd() - source.cursor()),
              state.decodeMode))
        break;  // a character cut by the end of the memory waits for the rest
      if (decodeAs<In>(state, source, out[n]) == Decoded::End) break;
      if (out[n++] == stop) break;
    }
    state.storeModesAndOwed(*this);
  });
  return n;
}

void ConversionContext::encodeUnits(const Unit* units, std::size_t n) {
  if (n == 0) return;
  if (suppressLeadingBom) {
    encodeUnit(units[0]);
    ++units;
    --n;
  }
  if (unitFilter != nullptr) {
    if (n > 0) unitFilter->pass(*this, units, nullptr, n);
    return;
  }
  withCodec(outputCodec, [&]<Codec Out>() { encodeRun<Out, false>(units, n); });
}

std::size_t ConversionContext::encodePlainRun(const Unit* units, std::size_t n, Unit low,
                                              std::uint32_t high) {
  if (n == 0 || encodePending != 0) return 0;
  std::size_t written = 0;
  withCodec(outputCodec, [&]<Codec Out>() { written = encodeRun<Out, true>(units, n, low, high); });
  return written;
}

template <Codec Out, bool PlainOnly>
std::size_t ConversionContext::encodeRun(const Unit* units, std::size_t n, Unit low,
                                         std::uint32_t high) {
  // Once the input has proved long, the packed bytes of every unit pay for themselves.
  if constexpr (kIsTableCodec<CodecOf<Out>>) {
    if (longInput_) buildPackedBytes(*outputTable);
  }
  CodecState state = CodecState::of(*this);
  if constexpr (Out == Codec::Utf8) {
    if (longInput_) state.utf8 = utf8PackedTable();
  }
  // A plain unit to UTF-8 is no surrogate, with none held.
  const auto encodes = [&](auto& to, Unit unit) {
    if constexpr (PlainOnly) {
      if (static_cast<std::uint32_t>(unit - low) >= high - low || !encodesPlainly<Out>(state, unit))
        return false;
    }
    encodeAs<Out, PlainOnly>(state, to, unit);
    return true;
  };
  std::size_t i = 0;
  if (sink.toMemory) {  // room for all of them, then straight into the block
    // (and room for what units held from before write when they end)
    const auto held = static_cast<std::size_t>(heldUnitsRoom<Out>(state));
    while (sink.capacity - sink.length < n * CodecOf<Out>::kMaxBytesOut + held) sink.grow();
    ByteWriter writer{sink.block() + sink.length};
    while (i < n && encodes(writer, units[i])) ++i;
    sink.length = static_cast<std::size_t>(writer.p - sink.block());
    state.storeModes(*this);
    return i;
  }
  StdoutStream& output = sink.stream();
  while (i < n) {
    // Straight into standard output's buffer while it has room; at its end one
    // unit goes through the sink, which flushes.
    ByteWriter writer{output.cursor()};
    const std::ptrdiff_t held = heldUnitsRoom<Out>(state);
    const auto room = static_cast<std::size_t>(
        std::max<std::ptrdiff_t>(output.end() - writer.p - held, 0) / CodecOf<Out>::kMaxBytesOut);
    const std::size_t end = i + std::min(room, n - i);
    while (i < end && encodes(writer, units[i])) ++i;
    output.setCursor(writer.p);
    if (i < end || i == n || !encodes(sink, units[i])) break;
    ++i;
  }
  state.storeModes(*this);
  return i;
}

void ConversionContext::writeByteOrderMark() {
  if (markWritten) return;
  if (outputCodec == Codec::Utf8 && writesUtf8Mark) {
    sink.put(0xEF);
    sink.put(0xBB);
    sink.put(0xBF);
  } else if (outputCodec == Codec::Utf16Be) {
    sink.put(0xFE);
    sink.put(0xFF);
  } else if (outputCodec == Codec::Utf16Le) {
    sink.put(0xFF);
    sink.put(0xFE);
  }
}

void ConversionContext::noteUnmappedCode(std::int64_t start) {
  if (unmappedCodes++ == 0) {
    // An ISO-2022-JP step reads its escape sequences first: the offset is the code's,
    // the step's last byte or two.
    if (inputKind == Codec::Iso2022Jp)
      start = source.offset() -
              (decodeMode == JisMode::Jis1983 || decodeMode == JisMode::Jis1978 ? 2 : 1);
    firstUnmappedAt = start;
  }
  if (reportsInvalidInput) yomel::reportWarning({yomel::WarningKind::InvalidInput, kUnmappedUnit});
}

void ConversionContext::selectInputEncoding(const char* name, NameSource from) {
  selectedInputName = name;
  MarkRule rule = MarkRule::None;
  inputKind = selectEncoding(name, inputTable, &rule, from);
  inputByteOrderFromMark = rule == MarkRule::ByteOrderFromMark;
}

void ConversionContext::selectOutputEncoding(const char* name, NameSource from) {
  MarkRule rule = MarkRule::None;
  const EncodingKind kind = selectEncoding(name, outputTable, &rule, from);
  writesUtf8Mark = rule == MarkRule::WritesUtf8Mark;
  if (const std::optional<Codec> codec = kind.codec()) {
    outputCodec = *codec;
    return;
  }
  // Automatic: a definition file that sets no family (DEFAULT and "-" are read as
  // Windows-31J for the output before they come here).
  if (kind == InputMode::Automatic)
    yomel::fatalProblem(yomel::Problem::Definition,
                        "Error: the definition file of %s sets no encoding family for the output\n",
                        shownText(name).c_str());
  yomel::fatalProblem(yomel::Problem::Name,
                      "Error: %s is an input-only encoding and cannot be the output encoding\n",
                      shownText(name).c_str());
}

void ConversionContext::finishHeldUnits() {
  if (encodePending != 0 && outputCodec != Codec::Utf8) {
    withCodec(outputCodec, [&]<Codec Out>() {
      CodecState state = CodecState::of(*this);
      finishHeldUnitsAs<Out>(state, sink);
      state.storeModes(*this);
    });
  }
}

void ConversionContext::finishOutput() {
  if (unitFilter != nullptr) unitFilter->finish(*this);
  if (encodePending != 0 && outputCodec == Codec::Utf8) {
    // a high surrogate that no low one followed
    encodePending = 0;
    encodeUtf8Unit(sink, kReplacementUnit);
  }
  finishHeldUnits();
  // ISO-2022-JP text ends in ASCII, so that files written one after another read
  // right: an encoder left in another mode writes ESC ( B.
  if (outputCodec == Codec::Iso2022Jp)
    iso2022jp_detail::switchMode(sink, encodeMode, JisMode::Ascii);
}

std::size_t ConversionContext::takeByteOrderFromMark(std::span<const std::uint8_t> start) {
  if (start.size() < 2) return 0;
  if (start[0] == 0xFF && start[1] == 0xFE) {
    inputKind = Codec::Utf16Le;
    return 2;
  }
  return start[0] == 0xFE && start[1] == 0xFF ? 2 : 0;
}

void ConversionContext::convertStream() {
  // The mark itself is read as U+FEFF and dropped like any leading one.
  if (inputByteOrderFromMark) takeByteOrderFromMark(source.peekBlock());
  writeByteOrderMark();
  loopUnits();
}

namespace {

// For ConversionContext::reportsInvalidInput: whether the unit decoded from the bytes
// [begin, end) stands for invalid input. The UTF-8 decoder gives U+FFFD for an
// ill-formed sequence, which EF BF BD is not. (A code that a table does not map is
// reported where it is counted, ConversionContext::noteUnmappedCode.)
template <Codec In>
YOMEL_COLD void checkDecoded(const std::uint8_t* begin, const std::uint8_t* end, Unit unit) {
  if constexpr (In == Codec::Utf8) {
    if (unit == kReplacementUnit &&
        !(end - begin == 3 && begin[0] == 0xEF && begin[1] == 0xBF && begin[2] == 0xBD))
      yomel::reportWarning({yomel::WarningKind::InvalidInput, unit});
  }
}

// The output buffer that a loop's steps write (the memory sink's block, grown to room
// for a step, or standard output's buffer) and the input block that they read; and
// where the loop leaves them.
struct StepBuffers {
  std::uint8_t* outBegin;  // the memory sink's block, or null
  ByteWriter writer;
  std::uint8_t* writerEnd;
  ByteReader reader;
  const std::uint8_t* readerEnd;

  template <Codec Out>
  YOMEL_ALWAYS_INLINE static StepBuffers of(ConversionContext& c) {
    ByteSink& sink = c.sink;
    if (!sink.toMemory)
      return {nullptr, ByteWriter{sink.stream().cursor()}, sink.stream().end(),
              ByteReader{c.source.cursor()}, c.source.blockEnd()};
    if (sink.capacity - sink.length < CodecOf<Out>::kMaxBytesOut) sink.grow();
    std::uint8_t* const begin = sink.block();
    return {begin, ByteWriter{begin + sink.length}, begin + sink.capacity,
            ByteReader{c.source.cursor()}, c.source.blockEnd()};
  }
  YOMEL_ALWAYS_INLINE static void commit(ConversionContext& c, std::uint8_t* outBegin,
                                         const ByteWriter& writer, const ByteReader& reader) {
    c.source.advanceTo(reader.p);
    if (c.sink.toMemory)
      c.sink.length = static_cast<std::size_t>(writer.p - outBegin);
    else
      c.sink.stream().setCursor(writer.p);
  }
};

// The units that a decoder owes (the low surrogate of UTF-8, the rest of a table's
// value beyond one unit), out of the conversion loop.
template <Codec Out>
YOMEL_COLD void encodeOwedUnits(ConversionContext& c) {
  while (c.decodePending != 0) {
    const Unit owed = takeOwedUnit(c.decodePending, c.decodeRest);
    encodeWithContext<Out>(c, owed);
  }
}

// Converts the rest of the input a unit at a time through the checked streams, with
// the codecs' state kept across the units: for an input table that the steps over a
// block do not read (readsOverBlock).
template <Codec In, Codec Out, bool Tracked>
YOMEL_COLD void convertChecked(ConversionContext& c) {
  CodecState state = CodecState::of(c);
  for (;;) {
    while (state.decodePending != 0) {  // the units owed first
      const Unit owed = takeOwedUnit(state.decodePending, state.decodeRest);
      encodeAs<Out>(state, c.sink, owed);
    }
    // Input fed in pieces: a character that the end of this piece cuts waits for the next.
    if (c.moreInputFollows) {
      const std::uint8_t* p = c.source.cursor();
      if (!CodecOf<In>::hasWholeCharacter(p, static_cast<std::size_t>(c.source.blockEnd() - p),
                                          state.decodeMode))
        break;
    }
    if constexpr (Tracked) c.stepStart = c.source.cursor();
    Unit unit = 0;
    const std::int64_t start = c.source.offset();
    const Decoded decoded = decodeAs<In>(state, c.source, unit);
    if (decoded == Decoded::End) break;
    if (unit == kUnmappedUnit) [[unlikely]] {  // counted as decodeWithContext does
      state.storeModes(c);
      c.noteUnmappedCode(start);
    }
    if constexpr (Tracked) {
      if (c.reportsInvalidInput) checkDecoded<In>(c.stepStart, c.source.cursor(), unit);
    }
    encodeAs<Out>(state, c.sink, unit);
  }
  state.storeModesAndOwed(c);
}

// Below this many steps left of a batch the loop counts them again from the edges.
inline constexpr std::ptrdiff_t kStepsCountedAgainBelow = 256;

// UTF-16 to UTF-8 with AVX2: the run takes sixteen units at a time without a table and
// works out the UTF-8 of the few units before a surrogate or an edge, so the loop needs
// no table of every unit's UTF-8 (256 KiB, which a new process faults in page by page).
template <Codec In, VectorPaths V>
inline constexpr bool kUtf16RunComputesUtf8 = V == VectorPaths::Avx2 &&
                                              (In == Codec::Utf16Le || In == Codec::Utf16Be);

// Converts the rest of the input from In to Out. While the current input block and
// the output buffer (standard output's, or the memory sink's block) have room for a
// whole character, units are decoded straight from the block and encoded straight
// into the buffer; near either edge one unit goes through the checked byte streams,
// which refill, flush and grow. V: the vector instructions this copy of the loop is
// compiled for. Tracked: the copy that keeps the position of each character in
// stepStart (ConversionContext::tracksSteps).
template <Codec In, Codec Out, VectorPaths V, bool Tracked, bool LongValues = false>
YOMEL_ALWAYS_INLINE void convertRest(ConversionContext& c) {
  // A long input (a first block of 16 KiB or more) is converted through tables worked
  // out once: the units of all JIS pairs for ISO-2022-JP input, the packed bytes of
  // every unit for UTF-8, Shift_JIS and EUC-JP output, and for UTF-8 output from a
  // table encoding the UTF-8 of every code or JIS pair. A short one would not repay them.
  const bool longInput = isLongInput(c.longInputs, c.source);
  const std::uint32_t* utf8 = nullptr;
  const std::uint32_t* jisPacked = nullptr;
  if (longInput) {
    if constexpr (Out == Codec::Iso2022Jp) jisPacked = jisPackedCodes(*c.outputTable);
    if constexpr (In == Codec::Iso2022Jp) buildJisUnits(*c.inputTable);
    if constexpr (kIsTableCodec<CodecOf<Out>>) buildPackedBytes(*c.outputTable);
    if constexpr (In == Codec::Iso2022Jp && Out == Codec::Utf8) buildJisUtf8Bytes(*c.inputTable);
    if constexpr (kIsTableCodec<CodecOf<In>> && Out == Codec::Utf8) buildUtf8Bytes(*c.inputTable);
    // The UTF-8 of every unit (256 KiB), unless the UTF-8 of every code has taken its
    // place: then only EUC-JP's three-byte codes are encoded unit by unit. UTF-16's run
    // with AVX2 works out its UTF-8 without it, and a short run saves the table's start.
    if constexpr (Out == Codec::Utf8 && !kUtf16RunComputesUtf8<In, V>) {
      if (c.inputTable->view().utf8 == nullptr) utf8 = utf8PackedTable();
    }
  }
  // UTF-8 gives no surrogate in the block: a character beyond U+FFFF takes the checked
  // path, which hands on both of its units.
  constexpr bool kPlainUnits = In == Codec::Utf8;
  const AsciiRuns ascii = asciiRunsFor<In, Out>(c);
  StdoutStream& out = c.sink.stream();
  for (;;) {
    if (c.decodePending != 0) [[unlikely]]  // the units owed, before the block is read on
      encodeOwedUnits<Out>(c);
    const StepBuffers buffers = StepBuffers::of<Out>(c);
    std::uint8_t* const outBegin = buffers.outBegin;
    const bool toMemory = outBegin != nullptr;
    ByteWriter writer = buffers.writer;
    std::uint8_t* const writerEnd = buffers.writerEnd;
    ByteReader reader = buffers.reader;
    const std::uint8_t* const readerEnd = buffers.readerEnd;
    CodecState state = CodecState::of(c);
    state.utf8 = utf8;
    state.jisPacked = jisPacked;
    state.ascii = ascii;
    if constexpr (kHoldsUnits<Out>) {
      if (state.encodePending != 0) [[unlikely]]
        state.followHeldUnits(Out);
    }
    const bool commitEachUnit = !toMemory && decodeCanEndRun<In>(state);
    const bool direct = hasDirectTable<In>(state) || (kUtf16RunComputesUtf8<In, V> && longInput);
    // Each step reads at most kMaxBytesIn and writes at most kMaxBytesOut bytes (the
    // codecs' records), so this many steps fit without looking at either edge.
    const auto stepsThatFit = [&] {
      // Units held from before write more than a step's bytes when they end.
      const std::ptrdiff_t held = heldUnitsRoom<Out>(state);
      return std::min((readerEnd - reader.p) / CodecOf<In>::kMaxBytesIn,
                      (writerEnd - writer.p - held) / CodecOf<Out>::kMaxBytesOut);
    };
    // Counted from the edges, the steps left run down far quicker than the room (a
    // character mostly writes a byte or two of a step's ten), and a run that meets
    // their end is cut short. So the steps go down to kStepsCountedAgainBelow and are
    // counted again while more fit; only near an edge do they go down to none. The
    // steps left and a new count both hold (units held since the count keep room in
    // the steps left): the larger is taken.
    std::ptrdiff_t steps = 0;
    for (;;) {
      steps = std::max(steps, stepsThatFit());
      if (steps <= 0) break;
      const std::ptrdiff_t countAgainAt =
          steps < 2 * kStepsCountedAgainBelow ? 0 : kStepsCountedAgainBelow;
      while (steps > countAgainAt) {
        if constexpr (Tracked) c.stepStart = reader.p;
        Unit unit = 0;  // a local of the step, so that it stays in a register
        if constexpr (kConvertsDirectly<In, Out>) {
          if (direct && state.encodePending == 0) {
            steps = convertDirectly<In, Out, V>(state, reader, writer, steps, readerEnd, writerEnd);
            if (steps == 0) break;
          }
        }
        --steps;  // the steps left after this character, which bound a run after it
        if constexpr (CodecOf<In>::kHasCommonDecoder) {
          const bool taken = takeCommonAs<In>(reader, [&](Unit common, auto length) {
            encodeAs<Out, kPlainUnits>(state, writer, common);
            // After an ASCII character, the run of them that follows at once; after a
            // longer one, the run of characters of its length, where there is a vector
            // loop for them.
            if constexpr (decltype(length)::value == 1)
              steps -= takeAsciiRun<In, Out, V>(state, reader, writer, steps);
            else
              steps -= takeUtf8Run<Out, V, decltype(length)::value>(
                  state, reader, writer, steps, Tracked ? &c.stepStart : nullptr);
          });
          if (taken) continue;
        }
        if (CodecOf<In>::takesCheckedPath(reader.p)) {
          ++steps;
          break;
        }
        // A decoding error ends the run: what was converted before it is output.
        if (commitEachUnit) out.setCursor(writer.p);
        // Over a block a step never meets the end; a declined one is for the checked path.
        if (decodeAs<In, LongValues>(state, reader, unit) == Decoded::Declined) [[unlikely]] {
          ++steps;
          break;
        }
        if constexpr (Tracked) {
          if (c.reportsInvalidInput) [[unlikely]]
            checkDecoded<In>(c.stepStart, reader.p, unit);
        }
        encodeAs<Out, kPlainUnits>(state, writer, unit);
        if (unit < 0x80) steps -= takeAsciiRun<In, Out, V>(state, reader, writer, steps);
      }
      if (steps > countAgainAt) break;  // a byte for the checked path
    }
    state.storeModes(c);
    StepBuffers::commit(c, outBegin, writer, reader);
    // Input fed in pieces: a character that the end of this piece cuts waits for the next.
    if (c.moreInputFollows && !wholeCharacterAhead<In>(c)) [[unlikely]]
      return;
    if constexpr (Tracked) c.stepStart = c.source.cursor();
    Unit unit = 0;
    if (decodeCheckedStep<In>(c, unit) == Decoded::End) return;
    if constexpr (Tracked) {
      if (c.reportsInvalidInput) checkDecoded<In>(c.stepStart, c.source.cursor(), unit);
    }
    encodeCheckedStep<Out>(c, unit);
  }
}

// Converts the rest of the input through the context's filter, as convertRest does
// without one: characters straight from the input block into the output buffer while
// both have room, near either edge one unit through the checked streams. A unit that
// the filter hands on unchanged is encoded here; any other goes to the filter by
// itself, with where its character begins. So the filter sees its units, and the
// warnings come, in the order of the input.
template <Codec In, Codec Out>
void filterRest(ConversionContext& c) {
  // Long input is read and written through the long-input tables, as in the loop: the
  // units of all JIS pairs (a pair without a Shift_JIS form then takes the checked
  // path) and the packed bytes of every unit.
  const std::uint32_t* utf8 = nullptr;
  if (isLongInput(c.longInputs, c.source)) {
    if constexpr (In == Codec::Iso2022Jp) buildJisUnits(*c.inputTable);
    if constexpr (kIsTableCodec<CodecOf<Out>>) buildPackedBytes(*c.outputTable);
    if constexpr (Out == Codec::Utf8) utf8 = utf8PackedTable();
  }
  const bool overBlock = readsOverBlock<In>(c);
  UnitFilter& filter = *c.unitFilter;
  const Unit low = filter.plainLow;
  const std::uint32_t span = filter.plainHigh - low;
  const auto toFilter = [&](Unit unit, const std::uint8_t* start) {
    if (c.tracksSteps) c.stepStart = start;
    filter.pass(c, &unit, c.tracksSteps ? &start : nullptr, 1);
  };
  for (;;) {
    while (c.decodePending != 0) {  // the units owed, before the block is read on
      const Unit owed = takeOwedUnit(c.decodePending, c.decodeRest);
      toFilter(owed, c.source.cursor());
    }
    // Units pass the filter unchanged only while neither it nor the encoder holds any.
    const std::uint32_t plainSpan = !filter.holdsUnits() && c.encodePending == 0 ? span : 0;
    StepBuffers b = StepBuffers::of<Out>(c);
    CodecState state = CodecState::of(c);
    state.utf8 = utf8;
    const bool commitEachUnit = b.outBegin == nullptr && decodeCanEndRun<In>(state);
    // An input that the steps over a block do not read (readsOverBlock) goes a unit at a
    // time through the checked stream.
    std::ptrdiff_t steps = overBlock
                               ? std::min((b.readerEnd - b.reader.p) / CodecOf<In>::kMaxBytesIn,
                                          (b.writerEnd - b.writer.p) / CodecOf<Out>::kMaxBytesOut)
                               : 0;
    Unit unit = 0;
    const std::uint8_t* start = nullptr;
    bool forFilter = false;
    for (; steps > 0; --steps) {
      if (CodecOf<In>::takesCheckedPath(b.reader.p)) break;
      start = b.reader.p;
      // An escape sequence may warn (JIS X 0208-1978), with the step's offset.
      if constexpr (In == Codec::Iso2022Jp) {
        if (start[0] == kEscape) c.stepStart = start;
      }
      // A decoding error ends the run: what was converted before it is output.
      if (commitEachUnit) c.sink.stream().setCursor(b.writer.p);
      // Over a block a step never meets the end; a declined one is for the checked path.
      if (decodeAs<In>(state, b.reader, unit) == Decoded::Declined) break;
      if (static_cast<std::uint32_t>(unit - low) < plainSpan && encodesPlainly<Out>(state, unit)) {
        encodeAs<Out, true>(state, b.writer, unit);
        continue;
      }
      forFilter = true;
      break;
    }
    state.storeModes(c);
    StepBuffers::commit(c, b.outBegin, b.writer, b.reader);
    if (forFilter) {
      toFilter(unit, start);
      continue;
    }
    if (c.tracksSteps) c.stepStart = c.source.cursor();
    start = c.stepStart;
    if (decodeWithContext<In>(c, unit) != Decoded::Got) return;
    toFilter(unit, start);
  }
}

template <Codec In, Codec Out, bool Tracked>
void convertRestBaseline(ConversionContext& c) {
  convertRest<In, Out, VectorPaths::Sse2, Tracked>(c);
}

#if YOMEL_AVX2
// The same loop compiled for AVX2, whose runs take 32 bytes at a time.
template <Codec In, Codec Out, bool Tracked>
YOMEL_AVX2_TARGET void convertRestAvx2(ConversionContext& c) {
  convertRest<In, Out, VectorPaths::Avx2, Tracked>(c);
}
#endif

// The loop for an input table with values beyond one unit, whose steps over a block
// decline those values for the checked stream: a copy of its own, so that the loop for
// the other tables stays as quick as without them.
template <Codec In, Codec Out>
YOMEL_COLD void convertRestWithLongValues(ConversionContext& c) {
  convertRest<In, Out, VectorPaths::Sse2, false, true>(c);
}

// The copy of the loop for the vector instructions that the conversions use.
template <Codec In, Codec Out, bool Tracked>
void convertRestWithVectors(ConversionContext& c) {
  if (!readsOverBlock<In>(c)) [[unlikely]] {
    // The library's tracked loop takes the checked streams alone.
    if constexpr (Tracked)
      convertChecked<In, Out, Tracked>(c);
    else
      convertRestWithLongValues<In, Out>(c);
    return;
  }
#if YOMEL_AVX2
  if (c.vectors == VectorPaths::Avx2) {
    convertRestAvx2<In, Out, Tracked>(c);
    return;
  }
#endif
  convertRestBaseline<In, Out, Tracked>(c);
}

}  // namespace

void ConversionContext::loopUnits() {
  const std::optional<Codec> input = inputKind.codec();
  if (!input) noDecoder();
  withCodec(*input, [&]<Codec In>() {
    if (suppressLeadingBom) {  // the first unit: a leading U+FEFF is dropped
      if (moreInputFollows && !wholeCharacterAhead<In>(*this)) return;
      stepStart = source.cursor();
      Unit unit = 0;
      if (decodeWithContext<In>(*this, unit) == Decoded::End) return;
      if (reportsInvalidInput) checkDecoded<In>(stepStart, source.cursor(), unit);
      encodeUnit(unit);
    }
    if (unitFilter != nullptr) {
      // Long input is written through the packed bytes of every unit, as in encodeUnits.
      if (isLongInput(longInputs, source)) longInput_ = true;
      withCodec(outputCodec, [&]<Codec Out>() { filterRest<In, Out>(*this); });
      return;
    }
    withCodec(outputCodec, [&]<Codec Out>() {
      if (tracksSteps)
        convertRestWithVectors<In, Out, true>(*this);
      else
        convertRestWithVectors<In, Out, false>(*this);
    });
  });
}
