/*
 * Writes the help and version texts to standard output. Both printers hand whole lines to
 * printLine, which sends them byte by byte through the shared stream and ends each with a line
 * feed.
 */
#include "app/usage.h"

#include "base/stdout_stream.h"

namespace {
constexpr const char* kHelpLines[] = {
    "Quillet 0.5",
    "usage: yomel [INPUT_ENCODING [OUTPUT_ENCODING [FILE_NAME]]]",
    "usage: 'yomel -?' or 'yomel --help' for this message.",
    "available input/output encoding:",
    "   utf-8",
    "   utf-16be",
    "   utf-16le",
    "   x-sjis-jdk1.1.7",
    "   x-sjis-unicode-0.9",
    "   x-sjis-jisx0221-1995",
    "   x-sjis-cp932 (alias Windows-31J, Shift_JIS)",
    "   x-eucjp-unicode-0.9",
    "   x-eucjp-jisx0221-1995",
    "   x-eucjp-open-19970715-ms (alias EUC-JP)",
    "   x-eucjp-open-19970715-0201",
    "   x-eucjp-open-19970715-ascii",
    "   x-iso2022jp-unicode-0.9",
    "   x-iso2022jp-jisx0221-1995",
    "   x-iso2022jp-cp932 (alias ISO-2022-JP)",
    "   x-iso2022jp-jdk1.1.7",
    "   x-iso2022jp-19970715-ascii",
    "available input encoding:",
    "   E-Mail (MIME auto detection, input only)",
    "   XML (XML-auto-detection and replace XML-Declaration)",
    "   - or no parameter (try to full auto detection)",
    "available output encoding:",
    "   - or no parameter (assumes as Windows-31J)",
};
}  // namespace

void printLine(std::string_view line) {
  StdoutStream& out = standardOutput();
  // The cast keeps bytes from 0x80 up non-negative where char is signed: 0xE3 is passed as 227,
  // not -29.
  for (const char c : line) out.put(static_cast<unsigned char>(c));
  out.put('\n');
}

void printUsage() {
  for (const char* line : kHelpLines) printLine(line);
}

// The two literals are joined at compile time, so YOMEL_VERSION must expand to a string literal.
void printVersion() { printLine("yomel " YOMEL_VERSION); }
