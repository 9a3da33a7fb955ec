/*
 * Hands out converter settings whose events print as they arrive: message text goes to standard
 * error, other kinds to the library's warning printer.
 */
#include "app/program_converter.h"

#include <cstdio>

#include "base/fatal.h"

namespace {
void printEventOf(const yomel::Event& event, void*) { printEvent(event); }
}  // namespace

yomel::Options programOptions() {
  yomel::Options options;
  options.names = NameSource::User;
  options.threadDefinitions = true;
  options.onEvent = printEventOf;
  // convertInput turns this on in its own copy, to tell where the first warning was.
  options.offsets = false;
  return options;
}

void printEvent(const yomel::Event& event) {
  if (event.kind != yomel::WarningKind::Message) {
    yomel::printWarning({event.kind, event.unit});
    return;
  }
  std::fputs(event.message, stderr);
  std::fputc('\n', stderr);
}

void endWithMessage(const yomel::Converter& converter) {
  fatal("%s\n", converter.message().c_str());
}
