"""Helpers of the MIME mode's oracle tests: the program's run, Python's reading of a
message and its leaves, and the command line every such test takes:

    test_....py --yomel BUILD/yomel --source-dir REPO [unittest arguments]
"""

import argparse
import email
import email.policy
import os
import subprocess
import sys
import unittest
from pathlib import Path


class Setup:
    """The program and the repository, set by main()."""
    yomel = None
    source = None


def run_yomel(data, *names):
    """yomel MIME UTF-8 (or the names given) on the bytes."""
    return subprocess.run([Setup.yomel, *(names or ("MIME", "UTF-8"))], input=data,
                          capture_output=True)


def parse(data, policy=email.policy.default):
    return email.message_from_bytes(data, policy=policy)


def leaves(msg):
    """The parts that are neither multipart nor message/rfc822, in reading order."""
    return [part for part in msg.walk() if not part.is_multipart()
            and part.get_content_type() != "message/rfc822"]


def testdata_dir():
    override = os.environ.get("YOMEL_TESTDATA_DIR")
    return Path(override) if override else Setup.source.parent / "shared" / "testdata"


def main():
    """Runs the calling module's tests; the status is 77 when every test was skipped."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--yomel", required=True)
    parser.add_argument("--source-dir", required=True)
    args, rest = parser.parse_known_args()
    Setup.yomel, Setup.source = args.yomel, Path(args.source_dir).resolve()
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False,
                           verbosity=2).result
    if not result.wasSuccessful():
        return 1
    return 77 if result.skipped and not result.testsRun - len(result.skipped) else 0
