"""What an object's type information says about its members: names, dispatch identifiers, what
kind of member each is, its parameters with their defaults and its help string."""

import ctypes
from ctypes import POINTER, c_int32, c_uint32, c_void_p

from . import _abi
from ._constants import library_of
from ._errors import check
from ._strings import take_bstr
from ._type_names import names_of
from ._values import from_variant

class _NoDefault:
    """What a parameter without a default has as its default (inspect's empty, once a
    signature is made: inspect is imported only then, being slow to import)."""

    def __repr__(self):
        return "<no default>"


_OPTIONAL = _NoDefault()


class Param:
    __slots__ = ("name", "vt", "flags", "default")

    def __init__(self, name, vt=_abi.VT_VARIANT, flags=0, default=_OPTIONAL):
        self.name, self.vt, self.flags, self.default = name, vt, flags, default

    @property
    def optional(self):
        return bool(self.flags & (_abi.PARAMFLAG_FOPT | _abi.PARAMFLAG_FHASDEFAULT))

    @property
    def by_reference(self):
        return self.vt == _abi.VT_PTR or bool(self.vt & _abi.VT_BYREF)


class Member:
    __slots__ = ("name", "dispid", "is_property", "is_method", "settable", "params",
                 "put_params", "doc", "hidden", "_names", "_references", "_call_plan")

    def __init__(self, name, dispid, is_property=False, is_method=False):
        self.name, self.dispid = name, dispid
        self.is_property, self.is_method = is_property, is_method
        self.settable = False
        self.params = []  # of the get or the method; a put's own are in put_params
        self.put_params = []
        self.doc = ""
        self.hidden = False
        self._references = None
        self._call_plan = None
        self._names = {}  # keyword names -> their dispatch identifiers, as the object gave them

    @property
    def known(self):
        return self.is_property or self.is_method

    @property
    def has_references(self):
        known = self._references
        if known is None:
            known = self._references = any(param.by_reference for param in self.params)
        return known

    def call_plan(self):
        """How a bound call runs the member, worked out once: its Invoke flags, and whether a
        call without keywords needs no more than its positional arguments."""
        plan = self._call_plan
        if plan is None:
            if self.is_method:
                flags = _abi.DISPATCH_METHOD
            elif self.is_property:
                flags = _abi.DISPATCH_PROPERTYGET
            else:
                flags = _abi.DISPATCH_METHOD | _abi.DISPATCH_PROPERTYGET
            plan = self._call_plan = (flags, not self.has_references)
        return plan

    @property
    def takes_arguments(self):
        """A get that needs arguments is called like a method (coll.Item("a"))."""
        return any(not param.optional for param in self.params)

    def signature(self):
        import inspect
        kind = inspect.Parameter.POSITIONAL_OR_KEYWORD
        params, seen_optional = [], False
        for param in self.params:
            default = param.default
            if param.optional and default is _OPTIONAL:
                default = None  # optional without a default: the member sees it missing
            seen_optional |= param.optional
            if seen_optional and default is _OPTIONAL:
                default = None
            params.append(inspect.Parameter(
                _identifier(param.name, len(params)), kind,
                default=inspect.Parameter.empty if default is _OPTIONAL else default))
        return inspect.Signature(params)

    def signature_text(self):
        """The signature as inspect would show it, made without inspect (slow to import)."""
        parts, seen_optional = [], False
        for position, param in enumerate(self.params):
            name = _identifier(param.name, position)
            default = param.default
            seen_optional |= param.optional
            if default is _OPTIONAL and seen_optional:
                default = None
            parts.append(name if default is _OPTIONAL else f"{name}={default!r}")
        return "(" + ", ".join(parts) + ")"

    def kind(self):
        if self.is_method:
            return "method"
        return "property" if self.settable else "read-only property"

    def describe(self):
        """The member as help() shows it: its name, signature and kind, then its help string."""
        call = "" if self.is_property and not self.params else self.signature_text()
        return f"{self.name}{call}  ({self.kind()})" + (f"\n    {self.doc}" if self.doc else "")


def _identifier(name, position):
    return name if name.isidentifier() else f"arg{position}"


class MemberTable:
    """Members by name, looked up without regard to case as dispatch does, and property names
    by dispatch identifier."""

    def __init__(self, members=(), library=None):
        self.by_name = {}
        self.by_dispid = {}
        self.library = library  # the type library's constants, when it has any
        self.type_name = ""
        for member in members:
            self.add(member)

    def add(self, member):
        known = self.by_dispid.get(member.dispid)
        if known is not None:
            known.is_property |= member.is_property
            known.is_method |= member.is_method
            known.settable |= member.settable
            known.params = known.params or member.params
            known.put_params = known.put_params or member.put_params
            known.doc = known.doc or member.doc
            known._references = known._call_plan = None  # worked out again from the merge
            return known
        self.by_dispid[member.dispid] = member
        self.by_name[member.name] = self.by_name[member.name.lower()] = member
        return member

    def find(self, name):
        return self.by_name.get(name) or self.by_name.get(name.lower())

    def names(self):
        return sorted({member.name for member in self.by_dispid.values() if not member.hidden})

    def listed(self):
        return sorted((member for member in self.by_dispid.values() if not member.hidden),
                      key=lambda member: member.name.lower())

    def property_name(self, dispid):
        member = self.by_dispid.get(dispid)
        return member.name if member is not None else f"0x{dispid & 0xFFFFFFFF:08X}"


_tables = {}  # type GUID -> MemberTable, shared by every object of that type


def type_info_of(dispatch):
    """The type information of the object at `dispatch` (a reference the caller releases), or
    None when it has none."""
    count = c_uint32()
    if _abi.method(dispatch, _abi.DISPATCH_GET_TYPE_INFO_COUNT, POINTER(c_uint32))(
            dispatch, ctypes.byref(count)) < 0 or count.value == 0:
        return None
    info = c_void_p()
    if _abi.method(dispatch, _abi.DISPATCH_GET_TYPE_INFO, c_uint32, c_uint32, POINTER(c_void_p))(
            dispatch, 0, 0, ctypes.byref(info)) < 0 or not info.value:
        return None
    return info.value


def members_of(dispatch):
    """The member table of the object at `dispatch` (empty when it has no type information)."""
    info = type_info_of(dispatch)
    if info is None:
        return MemberTable()
    try:
        return _table_of(info)
    finally:
        _abi.release(info)


def _table_of(info):
    attr = POINTER(_abi.TYPEATTR)()
    if _abi.method(info, _abi.TYPE_INFO_GET_TYPE_ATTR, POINTER(POINTER(_abi.TYPEATTR)))(
            info, ctypes.byref(attr)) < 0:
        return MemberTable()
    try:
        key = bytes(attr.contents.guid)
        if key in _tables:
            return _tables[key]
        table = MemberTable((_function(info, index) for index in range(attr.contents.cFuncs)),
                            library_of(info))
        table.type_name = _name_of(info, -1)
        if key != bytes(_abi.IID_NULL):
            _tables[key] = table
        return table
    finally:
        _abi.method(info, _abi.TYPE_INFO_RELEASE_TYPE_ATTR, POINTER(_abi.TYPEATTR))(info, attr)


def _documentation(info, memid):
    name, doc = c_void_p(), c_void_p()
    status = _abi.method(info, _abi.TYPE_INFO_GET_DOCUMENTATION, c_int32, POINTER(c_void_p),
                         POINTER(c_void_p), c_void_p, c_void_p)(
        info, memid, ctypes.byref(name), ctypes.byref(doc), None, None)
    texts = take_bstr(name.value), take_bstr(doc.value)
    return texts if status >= 0 else ("", "")


def _doc_of(info, memid):
    return _documentation(info, memid)[1]


def _name_of(info, memid):
    return _documentation(info, memid)[0]


def _default_of(element):
    if not element.wFlags & _abi.PARAMFLAG_FHASDEFAULT or not element.pparamdescex:
        return _OPTIONAL
    try:
        return from_variant(_abi.PARAMDESCEX.from_address(element.pparamdescex).varDefaultValue)
    except Exception:
        return _OPTIONAL


def _function(info, index):
    desc = POINTER(_abi.FUNCDESC)()
    check(_abi.method(info, _abi.TYPE_INFO_GET_FUNC_DESC, c_uint32, POINTER(POINTER(
        _abi.FUNCDESC)))(info, index, ctypes.byref(desc)))
    try:
        function = desc.contents
        names = names_of(info, function.memid, function.cParams + 1)
        params = []
        for position in range(function.cParams):
            element = function.lprgelemdescParam[position]
            if element.wFlags & (_abi.PARAMFLAG_FRETVAL | _abi.PARAMFLAG_FLCID):
                continue
            vt = element.tdesc.vt
            name = names[position + 1] if position + 1 < len(names) else ""
            params.append(Param(name or f"arg{position}", vt, element.wFlags,
                                _default_of(element)))
        is_property = function.invkind != _abi.INVOKE_FUNC
        member = Member(names[0] if names else "", function.memid, is_property=is_property,
                        is_method=not is_property)
        if function.invkind & (_abi.INVOKE_PROPERTYPUT | _abi.INVOKE_PROPERTYPUTREF):
            member.settable = True
            member.put_params = params
        else:
            member.params = params
        member.hidden = bool(function.wFuncFlags & (_abi.FUNCFLAG_FRESTRICTED |
                                                    _abi.FUNCFLAG_FHIDDEN))
        member.doc = _doc_of(info, function.memid)
        return member
    finally:
        _abi.method(info, _abi.TYPE_INFO_RELEASE_FUNC_DESC, POINTER(_abi.FUNCDESC))(info, desc)
