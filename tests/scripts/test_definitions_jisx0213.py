#!/usr/bin/env python3
"""The JIS X 0213 tables (x-sjis-2004, x-eucjp-2004, x-iso2022jp-2004) against
Python's codecs shift_jis_2004, euc_jis_2004 and iso2022_jp_2004.

    test_definitions_jisx0213.py --yomel BUILD/bin/yomel --source-dir REPO

The tables come from glibc's SHIFT_JISX0213 and EUC-JISX0213 (tools/gen_definitions.cpp).
Every code of each table decodes as Python decodes it, but for the few where glibc
and Python map a JIS position to different characters (KNOWN_DIFFERENCES); every
code round-trips through yomel; ISO-2022-JP-2004 output of every character reads
back in Python as it was written; and Python's own JIS X 0213 test texts
(test/cjkencodings in the test package of a Python install) convert as Python
converts them. Those texts are skipped, visibly, when the install has no test package.
"""

import codecs
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_definitions as defs  # noqa: E402

# code: (glibc's value, as the table has it; Python's)
KNOWN_DIFFERENCES = {
    "x-eucjp-2004": {
        0xA1BD: ("\u2014", "\u2015"),  # EM DASH; Python HORIZONTAL BAR
        0xA2D6: ("\uFF5F", "\u2985"),  # FULLWIDTH WHITE PARENTHESIS; Python WHITE PARENTHESIS
        0xA2D7: ("\uFF60", "\u2986"),
    },
    "x-sjis-2004": {
        0x815C: ("\u2014", "\u2015"),
        0x815F: ("\uFF3C", "\\"),       # FULLWIDTH REVERSE SOLIDUS; Python the ASCII one
        0x81B0: ("\uFF5E", "~"),        # FULLWIDTH TILDE; Python the ASCII one
        0x81D4: ("\uFF5F", "\u2985"),
        0x81D5: ("\uFF60", "\u2986"),
    },
}

# Plane 1 0x2232 (EUC-JP 0xA2B2, FULLWIDTH TILDE in glibc and in Python's euc_jis_2004)
# reads as the ASCII tilde in Python's iso2022_jp_2004.
ISO_DIFFERENCES = {0xA2B2}

TABLES = {"x-sjis-2004": "shift_jis_2004", "x-eucjp-2004": "euc_jis_2004"}


def code_bytes(code):
    return code.to_bytes(1 if code < 0x100 else 2 if code < 0x10000 else 3, "big")


def read_table(name):
    """code -> value (the last line for a code), in the file's order."""
    with open(defs.definition_path(name), "rb") as handle:
        lines = handle.read().decode("ascii").split("\n")
    decode = {}
    for line in lines[1:]:
        if not line:
            continue
        code, value = line.split(" ")
        decode[int(code, 16)] = "".join(chr(int(point, 16)) for point in value.split("+"))
    return decode


def yomel(args, data):
    status, out, err = defs.run_yomel(args, data)
    return status, out, err


class Tables(unittest.TestCase):

    def test_codes_decode_as_python_decodes_them(self):
        for name, codec in TABLES.items():
            with self.subTest(name=name):
                decode = read_table(name)
                self.assertGreater(len(decode), 11000)
                self.assertTrue(any(len(v) == 2 and v[0] < "\U00010000" for v in decode.values()),
                                "no sequence in %s" % name)
                self.assertTrue(any(v >= "\U00010000" for v in decode.values()))
                found = {}
                for code, value in decode.items():
                    try:
                        python = code_bytes(code).decode(codec)
                    except UnicodeDecodeError:
                        python = None
                    if python != value:
                        found[code] = (value, python)
                self.assertEqual(found, KNOWN_DIFFERENCES[name])

    def test_every_code_round_trips_through_yomel(self):
        defs.require_yomel(self)
        for name in TABLES:
            with self.subTest(name=name):
                decode = read_table(name)
                codes = sorted(c for c in decode if c != 0x0A)
                data = b"\n".join(code_bytes(c) for c in codes)
                status, out, err = yomel([name, "UTF-8"], data)
                self.assertEqual((status, err), (0, b""))
                expected = "\n".join(decode[c] for c in codes)
                self.assertEqual(out.decode("utf-8"), expected)
                status, back, err = yomel(["UTF-8", name], out)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(back, data)

    def test_iso2022jp_2004_reads_back_in_python(self):
        defs.require_yomel(self)
        decode = read_table("x-eucjp-2004")
        differ = KNOWN_DIFFERENCES["x-eucjp-2004"]
        # Python's ISO-2022-JP-2004 has no half-width katakana (ESC ( I).
        values = [v for c, v in sorted(decode.items())
                  if c >= 0xA1A1 and not 0x8E00 <= c <= 0x8EFF and c not in differ
                  and c not in ISO_DIFFERENCES]
        text = "\n".join(values)
        status, out, err = yomel(["UTF-8", "x-iso2022jp-2004"], text.encode("utf-8"))
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.decode("iso2022_jp_2004"), text)
        status, back, err = yomel(["x-iso2022jp-2004", "UTF-8"], out)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(back.decode("utf-8"), text)
        # And what Python writes reads as Python reads it.
        python = text.encode("iso2022_jp_2004")
        status, back, err = yomel(["x-iso2022jp-2004", "UTF-8"], python)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(back.decode("utf-8"), text)


class PythonTestTexts(unittest.TestCase):
    """Python's JIS X 0213 test texts, read from the Python install, never copied."""

    def folder(self):
        try:
            import test
        except ImportError:
            self.skipTest("Python has no test package (Debian: libpython3.11-testsuite)")
        folder = os.path.join(os.path.dirname(test.__file__), "cjkencodings")
        if not os.path.exists(os.path.join(folder, "shift_jisx0213.txt")):
            self.skipTest("no test/cjkencodings/shift_jisx0213.txt in this Python")
        return folder

    def test_texts_convert_as_python_converts_them(self):
        defs.require_yomel(self)
        folder = self.folder()
        for stem, name, codec in (("shift_jisx0213", "x-sjis-2004", "shift_jis_2004"),
                                  ("euc_jisx0213", "x-eucjp-2004", "euc_jis_2004")):
            with self.subTest(name=name):
                with open(os.path.join(folder, stem + ".txt"), "rb") as handle:
                    encoded = handle.read()
                with open(os.path.join(folder, stem + "-utf8.txt"), "rb") as handle:
                    utf8 = handle.read()
                status, out, err = yomel([name, "UTF-8"], encoded)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, encoded.decode(codec).encode("utf-8"))
                status, out, err = yomel(["UTF-8", name], utf8)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, utf8.decode("utf-8").encode(codec))


if __name__ == "__main__":
    unittest.main(argv=defs.parse_options(sys.argv))
