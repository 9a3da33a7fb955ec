// yomel_guess of include/yomel.h: the AUTO detector over the caller's memory (it
// allocates nothing and throws nothing).
#include <cstdint>
#include <span>

#include "detect/encoding_guess.h"
#include "yomel.h"

extern "C" const char* yomel_guess(const void* data, size_t size, int complete) {
  if (data == nullptr && size != 0) return nullptr;
  const Guess guess =
      guessEncoding(std::span(static_cast<const std::uint8_t*>(data), size), complete != 0);
  return guess.fits ? guessedName(guess.encoding) : "unknown";
}
