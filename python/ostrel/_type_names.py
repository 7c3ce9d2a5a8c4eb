"""The names that type information gives a member: its own, then its parameters'."""

import ctypes
from ctypes import POINTER, c_int32, c_uint32, c_void_p

from . import _abi
from ._errors import check
from ._strings import take_bstr


def names_of(info, memid, capacity):
    """The names GetNames gives for `memid`: the member's, then its parameters'."""
    names = (c_void_p * capacity)()
    got = c_uint32()
    check(_abi.method(info, _abi.TYPE_INFO_GET_NAMES, c_int32, POINTER(c_void_p), c_uint32,
                       POINTER(c_uint32))(info, memid, names, capacity, ctypes.byref(got)))
    return [take_bstr(names[index]) for index in range(min(got.value, capacity))]
