#!/usr/bin/env python3
"""Every include of the program's own headers goes down the floors, never up:

    platform <- base <- tables <- codecs <- core <- detect, mail <- app, library

A folder may include its own headers and those of the floors below it; detect/ and
mail/ stand on one floor and may include each other. Any other include fails the
test, named by file and line. An include is read as the build reads it: from the
source folder, or relative to the including file (written with ../ or not), in
quotes or in angle brackets. (The build itself compiles every header on its own
floor, so that a header no source of its floor includes is held to it too.)

    test_layers.py --yomel BUILD/bin/yomel --source-dir REPO
"""

import argparse
import pathlib
import re
import sys

FLOORS = {"platform": 0, "base": 1, "tables": 2, "codecs": 3, "core": 4, "detect": 5,
          "mail": 5, "library": 6, "app": 7}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def included_floor(root, path, target):
    """The floor folder that an include names, or None for a header of no floor."""
    candidates = [(path.parent / target), (root / target)]
    for candidate in candidates:
        try:
            relative = candidate.resolve().relative_to(root.resolve())
        except ValueError:
            continue  # outside the source folder
        if len(relative.parts) > 1 and relative.parts[0] in FLOORS:
            if candidate is candidates[0] and not candidate.exists() and "../" not in target:
                continue  # not a file beside the includer: read from the source folder
            return relative.parts[0]
    return None


def upward_includes(root):
    found = []
    for folder, floor in FLOORS.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = included_floor(root, path, match.group(1))
                if target is not None and (FLOORS[target] > floor or
                                           (target != folder and FLOORS[target] == floor)):
                    found.append(f"{path.relative_to(root)}:{number}: includes "
                                 f"{match.group(1)} from a higher floor or beside it")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--yomel")
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    found = upward_includes(pathlib.Path(args.source_dir))
    for line in found:
        print(line)
    print(f"{len(found)} upward includes" if found else "every include goes down the floors")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
