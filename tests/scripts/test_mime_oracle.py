#!/usr/bin/env python3
"""The MIME mode against Python's email package (policy default).

    test_mime_oracle.py --yomel BUILD/bin/yomel --source-dir REPO

A mailbox made by bench/make_mailbox.py (every body and word kind that the benchmark
has), messages that Python's own EmailMessage writes (its folding of encoded words,
display names with commas and quotes, RFC 2231 file names, each charset and transfer
encoding) and the real messages of ../shared/testdata/mail go through
`yomel MIME UTF-8`.
Input and output are split into the same messages; Python must parse every output
message, and its decoded Subject, From and To, the text of every text part and the
bytes of every other part must equal what it decodes from the input message. The
output must also be a mailbox again: its header fields hold raw UTF-8 and every
converted part says charset=UTF-8 and 8bit, and Python finds no defect in it that it
does not find in the input, but for UndecodableBytesDefect, which policy default
reports for raw UTF-8 header bytes (RFC 6532) while it decodes them as UTF-8.
"""

import base64
import email.headerregistry
import email.message
import email.policy
import importlib.util
import random
import sys
import unittest

from mime_support import Setup, leaves, main, parse, run_yomel, testdata_dir

# Where Python reads the input differently on purpose: its ISO-2022-JP codec knows
# only JIS X 0208, so the NEC row 13 character of this Subject (CP932's 0x8791, which
# the program's ISO-2022-JP table reads as U+2116) is a decoding error there.
PYTHON_CANNOT_READ = {("php-mime-mail-parser_issue116.eml", "Subject")}


def split_mailbox(data):
    """Messages as the program splits them: at a "From " line at the start or after a
    blank line when the input starts with one; otherwise one message. Each message
    loses the blank line before the next one, as Python's mailbox module drops it."""
    if not data.startswith(b"From "):
        return [data]
    lines = data.splitlines(keepends=True)
    messages, current, blank = [], [], True
    for line in lines:
        if line.startswith(b"From ") and blank:
            if current:
                messages.append(current)
            current = []
        current.append(line)
        blank = line in (b"\n", b"\r\n")
    messages.append(current)
    out = []
    for m in messages:
        if len(m) > 1 and m[-1] in (b"\n", b"\r\n"):
            m = m[:-1]
        out.append(b"".join(m[1:]))  # without the "From " line
    return out


def defects(msg):
    """The kinds of defect Python finds in the message, its parts and its main fields."""
    found = {type(d).__name__ for part in msg.walk() for d in part.defects}
    for name in ("Subject", "From", "To"):
        if msg.get(name) is not None:
            found |= {type(d).__name__ for d in msg[name].defects}
    return found


def load_generator():
    spec = importlib.util.spec_from_file_location("make_mailbox",
                                                  Setup.source / "bench" / "make_mailbox.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Oracle(unittest.TestCase):
    def compare(self, label, data):
        run = run_yomel(data)
        self.assertEqual(run.returncode, 0, f"{label}: {run.stderr!r}")
        inputs, outputs = split_mailbox(data), split_mailbox(run.stdout)
        self.assertEqual(len(inputs), len(outputs), f"{label}: messages in and out")
        for number, (raw_in, raw_out) in enumerate(zip(inputs, outputs), 1):
            where = f"{label} message {number}"
            before, after = parse(raw_in), parse(raw_out)
            self.assertLessEqual(defects(after) - {"UndecodableBytesDefect"}, defects(before),
                                 f"{where}: defects")
            for name in ("Subject", "From", "To"):
                if (label, name) in PYTHON_CANNOT_READ:
                    continue
                self.assertEqual(str(after.get(name)), str(before.get(name)), f"{where}: {name}")
                raw_value = after.get(name)
                if raw_value is not None:
                    self.assertNotIn("=?", str(raw_value), f"{where}: {name} still encoded")
            parts_in, parts_out = leaves(before), leaves(after)
            self.assertEqual(len(parts_in), len(parts_out), f"{where}: parts")
            for k, (p_in, p_out) in enumerate(zip(parts_in, parts_out), 1):
                self.assertEqual(p_out.get_content_type(), p_in.get_content_type(),
                                 f"{where} part {k}: type")
                if p_in.get_content_maintype() == "text":
                    self.assertEqual(p_out.get_content(), p_in.get_content(),
                                     f"{where} part {k}: text")
                    self.assertEqual(p_out.get_content_charset(), "utf-8", f"{where} part {k}")
                    self.assertEqual(p_out["Content-Transfer-Encoding"], "8bit", f"{where} part {k}")
                else:
                    self.assertEqual(p_out.get_payload(decode=True), p_in.get_payload(decode=True),
                                     f"{where} part {k}: bytes")
                    self.assertEqual(p_out.get_filename(), p_in.get_filename(),
                                     f"{where} part {k}: file name")

    def test_generated_mailbox(self):
        data = load_generator().mailbox(300, seed=7)
        self.compare("generated mailbox", data)
        self.compare("generated mailbox, CR LF", data.replace(b"\n", b"\r\n"))

    def test_messages_python_writes(self):
        rng = random.Random(3)
        texts = ["日本語のメールです。\n二行目。\n", "テスト、テスト。\n" * 30, "短い\n",
                 "The mixed 英語と日本語 text.\n"]
        names = ["山田, 太郎", "鈴木 花子", "佐藤 \"一郎\"", "Taro (東京)", "田中.美紀"]
        kinds = [("utf-8", "base64"), ("utf-8", "quoted-printable"), ("utf-8", "8bit"),
                 ("iso-2022-jp", "7bit"), ("shift_jis", "base64"), ("shift_jis", "8bit"),
                 ("euc-jp", "quoted-printable")]
        for number in range(60):
            msg = email.message.EmailMessage()
            msg["Subject"] = rng.choice(["会議の件について、ご確認ください " * rng.randint(1, 4),
                                         "Re: [相談] 見積もり", "テスト"])
            msg["From"] = email.headerregistry.Address(rng.choice(names), "a", "example.jp")
            msg["To"] = [email.headerregistry.Address(rng.choice(names), "b", "example.jp"),
                         email.headerregistry.Address("", "c", "example.jp")]
            charset, transfer = rng.choice(kinds)
            text = rng.choice(texts)
            msg.set_content(text, charset=charset, cte=transfer)
            if rng.random() < 0.5:
                msg.add_alternative("<p>" + text + "</p>", subtype="html")
            if rng.random() < 0.5:
                msg.add_attachment(rng.randbytes(300), maintype="application",
                                   subtype="octet-stream",
                                   filename=rng.choice(["資料.pdf", "見積もり 2026年.xlsx", "a.bin"]))
            policy = rng.choice([email.policy.default, email.policy.SMTP])
            self.compare(f"Python's message {number}", msg.as_bytes(policy=policy))

    def test_transfer_encodings(self):
        """Random base64 and quoted-printable bodies, also malformed ones, read as Python
        reads them; but for the two places where the program differs on purpose: base64
        that goes on after its padding (Python stops) and a last lone letter (Python
        then takes the whole text as it is)."""
        rng = random.Random(5)
        alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
        pieces = ["=", "=4", "=41", "=4a", "=ZZ", "= ", "a", "b ", "\t", "==", "=\n", "=\r\n",
                  "\n", "\r\n", "x=", "=E3=81=82", "=e3=81=82", "=E3=81", " \n", "=3D", "===",
                  "=\t\n"]

        def differs_on_purpose(text):
            letters, pads = 0, 0
            for at, c in enumerate(text):
                if c == "=" and letters % 4 >= 2:
                    pads += 1
                    if letters % 4 + pads >= 4:
                        return any(d in alphabet for d in text[at + 1:])
                elif c in alphabet:
                    letters, pads = letters + 1, 0
            return letters % 4 == 1

        for number in range(300):
            qp = "".join(rng.choice(pieces) for _ in range(rng.randint(1, 12)))
            b64 = "".join(rng.choice(alphabet * 3 + "=\n !-") for _ in range(rng.randint(1, 30)))
            bodies = [("quoted-printable", qp)]
            if not differs_on_purpose(b64):
                bodies.append(("base64", b64))
            for transfer, body in bodies:
                part = (f"Content-Type: text/plain; charset=utf-8\n"
                        f"Content-Transfer-Encoding: {transfer}\n\n{body}").encode()
                self.compare(f"{transfer} {body!r}", part)
                self.compare(f"{transfer} {body!r} in a multipart",
                             b"Content-Type: multipart/mixed; boundary=z\n\n--z\n" + part +
                             b"\n--z--\n")

    def test_encoded_words(self):
        """Random Subject fields of B and Q words in four charsets, plain words, specials,
        folds and runs of white space. A decoded value that begins with white space loses
        it when the output is read again (a field's leading white space is not part of its
        value), so the comparison allows for that. Address fields are left to the
        mailboxes above: Python keeps a space between adjacent words of a display name,
        against RFC 2047, where the program drops it as in every other place."""
        rng = random.Random(1)
        codecs = {"utf-8": "utf-8", "iso-2022-jp": "iso2022_jp", "shift_jis": "shift_jis",
                  "euc-jp": "euc_jp"}
        texts = ["日本語", "テスト", "あいう", "会議", "資料", "。", "A", " ", "x y", "(", ")", '"']

        def b_word(charset, text):
            raw = base64.b64encode(text.encode(codecs[charset])).decode()
            return f"=?{charset}?{rng.choice('Bb')}?{raw}?="

        def q_word(charset, text):
            raw = "".join(chr(b) if chr(b).isalnum() and b < 128 else "_" if b == 32
                          else f"={b:02X}" for b in text.encode(codecs[charset]))
            return f"=?{charset}?{rng.choice('Qq')}?{raw}?="

        for _ in range(300):
            tokens = []
            for _ in range(rng.randint(1, 6)):
                if rng.random() < 0.6:
                    text = "".join(rng.choice(texts) for _ in range(rng.randint(1, 3)))
                    tokens.append(rng.choice([b_word, q_word])(rng.choice(list(codecs)), text))
                else:
                    tokens.append(rng.choice(["plain", "Re:", "[x]", "a,b", "=?", "?="]))
            value = "".join(t + rng.choice([" ", "\n ", "  ", "\t", "\n\t"]) for t in tokens)
            data = f"Subject: {value.strip()}\n\nbody\n".encode()
            run = run_yomel(data)
            self.assertEqual(run.returncode, 0)
            before = str(parse(data)["Subject"])
            after = str(parse(run.stdout)["Subject"])
            self.assertEqual(after, before.lstrip() if after != before else before, repr(value))

    def test_real_messages(self):
        folder = testdata_dir() / "mail"
        if not folder.is_dir():
            self.skipTest(f"no test data folder {folder}")
        files = sorted(p for p in folder.iterdir() if p.suffix in (".eml", ".txt")
                       and p.name != "SOURCES.txt")
        self.assertTrue(files)
        for path in files:
            self.compare(path.name, path.read_bytes())


if __name__ == "__main__":
    sys.exit(main())
