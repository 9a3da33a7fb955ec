// The AUTO detector: which encoding a Japanese text is in, from its bytes.
//
// Every reading of the bytes is scored on the same evidence: its ill-formed sequences,
// and the points its characters earn as Japanese text (kana, punctuation and common
// kanji most; characters Japanese text hardly holds, NUL and other control bytes, and
// letters of European words read in the wrong encoding below zero). A reading is
// plausible when it is well-formed, not binary, and its characters average a point.
//
// It decides in two places. At the start of the input, a byte-order mark, or UTF-16
// without one where it is plausible and the byte encodings are not or are clearly less
// likely on the same bytes (so a few NUL bytes in a byte encoding, or many zero low
// bytes in UTF-16, decide nothing alone). Otherwise at the first byte that is not
// ASCII, however late it comes, from at most kGuessWindow bytes beginning there:
// ISO-2022-JP when that byte is the ESC of one of its escape sequences and no 8-bit
// byte follows; UTF-8 when the 8-bit bytes are well-formed UTF-8; otherwise Shift_JIS
// or EUC-JP, whichever is plausible, and where both are, whichever scores higher.
// Where none is, nothing fits. ASCII before that byte is the same in every candidate,
// so a reader can pass it on while it waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/input_modes.h"

class ByteSource;

enum class GuessedEncoding { Ascii, Utf8, Utf16Be, Utf16Le, ShiftJis, EucJp, Iso2022Jp };

struct Guess {
  // Ascii: nothing decided (every byte was ASCII).
  GuessedEncoding encoding = GuessedEncoding::Ascii;
  // Clear when no encoding fits the bytes plausibly: encoding is then the closest
  // one, the one with the fewest ill-formed sequences.
  bool fits = true;
  // For a text in memory that is not complete: when fewer than kGuessWindow bytes
  // follow the byte where the guess was made, that byte's offset (the bytes before it
  // are ASCII). A caller that can wait for more may pass those on and guess again.
  std::size_t shortWindowAt = kNoShortWindow;
  static constexpr std::size_t kNoShortWindow = static_cast<std::size_t>(-1);
  // The offset of the byte where the guess was made: the bytes before it are ASCII
  // (for ISO-2022-JP, the ESC of the escape sequence that decided it).
  std::size_t decidedAt = 0;
};

// The bytes the detector looks at from the byte where it decides.
inline constexpr std::size_t kGuessWindow = 64 * 1024;

// The name the detector answers with: "ASCII", "UTF-8", "UTF-16BE", "UTF-16LE",
// "Shift_JIS", "EUC-JP" or "ISO-2022-JP".
const char* guessedName(GuessedEncoding encoding);
// The encoding name that reads it (Ascii reads as UTF-8).
const char* selectionName(GuessedEncoding encoding);

// Guesses the encoding of a text in memory; complete says that text is the whole of
// it (else its end may cut a character).
Guess guessEncoding(std::span<const std::uint8_t> text, bool complete);

// Guesses from a source, reading it up to the byte where the guess is made and leaving
// that byte the next one unread. Each run of ASCII before it is handed to passOn as it
// is read (context is passOn's first argument), so memory stays bounded however late
// the decision comes.
using PassOnAscii = void (*)(void* context, std::span<const std::uint8_t> ascii);
Guess guessFromSource(ByteSource& source, PassOnAscii passOn, void* context);

// guessEncoding as InputModes::guess gives it to the mail modes.
TextGuess guessText(std::span<const std::uint8_t> text, bool complete);
