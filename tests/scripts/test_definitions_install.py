#!/usr/bin/env python3
"""An installed yomel finds its definition files through the bin/ symlink.

    test_definitions_install.py --yomel BUILD/bin/yomel --source-dir REPO

Installs the build that holds --yomel into a temporary prefix, checks that
bin/yomel is a symlink to a binary that has the fourteen definition files
beside it, and converts the samples through the symlink from another
working directory.  Exits with 77 (skipped) when --yomel does not lie in a
CMake build directory.
"""

import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_definitions as defs  # noqa: E402


def build_directory(program):
    """The CMake build directory that holds the program (in bin/ or beside it), or None."""
    folder = os.path.dirname(os.path.abspath(program))
    for candidate in (folder, os.path.dirname(folder)):
        if os.path.exists(os.path.join(candidate, "CMakeCache.txt")):
            return candidate
    return None


class Install(unittest.TestCase):

    def test_installed_tree_converts_through_the_symlink(self):
        build = build_directory(defs.YOMEL)
        with tempfile.TemporaryDirectory(prefix="yomel-install-") as prefix:
            subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            link = os.path.join(prefix, "bin", "yomel")
            self.assertTrue(os.path.islink(link), "bin/yomel is not a symlink")
            program_dir = os.path.dirname(os.path.realpath(link))
            self.assertNotEqual(program_dir, os.path.join(prefix, "bin"))
            for name in defs.ALL_NAMES:
                installed = os.path.join(program_dir, name + ".txt")
                self.assertTrue(os.path.exists(installed), "%s.txt not installed beside the binary" % name)
                self.assertTrue(filecmp.cmp(installed, defs.definition_path(name), shallow=False), installed)

            def sample(name):
                with open(defs.sample_path(name), "rb") as handle:
                    return handle.read()

            cases = [
                (["EUC-JP", "UTF-8", defs.sample_path("japanese.eucjp.txt")], sample("japanese.utf8.txt")),
                (["x-iso2022jp-19970715-ascii", "Shift_JIS", defs.sample_path("japanese.iso2022jp.txt")],
                 sample("japanese.sjis.txt")),
            ]
            for args, expected in cases:
                with self.subTest(args=args[:2]):
                    proc = subprocess.run([link] + args, cwd=prefix, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, timeout=60)
                    self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                    self.assertEqual(proc.stdout, expected)


if __name__ == "__main__":
    argv = defs.parse_options(sys.argv)
    if not defs.YOMEL or build_directory(defs.YOMEL) is None:
        print("SKIPPED: %r is not in a CMake build directory; nothing to install" % defs.YOMEL)
        sys.exit(77)
    unittest.main(argv=argv, verbosity=2)
