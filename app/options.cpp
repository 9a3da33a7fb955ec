#include "app/options.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/answers.h"
#include "app/program_converter.h"
#include "app/run.h"
#include "app/unmapped_summary.h"
#include "app/usage.h"
#include "base/fatal.h"
#include "base/stdout_stream.h"
#include "core/conversion_context.h"
#include "platform/platform.h"

namespace {

enum class LineEnd { Keep, Lf, CrLf, Cr };
enum class Answer { Convert, List, Version, Help, Guess };
// What is written for a character the output encoding lacks.
enum class Fallback { Question, Skip, Html, Fail };

struct Options {
  const char* from = "AUTO";
  const char* to = "UTF-8";
  std::vector<const char*> files;  // none: standard input
  const char* output = nullptr;
  bool inPlace = false;
  bool strict = false;
  LineEnd lineEnd = LineEnd::Keep;
  Fallback fallback = Fallback::Question;
  bool dropsInvalid = false;  // -c: invalid input is dropped too
  Answer answer = Answer::Convert;
};

constexpr const char* kFullHelpLines[] = {
    "usage: yomel [INPUT_ENCODING [OUTPUT_ENCODING [FILE_NAME]]]",
    "       yomel [-f NAME] [-t NAME] [-o FILE | -i] [--newline=lf|crlf|cr] [--strict]",
    "             [--fallback=question|skip|html|fail] [-c] [FILE...]",
    "       yomel -l | -V | -h | --guess FILE...",
    "",
    "The positional form: the input encoding (default: - , the full automatic",
    "detection), the output encoding (default: Windows-31J) and one file (default:",
    "standard input). The option form is used when the first argument is an option:",
    "  -f, --from-code=NAME   input encoding (default: AUTO)",
    "  -t, --to-code=NAME     output encoding (default: UTF-8)",
    "  -o, --output=FILE      write to FILE, replaced whole at the end (it may also be",
    "                         an input)",
    "  -i, --in-place         convert each FILE into itself; a file that fails is",
    "                         left as it was",
    "  --newline=lf|crlf|cr   write every CR LF, CR and LF as this line end",
    "  --strict               status 1 when any input is invalid or a character has no",
    "                         form in the output encoding",
    "  --fallback=question|skip|html|fail",
    "                         for a character the output lacks: ? (the default),",
    "                         nothing, &#xHHHH; or the file fails",
    "  -c                     drop such characters and invalid input",
    "  -l, --list             list every accepted name",
    "  -V, --version          print the version",
    "  -h                     print this help",
    "  --guess FILE...        print the guessed encoding of each FILE",
    "  --                     the arguments after it are files",
    "FILE... are converted one after another into one output; - is standard input.",
    "",
    "Names: UTF-8, UTF-8-BOM, UTF-16 (with a mark), UTF-16BE, UTF-16LE, Shift_JIS",
    "(Windows-31J), EUC-JP, ISO-2022-JP, the definition files beside the program and",
    "their aliases ('yomel --list' shows them all). Input-only modes:",
    "  AUTO     detect the encoding from the text",
    "  MIME     a mailbox: header fields and text parts decoded to the output",
    "  E-Mail   mail messages, the body's charset from its Content-Type",
    "  XML      the encoding from the document, its declaration replaced",
    "  -        the full automatic detection from the first bytes",
    "Answers of the positional form: yomel -? (the short help), yomel --version,",
    "yomel --list, yomel --guess [FILE].",
    "Status: 0; 1 when a file could not be read or converted (or, with --strict, held",
    "a problem); 2 for a usage error, an unknown name or a failed output.",
};

[[noreturn]] void usageError(const std::string& line) {
  warn("yomel: %s ('yomel -h' shows the options)\n", line.c_str());
  exitRun(2);
}

// The option of argument i that takes a value, given by its letter (0 for none) and
// its word: the value attached (-fNAME, --from-code=NAME) or the next argument, which
// i then passes. False when argument i is another option.
bool takesValue(int argc, char** argv, int& i, char letter, std::string_view word,
                const char*& value) {
  const std::string_view argument(argv[i]);
  if (letter != 0 && argument.size() >= 2 && argument[0] == '-' && argument[1] == letter) {
    if (argument.size() > 2) {
      value = argv[i] + 2;
      return true;
    }
  } else if (argument.starts_with(word)) {
    if (argument.size() > word.size() && argument[word.size()] == '=') {
      value = argv[i] + word.size() + 1;
      return true;
    }
    if (argument.size() != word.size()) return false;
  } else {
    return false;
  }
  if (i + 1 >= argc) usageError("the option '" + shownText(argument) + "' needs a value");
  value = argv[++i];
  return true;
}

bool isFlag(std::string_view argument, const char* letter, const char* word) {
  return (letter != nullptr && argument == letter) || argument == word;
}

LineEnd lineEndNamed(const char* name) {
  if (platform::equalsIgnoreCase(name, "lf")) return LineEnd::Lf;
  if (platform::equalsIgnoreCase(name, "crlf")) return LineEnd::CrLf;
  if (platform::equalsIgnoreCase(name, "cr")) return LineEnd::Cr;
  usageError("--newline takes lf, crlf or cr, not '" + shownText(name) + "'");
}

Fallback fallbackNamed(const char* name) {
  if (platform::equalsIgnoreCase(name, "question")) return Fallback::Question;
  if (platform::equalsIgnoreCase(name, "skip")) return Fallback::Skip;
  if (platform::equalsIgnoreCase(name, "html")) return Fallback::Html;
  if (platform::equalsIgnoreCase(name, "fail")) return Fallback::Fail;
  usageError("--fallback takes question, skip, html or fail, not '" + shownText(name) + "'");
}

Options parseOptions(int argc, char** argv) {
  Options options;
  bool filesOnly = false;
  bool named = false;  // -f or -t given
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    const char* value = nullptr;
    if (filesOnly || argument == "-" || !argument.starts_with('-')) {
      options.files.push_back(argv[i]);
    } else if (argument == "--") {
      filesOnly = true;
    } else if (takesValue(argc, argv, i, 'f', "--from-code", value)) {
      options.from = value;
      named = true;
    } else if (takesValue(argc, argv, i, 't', "--to-code", value)) {
      options.to = outputEncodingName(value);
      named = true;
    } else if (takesValue(argc, argv, i, 'o', "--output", value)) {
      options.output = value;
    } else if (takesValue(argc, argv, i, 0, "--newline", value)) {
      options.lineEnd = lineEndNamed(value);
    } else if (takesValue(argc, argv, i, 0, "--fallback", value)) {
      options.fallback = fallbackNamed(value);
    } else if (argument == "-c") {
      options.fallback = Fallback::Skip;
      options.dropsInvalid = true;
    } else if (isFlag(argument, "-i", "--in-place")) {
      options.inPlace = true;
    } else if (isFlag(argument, nullptr, "--strict")) {
      options.strict = true;
    } else if (isFlag(argument, "-l", "--list")) {
      options.answer = Answer::List;
    } else if (isFlag(argument, "-V", "--version")) {
      options.answer = Answer::Version;
    } else if (isFlag(argument, "-h", "--help")) {
      options.answer = Answer::Help;
    } else if (isFlag(argument, nullptr, "--guess")) {
      options.answer = Answer::Guess;
    } else {
      usageError("unknown option '" + shownText(argument) + "'");
    }
  }
  if (options.inPlace && options.output != nullptr) usageError("-i and -o cannot be used together");
  const bool converts = options.answer == Answer::Convert;
  if (options.inPlace && converts) {
    if (options.files.empty()) usageError("-i needs the files to convert in place");
    for (const char* file : options.files) {
      if (std::strcmp(file, "-") == 0)
        usageError("-i cannot convert standard input ('-') in place");
    }
  }
  if (options.answer == Answer::Guess && (options.inPlace || options.output != nullptr || named))
    usageError("--guess takes only files");
  return options;
}

// The warnings of one file: the first ten of each kind printed as they come, the
// rest counted and told in one line at the end of the file. While probing, a unit
// that the output lacks is only noted, for the filter to replace.
class FileWarnings {
 public:
  static constexpr std::size_t kShown = 10;

  // The converter's events go to heard.
  static void onEvent(const yomel::Event& event, void* self) {
    static_cast<FileWarnings*>(self)->heard(event);
  }

  void heard(const yomel::Event& event) {
    if (event.kind == yomel::WarningKind::Message) {
      printEvent(event);
      return;
    }
    if (probing && event.kind == yomel::WarningKind::InvalidCharacter) {
      refused = true;
      refusedCharacter = event.unit;
      return;
    }
    Kind& kind = kinds_[static_cast<int>(event.kind)];
    if (++kind.count == 1) kind.firstOffset = static_cast<std::int64_t>(event.offset);
    if (kind.count > kShown) return;
    printEvent(event);
  }

  // Whether a character had no form in the output encoding.
  bool unmappable() const { return kinds_[0].count > 0; }

  // The count of each kind that had more than were shown.
  void endFile(const std::string& name) const {
    static constexpr const char* kNames[] = {"Invalid Character", "JIS X 0208-1978"};
    for (int k = 0; k < 2; ++k) {
      if (kinds_[k].count > kShown)
        warn("yomel: %s: %zu warnings '%s' in all, %zu not shown; the first at byte %lld\n",
             name.c_str(), kinds_[k].count, kNames[k], kinds_[k].count - kShown,
             static_cast<long long>(kinds_[k].firstOffset));
    }
  }

  bool probing = false;
  bool refused = false;           // while probing: the unit had no form in the output
  unsigned refusedCharacter = 0;  // which character (a pair's as one)

 private:
  struct Kind {
    std::size_t count = 0;
    std::int64_t firstOffset = 0;  // in the input, of the character of the first one
  };
  Kind kinds_[2];
};

constexpr bool isHighSurrogate(Unit unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(Unit unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The filter of the option form between the decoders and the encoder: counts the
// units that stand for invalid input (U+FFFE for a code the input table lacks, U+FFFD
// for a malformed sequence) and drops them for -c, rewrites the line ends for
// --newline, and replaces a character the output lacks as --fallback says.
class UnitCheck final : public UnitFilter {
 public:
  UnitCheck(const Options& options, FileWarnings& warnings)
      : options_(options), warnings_(warnings) {}

  void pass(ConversionContext& context, Unit unit) override {
    if (unit == 0xFFFE || unit == 0xFFFD) {
      ++invalid;
      if (options_.dropsInvalid) return;
    }
    if (options_.lineEnd == LineEnd::Keep) {
      emit(context, unit);
      return;
    }
    // A CR waits for the next unit: CR LF is one line end, even across blocks.
    if (heldCr_) {
      heldCr_ = false;
      writeLineEnd(context);
      if (unit == '\n') return;
    }
    if (unit == '\r') {
      heldCr_ = true;
    } else if (unit == '\n') {
      writeLineEnd(context);
    } else {
      emit(context, unit);
    }
  }

  void finish(ConversionContext& context) override {
    if (heldCr_) {
      heldCr_ = false;
      writeLineEnd(context);
    }
    if (heldHigh_ != 0) probeAlone(context, std::exchange(heldHigh_, 0));
  }

  std::size_t invalid = 0;
  std::size_t refused = 0;  // characters the output lacks, replaced by the fallback

 private:
  void writeLineEnd(ConversionContext& context) {
    if (options_.lineEnd != LineEnd::Lf) emit(context, '\r');
    if (options_.lineEnd != LineEnd::Cr) emit(context, '\n');
  }

  // Encodes the unit, or replaces it when the output lacks it. A high surrogate waits
  // for the next unit: with its low one it is one character, which the output lacks or
  // has whole; without it, the encoder is made to write it alone at once.
  void emit(ConversionContext& context, Unit unit) {
    if (options_.fallback == Fallback::Question) {
      context.encodeFiltered(unit);
      return;
    }
    if (heldHigh_ != 0) {
      const Unit high = std::exchange(heldHigh_, 0);
      if (isLowSurrogate(unit)) {
        probe(context, [&] {
          context.encodeFiltered(high);
          context.encodeFiltered(unit);
        });
        return;
      }
      probeAlone(context, high);
    }
    if (isHighSurrogate(unit)) {
      heldHigh_ = unit;
      return;
    }
    probe(context, [&] { context.encodeFiltered(unit); });
  }

  void probeAlone(ConversionContext& context, Unit high) {
    probe(context, [&] {
      context.encodeFiltered(high);
      context.finishHeldUnits();
    });
  }

  // Encodes through write; when the output lacks the character, takes back the '?'
  // that the encoder wrote in its place (always its last byte) and replaces it.
  template <class Write>
  void probe(ConversionContext& context, Write&& write) {
    warnings_.probing = true;
    warnings_.refused = false;
    write();
    warnings_.probing = false;
    if (!warnings_.refused) return;
    context.sink.unput();
    replace(context, warnings_.refusedCharacter);
  }

  void replace(ConversionContext& context, std::uint32_t character) {
    ++refused;
    switch (options_.fallback) {
      case Fallback::Question:
        context.encodeFiltered('?');
        return;
      case Fallback::Skip:
        return;
      case Fallback::Html: {
        char reference[16];
        std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(character));
        for (const char* p = reference; *p != 0; ++p) context.encodeFiltered(static_cast<Unit>(*p));
        return;
      }
      case Fallback::Fail:
        yomel::fatalProblem(yomel::Problem::Input,
                            "U+%04X has no form in the output encoding (--fallback=fail)\n",
                            static_cast<unsigned>(character));
    }
  }

  const Options& options_;
  FileWarnings& warnings_;
  bool heldCr_ = false;
  Unit heldHigh_ = 0;
};

// How one input went: not converted to its end (unreadable, or a fatal problem), or
// converted with invalid input or a character the output lacks.
struct Outcome {
  bool failed = false;
  bool flawed = false;
};

std::string shownFile(const char* path) {
  return path != nullptr ? shownText(path) : std::string("-");
}

// Converts one input (standard input for null) to the output as a run of its own:
// fresh shift states and its own mark rules. markWritten says whether the output
// already has its mark, and is set once this run has written it.
Outcome convertInput(const Options& options, const char* path, bool& markWritten) {
  Outcome outcome;
  FileWarnings warnings;
  UnitCheck check(options, warnings);
  UnmappedCodes unmapped;
  std::string problem;
  {
    yomel::Options settings = programOptions();
    settings.onEvent = FileWarnings::onEvent;
    settings.user = &warnings;
    settings.offsets = true;  // for the offset of the first warning of a kind
    settings.markWritten = markWritten;
    if (options.strict || options.lineEnd != LineEnd::Keep ||
        options.fallback != Fallback::Question || options.dropsInvalid)
      settings.unitFilter = &check;
    yomel::Converter converter(options.from, options.to, settings);
    const bool summed = !givesNoUnmappedSummary(converter.context().inputKind);
    if (converter.error() == yomel::Error::None)
      converter.run(
          path != nullptr ? ConversionInput::openFile(path) : ConversionInput::stream(stdin),
          standardOutput());
    // The drivers write the mark before anything else.
    if (converter.started()) markWritten = true;
    if (converter.error() == yomel::Error::None && summed)
      unmapped = UnmappedCodes::of(converter.context());
    if (converter.error() != yomel::Error::None) {
      outcome.failed = true;
      problem = converter.message();
    }
  }
  const std::string name = shownFile(path);
  warnings.endFile(name);
  reportUnmappedCodes(unmapped, path, true);
  if (outcome.failed) {
    // The message names the file when it could not be read; another one gets its name.
    if (!problem.starts_with(name + ": ")) problem = "yomel: " + name + ": " + problem;
    if (!problem.ends_with('\n')) problem += '\n';
    warn("%s", problem.c_str());
  }
  outcome.flawed = check.invalid > 0 || check.refused > 0 || warnings.unmappable();
  return outcome;
}

// The system's reason for the last failure, as "yomel: what: reason".
void reportFailure(const std::string& what, const char* doing) {
  warn("yomel: %s: %s: %s\n", what.c_str(), doing, std::strerror(errno));
}

// Writes what the output still holds; false, with the system's reason reported, when
// that fails.
bool flushOutput() {
  StdoutStream& out = standardOutput();
  if (out.failed()) return false;
  yomel::CapturedProblems captured;
  try {
    out.flush();
  } catch (const RunEnded&) {
    warn("%s\n", captured.message().c_str());
    return false;
  }
  return true;
}

// Ends the run for an output that cannot be written: the message already given.
[[noreturn]] void outputFailed() { exitRun(2); }

int convertToOneOutput(const Options& options) {
  std::vector<const char*> inputs = options.files;
  if (inputs.empty()) inputs.push_back("-");
  platform::ReplacementFile file;
  StdoutStream& out = standardOutput();
  if (options.output != nullptr) {
    if (!flushOutput()) outputFailed();
    if (!platform::createReplacement(options.output, file)) {
      reportFailure(shownText(options.output), "cannot create the output beside it");
      outputFailed();
    }
    platform::writeOutputTo(&file);
  }
  bool markWritten = false;
  int status = 0;
  for (const char* input : inputs) {
    const Outcome outcome =
        convertInput(options, std::strcmp(input, "-") == 0 ? nullptr : input, markWritten);
    if (out.failed()) break;
    if (outcome.failed || (options.strict && outcome.flawed)) status = 1;
  }
  const bool written = flushOutput();
  if (options.output == nullptr) {
    if (!written) outputFailed();
    return status;
  }
  platform::writeOutputTo(nullptr);
  const std::string shown = shownText(options.output);
  if (!written) {
    out.restart();
    platform::discardReplacement(file);
    warn("yomel: %s: the output could not be written and was not replaced\n", shown.c_str());
    outputFailed();
  }
  if (!platform::syncAndClose(file)) {
    reportFailure(shown, "cannot write the output");
    platform::discardReplacement(file);
    outputFailed();
  }
  if (!platform::moveOver(file, options.output)) {
    reportFailure(shown, "cannot move the output in place");
    platform::discardReplacement(file);
    outputFailed();
  }
  return status;
}

// Converts one file into itself; false when it was left as it was.
bool convertInPlace(const Options& options, const char* path) {
  const std::string shown = shownText(path);
  StdoutStream& out = standardOutput();
  if (!flushOutput()) outputFailed();
  platform::ReplacementFile file;
  if (!platform::createReplacement(path, file)) {
    reportFailure(shown, "cannot create the new file beside it");
    return false;
  }
  platform::writeOutputTo(&file);
  bool markWritten = false;
  const Outcome outcome = convertInput(options, path, markWritten);
  const bool written = flushOutput();
  platform::writeOutputTo(nullptr);
  if (!written) {
    out.restart();
    platform::discardReplacement(file);
    warn("yomel: %s: the new file could not be written; the file is left as it was\n",
         shown.c_str());
    return false;
  }
  if (outcome.failed) {
    platform::discardReplacement(file);
    return false;
  }
  if (options.strict && outcome.flawed) {
    platform::discardReplacement(file);
    warn(
        "yomel: %s: left as it was: it holds invalid input or a character that %s lacks "
        "(--strict)\n",
        shown.c_str(), shownText(options.to).c_str());
    return false;
  }
  if (!platform::syncAndClose(file)) {
    reportFailure(shown, "cannot write the new file; the file is left as it was");
    platform::discardReplacement(file);
    return false;
  }
  if (!platform::moveOver(file, path)) {
    reportFailure(shown, "cannot move the new file over it; the file is left as it was");
    platform::discardReplacement(file);
    return false;
  }
  return true;
}

int printGuesses(const std::vector<const char*>& files) {
  if (files.size() <= 1) return printGuess(files.empty() ? nullptr : files[0]);
  int status = 0;
  for (const char* file : files) {
    const bool standardInput = std::strcmp(file, "-") == 0;
    const char* name = nullptr;
    yomel::CapturedProblems captured;
    try {
      name = guessedEncodingName(standardInput ? nullptr : file);
    } catch (const RunEnded&) {
      warn("%s\n", captured.message().c_str());
      status = 1;
      continue;
    }
    printLine(shownText(file) + ": " + (name != nullptr ? name : "unknown"));
    if (name == nullptr) status = 1;
  }
  return status;
}

}  // namespace

bool startsOptionForm(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string_view first(argv[1]);
  // --guess with one file or none is the positional answer, and gives the same line.
  if (first == "--guess") return argc > 3;
  for (const char* option :
       {"-f", "-t", "-o", "-i", "-l", "-V", "-h", "-c", "--in-place", "--strict"}) {
    if (first == option) return true;
  }
  for (const char* attached : {"-f", "-t", "-o"}) {
    if (first.starts_with(attached)) return true;
  }
  for (const char* word : {"--from-code", "--to-code", "--output", "--newline", "--fallback"}) {
    if (first == word || (first.starts_with(word) && first[std::strlen(word)] == '=')) return true;
  }
  return false;
}

int runOptionForm(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  switch (options.answer) {
    case Answer::List:
      printAcceptedNames();
      return 0;
    case Answer::Version:
      printVersion();
      return 0;
    case Answer::Help:
      for (const char* line : kFullHelpLines) printLine(line);
      return 0;
    case Answer::Guess:
      return printGuesses(options.files);
    case Answer::Convert:
      break;
  }
  // The names are checked once, before any file: an unknown one ends the run.
  {
    const ConversionContext names(options.from, options.to, ConversionInput::memory(nullptr, 0),
                                  ConversionOutput::memory(1), NameSource::User);
    // The MIME mode writes the lines it keeps as they are, past the filter.
    if (names.inputKind == InputMode::Mime && options.lineEnd != LineEnd::Keep)
      usageError("--newline cannot be used with the MIME mode");
  }
  if (!options.inPlace) return convertToOneOutput(options);
  int status = 0;
  for (const char* file : options.files) {
    if (!convertInPlace(options, file)) status = 1;
  }
  return status;
}
