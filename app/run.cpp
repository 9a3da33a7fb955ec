#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "app/answers.h"
#include "app/options.h"
#include "app/program_converter.h"
#include "app/unmapped_summary.h"
#include "app/usage.h"
#include "base/fatal.h"
#include "base/stdout_stream.h"
#include "core/conversion_context.h"
#include "library/input_modes.h"
#include "platform/platform.h"
#include "tables/encoding_names.h"

namespace {

bool isHelpWord(const char* argument) {
  return platform::equalsIgnoreCase(argument, "-?") ||
         platform::equalsIgnoreCase(argument, "--help");
}

[[noreturn]] void outOfMemory() { fatal("Error: out of memory\n"); }

// Whether the argument reads like an option of nkf or iconv (-w, -Lu, --ic=...): a dash
// and a letter, or two dashes and a letter.
bool looksLikeOption(const char* argument) {
  const std::string_view text(argument);
  const auto letterAt = [&](std::size_t i) {
    return i < text.size() &&
           ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'));
  };
  // The program's own answers, in another case or with other arguments, are names.
  for (const char* answer : {"--help", "--version", "--list", "--guess"}) {
    if (platform::equalsIgnoreCase(argument, answer)) return false;
  }
  return text.starts_with('-') && (letterAt(1) || (text.starts_with("--") && letterAt(2)));
}

// The line after the message for a first argument that reads like an option.
std::string optionHint(const char* argument) {
  return "yomel: '" + shownText(argument) +
         "' looks like an option of nkf or iconv, but here the first argument is the input "
         "encoding: yomel INPUT_ENCODING OUTPUT_ENCODING FILE_NAME ('yomel -?' shows the usage)";
}

}  // namespace

int runCommandLine(int argc, char** argv) {
  installAllInputModes();
  if (startsOptionForm(argc, argv)) {
    std::set_new_handler(outOfMemory);
    platform::setBinaryMode(stdin);
    platform::setBinaryMode(stdout);
    return runOptionForm(argc, argv);
  }
  if (argc >= 5) {
    printUsage();
    if (looksLikeOption(argv[1])) warn("%s\n", optionHint(argv[1]).c_str());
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
  // An input name that reads like an option and selects nothing is told so, where its
  // selection would end the run with the missing file.
  if (argc > 1 && looksLikeOption(argv[1]) && std::strlen(argv[1]) <= kMaxEncodingName &&
      selectsNothing(argv[1]))
    refuseUnknownEncoding(argv[1], optionHint(argv[1]));
  // An output that cannot be written is refused before the input file is opened.
  // The converter takes "-" and DEFAULT as the output name, Windows-31J.
  yomel::Converter converter(argc > 1 ? argv[1] : "-", argc > 2 ? argv[2] : "Windows-31J",
                             programOptions());
  if (converter.error() != yomel::Error::None) endWithMessage(converter);
  const bool summed = !givesNoUnmappedSummary(converter.context().inputKind);
  const ConversionInput input =
      argc > 3 ? ConversionInput::openFile(argv[3]) : ConversionInput::stream(stdin);
  if (converter.run(input, standardOutput()) == yomel::Status::Failed) endWithMessage(converter);
  if (summed)
    reportUnmappedCodes(UnmappedCodes::of(converter.context()), argc > 3 ? argv[3] : nullptr,
                        false);
  return 0;
}
