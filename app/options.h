// The option form of the command line: iconv's letters and words (-f, -t, -o), several
// files, conversion in place, line ends, and a strict status.
#pragma once

// Whether the command line is in the option form: its first argument is one of the
// options (every other first argument keeps the positional form).
bool startsOptionForm(int argc, char** argv);

// The whole run for a command line in the option form. Returns the exit status: 0; 1
// when a file could not be converted or, with --strict, held a problem; 2 for a
// usage error or a failed output.
int runOptionForm(int argc, char** argv);
