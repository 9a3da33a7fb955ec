// Every way the run ends goes through here: the end is thrown as RunEnded and main
// catches it, flushes standard output and exits, so that partial output is exactly
// what was produced before the end.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <utility>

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

// Writes the formatted message to standard error and ends the run with status 2.
[[noreturn]] void fatal(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(YOMEL_PRINTF_FORMAT, 1, 2)))
#endif
    ;

// Reports the system's reason for the last failure as perror does ("what: reason",
// what shown through shownText) and ends the run with status 2.
[[noreturn]] void fatalSystemError(const char* what);

namespace yomel {

// The warnings of the conversion engine as values: what was met, and the unit
// concerned (none for Jis1978; for InvalidCharacter a character beyond U+FFFF where a
// table encoder refused a surrogate pair whole).
// InvalidInput: a code that no table maps or an ill-formed UTF-8 sequence, reported
// only to a converter that asks for it (ConversionContext::reportsInvalidInput).
// Message: a warning of an input mode in words (its text in Event::message), which the
// library's converter hands on from WarningListener::told.
enum class WarningKind { InvalidCharacter, Jis1978, InvalidInput, Message };
struct Warning {
  WarningKind kind;
  unsigned unit;
};

// Who takes the warnings of the conversions that run on one thread instead of
// standard error: the library's converter, for the length of one of its calls.
class WarningListener {
 public:
  virtual void heard(const Warning& warning) = 0;
  // A warning message of warn(), its line feed included; standard error by default.
  virtual void told(const char* message);

 protected:
  ~WarningListener() = default;
};

// The listener of the calling thread, or null: the program's warnings are printed.
WarningListener*& warningListener();

// Hands the warning to the thread's listener, or prints its message when there is none:
// "Warning: Invalid Character (UTF-16=0x%04x)", "Warning: JIS X 0208-1978 detected".
void reportWarning(const Warning& warning);
// Prints the warning's message to standard error, whatever the listener.
void printWarning(const Warning& warning);

// The fatal conditions, for a caller that takes the end of a run as a value.
enum class Problem {
  Internal,    // a state that good input cannot reach
  Name,        // an unknown, refused or too long encoding name
  Definition,  // a definition file that cannot be used as it is written
  Unreadable,  // a file that cannot be opened or read
  Input,       // the input cannot be converted (a JIS pair without a Shift_JIS form)
  Memory,      // out of memory
};

// While set on a thread, fatal() and fatalSystemError() write their message here
// instead of standard error and record the problem; the run still ends with
// RunEnded. The library's calls set it.
struct ProblemCapture {
  std::string message;
  Problem problem = Problem::Internal;
};
ProblemCapture*& problemCapture();

// Sets the thread's capture for its lifetime: for a caller that tries what the input
// asks for (a definition file that a mail names as its charset), catches RunEnded and
// goes on without it when it fails.
class CapturedProblems {
 public:
  CapturedProblems() : outer_(std::exchange(problemCapture(), &capture_)) {}
  ~CapturedProblems() { problemCapture() = outer_; }
  CapturedProblems(const CapturedProblems&) = delete;
  CapturedProblems& operator=(const CapturedProblems&) = delete;
  const std::string& message() const { return capture_.message; }

 private:
  ProblemCapture capture_;
  ProblemCapture* outer_;
};

// Writes the message of a fatal end to the thread's capture, or to standard error.
void writeProblem(Problem problem, const char* format, std::va_list args);

// fatal() naming the problem, for a caller that reads it from the capture.
[[noreturn]] void fatalProblem(Problem problem, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(YOMEL_PRINTF_FORMAT, 2, 3)))
#endif
    ;

}  // namespace yomel

// Writes the formatted warning to standard error, or hands it to the thread's warning
// listener; the run goes on.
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
