#include "core/conversion_context.h"

#include "core/codec_dispatch.h"
#include "core/fatal.h"

ConversionContext::ConversionContext() : inputTable(emptyTable()), outputTable(emptyTable()) {
  source.resetSource();
}

ConversionContext::~ConversionContext() { source.closeOwnedFile(); }

[[noreturn]] static void noDecoder() { fatal("Fatal Internal Error: not raw encoding\n"); }

bool ConversionContext::decodeNext(Unit& unit) {
  bool ended = true;
  if (!withCodecKind(inputKind, [&]<EncodingKind In>() { ended = decodeAs<In>(*this, unit); }))
    noDecoder();
  return ended;
}

void ConversionContext::encodeUnit(Unit unit) {
  if (suppressLeadingBom) {
    suppressLeadingBom = false;
    if (unit == 0xFEFF) return;
  }
  // An output kind without an encoder (the input-only modes) writes nothing; the
  // command line never selects one for the output.
  withCodecKind(outputKind, [&]<EncodingKind Out>() { encodeAs<Out>(*this, unit); });
}

void ConversionContext::writeByteOrderMark() {
  if (outputKind == EncodingKind::Utf16Be) {
    sink.put(0xFE);
    sink.put(0xFF);
  } else if (outputKind == EncodingKind::Utf16Le) {
    sink.put(0xFF);
    sink.put(0xFE);
  }
}

void ConversionContext::convertStream() {
  writeByteOrderMark();
  loopUnits();
}

void ConversionContext::loopUnits() {
  const bool inner = withCodecKind(inputKind, [&]<EncodingKind In>() {
    const bool paired = withCodecKind(outputKind, [&]<EncodingKind Out>() {
      Unit unit = 0;
      if (suppressLeadingBom) {
        if (decodeAs<In>(*this, unit)) return;
        suppressLeadingBom = false;
        if (unit != 0xFEFF) encodeAs<Out>(*this, unit);
      }
      while (!decodeAs<In>(*this, unit)) encodeAs<Out>(*this, unit);
    });
    if (!paired) {  // no encoder: the units are read and dropped
      Unit unit = 0;
      while (!decodeAs<In>(*this, unit)) encodeUnit(unit);
    }
  });
  if (!inner) noDecoder();
}

void ConversionContext::runDriver() {
  switch (inputKind) {
    case EncodingKind::Mail:
      convertMail();
      break;
    case EncodingKind::Xml:
      convertXml();
      break;
    case EncodingKind::Automatic:
      convertAutomatic();
      break;
    case EncodingKind::Utf8:
    case EncodingKind::Utf16Be:
    case EncodingKind::Utf16Le:
    case EncodingKind::ShiftJis:
    case EncodingKind::Iso2022Jp:
    case EncodingKind::EucJp:
    case EncodingKind::Table:
      convertStream();
      break;
  }
}
