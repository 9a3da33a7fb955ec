#pragma once

#include <string_view>

// Writes the line and a line feed to standard output.
void printLine(std::string_view line);

// Writes the 27 help lines to standard output.
void printUsage();

// Writes one line, the program's name and version ("yomel 0.5"), to standard output.
void printVersion();
