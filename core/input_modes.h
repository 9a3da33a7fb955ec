// The input modes, whose drivers live on the floors above (detect/ and mail/, which
// do not see each other): the program and the library install them before their first
// conversion, and runDriver finds them here, for the run and for the nested
// conversions of encoded words, whose charset may name any mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ConversionContext;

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
  // The AUTO detector over memory; complete says the text is the whole of it.
  TextGuess (*guess)(std::span<const std::uint8_t> text, bool complete) = nullptr;
  std::size_t guessWindow = 0;  // the bytes it looks at from the byte where it decides
};

// Installs the modes for every conversion after it (the same table, whichever thread).
void installInputModes(const InputModes& modes);
// The installed modes; a run that reaches one that was never installed ends as a kind
// without a decoder.
const InputModes& inputModes();

// Runs the driver that the input kind chooses: a mode's driver, or the plain loop.
void runDriver(ConversionContext& context);
