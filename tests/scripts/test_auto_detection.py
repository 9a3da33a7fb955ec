#!/usr/bin/env python3
"""The AUTO detector on its acceptance set, and nkf --guess on the same set.

    test_auto_detection.py --yomel BUILD/bin/yomel --source-dir REPO [--table]

The set: every text, DTD and XML document of ../shared/testdata/xmlconf-japanese,
every text part of the messages in ../shared/testdata/mail (decoded from its
transfer encoding, labelled by its charset), the files of samples/, short strings of
ten Japanese characters in each encoding, and ASCII-heavy files: the repository's
own C++ sources with Japanese comments and strings, a CSV export, and a UTF-8 file
whose first Japanese character comes after 100 KB of ASCII.

For every item `yomel --guess` must print the expected name, and `yomel AUTO UTF-8`
must give the same bytes as the conversion from the expected name. With --table the
results of both detectors are printed as the README's table. The real test data is
skipped, saying so, when ../shared/testdata is absent; nkf's column when nkf is.
"""

import argparse
import email
import email.policy
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

JAPANESE = ["日本語のテキストです", "東京都千代田区丸の内", "カタカナとひらがなと漢字", "こんにちは、世界。今日",
            "株式会社サンプル商事", "変換表を読み込みます", "吾輩は猫である名前は", "「引用」と（括弧）"]
HALF_WIDTH = "ﾊﾝｶｸｶﾀｶﾅﾉﾃｷｽﾄ"

# Python's codec for each name the detector answers with.
CODECS = {"UTF-8": "utf-8", "UTF-16LE": "utf-16-le", "UTF-16BE": "utf-16-be",
          "Shift_JIS": "cp932", "EUC-JP": "euc_jp", "ISO-2022-JP": "iso2022_jp"}

# A mail part's charset, as the name the detector should answer with.
CHARSETS = {"iso-2022-jp": "ISO-2022-JP", "shift_jis": "Shift_JIS", "shift-jis": "Shift_JIS",
            "sjis": "Shift_JIS", "cp932": "Shift_JIS", "windows-31j": "Shift_JIS",
            "euc-jp": "EUC-JP", "utf-8": "UTF-8", "us-ascii": "ASCII", "utf-16le": "UTF-16LE",
            "utf-16be": "UTF-16BE"}


def is_ascii(data):
    return all(0 < b < 0x80 for b in data) and b"\x1b" not in data


def xml_expected(name):
    for key, answer in (("euc-jp", "EUC-JP"), ("iso-2022-jp", "ISO-2022-JP"),
                        ("little-endian", "UTF-16LE"), ("shift_jis", "Shift_JIS"),
                        ("utf-16", "UTF-16BE"), ("utf-8", "UTF-8")):
        if key in name:
            return answer
    return None


def testdata_items(root):
    items = []
    xml = root / "xmlconf-japanese"
    for path in sorted(xml.iterdir()) if xml.is_dir() else []:
        if path.suffix not in (".xml", ".dtd"):
            continue
        data = path.read_bytes()
        expected = "ASCII" if is_ascii(data) else xml_expected(path.name)
        items.append(("XML documents and DTDs", path.name, data, expected))
    mail = root / "mail"
    for path in sorted(mail.iterdir()) if mail.is_dir() else []:
        if path.suffix not in (".eml", ".txt") or path.name == "SOURCES.txt":
            continue
        message = email.message_from_bytes(path.read_bytes(), policy=email.policy.compat32)
        for number, part in enumerate(message.walk()):
            if part.get_content_maintype() != "text":
                continue
            data = part.get_payload(decode=True) or b""
            charset = (part.get_content_charset() or "").lower()
            expected = "ASCII" if is_ascii(data) else CHARSETS.get(charset)
            if expected is None or not data.strip():
                continue
            items.append(("Mail text parts", f"{path.name} part {number} ({charset})", data,
                          expected))
    return items


def short_strings():
    items = []
    for text in JAPANESE + [HALF_WIDTH]:
        for name, codec in CODECS.items():
            if text == HALF_WIDTH and name == "ISO-2022-JP":
                continue  # half-width katakana has no ISO-2022-JP form
            items.append(("Short strings (10 characters)", f"{text} in {name}",
                          text.encode(codec), name))
        for name, mark in (("UTF-16LE", b"\xff\xfe"), ("UTF-16BE", b"\xfe\xff")):
            items.append(("Short strings (10 characters)", f"{text} in {name} with a mark",
                          mark + text.encode(CODECS[name]), name))
    return items


def ascii_heavy(source_dir):
    """Source files with Japanese comments, a CSV export, a late first character."""
    sources = sorted((source_dir / "core").glob("*.cpp")) + sorted((source_dir / "codecs").glob("*.cpp"))
    comments = ["// 変換表を読み込んで、入力の各文字を出力の符号に直す。",
                '    const char* message = "ファイルが見つかりません";',
                "// 半角カナとサロゲートペアにも注意すること。", "/* 東京都の住所録を書き出す */"]
    code = []
    for path in sources:
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines()):
            code.append(line)
            if number % 12 == 0:
                code.append(comments[number // 12 % len(comments)])
    program = "\n".join(code) + "\n"
    rows = ["id,name,address,amount,note"]
    names = ["山田太郎", "佐藤花子", "鈴木一郎", "高橋美咲"]
    for i in range(400):
        rows.append(f"{i},{names[i % 4]},Tokyo Chiyoda-ku 1-{i},{i * 1000},"
                    f"{'paid' if i % 3 else '未払い'}")
    csv = "\r\n".join(rows) + "\r\n"
    late = "x = 1;\n" * 15000 + "// ここで初めて日本語が出てくる。\n"
    items = []
    for name, codec in CODECS.items():
        items.append(("ASCII-heavy files", f"C++ sources with Japanese comments in {name}",
                      program.encode(codec), name))
        items.append(("ASCII-heavy files", f"CSV export in {name}", csv.encode(codec), name))
    items.append(("ASCII-heavy files", "UTF-8, first Japanese after 100 KB", late.encode(), "UTF-8"))
    items.append(("ASCII-heavy files", "Shift_JIS, first Japanese after 100 KB",
                  late.encode("cp932"), "Shift_JIS"))
    items.append(("ASCII-heavy files", "plain ASCII source", "int main() { return 0; }\n".encode(),
                  "ASCII"))
    return items


def sample_items(source_dir):
    items = []
    for path in sorted((source_dir / "samples").iterdir()):
        answer = {"utf8": "UTF-8", "sjis": "Shift_JIS", "eucjp": "EUC-JP",
                  "iso2022jp": "ISO-2022-JP"}.get(path.name.split(".")[-2])
        items.append(("Sample files", path.name, path.read_bytes(), answer))
    return items


def nkf_answer(path):
    out = subprocess.run(["nkf", "--guess", str(path)], stdout=subprocess.PIPE).stdout.decode()
    name = out.strip().split(" (")[0]
    return {"UTF-16 LE": "UTF-16LE", "UTF-16 BE": "UTF-16BE", "UTF-16": "UTF-16BE",
            "CP932": "Shift_JIS", "CP51932": "EUC-JP", "eucJP-ms": "EUC-JP",
            "CP50221": "ISO-2022-JP", "BINARY": "unknown"}.get(name, name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--yomel", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--table", action="store_true")
    args = parser.parse_args()
    source_dir = pathlib.Path(args.source_dir).resolve()
    testdata = source_dir.parent / "shared" / "testdata"
    items = []
    if testdata.is_dir():
        items += testdata_items(testdata)
    else:
        print(f"SKIPPED: the real test data: {testdata} is absent")
    items += sample_items(source_dir) + short_strings() + ascii_heavy(source_dir)
    have_nkf = shutil.which("nkf") is not None
    if not have_nkf:
        print("SKIPPED: the nkf column: nkf is not installed")

    failures = []
    results = {}  # category -> [items, yomel right, nkf right]
    with tempfile.TemporaryDirectory() as work:
        path = pathlib.Path(work) / "item"
        for category, label, data, expected in items:
            path.write_bytes(data)
            got = subprocess.run([args.yomel, "--guess", str(path)], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE).stdout.decode().strip()
            row = results.setdefault(category, [0, 0, 0])
            row[0] += 1
            if got == expected:
                row[1] += 1
            else:
                failures.append(f"{label}: guessed {got}, expected {expected}")
            if have_nkf and nkf_answer(path) == expected:
                row[2] += 1
            # AUTO reads it exactly as the expected name does.
            name = "UTF-8" if expected == "ASCII" else expected
            auto = subprocess.run([args.yomel, "AUTO", "UTF-8", str(path)], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
            named = subprocess.run([args.yomel, name, "UTF-8", str(path)], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
            if got == expected and (auto.stdout, auto.returncode) != (named.stdout, named.returncode):
                failures.append(f"{label}: AUTO UTF-8 differs from {name} UTF-8")
            if got == expected and auto.stderr:
                failures.append(f"{label}: AUTO warned: {auto.stderr.decode(errors='replace')}")

    if args.table:
        print("| Set | Items | yomel `--guess` right | `nkf --guess` right |")
        print("|---|---|---|---|")
        for category, (count, ours, theirs) in results.items():
            print(f"| {category} | {count} | {ours} | {theirs if have_nkf else '–'} |")
    for line in failures:
        print("FAIL:", line)
    total = sum(r[0] for r in results.values())
    print(f"{total - len([f for f in failures if 'guessed' in f])} of {total} guessed right")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
