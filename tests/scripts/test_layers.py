#!/usr/bin/env python3
"""Every include of the program's own headers goes down the floors, never up:

    platform <- base <- tables <- codecs <- core <- detect, mail <- app

A folder may include its own headers and those of the floors below it; detect/ and
mail/ stand on one floor and may include each other. Any other include fails the
test, named by file and line.

    test_layers.py --yomel BUILD/bin/yomel --source-dir REPO
"""

import argparse
import pathlib
import re
import sys

FLOORS = {"platform": 0, "base": 1, "tables": 2, "codecs": 3, "core": 4, "detect": 5,
          "mail": 5, "app": 6}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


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
                target = match.group(1).split("/")[0]
                if target in FLOORS and FLOORS[target] > floor:
                    found.append(f"{path.relative_to(root)}:{number}: includes "
                                 f"{match.group(1)} from a higher floor")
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
