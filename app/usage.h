#pragma once

// Writes the 27 help lines to standard output.
void printUsage();

// Writes one line, the program's name and version ("yomel 0.5"), to standard output.
void printVersion();
