// For the length of a library call (or of a mode's driver on its thread): the thread's
// warnings, fatal messages and definition files are the converter's.
#pragma once

#include <utility>

#include "base/fatal.h"
#include "tables/definition_source.h"

namespace yomel {

class CallScope {
 public:
  CallScope(WarningListener* listener, ProblemCapture* capture, DefinitionSource* source)
      : listener_(std::exchange(warningListener(), listener)),
        capture_(std::exchange(problemCapture(), capture)),
        source_(std::exchange(definitionSource(), source)) {}
  ~CallScope() {
    warningListener() = listener_;
    problemCapture() = capture_;
    definitionSource() = source_;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  WarningListener* listener_;
  ProblemCapture* capture_;
  DefinitionSource* source_;
};

}  // namespace yomel
