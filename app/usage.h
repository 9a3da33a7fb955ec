#pragma once

// Writes the 27 help lines to standard output.
void printUsage();
