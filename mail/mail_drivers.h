// The two mail drivers, which the floor above installs in core/input_modes.h.
#pragma once

class ConversionContext;

// The Internet-mail driver (E-Mail).
void convertMail(ConversionContext& context);
// MIME: a mailbox with its header fields and text parts decoded to the output encoding.
void convertMime(ConversionContext& context);
