#!/usr/bin/env python3
"""The committed definition files and samples are what the generator writes.

    test_definitions_generator.py --yomel BUILD/bin/yomel --source-dir REPO

Builds tools/ on its own, runs the generator twice into a scratch copy of
the repository's sample sources (the UTF-8 texts, and the files written by
hand such as the sample mail) and compares every written file with the
committed one.  A difference means a hand edit, a stale commit, or a C
library whose converters changed.  Exits with 77 (skipped) when cmake or a
C++ compiler is missing.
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
from test_carrier_definitions import CARRIER_FILES  # noqa: E402  (another generator's)


class Generator(unittest.TestCase):

    def test_regenerated_files_match_the_committed_ones(self):
        source = defs.SOURCE_DIR
        with tempfile.TemporaryDirectory(prefix="yomel-gen-") as scratch:
            build = os.path.join(scratch, "build")
            subprocess.run(["cmake", "-S", os.path.join(source, "tools"), "-B", build], check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", build], check=True, stdout=subprocess.DEVNULL)
            generator = os.path.join(build, "gen-definitions")
            outputs = []
            for run in ("first", "second"):
                root = os.path.join(scratch, run)
                os.makedirs(os.path.join(root, "definitions"))
                shutil.copytree(os.path.join(source, "samples"), os.path.join(root, "samples"),
                                ignore=lambda d, names: [n for n in names
                                                         if n.endswith(".txt") and not n.endswith(".utf8.txt")])
                subprocess.run([generator, root], check=True, stdout=subprocess.DEVNULL)
                outputs.append(root)
            for folder in ("definitions", "samples"):
                written = sorted(os.listdir(os.path.join(outputs[0], folder)))
                committed = sorted(n for n in os.listdir(os.path.join(source, folder))
                                   if folder != "definitions" or n[:-4] not in CARRIER_FILES)
                self.assertEqual(written, committed, folder)
                for name in written:
                    with self.subTest(file=folder + "/" + name):
                        first = os.path.join(outputs[0], folder, name)
                        self.assertTrue(filecmp.cmp(first, os.path.join(outputs[1], folder, name), shallow=False),
                                        "two runs differ")
                        self.assertTrue(filecmp.cmp(first, os.path.join(source, folder, name), shallow=False),
                                        "regenerated file differs from the committed one")


if __name__ == "__main__":
    argv = defs.parse_options(sys.argv)
    missing = [tool for tool in ("cmake", "c++") if shutil.which(tool) is None]
    if missing:
        print("SKIPPED: %s not found; the generator was not rebuilt" % " and ".join(missing))
        sys.exit(77)
    unittest.main(argv=argv, verbosity=2)
