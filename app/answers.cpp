/*
 * Lists the accepted names and guesses an encoding by running the input through the detector, its
 * decoded bytes thrown away.
 */
#include "app/answers.h"

#include <cstdio>
#include <string_view>

#include "app/usage.h"
#include "base/fatal.h"
#include "core/byte_source.h"
#include "detect/encoding_guess.h"
#include "tables/encoding_names.h"

void printAcceptedNames() {
  for (const ListedName& listed : listAcceptedNames()) printLine(listed.name + "\t" + listed.what);
}

const char* guessedEncodingName(const char* path) {
  std::FILE* file = stdin;
  if (path != nullptr) {
    file = std::fopen(path, "rb");
    if (file == nullptr) fatalSystemError(path);
  }
  ByteSource source;
  // A file opened here is handed over as owned, so closeOwnedFile closes it; standard input is
  // not.
  source.attachFile(file, path != nullptr);
  const Guess guess = guessFromSource(
      source, [](void*, std::span<const std::uint8_t>) {}, nullptr);
  source.closeOwnedFile();
  return guess.fits ? guessedName(guess.encoding) : nullptr;
}

int printGuess(const char* path) {
  const char* name = guessedEncodingName(path);
  printLine(name != nullptr ? name : "unknown");
  return name != nullptr ? 0 : 1;
}
