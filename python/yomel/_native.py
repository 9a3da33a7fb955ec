"""The C interface of libyomel (include/yomel.h) through ctypes, and the loop that
drives one converter over Python bytes."""

import ctypes
import ctypes.util
import os
import sys
from collections import namedtuple

# yomel_status
INPUT_USED, OUTPUT_FULL, STOPPED, FAILED = 0, 1, 2, 3

# yomel_error, by value: the names an Error carries.
ERROR_NAMES = {0: "NONE", 1: "NAME", 2: "DEFINITION", 3: "UNREADABLE", 4: "INPUT", 5: "MEMORY",
               6: "ARGUMENT", 7: "INTERNAL"}
ERROR_NAME = 1

# yomel_event_kind, as the kind of an Event.
EVENT_KINDS = {1: "invalid-character", 2: "jis-x0208-1978", 3: "message"}


# Where definition files are found when no folder is named: $YOMEL_DEFINITION_FOLDER,
# else (None) the library's own default, the folder its package installs them in.
default_folder = os.environ.get("YOMEL_DEFINITION_FOLDER") or None


def set_definition_folder(folder):
    """The folder where converters and codecs find definition files from now on, when
    they name none (None: the library's default). Python keeps a codec once looked up."""
    global default_folder
    default_folder = None if folder is None else os.fspath(folder)


class Error(Exception):
    """A fatal error of the library: code (a YOMEL_ERROR_* value), code_name ("NAME",
    "DEFINITION", "UNREADABLE", "INPUT", "MEMORY", "ARGUMENT", "INTERNAL") and the
    library's message."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.code_name = ERROR_NAMES.get(code, "INTERNAL")
        self.message = message


class Stopped(Error):
    """The strict policy stopped before a character that the output encoding lacks:
    offset is its byte offset in the input, character its UTF-16 unit (or the character
    beyond U+FFFF whose pair it lacks)."""

    def __init__(self, offset, character):
        super().__init__(0, f"the output encoding lacks U+{character:04X} "
                            f"(input byte {offset})")
        self.code_name = "NONE"
        self.offset = offset
        self.character = character


# A warning of the conversion: kind "invalid-character" (the output lacks the UTF-16 unit
# character, or the character beyond U+FFFF of a pair, written as "?") or "jis-x0208-1978" (ISO-2022-JP input switches to the
# 1978 set; character 0); offset, the byte offset in the whole input.
# message: the text of a warning in words of an input mode ("message"), else None.
Event = namedtuple("Event", "kind character offset message", defaults=(None,))


class _Progress(ctypes.Structure):
    _fields_ = [("read", ctypes.c_size_t), ("written", ctypes.c_size_t),
                ("replaced", ctypes.c_size_t)]


class _Event(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("character", ctypes.c_uint32),
                ("offset", ctypes.c_uint64), ("message", ctypes.c_char_p)]


# The size of a converter's output buffer.
_OUTPUT_BUFFER = 1 << 18

_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.POINTER(_Event), ctypes.c_void_p)


def _candidates():
    """Where the library is looked for, in order: $YOMEL_LIBRARY, beside this package,
    the dynamic loader's search by soname, ctypes.util.find_library("yomel")."""
    named = os.environ.get("YOMEL_LIBRARY")
    if named:
        return [named]
    if sys.platform == "darwin":
        sonames = ["libyomel.0.dylib"]
    elif sys.platform == "win32":
        sonames = ["yomel.dll", "libyomel.dll"]
    else:
        sonames = ["libyomel.so.0"]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(here, name) for name in sonames
             if os.path.exists(os.path.join(here, name))]
    found += sonames
    found.append(ctypes.util.find_library("yomel"))
    return [name for name in found if name]


def _load():
    tried = []
    for name in _candidates():
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            tried.append(f"{name}: {error}")
    raise ImportError("yomel: libyomel is not found; set YOMEL_LIBRARY to its path "
                      "(tried " + "; ".join(tried) + ")")


lib = _load()


def _declare(name, result, *arguments):
    function = getattr(lib, name)
    function.restype = result
    function.argtypes = arguments
    return function


_p = ctypes.c_void_p
_declare("yomel_version", ctypes.c_char_p)
_declare("yomel_options_new", _p)
_declare("yomel_options_free", None, _p)
_declare("yomel_options_set_folder", ctypes.c_int, _p, ctypes.c_char_p)
_declare("yomel_options_add_definition", ctypes.c_int, _p, ctypes.c_char_p, ctypes.c_char_p,
         ctypes.c_size_t)
_declare("yomel_options_set_events", None, _p, _CALLBACK, _p)
_declare("yomel_options_set_strict", None, _p, ctypes.c_int)
_declare("yomel_open", _p, ctypes.c_char_p, ctypes.c_char_p, _p)
_declare("yomel_close", None, _p)
_declare("yomel_convert", ctypes.c_int, _p, _p, ctypes.c_size_t, _p, ctypes.c_size_t, ctypes.c_int,
         ctypes.POINTER(_Progress))
_declare("yomel_error_code", ctypes.c_int, _p)
_declare("yomel_message", ctypes.c_char_p, _p)
_declare("yomel_guess", ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int)


def _text(value):
    return value.encode("utf-8") if isinstance(value, str) else bytes(value)


class Converter:
    """One yomel converter from the encoding from_ to the encoding to (the names the
    program takes for a plain conversion). feed() converts a piece of the input and
    returns the bytes it gives; the piece marked last ends the input. A character cut by
    the end of a piece is kept in the converter until the next piece completes it.

    strict: stop with Stopped before a character that the output lacks (see feed).
    on_event(Event) is called for each warning. folder: where definition files are
    found (by default as set_definition_folder says); definitions: a mapping of name to
    definition-file text, found before any file. close() (or a with block) frees it."""

    def __init__(self, from_, to, *, strict=False, on_event=None, folder=None,
                 definitions=None):
        self.from_, self.to, self.strict = from_, to, strict
        self._on_event = on_event
        self._raised = None
        self._last_event = None
        self._callback = _CALLBACK(self._heard) if (on_event or strict) else None
        if folder is None:
            folder = default_folder
        options = lib.yomel_options_new()
        if not options:
            raise MemoryError("yomel: out of memory")
        try:
            if folder is not None:
                if lib.yomel_options_set_folder(options, _text(os.fspath(folder))):
                    raise MemoryError("yomel: out of memory")
            for name, text in (definitions or {}).items():
                data = _text(text)
                if lib.yomel_options_add_definition(options, _text(name), data, len(data)):
                    raise MemoryError("yomel: out of memory")
            if self._callback is not None:
                lib.yomel_options_set_events(options, self._callback, None)
            lib.yomel_options_set_strict(options, 1 if strict else 0)
            self._handle = lib.yomel_open(_text(from_), _text(to), options)
        finally:
            lib.yomel_options_free(options)
        if not self._handle:
            raise MemoryError("yomel: out of memory")
        code = lib.yomel_error_code(self._handle)
        if code:
            message = lib.yomel_message(self._handle).decode("utf-8", "replace")
            self.close()
            raise Error(code, message)
        self._progress = _Progress()
        self._out = None
        self.offset = 0  # input bytes taken so far

    def _heard(self, event, _user):
        event = event.contents
        text = event.message.decode("utf-8", "replace") if event.message is not None else None
        heard = Event(EVENT_KINDS.get(event.kind, str(event.kind)), event.character, event.offset,
                      text)
        self._last_event = heard
        if self._on_event is not None and self._raised is None:
            try:
                self._on_event(heard)
            except BaseException as error:  # raised again when the call returns
                self._raised = error

    def close(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            lib.yomel_close(handle)

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def feed(self, data, last=False):
        """Converts data (bytes-like) and returns the output it gives. Under the strict
        policy a stop raises Stopped after the output before the character: that output
        is in the exception's .output, and .read says how many bytes of data were taken;
        feeding the rest of data from there writes the character as "?" and goes on."""
        if self._handle is None:
            raise ValueError("yomel: the converter is closed")
        if not isinstance(data, bytes):
            data = bytes(data)
        size = len(data)
        base = ctypes.cast(data, ctypes.c_void_p).value or 0
        # The output comes through one buffer of the converter's, small enough to stay
        # in the cache: a fresh buffer as large as the output costs a page fault a page.
        out = self._out
        if out is None:
            out = self._out = ctypes.create_string_buffer(_OUTPUT_BUFFER)
        address = ctypes.addressof(out)
        progress = self._progress
        pieces = []
        read = 0
        while True:
            status = lib.yomel_convert(self._handle, base + read if size else None, size - read,
                                       address, _OUTPUT_BUFFER, 1 if last else 0,
                                       ctypes.byref(progress))
            read += progress.read
            if progress.written:
                pieces.append(ctypes.string_at(address, progress.written))
            if self._raised is not None:
                raised, self._raised = self._raised, None
                raise raised
            if status != OUTPUT_FULL:
                break
        self.offset += read
        output = pieces[0] if len(pieces) == 1 else b"".join(pieces)
        if status == FAILED:
            raise Error(lib.yomel_error_code(self._handle),
                        lib.yomel_message(self._handle).decode("utf-8", "replace"))
        if status == STOPPED:
            event = self._last_event
            stop = Stopped(self.offset, event.character if event else 0)
            stop.output = output
            stop.read = read
            raise stop
        return output


def convert(data, from_, to, *, strict=False, on_event=None, folder=None, definitions=None):
    """Converts data (bytes) from the encoding from_ to the encoding to and returns the
    bytes, as the program converts a file: yomel.convert(b"...", "Shift_JIS", "UTF-8").
    A fatal condition raises Error; strict=True raises Stopped at the first character
    that the output lacks (else it is written as "?"); on_event(Event) hears each
    warning."""
    with Converter(from_, to, strict=strict, on_event=on_event, folder=folder,
                   definitions=definitions) as converter:
        return converter.feed(data, last=True)


def guess(data, complete=True):
    """The encoding the AUTO detector reads data in, as the program's --guess names it:
    "ASCII", "UTF-8", "UTF-16BE", "UTF-16LE", "Shift_JIS", "EUC-JP", "ISO-2022-JP" or
    "unknown". complete=False: the end of data may cut a character."""
    if not isinstance(data, bytes):
        data = bytes(data)
    return lib.yomel_guess(data, len(data), 1 if complete else 0).decode("ascii")


def version():
    """The library's version, "MAJOR.MINOR"."""
    return lib.yomel_version().decode("ascii")
