#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/<target>/ from the repository's samples and a
few hand-made fixtures. Run it again after changing the seeds below."""
import base64
import pathlib

here = pathlib.Path(__file__).resolve().parent
root = here.parent
samples = root / "samples"
corpus = here / "corpus"

# The order of the encoding names in fuzz_support.h.
names = ["UTF-8", "UTF-16BE", "UTF-16LE", "Shift_JIS", "Windows-31J", "EUC-JP", "ISO-2022-JP"]

utf8 = (samples / "japanese.utf8.txt").read_bytes()
texts = {
    "UTF-8": utf8,
    "UTF-16BE": utf8.decode("utf-8").encode("utf-16-be"),
    "UTF-16LE": b"\xff\xfe" + utf8.decode("utf-8").encode("utf-16-le"),
    "Shift_JIS": (samples / "japanese.sjis.txt").read_bytes(),
    "Windows-31J": (samples / "japanese.sjis.txt").read_bytes(),
    "EUC-JP": (samples / "japanese.eucjp.txt").read_bytes(),
    "ISO-2022-JP": (samples / "japanese.iso2022jp.txt").read_bytes(),
}


def write(target, name, data):
    d = corpus / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


# convert: every input with a few outputs and routes.
for i, name in enumerate(names):
    for o, route in ((0, 0x00), (2, 0x40), (3, 0x80), (5, 0xC0), (6, 0x00)):
        write("convert", f"{name}-to-{names[o]}-{route:02x}", bytes([i, o | route]) + texts[name])
# Edge pieces: truncated multi-byte sequences, escape sequences, surrogates.
edges = {
    "sjis-cut": (3, b"\x82\xa0\x82"),
    "euc-ss3": (5, b"\x8f\xa2\xaf\x8e\xb1\xa4"),
    "jis-escapes": (6, b"\x1b$B$\"\x1b(J\\\x1b$@0!\x1b(I1\x1b(B\x0e\x0f\x1b"),
    "utf8-long": (0, b"\xf0\x9f\x98\x80\xed\xa0\x80\xc0\x80\xf8\x88\x80\x80\x80"),
    "utf16-odd": (1, b"\xd8\x00\xdc\x00\x00"),
    "utf8-pairs": (0, "🎅A😀\n𠮷".encode() + b"\xf0\x9f\x98\xf0\x9f\x8e\x85\xe3\x81A\x80\xf4\x90"),
    "utf16le-pairs": (2, "🎅A😀".encode("utf-16-le") + b"\x00\xdc\x00\xd8\x00\xd8\x41\x00\x3d\xd8"),
}
for label, (i, data) in edges.items():
    write("convert", label, bytes([i, 6]) + data)
# Surrogate pairs also into the Unicode outputs, which pair them.
for label in ("utf8-pairs", "utf16le-pairs"):
    i, data = edges[label]
    for o in (0, 1):
        write("convert", f"{label}-to-{names[o]}", bytes([i, o]) + data)
# ISO-2022-JP in and out (the second byte indexes the names of fuzz_support.h: 16 is
# x-iso2022jp-19970715-ascii, 17 x-iso2022jp-cp932, 20 x-iso2022jp-unicode-0.9): the
# katakana mode between kanji, into UTF-8 and UTF-16BE; units whose code has no JIS
# pair (an IBM extension with its NEC-selected code, user-defined, half-width
# katakana, a three-byte EUC-JP code) into ISO-2022-JP.
katakana = b"\x1b$B0!\x1b(I1\x5f\x20\x60\x0a\xa4\x1b$B$\"\x1b(J\\\x1b(I\x0e2\x0f\x1b$@0!"
write("convert", "jis-katakana-to-UTF-8", bytes([6, 0]) + katakana)
write("convert", "jis-katakana-to-UTF-16BE", bytes([6, 1]) + katakana)
write("convert", "jis-katakana-to-jis", bytes([20, 17]) + katakana)
write("convert", "euc-jis-katakana-to-UTF-8", bytes([16, 0]) + katakana)
ibm = "＂ⅰⅠ∵\ue000\uff71\u02d8あ\n".encode("utf-8")
write("convert", "ibm-to-jis", bytes([0, 17]) + ibm)
write("convert", "ibm-to-euc-jis", bytes([0, 16]) + ibm)

# boundary: the convert seeds with the distance before the block edge, shortened.
for f in sorted((corpus / "convert").iterdir()):
    data = f.read_bytes()
    for before in (7, 200):
        write("boundary", f"{f.name}-{before}", data[:2] + bytes([before]) + data[2:300])

# automatic and xml: one byte for the output, then the document.
for name, data in texts.items():
    write("automatic", name, b"\x00" + data)
    write("automatic", name + "-bom", b"\x40" + (b"\xef\xbb\xbf" + data if name == "UTF-8" else data))
xml_decl = '<?xml version="1.0" encoding="{}"?>\n<doc>'
for name, data in texts.items():
    if name.startswith("UTF-16"):
        body = (xml_decl.format(name) + utf8.decode("utf-8")).encode(name.lower().replace("-", "_"))
        if name == "UTF-16LE":
            body = b"\xff\xfe" + body
    else:
        body = xml_decl.format(name).encode("ascii") + data
    write("xml", name, b"\x00" + body)
write("xml", "no-declaration", b"\x00<doc>\xe3\x81\x82</doc>")
write("xml", "single-quotes", b"\x80<?xml version='1.0' encoding='EUC-JP' ?><a/>")

# mail: headers with encoded words in every charset, bodies with Content-Type.
def word(charset, data):
    return f"=?{charset}?B?{base64.b64encode(data).decode()}?="

a = "あいう"
message = (
    f"Subject: {word('ISO-2022-JP', a.encode('iso-2022-jp'))} {word('UTF-8', a.encode())}\n"
    f"From: {word('Shift_JIS', a.encode('cp932'))}\n <x@example.jp>\n"
    f"To: {word('EUC-JP', a.encode('euc_jp'))}{word('UTF-16LE', a.encode('utf-16-le'))}\n"
    "Content-Type: text/plain; charset=iso-2022-jp\n\n"
).encode("ascii") + texts["ISO-2022-JP"] + b".\n"
second = (
    "Subject: second\r\nContent-Type: text/plain; charset=euc-jp\r\n\r\n"
).encode("ascii") + texts["EUC-JP"] + b"\r\n.\r\n"
inner = f"Subject: {word('UTF-8', a.encode())}\n\n".encode("ascii")
nested = f"Subject: {word('E-Mail', inner)}\n\n".encode("ascii")
write("mail", "two-messages", b"\x00" + message + second)
write("mail", "nested", b"\x00" + nested)
write("mail", "katakana-header",
      b"\x11Subject: \x1b(I1\x1b$B$\"\x1b(B " + word("ISO-2022-JP", b"\x1b(I12\x1b(B").encode("ascii")
      + b"\n\n\x1b(I3\n.\n")
write("mail", "broken-words", b"\x80Subject: =?UTF-8?B?QUJ?= =?X?B?QQ==?= =?UTF-8?Q?x?=\n\nbody\n")

# mime: an mbox with every part kind, words in B and Q, RFC 2231 and broken pieces.
def qword(charset, data):
    return f"=?{charset}?q?" + "".join(f"={b:02X}" for b in data) + "?="

parts = (
    "--b\nContent-Type: text/plain; charset=Shift_JIS\n\n").encode() + texts["Shift_JIS"][:300] + (
    "\n--b\nContent-Type: text/html; charset=\"utf-8\"\nContent-Transfer-Encoding: base64\n\n"
    + base64.encodebytes(utf8[:300]).decode() +
    "--b\nContent-Type: text/plain; charset=iso-2022-jp\nContent-Transfer-Encoding: quoted-printable\n\n"
    "=1B$B$\"$$=1B(B=\nabc=3D\n"
    "--b\nContent-Type: application/octet-stream\n"
    "Content-Disposition: attachment; filename*0*=UTF-8''%E3%81%82; filename*1=.bin\n\n"
    "\x00\xff\x82\n"
    "--b\nContent-Type: message/rfc822\n\nSubject: " + qword("EUC-JP", a.encode("euc_jp")) +
    "\n\ninner\n--b--\nepilogue\n").encode("latin-1")
mailbox = (
    "From a@example.jp Mon Mar  2 09:00:00 2026\n"
    f"Subject: {word('ISO-2022-JP', a.encode('iso-2022-jp'))}\n {qword('utf-8*ja', a.encode())}\n"
    f"From: {word('UTF-8', 'Yamada, Taro'.encode())} <t@example.jp>\n"
    "Content-Type: multipart/mixed; boundary=b\n\npreamble\n").encode() + parts + (
    "\nFrom b@example.jp Mon Mar  2 09:00:00 2026\r\nSubject: =?x?B?QQ?= \x82\xa0\r\n\r\n"
    ">From body\r\n\xa4\xa2\r\n").encode("latin-1")
write("mime", "mailbox", b"\x00" + mailbox)
write("mime", "mailbox-iso2022jp", b"\x06" + mailbox)
write("mime", "utf16-part", b"\x02" + b"Content-Type: text/plain; charset=utf-16\n\n\xff\xfeB0\n\x00")
# Mail whose meaning the mode must keep: decoded text with a boundary and a "From "
# line, a field with white space before its colon, an au pictogram (JIS row 0x75) and
# an EUC-JP byte at the edge of a 64 KiB piece.
write("mime", "decoded-boundary",
      b"\x00From a\nContent-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n"
      b"Content-Transfer-Encoding: quoted-printable\n\nx=0A--B--=0A=0AFrom b\n--B\n"
      b"Content-Type: application/octet-stream\n\nATT\n--B--\n")
write("mime", "space-before-colon",
      b"\x00Subject: =?UTF-8?B?44GC?=\nMessage-ID : <a@b>\nContent-Type: text/plain; charset=EUC-JP\n\n"
      b"\xa4\xa2\xa4\xa4\n")
write("mime", "au-pictogram",
      b"\x00Subject: =?iso-2022-jp?B?GyRCQmpMPhsoQngbJEJ1OhsoQg==?=\n"
      b"Content-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$Bu:\x1b(B\n")
write("mime", "piece-edge",
      b"\x00Content-Type: text/plain; charset=EUC-JP\n\n" + b"a" * 65535 + b"\x82\x30\x21\n")

# loader: definition files, one of them with an indirection to a second file.
write("loader", "shift-jis", b"Shift_JIS\n0x41 0x41\n0x8140 0x3000\n0x82A0 0x3042\n")
write("loader", "euc-jp-crlf", b"EUC-JP\r\n0xA4A2 0x3042\r\n0x8EB1 0xFF71\r\n0x8FA2AF 0x02D8\r\n")
write("loader", "indirection", b"ISO-2022-JP\nb\n#b\nShift_JIS\n0x82A0 0x3042\n0x41 0x41\n")
write("loader", "loop", b"ISO-2022-JP\nb\n#b\nISO-2022-JP\nt\n")
write("loader", "eof-byte", b"Shift_JIS\n0x41 0x41\n\x1agarbage\n")
write("loader", "long-line", b"EUC-JP\n0x41 0x41" + b" " * 300 + b"0x42 0x42\n")
with open(root / "definitions" / "x-sjis-cp932.txt", "rb") as f:
    write("loader", "cp932-head", f.read(4096).rsplit(b"\n", 1)[0] + b"\n")
