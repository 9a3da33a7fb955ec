// The pieces of a base64 encoded word: its text decoded to bytes, and those bytes
// converted from the word's charset to UTF-16 by a nested conversion in memory.
// Neither needs a conversion context of the caller, so both are free functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mail/wide_text.h"

// The bytes of the base64 text. '=' is taken anywhere and contributes zero bits
// without counting; a unit outside the alphabet ends the run with
// "Error: Invalid Base64 String: <text>".
std::vector<std::uint8_t> decodeBase64(const WideText& text);
// The same for the length units at text (none of them 0), read where they lie.
std::vector<std::uint8_t> decodeBase64(const Unit* text, std::size_t length);

// The byte form of a charset name: ASCII units as they are, every other unit '?'.
// An empty name, or one longer than 259 bytes, ends the run with
// "Error: Can't convert encoding name: <name>".
std::string narrowCharsetName(const WideText& charset);

// Replaces result by the text of the bytes read in the charset: a fresh context
// selects the charset as its input, reads the bytes from memory, collects UTF-16LE
// in memory and runs the driver of its input kind (the mail and detection drivers
// included). A charset name that is not a plain name (checkNameFromInput: ASCII
// letters, digits, '-', '_', '.' and '+', no leading '.', no device name) ends the run
// before it can name a file.
void convertToWide(const WideText& charset, const std::uint8_t* bytes, std::size_t count,
                   WideText& result);
// The same, appending the text to result, unless it is longer than maxUnits: then
// result stays as it was and the answer is false. The nested conversion collects little
// more than maxUnits whatever its driver makes of the bytes (the MIME mode adds header
// fields to every part, so its text can be many times longer than its bytes).
bool appendConverted(const WideText& charset, const std::uint8_t* bytes, std::size_t count,
                     std::size_t maxUnits, WideText& result);
