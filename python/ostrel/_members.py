"""What an object's type information says about its members: names, dispatch identifiers and
whether each is a property or a method."""

import ctypes
from ctypes import POINTER, c_int32, c_uint32, c_void_p

from . import _abi
from ._strings import take_bstr


class Member:
    __slots__ = ("name", "dispid", "is_property", "is_method")

    def __init__(self, name, dispid, is_property=False, is_method=False):
        self.name, self.dispid = name, dispid
        self.is_property, self.is_method = is_property, is_method

    @property
    def known(self):
        return self.is_property or self.is_method


class MemberTable:
    """Members by name, looked up without regard to case as dispatch does, and property names
    by dispatch identifier."""

    def __init__(self, members=()):
        self.by_name = {}
        self.by_dispid = {}
        for member in members:
            self.add(member)

    def add(self, member):
        known = self.by_dispid.get(member.dispid)
        if known is not None:
            known.is_property |= member.is_property
            known.is_method |= member.is_method
            return known
        self.by_dispid[member.dispid] = member
        self.by_name[member.name] = self.by_name[member.name.lower()] = member
        return member

    def find(self, name):
        return self.by_name.get(name) or self.by_name.get(name.lower())

    def names(self):
        return sorted({member.name for member in self.by_dispid.values()})

    def property_name(self, dispid):
        member = self.by_dispid.get(dispid)
        return member.name if member is not None else f"0x{dispid & 0xFFFFFFFF:08X}"


_tables = {}  # type GUID -> MemberTable, shared by every object of that type


def members_of(dispatch):
    """The member table of the object at `dispatch` (empty when it has no type information)."""
    count = c_uint32()
    if _abi.method(dispatch, _abi.DISPATCH_GET_TYPE_INFO_COUNT, POINTER(c_uint32))(
            dispatch, ctypes.byref(count)) < 0 or count.value == 0:
        return MemberTable()
    info = c_void_p()
    if _abi.method(dispatch, _abi.DISPATCH_GET_TYPE_INFO, c_uint32, c_uint32, POINTER(c_void_p))(
            dispatch, 0, 0, ctypes.byref(info)) < 0 or not info.value:
        return MemberTable()
    try:
        return _table_of(info.value)
    finally:
        _abi.release(info.value)


def _table_of(info):
    attr = POINTER(_abi.TYPEATTR)()
    if _abi.method(info, _abi.TYPE_INFO_GET_TYPE_ATTR, POINTER(POINTER(_abi.TYPEATTR)))(
            info, ctypes.byref(attr)) < 0:
        return MemberTable()
    try:
        key = bytes(attr.contents.guid)
        if key in _tables:
            return _tables[key]
        table = MemberTable(_function(info, index) for index in range(attr.contents.cFuncs))
        if key != bytes(_abi.IID_NULL):
            _tables[key] = table
        return table
    finally:
        _abi.method(info, _abi.TYPE_INFO_RELEASE_TYPE_ATTR, POINTER(_abi.TYPEATTR))(info, attr)


def _function(info, index):
    desc = POINTER(_abi.FUNCDESC)()
    _check(_abi.method(info, _abi.TYPE_INFO_GET_FUNC_DESC, c_uint32, POINTER(POINTER(
        _abi.FUNCDESC)))(info, index, ctypes.byref(desc)))
    try:
        function = desc.contents
        name = c_void_p()
        got = c_uint32()
        _check(_abi.method(info, _abi.TYPE_INFO_GET_NAMES, c_int32, POINTER(c_void_p), c_uint32,
                           POINTER(c_uint32))(info, function.memid, ctypes.byref(name), 1,
                                              ctypes.byref(got)))
        is_property = function.invkind != _abi.INVOKE_FUNC
        return Member(take_bstr(name.value) if got.value else "", function.memid,
                      is_property=is_property, is_method=not is_property)
    finally:
        _abi.method(info, _abi.TYPE_INFO_RELEASE_FUNC_DESC, POINTER(_abi.FUNCDESC))(info, desc)


def _check(status):
    if status < 0:
        from ._errors import error_from_status
        raise error_from_status(status)
