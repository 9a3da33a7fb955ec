#!/usr/bin/env python3
"""A mailbox of Japanese messages as real mailers write them, for the MIME mode's
benchmark and its oracle test.

    bench/make_mailbox.py MESSAGES OUTPUT [--seed N]

Every message has a From display name and a Subject in encoded words (B and Q, upper
and lower case, ISO-2022-JP, Shift_JIS and UTF-8, long subjects folded over several
words, some with a UTF-8 character split between two words), and one of these bodies:
a text part in ISO-2022-JP (7bit), Shift_JIS (8bit or base64), EUC-JP (base64) or
UTF-8 (base64, quoted-printable or 8bit); multipart/alternative with a plain and an
HTML part; multipart/mixed with a binary attachment whose name is an RFC 2231
parameter; or multipart/mixed holding a forwarded message/rfc822. The text uses only
characters that Python's codecs and the program's tables map alike.
"""
import base64
import quopri
import random
import sys

SENTENCES = [
    "三月の終わり、朝早くに京都駅を出て、鴨川沿いの道を北へ歩いた。",
    "会議の資料を添付しますので、ご確認ください。",
    "来週の予定について、皆さんの意見を聞かせてください。",
    "お世話になっております。山田です。",
    "今日は天気が良いので、公園で昼ごはんを食べました。",
    "新しい仕組みの説明は、次の会議で行います。",
    "テストのメールです。返信は不要です。",
    "よろしくお願いいたします。",
    "駅前の本屋で、古い地図を三冊買いました。",
    "The meeting starts at 10:00 in room 3.",
]
SUBJECTS = ["週報：春の京都を歩く", "会議の資料について", "来週の予定", "お知らせ（重要）",
            "テスト送信", "Re: 見積もりの件", "写真を送ります", "新しい案内"]
NAMES = ["山田 太郎", "鈴木 花子", "佐藤 一郎", "田中 美紀"]
CODECS = {"iso-2022-jp": "iso2022_jp", "shift_jis": "shift_jis", "euc-jp": "euc_jp",
          "utf-8": "utf-8"}


def b_word(charset, raw, rng):
    letter = rng.choice("Bb")
    return f"=?{charset}?{letter}?{base64.b64encode(raw).decode()}?="


def q_word(charset, raw, rng):
    letter = rng.choice("Qq")
    text = "".join(chr(b) if (0x30 <= b <= 0x39 or 0x41 <= b <= 0x5A or 0x61 <= b <= 0x7A)
                   else "_" if b == 0x20 else f"={b:02X}" for b in raw)
    return f"=?{charset}?{letter}?{text}?="


def words(text, rng):
    """The text as one or more encoded words, folded over lines."""
    charset = rng.choice(["iso-2022-jp", "utf-8", "shift_jis", "UTF-8", "ISO-2022-JP"])
    encode = b_word if charset.lower() != "utf-8" or rng.random() < 0.6 else q_word
    if charset.lower() == "iso-2022-jp" or len(text) < 8 or rng.random() < 0.5:
        return encode(charset, text.encode(CODECS[charset.lower()]), rng)
    raw = text.encode(CODECS[charset.lower()])
    if charset.lower() == "utf-8":
        cut = len(raw) // 2 + 1  # often inside a character
    else:
        cut = len(text[:len(text) // 2].encode(CODECS[charset.lower()]))
    return encode(charset, raw[:cut], rng) + "\n " + encode(charset, raw[cut:], rng)


def text_body(rng, lines):
    return "".join(rng.choice(SENTENCES) + "\n" for _ in range(lines))


def text_part(rng, text, subtype="plain"):
    charset, transfer = rng.choice([("iso-2022-jp", "7bit"), ("shift_jis", "8bit"),
                                    ("shift_jis", "base64"), ("euc-jp", "base64"),
                                    ("utf-8", "base64"), ("utf-8", "quoted-printable"),
                                    ("utf-8", "8bit")])
    raw = text.encode(CODECS[charset])
    if transfer == "base64":
        body = base64.encodebytes(raw)
    elif transfer == "quoted-printable":
        body = quopri.encodestring(raw)
        if not body.endswith(b"\n"):
            body += b"\n"
    else:
        body = raw
    shown = f'"{charset}"' if rng.random() < 0.5 else charset
    header = (f"Content-Type: text/{subtype}; charset={shown}\n"
              f"Content-Transfer-Encoding: {transfer}\n\n")
    return header.encode() + body


def attachment(rng, boundary_id):
    data = rng.randbytes(rng.randint(512, 4096))
    name = "資料" + str(boundary_id) + ".bin"
    encoded = "".join(f"%{b:02X}" for b in name.encode())
    return (f"Content-Type: application/octet-stream\n"
            f"Content-Disposition: attachment; filename*=UTF-8''{encoded}\n"
            f"Content-Transfer-Encoding: base64\n\n").encode() + base64.encodebytes(data)


def message(rng, number):
    name = rng.choice(NAMES)
    headers = (f"From: {words(name, rng)} <user{number % 97}@example.jp>\n"
               f"To: taro@example.jp\n"
               f"Subject: {words(rng.choice(SUBJECTS) + ' ' + str(number), rng)}\n"
               f"Date: Mon, 2 Mar 2026 09:{number % 60:02d}:00 +0900\n"
               f"Message-ID: <{number}@example.jp>\n"
               f"MIME-Version: 1.0\n")
    kind = rng.random()
    text = text_body(rng, rng.randint(3, 12))
    if kind < 0.45:
        return headers.encode() + text_part(rng, text)
    boundary = f"=_boundary_{number}_{rng.randrange(10**6)}"
    if kind < 0.7:
        html = "<html><body><p>" + text.replace("\n", "<br>\n") + "</p></body></html>\n"
        parts = [text_part(rng, text), text_part(rng, html, "html")]
        subtype = "alternative"
    elif kind < 0.92:
        parts = [text_part(rng, text), attachment(rng, number)]
        subtype = "mixed"
    else:
        inner = message(rng, number + 1000000)
        parts = [text_part(rng, text),
                 b"Content-Type: message/rfc822\n\n" + inner]
        subtype = "mixed"
    body = b"This is a multi-part message in MIME format.\n"
    for part in parts:
        body += f"\n--{boundary}\n".encode() + part
    body += f"\n--{boundary}--\n".encode()
    return (headers + f"Content-Type: multipart/{subtype};\n boundary=\"{boundary}\"\n\n").encode() + body


def mailbox(count, seed=1):
    rng = random.Random(seed)
    out = bytearray()
    for number in range(1, count + 1):
        out += f"From user@example.jp Mon Mar  2 09:00:00 2026\n".encode()
        msg = message(rng, number)
        # mboxrd: a body line that begins with "From " (or ">From ") gets one more '>'.
        lines = msg.split(b"\n")
        msg = b"\n".join(b">" + line if line.lstrip(b">").startswith(b"From ") else line
                         for line in lines)
        out += msg
        if not msg.endswith(b"\n"):
            out += b"\n"
        out += b"\n"
    return bytes(out)


if __name__ == "__main__":
    args = sys.argv[1:]
    seed = 1
    if "--seed" in args:
        at = args.index("--seed")
        seed = int(args[at + 1])
        del args[at:at + 2]
    with open(args[1], "wb") as f:
        f.write(mailbox(int(args[0]), seed))
