"""Automation strings (BSTR): UTF-16 with a length, made and freed only by the runtime.

A file name that is not UTF-8 reaches Python with lone surrogates U+DC80 to U+DCFF for its
stray bytes (as os.fsdecode gives it), and the service maps those back to the bytes, so text
crosses in both directions with surrogates passed through unchanged."""

import codecs
import ctypes

from . import _runtime


def encode(text):
    return text.encode("utf-16-le", "surrogatepass")


def decode(data):
    return data.decode("utf-16-le", "surrogatepass")


def make_bstr(text):
    data = encode(text)
    bstr = _runtime.com().SysAllocStringLen(data, len(data) // 2)
    if not bstr:
        raise MemoryError("the runtime cannot allocate a string")
    return bstr


def read_bstr(bstr):
    """The text of a BSTR that the caller keeps (a null BSTR is the empty text)."""
    if not bstr:
        return ""
    # The byte length sits in the four bytes before the text.
    return decode_at(bstr)


_uint32_at = ctypes.c_uint32.from_address
_utf16_decode = codecs.utf_16_le_decode
_string_at = ctypes.string_at


_VIEW_FROM = 1 << 16  # bytes: a longer text is decoded through a view, not a copy


def decode_at(bstr):
    """The text of a non-null BSTR the caller keeps, decoded once from its bytes: a short one
    from a copy (quicker to make than a view), a long one in place through a view."""
    size = _uint32_at(bstr - 4).value
    if size < _VIEW_FROM:
        return _utf16_decode(_string_at(bstr, size), "surrogatepass")[0]
    return _utf16_decode(memoryview((ctypes.c_char * size).from_address(bstr)),
                         "surrogatepass")[0]


def take_bstr(bstr):
    """The text of a BSTR, which is freed."""
    if not bstr:
        return ""
    try:
        return read_bstr(bstr)
    finally:
        _runtime.com().SysFreeString(bstr)


def read_olestr(pointer):
    """A NUL-terminated UTF-16 text the caller keeps."""
    if not pointer:
        return ""
    units = ctypes.cast(pointer, ctypes.POINTER(ctypes.c_uint16))
    length = 0
    while units[length]:
        length += 1
    return decode(ctypes.string_at(pointer, 2 * length))


def olestr(text):
    """A NUL-terminated UTF-16 buffer for a call's duration."""
    return encode(text) + b"\0\0"
