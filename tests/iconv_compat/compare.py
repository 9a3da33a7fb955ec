#!/usr/bin/env python3
"""Runs the iconv(3) test program built against the C library's iconv and built against
yomel's, on the samples and on damaged copies of them made here (cut in a character,
with bytes no encoding takes, with a character the target lacks), for every pair of
the encodings both have, with the whole input at once, in pieces and into a small
output buffer; the output bytes and what the calls reported must be the same, except
for the differences listed in docs/library.md (the byte-order mark of UTF-16 output).

    compare.py --glibc PROGRAM --yomel PROGRAM --samples DIR --definitions DIR
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

# yomel's name, the C library's name.
ENCODINGS = {
    "sjis": ("Shift_JIS", "CP932"),
    "eucjp": ("EUC-JP", "EUC-JP-MS"),
    "iso2022jp": ("ISO-2022-JP", "ISO-2022-JP"),
    "utf8": ("UTF-8", "UTF-8"),
    "utf16le": ("UTF-16LE", "UTF-16LE"),
    "utf16be": ("UTF-16BE", "UTF-16BE"),
}
MODES = [("whole", 0), ("pieces", 1), ("pieces", 5), ("small", 8), ("small", 13), ("stop", 0)]


def samples(folder, names):
    """The sample texts in every encoding, from the UTF-8 one, and damaged copies."""
    text = (folder / "japanese.utf8.txt").read_bytes().decode("utf-8")
    cases = {}
    for key, (_, glibc) in names.items():
        cases[(key, "sample")] = text.encode(glibc.replace("-MS", "").lower()
                                             if key != "sjis" else "cp932")
    cases[("iso2022jp", "sample")] = (folder / "japanese.iso2022jp.txt").read_bytes()
    cases[("sjis", "sample")] = (folder / "japanese.sjis.txt").read_bytes()
    cases[("eucjp", "sample")] = (folder / "japanese.eucjp.txt").read_bytes()
    damaged = {}
    for (key, _), data in cases.items():
        kanji = "日本語".encode({"sjis": "cp932", "eucjp": "euc_jp", "iso2022jp": "iso2022_jp",
                                "utf8": "utf-8", "utf16le": "utf-16-le",
                                "utf16be": "utf-16-be"}[key])
        at = data.find(kanji)
        if key == "iso2022jp":
            damaged[(key, "truncated")] = data[:at + 3]  # ESC $ B and half a pair
        else:
            damaged[(key, "truncated")] = data[:at + 1]
        # A lead byte before a byte that cannot follow it, for the default policy: with
        # //IGNORE yomel drops the two bytes, the C library the lead byte alone.
        bad = {"sjis": b"\x81\x20", "eucjp": b"\xa1\x20", "iso2022jp": b"\x1b$B\x22\x2f\x1b(B",
               "utf8": b"\xff\xe3\x81\x41\xc0\xaf"}.get(key)
        if bad is not None:
            damaged[(key, "invalid")] = data[:at] + bad + data[at:]
        # Codes of the right shape that no table maps.
        unmapped = {"sjis": b"\x85\x40\xa0\xfd", "eucjp": b"\xa9\xa1\xa1\xa1"}.get(key)
        if unmapped is not None:
            damaged[(key, "unmapped")] = data[:at] + unmapped + data[at:]
    # Characters no Japanese encoding here has: each stops a conversion to them.
    for key, codec in [("utf8", "utf-8"), ("utf16le", "utf-16-le"), ("utf16be", "utf-16-be")]:
        damaged[(key, "unmappable")] = ("abc é ü " + text[:200] + " Ω€").encode(codec)
    cases.update(damaged)
    return cases


def strip_mark(data, target):
    """yomel's UTF-16 output starts with a byte-order mark, the C library's does not."""
    mark = {"utf16le": b"\xff\xfe", "utf16be": b"\xfe\xff"}.get(target)
    return data[2:] if mark and data.startswith(mark) else data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--glibc", required=True)
    parser.add_argument("--yomel", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--definitions", required=True)
    args = parser.parse_args()
    env = dict(os.environ, YOMEL_DEFINITION_FOLDER=args.definitions)
    probe = subprocess.run(["iconv", "-l"], capture_output=True, text=True)
    if probe.returncode != 0 or "CP932" not in probe.stdout:
        print("SKIP: the C library's iconv has no CP932 (gconv modules missing)")
        return 77
    cases = samples(pathlib.Path(args.samples), ENCODINGS)
    failures = []
    runs = 0
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        for (source, kind), data in sorted(cases.items()):
            path = tmp / f"{source}.{kind}"
            path.write_bytes(data)
            for target in ENCODINGS:
                if target == source:
                    continue
                for suffix in ["", "//IGNORE"]:
                    for mode, size in MODES:
                        if suffix and (mode != "whole" or kind == "invalid" or
                                       (source, kind) == ("sjis", "unmapped")):
                            continue  # //IGNORE on Shift_JIS: see docs/library.md
                        if (source, kind) == ("iso2022jp", "invalid") and mode != "stop":
                            continue  # a byte skipped inside a pair: see docs/library.md
                        results = []
                        for program, index in [(args.glibc, 1), (args.yomel, 0)]:
                            out = tmp / f"out{index}"
                            if out.exists():
                                out.unlink()
                            log = subprocess.run(
                                [program, ENCODINGS[source][index],
                                 ENCODINGS[target][index] + suffix, mode, str(size), str(path),
                                 str(out)], capture_output=True, env=env, timeout=60)
                            output = out.read_bytes() if out.exists() else b""
                            report = log.stdout
                            if suffix:  # the C library's final EILSEQ comes and goes
                                report = report.replace(f"EILSEQ at {len(data)}\n".encode(), b"")
                            results.append((log.returncode, report,
                                            strip_mark(output, target) if index == 0 else output))
                        runs += 1
                        if results[0] != results[1]:
                            failures.append((source, kind, target + suffix, mode, size, results))
    for source, kind, target, mode, size, results in failures:
        print(f"FAIL {source} {kind} -> {target} {mode} {size}")
        for name, (status, log, output) in zip(["glibc", "yomel"], results):
            shown = log if len(log) < 300 else log[:300] + b"..."
            print(f"  {name}: status {status}, {len(output)} bytes, log {shown!r}")
        first = next((i for i, (a, b) in enumerate(zip(results[0][2], results[1][2])) if a != b),
                     min(len(results[0][2]), len(results[1][2])))
        print(f"  first difference at byte {first}: glibc {results[0][2][first:first + 12]!r}"
              f" yomel {results[1][2][first:first + 12]!r}")
    print(f"{runs - len(failures)} of {runs} runs give the same bytes and reports")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
