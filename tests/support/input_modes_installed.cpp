// Every test converts with the input modes installed, as the program and the library
// do before their first conversion.
#include "library/input_modes.h"

namespace {
[[maybe_unused]] const bool installed = (installAllInputModes(), true);
}  // namespace
