// What the converter's two halves share: its calls, each in the converter's scope
// (its listener, its capture of fatal problems, its definition files), and the kinds
// that have a codec.
#pragma once

#include <new>

#include "core/codec_dispatch.h"
#include "library/call_scope.h"
#include "library/converter.h"

namespace yomel {

// Thrown from the warning listener when the strict policy stops the conversion.
struct StrictStop {};

inline Error errorOf(Problem problem) {
  switch (problem) {
    case Problem::Internal:
      return Error::Internal;
    case Problem::Name:
      return Error::Name;
    case Problem::Definition:
      return Error::Definition;
    case Problem::Unreadable:
      return Error::Unreadable;
    case Problem::Input:
      return Error::Input;
    case Problem::Memory:
      return Error::Memory;
  }
  return Error::Internal;
}

inline bool hasCodec(EncodingKind kind) { return kind.codec().has_value(); }

template <class Step>
bool Converter::guarded(Step&& step) {
  ProblemCapture capture;
  const CallScope scope(this, &capture,
                        options_.threadDefinitions ? definitionSource() : definitions_);
  try {
    step();
    return true;
  } catch (const RunEnded&) {
    error_ = errorOf(capture.problem);
    message_ = capture.message.empty() ? "conversion failed" : capture.message;
  } catch (const std::bad_alloc&) {
    error_ = Error::Memory;
    message_ = "out of memory";
  }
  return false;
}

}  // namespace yomel
