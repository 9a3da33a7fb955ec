#!/usr/bin/env python3
"""The detector's table of kanji levels and symbols is what its generator writes.

    test_jis_repertoire.py --yomel BUILD/bin/yomel --source-dir REPO

Runs tools/gen_jis_repertoire.py and compares its output with the committed
detect/jis_repertoire.cpp: a difference means a hand edit, or a definition file
changed without the table.
"""

import argparse
import pathlib
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--yomel")
    parser.add_argument("--source-dir", required=True)
    source = pathlib.Path(parser.parse_args().source_dir)
    written = subprocess.run([sys.executable, str(source / "tools" / "gen_jis_repertoire.py")],
                             stdout=subprocess.PIPE, check=True).stdout
    if written != (source / "detect" / "jis_repertoire.cpp").read_bytes():
        print("FAIL: detect/jis_repertoire.cpp is not what tools/gen_jis_repertoire.py writes")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
