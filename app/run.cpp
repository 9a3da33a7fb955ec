#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "app/answers.h"
#include "app/usage.h"
#include "base/fatal.h"
#include "core/conversion_context.h"
#include "detect/drivers.h"
#include "platform/platform.h"
#include "tables/encoding_names.h"

namespace {

bool isHelpWord(const char* argument) {
  return platform::equalsIgnoreCase(argument, "-?") ||
         platform::equalsIgnoreCase(argument, "--help");
}

[[noreturn]] void outOfMemory() { fatal("Error: out of memory\n"); }

// The output name of the command line: "-" and "DEFAULT" mean Windows-31J.
const char* outputEncodingName(const char* name) {
  char canonical[kMaxEncodingName + 1];
  if (std::strlen(name) <= kMaxEncodingName) {
    canonicalEncodingName(name, canonical, sizeof canonical);
    if (classifyEncodingName(canonical) == EncodingKind::Automatic) return "Windows-31J";
  }
  return name;
}

}  // namespace

int runCommandLine(int argc, char** argv) {
  if (argc >= 5) {
    printUsage();
    exitRun(2);
  }
  if (argc == 2 && isHelpWord(argv[1])) {
    printUsage();
    exitRun(0);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    printVersion();
    exitRun(0);
  }
  std::set_new_handler(outOfMemory);

  if (argc <= 3) platform::setBinaryMode(stdin);
  platform::setBinaryMode(stdout);
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    printAcceptedNames();
    return 0;
  }
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--guess") == 0)
    return printGuess(argc == 3 ? argv[2] : nullptr);
  // An output that cannot be written is refused before the input file is opened.
  ConversionContext context(
      argc > 1 ? argv[1] : "-", outputEncodingName(argc > 2 ? argv[2] : "Windows-31J"),
      argc > 3 ? ConversionInput::openFile(argv[3]) : ConversionInput::stream(stdin),
      ConversionOutput::standardOutput());
  runDriver(context);
  context.finishOutput();
  return 0;
}
