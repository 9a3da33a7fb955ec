/*
 * Converts a context's input through the one driver its input mode selects, or by the plain loop
 * without a mode.
 */
#include "detect/drivers.h"

#include "core/conversion_context.h"

void runDriver(ConversionContext& context) {
  const std::optional<InputMode> mode = context.inputKind.mode();
  if (!mode) {
    context.convertStream();
    return;
  }
  // With no default, a mode that lacks a case here returns with nothing converted.
  switch (*mode) {
    case InputMode::Mail:
      convertMail(context);
      break;
    case InputMode::Xml:
      convertXml(context);
      break;
    case InputMode::Automatic:
      convertAutomatic(context);
      break;
    case InputMode::Auto:
      convertGuessed(context);
      break;
    case InputMode::Mime:
      convertMime(context);
      break;
  }
}
