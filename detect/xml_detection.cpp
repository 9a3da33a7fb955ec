#include "core/conversion_context.h"
#include "core/fatal.h"

// XML detection is not built yet.
const char* ConversionContext::detectXmlEncoding() { return nullptr; }

void ConversionContext::convertXml() {
  fatal("Error: the XML input mode is not available yet\n");
}
