#!/usr/bin/env python3
"""The carriers' pictogram tables: what their generator writes, and what yomel reads.

    test_carrier_definitions.py --yomel BUILD/bin/yomel --source-dir REPO

Runs tools/gen_carrier_definitions.py twice into scratch copies and compares
what it writes with the committed definitions/ files byte for byte.  Then,
through yomel and the committed files, reads every pictogram code of each
carrier (and every JIS code of au's ISO-2022-JP mail) and writes every emoji
back, against EmojiSources.txt and the au table themselves.  Exits with 77
(skipped) when EmojiSources.txt (Debian package unicode-data) or the au table
beside the repository (../shared/data/carrier-emoji/) is absent.
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_definitions as defs  # noqa: E402

EMOJI_SOURCES = "/usr/share/unicode/EmojiSources.txt"
CARRIER_FILES = ("x-sjis-docomo", "x-sjis-kddi", "x-sjis-softbank", "x-sjis-kddi-jis-base",
                 "x-iso2022jp-kddi")
COLUMNS = {"x-sjis-docomo": 1, "x-sjis-kddi": 2, "x-sjis-softbank": 3}


def au_mail_jis():
    return os.path.join(os.path.dirname(defs.SOURCE_DIR), "shared", "data", "carrier-emoji",
                        "au-sjis-to-mail-jis.tsv")


def emoji_pairs(column):
    """(Shift_JIS code, emoji text) of one carrier, from EmojiSources.txt."""
    pairs = []
    with open(EMOJI_SOURCES, encoding="utf-8") as handle:
        for line in handle:
            fields = line.strip().split(";")
            if line.startswith("#") or len(fields) < 4 or not fields[column]:
                continue
            text = "".join(chr(int(point, 16)) for point in fields[0].split())
            pairs.append((int(fields[column], 16), text))
    return pairs


class Generator(unittest.TestCase):

    def test_regenerated_files_match_the_committed_ones(self):
        source = defs.SOURCE_DIR
        script = os.path.join(source, "tools", "gen_carrier_definitions.py")
        with tempfile.TemporaryDirectory(prefix="yomel-carriers-") as scratch:
            outputs = []
            for run in ("first", "second"):
                root = os.path.join(scratch, run)
                os.makedirs(os.path.join(root, "definitions"))
                shutil.copy(os.path.join(source, "definitions", "x-sjis-cp932.txt"),
                            os.path.join(root, "definitions"))
                subprocess.run([sys.executable, script, root, "--emoji-sources", EMOJI_SOURCES,
                                "--au-mail-jis", au_mail_jis()], check=True)
                outputs.append(root)
            written = sorted(os.listdir(os.path.join(outputs[0], "definitions")))
            self.assertEqual(written, sorted(n + ".txt" for n in CARRIER_FILES + ("x-sjis-cp932",)))
            for name in CARRIER_FILES:
                with self.subTest(file=name):
                    first = os.path.join(outputs[0], "definitions", name + ".txt")
                    self.assertTrue(filecmp.cmp(first, os.path.join(outputs[1], "definitions", name + ".txt"),
                                                shallow=False), "two runs differ")
                    self.assertTrue(filecmp.cmp(first, os.path.join(source, "definitions", name + ".txt"),
                                                shallow=False),
                                    "regenerated file differs from the committed one")


class Choices(unittest.TestCase):
    """Where a source pairs a code with several emoji, or an emoji with several codes,
    the table that the generator writes reads each code as its first emoji and writes
    each emoji as its first code, through yomel's loader (EmojiSources.txt 15.0 has
    no such case)."""

    def setUp(self):
        defs.require_yomel(self)

    def test_first_emoji_read_first_code_written(self):
        sys.path.insert(0, os.path.join(defs.SOURCE_DIR, "tools"))
        import gen_carrier_definitions as gen
        a, b, c = (0x1F600,), (0x1F601,), (0x0023, 0x20E3)
        pairs = [(0xF041, a), (0xF040, a), (0xF042, b), (0xF042, c), (0xF043, c)]
        text = gen.table_text([(0x41, "0x41 0x0041")], pairs, "a comment")
        with tempfile.TemporaryDirectory(prefix="yomel-choices-") as folder:
            program = os.path.join(folder, "yomel")
            shutil.copy(defs.YOMEL, program)
            with open(os.path.join(folder, "x-choices.txt"), "w", encoding="ascii") as handle:
                handle.write(text)
            status, out, err = defs.run_yomel(["x-choices", "UTF-8"],
                                              b"\xf0\x40\xf0\x41\xf0\x42\xf0\x43", program)
            self.assertEqual((status, out, err), (0, "\U0001F600\U0001F600\U0001F601#\u20e3".encode(), b""))
            status, out, err = defs.run_yomel(["UTF-8", "x-choices"],
                                              "\U0001F600\U0001F601#\u20e3A".encode(), program)
            self.assertEqual((status, out, err), (0, b"\xf0\x41\xf0\x42\xf0\x42A", b""))


class Conversions(unittest.TestCase):
    """The tables as yomel reads them, one character per line."""

    def setUp(self):
        defs.require_yomel(self)

    def convert(self, args, data):
        status, out, err = defs.run_yomel(args, data)
        self.assertEqual((status, err), (0, b""), args)
        return out

    def check_lines(self, table, codes, texts, code_bytes, writable=lambda text: True):
        """codes read through table give texts, and the writable texts written through it
        give their codes."""
        encoded = b"".join(code_bytes(code) + b"\n" for code in codes)
        decoded = self.convert([table, "UTF-8"], encoded).decode("utf-8").split("\n")[:-1]
        self.assertEqual(len(decoded), len(codes))
        for code, text, got in zip(codes, texts, decoded):
            self.assertEqual(got, text, "%s reads 0x%04X" % (table, code))
        kept = [(c, t) for c, t in zip(codes, texts) if writable(t)]
        written = self.convert(["UTF-8", table], "".join(t + "\n" for _, t in kept).encode("utf-8"))
        self.assertEqual(written, b"".join(code_bytes(c) + b"\n" for c, _ in kept),
                         "%s writes the emoji back" % table)

    def test_each_pictogram_reads_as_its_emoji_and_is_written_back(self):
        for table, column in COLUMNS.items():
            with self.subTest(table=table):
                pairs = emoji_pairs(column)
                self.assertGreater(len(pairs), 200)
                self.check_lines(table, [c for c, _ in pairs], [t for _, t in pairs],
                                 lambda code: bytes([code >> 8, code & 0xFF]))

    def test_au_mail_jis_reads_as_the_emoji_of_its_shift_jis_code(self):
        emoji = dict(emoji_pairs(COLUMNS["x-sjis-kddi"]))
        pairs = []
        with open(au_mail_jis(), encoding="ascii") as handle:
            for line in handle:
                if not line.startswith("#") and line.strip():
                    sjis, jis = (int(field, 16) for field in line.split())
                    if sjis in emoji:
                        pairs.append((jis, emoji[sjis]))
        self.assertGreater(len(pairs), 600)
        # The keycaps ('#' or a digit, then U+20E3) are written back too.
        self.check_lines("x-iso2022jp-kddi", [j for j, _ in pairs], [t for _, t in pairs],
                         lambda jis: b"\x1b$B" + bytes([jis >> 8, jis & 0xFF]) + b"\x1b(B")

    def test_cp932_text_reads_and_writes_as_in_cp932(self):
        # Kanji, the NEC row 13, a NEC-selected IBM kanji and ASCII: the same bytes.
        sample = "漢字\u2460\u2170\u7e8a\\~A\n".encode("utf-8")
        cp932 = self.convert(["UTF-8", "x-sjis-cp932"], sample)
        for table in COLUMNS:
            with self.subTest(table=table):
                self.assertEqual(self.convert(["UTF-8", table], sample), cp932)
                self.assertEqual(self.convert([table, "UTF-8"], cp932), sample)
        # SoftBank's pictograms take the IBM codes 0xFB41-0xFBD7: the kanji there are
        # written with their NEC-selected codes, and those still read as the kanji.
        self.assertEqual(self.convert(["UTF-8", "x-sjis-softbank"], "\u6dac".encode("utf-8")), b"\xed\xe2")
        self.assertEqual(self.convert(["x-sjis-softbank", "UTF-8"], b"\xed\xe2"), "\u6dac".encode("utf-8"))


if __name__ == "__main__":
    argv = defs.parse_options(sys.argv)
    missing = [path for path in (EMOJI_SOURCES, au_mail_jis()) if not os.path.isfile(path)]
    if missing:
        print("SKIPPED: %s not found (EmojiSources.txt comes with the Debian package unicode-data)"
              % " and ".join(missing))
        sys.exit(77)
    unittest.main(argv=argv, verbosity=2)
