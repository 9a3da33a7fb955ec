// The warning for a unit that the output encoding cannot hold; "?" takes its place.
#pragma once

#include "base/encoding_kind.h"
#include "base/fatal.h"

inline void warnInvalidCharacter(Unit unit) {
  warn("Warning: Invalid Character (UTF-16=0x%04x)\n", static_cast<unsigned>(unit));
}
