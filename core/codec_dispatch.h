// The one place where a codec picks its decoder and its encoder. The conversion loop
// is instantiated once per pair of codecs, so the choice is made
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

// The record of facts (codecs/codec_facts.h) of each codec.
template <Codec Kind>
struct CodecRecord;
template <>
struct CodecRecord<Codec::Utf8> {
  using type = Utf8Codec;
};
template <>
struct CodecRecord<Codec::Utf16Be> {
  using type = Utf16BeCodec;
};
template <>
struct CodecRecord<Codec::Utf16Le> {
  using type = Utf16LeCodec;
};
template <>
struct CodecRecord<Codec::ShiftJis> {
  using type = ShiftJisCodec;
};
template <>
struct CodecRecord<Codec::Iso2022Jp> {
  using type = Iso2022JpCodec;
};
template <>
struct CodecRecord<Codec::EucJp> {
  using type = EucJpCodec;
};

template <Codec Kind>
using CodecOf = typename CodecRecord<Kind>::type;

// Calls f with the codec as a compile-time constant, for each of Codecs.
template <Codec... Codecs>
struct CodecList {
  template <typename F>
  static void with(Codec codec, F& f) {
    (void)((codec == Codecs && (f.template operator()<Codecs>(), true)) || ...);
  }
};
using AllCodecs = CodecList<Codec::Utf8, Codec::Utf16Be, Codec::Utf16Le, Codec::ShiftJis,
                            Codec::Iso2022Jp, Codec::EucJp>;

template <typename F>
inline void withCodec(Codec codec, F&& f) {
  AllCodecs::with(codec, f);
}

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
    if (c.outputCodec == Codec::Iso2022Jp) s.jisCodes = ::jisCodes(*c.outputTable);
    if (c.longInputs == LongInputTables::Never) [[unlikely]]
      ignoreLongInputTables(s.input, s.output);
    if (c.jisUnits != nullptr) [[unlikely]]
      s.input.jis = c.jisUnits;
    if (c.encodePending != 0) [[unlikely]]
      s.followHeldUnits(c.outputCodec);
    return s;
  }
  // While a table encoder holds units, its arrays send every unit to the rare path (the
  // record's followHeldUnits). Called once the arrays are all set.
  YOMEL_COLD void followHeldUnits(Codec out) {
    if (encodePending == 0) return;
    withCodec(out, [&]<Codec Kind>() {
      if constexpr (requires { CodecOf<Kind>::followHeldUnits(*this); })
        CodecOf<Kind>::followHeldUnits(*this);
    });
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

// Whether the codec's encoder holds units that may begin a value beyond one unit (its
// record has followHeldUnits).
template <Codec Kind>
inline constexpr bool kHoldsUnits = requires(CodecState& s) {
  CodecOf<Kind>::followHeldUnits(s);
};

// The room beyond its steps' own that the output needs while its encoder holds units:
// the step that ends them writes their codes too.
template <Codec Out>
inline std::ptrdiff_t heldUnitsRoom(const CodecState& s) {
  if constexpr (kHoldsUnits<Out>) return s.encodePending != 0 ? kHeldUnitsBytes : 0;
  return 0;
}

// Whether the input is read over a block at all by the steps that look for no value
// beyond one unit (the record's readsOverBlock): a table decoder's step over a block
// does not read those values (which would need the units owed carried through the
// loop), nor ISO-2022-JP-2004's designations.
template <Codec In>
inline bool readsOverBlock(const ConversionContext& c) {
  if constexpr (requires { CodecOf<In>::readsOverBlock(*c.inputTable); })
    return CodecOf<In>::readsOverBlock(*c.inputTable);
  return true;
}

// Whether a decoding step over a block can end the run, so that the output so far must
// be committed before it.
template <Codec Kind>
inline bool decodeCanEndRun(const CodecState& s) {
  return CodecOf<Kind>::kEndsRunWithoutJisUnits && s.input.jis == nullptr;
}

// LongValues: over a block, a table decoder declines a value beyond one unit (and the
// ISO-2022-JP-2004 designations) for the checked stream; without it, the step over a
// block knows neither, for an input that readsOverBlock.
template <Codec Kind, bool LongValues = false, class Source>
YOMEL_ALWAYS_INLINE Decoded decodeAs(CodecState& s, Source& source, Unit& unit) {
  if constexpr (requires { CodecOf<Kind>::readsOverBlock(*s.input.table); })
    return CodecOf<Kind>::template decode<LongValues>(s, source, unit);
  else
    return CodecOf<Kind>::decode(s, source, unit);
}

// Pairs that a long conversion takes from input straight to output bytes, through
// the input codec's direct table.
template <Codec In, Codec Out>
inline constexpr bool kConvertsDirectly = (Out == Codec::Utf8) &&
                                          (CodecOf<In>::kDirectTable != DirectTable::None);

// Whether the table that a direct conversion reads has been built.
template <Codec In>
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
// that needs its unit. Returns the steps left. A run that counts its room in bytes
// (convertRunToUtf8Within) goes instead to readerEnd and to writerEnd, less the room
// of units held.
template <Codec In, Codec Out, VectorPaths V>
YOMEL_ALWAYS_INLINE std::ptrdiff_t convertDirectly(CodecState& s, ByteReader& source,
                                                   ByteWriter& sink, std::ptrdiff_t steps,
                                                   const std::uint8_t* readerEnd,
                                                   const std::uint8_t* writerEnd) {
  static_assert(kConvertsDirectly<In, Out>);
  if constexpr (requires {
                  CodecOf<In>::template convertRunToUtf8Within<V>(s, source, sink, steps, steps);
                }) {
    return CodecOf<In>::template convertRunToUtf8Within<V>(
        s, source, sink, (readerEnd - source.p) / CodecOf<In>::kMaxBytesIn,
        writerEnd - sink.p - heldUnitsRoom<Out>(s));
  } else {
    return CodecOf<In>::template convertRunToUtf8<V>(s, source, sink, steps);
  }
}

// The runs of ASCII that a conversion from In to Out takes at once: every byte below
// 0x80 that both sides take as itself. A Shift_JIS or EUC-JP table may read a byte as
// another unit (0x5C as the yen sign) or write a unit as another code or not at all;
// ISO-2022-JP reads ESC as the start of an escape sequence. Worked out once per
// conversion, from the two tables.
template <Codec In, Codec Out>
AsciiRuns asciiRunsFor(const ConversionContext& c) {
  const TableView input = c.inputTable->view();
  const TableView output = c.outputTable->view();
  // An ASCII unit that begins a longer value is held by the encoder: the bytes after
  // it must then come through the encoder too, so no byte goes as a run.
  bool asciiHeld = false;
  if constexpr (kIsTableCodec<CodecOf<Out>> || Out == Codec::Iso2022Jp) {
    for (int b = 0; b < 0x80; ++b)
      asciiHeld = asciiHeld || output.fromUnicode(static_cast<Unit>(b)) == kBeginsSequence;
  }
  return AsciiRuns::where(c.vectors, [&](int b) {
    if (asciiHeld) return true;
    const auto unit = static_cast<Unit>(b);
    if constexpr (kIsTableCodec<CodecOf<In>>) {
      if (CodecOf<In>::ByteRule::isLeadByte(b) || input.lowUnit(unit) != unit) return true;
    }
    if constexpr (In == Codec::Iso2022Jp) {
      if (b == kEscape) return true;
    }
    if constexpr (kIsTableCodec<CodecOf<Out>>) {
      if (output.fromUnicode(unit) != b) return true;
    }
    return false;
  });
}

// After a unit below 0x80, the run of ASCII that follows it, at most max characters,
// straight from the reader to the writer: the characters taken. Only in ASCII mode
// for ISO-2022-JP input; the encoders are then in theirs, having just written ASCII.
template <Codec In, Codec Out, VectorPaths V>
YOMEL_ALWAYS_INLINE std::ptrdiff_t takeAsciiRun(const CodecState& s, ByteReader& source,
                                                ByteWriter& sink, std::ptrdiff_t max) {
  constexpr bool kWideIn = In == Codec::Utf16Be || In == Codec::Utf16Le;
  constexpr bool kWideOut = Out == Codec::Utf16Be || Out == Codec::Utf16Le;
  if constexpr (kWideIn && kWideOut) {
    return 0;
  } else {
    if constexpr (In == Codec::Iso2022Jp) {
      if (s.decodeMode != JisMode::Ascii) return 0;
    }
    const auto limit = static_cast<std::size_t>(max);
    std::size_t n = 0;
    if constexpr (kWideIn) {
      n = narrowAsciiRun<V>(s.ascii, source.p, sink.p, limit, In == Codec::Utf16Be);
      source.p += 2 * n;
      sink.p += n;
    } else if constexpr (kWideOut) {
      n = widenAsciiRun<V>(s.ascii, source.p, sink.p, limit, Out == Codec::Utf16Be);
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

// The quicker decoder for the common characters over a block, of a codec that has one
// (kHasCommonDecoder), tried before the checked-path test and the full decoder: hands
// the unit to take(unit, length) as takeCommonUtf8 does, or gives false.
template <Codec Kind, class Take>
YOMEL_ALWAYS_INLINE bool takeCommonAs(ByteReader& source, Take&& take) {
  static_assert(CodecOf<Kind>::kHasCommonDecoder && Kind == Codec::Utf8);
  return takeCommonUtf8(source, take);
}

// Plain: the unit is no surrogate and the encoder holds none, which the UTF-8 encoder
// then need not test. So it is for every unit that the block loop decodes from UTF-8,
// since a character beyond U+FFFF takes the checked path, which hands on both units.
template <Codec Kind, bool Plain = false, class Sink>
YOMEL_ALWAYS_INLINE void encodeAs(CodecState& s, Sink& sink, Unit unit) {
  CodecOf<Kind>::template encode<Plain>(s, sink, unit);
}

// Whether the encoder, holding nothing, writes the unit as it is: its bytes, with no
// warning and nothing held for the next unit. False for every surrogate but to UTF-16,
// for a unit that a table lacks and for one that may begin a value beyond one unit.
template <Codec Kind>
YOMEL_ALWAYS_INLINE bool encodesPlainly(const CodecState& s, Unit unit) {
  if constexpr (Kind == Codec::Utf16Be || Kind == Codec::Utf16Le) {
    return true;
  } else {
    if (isSurrogate(unit)) return false;
    if constexpr (kIsTableCodec<CodecOf<Kind>>) return s.output.fromUnicode(unit) >= 0;
    if constexpr (Kind == Codec::Iso2022Jp) {
      const unsigned jis = s.jisCodes[unit];
      return jis != kJisLongValueStart && (unit < 0x80 || jis != 0);
    }
    return true;
  }
}

// At the end of the output, what a table encoder still holds: the units that may have
// begun a value beyond one unit (the UTF-8 encoder's held surrogate is the caller's).
template <Codec Kind, class Sink>
void finishHeldUnitsAs(CodecState& s, Sink& sink) {
  if constexpr (requires { CodecOf<Kind>::finish(s, sink); }) CodecOf<Kind>::finish(s, sink);
}

// After a UTF-8 character of Length bytes (2 or 3), the run of such characters that
// follows, at most max of them, where there is a vector loop for it: the characters
// taken. To UTF-16 the units are written at once; to any other encoding the three-byte
// ones are decoded eight at a time and encoded one by one, as the loop would.
// stepStart, unless null, follows the character being encoded (a warning's offset).
template <Codec Out, VectorPaths V, int Length>
YOMEL_ALWAYS_INLINE std::ptrdiff_t takeUtf8Run([[maybe_unused]] CodecState& s, ByteReader& source,
                                               [[maybe_unused]] ByteWriter& sink,
                                               std::ptrdiff_t max,
                                               [[maybe_unused]] const std::uint8_t** stepStart) {
  [[maybe_unused]] constexpr bool kWideOut = Out == Codec::Utf16Be || Out == Codec::Utf16Le;
  [[maybe_unused]] const auto limit = static_cast<std::size_t>(max);
  std::size_t n = 0;
#if YOMEL_X86_VECTORS
  if constexpr (kWideOut && Length == 2) {
    if (s.vectors != VectorPaths::Scalar) {
      n = convertUtf8TwoByteRunToUtf16(source.p, sink.p, limit, Out == Codec::Utf16Be);
      sink.p += 2 * n;
    }
  }
#endif
#if YOMEL_AVX2
  if constexpr (kWideOut && Length == 3 && V == VectorPaths::Avx2) {
    n = convertUtf8ThreeByteRunToUtf16(source.p, sink.p, limit, Out == Codec::Utf16Be);
    sink.p += 2 * n;
  }
  if constexpr (!kWideOut && Length == 3 && V == VectorPaths::Avx2) {
    Unit units[8];
    while (n + 8 <= limit) {
      // A run of fewer than two more (a word of two kanji between markup) is left to
      // the loop: the eights would find none.
      const std::uint8_t* next = source.p + 3 * n;
      if ((next[0] & 0xF0u) != 0xE0u || (next[3] & 0xF0u) != 0xE0u) break;
      // Eight kanji or kana that the output writes as two bytes each, in the mode it
      // is in, at once; the others one by one.
      const std::uint32_t* packed = nullptr;
      unsigned top = 2;
      if constexpr (Out == Codec::Iso2022Jp) {
        packed = s.jisPacked;
        top = static_cast<unsigned>(s.encodeMode) << 4 | 2u;
      } else if constexpr (kIsTableCodec<CodecOf<Out>>) {
        packed = s.output.packed;
      }
      const Utf8PairRun run =
          convertUtf8ThreeByteRunToPairs(source.p + 3 * n, sink.p, limit - n, packed, top, units);
      n += run.taken;
      sink.p += 2 * run.taken;
      for (unsigned k = 0; k < run.good; ++k) {
        if (stepStart != nullptr) *stepStart = source.p + 3 * (n + k);
        encodeAs<Out, true>(s, sink, units[k]);
      }
      n += run.good;
      if (run.good != 8) break;
    }
  }
#endif
  source.p += Length * n;
  return static_cast<std::ptrdiff_t>(n);
}

// One unit through the context's own byte streams and state: first the low surrogate
// that the UTF-8 decoder owes, if any. The fast paths over a block never run while
// one is owed. Gives a unit or the end of the input: the checked stream declines nothing.
template <Codec Kind>
inline Decoded decodeWithContext(ConversionContext& c, Unit& unit) {
  if (c.decodePending != 0) {
    unit = takeOwedUnit(c.decodePending, c.decodeRest);
    return Decoded::Got;
  }
  CodecState s = CodecState::of(c);
  [[maybe_unused]] const std::int64_t start = c.source.offset();
  const Decoded decoded = decodeAs<Kind>(s, c.source, unit);
  s.storeModesAndOwed(c);
  // Every code that a table does not map comes here: the loops over a block decline it.
  if constexpr (kIsTableCodec<CodecOf<Kind>> || Kind == Codec::Iso2022Jp) {
    if (unit == kUnmappedUnit && decoded == Decoded::Got) [[unlikely]]
      c.noteUnmappedCode(start);
  }
  return decoded;
}

// Whether the unread bytes of the context's source hold the whole of the next step of
// the checked decoder (the codec's hasWholeCharacter).
template <Codec Kind>
inline bool wholeCharacterAhead(const ConversionContext& c) {
  const std::uint8_t* p = c.source.cursor();
  return CodecOf<Kind>::hasWholeCharacter(p, static_cast<std::size_t>(c.source.blockEnd() - p),
                                          c.decodeMode);
}

template <Codec Kind>
inline void encodeWithContext(ConversionContext& c, Unit unit) {
  CodecState s = CodecState::of(c);
  encodeAs<Kind>(s, c.sink, unit);
  s.storeModes(c);
}

// The same two steps as the conversion loop calls them at the edge of a block: called,
// not inlined, since inlined they would crowd the loop's registers whatever the
// compiler's size heuristics decide.
template <Codec Kind>
YOMEL_NOINLINE Decoded decodeCheckedStep(ConversionContext& c, Unit& unit) {
  return decodeWithContext<Kind>(c, unit);
}
template <Codec Kind>
YOMEL_NOINLINE void encodeCheckedStep(ConversionContext& c, Unit unit) {
  encodeWithContext<Kind>(c, unit);
}
