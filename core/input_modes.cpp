/*
 * Keeps one process-wide pointer to the table of mode drivers and sends each conversion either to
 * a driver from it or to the context's plain loop.
 */
#include "core/input_modes.h"

#include <atomic>

#include "base/fatal.h"
#include "core/conversion_context.h"

namespace {

// Holds only the address, so the installed table must outlive every conversion that looks it up.
std::atomic<const InputModes*> installed{nullptr};

[[noreturn]] void noDriver(ConversionContext&) {
  fatal("Fatal Internal Error: not raw encoding\n");
}

[[noreturn]] TextGuess noDetector(std::span<const std::uint8_t>, bool) {
  fatal("Fatal Internal Error: not raw encoding\n");
}

constexpr InputModes kNone{noDriver, noDriver, noDriver, noDriver, noDriver, noDetector, 0};

}  // namespace

void installInputModes(const InputModes& modes) {
  // Pairs with the acquire load in inputModes: a thread that sees the pointer also sees the
  // entries filled in before it.
  installed.store(&modes, std::memory_order_release);
}

const InputModes& inputModes() {
  const InputModes* modes = installed.load(std::memory_order_acquire);
  // kNone replaces a missing table, not a null entry within an installed one.
  return modes != nullptr ? *modes : kNone;
}

void runDriver(ConversionContext& context) {
  const InputModes& modes = inputModes();
  switch (context.inputKind) {
    case EncodingKind::Mail:
      modes.mail(context);
      break;
    case EncodingKind::Xml:
      modes.xml(context);
      break;
    case EncodingKind::Automatic:
      modes.automatic(context);
      break;
    case EncodingKind::Auto:
      modes.guessed(context);
      break;
    case EncodingKind::Mime:
      modes.mime(context);
      break;
    // These kinds convert even when no modes are installed.
    case EncodingKind::Utf8:
    case EncodingKind::Utf16Be:
    case EncodingKind::Utf16Le:
    case EncodingKind::ShiftJis:
    case EncodingKind::Iso2022Jp:
    case EncodingKind::EucJp:
    case EncodingKind::Table:
      context.convertStream();
      break;
  }
}
