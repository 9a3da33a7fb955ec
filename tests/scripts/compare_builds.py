#!/usr/bin/env python3
"""Runs two builds of yomel on the same UTF-8 and UTF-16 inputs and compares them.

    compare_builds.py --reference BUILD/bin/yomel --candidate 'wine BUILD-WIN/bin/yomel.exe'

The candidate is a command line (a runner and a program). Each build converts
every gathered UTF-8 sequence of two and three bytes (the third byte from a set
of telling values), four-byte sequences that are not characters beyond U+FFFF,
five- and six-byte forms, and every UTF-16 unit to UTF-8; each character beyond
U+FFFF is run on its own, since it ends the run. Standard output, standard
error (line ends taken as LF, for a text-mode stream) and the exit status must
agree. Exit status 1 on any difference.
"""

import argparse
import shlex
import subprocess
import sys

TELLING = [0x00, 0x0A, 0x41, 0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0, 0xE3, 0xF0, 0xFF]


def run(command, args, data):
    proc = subprocess.run(command + args, input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)
    return proc.stdout, proc.stderr.replace(b"\r\n", b"\n"), proc.returncode


def is_supplementary(seq):
    try:
        text = seq.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return len(text) == 1 and ord(text) > 0xFFFF


def utf8_inputs():
    """One stream of sequences that each give one unit, and the fatal ones apart."""
    stream = bytearray()
    fatal = []
    for first in range(0xC0, 0xE0):
        for second in range(256):
            stream += bytes([first, second])
    for first in range(0xE0, 0xF0):
        for second in range(256):
            for third in TELLING:
                stream += bytes([first, second, third])
    for first in range(0xF0, 0xF8):
        for second in range(256):
            for third in TELLING:
                for fourth in (0x80, 0x41, 0xBF):
                    seq = bytes([first, second, third, fourth])
                    if is_supplementary(seq):
                        if third == 0x80 and fourth in (0x80, 0xBF) and second % 16 == 0:
                            fatal.append(seq)
                    else:
                        stream += seq
    for first in list(range(0xF8, 0x100)) + list(range(0x80, 0xC0)):
        for filler in (0x80, 0x41, 0xBF):
            length = 5 if 0xF8 <= first <= 0xFB else 6
            stream += bytes([first] + [filler] * (length - 1))
    return bytes(stream), fatal


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reference", required=True)
    parser.add_argument("--candidate", required=True)
    options = parser.parse_args()
    reference = shlex.split(options.reference)
    candidate = shlex.split(options.candidate)

    stream, fatal = utf8_inputs()
    units = b"".join(bytes([u >> 8, u & 0xFF]) for u in range(1, 0x10000))
    cases = [("UTF-8 sequences to UTF-16BE", ["UTF-8", "UTF-16BE"], stream),
             ("every unit to UTF-8", ["UTF-16BE", "UTF-8"], units)]
    cases += [("beyond U+FFFF: " + seq.hex(" "), ["UTF-8", "UTF-16LE"], b"A" + seq + b"B")
              for seq in fatal]

    differences = 0
    for label, args, data in cases:
        want = run(reference, args, data)
        got = run(candidate, args, data)
        if want != got:
            differences += 1
            print("DIFFERENT: %s" % label)
            for name, w, g in zip(("stdout", "stderr", "status"), want, got):
                if w != g:
                    if isinstance(w, bytes):
                        at = next((i for i in range(min(len(w), len(g))) if w[i] != g[i]),
                                  min(len(w), len(g)))
                        print("  %s: %d vs %d bytes, first difference at %d: %r vs %r"
                              % (name, len(w), len(g), at, w[at:at + 16], g[at:at + 16]))
                    else:
                        print("  %s: %r vs %r" % (name, w, g))
    print("%d of %d runs agree" % (len(cases) - differences, len(cases)))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
