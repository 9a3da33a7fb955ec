#include "core/conversion_context.h"
#include "core/fatal.h"

// The mail input mode is not built yet.
void ConversionContext::convertMail() { fatal("Error: the E-Mail input mode is not available yet\n"); }
