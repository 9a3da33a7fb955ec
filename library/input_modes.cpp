/*
 * Gathers the detection and mail drivers in one constant table, which outlives the call, and hands
 * it to the core.
 */
#include "library/input_modes.h"

#include "core/input_modes.h"
#include "detect/drivers.h"
#include "detect/encoding_guess.h"
#include "mail/mail_drivers.h"

void installAllInputModes() {
  static constexpr InputModes kModes{convertMail, convertXml, convertAutomatic, convertGuessed,
                                     convertMime, guessText,  kGuessWindow};
  installInputModes(kModes);
}
