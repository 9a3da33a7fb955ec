#pragma once

// The whole run for a command line: help, selection, input, driver. Returns the
// exit status (fatal errors end the process from inside).
int runCommandLine(int argc, char** argv);
