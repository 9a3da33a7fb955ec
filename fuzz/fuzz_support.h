// Shared set-up of the fuzz targets: definition files from the repository, standard
// output discarded, and one conversion of the fuzzed bytes in
// memory whose fatal end is an allowed outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/ascii_runs.h"
#include "base/fatal.h"
#include "base/stdout_stream.h"
#include "core/conversion_context.h"
#include "core/input_modes.h"
#include "library/input_modes.h"
#include "tables/conversion_table.h"
#include "tables/encoding_names.h"

namespace fuzz {

// Every encoding name a conversion can take: the Unicode forms, the aliases and each
// definition file of the repository.
inline constexpr const char* kEncodingNames[] = {
    "UTF-8",
    "UTF-16BE",
    "UTF-16LE",
    "Shift_JIS",
    "Windows-31J",
    "EUC-JP",
    "ISO-2022-JP",
    "x-sjis-cp932",
    "x-sjis-jdk1.1.7",
    "x-sjis-jisx0221-1995",
    "x-sjis-unicode-0.9",
    "x-eucjp-jisx0221-1995",
    "x-eucjp-open-19970715-0201",
    "x-eucjp-open-19970715-ascii",
    "x-eucjp-open-19970715-ms",
    "x-eucjp-unicode-0.9",
    "x-iso2022jp-19970715-ascii",
    "x-iso2022jp-cp932",
    "x-iso2022jp-jdk1.1.7",
    "x-iso2022jp-jisx0221-1995",
    "x-iso2022jp-unicode-0.9",
};
inline constexpr std::size_t kEncodingCount = sizeof kEncodingNames / sizeof kEncodingNames[0];

// The definition files are the repository's. The program's warnings and messages are
// silenced by running the fuzzer with -close_fd_mask=2, which keeps libFuzzer's own
// output and the sanitizers' reports on a copy of standard error.
// Conversions ignore the long-input tables unless a route asks for them.
inline void initialize() {
  standardOutput().setDiscard(true);
  longInputTables = LongInputTables::Never;
  setDefinitionDirectory(YOMEL_SOURCE_DIR "/definitions/");
}

// How the input reaches the conversion and where its output goes.
struct Route {
  bool fromStream = false;       // a C stream over the bytes instead of the memory source
  bool toStdout = false;         // the process's standard output (discarded) instead of memory
  bool longInputTables = false;  // through the tables a long input builds
};

struct Outcome {
  int status = 0;                 // 0 for a finished run, else the status of its fatal end
  std::vector<std::uint8_t> out;  // the output of a finished run
};

// Converts the bytes from inputName to outputName the way a run does, along the route.
// Output to standard output is taken from its buffer before it is flushed, so it is
// complete only while it stays below StdoutStream::kCapacity.
inline Outcome convertAlong(const char* inputName, const char* outputName, const std::uint8_t* data,
                            std::size_t size, Route route) {
  installAllInputModes();
  StdoutStream& stdoutStream = standardOutput();
  stdoutStream.flush();  // discarded: the buffer starts empty
  longInputTables = route.longInputTables ? LongInputTables::Always : LongInputTables::Never;
  std::FILE* stream = nullptr;
  Outcome outcome;
  try {
    if (route.fromStream) {
      // fmemopen refuses an empty buffer; an empty stream is /dev/null.
      stream = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb")
                        : std::fopen("/dev/null", "rb");
      if (stream == nullptr) std::abort();
    }
    ConversionContext context(
        inputName, outputName,
        route.fromStream ? ConversionInput::stream(stream) : ConversionInput::memory(data, size),
        route.toStdout ? ConversionOutput::standardOutput() : ConversionOutput::memory(16));
    runDriver(context);
    context.finishOutput();
    if (route.toStdout) {
      const std::uint8_t* end = stdoutStream.cursor();
      outcome.out.assign(end - stdoutStream.pending(), end);
      stdoutStream.flush();
    } else {
      outcome.out.assign(context.sink.data(), context.sink.data() + context.sink.length);
    }
  } catch (const RunEnded& end) {
    outcome.status = end.status;
    outcome.out.clear();
  }
  longInputTables = LongInputTables::Never;
  if (stream != nullptr) std::fclose(stream);
  // A fatal end with anything but status 2 is a fault of its own.
  if (outcome.status != 0 && outcome.status != 2) std::abort();
  return outcome;
}

// The largest input whose output surely fits the standard output buffer (at most five
// bytes for an input byte, an ISO-2022-JP escape sequence and its character).
inline constexpr std::size_t kComparedInput = StdoutStream::kCapacity / 8;

// ISO-2022-JP output of a finished run whose input holds no ESC must read back: every
// byte below 0x80, only pairs of 0x21-0x7E in kanji mode, and the end in ASCII.
inline void checkIso2022JpOutput(const std::vector<std::uint8_t>& out) {
  const auto jisByte = [](std::uint8_t b) { return b >= 0x21 && b <= 0x7E; };
  bool kanji = false;
  bool ascii = true;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] >= 0x80) std::abort();
    if (out[i] == 0x1B) {
      if (i + 2 >= out.size()) std::abort();
      ascii = out[i + 1] == '(' && out[i + 2] == 'B';
      kanji = out[i + 1] == '$';
      i += 2;
    } else if (kanji) {
      if (i + 1 >= out.size() || !jisByte(out[i]) || !jisByte(out[i + 1])) std::abort();
      ++i;
    }
  }
  if (!ascii) std::abort();
}

// Whether the input holds the unit U+001B, which every encoder writes as the byte ESC
// itself (or cannot be read at all): ISO-2022-JP output then holds an escape sequence
// that the encoder did not write.
inline bool holdsEscapeUnit(const char* inputName, const std::uint8_t* data, std::size_t size) {
  const Outcome wide = convertAlong(inputName, "UTF-16LE", data, size, {});
  if (wide.status != 0) return true;
  for (std::size_t i = 0; i + 1 < wide.out.size(); i += 2) {
    if (wide.out[i] == 0x1B && wide.out[i + 1] == 0) return true;
  }
  return false;
}

// Converts along every route: memory to memory (the checked byte streams), memory to
// standard output and a C stream to standard output (the block loop), and the last
// again through the long-input tables; then again with the vector loops turned off.
// Every route must end the same way with the same bytes.
inline int convert(const char* inputName, const char* outputName, const std::uint8_t* data,
                   std::size_t size) {
  const Outcome checked = convertAlong(inputName, outputName, data, size, {false, false});
  TableRef table;
  if (checked.status == 0 && selectEncoding(outputName, table) == EncodingKind::Iso2022Jp &&
      !holdsEscapeUnit(inputName, data, size))
    checkIso2022JpOutput(checked.out);
  if (size > kComparedInput) return checked.status;
  for (const Route route : {Route{false, true}, Route{true, true}, Route{true, true, true}}) {
    const Outcome other = convertAlong(inputName, outputName, data, size, route);
    if (other.status != checked.status || other.out != checked.out) std::abort();
  }
  // The plain C++ loops must give what the vector loops gave, along every route.
  if (widestVectorPaths() != VectorPaths::Scalar) {
    vectorPaths = VectorPaths::Scalar;
    for (const Route route : {Route{false, false}, Route{true, true}, Route{true, true, true},
                              Route{false, false, true}}) {
      const Outcome scalar = convertAlong(inputName, outputName, data, size, route);
      if (scalar.status != checked.status || scalar.out != checked.out) std::abort();
    }
    vectorPaths = widestVectorPaths();
  }
  return checked.status;
}

}  // namespace fuzz
