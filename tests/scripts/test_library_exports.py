#!/usr/bin/env python3
"""The shared library of the build (beside the program, or in the build folder above
its bin/) exports the C interface and nothing else:
every symbol that `nm -D --defined-only` lists begins with yomel_ (the version node
YOMEL_0 aside), every function declared in include/yomel.h is among them, and the
soname is libyomel.so.0.

    test_library_exports.py --yomel BUILD/bin/yomel --source-dir REPO
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--yomel", required=True)
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    program_dir = pathlib.Path(args.yomel).parent
    found = [d / "libyomel.so.0" for d in (program_dir, program_dir.parent)
             if (d / "libyomel.so.0").exists()]
    if not found:
        print("SKIP: no libyomel.so.0 in the build (a build without the shared library)")
        return 77
    library = found[0]
    if shutil.which("nm") is None or shutil.which("readelf") is None:
        print("SKIP: nm or readelf is not installed")
        return 77
    listed = subprocess.run(["nm", "-D", "--defined-only", str(library)], check=True,
                            capture_output=True, text=True).stdout.split("\n")
    exported = set()
    for line in listed:
        fields = line.split()
        if len(fields) < 3:
            continue
        kind, name = fields[1], fields[2].split("@")[0]
        if kind == "A" and name.startswith("YOMEL_"):
            continue  # the version node of the map
        exported.add(name)
    header = (pathlib.Path(args.source_dir) / "include" / "yomel.h").read_text()
    declared = set(re.findall(r"YOMEL_API\s+[^;(]*?\b(yomel_\w+)\s*\(", header))
    failures = [f"exports {name}, which is not yomel_*" for name in sorted(exported)
                if not name.startswith("yomel_")]
    failures += [f"does not export {name}, which yomel.h declares"
                 for name in sorted(declared - exported)]
    failures += [f"exports {name}, which yomel.h does not declare"
                 for name in sorted(exported - declared) if name.startswith("yomel_")]
    dynamic = subprocess.run(["readelf", "-d", str(library)], check=True, capture_output=True,
                             text=True).stdout
    if "Library soname: [libyomel.so.0]" not in dynamic:
        failures.append("the soname is not libyomel.so.0")
    for failure in failures:
        print(f"{library.name}: {failure}")
    if not failures:
        print(f"{library.name} exports the {len(exported)} functions of yomel.h and nothing else")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
