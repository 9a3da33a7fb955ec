// Every way the run ends goes through here: the end is thrown as RunEnded and main
// catches it, flushes standard output and exits, so that partial output is exactly
// what was produced before the end.
#pragma once

#include <string>
#include <string_view>

// The printf dialect that the formats are checked against: mingw-w64's own C99
// printf where it replaces the system's.
#if defined(__MINGW_PRINTF_FORMAT)
#define YOMEL_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define YOMEL_PRINTF_FORMAT printf
#endif

// The end of a run, thrown by exitRun and caught by main (or by a caller that drives
// the engine in-process); nothing else catches it.
struct RunEnded {
  int status;
};

// Ends the run with the status: throws RunEnded.
[[noreturn]] void exitRun(int status);

// Flushes standard output and standard error and ends the process with the status,
// for main once the run has ended. A failed flush reports "OUTPUT_FILE: <reason>" and
// ends with status 2 instead.
[[noreturn]] void endProcess(int status);

// While a FatalTrial lives, fatal and fatalSystemError neither write their message
// nor end the run: they throw TrialFailed with the message instead. For a caller that
// tries what the input asks for (a definition file that a mail names as its charset)
// and goes on without it when it fails. Trials nest.
struct TrialFailed {
  std::string message;
};
class FatalTrial {
 public:
  FatalTrial();
  ~FatalTrial();
  FatalTrial(const FatalTrial&) = delete;
  FatalTrial& operator=(const FatalTrial&) = delete;
};

// Writes the formatted message to standard error and ends the run with status 2.
[[noreturn]] void fatal(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(YOMEL_PRINTF_FORMAT, 1, 2)))
#endif
    ;

// Reports the system's reason for the last failure as perror does ("what: reason",
// what shown through shownText) and ends the run with status 2.
[[noreturn]] void fatalSystemError(const char* what);

// Writes the formatted warning to standard error; the run goes on.
void warn(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(YOMEL_PRINTF_FORMAT, 1, 2)))
#endif
    ;

// How shownText treats line breaks: escaped in a name, kept in the lines and fields
// that a message shows whole.
enum class LineBreaks { Escaped, Kept };

// Text taken from the input or from a file as a message shows it: every byte below
// 0x20 but the tab, and 0x7F, is written as \xHH, so that no control sequence reaches
// the terminal. Printable text is unchanged. With LineBreaks::Kept a line feed, alone
// or after a CR, stays as it is.
std::string shownText(std::string_view text, LineBreaks lineBreaks = LineBreaks::Escaped);
