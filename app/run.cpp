#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <new>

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

// The output side: "-" and "DEFAULT" mean Windows-31J, and an input-only mode, or a
// definition file that sets no family, is refused before anything is read.
void selectOutputEncoding(ConversionContext& context, const char* name) {
  char canonical[kMaxEncodingName + 1];
  if (std::strlen(name) <= kMaxEncodingName) {
    canonicalEncodingName(name, canonical, sizeof canonical);
    if (classifyEncodingName(canonical) == EncodingKind::Automatic) name = "Windows-31J";
  }
  context.outputKind = selectEncoding(name, context.outputTable);
  switch (context.outputKind) {
    case EncodingKind::Mail:
    case EncodingKind::Xml:
      fatal("Error: %s is an input-only encoding and cannot be the output encoding\n",
            shownText(name).c_str());
    case EncodingKind::Automatic:
    case EncodingKind::Table:
      fatal("Error: the definition file of %s sets no encoding family for the output\n",
            shownText(name).c_str());
    case EncodingKind::Utf8:
    case EncodingKind::Utf16Be:
    case EncodingKind::Utf16Le:
    case EncodingKind::ShiftJis:
    case EncodingKind::Iso2022Jp:
    case EncodingKind::EucJp:
      break;
  }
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
  std::set_new_handler(outOfMemory);

  ConversionContext context;
  context.selectInputEncoding(argc > 1 ? argv[1] : "-");
  selectOutputEncoding(context, argc > 2 ? argv[2] : "Windows-31J");

  if (argc > 3) {
    std::FILE* file = std::fopen(argv[3], "rb");
    if (file == nullptr) fatalSystemError(argv[3]);
    context.source.attachFile(file, true);
  } else {
    platform::setBinaryMode(stdin);
    context.source.attachFile(stdin, false);
  }
  platform::setBinaryMode(stdout);
  context.suppressLeadingBom = true;
  runDriver(context);
  context.finishOutput();
  return 0;
}
