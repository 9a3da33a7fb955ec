"""yomel from Python: Japanese text (Shift_JIS, EUC-JP, ISO-2022-JP, UTF-8, UTF-16)
converted by libyomel through ctypes, and Python codecs over it.

    import yomel
    yomel.convert(data, "Shift_JIS", "UTF-8")   # bytes to bytes, as the program
    yomel.guess(data)                           # "Shift_JIS", ..., "unknown"
    data.decode("yomel-shift_jis")              # the codecs "yomel-NAME"

See docs/library.md (Python)."""

from ._native import (Converter, Error, Event, Stopped, convert, guess, set_definition_folder,
                      version)
from ._codec import DecodeError, search

import codecs as _codecs

_codecs.register(search)

__all__ = ["Converter", "DecodeError", "Error", "Event", "Stopped", "convert", "guess", "search",
           "set_definition_folder", "version"]
