// AUTO: the input encoding guessed from the data. ASCII is converted as it comes while
// the detector waits for a byte that decides; the rest of the input is then read in
// the encoding it chose.
#include <algorithm>
#include <array>

#include "base/fatal.h"
#include "core/conversion_context.h"
#include "detect/drivers.h"
#include "detect/encoding_guess.h"

namespace {

void convertAscii(void* context, std::span<const std::uint8_t> ascii) {
  auto& c = *static_cast<ConversionContext*>(context);
  std::array<Unit, 4096> units;
  while (!ascii.empty()) {
    const std::size_t n = std::min(ascii.size(), units.size());
    std::copy_n(ascii.begin(), n, units.begin());
    c.encodeUnits(units.data(), n);
    ascii = ascii.subspan(n);
  }
}

}  // namespace

void convertGuessed(ConversionContext& context) {
  context.writeByteOrderMark();
  const Guess guess = guessFromSource(context.source, convertAscii, &context);
  if (guess.encoding == GuessedEncoding::Ascii && guess.fits) return;  // only ASCII
  if (!guess.fits)
    warn("Warning: AUTO found no encoding that fits the input, and reads it as %s\n",
         guessedName(guess.encoding));
  context.selectInputEncoding(selectionName(guess.encoding));
  context.convertRemainingUnits();
}
