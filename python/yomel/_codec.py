"""Python codecs over libyomel: "yomel-NAME" for every encoding NAME that the library
converts (yomel-shift_jis, yomel-euc-jp, yomel-iso-2022-jp, yomel-x-sjis-cp932, ...).
Text goes through UTF-16LE between Python's str and the converter, which keeps a
character cut by the end of a piece, and the shift state, between calls."""

import codecs

from . import _native
from ._native import ERROR_NAME, ERROR_NAMES, Converter, Error, Stopped

PREFIX = "yomel-"

class DecodeError(UnicodeDecodeError):
    """A fatal error of the library while decoding (such as an ISO-2022-JP pair that
    the table cannot convert), with the library's code, code_name and message."""

    def __init__(self, encoding, data, start, error):
        super().__init__(encoding, data, start, min(start + 1, len(data)), error.message)
        self.code = error.code
        self.code_name = ERROR_NAMES.get(error.code, "INTERNAL")
        self.message = error.message


def _swallow(converter, data):
    """Feeds the character that a stop came before (data) and returns the output without
    the "?" written for it (one for a character beyond U+FFFF too)."""
    out = []
    while True:
        try:
            out.append(converter.feed(data))
            return b"".join(out).rstrip(b"?")
        except Stopped as stop:
            out.append(stop.output)
            data = data[stop.read:]


class _Holder:
    """A codec object over a converter, opened at its first call."""

    _converter = None

    def reset(self):
        if self._converter is not None:
            self._converter.close()
        self._converter = None


def _codec(encoding, folder):
    """The codec classes of one encoding."""
    name = PREFIX + encoding

    class IncrementalDecoder(_Holder, codecs.IncrementalDecoder):
        # Decoding follows the program: a byte sequence that the table does not map is
        # U+FFFE, ill-formed UTF-8 or UTF-16 U+FFFD; errors= changes nothing here.
        def decode(self, input, final=False):
            if self._converter is None:
                self._converter = Converter(encoding, "UTF-16LE", folder=folder)
                self._mark = 2  # the output's byte-order mark, not text
                self._rest = b""
            converter = self._converter
            start = converter.offset
            try:
                out = converter.feed(input, final)
            except Error as error:
                self.reset()
                raise DecodeError(name, bytes(input), converter.offset - start, error) from None
            if self._mark:
                dropped = min(self._mark, len(out))
                out, self._mark = out[dropped:], self._mark - dropped
            if self._rest:
                out, self._rest = self._rest + out, b""
            if final:
                self.reset()
            elif len(out) % 2 or (out and 0xD8 <= out[-1] <= 0xDB):
                # Whole characters come out whole; this keeps a unit cut all the same.
                cut = len(out) - (len(out) % 2 or 2)
                out, self._rest = out[:cut], out[cut:]
            try:
                return out.decode("utf-16-le")
            except UnicodeDecodeError:  # an unpaired surrogate of UTF-16 input
                return out.decode("utf-16-le", "surrogatepass")

        # The converter's state cannot be saved: a TextIOWrapper's tell() and seek()
        # lose a character cut by a read and the ISO-2022-JP shift state.
        def setstate(self, state):
            self.reset()

    class IncrementalEncoder(_Holder, codecs.IncrementalEncoder):
        # errors="replace" writes what the program writes ("?" a character); any other
        # handler ("strict", "ignore", "xmlcharrefreplace", ...) is called for each
        # character that the output encoding lacks.
        def _open(self):
            self._converter = Converter("UTF-16LE", encoding, strict=self.errors != "replace",
                                        folder=folder)
            return self._converter

        def encode(self, input, final=False):
            converter = self._converter or self._open()
            pieces = []
            text, base = input, 0  # the rest of the input, and where it begins
            while True:
                data = text.encode("utf-16-le", "surrogatepass")
                try:
                    pieces.append(converter.feed(data, final))
                    break
                except Stopped as stop:
                    pieces.append(stop.output)
                    at = stop.read
                    index = base + len(data[:at].decode("utf-16-le", "surrogatepass"))
                    # The converter writes the character as "?" when it is given again:
                    # it is, alone, and the "?" dropped.
                    pair = (0xD8 <= data[at + 1] <= 0xDB and len(data) >= at + 4
                            and 0xDC <= data[at + 3] <= 0xDF)
                    pieces.append(_swallow(converter, data[at:at + (4 if pair else 2)]))
                    problem = UnicodeEncodeError(name, input, index, index + 1,
                                                 "the output encoding lacks the character")
                    replacement, resume = codecs.lookup_error(self.errors)(problem)
                    if resume < 0:
                        resume += len(input)
                    if isinstance(replacement, (bytes, bytearray)):
                        pieces.append(bytes(replacement))
                    elif replacement:
                        try:
                            pieces.append(converter.feed(
                                replacement.encode("utf-16-le", "surrogatepass")))
                        except Stopped:
                            raise problem from None
                    text, base = input[resume:], resume
            if final:
                self.reset()
            return b"".join(pieces)

    def encode(input, errors="strict"):
        return IncrementalEncoder(errors).encode(input, final=True), len(input)

    def decode(input, errors="strict"):
        return IncrementalDecoder(errors).decode(input, final=True), len(input)

    class StreamWriter(codecs.StreamWriter):
        # reset() writes what the output owes at its end (the final ESC ( B).
        def __init__(self, stream, errors="strict"):
            super().__init__(stream, errors)
            self._encoder = IncrementalEncoder(errors)

        def encode(self, input, errors="strict"):
            return self._encoder.encode(input), len(input)

        def reset(self):
            self.stream.write(self._encoder.encode("", final=True))

    class StreamReader(codecs.StreamReader):
        def __init__(self, stream, errors="strict"):
            super().__init__(stream, errors)
            self._decoder = IncrementalDecoder(errors)

        def decode(self, input, errors="strict"):
            return self._decoder.decode(input), len(input)

        def read(self, size=-1, chars=-1, firstline=False):
            # codecs.StreamReader.read, and at the end of the stream what the converter
            # still holds (a character cut by the end).
            if self.linebuffer:
                self.charbuffer = "".join(self.linebuffer)
                self.linebuffer = None
            if chars < 0:
                chars = size
            while chars < 0 or len(self.charbuffer) < chars:
                data = self.stream.read() if size < 0 else self.stream.read(size)
                if not data:
                    self.charbuffer += self._decoder.decode(b"", final=True)
                    break
                self.charbuffer += self._decoder.decode(data)
            if chars < 0:
                result, self.charbuffer = self.charbuffer, ""
            else:
                result, self.charbuffer = self.charbuffer[:chars], self.charbuffer[chars:]
            return result

        def reset(self):
            super().reset()
            self._decoder.reset()

    return codecs.CodecInfo(name=name, encode=encode, decode=decode,
                            incrementalencoder=IncrementalEncoder,
                            incrementaldecoder=IncrementalDecoder, streamreader=StreamReader,
                            streamwriter=StreamWriter)


def search(name):
    """The codec search function that the package registers: "yomel-NAME" is the
    encoding NAME as the library takes it. Python hands it on folded to lower case with
    "-" (and any other mark but ".") made "_": NAME is tried as it comes and with every
    "_" a "-" (shift_jis, x-sjis-cp932). Other names are not ours."""
    if not name.startswith(("yomel-", "yomel_")) or len(name) == len(PREFIX):
        return None
    given = name[len(PREFIX):]
    folder = _native.default_folder
    for encoding in dict.fromkeys((given, given.replace("_", "-"))):
        try:
            Converter(encoding, "UTF-8", folder=folder).close()
            Converter("UTF-8", encoding, folder=folder).close()
        except Error as error:
            if error.code == ERROR_NAME:
                continue
            raise
        return _codec(encoding, folder)
    return None
