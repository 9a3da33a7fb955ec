#!/usr/bin/env python3
"""The Python module (python/yomel) beside Python's built-in cp932 and euc_jp codecs:
decoding and encoding the same text in memory, median of several runs, every output
compared with Python's. Run by bench/run when the library is built:

    python_codecs.py --library BUILD/libyomel.so.0 --definitions DIR [--runs 5] FILE...

Each FILE is NAME.sjis or NAME.eucjp (the bench corpus); the first few MB are taken,
ending at a line end."""

import argparse
import os
import pathlib
import statistics
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
CODECS = {"sjis": ("Shift_JIS", "cp932"), "eucjp": ("EUC-JP", "euc_jp")}


def median_time(work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--definitions", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size-mb", type=int, default=4)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    os.environ["YOMEL_LIBRARY"] = args.library
    os.environ["YOMEL_DEFINITION_FOLDER"] = args.definitions
    sys.path.insert(0, str(ROOT / "python"))
    import yomel

    failures = 0
    print(f"{'Python, ' + str(args.size_mb) + ' MB in memory':38} {'yomel':>10} {'Python':>10} "
          f"{'ratio':>7}  output")
    for path in map(pathlib.Path, args.files):
        encoding, python = CODECS[path.suffix[1:]]
        data = path.read_bytes()[: args.size_mb << 20]
        data = data[: data.rindex(b"\n") + 1]
        text = data.decode(python)
        label = "code: " if ".code." in path.name else ""
        rows = [
            (f"{label}decode {encoding} (str)", lambda: data.decode("yomel-" + encoding),
             lambda: data.decode(python), len(data)),
            (f"{label}encode {encoding} (str)", lambda: text.encode("yomel-" + encoding),
             lambda: text.encode(python), len(data)),
            (f"{label}{encoding} -> UTF-8 (bytes)",
             lambda: yomel.convert(data, encoding, "UTF-8"),
             lambda: data.decode(python).encode("utf-8"), len(data)),
        ]
        for name, mine, theirs, size in rows:
            mine_time, mine_out = median_time(mine, args.runs)
            their_time, their_out = median_time(theirs, args.runs)
            same = mine_out == their_out
            failures += 0 if same else 1
            print(f"{name:38} {size / mine_time / 1e6:>6.0f}MB/s "
                  f"{size / their_time / 1e6:>6.0f}MB/s {their_time / mine_time:>6.2f}x  "
                  f"{'same' if same else 'DIFFERS'}", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
