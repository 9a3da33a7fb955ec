/*
 * Dispatches once on the context's input kind, to a special driver or straight to the context's
 * own stream conversion.
 */
#include "detect/drivers.h"

#include "core/conversion_context.h"

void runDriver(ConversionContext& context) {
  // With no default, a kind without a case returns with nothing converted and no error.
  switch (context.inputKind) {
    case EncodingKind::Mail:
      convertMail(context);
      break;
    case EncodingKind::Xml:
      convertXml(context);
      break;
    case EncodingKind::Automatic:
      convertAutomatic(context);
      break;
    case EncodingKind::Auto:
      convertGuessed(context);
      break;
    case EncodingKind::Mime:
      convertMime(context);
      break;
    case EncodingKind::Utf8:
    case EncodingKind::Utf16Be:
    case EncodingKind::Utf16Le:
    case EncodingKind::ShiftJis:
    case EncodingKind::Iso2022Jp:
    case EncodingKind::EucJp:
    case EncodingKind::Table:
      context.convertStream();
      break;
  }
}
