/*
 * Turns the unmapped-code count kept in a conversion's context into one closing warning. The
 * report does not test for exempt modes itself: callers ask first, then either skip it or pass a
 * zero count, which prints nothing.
 */
#include "app/unmapped_summary.h"

#include "base/fatal.h"
#include "core/conversion_context.h"

bool givesNoUnmappedSummary(EncodingKind selected) {
  return selected == InputMode::Mail || selected == InputMode::Mime ||
         selected == InputMode::Automatic || selected == InputMode::Auto;
}

UnmappedCodes UnmappedCodes::of(const ConversionContext& context) {
  return {context.unmappedCodes, context.firstUnmappedAt, context.selectedInputName};
}

void reportUnmappedCodes(const UnmappedCodes& codes, const char* path, bool named) {
  const std::uint64_t n = codes.count;
  if (n == 0) return;
  const std::string file = path != nullptr ? shownText(path) : "";
  std::string line = "yomel: ";
  if (named) line += (path != nullptr ? file : "-") + ": ";
  // A count of 3 with firstAt 12 gives "3 codes that NAME does not map were read as U+FFFE (the
  // first at byte 12); ", while a count of 1 takes the singular words and "at byte 12".
  line += std::to_string(n) + (n == 1 ? " code that " : " codes that ") +
          shownText(codes.inputName) + " does not map " + (n == 1 ? "was" : "were") +
          " read as U+FFFE (" + (n == 1 ? "at byte " : "the first at byte ") +
          std::to_string(codes.firstAt) + "); ";
  if (named)
    line += "it may be in another encoding: try 'yomel --guess" +
            (path != nullptr ? " " + file + "'" : "' on standard input");
  else if (path != nullptr)
    line += file + " may be in another encoding: try 'yomel --guess " + file + "'";
  else
    line += "standard input may be in another encoding: try 'yomel --guess' on it";
  warn("%s\n", line.c_str());
}
