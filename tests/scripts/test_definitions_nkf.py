#!/usr/bin/env python3
"""The eucjp-open tables against nkf's eucJP-ms and eucJP-ascii decoders.

    test_definitions_nkf.py --yomel BUILD/bin/yomel --source-dir REPO

Every two-byte, 0x8E and 0x8F code whose bytes lie in 0xA1-0xFE is decoded
by nkf and looked up in the definition file.  They must agree on every code
that nkf decodes, except the disagreements that tools/gen_definitions.cpp
explains (glibc's mapping is kept there); any other disagreement fails.
Exits with 77 (skipped) when nkf is not installed.
"""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_definitions as defs  # noqa: E402


def nkf_codes():
    codes = [a * 256 + b for a in range(0xA1, 0xFF) for b in range(0xA1, 0xFF)]
    codes += [0x8E00 + b for b in range(0xA1, 0xFF)]
    codes += [0x8F0000 + a * 256 + b for a in range(0xA1, 0xFF) for b in range(0xA1, 0xFF)]
    return codes


def nkf_decode(mode, codes):
    """code -> unit for every code that nkf decodes to exactly one unit."""
    data = b"".join(defs.code_bytes(c) + b"\n" for c in codes)
    out = subprocess.run(["nkf", "-x", "-m0", "--ic=" + mode, "--oc=UTF-16BE"], input=data,
                         stdout=subprocess.PIPE, check=True).stdout
    text = out.decode("utf-16-be", "surrogatepass").split("\n")
    if len(text) != len(codes) + 1:
        raise AssertionError("nkf gave %d lines for %d codes" % (len(text) - 1, len(codes)))
    return {c: ord(t) for c, t in zip(codes, text) if len(t) == 1}


def read_table(name):
    """code -> unit as the loader stores it: the last line naming a code wins."""
    decode = {}
    with open(defs.definition_path(name), "rb") as handle:
        handle.readline()
        for line in handle:
            code, unit = line.split()[:2]
            decode[int(code, 16)] = int(unit, 16)
    return decode


def macintosh_addition(code):
    """Codes nkf decodes in every EUC-JP mode that eucJP-open leaves empty."""
    lead = code >> 8
    return lead in (0xA9, 0xAA, 0xAB, 0xAC, 0xAE, 0xAF) or code in (0xADFE, 0x8EFD, 0x8EFE)


def vendor_area(code):
    """0xF5A1-0xFEFE: user-defined in eucJP-open, laid out like CP51932 by nkf's eucJP-ascii."""
    return 0xF5A1 <= code <= 0xFEFE


ASCII_ROW_ONE = {0xA1B1: (0xFFE3, 0x203E), 0xA1BD: (0x2015, 0x2014), 0xA1EF: (0xFFE5, 0x00A5)}


class NkfCrossCheck(unittest.TestCase):

    def disagreements(self, mode, table):
        codes = nkf_codes()
        nkf = nkf_decode(mode, codes)
        ours = read_table(table)
        found = {c: (ours.get(c), u) for c, u in nkf.items() if ours.get(c) != u}
        agreed = len(nkf) - len(found)
        print("%s vs %s: nkf decodes %d of %d codes, %d agree" % (mode, table, len(nkf), len(codes), agreed),
              file=sys.stderr)
        return found, agreed

    def test_eucjp_ms(self):
        found, agreed = self.disagreements("eucJP-ms", "x-eucjp-open-19970715-ms")
        self.assertEqual({c: v for c, v in found.items() if not macintosh_addition(c)}, {})
        self.assertTrue(all(ours is None for ours, _ in found.values()))
        self.assertGreater(agreed, 15000)

    def test_eucjp_ascii(self):
        found, agreed = self.disagreements("eucJP-ascii", "x-eucjp-open-19970715-ascii")
        rest = {c: v for c, v in found.items()
                if not macintosh_addition(c) and not vendor_area(c) and c not in ASCII_ROW_ONE}
        self.assertEqual(rest, {}, "disagreements not explained in tools/gen_definitions.cpp")
        self.assertEqual({c: found.get(c) for c in ASCII_ROW_ONE}, ASCII_ROW_ONE)
        # The seven characters that -ascii moves read the same in nkf.
        for code, unit in defs.OPEN_ASCII:
            self.assertNotIn(code, found)
        self.assertGreater(agreed, 14000)


if __name__ == "__main__":
    argv = defs.parse_options(sys.argv)
    if shutil.which("nkf") is None:
        print("SKIPPED: nkf is not installed (apt-get install nkf); the eucjp-open cross-check did not run")
        sys.exit(77)
    unittest.main(argv=argv, verbosity=2)
