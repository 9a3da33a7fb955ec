#!/usr/bin/env python3
"""The build needs only CMake and a compiler: configured without GoogleTest and
without Google Benchmark, it succeeds and says which parts are off and why.

    test_configure.py --yomel BUILD/bin/yomel --source-dir REPO

Configures the source tree afresh in a temporary directory (no build), with CMake
told to find neither package. Exits with 77 (skipped) when cmake is not on PATH.
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIP = 77

# (CMake package that is hidden, option that asks for it, what the configure step says)
PARTS = [
    ("GTest", "YOMEL_TESTS",
     "yomel: tests are off: GoogleTest was not found "
     "(apt-get install libgtest-dev libgmock-dev)"),
    ("benchmark", "YOMEL_BENCH",
     "yomel: benchmarks are off: Google Benchmark was not found "
     "(apt-get install libbenchmark-dev)"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--yomel", type=Path)
    parser.add_argument("--source-dir", required=True, type=Path)
    args = parser.parse_args()
    if shutil.which("cmake") is None:
        print("SKIPPED: cmake is not on PATH")
        return SKIP

    command = ["cmake", "-S", str(args.source_dir.resolve())]
    for package, option, _ in PARTS:
        command += [f"-D{option}=ON", f"-DCMAKE_DISABLE_FIND_PACKAGE_{package}=ON"]
    failures = []
    with tempfile.TemporaryDirectory(prefix="yomel-configure-") as build:
        run = subprocess.run(command + ["-B", build], capture_output=True, text=True)
        if run.returncode != 0:
            failures.append(f"configure failed with status {run.returncode}")
        for _, _, message in PARTS:
            if message not in run.stdout:
                failures.append(f"configure did not say {message!r}")
        for folder in ("tests", "bench"):
            if (Path(build) / folder).exists():
                failures.append(f"configure set up {folder}/ all the same")
        if failures:
            print("\n".join("FAIL: " + f for f in failures))
            print(run.stdout + run.stderr)
            return 1
    print("configured without GoogleTest and Google Benchmark")
    return 0


if __name__ == "__main__":
    sys.exit(main())
