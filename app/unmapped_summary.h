// The line that ends a run which read codes its input table does not map: a sign that
// the input is in another encoding than the one named.
#pragma once

#include <cstdint>
#include <string>

#include "base/encoding_kind.h"

class ConversionContext;

// Whether a run whose input name selected the kind sums nothing up: the mail modes
// (many texts, each with its own warnings) and the automatic ones (their guess made).
bool givesNoUnmappedSummary(EncodingKind selected);

// What a conversion's context counted of them, taken before the context goes.
struct UnmappedCodes {
  std::uint64_t count = 0;
  std::int64_t firstAt = 0;  // the input offset of the first
  std::string inputName;     // the name that selected the input table

  static UnmappedCodes of(const ConversionContext& context);
};

// After the conversion's other messages: how many codes the input table did not map
// (each written as U+FFFE), the byte offset of the first, and the guess to try on path
// (null: standard input). With named, the line begins with the input's name, as the
// option form's lines do. Nothing when there were none.
void reportUnmappedCodes(const UnmappedCodes& codes, const char* path, bool named);
