// What every floor of the program shares and that knows no encoding: the codecs, the
// input modes and the kinds that a name selects, the UTF-16 unit and the inlining macros.
#pragma once

#include <cstdint>
#include <optional>

// The six codecs. The numbers are fixed, and no codec is 1.
enum class Codec : int {
  Utf8 = 0,
  Utf16Be = 2,
  Utf16Le = 3,
  ShiftJis = 4,
  Iso2022Jp = 5,
  EucJp = 6,
};

// The input modes: names that select a way of reading the input, each with a driver of
// its own (detect/drivers.cpp), rather than a codec. The numbers follow the codecs'
// (none is 10).
enum class InputMode : int {
  Mail = 7,       // E-Mail: messages with encoded words
  Xml = 8,        // XML: the encoding the document declares
  Automatic = 9,  // DEFAULT and "-": the automatic detection
  // AUTO: the input encoding guessed from the data (detect/encoding_guess.h).
  Auto = 11,
  // MIME: a mailbox decoded to readable text (mail/mime_conversion.cpp).
  Mime = 12,
};

// What an encoding name selects: a codec or an input mode, by the numbers of the two.
// A table's family is one too: ShiftJis or EucJp, or Automatic where it is not set.
class EncodingKind {
 public:
  // Implicit, so that a kind is written and compared as its codec or its mode.
  constexpr EncodingKind(Codec codec) : number_(static_cast<int>(codec)) {}
  constexpr EncodingKind(InputMode mode) : number_(static_cast<int>(mode)) {}

  constexpr std::optional<Codec> codec() const {
    if (number_ >= static_cast<int>(InputMode::Mail)) return std::nullopt;
    return static_cast<Codec>(number_);
  }
  constexpr std::optional<InputMode> mode() const {
    if (number_ < static_cast<int>(InputMode::Mail)) return std::nullopt;
    return static_cast<InputMode>(number_);
  }
  friend constexpr bool operator==(EncodingKind, EncodingKind) = default;

 private:
  int number_;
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

// A step kept out of the function that calls it though it runs often, so that each
// loop has the registers to itself.
#if defined(__GNUC__) || defined(__clang__)
#define YOMEL_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define YOMEL_NOINLINE __declspec(noinline)
#else
#define YOMEL_NOINLINE
#endif

// One UTF-16 code unit. A character beyond U+FFFF is two of them, a surrogate pair.
using Unit = std::uint16_t;

// What every table holds for an unmapped code; it travels on like any other unit.
inline constexpr Unit kUnmappedUnit = 0xFFFE;
