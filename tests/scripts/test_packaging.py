#!/usr/bin/env python3
"""Checks what `cmake --install` and the Debian package ship besides the program.

- the manual page passes `groff -ww -z` silently, documents every diagnostic that
  the sources can print and every encoding name that the help lists, and is
  installed unchanged;
- the bash completion, run from an installed tree, offers the expected words;
- the installed bin/yomel symlink finds the definition files beside the real
  program and converts samples;
- install_manifest.txt lists everything installed, the symlink included, so that
  removing the files it lists leaves nothing behind.

Exit status 0: all passed; 1: a check failed; 77: nothing failed but a part could
not run (the reasons are printed).
"""

import argparse
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIP = 77

failures = []
skips = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def skip(message):
    skips.append(message)
    print("SKIP: " + message)


def find_build_dir(yomel):
    for directory in [yomel.parent, *yomel.parents]:
        if (directory / "CMakeCache.txt").is_file():
            return directory
    return None


# --- the manual page -------------------------------------------------------------

ALTERNATING = {"BI", "BR", "IB", "IR", "RB", "RI"}
JOINED = {"B", "I", "SM", "SB"}


def roff_args(rest):
    args = []
    for match in re.finditer(r'"((?:[^"]|"")*)"|(\S+)', rest):
        args.append(match.group(1).replace('""', '"') if match.group(1) is not None
                    else match.group(2))
    return args


def manual_text(source):
    """The running text of a man page, roughly as a reader sees it."""
    pieces = []
    for line in source.splitlines():
        if line.startswith(".\\\"") or line.startswith("'"):
            continue
        if line.startswith("."):
            macro, _, rest = line[1:].partition(" ")
            if macro in ALTERNATING:
                line = "".join(roff_args(rest))
            elif macro in JOINED:
                line = " ".join(roff_args(rest))
            else:
                line = ""
        pieces.append(line)
    text = "\n".join(pieces)
    text = text.replace("\\c\n", "")
    for escape, plain in (("\\-", "-"), ("\\&", ""), ("\\(bu", " "), ("\\(mu", "x"),
                          ("\\e", "\\")):
        text = text.replace(escape, plain)
    text = re.sub(r"\\f[BIRP]", "", text)
    return re.sub(r"\s+", " ", text)


C_STRING = r'(?:L|u|U|u8)?"((?:[^"\\]|\\.)*)"'
REPORTERS = (
    # fatal("..."), warn("..."), fatalSystemError("..."), perror("..."), and any
    # other reporter whose name says what it is.
    r"\b(?:\w*(?:[Ff]atal|[Ww]arn)\w*|perror)\s*\(\s*(?:stderr\s*,\s*)?",
    r"\bf(?:w)?printf\s*\(\s*stderr\s*,\s*",
    r"\bfputw?s\s*\(\s*",
)


def source_messages(source_dir):
    """Every message literal handed to a reporting call in the program's sources."""
    messages = set()
    for folder in ("app", "core", "tables", "codecs", "detect", "mail", "platform"):
        for path in sorted((source_dir / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            code = path.read_text(encoding="utf-8", errors="replace")
            for reporter in REPORTERS:
                pattern = reporter + r"((?:" + C_STRING + r"\s*)+)"
                for match in re.finditer(pattern, code):
                    literal = "".join(m.group(1) for m in re.finditer(C_STRING, match.group(1)))
                    if literal.startswith("%") and len(literal) < 4:
                        continue  # a bare "%s" forwarding a message made elsewhere
                    messages.add((path.relative_to(source_dir), literal))
    return messages


CONVERSION = re.compile(
    r"%[-+ #0]*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|z|j|t)?[diouxXscSp]")


def message_pattern(literal):
    """A regex for the message as the manual shows it: each conversion stands for a
    one-word placeholder such as NAME or PATH, and blanks may be line breaks."""
    text = literal.replace("\\n", "").replace('\\"', '"').replace("\\\\", "\\")
    words = []
    for word in text.split():
        parts = CONVERSION.split(word)
        words.append(r"\S+?".join(re.escape(part) for part in parts))
    return r"\s+".join(words)


def check_manual(source_dir, yomel):
    manual = source_dir / "docs" / "yomel.1"
    if not manual.is_file():
        fail("docs/yomel.1 is missing")
        return
    source = manual.read_text(encoding="utf-8")

    if shutil.which("groff") is None:
        skip("groff is not installed, so the manual page was not checked with groff -ww -z")
    else:
        run = subprocess.run(["groff", "-ww", "-z", "-man", str(manual)],
                             capture_output=True, text=True)
        if run.returncode != 0 or run.stdout or run.stderr:
            fail("groff -ww -z -man docs/yomel.1 is not silent:\n" + run.stdout + run.stderr)

    text = manual_text(source)
    for path, literal in sorted(source_messages(source_dir)):
        if not re.search(message_pattern(literal), text):
            fail(f"the manual does not document the message {literal!r} ({path})")

    helped = subprocess.run([str(yomel), "--help"], capture_output=True, text=True)
    names = [line.split()[0] for line in helped.stdout.splitlines() if line.startswith("   ")]
    names += ["Windows-31J", "Shift_JIS", "EUC-JP", "ISO-2022-JP", "DEFAULT"]
    if len(names) < 10:
        fail("yomel --help listed no encoding names:\n" + helped.stdout)
    lowered = text.lower()
    for name in names:
        if name.lower() not in lowered:
            fail(f"the manual does not mention the encoding name {name}")


# --- the installed tree --------------------------------------------------------------

def install(build_dir, prefix):
    run = subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(prefix)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail("cmake --install failed:\n" + run.stdout + run.stderr)
        return False
    return True


def check_layout(source_dir, prefix):
    link = prefix / "bin" / "yomel"
    if not link.is_symlink():
        fail("bin/yomel is not a symlink")
    elif os.readlink(link) != "../lib/yomel/yomel":
        fail(f"bin/yomel points to {os.readlink(link)}, not ../lib/yomel/yomel")
    if not os.access(prefix / "lib" / "yomel" / "yomel", os.X_OK):
        fail("lib/yomel/yomel is not an installed program")

    manuals = [prefix / "share/man/man1/yomel.1.gz", prefix / "share/man/man1/yomel.1"]
    installed = next((m for m in manuals if m.is_file()), None)
    if installed is None:
        fail("no manual page under share/man/man1")
    else:
        data = installed.read_bytes()
        if installed.suffix == ".gz":
            data = gzip.decompress(data)
        if data != (source_dir / "docs/yomel.1").read_bytes():
            fail(f"{installed.relative_to(prefix)} differs from docs/yomel.1")

    check_debian_docs(source_dir, prefix)

    completion = prefix / "share/bash-completion/completions/yomel"
    if not completion.is_file():
        fail("no completion at share/bash-completion/completions/yomel")
    elif completion.read_bytes() != (source_dir / "completion/yomel.bash").read_bytes():
        fail("the installed completion differs from completion/yomel.bash")


def check_debian_docs(source_dir, prefix):
    """Each Debian package's share/doc/<package>/ holds a DEP-5 copyright file whose
    licence text is LICENSE's and a changelog naming this version with the Debian
    revision; libyomel-dev's also holds the library's manual."""
    packages = ["yomel"]
    if any(prefix.glob("lib*/**/libyomel.so.0")):
        packages += ["libyomel0", "libyomel-dev"]
        manual = prefix / "share/doc/libyomel-dev/library.md"
        if not manual.is_file() or manual.read_bytes() != (
                source_dir / "docs/library.md").read_bytes():
            fail("share/doc/libyomel-dev/library.md is not docs/library.md")
    for package in packages:
        check_package_docs(source_dir, prefix / "share/doc" / package)


def check_package_docs(source_dir, folder):
    where = folder.relative_to(folder.parents[2])
    copyright_file = folder / "copyright"
    if not copyright_file.is_file():
        fail(f"no copyright file at {where}/copyright")
    else:
        text = copyright_file.read_text()
        header, _, rest = text.partition("\n\n")
        if not header.startswith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"):
            fail(f"{where}/copyright does not start with the DEP-5 Format line")
        license_text = (source_dir / "LICENSE").read_text()
        body = license_text[license_text.index("Permission is hereby"):].strip()
        indented = "\n".join(" " + (line or ".") for line in body.split("\n"))
        if ("Copyright: 2026 the yomel developers\nLicense: Expat\n" + indented + "\n"
                not in rest):
            fail(f"{where}/copyright does not carry LICENSE as its Expat licence")
    changelog = folder / "changelog.Debian.gz"
    if shutil.which("gzip") is None:
        return  # the build installs no changelog without gzip
    if not changelog.is_file():
        fail(f"no changelog at {where}/changelog.Debian.gz")
        return
    version = re.search(r"project\(yomel VERSION (\S+)",
                        (source_dir / "CMakeLists.txt").read_text())
    first = gzip.decompress(changelog.read_bytes()).decode().split("\n", 1)[0]
    if version is None or not first.startswith(f"yomel ({version.group(1)}-1) "):
        fail(f"{where}/changelog.Debian.gz begins {first!r}")


BUILT_INS = ["UTF-8", "UTF-16BE", "UTF-16LE", "UTF-16", "UTF-8-BOM", "E-Mail", "XML", "DEFAULT",
             "-"]
ALIASES = ["Windows-31J", "Shift_JIS", "EUC-JP", "ISO-2022-JP",
           "SJIS", "Shift-JIS", "x-sjis", "MS_Kanji", "csShiftJIS", "CP932", "MS932",
           "Windows-932", "x-ms-cp932", "csWindows31J",
           "EUCJP", "EUC_JP", "x-euc-jp", "eucJP-ms", "eucJP-open", "ujis",
           "csEUCPkdFmtJapanese", "Extended_UNIX_Code_Packed_Format_for_Japanese",
           "JIS", "ISO2022JP", "ISO-2022-JP-MS", "CP50221", "csISO2022JP",
           "SJIS-DOCOMO", "SJIS-KDDI", "SJIS-SOFTBANK", "ISO-2022-JP-KDDI",
           "Shift_JIS-2004", "Shift_JISX0213", "EUC-JIS-2004", "EUC-JISX0213",
           "ISO-2022-JP-2004", "ISO-2022-JP-3",
           "UTF8", "csUTF8", "UTF16BE", "UTF16LE"]
INPUT_ONLY = {"E-Mail", "XML", "AUTO", "MIME", "--help", "--version", "--list", "--guess"}

COMPLETE = r'''
source "$1" || exit 3
complete -p yomel >/dev/null || exit 4
COMP_CWORD=$2
shift 2
COMP_WORDS=("$@")
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
_yomel
printf '%s\0' "${COMPREPLY[@]}"
'''


def check_completion(prefix, work):
    if shutil.which("bash") is None:
        skip("bash is not installed, so the completion was not checked")
        return
    completion = prefix / "share/bash-completion/completions/yomel"
    if not completion.is_file():
        return  # reported by check_layout
    # A variant of one's own beside the real program must be offered too.
    (prefix / "lib/yomel/x-local-variant.txt").write_text("Shift_JIS\n0x41 0x0041\n")
    definitions = sorted(p.stem for p in (prefix / "lib/yomel").glob("*.txt"))
    every = set(BUILT_INS + ALIASES + definitions) | INPUT_ONLY

    files = work / "files"
    files.mkdir()
    (files / "alpha.txt").write_text("a")
    (files / "beta file").write_text("b")
    (files / "subdir").mkdir()

    # PATH finds only the symlink in the installed bin; a second link elsewhere must
    # lead to the same program directory.
    elsewhere = work / "elsewhere"
    elsewhere.mkdir()
    (elsewhere / "yomel").symlink_to(prefix / "bin" / "yomel")
    installed_path = f"{prefix / 'bin'}:/usr/bin:/bin"

    cases = [
        # (words, cursor index, expected, PATH)
        (["yomel", ""], 1, every, installed_path),
        (["yomel", "utf"], 1, {"UTF-8", "UTF-16BE", "UTF-16LE", "UTF-16", "UTF-8-BOM", "UTF8",
                                "UTF16BE", "UTF16LE"}, installed_path),
        (["yomel", "Euc-"], 1, {"EUC-JP", "EUC-JIS-2004", "EUC-JISX0213"}, installed_path),
        # The README's examples: names that all begin with Shift_JIS, which one Tab
        # writes, and several that share nothing, for a second Tab to list.
        (["yomel", "shift_"], 1, {"Shift_JIS", "Shift_JIS-2004", "Shift_JISX0213"},
         installed_path),
        (["yomel", "euc"], 1, {"EUC-JP", "EUCJP", "EUC_JP", "eucJP-ms", "eucJP-open",
                               "EUC-JIS-2004", "EUC-JISX0213"}, installed_path),
        (["yomel", "x-local"], 1, {"x-local-variant"}, installed_path),
        (["yomel", "e"], 1, {"E-Mail", "EUC-JP", "EUCJP", "EUC_JP", "eucJP-ms", "eucJP-open",
                              "EUC-JIS-2004", "EUC-JISX0213",
                              "Extended_UNIX_Code_Packed_Format_for_Japanese"}, installed_path),
        (["yomel", "-"], 1, {"-", "--help", "--version", "--list", "--guess"}, installed_path),
        (["yomel", "--guess", "al"], 2, {"alpha.txt"}, installed_path),
        (["yomel", "UTF-8", ""], 2, every - INPUT_ONLY, installed_path),
        (["yomel", "UTF-8", "x"], 2,
         {n for n in every - INPUT_ONLY if n.lower().startswith("x")}, installed_path),
        (["yomel", "UTF-8", "e-"], 2, set(), installed_path),
        (["yomel", "EUC-JP", "UTF-8", ""], 3, {"alpha.txt", "beta file", "subdir"},
         installed_path),
        (["yomel", "EUC-JP", "UTF-8", "al"], 3, {"alpha.txt"}, installed_path),
        (["yomel", "EUC-JP", "UTF-8", "UTF-"], 3, set(), installed_path),
        (["yomel", "a", "b", "c", ""], 4, set(), installed_path),
        (["yomel", "x-local"], 1, {"x-local-variant"}, f"{elsewhere}:/usr/bin:/bin"),
        ([str(prefix / "bin" / "yomel"), "x-local"], 1, {"x-local-variant"}, "/usr/bin:/bin"),
        # No yomel anywhere: the built-in names are still offered.
        (["yomel", "utf-16"], 1, {"UTF-16", "UTF-16BE", "UTF-16LE"}, "/usr/bin:/bin"),
    ]
    for words, cword, expected, path in cases:
        run = subprocess.run(
            ["bash", "--norc", "--noprofile", "-c", COMPLETE, "bash", str(completion),
             str(cword), *words],
            capture_output=True, cwd=files,
            env={"PATH": path, "HOME": str(work), "LC_ALL": "C"})
        got = set(run.stdout.decode().split("\0")) - {""}
        if run.returncode != 0 or got != expected:
            fail(f"completion of {shlex.join(words)} at word {cword} with PATH={path}: "
                 f"status {run.returncode}, got {sorted(got)}, expected {sorted(expected)}"
                 + (("\n" + run.stderr.decode()) if run.stderr else ""))


SAMPLE = "日本語のテキスト、ＡＢＣ　かな カナ。\nSecond line: ASCII 123\n"


def convert(program, args, data, cwd):
    return subprocess.run([str(program), *args], input=data, capture_output=True, cwd=cwd)


def check_conversion(source_dir, prefix, work):
    link = prefix / "bin" / "yomel"
    outside = work / "outside"
    outside.mkdir()

    # The Unicode forms need no definition file.
    run = convert(link, ["UTF-8", "UTF-16BE"], SAMPLE.encode("utf-8"), outside)
    expected = b"\xfe\xff" + SAMPLE.encode("utf-16-be")
    if run.returncode != 0 or run.stdout != expected:
        fail(f"bin/yomel UTF-8 UTF-16BE: status {run.returncode}, "
             f"stderr {run.stderr.decode(errors='replace')!r}, output {run.stdout[:40]!r}...")

    needed = ["x-eucjp-open-19970715-ms.txt", "x-sjis-cp932.txt"]
    missing = [name for name in needed if not (source_dir / "definitions" / name).is_file()]
    if missing:
        skip("definitions/ lacks " + ", ".join(missing) +
             ", so the EUC-JP and Shift_JIS conversions of the installed tree did not run")
        return
    for name in needed:
        if not (prefix / "lib/yomel" / name).is_file():
            fail(f"{name} was not installed into lib/yomel/")
    for args, codec in ((["EUC-JP", "UTF-8"], "euc_jp"), (["Shift_JIS", "UTF-8"], "cp932"),
                        (["UTF-8", "EUC-JP"], None)):
        if codec:
            data, expected = SAMPLE.encode(codec), SAMPLE.encode("utf-8")
        else:
            data, expected = SAMPLE.encode("utf-8"), SAMPLE.encode("euc_jp")
        sample = outside / "sample.txt"
        sample.write_bytes(data)
        run = convert(link, [*args, str(sample)], b"", outside)
        if run.returncode != 0 or run.stdout != expected or run.stderr:
            fail(f"bin/yomel {' '.join(args)} on a sample: status {run.returncode}, "
                 f"stderr {run.stderr.decode(errors='replace')!r}, "
                 f"output {run.stdout.decode(errors='replace')!r}")


def check_manifest(build_dir, prefix):
    """Removes what install_manifest.txt lists, as an uninstall does, and looks for
    anything left."""
    manifest = build_dir / "install_manifest.txt"
    if not manifest.is_file():
        fail("cmake --install wrote no install_manifest.txt")
        return
    listed = [Path(line) for line in manifest.read_text().splitlines() if line]
    outside = [str(path) for path in listed if prefix not in path.parents]
    if outside:
        fail("install_manifest.txt lists paths outside the prefix: " + ", ".join(outside))
        return
    if prefix / "bin/yomel" not in listed:
        fail("install_manifest.txt does not list bin/yomel")
    for path in listed:
        if path.is_symlink() or path.exists():
            path.unlink()
        else:
            fail(f"install_manifest.txt lists {path.relative_to(prefix)}, which was not installed")
    left = sorted(str(path.relative_to(prefix)) for path in prefix.rglob("*")
                  if path.is_symlink() or not path.is_dir())
    if left:
        fail("removing the files in install_manifest.txt left " + ", ".join(left))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--yomel", required=True, type=Path)
    parser.add_argument("--source-dir", required=True, type=Path)
    args = parser.parse_args()
    yomel = args.yomel.resolve()
    source_dir = args.source_dir.resolve()

    check_manual(source_dir, yomel)

    build_dir = find_build_dir(yomel)
    if build_dir is None:
        skip(f"no CMake build directory above {yomel}, so nothing was installed")
    elif shutil.which("cmake") is None:
        skip("cmake is not on PATH, so nothing was installed")
    else:
        with tempfile.TemporaryDirectory(prefix="yomel-install-") as temp:
            work = Path(temp)
            prefix = work / "prefix"
            if install(build_dir, prefix):
                check_layout(source_dir, prefix)
                check_completion(prefix, work)
                check_conversion(source_dir, prefix, work)
            # A prefix of its own: the checks above add a definition file of their own.
            uninstalled = work / "uninstalled"
            if install(build_dir, uninstalled):
                check_manifest(build_dir, uninstalled)

    if failures:
        print(f"{len(failures)} packaging check(s) failed")
        return 1
    if skips:
        print("skipped in part: " + "; ".join(skips))
        return SKIP
    print("packaging checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
