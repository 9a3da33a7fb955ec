// What every floor of the program shares and that knows no encoding: the encoding
// kinds, the UTF-16 unit and the inlining macros.
#pragma once

#include <cstdint>

// What an encoding name selects. The numbers are fixed; no name yields 1.
// A table's family uses the same numbers, with Automatic meaning "not set".
enum class EncodingKind : int {
  Utf8 = 0,
  Utf16Be = 2,
  Utf16Le = 3,
  ShiftJis = 4,
  Iso2022Jp = 5,
  EucJp = 6,
  Mail = 7,
  Xml = 8,
  Automatic = 9,
  Table = 10,
  // AUTO: the input encoding guessed from the data (detect/encoding_guess.h).
  Auto = 11,
  // MIME: a mailbox decoded to readable text (mail/mime_conversion.cpp).
  Mime = 12,
};

// Codec steps are forced inline into the conversion loop, where they run once per
// character; the compiler's size heuristics would otherwise call them.
#if defined(__GNUC__) || defined(__clang__)
#define YOMEL_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define YOMEL_ALWAYS_INLINE __forceinline
#else
#define YOMEL_ALWAYS_INLINE inline
#endif

// A rare step kept out of the conversion loop, so that it takes none of the loop's
// registers.
#if defined(__GNUC__) || defined(__clang__)
#define YOMEL_COLD __attribute__((cold, noinline))
#elif defined(_MSC_VER)
#define YOMEL_COLD __declspec(noinline)
#else
#define YOMEL_COLD
#endif

// One UTF-16 code unit. A character beyond U+FFFF is two of them, a surrogate pair.
using Unit = std::uint16_t;

// What every table holds for an unmapped code; it travels on like any other unit.
inline constexpr Unit kUnmappedUnit = 0xFFFE;
