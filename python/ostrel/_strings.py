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


_ARRAY_TYPES_UP_TO = 4096  # bytes: the array types of shorter texts are kept, one a length
_array_types = {}


def decode_at(bstr):
    """The text of a non-null BSTR the caller keeps, decoded once in place: through an array
    of its bytes at its address, whose type is made once for each short length."""
    size = _uint32_at(bstr - 4).value
    array = _array_types.get(size)
    if array is None:
        array = ctypes.c_char * size
        if size <= _ARRAY_TYPES_UP_TO:
            _array_types[size] = array
    return _utf16_decode(array.from_address(bstr), "surrogatepass")[0]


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
