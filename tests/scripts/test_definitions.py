#!/usr/bin/env python3
"""The shipped definition files, checked through yomel against glibc's iconv.

    test_definitions.py --yomel BUILD/bin/yomel --source-dir REPO [unittest options]

Each of the nine tables is swept in both directions: one yomel run decodes
the family's whole code space, another encodes every BMP unit (surrogates
aside, since yomel converts units one at a time).  The expected result is
what iconv(3) gives for each code or unit on its own, with the variant's
replaced entries applied.  The ISO-2022-JP files and the sample texts are
checked against iconv too.

The iconv oracle and the variant list are also used by the other
test_definitions_*.py scripts.
"""

import ctypes
import os
import subprocess
import sys
import tempfile
import unittest

# ---------------------------------------------------------------- options

YOMEL = None
SOURCE_DIR = None


def parse_options(argv):
    """Takes --yomel and --source-dir; returns the rest for unittest."""
    global YOMEL, SOURCE_DIR
    rest = []
    args = list(argv[1:])
    while args:
        arg = args.pop(0)
        if arg in ("--yomel", "--source-dir") and args:
            value = args.pop(0)
        elif arg.startswith("--yomel=") or arg.startswith("--source-dir="):
            arg, value = arg.split("=", 1)
        else:
            rest.append(arg)
            continue
        if arg == "--yomel":
            YOMEL = os.path.abspath(value)
        else:
            SOURCE_DIR = os.path.abspath(value)
    if SOURCE_DIR is None:
        SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    return [argv[0]] + rest


def require_yomel(test):
    if not YOMEL or not os.access(YOMEL, os.X_OK):
        test.fail("no yomel binary given (--yomel %r)" % YOMEL)


def run_yomel(args, data, binary=None):
    """Runs yomel on `data` given as a file; returns (status, stdout, stderr)."""
    with tempfile.NamedTemporaryFile(prefix="yomel-defs-", suffix=".in", delete=False) as handle:
        handle.write(data)
        path = handle.name
    try:
        proc = subprocess.run([binary or YOMEL] + list(args) + [path], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
    finally:
        os.unlink(path)
    return proc.returncode, proc.stdout, proc.stderr


# ---------------------------------------------------------------- iconv

_libc = ctypes.CDLL(None, use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                        ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
_FAILED = ctypes.c_size_t(-1).value


class Iconv:
    """One iconv(3) descriptor; every call converts its input on its own."""

    def __init__(self, to, frm):
        self.cd = _libc.iconv_open(to.encode(), frm.encode())
        if self.cd is None or self.cd == ctypes.c_void_p(-1).value:
            raise RuntimeError("iconv cannot convert %s to %s" % (frm, to))
        self.size = 64
        self.buffer = ctypes.create_string_buffer(self.size)

    def __call__(self, data):
        """The converted bytes, or None if iconv refuses any part of `data`."""
        _libc.iconv(self.cd, None, None, None, None)
        in_ptr = ctypes.c_char_p(data)
        in_left = ctypes.c_size_t(len(data))
        out_ptr = ctypes.cast(self.buffer, ctypes.c_char_p)
        out_left = ctypes.c_size_t(self.size)
        if _libc.iconv(self.cd, ctypes.byref(in_ptr), ctypes.byref(in_left), ctypes.byref(out_ptr),
                       ctypes.byref(out_left)) == _FAILED or in_left.value:
            return None
        if _libc.iconv(self.cd, None, None, ctypes.byref(out_ptr), ctypes.byref(out_left)) == _FAILED:
            return None
        return self.buffer.raw[:self.size - out_left.value]


def iconv_text(data, frm, to):
    """Whole-text conversion with the iconv program."""
    proc = subprocess.run(["iconv", "-f", frm, "-t", to], input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=True)
    return proc.stdout


# ---------------------------------------------------------------- code spaces

SHIFT_JIS = "Shift_JIS"
EUC_JP = "EUC-JP"


def is_sjis_lead(byte):
    return 0x81 <= byte <= 0x9F or 0xE0 <= byte <= 0xFC


def code_space(family):
    """Every code of the family in ascending order, as yomel's decoders cut bytes."""
    if family == SHIFT_JIS:
        codes = [b for b in range(0x100) if not is_sjis_lead(b)]
        codes += [lead * 256 + t for lead in range(0x100) if is_sjis_lead(lead) for t in range(0x100)]
    else:
        codes = list(range(0x80))
        codes += [lead * 256 + t for lead in range(0x80, 0x100) if lead != 0x8F for t in range(0x100)]
        codes += [0x8F0000 + rest for rest in range(0x10000)]
    return codes


def code_bytes(code):
    if code >= 0x10000:
        return bytes([code >> 16, (code >> 8) & 0xFF, code & 0xFF])
    if code >= 0x100:
        return bytes([code >> 8, code & 0xFF])
    return bytes([code])


def bytes_to_code(data, family):
    """The code yomel reads for `data`, or None if its decoder would cut them differently."""
    if not data or len(data) > 3:
        return None
    code = int.from_bytes(data, "big")
    first = data[0]
    if family == SHIFT_JIS:
        ok = (len(data) == 1 and not is_sjis_lead(first)) or (len(data) == 2 and is_sjis_lead(first))
    else:
        ok = ((len(data) == 1 and first < 0x80) or (len(data) == 2 and first >= 0x80 and first != 0x8F)
              or (len(data) == 3 and first == 0x8F))
    return code if ok else None


def bmp_units():
    return [u for u in range(0x10000) if not 0xD800 <= u <= 0xDFFF]


# ---------------------------------------------------------------- variants

OPEN_ASCII = [(0xA1C1, 0x301C), (0xA1C2, 0x2016), (0xA1DD, 0x2212), (0xA1F1, 0x00A2), (0xA1F2, 0x00A3),
              (0xA2CC, 0x00AC), (0x8FA2C3, 0x00A6)]

# A replaced entry is (code, unit): the code reads as the unit and the unit is written
# as the code; or (code, unit, DECODE_ONLY): only the code's reading is replaced.
DECODE_ONLY = "decode only"

# name: (family, iconv charset, replaced entries)
TABLES = {
    "x-sjis-cp932": (SHIFT_JIS, "CP932", []),
    "x-sjis-jisx0221-1995": (SHIFT_JIS, "SHIFT_JIS", []),
    "x-sjis-unicode-0.9": (SHIFT_JIS, "SHIFT_JIS", [(0x815F, 0x005C)]),
    "x-sjis-jdk1.1.7": (SHIFT_JIS, "SHIFT_JIS", [(0x5C, 0x005C), (0x7E, 0x007E)]),
    "x-eucjp-jisx0221-1995": (EUC_JP, "EUC-JP", []),
    "x-eucjp-unicode-0.9": (EUC_JP, "EUC-JP", [(0xA1C0, 0x005C, DECODE_ONLY)]),
    "x-eucjp-open-19970715-ms": (EUC_JP, "EUC-JP-MS", []),
    "x-eucjp-open-19970715-ascii": (EUC_JP, "EUC-JP-MS", OPEN_ASCII),
    "x-eucjp-open-19970715-0201": (EUC_JP, "EUC-JP-MS", OPEN_ASCII + [(0x5C, 0x00A5), (0x7E, 0x203E)]),
}

ISO_FILES = {
    "x-iso2022jp-cp932": "x-sjis-cp932",
    "x-iso2022jp-unicode-0.9": "x-sjis-unicode-0.9",
    "x-iso2022jp-jisx0221-1995": "x-sjis-jisx0221-1995",
    "x-iso2022jp-jdk1.1.7": "x-sjis-jdk1.1.7",
    "x-iso2022jp-19970715-ascii": "x-eucjp-open-19970715-ascii",
}

ALL_NAMES = sorted(list(TABLES) + list(ISO_FILES))


class Model:
    """What a table should do: code -> unit and unit -> code."""

    def __init__(self, decode, encode, unwritable):
        self.decode = decode          # code -> unit
        self.encode = encode          # unit -> code
        self.unwritable = unwritable  # units iconv writes as bytes yomel's codec cannot form


_SOURCES = {}


def source_model(charset, family):
    key = (charset, family)
    if key not in _SOURCES:
        to_unicode = Iconv("UTF-16BE", charset)
        from_unicode = Iconv(charset, "UTF-16BE")
        decode, encode, unwritable = {}, {}, set()
        for code in code_space(family):
            out = to_unicode(code_bytes(code))
            if out is not None and len(out) == 2:
                unit = int.from_bytes(out, "big")
                if not 0xD800 <= unit <= 0xDFFF:
                    decode[code] = unit
        for unit in bmp_units():
            out = from_unicode(unit.to_bytes(2, "big"))
            if not out:
                continue
            code = bytes_to_code(out, family)
            if code is None:
                unwritable.add(unit)
            else:
                encode[unit] = code
        _SOURCES[key] = (decode, encode, unwritable)
    decode, encode, unwritable = _SOURCES[key]
    return Model(dict(decode), dict(encode), set(unwritable))


def table_model(name):
    """iconv's mapping with the variant's replacements: each replaces what the
    source gives for its code in both directions, or only how the code decodes;
    the unit that the code had keeps no mapping unless another code decodes to
    it (then the first such)."""
    family, charset, changes = TABLES[name]
    model = source_model(charset, family)
    orphans = []
    for code, unit, *direction in changes:
        previous = model.decode.get(code)
        if previous is not None and previous != unit and model.encode.get(previous) == code:
            del model.encode[previous]
            orphans.append(previous)
        model.decode[code] = unit
        if direction != [DECODE_ONLY]:
            model.encode[unit] = code
    for unit in orphans:
        if unit not in model.encode:
            others = sorted(c for c, u in model.decode.items() if u == unit)
            if others:
                model.encode[unit] = others[0]
    return model


# ---------------------------------------------------------------- helpers

def warning(unit):
    return b"Warning: Invalid Character (UTF-16=0x%04x)\n" % unit


def first_differences(pieces, output, limit=8):
    """Walks the expected pieces along the output and describes the first mismatches."""
    found, pos = [], 0
    for label, piece in pieces:
        got = output[pos:pos + len(piece)]
        if got != piece:
            found.append("%s: expected %s, got %s" % (label, piece.hex() or "nothing", got.hex() or "nothing"))
            if len(found) >= limit:
                break
        pos += len(piece)
    return found


def definition_path(name):
    return os.path.join(SOURCE_DIR, "definitions", name + ".txt")


def sample_path(name):
    return os.path.join(SOURCE_DIR, "samples", name)


# ---------------------------------------------------------------- tests

class DefinitionFiles(unittest.TestCase):
    """The files themselves: names, the loader's grammar, and the copies beside yomel."""

    def test_every_announced_variant_has_a_plain_file(self):
        for name in ALL_NAMES:
            with self.subTest(name=name):
                with open(definition_path(name), "rb") as handle:
                    data = handle.read()
                self.assertTrue(data.endswith(b"\n"), "last line lacks its line feed")
                self.assertNotIn(b"\r", data)
                self.assertNotIn(b"\x1a", data, "0x1A would end the file in text mode")
                lines = data[:-1].split(b"\n")
                if name in ISO_FILES:
                    self.assertEqual(lines, [b"ISO-2022-JP", ISO_FILES[name].encode()])
                    continue
                self.assertEqual(lines[0], TABLES[name][0].encode())
                codes = set()
                for number, line in enumerate(lines[1:], start=2):
                    fields = line.split(b" ")
                    self.assertTrue(len(fields) == 2 and all(f.startswith(b"0x") and len(f) > 2 for f in fields),
                                    "line %d is not a plain mapping line: %r" % (number, line))
                    code, unit = (int(f[2:], 16) for f in fields)
                    self.assertLess(unit, 0x10000)
                    codes.add(code)
                self.assertGreater(len(codes), 7000)

    def test_copies_beside_yomel_match_the_repository(self):
        require_yomel(self)
        beside = os.path.dirname(YOMEL)
        for name in ALL_NAMES:
            with self.subTest(name=name):
                copy = os.path.join(beside, name + ".txt")
                self.assertTrue(os.path.exists(copy), "%s.txt is not beside %s" % (name, YOMEL))
                with open(copy, "rb") as a, open(definition_path(name), "rb") as b:
                    self.assertTrue(a.read() == b.read(), "%s differs from definitions/" % copy)


def unmapped_summary(name, unmapped, offsets):
    """The start of the line that ends a run that read the unmapped codes."""
    if not unmapped:
        return b""
    n = len(unmapped)
    return ("yomel: %d %s that %s does not map %s read as U+FFFE (%s%d); " % (
                n, "code" if n == 1 else "codes", name, "was" if n == 1 else "were",
                "at byte " if n == 1 else "the first at byte ", offsets[unmapped[0]])).encode()


class TableSweeps(unittest.TestCase):
    """Each table decodes and encodes exactly as iconv does, replaced entries aside."""

    def test_decoding_the_whole_code_space(self):
        require_yomel(self)
        for name, (family, charset, changes) in TABLES.items():
            with self.subTest(name=name):
                model = table_model(name)
                codes = code_space(family)
                status, out, err = run_yomel([name, "UTF-16BE"], b"".join(code_bytes(c) for c in codes))
                # One line sums up the codes that the table does not map.
                offsets, at = {}, 0
                for c in codes:
                    offsets[c] = at
                    at += len(code_bytes(c))
                unmapped = [c for c in codes if c not in model.decode]
                # (run_yomel names a file of its own, which the line's suggestion names.)
                self.assertEqual((status, err.split(b"); ")[0] + b"); " if err else err),
                                 (0, unmapped_summary(name, unmapped, offsets)))
                pieces = [("mark", b"\xfe\xff")] + [
                    ("code 0x%X" % c, model.decode.get(c, 0xFFFE).to_bytes(2, "big")) for c in codes]
                expected = b"".join(p for _, p in pieces)
                if out != expected:
                    self.fail("%s: %d bytes out, %d expected; %s" % (
                        name, len(out), len(expected), "; ".join(first_differences(pieces, out))))
                print("%s: %d codes decoded, %d mapped (%d replaced)" % (
                    name, len(codes), len(model.decode), len(changes)), file=sys.stderr)

    def test_encoding_every_bmp_unit(self):
        require_yomel(self)
        for name, (family, charset, changes) in TABLES.items():
            with self.subTest(name=name):
                model = table_model(name)
                if family == EUC_JP:
                    # iconv writes the C1 controls as lone bytes, which the
                    # EUC-JP codec reads as lead bytes; the tables leave them out.
                    self.assertEqual(model.unwritable, set(range(0x80, 0x8E)) | set(range(0x90, 0xA0)))
                else:
                    self.assertEqual(model.unwritable, set())
                units = bmp_units()
                status, out, err = run_yomel(["UTF-16BE", name], b"".join(u.to_bytes(2, "big") for u in units))
                self.assertEqual(status, 0)
                pieces = [("U+%04X" % u, code_bytes(model.encode[u]) if u in model.encode else b"?") for u in units]
                expected = b"".join(p for _, p in pieces)
                if out != expected:
                    self.fail("%s: %d bytes out, %d expected; %s" % (
                        name, len(out), len(expected), "; ".join(first_differences(pieces, out))))
                expected_err = b"".join(warning(u) for u in units if u not in model.encode)
                if err != expected_err:
                    self.fail("%s: warnings differ; first expected %r, got %r" % (
                        name, expected_err[:120], err[:120]))
                print("%s: %d units encoded, %d mapped" % (name, len(units), len(model.encode)),
                      file=sys.stderr)


def sjis_from_jis(j1, j2):
    lead = (j1 + 1) // 2 + (0x70 if j1 <= 0x5E else 0xB0)
    if j1 % 2:
        trail = j2 + (0x1F if j2 <= 0x5F else 0x20)
    else:
        trail = j2 + 0x7E
    return lead * 256 + trail


class Iso2022Jp(unittest.TestCase):
    """The indirection files read iconv-made ISO-2022-JP text as iconv does,
    the base table's own mapping aside."""

    def translation(self, base):
        """iconv ISO-2022-JP unit -> unit the base table gives, over JIS X 0208 and JIS X 0201 Roman."""
        family = TABLES[base][0]
        model = table_model(base)
        decode = Iconv("UTF-16BE", "ISO-2022-JP")
        found = {u: {u} for u in range(0x80)}  # ASCII mode is the byte itself in both
        for byte in range(0x21, 0x7F):
            out = decode(b"\x1b(J" + bytes([byte]))
            found.setdefault(int.from_bytes(out, "big"), set()).add(model.decode.get(byte, 0xFFFE))
        for j1 in range(0x21, 0x7F):
            for j2 in range(0x21, 0x7F):
                out = decode(b"\x1b$B" + bytes([j1, j2]))
                if out is None or len(out) != 2:
                    continue
                code = sjis_from_jis(j1, j2) if family == SHIFT_JIS else (j1 * 256 + j2) | 0x8080
                found.setdefault(int.from_bytes(out, "big"), set()).add(model.decode.get(code, 0xFFFE))
        return found

    def test_samples_decode_like_iconv(self):
        require_yomel(self)
        samples = ["japanese.iso2022jp.txt", "prices.iso2022jp.txt"]
        texts = {}
        for sample in samples:
            with open(sample_path(sample), "rb") as handle:
                texts[sample] = handle.read()
        escapes = b"".join(texts.values())
        for escape in (b"\x1b$B", b"\x1b(B", b"\x1b(J"):
            self.assertIn(escape, escapes)
        for name, base in ISO_FILES.items():
            translation = self.translation(base)
            for sample, data in texts.items():
                with self.subTest(name=name, sample=sample):
                    reference = iconv_text(data, "ISO-2022-JP", "UTF-16BE").decode("utf-16-be")
                    expected = []
                    for ch in reference:
                        targets = translation.get(ord(ch), {ord(ch)})
                        self.assertEqual(len(targets), 1, "U+%04X is ambiguous for %s" % (ord(ch), base))
                        expected.append(chr(next(iter(targets))))
                    status, out, err = run_yomel([name, "UTF-8"], data)
                    self.assertEqual((status, err), (0, b""))
                    self.assertEqual(out.decode("utf-8", "surrogatepass"), "".join(expected))
                    moved = sum(1 for a, b in zip(reference, expected) if a != b)
                    print("%s %s: %d characters, %d read differently from ISO-2022-JP" % (
                        name, sample, len(reference), moved), file=sys.stderr)


class Samples(unittest.TestCase):
    """The sample texts round-trip through every variant that can hold them."""

    FAMILY_FILE = {SHIFT_JIS: "sjis", EUC_JP: "eucjp"}

    def holds(self, name, text):
        """Whether the oracle says the variant writes and reads back every character."""
        base = ISO_FILES.get(name, name)
        model = table_model(base)
        family = TABLES[base][0]
        for ch in set(text):
            unit = ord(ch)
            if name in ISO_FILES and unit < 0x80:
                continue
            code = model.encode.get(unit)
            if code is None or model.decode.get(code) != unit:
                return False
            if name in ISO_FILES:
                if family == SHIFT_JIS:
                    ok = code < 0x80 or (code >= 0x100 and (code >> 8) <= 0xEF)
                else:
                    ok = code < 0x80 or (0xA1A1 <= code <= 0xFEFE and (code & 0xFF) >= 0xA1)
                if not ok:
                    return False
            elif family == EUC_JP and 0x80 <= code <= 0xFF:
                return False
        return True

    def test_round_trips(self):
        require_yomel(self)
        for stem in ("japanese", "prices"):
            with open(sample_path(stem + ".utf8.txt"), "rb") as handle:
                utf8 = handle.read()
            held = [n for n in ALL_NAMES if self.holds(n, utf8.decode("utf-8"))]
            print("%s: held by %d of %d variants (not by %s)" % (
                stem, len(held), len(ALL_NAMES), ", ".join(sorted(set(ALL_NAMES) - set(held))) or "none"),
                file=sys.stderr)
            if stem == "japanese":
                self.assertEqual(held, ALL_NAMES)
            for name in held:
                with self.subTest(sample=stem, name=name):
                    status, encoded, err = run_yomel(["UTF-8", name], utf8)
                    self.assertEqual((status, err), (0, b""))
                    if stem == "japanese":
                        # iconv made these files; yomel must write the same bytes.
                        # (For the prices text yomel places ESC ( B differently.)
                        kind = "iso2022jp" if name in ISO_FILES else self.FAMILY_FILE[TABLES[name][0]]
                        with open(sample_path("%s.%s.txt" % (stem, kind)), "rb") as handle:
                            self.assertEqual(encoded, handle.read())
                    status, decoded, err = run_yomel([name, "UTF-8"], encoded)
                    self.assertEqual((status, err), (0, b""))
                    self.assertEqual(decoded, utf8)


if __name__ == "__main__":
    unittest.main(argv=parse_options(sys.argv), verbosity=2)
