#!/usr/bin/env python3
"""The MIME mode on generated mailboxes, read back by Python's mailbox and email.

    test_mime_mailboxes.py --yomel BUILD/yomel --source-dir REPO

Python's email package writes mailboxes of random structure (multipart/mixed and
alternative, message/rfc822, text parts in ISO-2022-JP, Shift_JIS, EUC-JP and UTF-8
in base64, quoted-printable or 7bit/8bit, attachments, mbox "From " lines), some of
them hostile: decoded text holding a line that is a boundary of the part or of an
enclosing multipart, lines starting "From ", a line of 200,000 kanji, a base64
paragraph of 280 KB, header fields written with white space before the colon.
`yomel MIME UTF-8` converts each one, and each test is one check over all of them:
the same messages (Python's mailbox), the same parts with the same content types,
each text part's decoded text as Python decodes the input part, and the output
unchanged when converted again. Failures name the mailboxes and what each holds.
"""

import base64
import binascii
import email.message
import email.policy
import email.feedparser
import mailbox
import random
import re
import sys
import tempfile
import unittest
from pathlib import Path

from mime_support import leaves, main, parse, run_yomel

# A field name followed by white space before its colon is a field in the obsolete
# syntax (RFC 5322 section 4.5), which Python's parser takes for the end of the
# header. The oracle reads it as the field it is.
OBSOLETE_HEADER = re.compile(r"^(From |[\041-\071\073-\176]+[ \t]*:|[\t ])")


class ObsoletePolicy(email.policy.EmailPolicy):
    def header_source_parse(self, sourcelines):
        name, value = super().header_source_parse(sourcelines)
        return name.rstrip(" \t"), value


OBSOLETE_POLICY = ObsoletePolicy()


def parse_obsolete(data):
    saved = email.feedparser.headerRE
    email.feedparser.headerRE = OBSOLETE_HEADER
    try:
        return parse(data, OBSOLETE_POLICY)
    finally:
        email.feedparser.headerRE = saved


def mbox_messages(data, with_from=False):
    """The messages Python's mailbox finds (it splits at every line starting "From "),
    with their "From " lines if asked."""
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "box"
        path.write_bytes(data)
        box = mailbox.mbox(path, create=False)
        try:
            if with_from:
                return [(box.get_message(key).get_from(), box.get_bytes(key))
                        for key in box.keys()]
            return [box.get_bytes(key) for key in box.keys()]
        finally:
            box.close()


CODECS = {"iso-2022-jp": "iso2022_jp", "shift_jis": "shift_jis", "euc-jp": "euc_jp",
          "utf-8": "utf-8"}
SENTENCES = ["日本語のメールです。", "会議の資料を添付します。", "よろしくお願いいたします。",
             "カタカナとひらがなと漢字。", "本日は晴天なり。", "Plain ASCII words too.",
             "東京都千代田区一番町", "見積書の件、承知しました。"]


def japanese_text(rng, lines):
    return "".join(" ".join(rng.choice(SENTENCES) for _ in range(rng.randint(1, 4))) + "\n"
                   for _ in range(lines))


def hostile_qp(data):
    """Quoted-printable of the bytes with every line break encoded (=0A), so that a
    decoded line that would end a part hides inside an encoded one; no encoded line
    starts "From " or "-"."""
    lines = binascii.b2a_qp(data, istext=False).decode("ascii").split("\n")
    fixed = []
    for line in lines:
        if line.startswith("From "):
            line = "=46" + line[1:]
        elif line.startswith("-"):
            line = "=2D" + line[1:]
        fixed.append(line)
    return "\n".join(fixed)


class Generator:
    """Random messages, their features noted for the failure messages."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.count = 0
        self.features = set()

    def boundary(self):
        self.count += 1
        return f"=_b{self.count}_{self.rng.randrange(10**6)}"

    def text_part(self, boundaries):
        rng = self.rng
        charset = rng.choice(list(CODECS))
        text = japanese_text(rng, rng.randint(1, 6))
        hostile = rng.random() < 0.2
        if hostile:
            kind = rng.choice(["boundary", "close", "from", "from-after-blank"])
            b = rng.choice(boundaries) if boundaries else None
            if kind == "boundary" and b:
                line = f"--{b}\n" + "Content-Type: text/plain\n\nforged part\n"
            elif kind == "close" and b:
                line = f"--{b}--\n\nFrom forged@example.com Sat Jan  1 00:00:00 2000\n" \
                       "Subject: forged\n\nforged message\n"
                kind = "close+from"
            elif kind == "from-after-blank":
                line = "\nFrom forged@example.com Sat Jan  1 00:00:00 2000\nSubject: forged\n\n"
            else:
                line = "From here on the text is mine.\n"
                kind = "from"
            text = text + line + japanese_text(rng, 1)
            self.features.add(f"decoded {kind} line")
        part = email.message.MIMEPart(policy=email.policy.default)
        data = text.encode(CODECS[charset])
        if hostile or rng.random() < 0.5:
            transfer = rng.choice(["base64", "quoted-printable"])
            if transfer == "base64":
                part.set_content(data, "text", "plain", cte="base64")
            else:
                part["Content-Type"] = "text/plain"
                part["Content-Transfer-Encoding"] = "quoted-printable"
                part.set_payload(hostile_qp(data))
            part.set_param("charset", charset)
        else:
            transfer = "7bit" if charset == "iso-2022-jp" else "8bit"
            if transfer == "8bit":
                part["Content-Type"] = f"text/plain; charset={charset}"
                part["Content-Transfer-Encoding"] = "8bit"
                part.set_payload(data.decode("ascii", "surrogateescape"))
            else:
                part.set_content(text, charset=charset, cte=transfer)
        self.features.add(f"{charset} {transfer}")
        return part

    def attachment(self):
        part = email.message.MIMEPart(policy=email.policy.default)
        kind = self.rng.choice([("application", "octet-stream"), ("image", "png")])
        part.set_content(self.rng.randbytes(self.rng.randint(10, 400)), *kind,
                         filename=self.rng.choice(["資料.pdf", "a.bin", "見積もり 2026年.xlsx"]))
        self.features.add("attachment")
        return part

    def entity(self, depth, boundaries):
        rng = self.rng
        choice = rng.random() if depth < 3 else 1.0
        if choice < 0.4:
            subtype = rng.choice(["mixed", "alternative"])
            b = self.boundary()
            part = email.message.MIMEPart(policy=email.policy.default)
            part["Content-Type"] = f'multipart/{subtype}; boundary="{b}"'
            part.set_payload([self.entity(depth + 1, boundaries + [b])
                              for _ in range(rng.randint(1, 3))])
            self.features.add(f"multipart/{subtype}")
            return part
        if choice < 0.5:
            part = email.message.MIMEPart(policy=email.policy.default)
            part["Content-Type"] = "message/rfc822"
            part.set_payload([self.message(depth + 1, boundaries)])
            self.features.add("message/rfc822")
            return part
        if choice < 0.65:
            return self.attachment()
        return self.text_part(boundaries)

    def message(self, depth, boundaries):
        body = self.entity(depth, boundaries)
        msg = email.message.EmailMessage(policy=email.policy.default)
        msg["Subject"] = self.rng.choice(["会議の件", "Re: 見積もり", "テスト"])
        msg["From"] = "山田 太郎 <taro@example.jp>"
        msg["To"] = "b@example.jp"
        for name, value in body.items():
            msg[name] = value
        msg.set_payload(body._payload)  # as it is: get_payload() would decode 8-bit text
        return msg

    def serialized(self, msg):
        data = msg.as_bytes(policy=email.policy.default.clone(max_line_length=None))
        if self.rng.random() < 0.2:  # a field with white space before its colon
            first = data.index(b"\n") + 1
            data = data[:first] + b"Message-ID : <obsolete@example.jp>\n" + data[first:]
            self.features.add("space before colon")
        return data

    def mailbox(self):
        """The mailbox and the features of each of its messages."""
        messages, features = [], []
        for _ in range(self.rng.randint(1, 4)):
            self.features = set()
            data = self.serialized(self.message(0, []))
            messages.append(data if data.endswith(b"\n") else data + b"\n")
            features.append(sorted(self.features))
        return features, b"".join(b"From sender@example.jp Thu Dec 18 00:00:00 2026\n" + m + b"\n"
                        for m in messages)


def long_line_mailboxes():
    """A line of 200,000 kanji in ISO-2022-JP and a base64 paragraph of 280 KB in it."""
    line = "亜" * 200_000 + "\n"
    jis = (b"From x@example.jp Thu Dec 18 00:00:00 2026\n"
           b"Content-Type: text/plain; charset=ISO-2022-JP\n\n" + line.encode("iso2022_jp") +
           b"\n")
    paragraph = "長い段落です。" * 20_000 + "\n"
    encoded = base64.encodebytes(paragraph.encode("iso2022_jp"))
    b64 = (b"From x@example.jp Thu Dec 18 00:00:00 2026\nContent-Type: text/plain; "
           b"charset=iso-2022-jp\nContent-Transfer-Encoding: base64\n\n" + encoded + b"\n")
    return [("a line of 200,000 kanji in ISO-2022-JP", jis),
            ("a base64 paragraph of 280 KB in ISO-2022-JP", b64)]


# The features that make a message hostile, as the failure messages name them.
HOSTILE = ("decoded", "space before colon")


def from_escaped(text):
    """The two mbox escapes of lines starting "From " (>From, and mboxrd's >>From)."""
    plain = re.sub(r"(?m)^From ", ">From ", text)
    rd = re.sub(r"(?m)^(>*From )", r">\1", text)
    return {plain, rd}


def boundary_escaped(text, boundaries):
    """Lines that begin with "--" and the boundary of a multipart around them come out
    with a ">" before them, so that decoded text can end no part."""
    if not boundaries:
        return text
    pattern = "|".join(re.escape("--" + b) for b in sorted(boundaries, key=len, reverse=True))
    return re.sub(r"(?m)^(?=" + pattern + ")", ">", text)


def boundaries_of(msg):
    return {b for part in msg.walk() if part.is_multipart() and (b := part.get_boundary())}


def content_types(msg):
    return [part.get_content_type() for part in msg.walk()]


class Case:
    def __init__(self, label, data, features=()):
        self.label, self.data, self.features = label, data, list(features)
        run = run_yomel(data)
        self.status, self.output, self.stderr = run.returncode, run.stdout, run.stderr


class Mailboxes(unittest.TestCase):
    cases = []

    @classmethod
    def setUpClass(cls):
        generator = Generator(23)
        cls.cases = []
        for number in range(120):
            features, data = generator.mailbox()
            hostile = sorted({f for m in features for f in m if f.startswith(HOSTILE)})
            cls.cases.append(Case(f"mailbox {number} ({', '.join(hostile) or 'plain'})", data,
                                  features))
        cls.cases += [Case(label, data) for label, data in long_line_mailboxes()]

    @staticmethod
    def where(case, number):
        features = case.features[number - 1] if number <= len(case.features) else []
        return f"{case.label} message {number} [{', '.join(features)}]"

    def report(self, failures, examined=None):
        if failures:
            self.fail(f"{len(failures)} of {examined or len(self.cases)} mailboxes:\n" +
                      "\n".join(f[:400] for f in failures[:40]))

    def test_generated_input_is_what_was_meant(self):
        """The oracle's own reading of its input: every generated message parses with
        its parts and without the defect of a header ended early."""
        for case in self.cases:
            for raw in mbox_messages(case.data):
                msg = parse_obsolete(raw)
                found = {type(d).__name__ for part in msg.walk() for d in part.defects}
                self.assertNotIn("MissingHeaderBodySeparatorDefect", found, case.label)
                self.assertNotIn("StartBoundaryNotFoundDefect", found, case.label)

    def test_same_messages(self):
        failures = []
        for case in self.cases:
            if case.status != 0:
                failures.append(f"{case.label}: status {case.status}: {case.stderr[:200]!r}")
                continue
            before, after = len(mbox_messages(case.data)), len(mbox_messages(case.output))
            if before != after:
                failures.append(f"{case.label}: {before} messages in, {after} out")
        self.report(failures)

    def paired_messages(self, case):
        """The input and output messages, where the output has the input's "From "
        lines (else test_same_messages fails and the messages cannot be paired)."""
        before = mbox_messages(case.data, with_from=True)
        after = mbox_messages(case.output, with_from=True)
        if [f for f, _ in before] != [f for f, _ in after]:
            return []
        return enumerate(zip([m for _, m in before], [m for _, m in after]), 1)

    def test_same_parts(self):
        failures = []
        for case in self.cases:
            for number, (raw_in, raw_out) in self.paired_messages(case):
                before = content_types(parse_obsolete(raw_in))
                after = content_types(parse_obsolete(raw_out))
                if before != after:
                    failures.append(f"{self.where(case, number)}: {before} became {after}")
                    break
        self.report(failures)

    def test_text_parts_decoded(self):
        """Each text part's text is what Python decodes from the input part; a line
        starting "From " may come out escaped as mbox escapes it, and one starting with
        "--" and a boundary of the message is written with a ">" before it."""
        failures = []
        for case in self.cases:
            for number, (raw_in, raw_out) in self.paired_messages(case):
                msg_in = parse_obsolete(raw_in)
                boundaries = boundaries_of(msg_in)
                parts_in, parts_out = leaves(msg_in), leaves(parse_obsolete(raw_out))
                if [p.get_content_type() for p in parts_in] != \
                        [p.get_content_type() for p in parts_out]:
                    continue  # test_same_parts says so
                for k, (p_in, p_out) in enumerate(zip(parts_in, parts_out), 1):
                    if p_in.get_content_maintype() != "text":
                        continue
                    want = boundary_escaped(p_in.get_content(), boundaries)
                    got = p_out.get_content()
                    if got != want and got not in from_escaped(want):
                        at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b),
                                  min(len(want), len(got)))
                        failures.append(f"{self.where(case, number)} part {k}: "
                                        f"character {at} of {len(want)} (in) and {len(got)} "
                                        f"(out): {want[at:at + 12]!r} became {got[at:at + 12]!r}")
        self.report(failures)

    def test_converted_again_unchanged(self):
        failures = []
        for case in self.cases:
            again = run_yomel(case.output)
            if again.returncode != 0 or again.stdout != case.output:
                at = next((i for i, (a, b) in enumerate(zip(case.output, again.stdout))
                           if a != b), min(len(case.output), len(again.stdout)))
                failures.append(f"{case.label}: differs from byte {at}: "
                                f"{case.output[at:at + 40]!r} became {again.stdout[at:at + 40]!r}")
        self.report(failures)

    def test_utf8_bom_output_keeps_messages(self):
        """With a mark before the first "From " line, the first message is lost."""
        failures = []
        for case in self.cases[:20]:
            run = run_yomel(case.data, "MIME", "UTF-8-BOM")
            before, after = len(mbox_messages(case.data)), len(mbox_messages(run.stdout))
            if before != after:
                failures.append(f"{case.label}: {before} messages in, {after} out, "
                                f"the output starts {run.stdout[:8]!r}")
        self.report(failures, 20)

    def test_no_noncharacter(self):
        """au phones' pictograms, JIS rows 0x75-0x7E in ISO-2022-JP, which no table
        maps through the JIS-to-Shift_JIS arithmetic: no U+FFFE comes out of them (and
        none out of the generated mailboxes)."""
        pictograms = (b"From x@example.jp Thu Dec 18 00:00:00 2026\n"
                      b"Subject: =?iso-2022-jp?B?GyRCQmpMPhsoQngbJEJ1OhsoQg==?=\n"
                      b"Content-Type: text/plain; charset=ISO-2022-JP\n\n"
                      b"\x1b$B$\"u:v!\x1b(B\n")
        cases = self.cases + [Case("au pictograms", pictograms)]
        failures = [case.label for case in cases if "\ufffe".encode() in case.output]
        self.report(failures, len(cases))


if __name__ == "__main__":
    sys.exit(main())
