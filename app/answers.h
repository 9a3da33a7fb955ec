// The answers that replace a conversion: the list of accepted names and the guess of
// a file's encoding.
#pragma once

// Writes every accepted name, one a line: the name, a tab, what it is. Status 0.
void printAcceptedNames();

// Guesses the encoding of the file at path (standard input when null) with the AUTO
// detector and writes its name on one line; "unknown" when no encoding fits. The
// run's status: 0, or 1 for unknown.
int printGuess(const char* path);

// The name of the guessed encoding of the file at path (standard input when null), or
// nullptr when no encoding fits; a file that cannot be read ends the run.
const char* guessedEncodingName(const char* path);
