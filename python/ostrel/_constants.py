"""The constants that type libraries declare (their enums and modules), by name.

`constants` gathers those of every library an object made so far came from; a name that an
earlier library defined keeps that library's value."""

import _thread
import ctypes
from ctypes import POINTER, c_uint32, c_void_p

from . import _abi
from ._strings import take_bstr
from ._type_names import names_of
from ._values import from_variant


class Constants:
    """Constants as attributes (`constants.ForReading`); names are matched exactly first, then
    without regard to case."""

    def __init__(self, name=""):
        object.__setattr__(self, "_values", {})
        object.__setattr__(self, "_folded", {})
        object.__setattr__(self, "_name", name)

    def _add(self, name, value):
        if name in self._values:
            return
        self._values[name] = value
        self._folded.setdefault(name.lower(), name)

    def __getattr__(self, name):
        values = self._values
        if name in values:
            return values[name]
        exact = self._folded.get(name.lower())
        if exact is not None:
            return values[exact]
        raise AttributeError(f"no constant {name!r} in {self._label()}")

    def __setattr__(self, name, value):
        raise AttributeError("constants cannot be set")

    def __contains__(self, name):
        return name in self._values or name.lower() in self._folded

    def __iter__(self):
        return iter(sorted(self._values))

    def __len__(self):
        return len(self._values)

    def __dir__(self):
        return sorted(self._values)

    def __repr__(self):
        return f"<ostrel constants of {self._label()}: {len(self._values)} names>"

    def _label(self):
        return self._name or "the libraries loaded so far"


constants = Constants()
_by_library = {}  # library identifier and version -> Constants
_lock = _thread.allocate_lock()


def library_of(info):
    """The constants of the library that holds type information `info` (None when it has no
    library), merged into `constants` the first time that library is seen."""
    library = c_void_p()
    index = c_uint32()
    if _abi.method(info, _abi.TYPE_INFO_GET_CONTAINING_TYPE_LIB, POINTER(c_void_p),
                   POINTER(c_uint32))(info, ctypes.byref(library), ctypes.byref(index)) < 0 \
            or not library.value:
        return None
    try:
        key = _key_of(library.value)
        with _lock:
            found = _by_library.get(key)
        if found is not None:
            return found
        found = _read(library.value)
        with _lock:
            found = _by_library.setdefault(key, found)
            for name in found:
                constants._add(name, getattr(found, name))
        return found
    finally:
        _abi.release(library.value)


def _key_of(library):
    attr = POINTER(_abi.TLIBATTR)()
    _abi.method(library, _abi.TYPE_LIB_GET_LIB_ATTR, POINTER(POINTER(_abi.TLIBATTR)))(
        library, ctypes.byref(attr))
    if not attr:
        return library
    try:
        value = attr.contents
        return bytes(value.guid), value.wMajorVerNum, value.wMinorVerNum
    finally:
        _abi.method(library, _abi.TYPE_LIB_RELEASE_LIB_ATTR, POINTER(_abi.TLIBATTR))(library, attr)


def _read(library):
    count = _abi.prototype()(
        ctypes.cast(library, POINTER(POINTER(c_void_p))).contents[
            _abi.TYPE_LIB_GET_TYPE_INFO_COUNT])(library)
    found = Constants(_library_name(library))
    for position in range(max(count, 0)):
        info = c_void_p()
        if _abi.method(library, _abi.TYPE_LIB_GET_TYPE_INFO, c_uint32, POINTER(c_void_p))(
                library, position, ctypes.byref(info)) < 0 or not info.value:
            continue
        try:
            for memid, value in _constants_of_type(info.value, from_variant):
                names = names_of(info.value, memid, 1)
                if names and names[0]:
                    found._add(names[0], value)
        finally:
            _abi.release(info.value)
    return found


def _constants_of_type(info, from_variant):
    attr = POINTER(_abi.TYPEATTR)()
    if _abi.method(info, _abi.TYPE_INFO_GET_TYPE_ATTR, POINTER(POINTER(_abi.TYPEATTR)))(
            info, ctypes.byref(attr)) < 0:
        return []
    try:
        if attr.contents.typekind not in (_abi.TKIND_ENUM, _abi.TKIND_MODULE):
            return []
        variables = attr.contents.cVars
    finally:
        _abi.method(info, _abi.TYPE_INFO_RELEASE_TYPE_ATTR, POINTER(_abi.TYPEATTR))(info, attr)
    out = []
    for index in range(variables):
        desc = POINTER(_abi.VARDESC)()
        if _abi.method(info, _abi.TYPE_INFO_GET_VAR_DESC, c_uint32, POINTER(POINTER(
                _abi.VARDESC)))(info, index, ctypes.byref(desc)) < 0:
            continue
        try:
            value = desc.contents
            if value.varkind == _abi.VAR_CONST and value.lpvarValue:
                out.append((value.memid, from_variant(_abi.VARIANT.from_address(
                    value.lpvarValue))))
        finally:
            _abi.method(info, _abi.TYPE_INFO_RELEASE_VAR_DESC, POINTER(_abi.VARDESC))(info, desc)
    return out


def _library_name(library):
    name = c_void_p()
    status = _abi.method(library, _abi.TYPE_LIB_GET_DOCUMENTATION, ctypes.c_int32,
                         POINTER(c_void_p), c_void_p, c_void_p, c_void_p)(
        library, -1, ctypes.byref(name), None, None, None)
    return take_bstr(name.value) if status >= 0 else ""
