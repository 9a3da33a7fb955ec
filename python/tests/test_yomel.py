"""The Python module against Python's own codecs (cp932, euc_jp, iso2022_jp, utf-8,
utf-16) on the sample texts and the Japanese test documents: whole and in pieces, the
detector, and the errors. Run through run_tests.py, which names the library."""

import codecs
import io
import os
import pathlib
import random
import subprocess

import pytest

import yomel

SOURCE = pathlib.Path(os.environ.get("YOMEL_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
SAMPLES = SOURCE / "samples"
TESTDATA = pathlib.Path(os.environ.get("YOMEL_TESTDATA_DIR", SOURCE.parent / "shared" / "testdata"))
XMLCONF = TESTDATA / "xmlconf-japanese"

# The encodings compared: yomel's name and Python's codec. yomel's UTF-16 output starts
# with its byte-order mark, as the program's does (MARKS).
MARKS = {"UTF-16LE": b"\xff\xfe"}
ENCODINGS = {
    "Shift_JIS": "cp932",
    "EUC-JP": "euc_jp",
    "ISO-2022-JP": "iso2022_jp",
    "UTF-8": "utf-8",
    "UTF-16LE": "utf-16-le",
}
SAMPLE_TEXTS = [
    ("japanese.sjis.txt", "Shift_JIS"),
    ("japanese.eucjp.txt", "EUC-JP"),
    ("japanese.iso2022jp.txt", "ISO-2022-JP"),
    ("japanese.utf8.txt", "UTF-8"),
    ("prices.utf8.txt", "UTF-8"),
]
DOCUMENTS = [
    ("pr-xml-shift_jis.xml", "Shift_JIS", "cp932"),
    ("pr-xml-euc-jp.xml", "EUC-JP", "euc_jp"),
    ("pr-xml-iso-2022-jp.xml", "ISO-2022-JP", "iso2022_jp"),
    ("pr-xml-little-endian.xml", "UTF-16", "utf-16"),
    ("japanese.xml", "UTF-8", "utf-8"),
]


def sample(name):
    return (SAMPLES / name).read_bytes()


def document(name):
    path = XMLCONF / name
    if not path.exists():
        pytest.skip(f"{path} is absent (the shared test documents)")
    return path.read_bytes()


def decode_in_pieces(data, codec, cuts):
    decoder = codecs.getincrementaldecoder(codec)()
    pieces, start = [], 0
    for cut in cuts:
        pieces.append(decoder.decode(data[start:cut]))
        start = cut
    pieces.append(decoder.decode(data[start:], final=True))
    return "".join(pieces)


def encode_in_pieces(text, codec, cuts, errors="strict"):
    encoder = codecs.getincrementalencoder(codec)(errors)
    pieces, start = [], 0
    for cut in cuts:
        pieces.append(encoder.encode(text[start:cut]))
        start = cut
    pieces.append(encoder.encode(text[start:], final=True))
    return b"".join(pieces)


# --- Whole texts against Python's codecs -------------------------------------------


@pytest.mark.parametrize("name,encoding", SAMPLE_TEXTS)
def test_samples_decode_and_encode_as_python(name, encoding):
    data = sample(name)
    text = data.decode(ENCODINGS[encoding])
    assert data.decode("yomel-" + encoding) == text
    for target, python in ENCODINGS.items():
        try:
            expected = MARKS.get(target, b"") + text.encode(python)
        except UnicodeEncodeError:
            continue  # a character that Python's codec lacks (YEN SIGN in cp932)
        assert text.encode("yomel-" + target) == expected, target
        assert yomel.convert(data, encoding, target) == expected, target


@pytest.mark.parametrize("name,encoding,python", DOCUMENTS)
def test_documents_decode_and_encode_as_python(name, encoding, python):
    data = document(name)
    text = data.decode(python)
    assert data.decode("yomel-" + encoding) == text
    for target, other in ENCODINGS.items():
        try:
            expected = MARKS.get(target, b"") + text.encode(other)
        except UnicodeEncodeError:
            continue  # a character that Python's codec lacks
        assert text.encode("yomel-" + target) == expected, target


def test_utf16_output_is_big_endian_with_its_mark():
    text = sample("japanese.utf8.txt").decode("utf-8")
    assert text.encode("yomel-utf-16") == b"\xfe\xff" + text.encode("utf-16-be")
    assert (b"\xff\xfe" + text.encode("utf-16-le")).decode("yomel-utf-16") == text
    assert text.encode("utf-16-be").decode("yomel-utf-16") == text  # no mark: big-endian


# Where the program's tables read otherwise than Python's codecs, the bytes decode as the
# program decodes them.
@pytest.mark.parametrize("encoding,data,expected,python", [
    # ESC ( J in CP50221 reads 0x5C and 0x7E as ASCII; iso2022_jp as YEN SIGN and OVERLINE.
    ("ISO-2022-JP", b"\x1b(J\\~\x1b(B", "\\~", "¥‾"),
    # A byte sequence the table does not map is U+FFFE, not an error.
    ("Shift_JIS", b"A\xff\x82\xa0", "A\ufffe\u3042", None),
    # A character cut by the end of the input is dropped.
    ("EUC-JP", b"\xa4\xa2\xa4", "\u3042", None),
    # Ill-formed UTF-8 is U+FFFD, each maximal part.
    ("UTF-8", b"A\xe3\x81B", "A\ufffdB", "A\ufffdB"),
    # A leading byte-order mark is dropped (as utf-8-sig does).
    ("UTF-8", b"\xef\xbb\xbfA", "A", "\ufeffA"),
])
def test_the_program_s_readings(encoding, data, expected, python):
    assert data.decode("yomel-" + encoding) == expected
    if python is not None:
        assert data.decode(ENCODINGS[encoding], "replace") == python


def test_sample_in_a_definition_file_s_table():
    # The JIS X 0221 table reads ESC ( J as Python does.
    text = sample("prices.utf8.txt").decode("utf-8")
    data = sample("prices.iso2022jp.txt")
    assert data.decode("yomel-x-iso2022jp-jisx0221-1995") == text == data.decode("iso2022_jp")
    assert text.encode("yomel-x-iso2022jp-jisx0221-1995") == text.encode("iso2022_jp")


# --- In pieces ----------------------------------------------------------------------


@pytest.mark.parametrize("name,encoding", SAMPLE_TEXTS)
def test_every_split_decodes_as_one_piece(name, encoding):
    data = sample(name)
    codec = "yomel-" + encoding
    whole = data.decode(codec)
    for cut in range(len(data) + 1):
        assert decode_in_pieces(data, codec, [cut]) == whole, cut
    assert decode_in_pieces(data, codec, range(1, len(data))) == whole


@pytest.mark.parametrize("encoding", ENCODINGS)
def test_every_split_encodes_as_one_piece(encoding):
    text = sample("japanese.utf8.txt").decode("utf-8") + "😀 and ASCII at the end"
    codec = "yomel-" + encoding
    whole = text.encode(codec, "replace")
    if encoding.startswith("UTF"):
        assert whole == MARKS.get(encoding, b"") + text.encode(ENCODINGS[encoding])
    for cut in range(len(text) + 1):
        assert encode_in_pieces(text, codec, [cut], "replace") == whole, cut
    assert encode_in_pieces(text, codec, range(1, len(text)), "replace") == whole


@pytest.mark.parametrize("name,encoding,python", DOCUMENTS)
def test_documents_in_random_pieces(name, encoding, python):
    data = document(name)
    codec = "yomel-" + encoding
    text = data.decode(python)
    chance = random.Random(name)
    cuts = sorted(chance.sample(range(1, len(data)), 2000))
    assert decode_in_pieces(data, codec, cuts) == text
    cuts = sorted(chance.sample(range(1, len(text)), 2000))
    assert encode_in_pieces(text, "yomel-" + encoding, cuts) == text.encode(codec)


def test_converter_keeps_a_cut_character():
    converter = yomel.Converter("Shift_JIS", "UTF-8")
    assert converter.feed(b"A\x82") == b"A"
    assert converter.feed(b"\xa0B", last=True) == "あB".encode()


def test_iso2022jp_output_ends_in_ascii_once_at_the_end():
    encoder = codecs.getincrementalencoder("yomel-iso-2022-jp")()
    assert encoder.encode("あ") == b"\x1b$B$\""
    assert encoder.encode("い") == b"$$"
    assert encoder.encode("", final=True) == b"\x1b(B"
    assert encoder.encode("あ", final=True) == b"\x1b$B$\"\x1b(B"  # a new text


def test_stream_reader_and_writer():
    data = sample("japanese.iso2022jp.txt")
    text = data.decode("iso2022_jp")
    reader = codecs.getreader("yomel-iso-2022-jp")(io.BytesIO(data))
    assert reader.readline() == text.splitlines(keepends=True)[0]
    assert reader.read() == "".join(text.splitlines(keepends=True)[1:])
    # A character cut by the end of the stream is read as one cut by the end of a file.
    cut = io.BytesIO("あ".encode("cp932")[:1])
    assert codecs.getreader("yomel-shift_jis")(cut).read() == b"\x82".decode("yomel-shift_jis")
    out = io.BytesIO()
    writer = codecs.getwriter("yomel-iso-2022-jp")(out)
    for line in text.splitlines(keepends=True):
        writer.write(line)
    writer.reset()
    assert out.getvalue() == text.encode("iso2022_jp")


def test_text_files(tmp_path):
    path = tmp_path / "text"
    path.write_bytes(sample("japanese.sjis.txt"))
    with open(path, encoding="yomel-shift_jis") as file:
        assert file.read() == sample("japanese.utf8.txt").decode("utf-8")
    # A text file in ISO-2022-JP is written as with Python's codec, which is not told
    # the end either: no final ESC ( B.
    written = {}
    for codec in ("iso2022_jp", "yomel-iso-2022-jp"):
        with open(path, "w", encoding=codec) as file:
            for line in sample("japanese.iso2022jp.txt").decode("iso2022_jp").splitlines(True):
                file.write(line)
        written[codec] = path.read_bytes()
    assert written["yomel-iso-2022-jp"] == written["iso2022_jp"]


# --- Names --------------------------------------------------------------------------


@pytest.mark.parametrize("name,canonical", [
    ("yomel-Shift_JIS", "yomel-shift_jis"),
    ("yomel-x-sjis-cp932", "yomel-x-sjis-cp932"),
    ("yomel-eucJP-ms", "yomel-eucjp-ms"),
    ("yomel-ISO-2022-JP", "yomel-iso-2022-jp"),
    ("yomel-utf-16le", "yomel-utf-16le"),
])
def test_codec_names(name, canonical):
    assert codecs.lookup(name).name == canonical


@pytest.mark.parametrize("name", ["yomel-nope", "yomel-", "yomel-AUTO", "yomel-MIME",
                                  "shift_jis-yomel"])
def test_names_that_are_no_codec(name):
    with pytest.raises(LookupError):
        codecs.lookup(name)


# --- The detector -------------------------------------------------------------------


@pytest.mark.parametrize("data,expected", [
    (sample("japanese.sjis.txt"), "Shift_JIS"),
    (sample("japanese.eucjp.txt"), "EUC-JP"),
    (sample("japanese.iso2022jp.txt"), "ISO-2022-JP"),
    (sample("japanese.utf8.txt"), "UTF-8"),
    (sample("japanese.utf8.txt").decode("utf-8").encode("utf-16-le"), "UTF-16LE"),
    (b"\xfe\xff" + sample("japanese.utf8.txt").decode("utf-8").encode("utf-16-be"), "UTF-16BE"),
    (b"plain ASCII", "ASCII"),
    (b"", "ASCII"),
    (bytes(range(0x80, 0x100)) * 4, "unknown"),
])
def test_guess(data, expected):
    assert yomel.guess(data) == expected


def test_guess_as_the_program():
    program = os.environ.get("YOMEL_BINARY")
    if not program:
        pytest.skip("no program named (YOMEL_BINARY)")
    for path in sorted(SAMPLES.iterdir()):
        answer = subprocess.run([program, "--guess", str(path)], capture_output=True, text=True)
        assert yomel.guess(path.read_bytes()) == answer.stdout.strip(), path.name


def test_guess_of_a_piece_cut_in_a_character():
    data = sample("japanese.sjis.txt")
    cut = next(n for n in range(100, 120) if yomel.guess(data[:n]) == "unknown")
    assert yomel.guess(data[:cut], complete=False) == "Shift_JIS"


# --- Errors and events --------------------------------------------------------------


def test_unknown_name_is_an_error_with_the_library_s_code():
    with pytest.raises(yomel.Error) as caught:
        yomel.convert(b"A", "no-such-encoding", "UTF-8")
    assert (caught.value.code, caught.value.code_name) == (1, "NAME")
    assert "no-such-encoding" in caught.value.message


def test_input_modes_convert_as_the_program_does():
    assert yomel.convert(b"\x82\xa0", "AUTO", "UTF-8") == "\u3042".encode()
    heard = []
    out = yomel.convert(b"A", "MIME", "UTF-8", on_event=heard.append)
    assert [event.message for event in heard] == [
        "Warning: message 1: a header line that is not a field is kept in the header: A"]
    assert out.startswith(b"Content-Type: text/plain; charset=UTF-8\n") and out.endswith(b"\nA")


def test_unreadable_definition_folder(tmp_path):
    with pytest.raises(yomel.Error) as caught:
        yomel.convert(b"A", "Shift_JIS", "UTF-8", folder=tmp_path)
    assert caught.value.code_name == "NAME" and str(tmp_path) in caught.value.message


def test_an_edited_copy_of_a_shipped_file_takes_effect(tmp_path):
    # The library reads a shipped file from the image it carries only when the bytes are
    # the shipped ones: an exact copy converts as shipped, an edited one as edited.
    shipped = (SOURCE / "definitions" / "x-sjis-cp932.txt").read_bytes()
    edited = shipped.replace(b"\n0x82A0 0x3042\n", b"\n0x82A0 0x3044\n")
    assert edited != shipped
    for name, text, read, written in [("copy", shipped, "あい", b"\x82\xa2"),
                                      ("edited", edited, "いい", b"\x82\xa0")]:
        folder = tmp_path / name
        folder.mkdir()
        (folder / "x-sjis-cp932.txt").write_bytes(text)
        assert yomel.convert(b"\x82\xa0\x82\xa2", "x-sjis-cp932", "UTF-8",
                             folder=folder) == read.encode(), name
        assert yomel.convert("い".encode(), "UTF-8", "x-sjis-cp932", folder=folder) == written, name


def test_definition_in_memory():
    tiny = {"x-sjis-tiny": "Shift_JIS\n0x41 0x0041\n0x82A0 0x3042\n"}
    assert yomel.convert(b"A\x82\xa0", "x-sjis-tiny", "UTF-8", definitions=tiny) == "Aあ".encode()
    with pytest.raises(yomel.Error) as caught:
        yomel.convert(b"A", "x-sjis-bad", "UTF-8", definitions={"x-sjis-bad": "Shift_JIS\n0xZZ\n"})
    assert caught.value.code_name == "DEFINITION"


def test_events_and_the_strict_policy():
    data = "aé😀あ".encode()
    heard = []
    assert yomel.convert(data, "UTF-8", "Shift_JIS", on_event=heard.append) == b"a??\x82\xa0"
    assert heard == [yomel.Event("invalid-character", 0xE9, 1),
                     yomel.Event("invalid-character", 0x1F600, 3)]
    with pytest.raises(yomel.Stopped) as caught:
        yomel.convert(data, "UTF-8", "Shift_JIS", strict=True)
    assert (caught.value.offset, caught.value.character, caught.value.output) == (1, 0xE9, b"a")
    heard = []
    yomel.convert(b"\x1b$@0!\x1b(B", "ISO-2022-JP", "UTF-8", on_event=heard.append)
    assert heard == [yomel.Event("jis-x0208-1978", 0, 3)]


def test_an_exception_in_the_event_callback_reaches_the_caller():
    def refuse(event):
        raise KeyError(event.character)

    with pytest.raises(KeyError):
        yomel.convert("é".encode(), "UTF-8", "Shift_JIS", on_event=refuse)


@pytest.mark.parametrize("errors", ["strict", "ignore", "xmlcharrefreplace", "backslashreplace",
                                    "namereplace"])
def test_encode_errors_as_python(errors):
    text = "aé😀bあ€c"
    for codec in ("cp932", "euc_jp", "iso2022_jp"):
        mine = {"cp932": "yomel-shift_jis", "euc_jp": "yomel-euc-jp",
                "iso2022_jp": "yomel-iso-2022-jp"}[codec]
        try:
            expected = text.encode(codec, errors)
        except UnicodeEncodeError as error:
            with pytest.raises(UnicodeEncodeError) as caught:
                text.encode(mine, errors)
            assert (caught.value.start, caught.value.end, caught.value.object) == (
                error.start, error.end, error.object)
            continue
        got = text.encode(mine, errors)
        if codec == "iso2022_jp":
            # Python's leaves the kanji mode open across a dropped character.
            assert got.decode("iso2022_jp") == expected.decode("iso2022_jp")
        else:
            assert got == expected


def test_strict_error_positions_in_pieces():
    encoder = codecs.getincrementalencoder("yomel-shift_jis")()
    encoder.encode("あい")
    with pytest.raises(UnicodeEncodeError) as caught:
        encoder.encode("う😀x€é")
    assert (caught.value.start, caught.value.end) == (1, 2)
    with pytest.raises(UnicodeEncodeError) as caught:
        "😀😀aé".encode("yomel-shift_jis")
    assert (caught.value.start, caught.value.end) == (0, 1)


def test_replace_writes_the_program_s_replacement():
    # One "?" a character, as the program writes, one for a character beyond U+FFFF too.
    assert "aé😀b".encode("yomel-shift_jis", "replace") == b"a??b"
    assert "é".encode("yomel-iso-2022-jp", "replace") == b"?"


def test_fatal_input_while_decoding():
    with pytest.raises(yomel.DecodeError) as caught:
        b"A\x1b$B\x7f!0!".decode("yomel-iso-2022-jp")
    assert isinstance(caught.value, UnicodeDecodeError)
    assert caught.value.code_name == "INPUT" and caught.value.message
