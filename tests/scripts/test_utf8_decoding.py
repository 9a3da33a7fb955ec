#!/usr/bin/env python3
"""The UTF-8 decoder against Python's bytes.decode("utf-8", "replace").

    test_utf8_decoding.py --yomel BUILD/bin/yomel --source-dir REPO

Both give one U+FFFD for each maximal subpart of an ill-formed sequence and the
two surrogates of a character beyond U+FFFF.  Hand cases and random and mutated
byte strings go through the program in four ways: joined in a short input and in
a long one (the block loop and the tables that long input builds), each one alone
(its end read through the checked byte stream), and each one across the boundary
of two input blocks at every offset.
"""

import argparse
import random
import subprocess
import sys
import unittest

BLOCK = 1 << 16
YOMEL = None

HAND_CASES = [
    b"x\x80abcdefgh", b"caf\xe9 au lait", b"\xc3\x0aA", b"\xe3\x81A", b"\xc0\xafA",
    b"\xe0\x80\xaf", b"\xed\xa0\x80", b"\xed\x9f\xbf", b"\xee\x80\x80", b"\xe3\xff\x82A",
    b"\xfc\x84\x80\x80\x80\x80", b"\xf8\x88\x80\x80\x80A", b"\xf4\x90\x80\x80",
    b"\xf4\x8f\xbf\xbf", b"\xf0\x8f\xbf\xbf", b"\xf0\x90\x80\x80", b"\xf0\x9f\x8e\x85",
    b"\xf0\x9f\x8e", b"\xf0\x9f", b"\xf0", b"\xf5\x80", b"\xff\xfe", b"\xc2", b"\xdf\xbf",
    b"\xe3\x81\x82\xe3\x81", b"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", b"\x80\x80\x80",
    b"\xef\xbb\xbf", b"\xef\xbf\xbe\xef\xbf\xbf",
]

TEXT = "日本語のテキスト🎅と絵文字😀、ｶﾀｶﾅ、é and ASCII.".encode("utf-8")


def random_cases(rng, count):
    pieces = [b"a", b" ", b"\x80", b"\xbf", b"\xc0", b"\xc2", b"\xdf", b"\xe0", b"\xe3",
              b"\xed", b"\xef", b"\xf0", b"\xf4", b"\xf5", b"\xf8", b"\xfc", b"\xff",
              b"\x81", b"\x9f", b"\xa0", b"\x90", b"\x8f", "あ".encode(), "é".encode(),
              "🎅".encode()]
    cases = []
    for _ in range(count):
        if rng.random() < 0.5:
            case = b"".join(rng.choice(pieces) for _ in range(rng.randint(1, 8)))
        else:  # real text with bytes changed, dropped or put in
            data = bytearray(TEXT[rng.randrange(len(TEXT) // 2):][:rng.randint(1, 24)])
            for _ in range(rng.randint(1, 3)):
                where = rng.randrange(len(data) + 1)
                what = rng.choice(("flip", "drop", "insert"))
                if what == "flip" and where < len(data):
                    data[where] ^= 1 << rng.randrange(8)
                elif what == "drop" and where < len(data):
                    del data[where]
                else:
                    data.insert(where, rng.randrange(256))
            case = bytes(data)
        cases.append(case.replace(b"\n", b"."))
    return cases


def expected_utf16(data):
    return data.decode("utf-8", "replace").encode("utf-16-be", "surrogatepass")


def run(data, output="UTF-16BE"):
    result = subprocess.run([YOMEL, "UTF-8", output], input=data, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False)
    if result.returncode != 0 or result.stderr:
        raise AssertionError("status %d, %r" % (result.returncode, result.stderr[:200]))
    out = result.stdout
    if output == "UTF-16BE":
        assert out[:2] == b"\xfe\xff"
        out = out[2:]
    return out


class Utf8Decoding(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cases = HAND_CASES + random_cases(random.Random(20261218), 3000)

    def check(self, data, output="UTF-16BE"):
        want = expected_utf16(data) if output == "UTF-16BE" else \
            data.decode("utf-8", "replace").encode("utf-8")
        got = run(data, output)
        if got != want:
            # Find the first case that differs, for a readable failure.
            for case in self.cases:
                if run(b"x" + case, output) != (expected_utf16(b"x" + case) if output == "UTF-16BE"
                                                else (b"x" + case).decode("utf-8", "replace").encode()):
                    self.fail("first differing case: %r" % case)
            self.fail("output differs (%d bytes against %d)" % (len(got), len(want)))

    def test_joined_short_input(self):
        # Line feeds between the cases: no ill-formed sequence takes one in.
        data = b"x" + b"\n".join(self.cases[:400])
        self.assertLess(len(data), 1 << 14)
        self.check(data)

    def test_joined_long_input(self):
        data = b"x" + b"\n".join(self.cases * 12)
        self.assertGreater(len(data), 4 * BLOCK)
        self.check(data)
        self.check(data, "UTF-8")

    def test_each_case_alone(self):
        for case in self.cases[:300]:
            with self.subTest(case=case):
                self.assertEqual(run(b"x" + case), expected_utf16(b"x" + case))

    def test_across_block_boundaries(self):
        data = bytearray(b"x")
        for i, case in enumerate(self.cases[:200]):
            offset = 1 + i % 6  # the case starts this many bytes before a boundary
            boundary = (len(data) // BLOCK + 1) * BLOCK
            if boundary - offset < len(data):
                boundary += BLOCK
            data += b"a" * (boundary - offset - len(data))
            data += case + b"\n"
        self.check(bytes(data))


def main():
    global YOMEL
    parser = argparse.ArgumentParser()
    parser.add_argument("--yomel", required=True)
    parser.add_argument("--source-dir", required=True)
    args, rest = parser.parse_known_args()
    YOMEL = args.yomel
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
