// The library's converter as the program runs it: the names from the command line,
// the definition files beside the program, its warnings on standard error as they
// come, and a fatal end through fatal() with the converter's message.
#pragma once

#include "library/converter.h"

// The options of the program's converters; events print as the program's warnings.
yomel::Options programOptions();

// Prints an event of a conversion as the program prints that warning.
void printEvent(const yomel::Event& event);

// Ends the run for a converter that failed: its message on standard error, status 2.
[[noreturn]] void endWithMessage(const yomel::Converter& converter);
