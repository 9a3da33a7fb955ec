// The one place where an encoding kind picks its decoder and its encoder. The
// conversion loop is instantiated once per pair of kinds, so the choice is made
// once per run rather than once per unit.
#pragma once

#include "codecs/euc_jp.h"
#include "codecs/iso2022jp.h"
#include "codecs/shift_jis.h"
#include "core/conversion_context.h"
#include "core/unicode_codecs.h"

template <EncodingKind Kind>
inline constexpr bool kHasDecoder = Kind == EncodingKind::Utf8 || Kind == EncodingKind::Utf16Be ||
                                    Kind == EncodingKind::Utf16Le ||
                                    Kind == EncodingKind::ShiftJis ||
                                    Kind == EncodingKind::Iso2022Jp || Kind == EncodingKind::EucJp;

template <EncodingKind Kind>
inline constexpr bool kHasEncoder = kHasDecoder<Kind>;

template <EncodingKind Kind>
inline bool decodeAs(ConversionContext& c, Unit& unit) {
  static_assert(kHasDecoder<Kind>);
  if constexpr (Kind == EncodingKind::Utf8) return decodeUtf8(c.source, unit);
  if constexpr (Kind == EncodingKind::Utf16Be) return decodeUtf16Be(c.source, unit);
  if constexpr (Kind == EncodingKind::Utf16Le) return decodeUtf16Le(c.source, unit);
  if constexpr (Kind == EncodingKind::ShiftJis) return decodeShiftJis(c.source, *c.inputTable, unit);
  if constexpr (Kind == EncodingKind::EucJp) return decodeEucJp(c.source, *c.inputTable, unit);
  if constexpr (Kind == EncodingKind::Iso2022Jp)
    return decodeIso2022Jp(c.source, *c.inputTable, c.decodeMode, unit);
}

template <EncodingKind Kind>
inline void encodeAs(ConversionContext& c, Unit unit) {
  static_assert(kHasEncoder<Kind>);
  if constexpr (Kind == EncodingKind::Utf8) encodeUtf8(c.sink, unit);
  if constexpr (Kind == EncodingKind::Utf16Be) encodeUtf16Be(c.sink, unit);
  if constexpr (Kind == EncodingKind::Utf16Le) encodeUtf16Le(c.sink, unit);
  if constexpr (Kind == EncodingKind::ShiftJis) encodeShiftJis(c.sink, *c.outputTable, unit);
  if constexpr (Kind == EncodingKind::EucJp) encodeEucJp(c.sink, *c.outputTable, unit);
  if constexpr (Kind == EncodingKind::Iso2022Jp)
    encodeIso2022Jp(c.sink, *c.outputTable, c.encodeMode, unit);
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
    case EncodingKind::Table:
      break;
  }
  return false;
}
