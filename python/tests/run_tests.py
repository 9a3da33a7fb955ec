#!/usr/bin/env python3
"""Runs the Python module's tests (test_yomel.py) with pytest against a built library:

    run_tests.py --library BUILD/libyomel.so.0 --definitions DIR [--yomel BUILD/bin/yomel]
                 [--source-dir REPO] [--skip REASON] [pytest arguments]

Exit status 77 (skipped) when the library is not there or no Python at hand has pytest
(Debian: apt-get install python3-pytest). The tests run under this Python, or, when it
lacks pytest, under the system's /usr/bin/python3 if that has it."""

import argparse
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent


def has_pytest(python):
    try:
        return subprocess.run([python, "-c", "import pytest"], capture_output=True).returncode == 0
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--definitions", required=True)
    parser.add_argument("--yomel")
    parser.add_argument("--source-dir", default=str(HERE.parents[1]))
    parser.add_argument("--skip", help="skip, for this reason")
    args, rest = parser.parse_known_args()
    if args.skip:
        print(f"SKIP: {args.skip}")
        return 77
    if not pathlib.Path(args.library).exists():
        print(f"SKIP: no library at {args.library} (a build without the shared library)")
        return 77
    python = next((p for p in dict.fromkeys([sys.executable, "/usr/bin/python3"])
                   if os.path.exists(p) and has_pytest(p)), None)
    if python is None:
        print(f"SKIP: pytest is not installed for {sys.executable} "
              "(Debian: apt-get install python3-pytest)")
        return 77
    source = pathlib.Path(args.source_dir)
    environment = dict(os.environ, YOMEL_LIBRARY=str(pathlib.Path(args.library).resolve()),
                       YOMEL_DEFINITION_FOLDER=str(pathlib.Path(args.definitions).resolve()),
                       YOMEL_SOURCE_DIR=str(source.resolve()),
                       PYTHONPATH=os.pathsep.join(
                           [str(HERE.parent)] + ([os.environ["PYTHONPATH"]]
                                                 if os.environ.get("PYTHONPATH") else [])),
                       PYTHONDONTWRITEBYTECODE="1")
    environment.setdefault("YOMEL_TESTDATA_DIR", str(source.parent / "shared" / "testdata"))
    if args.yomel:
        environment["YOMEL_BINARY"] = args.yomel
    print(f"pytest under {python}, library {args.library}", flush=True)
    return subprocess.run([python, "-m", "pytest", "-p", "no:cacheprovider", "-q", "-rs",
                           str(HERE / "test_yomel.py")] + rest, env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
