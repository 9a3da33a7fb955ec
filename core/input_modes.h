// The input modes, whose drivers live on the floors above (detect/ and mail/, which
// do not see each other): the program and the library install them before their first
// conversion, and runDriver finds them here, for the run and for the nested
// conversions of encoded words, whose charset may name any mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ConversionContext;

// The ASCII of a text before the bytes the detector is given: how many bytes, how many
// of them control bytes, and the last one (or -1). A caller that passed ASCII on after
// a short window (TextGuess::shortWindowAt) adds it here and guesses again on the
// bytes after it, which are then no start of the text, where a byte-order mark or
// UTF-16 decides.
struct AsciiBefore {
  std::size_t bytes = 0;
  std::size_t controls = 0;
  int last = -1;
  // A control byte as the detector counts one: below 0x20 but tab, the line ends,
  // form feed and ESC; and DEL.
  static bool isControl(unsigned c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) || c == 0x7F;
  }
  void add(std::span<const std::uint8_t> ascii) {
    if (ascii.empty()) return;
    bytes += ascii.size();
    for (const std::uint8_t b : ascii) controls += isControl(b) ? 1 : 0;
    last = ascii.back();
  }
};

// What the AUTO detector makes of a text in memory (detect/encoding_guess.h).
struct TextGuess {
  const char* selection;  // the encoding name that reads the text (ASCII: UTF-8)
  const char* shown;      // the detector's own name of it, for messages
  bool ascii;             // every byte ASCII: nothing decided yet
  bool fits;              // some encoding reads the bytes plausibly
  // For an incomplete text decided on fewer than window bytes after the deciding
  // byte: that byte's offset; otherwise kNoShortWindow.
  std::size_t shortWindowAt;
  // The offset of the byte where it decided: the bytes before it are ASCII (for
  // ISO-2022-JP, the ESC of the escape sequence that decided it).
  std::size_t decidedAt;
  static constexpr std::size_t kNoShortWindow = static_cast<std::size_t>(-1);
};

struct InputModes {
  using Driver = void (*)(ConversionContext& context);
  Driver mail = nullptr;       // E-Mail
  Driver xml = nullptr;        // XML
  Driver automatic = nullptr;  // the first block's marks and bytes
  Driver guessed = nullptr;    // AUTO
  Driver mime = nullptr;       // MIME
  // The AUTO detector over memory; complete says the text is the whole of it, before
  // what of it came before the bytes.
  TextGuess (*guess)(std::span<const std::uint8_t> text, bool complete,
                     const AsciiBefore& before) = nullptr;
  std::size_t guessWindow = 0;  // the bytes it looks at from the byte where it decides
};

// Installs the modes for every conversion after it (the same table, whichever thread).
void installInputModes(const InputModes& modes);
// The installed modes; a run that reaches one that was never installed ends as a kind
// without a decoder.
const InputModes& inputModes();

// Runs the driver that the input kind chooses: a mode's driver, or the plain loop.
void runDriver(ConversionContext& context);
