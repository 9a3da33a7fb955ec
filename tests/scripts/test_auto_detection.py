#!/usr/bin/env python3
"""The AUTO detector on its acceptance set, and nkf --guess and uchardet on the same set.

    test_auto_detection.py --yomel BUILD/bin/yomel --source-dir REPO [--table]

The set: every text, DTD and XML document of the real test data (../shared/testdata,
or YOMEL_TESTDATA_DIR), every text part of its messages (decoded from its transfer
encoding, labelled by its charset), the files of samples/, short strings of ten
Japanese characters in each encoding, and ASCII-heavy files: the repository's own C++
sources with Japanese comments and strings, a CSV export, and a UTF-8 file whose first
Japanese character comes after 100 KB of ASCII. Each text of it comes again in
UTF-16LE and UTF-16BE without a mark, in its own encoding with NUL characters inserted
(1, 2 or 4 between characters, or one at the end), and cut to its first 1 to 20
characters. Beside them: full-width digits, letters and symbols in Shift_JIS and
EUC-JP, Latin-1 and Windows-1252 sentences and binary files, which fit no Japanese
encoding and must be `unknown`.

For every item `yomel --guess` must print the expected name, and `yomel AUTO UTF-8`
must give the same bytes as the conversion from the expected name, without a warning
(for `unknown`: with the warning that nothing fits). An answer that reads the bytes as
the same characters as the expected name is right too (ASCII is ASCII in every
encoding). One rule decides the cuts that are genuinely ambiguous: a cut whose bytes
another encoding reads as no more characters, every one of them a character of
JIS X 0208 (kana, kanji, full-width forms, symbols), may be answered with either
encoding (half-width katakana in Shift_JIS are kanji in EUC-JP two by two).
With --table the results of the three detectors are printed as the README's table;
nkf's and uchardet's answers count as right when they name the expected encoding (any
name of no Japanese encoding counts as `unknown`). The real test data is skipped,
saying so, when it is absent; nkf's or uchardet's column when the tool is.
"""

import argparse
import concurrent.futures
import email
import email.policy
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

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


class Item:
    def __init__(self, category, label, data, expected, cut=False):
        self.category, self.label, self.data, self.expected = category, label, data, expected
        self.cut = cut  # a text cut to its first characters


ITEMS = []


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


FULL_WIDTH = ["２００５年", "１７", "２０２４年１２月１８日", "ＴＥＬ：０３－１２３４－５６７８", "■重要■",
              "Ver.２", "━━━━", "ＡＢＣ", "ｙｏｍｅｌ", "①②③", "※注意", "【お知らせ】", "→↑←↓",
              "★☆★", "┌─┐", "（株）", "￥１，０００", "２３℃", "第２版", "ＰＤＦ形式", "●○◎",
              "No.１２", "Ａ４サイズ", "〒１００－０００１"]

LATIN = ["café crème brûlée", "Ça coûte très cher à Genève.", "Grüße aus München, schön!",
         "El niño comió mañana en Málaga.", "São Paulo é uma cidade enorme.",
         "Perché la città è così bella?", "Smörgåsbord och kräftskiva i Göteborg.",
         "Ærø og Æbelø ligger i Østersøen.", "Þetta er íslenska með ð og þ.",
         "Naïve résumé, déjà vu, façade.", "Die Straße führt über die Brücke.",
         "Él está aquí, ¿verdad?", "Élève, père, mère et frère.", "Ïle, Noël, Zoë."]
WINDOWS_1252 = ["It’s John’s car.", "“Quoted,” she said — twice…", "Price: €25 – ‘special’ offer™",
                "Don’t stop… believin’", "The “best” café in town — “Chez Léon”.",
                "Œuvre d’art: 5 € • 10 €"]


def derived_items(items):
    """Each text again in UTF-16 without a mark, with NULs inserted, and cut short."""
    derived = []
    for item in items:
        codec = "utf-8" if item.expected == "ASCII" else CODECS.get(item.expected)
        if codec is None:
            continue
        try:
            text = item.data.decode(codec).lstrip("\ufeff")
        except UnicodeDecodeError:
            continue
        forms = [(item.expected, codec)] + [(name, CODECS[name]) for name in ("UTF-16LE", "UTF-16BE")]
        for name, form_codec in forms[1:]:
            derived.append(Item("UTF-16 without a mark", f"{item.label} in {name}",
                                text.encode(form_codec), name))
        for count in (1, 2, 4, "end"):
            if count == "end":
                nuls = text + "\0"
            else:
                cuts = [len(text) * k // (count + 1) for k in range(1, count + 1)]
                nuls = "".join(text[a:b] + "\0" for a, b in zip([0] + cuts, cuts)) + text[cuts[-1]:]
            derived.append(Item("NUL characters inserted", f"{item.label} with NUL ({count})",
                                nuls.encode(codec), item.expected))
        for name, form_codec in forms:
            for length in range(1, min(20, len(text)) + 1):
                data = text[:length].encode(form_codec)
                derived.append(Item("Cut to the first 1-20 characters",
                                    f"{item.label} in {name}, {length} characters", data,
                                    "ASCII" if is_ascii(data) else name, True))
    return derived


def full_width_items():
    items = []
    for text in FULL_WIDTH:
        for name, codec in (("Shift_JIS", "cp932"), ("EUC-JP", "euc_jp")):
            # EUC-JP has U+2212 where Windows-31J has the full-width hyphen-minus U+FF0D,
            # and no circled digits (NEC's row 13).
            if name == "EUC-JP":
                text = text.replace("\uff0d", "\u2212")
            try:
                items.append(Item("Full-width digits, letters and symbols", f"{text} in {name}",
                                  text.encode(codec), name))
            except UnicodeEncodeError:
                pass
    return items


def foreign_items(yomel):
    items = []
    for text in LATIN:
        for codec in ("latin-1", "cp1252"):
            items.append(Item("Latin-1 and Windows-1252 sentences", f"{text} in {codec}",
                              (text + "\n").encode(codec), "unknown"))
    for text in WINDOWS_1252:
        items.append(Item("Latin-1 and Windows-1252 sentences", f"{text} in cp1252",
                          (text + "\n").encode("cp1252"), "unknown"))
    noise = random.Random(1)
    sample = (pathlib.Path(__file__).resolve().parents[2] / "samples" / "japanese.utf8.txt").read_bytes()
    binaries = [("the yomel program", pathlib.Path(yomel).read_bytes()),
                ("4 KB of random bytes", noise.randbytes(4096)),
                ("64 random bytes", noise.randbytes(64)),
                ("a zlib stream", zlib.compress(sample)),
                ("UTF-32LE without a mark", sample.decode().encode("utf-32-le")),
                ("UTF-32BE without a mark", sample.decode().encode("utf-32-be")),
                ("a PNG header and chunk", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + noise.randbytes(200))]
    for label, data in binaries:
        items.append(Item("Binary files", label, data, "unknown"))
    return items


def nkf_answer(path):
    out = subprocess.run(["nkf", "--guess", str(path)], stdout=subprocess.PIPE).stdout.decode()
    name = out.strip().split(" (")[0]
    return {"UTF-16 LE": "UTF-16LE", "UTF-16 BE": "UTF-16BE", "UTF-16": "UTF-16BE",
            "CP932": "Shift_JIS", "CP51932": "EUC-JP", "eucJP-ms": "EUC-JP",
            "CP50221": "ISO-2022-JP", "BINARY": "unknown"}.get(name, name)


def uchardet_answer(path):
    name = subprocess.run(["uchardet", str(path)], stdout=subprocess.PIPE).stdout.decode().strip()
    if name.upper() == "UTF-16":
        return "UTF-16LE" if path.read_bytes().startswith(b"\xff\xfe") else "UTF-16BE"
    return {"SHIFT_JIS": "Shift_JIS", "EUC-JP": "EUC-JP", "ISO-2022-JP": "ISO-2022-JP",
            "UTF-8": "UTF-8", "UTF-16LE": "UTF-16LE", "UTF-16BE": "UTF-16BE",
            "ASCII": "ASCII"}.get(name.upper(), "unknown")


def decoded(item, name):
    """The characters the name reads the item's bytes as, or None."""
    if name not in CODECS and name != "ASCII":
        return None
    try:
        return item.data.decode("utf-8" if name == "ASCII" else CODECS[name])
    except UnicodeDecodeError:
        return None


def is_jis_x0208(character):
    try:
        code = character.encode("euc_jp")
    except UnicodeEncodeError:
        return False
    return len(code) == 2 and code[0] >= 0xA1


def is_right(item, answer):
    """The expected name, or one that reads the bytes as the same characters, or for a
    cut one that reads them as no more characters, every one of JIS X 0208."""
    if answer == item.expected:
        return True
    got = decoded(item, answer)
    if got is None:
        return False
    expected = decoded(item, item.expected)
    if got == expected:
        return True
    return (item.cut and expected is not None and len(got) <= len(expected) and
            all(is_jis_x0208(c) for c in got))


def run(args, path):
    return subprocess.run(args + [str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def check(item, yomel, work, number, tools):
    """The failures of one item and, per detector, whether it was right."""
    path = pathlib.Path(work) / f"item{number}"
    path.write_bytes(item.data)
    failures = []
    got = run([yomel, "--guess"], path).stdout.decode().strip()
    right = {"yomel": is_right(item, got)}
    if not right["yomel"]:
        failures.append(f"{item.label}: guessed {got}, expected {item.expected}")
    if "nkf" in tools:
        right["nkf"] = is_right(item, nkf_answer(path))
    if "uchardet" in tools:
        right["uchardet"] = is_right(item, uchardet_answer(path))
    auto = run([yomel, "AUTO", "UTF-8"], path)
    if item.expected == "unknown":
        if got == "unknown" and b"found no encoding that fits" not in auto.stderr:
            failures.append(f"{item.label}: AUTO did not warn")
    elif right["yomel"]:
        # AUTO reads it exactly as the expected name does (as the name guessed where
        # that reads other characters of an ambiguous cut).
        same = decoded(item, got) == decoded(item, item.expected)
        name = item.expected if same else got
        name = "UTF-8" if name == "ASCII" else name
        named = run([yomel, name, "UTF-8"], path)
        if (auto.stdout, auto.returncode) != (named.stdout, named.returncode):
            failures.append(f"{item.label}: AUTO UTF-8 differs from {name} UTF-8")
        if auto.stderr:
            failures.append(f"{item.label}: AUTO warned: {auto.stderr.decode(errors='replace')}")
    path.unlink()
    return failures, right


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--yomel", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--table", action="store_true")
    args = parser.parse_args()
    source_dir = pathlib.Path(args.source_dir).resolve()
    testdata = pathlib.Path(os.environ.get("YOMEL_TESTDATA_DIR", source_dir.parent / "shared" / "testdata"))
    items = []
    if testdata.is_dir():
        items += [Item(*item) for item in testdata_items(testdata)]
    else:
        print(f"SKIPPED: the real test data: {testdata} is absent")
    items += [Item(*item) for item in sample_items(source_dir) + short_strings() + ascii_heavy(source_dir)]
    seen = set()
    for item in items + derived_items(items) + full_width_items() + foreign_items(args.yomel):
        if item.data not in seen:
            seen.add(item.data)
            ITEMS.append(item)
    tools = [tool for tool in ("nkf", "uchardet") if shutil.which(tool)]
    for tool in ("nkf", "uchardet"):
        if tool not in tools:
            print(f"SKIPPED: the {tool} column: {tool} is not installed")

    failures = []
    results = {}  # category -> [items, then the right answers of yomel, nkf, uchardet]
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(8) as pool:
        checks = [pool.submit(check, item, args.yomel, work, number, tools)
                  for number, item in enumerate(ITEMS)]
        for item, done in zip(ITEMS, checks):
            item_failures, right = done.result()
            failures += item_failures
            row = results.setdefault(item.category, {"items": 0, "yomel": 0, "nkf": 0, "uchardet": 0})
            row["items"] += 1
            for tool, ok in right.items():
                row[tool] += ok

    if args.table:
        print("| Set | Items | yomel `--guess` right | `nkf --guess` right | `uchardet` right |")
        print("|---|---|---|---|---|")
        for category, row in results.items():
            cells = [str(row[t]) if t == "yomel" or t in tools else "–" for t in ("yomel", "nkf", "uchardet")]
            print(f"| {category} | {row['items']} | " + " | ".join(cells) + " |")
        total = {key: sum(row[key] for row in results.values()) for key in ("items", "yomel", "nkf", "uchardet")}
        cells = [str(total[t]) if t == "yomel" or t in tools else "–" for t in ("yomel", "nkf", "uchardet")]
        print(f"| all | {total['items']} | " + " | ".join(cells) + " |")
    for line in failures:
        print("FAIL:", line)
    total = sum(row["items"] for row in results.values())
    print(f"{sum(row['yomel'] for row in results.values())} of {total} guessed right")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
