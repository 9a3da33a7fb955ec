// What a decoding step gives, and what every codec states in one record: its facts as
// constants and its steps (ShiftJisCodec and EucJpCodec, the table codec over
// each family's byte rule, and Iso2022JpCodec here in codecs/; Utf8Codec, Utf16BeCodec,
// Utf16LeCodec in core/unicode_codecs.h). The conversion loop finds a codec's record
// through CodecOf in core/codec_dispatch.h, and its names are in tables/codec_names.h.
//
// Every record holds:
//   kMaxBytesIn        the most bytes one decoding step reads over a block
//   kMaxBytesOut       the most bytes one encoding step writes
//   kDirectTable       the table through which a long conversion takes the input
//                      straight to UTF-8, or None
//   kHasCommonDecoder  whether a quicker decoder for the common characters is tried
//                      first over a block
//   kEndsRunWithoutJisUnits  whether a step over a block can end the run, unless the
//                      units of all JIS pairs (TableView::jis) are built
//   takesCheckedPath(p)  whether the bytes at p go to the checked stream as they are
//   hasWholeCharacter(p, n, mode)  whether the n bytes at p (a character boundary) hold
//                      all that the checked decoder reads for its next step, so that it
//                      meets the end of the memory only where a step is over; mode is
//                      the decoder's shift state. Input fed in pieces stops before a
//                      character for which this is false until more bytes come.
//   decode(s, source, unit), encode<Plain>(s, sink, unit)  one step of the decoder
//                      and of the encoder over the loop's state s (CodecState)
//   convertRunToUtf8<V>(s, reader, writer, steps)  with a direct table, a run of
//                      characters straight to UTF-8; or convertRunToUtf8Within<V>(s,
//                      reader, writer, units, room), the same bounded by the units left
//                      in the input block and the bytes left in the output (UTF-16's)
// and the table codecs and ISO-2022-JP besides:
//   readsOverBlock(table)  whether the steps over a block that look for no value beyond
//                      one unit may read the input table; decode<LongValues> then
//                      declines those values over a block where LongValues is set
//   followHeldUnits(s) points the encoder's arrays at the rare path while it holds
//                      units that may begin a value beyond one unit (codecs/long_values.h)
#pragma once

#include <cstddef>
#include <cstdint>

// The result of one decoding step: a unit got; the end of the input, which only the
// checked stream meets; or declined, with nothing read, so that a fuller decoder
// takes the bytes (the full decoder after a common-character one, the checked stream
// after a step over a block). Declined and Got are numbered as false and true: the
// loop's test of the common-character decoder then compiles as it would for a bool.
enum class Decoded : std::uint8_t { Declined = 0, Got = 1, End = 2 };

// The table that a direct conversion to UTF-8 reads.
enum class DirectTable : std::uint8_t {
  None,      // none: every character is decoded and encoded
  CodeUtf8,  // TableView::utf8, the UTF-8 of every code of the input table
  JisUtf8,   // TableView::jisUtf8, the UTF-8 of every JIS pair
  UnitUtf8,  // the packed UTF-8 of every unit (utf8PackedTable)
};

// The most bytes beyond kMaxBytesOut that one encoding step may write when the encoder
// holds units from before (codecs/long_values.h): the codes of up to five units held
// (each at most six bytes with its escape sequence) come out with the step's own. A
// loop that sizes its output by steps keeps this much more room while units are held.
inline constexpr std::ptrdiff_t kHeldUnitsBytes = 32;
