#!/usr/bin/env python3
"""Writes the definition files of the Japanese mobile carriers' pictograms.

    tools/gen_carrier_definitions.py [--emoji-sources FILE] [--au-mail-jis FILE] [REPOSITORY_DIR]

Reads, from REPOSITORY_DIR (the repository this script lies in by default):

  definitions/x-sjis-cp932.txt   the CP932 table that every carrier table starts from;

and from outside it:

  EmojiSources.txt   the Unicode Character Database's table of the carriers'
                     Shift_JIS codes of the standard emoji (Debian package
                     unicode-data: /usr/share/unicode/EmojiSources.txt);
  au-sjis-to-mail-jis.tsv
                     the JIS codes that au (KDDI) phones give their pictograms in
                     ISO-2022-JP mail, paired with their Shift_JIS codes: the table
                     AU_SJIS_TO_EMAIL_JIS of jpmobile (MIT licence), as data
                     (default ../shared/data/carrier-emoji/ beside the repository).

and writes into REPOSITORY_DIR/definitions:

  x-sjis-docomo, x-sjis-kddi, x-sjis-softbank
      CP932 with the carrier's pictogram codes read as the emoji that
      EmojiSources.txt gives them, and each emoji written back as that code.
  x-sjis-kddi-jis-base
      the base table of x-iso2022jp-kddi: CP932 with au's pictograms at the
      Shift_JIS codes that the ISO-2022-JP arithmetic gives au's mail JIS codes
      (rows 0x75-0x7B: 0xEB40-0xEE9E).  It is not au's Shift_JIS.
  x-iso2022jp-kddi
      ISO-2022-JP over that base: au's ISO-2022-JP mail.

The choices made where the sources leave one:

  * A pictogram code replaces whatever CP932 had at that code.  DoCoMo's and
    au's codes lie in the user-defined area (CP932 reads it as private-use
    characters, which then have no code); SoftBank's 0xFB41-0xFBD7 are IBM
    extension kanji, which are then written with their NEC-selected codes
    (rows 89-92, 0xED40-0xEEFC), the other code CP932 reads them from.  In
    x-sjis-kddi-jis-base the NEC-selected kanji of JIS rows 0x79-0x7B give way
    to au's pictograms in the same way, and still have their IBM code.
  * Every CP932 line comes before the pictograms, so that a character CP932
    has keeps its CP932 code when written; the loader keeps the first line
    naming a character.  No emoji of EmojiSources.txt 15.0 is in CP932.
  * A code that EmojiSources.txt lists with several emoji reads as the first
    of them; an emoji listed with several codes of one carrier is written as
    the first of those codes (the loader keeps the last line naming a code
    and the first naming a character, so the lines are written to give that).
    Version 15.0 has neither case: each carrier's mapping is one to one.
  * A code read as a sequence (the keycaps, a digit or '#' with U+20E3, and
    the flags, two regional indicators) decodes to the whole sequence, and the
    sequence is written back as the code, as EmojiSources.txt pairs them.

Running the script twice gives byte-identical files.
"""

import argparse
import os
import sys

CARRIERS = (("docomo", 1), ("kddi", 2), ("softbank", 3))
DEFAULT_EMOJI_SOURCES = "/usr/share/unicode/EmojiSources.txt"
AU_BASE = "x-sjis-kddi-jis-base"


def read_cp932(path):
    """The mapping lines of x-sjis-cp932 as (code, line), in the file's order."""
    with open(path, encoding="ascii", newline="") as handle:
        lines = handle.read().split("\n")
    if lines[0] != "Shift_JIS" or lines[-1] != "":
        sys.exit("%s: not a Shift_JIS definition file written by gen-definitions" % path)
    return [(int(line.split()[0], 16), line) for line in lines[1:-1]]


def read_emoji_sources(path):
    """Each carrier's (code, emoji) pairs in the file's order; an emoji is a tuple of
    code points, several for a sequence."""
    pairs = {name: [] for name, _ in CARRIERS}
    version = None
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.strip()
            if line.startswith("# EmojiSources-") and version is None:
                version = line[2:]
            if not line or line.startswith("#"):
                continue
            fields = line.split(";")
            emoji = tuple(int(point, 16) for point in fields[0].split())
            for name, column in CARRIERS:
                if fields[column]:
                    pairs[name].append((int(fields[column], 16), emoji))
    return pairs, version or "EmojiSources.txt"


def read_au_mail_jis(path):
    """au's Shift_JIS code of each JIS code of its ISO-2022-JP mail."""
    jis_to_sjis = {}
    with open(path, encoding="ascii") as handle:
        for line in handle:
            if line.startswith("#") or not line.strip():
                continue
            sjis, jis = (int(field, 16) for field in line.split())
            jis_to_sjis.setdefault(jis, sjis)
    return jis_to_sjis


def jis_to_shift_jis(pair):
    """The Shift_JIS code that the ISO-2022-JP arithmetic gives a JIS pair."""
    row, cell = (pair >> 8) - 0x20, (pair & 0xFF) - 0x20
    lead = (row - 1) // 2 + (0x81 if row <= 62 else 0xC1)
    trail = (cell + (0x3F if cell <= 63 else 0x40)) if row % 2 else cell + 0x9E
    return lead << 8 | trail


def value_text(emoji):
    """A mapping line's value: the code point, or the points of a sequence joined by '+'."""
    return "+".join("0x%04X" % point for point in emoji)


def one_way(pairs):
    """The pairs as the loader should end up with them: each code read as its first
    emoji, each emoji written as its first code. In code order, after the lines that
    settle how an emoji is written where its code's own line would not (several codes
    read as it, or its first code reads as another)."""
    reads = {}
    writes = {}
    readers = {}
    for code, emoji in pairs:
        reads.setdefault(code, emoji)
        writes.setdefault(emoji, code)
    for code, emoji in reads.items():
        readers[emoji] = readers.get(emoji, 0) + 1
    lines = sorted((code, emoji) for emoji, code in writes.items()
                   if readers.get(emoji, 0) > 1 or reads[code] != emoji)
    lines += sorted(reads.items())
    return lines, reads


def table_text(cp932, pairs, comment):
    lines, reads = one_way(pairs)
    out = ["Shift_JIS"]
    first = True
    for code, line in cp932:
        if code in reads:
            continue
        if first:  # the sources, as a comment after the first pair
            line += "\t" + comment
            first = False
        out.append(line)
    for code, emoji in lines:
        out.append("0x%04X %s" % (code, value_text(emoji)))
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("repository", nargs="?", default=os.path.dirname(here))
    parser.add_argument("--emoji-sources", default=DEFAULT_EMOJI_SOURCES)
    parser.add_argument("--au-mail-jis", default=None)
    options = parser.parse_args()
    repository = os.path.abspath(options.repository)
    au_mail_jis = options.au_mail_jis or os.path.join(
        os.path.dirname(repository), "shared", "data", "carrier-emoji", "au-sjis-to-mail-jis.tsv")

    cp932 = read_cp932(os.path.join(repository, "definitions", "x-sjis-cp932.txt"))
    pairs, version = read_emoji_sources(options.emoji_sources)
    written = {}
    for name, _ in CARRIERS:
        comment = ("generated by tools/gen_carrier_definitions.py: x-sjis-cp932 with the %s "
                   "pictograms of Unicode's %s" % (name, version))
        written["x-sjis-" + name] = table_text(cp932, pairs[name], comment)

    # au's mail: each JIS code to its Shift_JIS code, that code to its emoji, the
    # emoji placed at the code that the JIS arithmetic gives the JIS code.
    kddi = dict(one_way(pairs["kddi"])[1])
    mail_pairs = []
    for jis, sjis in sorted(read_au_mail_jis(au_mail_jis).items()):
        if sjis in kddi:
            mail_pairs.append((jis_to_shift_jis(jis), kddi[sjis]))
    comment = ("generated by tools/gen_carrier_definitions.py: x-sjis-cp932 with the kddi "
               "pictograms of Unicode's %s at the codes of au's ISO-2022-JP mail "
               "(jpmobile's AU_SJIS_TO_EMAIL_JIS); the base of x-iso2022jp-kddi" % version)
    written[AU_BASE] = table_text(cp932, mail_pairs, comment)
    written["x-iso2022jp-kddi"] = "ISO-2022-JP\n%s\n" % AU_BASE

    for name, text in sorted(written.items()):
        with open(os.path.join(repository, "definitions", name + ".txt"), "w", encoding="ascii",
                  newline="") as handle:
            handle.write(text)


if __name__ == "__main__":
    main()
