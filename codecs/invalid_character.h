// The codecs' warnings: a unit that the output encoding cannot hold ("?" takes its
// place), and ISO-2022-JP input in the JIS X 0208-1978 set. Each goes as a value to
// the thread's warning listener where one is set (the library's converter), and is
// printed otherwise.
#pragma once

#include "base/encoding_kind.h"
#include "base/fatal.h"

inline void warnInvalidCharacter(Unit unit) {
  yomel::reportWarning({yomel::WarningKind::InvalidCharacter, unit});
}

inline void warnJis1978() { yomel::reportWarning({yomel::WarningKind::Jis1978, 0}); }
