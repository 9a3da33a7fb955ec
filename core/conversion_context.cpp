#include "core/conversion_context.h"

#include "core/byte_cursor.h"
#include "core/codec_dispatch.h"
#include "core/fatal.h"

ConversionContext::ConversionContext() : inputTable(emptyTable()), outputTable(emptyTable()) {
  source.resetSource();
}

ConversionContext::~ConversionContext() { source.closeOwnedFile(); }

[[noreturn]] static void noDecoder() { fatal("Fatal Internal Error: not raw encoding\n"); }

bool ConversionContext::decodeNext(Unit& unit) {
  bool ended = true;
  if (!withCodecKind(inputKind,
                     [&]<EncodingKind In>() { ended = decodeAs<In>(*this, source, unit); }))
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
  withCodecKind(outputKind, [&]<EncodingKind Out>() { encodeAs<Out>(*this, sink, unit); });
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

namespace {

// Converts the rest of the input from In to Out. While the current input block and
// the output buffer have room for a whole character, units are decoded straight from
// the block and encoded straight into the buffer; near either edge one unit goes
// through the checked byte streams, which refill and flush.
template <EncodingKind In, EncodingKind Out>
void convertRest(ConversionContext& c) {
  Unit unit = 0;
  if (c.sink.toMemory) {
    while (!decodeAs<In>(c, c.source, unit)) encodeAs<Out>(c, c.sink, unit);
    return;
  }
  StdoutStream& out = standardOutput();
  for (;;) {
    ByteReader reader{c.source.cursor()};
    const std::uint8_t* const readerEnd = c.source.blockEnd();
    ByteWriter writer{out.cursor()};
    std::uint8_t* const writerEnd = out.end();
    while (readerEnd - reader.p >= kMaxBytesIn<In> && writerEnd - writer.p >= kMaxBytesOut<Out>) {
      if constexpr (In == EncodingKind::Iso2022Jp) {
        if (*reader.p == kEscape) break;  // escape sequences take the checked path
      }
      if constexpr (kDecodeCanEndRun<In>) out.setCursor(writer.p);
      decodeAs<In>(c, reader, unit);
      encodeAs<Out>(c, writer, unit);
    }
    c.source.advanceTo(reader.p);
    out.setCursor(writer.p);
    if (decodeAs<In>(c, c.source, unit)) return;
    encodeAs<Out>(c, c.sink, unit);
  }
}

}  // namespace

void ConversionContext::loopUnits() {
  const bool decoded = withCodecKind(inputKind, [&]<EncodingKind In>() {
    if (suppressLeadingBom) {  // the first unit: a leading U+FEFF is dropped
      Unit unit = 0;
      if (decodeAs<In>(*this, source, unit)) return;
      encodeUnit(unit);
    }
    const bool encoded =
        withCodecKind(outputKind, [&]<EncodingKind Out>() { convertRest<In, Out>(*this); });
    if (!encoded) {  // no encoder: the units are read and dropped
      Unit unit = 0;
      while (!decodeAs<In>(*this, source, unit)) {
      }
    }
  });
  if (!decoded) noDecoder();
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
