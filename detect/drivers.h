// The detection drivers: each converts the whole input of a ready context, choosing
// its input encoding from the data. They reach the other modes only through
// core/input_modes.h, where the floor above installs them.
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
