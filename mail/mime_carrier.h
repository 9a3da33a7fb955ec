// The Japanese mobile carriers whose phones wrote pictograms into mail, in the
// user-defined area of Shift_JIS (and for au, rows 0x75-0x7B of ISO-2022-JP): whose
// phone a From field's address belongs to, and the table that reads its text parts so
// that the pictograms come out as emoji.
#pragma once

#include <string_view>

#include "mail/mime_text.h"

enum class Carrier { None, Docomo, Kddi, Softbank };

// The carrier of the first address of a From field: its domain is one of the
// carrier's mail domains or a subdomain of one.
Carrier carrierOfFrom(std::string_view field);

// A text part of the carrier's mail that says a Shift_JIS name (or ISO-2022-JP, from au)
// is read through the carrier's definition file, when that file loads; any other part,
// or a carrier without its file, keeps the charset that the conversion's resolver gave.
void routeCarrierCharset(Carrier carrier, Charset& charset, CharsetResolver& charsets);
