// The one place where an encoding kind picks its decoder and its encoder. The
// conversion loop is instantiated once per pair of kinds, so the choice is made
// once per run rather than once per unit. Every codec is written once, over any
// source with nextByte() and any sink with put().
#pragma once

#include "base/ascii_runs.h"
#include "codecs/euc_jp.h"
#include "codecs/iso2022jp.h"
#include "codecs/long_input_tables.h"
#include "codecs/shift_jis.h"
#include "core/conversion_context.h"
#include "core/unicode_codecs.h"

// The record of facts (codecs/codec_facts.h) of each kind that has a codec.
template <EncodingKind Kind>
struct CodecRecord {};
template <>
struct CodecRecord<EncodingKind::Utf8> {
  using type = Utf8Codec;
};
template <>
struct CodecRecord<EncodingKind::Utf16Be> {
  using type = Utf16BeCodec;
};
template <>
struct CodecRecord<EncodingKind::Utf16Le> {
  using type = Utf16LeCodec;
};
template <>
struct CodecRecord<EncodingKind::ShiftJis> {
  using type = ShiftJisCodec;
};
template <>
struct CodecRecord<EncodingKind::Iso2022Jp> {
  using type = Iso2022JpCodec;
};
template <>
struct CodecRecord<EncodingKind::EucJp> {
  using type = EucJpCodec;
};

template <EncodingKind Kind>
using CodecOf = typename CodecRecord<Kind>::type;

template <EncodingKind Kind>
inline constexpr bool kHasCodec = requires {
  typename CodecRecord<Kind>::type;
};

// What the codecs read and change: both tables, both shift states and the surrogates
// that the UTF-8 codecs hold. The loop keeps a copy in registers and stores the state
// back to the context when it leaves.
struct CodecState {
  TableView input;
  TableView output;
  JisMode decodeMode;
  JisMode encodeMode;
  Unit decodePending;
  Unit encodePending;
  const Unit* decodeRest;
  const std::uint32_t* utf8 = nullptr;  // packed UTF-8 of every unit, for long conversions
  // What the ISO-2022-JP encoder writes for every unit (jisCodes).
  const std::uint16_t* jisCodes = nullptr;
  // The same as packed bytes for long input (jisPackedCodes), or null.
  const std::uint32_t* jisPacked = nullptr;
  // The runs of ASCII that the block loop takes at once (asciiRunsFor); none by default.
  AsciiRuns ascii = {};
  VectorPaths vectors = VectorPaths::Scalar;  // the context's choice of vector loops

  YOMEL_ALWAYS_INLINE static CodecState of(const ConversionContext& c) {
    // Field by field: an aggregate initialisation would first clear the whole record,
    // once per unit where a unit goes on its own (the line-end filter).
    CodecState s;
    s.input = c.inputTable->view();
    s.output = c.outputTable->view();
    s.decodeMode = c.decodeMode;
    s.encodeMode = c.encodeMode;
    s.decodePending = c.decodePending;
    s.encodePending = c.encodePending;
    s.decodeRest = c.decodeRest;
    s.vectors = c.vectors;
    if (c.outputKind == EncodingKind::Iso2022Jp) s.jisCodes = ::jisCodes(*c.outputTable);
    if (c.longInputs == LongInputTables::Never) [[unlikely]]
      ignoreLongInputTables(s.input, s.output);
    if (c.jisUnits != nullptr) [[unlikely]]
      s.input.jis = c.jisUnits;
    if (c.encodePending != 0) [[unlikely]]
      s.followHeldUnits(c.outputKind);
    return s;
  }
  // While a table encoder holds units, its view and the ISO-2022-JP arrays send every
  // unit to the rare path (followHeldUnits). Called once the arrays are all set.
  YOMEL_COLD void followHeldUnits(EncodingKind out) {
    if (encodePending == 0) return;
    if (out == EncodingKind::ShiftJis || out == EncodingKind::EucJp)
      ::followHeldUnits(output, encodePending);
    if (out == EncodingKind::Iso2022Jp)
      iso2022jp_detail::followHeldUnits(output, jisCodes, jisPacked, encodePending);
  }
  void storeModes(ConversionContext& c) const {
    c.decodeMode = decodeMode;
    c.encodeMode = encodeMode;
    c.decodePending = decodePending;
    c.encodePending = encodePending;
  }
  // With the units a table decoder owes beyond the next: only a step on the checked
  // stream changes them, so the loop over a block keeps no copy of them alive.
  void storeModesAndOwed(ConversionContext& c) const {
    storeModes(c);
    c.decodeRest = decodeRest;
  }
};

// Whether the input is read over a block at all: the table decoders' steps over a block
// do not read values beyond one unit (which would need the units owed carried through
// the loop), nor the ISO-2022-JP-2004 designations, so a table that has either is read
// on the checked stream alone.
template <EncodingKind In>
inline bool readsOverBlock(const ConversionContext& c) {
  if constexpr (In == EncodingKind::ShiftJis || In == EncodingKind::EucJp)
    return !c.inputTable->hasSequences();
  if constexpr (In == EncodingKind::Iso2022Jp)
    return !c.inputTable->hasSequences() && !c.inputTable->jisX0213;
  return true;
}

// Whether a decoding step over a block can end the run, so that the output so far must
// be committed before it.
template <EncodingKind Kind>
inline bool decodeCanEndRun(const CodecState& s) {
  return CodecOf<Kind>::kEndsRunWithoutJisUnits && s.input.jis == nullptr;
}

// LongValues: over a block, a table decoder declines a value beyond one unit (and the
// ISO-2022-JP-2004 designations) for the checked stream; without it, the step over a
// block knows neither, for an input that readsOverBlock.
template <EncodingKind Kind, bool LongValues = false, class Source>
YOMEL_ALWAYS_INLINE Decoded decodeAs(CodecState& s, Source& source, Unit& unit) {
  static_assert(kHasCodec<Kind>);
  if constexpr (Kind == EncodingKind::Utf8) return decodeUtf8(source, unit, s.decodePending);
  if constexpr (Kind == EncodingKind::Utf16Be) return decodeUtf16Be(source, unit);
  if constexpr (Kind == EncodingKind::Utf16Le) return decodeUtf16Le(source, unit);
  if constexpr (Kind == EncodingKind::ShiftJis)
    return decodeShiftJis<LongValues>(source, s.input, unit, s.decodePending, s.decodeRest);
  if constexpr (Kind == EncodingKind::EucJp)
    return decodeEucJp<LongValues>(source, s.input, unit, s.decodePending, s.decodeRest);
  if constexpr (Kind == EncodingKind::Iso2022Jp)
    return decodeIso2022Jp<LongValues>(source, s.input, s.decodeMode, unit, s.decodePending,
                                       s.decodeRest);
}

// Pairs that a long conversion takes from input straight to output bytes, through
// the input codec's direct table.
template <EncodingKind In, EncodingKind Out>
inline constexpr bool kConvertsDirectly = (Out == EncodingKind::Utf8) &&
                                          (CodecOf<In>::kDirectTable != DirectTable::None);

// Whether the table that a direct conversion reads has been built.
template <EncodingKind In>
inline bool hasDirectTable(const CodecState& s) {
  switch (CodecOf<In>::kDirectTable) {
    case DirectTable::None:
      return false;
    case DirectTable::CodeUtf8:
      return s.input.utf8 != nullptr;
    case DirectTable::JisUtf8:
      return s.input.jisUtf8 != nullptr;
    case DirectTable::UnitUtf8:
      return s.utf8 != nullptr;
  }
  return false;
}

// Up to steps characters from the reader straight to the writer, stopping before one
// that needs its unit. Returns the steps left.
template <EncodingKind In, EncodingKind Out, VectorPaths V>
YOMEL_ALWAYS_INLINE std::ptrdiff_t convertDirectly(const CodecState& s, ByteReader& source,
                                                   ByteWriter& sink, std::ptrdiff_t steps) {
  static_assert(kConvertsDirectly<In, Out>);
  if constexpr (In == EncodingKind::ShiftJis)
    return convertShiftJisRunToUtf8<V>(source, s.input, s.ascii, sink, steps);
  if constexpr (In == EncodingKind::EucJp)
    return convertEucJpRunToUtf8<V>(source, s.input, s.ascii, sink, steps);
  if constexpr (In == EncodingKind::Iso2022Jp)
    return convertIso2022JpRunToUtf8<V>(source, s.input, s.decodeMode, s.ascii, sink, steps);
  if constexpr (In == EncodingKind::Utf16Be)
    return convertUtf16RunToUtf8<std::endian::big, V>(source, s.utf8, s.ascii, sink, steps);
  if constexpr (In == EncodingKind::Utf16Le)
    return convertUtf16RunToUtf8<std::endian::little, V>(source, s.utf8, s.ascii, sink, steps);
}

// The runs of ASCII that a conversion from In to Out takes at once: every byte below
// 0x80 that both sides take as itself. A Shift_JIS or EUC-JP table may read a byte as
// another unit (0x5C as the yen sign) or write a unit as another code or not at all;
// ISO-2022-JP reads ESC as the start of an escape sequence. Worked out once per
// conversion, from the two tables.
template <EncodingKind In, EncodingKind Out>
AsciiRuns asciiRunsFor(const ConversionContext& c) {
  const TableView input = c.inputTable->view();
  const TableView output = c.outputTable->view();
  // An ASCII unit that begins a longer value is held by the encoder: the bytes after
  // it must then come through the encoder too, so no byte goes as a run.
  bool asciiHeld = false;
  if constexpr (Out == EncodingKind::ShiftJis || Out == EncodingKind::EucJp) {
    for (int b = 0; b < 0x80; ++b)
      asciiHeld = asciiHeld || output.fromUnicode(static_cast<Unit>(b)) == kBeginsSequence;
  }
  return AsciiRuns::where(c.vectors, [&](int b) {
    if (asciiHeld) return true;
    const auto unit = static_cast<Unit>(b);
    if constexpr (In == EncodingKind::ShiftJis) {
      if (platform::isShiftJisLeadByte(b) || input.lowUnit(unit) != unit) return true;
    }
    if constexpr (In == EncodingKind::EucJp) {
      if (input.lowUnit(unit) != unit) return true;
    }
    if constexpr (In == EncodingKind::Iso2022Jp) {
      if (b == kEscape) return true;
    }
    if constexpr (Out == EncodingKind::ShiftJis || Out == EncodingKind::EucJp) {
      if (output.fromUnicode(unit) != b) return true;
    }
    return false;
  });
}

// After a unit below 0x80, the run of ASCII that follows it, at most max characters,
// straight from the reader to the writer: the characters taken. Only in ASCII mode
// for ISO-2022-JP input; the encoders are then in theirs, having just written ASCII.
template <EncodingKind In, EncodingKind Out, VectorPaths V>
YOMEL_ALWAYS_INLINE std::ptrdiff_t takeAsciiRun(const CodecState& s, ByteReader& source,
                                                ByteWriter& sink, std::ptrdiff_t max) {
  constexpr bool kWideIn = In == EncodingKind::Utf16Be || In == EncodingKind::Utf16Le;
  constexpr bool kWideOut = Out == EncodingKind::Utf16Be || Out == EncodingKind::Utf16Le;
  if constexpr (kWideIn && kWideOut) {
    return 0;
  } else {
    if constexpr (In == EncodingKind::Iso2022Jp) {
      if (s.decodeMode != JisMode::Ascii) return 0;
    }
    const auto limit = static_cast<std::size_t>(max);
    std::size_t n = 0;
    if constexpr (kWideIn) {
      n = narrowAsciiRun<V>(s.ascii, source.p, sink.p, limit, In == EncodingKind::Utf16Be);
      source.p += 2 * n;
      sink.p += n;
    } else if constexpr (kWideOut) {
      n = widenAsciiRun<V>(s.ascii, source.p, sink.p, limit, Out == EncodingKind::Utf16Be);
      source.p += n;
      sink.p += 2 * n;
    } else {
      n = copyAsciiRun<V>(s.ascii, source.p, sink.p, limit);
      source.p += n;
      sink.p += n;
    }
    return static_cast<std::ptrdiff_t>(n);
  }
}

// The quicker decoder for the common characters over a block, of a kind that has one
// (kHasCommonDecoder), tried before the checked-path test and the full decoder: hands
// the unit to take(unit, length) as takeCommonUtf8 does, or gives false.
template <EncodingKind Kind, class Take>
YOMEL_ALWAYS_INLINE bool takeCommonAs(ByteReader& source, Take&& take) {
  static_assert(CodecOf<Kind>::kHasCommonDecoder && Kind == EncodingKind::Utf8);
  return takeCommonUtf8(source, take);
}

// Plain: the unit is no surrogate and the encoder holds none, which the UTF-8 encoder
// then need not test. So it is for every unit that the block loop decodes from UTF-8,
// since a character beyond U+FFFF takes the checked path, which hands on both units.
template <EncodingKind Kind, bool Plain = false, class Sink>
YOMEL_ALWAYS_INLINE void encodeAs(CodecState& s, Sink& sink, Unit unit) {
  static_assert(kHasCodec<Kind>);
  if constexpr (Kind == EncodingKind::Utf8 && Plain) encodeUtf8Plain(sink, unit, s.utf8);
  if constexpr (Kind == EncodingKind::Utf8 && !Plain)
    encodeUtf8(sink, unit, s.encodePending, s.utf8);
  if constexpr (Kind == EncodingKind::Utf16Be) encodeUtf16Be(sink, unit);
  if constexpr (Kind == EncodingKind::Utf16Le) encodeUtf16Le(sink, unit);
  if constexpr (Kind == EncodingKind::ShiftJis)
    encodeShiftJis(sink, s.output, s.encodePending, unit);
  if constexpr (Kind == EncodingKind::EucJp) encodeEucJp(sink, s.output, s.encodePending, unit);
  if constexpr (Kind == EncodingKind::Iso2022Jp)
    encodeIso2022Jp(sink, s.jisCodes, s.jisPacked, s.output, s.encodeMode, s.encodePending, unit);
}

// At the end of the output, what a table encoder still holds: the units that may have
// begun a value beyond one unit (the UTF-8 encoder's held surrogate is the caller's).
template <EncodingKind Kind, class Sink>
void finishHeldUnitsAs(CodecState& s, Sink& sink) {
  if constexpr (Kind == EncodingKind::ShiftJis) finishShiftJis(sink, s.output, s.encodePending);
  if constexpr (Kind == EncodingKind::EucJp) finishEucJp(sink, s.output, s.encodePending);
  if constexpr (Kind == EncodingKind::Iso2022Jp)
    finishIso2022Jp(sink, s.output, s.encodeMode, s.encodePending);
}

// After a UTF-8 character of Length bytes (2 or 3), the run of such characters that
// follows, at most max of them, where there is a vector loop for it: the characters
// taken. To UTF-16 the units are written at once; to any other encoding the three-byte
// ones are decoded eight at a time and encoded one by one, as the loop would.
// stepStart, unless null, follows the character being encoded (a warning's offset).
template <EncodingKind Out, VectorPaths V, int Length>
YOMEL_ALWAYS_INLINE std::ptrdiff_t takeUtf8Run([[maybe_unused]] CodecState& s, ByteReader& source,
                                               [[maybe_unused]] ByteWriter& sink,
                                               std::ptrdiff_t max,
                                               [[maybe_unused]] const std::uint8_t** stepStart) {
  [[maybe_unused]] constexpr bool kWideOut =
      Out == EncodingKind::Utf16Be || Out == EncodingKind::Utf16Le;
  [[maybe_unused]] const auto limit = static_cast<std::size_t>(max);
  std::size_t n = 0;
#if YOMEL_X86_VECTORS
  if constexpr (kWideOut && Length == 2) {
    if (s.vectors != VectorPaths::Scalar) {
      n = convertUtf8TwoByteRunToUtf16(source.p, sink.p, limit, Out == EncodingKind::Utf16Be);
      sink.p += 2 * n;
    }
  }
#endif
#if YOMEL_AVX2
  if constexpr (kWideOut && Length == 3 && V == VectorPaths::Avx2) {
    n = convertUtf8ThreeByteRunToUtf16(source.p, sink.p, limit, Out == EncodingKind::Utf16Be);
    sink.p += 2 * n;
  }
  if constexpr (!kWideOut && Length == 3 && V == VectorPaths::Avx2) {
    Unit units[8];
    while (n + 8 <= limit) {
      const unsigned good = decodeUtf8ThreeByteRun(source.p + 3 * n, units);
      for (unsigned k = 0; k < good; ++k) {
        if (stepStart != nullptr) *stepStart = source.p + 3 * (n + k);
        encodeAs<Out, true>(s, sink, units[k]);
      }
      n += good;
      if (good != 8) break;
    }
  }
#endif
  source.p += Length * n;
  return static_cast<std::ptrdiff_t>(n);
}

// The steps on the checked stream that the conversion loop takes at the edge of a block
// are called, not inlined (decodeCheckedStep, encodeCheckedStep): inlined, they would
// crowd the loop's registers whatever the compiler's size heuristics decide.
#if defined(__GNUC__) || defined(__clang__)
#define YOMEL_CHECKED_STEP __attribute__((noinline))
#elif defined(_MSC_VER)
#define YOMEL_CHECKED_STEP __declspec(noinline)
#else
#define YOMEL_CHECKED_STEP
#endif

// One unit through the context's own byte streams and state: first the low surrogate
// that the UTF-8 decoder owes, if any. The fast paths over a block never run while
// one is owed. Gives a unit or the end of the input: the checked stream declines nothing.
template <EncodingKind Kind>
inline Decoded decodeWithContext(ConversionContext& c, Unit& unit) {
  if (c.decodePending != 0) {
    unit = takeOwedUnit(c.decodePending, c.decodeRest);
    return Decoded::Got;
  }
  CodecState s = CodecState::of(c);
  const Decoded decoded = decodeAs<Kind>(s, c.source, unit);
  s.storeModesAndOwed(c);
  return decoded;
}

// Whether the unread bytes of the context's source hold the whole of the next step of
// the checked decoder (the codec's hasWholeCharacter).
template <EncodingKind Kind>
inline bool wholeCharacterAhead(const ConversionContext& c) {
  const std::uint8_t* p = c.source.cursor();
  return CodecOf<Kind>::hasWholeCharacter(p, static_cast<std::size_t>(c.source.blockEnd() - p),
                                          c.decodeMode);
}

template <EncodingKind Kind>
inline void encodeWithContext(ConversionContext& c, Unit unit) {
  CodecState s = CodecState::of(c);
  encodeAs<Kind>(s, c.sink, unit);
  s.storeModes(c);
}

// The same two steps as the conversion loop calls them at the edge of a block.
template <EncodingKind Kind>
YOMEL_CHECKED_STEP Decoded decodeCheckedStep(ConversionContext& c, Unit& unit) {
  return decodeWithContext<Kind>(c, unit);
}
template <EncodingKind Kind>
YOMEL_CHECKED_STEP void encodeCheckedStep(ConversionContext& c, Unit unit) {
  encodeWithContext<Kind>(c, unit);
}

// Calls f with the kind as a compile-time constant, for the six kinds that have a
// codec; returns false for the others.
template <typename F>
inline bool withCodecKind(EncodingKind kind, F&& f) {
  switch (kind) {
    case EncodingKind::Utf8:
      f.template operator()<EncodingKind::Utf8>();
      return true;
    case EncodingKind::Utf16Be:
      f.template operator()<EncodingKind::Utf16Be>();
      return true;
    case EncodingKind::Utf16Le:
      f.template operator()<EncodingKind::Utf16Le>();
      return true;
    case EncodingKind::ShiftJis:
      f.template operator()<EncodingKind::ShiftJis>();
      return true;
    case EncodingKind::Iso2022Jp:
      f.template operator()<EncodingKind::Iso2022Jp>();
      return true;
    case EncodingKind::EucJp:
      f.template operator()<EncodingKind::EucJp>();
      return true;
    case EncodingKind::Mail:
    case EncodingKind::Xml:
    case EncodingKind::Automatic:
    case EncodingKind::Auto:
    case EncodingKind::Mime:
    case EncodingKind::Table:
      break;
  }
  return false;
}
