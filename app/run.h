#pragma once

// The whole run for a command line: help, selection, input, driver. Returns the
// exit status (fatal errors end the process from inside).
int runCommandLine(int argc, char** argv);

// The output name of the command line: "-" and "DEFAULT" mean Windows-31J.
const char* outputEncodingName(const char* name);
