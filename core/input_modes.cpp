#include "core/input_modes.h"

#include <atomic>

#include "base/fatal.h"
#include "core/conversion_context.h"

namespace {

std::atomic<const InputModes*> installed{nullptr};

[[noreturn]] void noDriver(ConversionContext&) {
  fatal("Fatal Internal Error: not raw encoding\n");
}

[[noreturn]] TextGuess noDetector(std::span<const std::uint8_t>, bool, const AsciiBefore&) {
  fatal("Fatal Internal Error: not raw encoding\n");
}

constexpr InputModes kNone{noDriver, noDriver, noDriver, noDriver, noDriver, noDetector, 0};

}  // namespace

void installInputModes(const InputModes& modes) {
  installed.store(&modes, std::memory_order_release);
}

const InputModes& inputModes() {
  const InputModes* modes = installed.load(std::memory_order_acquire);
  return modes != nullptr ? *modes : kNone;
}

void runDriver(ConversionContext& context) {
  const std::optional<InputMode> mode = context.inputKind.mode();
  if (!mode) {
    context.convertStream();
    return;
  }
  const InputModes& modes = inputModes();
  switch (*mode) {
    case InputMode::Mail:
      modes.mail(context);
      break;
    case InputMode::Xml:
      modes.xml(context);
      break;
    case InputMode::Automatic:
      modes.automatic(context);
      break;
    case InputMode::Auto:
      modes.guessed(context);
      break;
    case InputMode::Mime:
      modes.mime(context);
      break;
  }
}
