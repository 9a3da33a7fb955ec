// The codecs' warnings: a unit that the output encoding cannot hold ("?" takes its
// place), and ISO-2022-JP input in the JIS X 0208-1978 set. Each goes as a value to
// the thread's warning listener where one is set (the library's converter), and is
// printed otherwise.
#pragma once

#include "base/encoding_kind.h"
#include "base/fatal.h"

// A high surrogate, which a table encoder holds when it lacks it.
inline constexpr bool isHighSurrogateUnit(unsigned unit) { return (unit & 0xFC00u) == 0xD800u; }

// unit: a UTF-16 unit, or a character beyond U+FFFF that a pair of them gave.
inline void warnInvalidCharacter(unsigned unit) {
  yomel::reportWarning({yomel::WarningKind::InvalidCharacter, unit});
}

inline void warnJis1978() { yomel::reportWarning({yomel::WarningKind::Jis1978, 0}); }
