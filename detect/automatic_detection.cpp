#include "core/conversion_context.h"
#include "core/fatal.h"

// Automatic detection is not built yet.
void ConversionContext::convertAutomatic() {
  fatal("Error: automatic detection is not available yet; name the input encoding\n");
}
