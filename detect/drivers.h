// The drivers: each converts the whole input of a ready context, choosing its input
// encoding from the data where the input name leaves it open. The detection and mail
// drivers call one another through here (an encoded word's charset may name any mode).
#pragma once

class ConversionContext;

// Automatic detection: looks at the first block, says what it chose, converts.
void convertAutomatic(ConversionContext& context);
// AUTO: ASCII is converted as it comes until a byte decides (detect/encoding_guess.h);
// then the rest of the input in the guessed encoding.
void convertGuessed(ConversionContext& context);
// The XML driver: the encoding from the document's first bytes and its declaration
// (UTF-8 with a warning when there is none), then the plain loop.
void convertXml(ConversionContext& context);
// The Internet-mail driver.
void convertMail(ConversionContext& context);
// MIME: a mailbox with its header fields and text parts decoded to the output encoding.
void convertMime(ConversionContext& context);

// Runs the driver that the input kind chooses: the mail, XML or automatic driver, or
// the plain conversion loop. The same choice serves the run's context and the nested
// ones of encoded words.
void runDriver(ConversionContext& context);
