// The engine driven in-process ends a run by throwing RunEnded; a death test that
// expects the program's exit runs its statement through endsAsProgram.
#pragma once

#include "base/fatal.h"

// Runs f and, if the run ends, ends the process as main does: standard output
// flushed, the run's status.
template <class F>
void endsAsProgram(F&& f) {
  try {
    f();
  } catch (const RunEnded& end) {
    endProcess(end.status);
  }
}
