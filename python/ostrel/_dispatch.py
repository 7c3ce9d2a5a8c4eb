"""Late-bound objects: a control created by its ProgID or class identifier through the
registry, given a site and initialised as a container does; its properties are attributes
and its methods bound callables."""

import atexit
import ctypes
import threading
import weakref
from ctypes import POINTER, c_int32, c_uint16, c_uint32, c_void_p

from . import _abi, _runtime, _values
from ._errors import ComError, check, error_from_invoke, error_from_status
from ._members import Member, MemberTable, members_of
from ._objects import PropertyBag, Site
from ._strings import olestr

_NEUTRAL_LOCALE = 0
_INVOKE_ARGS = (c_int32, POINTER(_abi.GUID), c_uint32, c_uint16, POINTER(_abi.DISPPARAMS),
                POINTER(_abi.VARIANT), POINTER(_abi.EXCEPINFO), POINTER(c_uint32))
_NO_PARAMS = _abi.DISPPARAMS()
_PUT_NAMED = (c_int32 * 1)(_abi.DISPID_PROPERTYPUT)

_alive = weakref.WeakSet()


def _clsid_of(name):
    clsid = _abi.GUID()
    com = _runtime.com()
    com.SetErrorInfo(0, None)
    text = olestr(name)
    status = (com.CLSIDFromString if name.startswith("{") else com.CLSIDFromProgID)(
        text, ctypes.byref(clsid))
    if status < 0:
        raise error_from_status(status)
    return clsid


def _create(clsid, name):
    com = _runtime.com()
    pointer = c_void_p()
    com.SetErrorInfo(0, None)
    status = com.CoCreateInstance(ctypes.byref(clsid), None, _abi.CLSCTX_INPROC_SERVER,
                                  ctypes.byref(_abi.IID_IDispatch), ctypes.byref(pointer))
    if _abi.unsigned(status) == _abi.E_NOINTERFACE:
        raise ComError(status, f"{name} offers no automation interface (IDispatch)")
    if status < 0:
        raise error_from_status(status)
    return pointer.value


def _call(pointer, slot, argtypes, *args):
    _runtime.com().SetErrorInfo(0, None)
    check(_abi.method(pointer, slot, *argtypes)(pointer, *args))


class Dispatch:
    """Creates the object `name` names (a ProgID such as "Ostrel.Quorvane", or a class
    identifier "{...}") and initialises it as a container does: it gets a site whose message
    boxes go to `message_box(caption, prompt)` (standard error without one), and then InitNew,
    or Load from `bag`, a dict of the property bag's keys and values.

    Properties are attributes; methods are bound callables. Names are case-insensitive. The
    object is used only on the thread that made it; `_release()` (or leaving a `with` block)
    lets it go."""

    def __init__(self, name, message_box=None, bag=None):
        _runtime.enter()
        self._setup(_create(_clsid_of(name), name), name)
        try:
            self._site_up(message_box)
            if self._persistence is not None:
                if bag is None:
                    _call(self._persistence, _abi.PERSIST_INIT_NEW, ())
                else:
                    self._load(bag)
            elif bag is not None:
                raise ComError(_abi.E_NOINTERFACE, f"{name} keeps no property bag")
        except BaseException:
            self._release()
            raise
        _runtime.raise_held()

    @classmethod
    def _wrap(cls, pointer):
        """An object for a dispatch pointer whose reference the caller hands over."""
        obj = cls.__new__(cls)
        obj._setup(pointer, "object")
        return obj

    def _setup(self, pointer, label):
        set_ = object.__setattr__
        set_(self, "_pointer", pointer)
        set_(self, "_label", label)
        set_(self, "_thread", threading.get_ident())
        set_(self, "_invoke_function", _abi.method(pointer, _abi.DISPATCH_INVOKE, *_INVOKE_ARGS))
        set_(self, "_persistence", _abi.query_interface(pointer, _abi.IID_IPersistPropertyBag))
        set_(self, "_control_side", None)
        set_(self, "_site", None)
        try:
            table = members_of(pointer)
        except ComError:
            table = MemberTable()
        set_(self, "_members", table)
        _alive.add(self)

    def _site_up(self, message_box):
        side = _abi.query_interface(self._pointer, _abi.IID_IOstrelControl)
        if side is None:
            return
        object.__setattr__(self, "_control_side", side)
        object.__setattr__(self, "_site", Site(message_box))
        _call(side, _abi.CONTROL_SET_SITE, (c_void_p,), self._site.address)

    def _load(self, values):
        bag = PropertyBag(dict(values))
        try:
            _call(self._persistence, _abi.PERSIST_LOAD, (c_void_p, c_void_p), bag.address, None)
        finally:
            bag.release()

    # What Python asks of the object.

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        self._usable()
        member = self._member(name)
        if member.is_property:
            return self._call(member.dispid, _abi.DISPATCH_PROPERTYGET)
        return BoundMember(self, member)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            raise AttributeError(f"cannot set {name} on a Dispatch object")
        self._usable()
        self._call(self._member(name).dispid, _abi.DISPATCH_PROPERTYPUT, (value,))

    def __delattr__(self, name):
        raise AttributeError(f"cannot delete {name} from a Dispatch object")

    def __dir__(self):
        return self._members.names() + ["_release", "_save_bag"]

    def __repr__(self):
        state = "released" if self._pointer is None else f"at 0x{self._pointer:x}"
        return f"<ostrel.Dispatch {self._label} {state}>"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._release()

    def __reduce_ex__(self, protocol):
        # A copy would release the one reference twice.
        raise TypeError("a Dispatch object cannot be copied or pickled")

    def __del__(self):
        if getattr(self, "_pointer", None) is None:
            return
        if threading.get_ident() == self._thread:
            self._release()
        else:
            _runtime.defer(self._thread, self._release)

    # The members.

    def _usable(self):
        if threading.get_ident() != self._thread:
            raise ComError(_abi.RPC_E_WRONG_THREAD,
                           f"{self!r} belongs to another thread: use it on the thread that made it")
        if self._pointer is None:
            raise ComError(_abi.RPC_E_DISCONNECTED, f"{self._label} has been released")
        if _runtime._deferred:
            _runtime.run_deferred()

    def _member(self, name):
        member = self._members.find(name)
        if member is not None:
            return member
        dispid = c_int32()
        names = (c_void_p * 1)(ctypes.cast(ctypes.c_char_p(olestr(name)), c_void_p))
        status = _abi.method(self._pointer, _abi.DISPATCH_GET_IDS_OF_NAMES, POINTER(_abi.GUID),
                             POINTER(c_void_p), c_uint32, c_uint32, POINTER(c_int32))(
            self._pointer, ctypes.byref(_abi.IID_NULL), names, 1, _NEUTRAL_LOCALE,
            ctypes.byref(dispid))
        if _abi.unsigned(status) == _abi.DISP_E_UNKNOWNNAME:
            raise AttributeError(f"{self._label} has no member {name!r}")
        check(status)
        return self._members.add(Member(name, dispid.value))

    def _invoke(self, dispid, flags, arguments=()):
        self._usable()
        return self._call(dispid, flags, arguments)

    def _call(self, dispid, flags, arguments=()):
        params = _NO_PARAMS
        if arguments:
            values = (_abi.VARIANT * len(arguments))()
            for slot, argument in zip(values, reversed(arguments)):
                _values.to_variant(argument, slot)
            params = _abi.DISPPARAMS(values, None, len(arguments), 0)
            if flags & _abi.DISPATCH_PROPERTYPUT:
                params.rgdispidNamedArgs, params.cNamedArgs = _PUT_NAMED, 1
        result = _abi.VARIANT()
        excepinfo = _abi.EXCEPINFO()
        argument_error = c_uint32()
        _runtime.com().SetErrorInfo(0, None)
        try:
            status = self._invoke_function(
                self._pointer, dispid, _abi.IID_NULL, _NEUTRAL_LOCALE, flags, params,
                None if flags & _abi.DISPATCH_PROPERTYPUT else result, excepinfo, argument_error)
        finally:
            if arguments:
                for slot in values:
                    _values.clear(slot)
        if status < 0:
            error = error_from_invoke(status, excepinfo)
            _runtime.raise_held()
            raise error
        try:
            return _values.from_variant(result)
        finally:
            if result.vt:
                _values.clear(result)
            _runtime.raise_held()

    def _dispatch_pointer(self):
        self._usable()
        return self._pointer

    # Beyond the members.

    def _save_bag(self):
        """The object's property bag, saved as the container saves it: a dict of its keys and
        values."""
        self._usable()
        if self._persistence is None:
            raise ComError(_abi.E_NOINTERFACE, f"{self._label} keeps no property bag")
        bag = PropertyBag({})
        try:
            _call(self._persistence, _abi.PERSIST_SAVE, (c_void_p, c_int32, c_int32), bag.address,
                  1, 1)
        finally:
            bag.release()
        _runtime.raise_held()
        return bag.values

    def _release(self):
        """Lets the object go: detaches its site and drops every reference this wrapper holds.
        A second call does nothing."""
        if self._pointer is None:
            return
        if threading.get_ident() != self._thread:
            self._usable()  # raises: references are dropped only on the owning thread
        side, persistence, pointer = self._control_side, self._persistence, self._pointer
        for name in ("_control_side", "_persistence", "_pointer"):
            object.__setattr__(self, name, None)
        if side is not None:
            _abi.method(side, _abi.CONTROL_SET_SITE, c_void_p)(side, None)
            _abi.release(side)
        if persistence is not None:
            _abi.release(persistence)
        _abi.release(pointer)
        if self._site is not None:
            self._site.release()
        _alive.discard(self)


class BoundMember:
    """A method of an object, bound to it; calling it runs the member."""

    __slots__ = ("_owner", "_member")

    def __init__(self, owner, member):
        self._owner, self._member = owner, member

    def __call__(self, *arguments):
        flags = _abi.DISPATCH_METHOD
        if not self._member.known:
            flags |= _abi.DISPATCH_PROPERTYGET
        return self._owner._invoke(self._member.dispid, flags, arguments)

    def __repr__(self):
        return f"<bound member {self._member.name} of {self._owner!r}>"


@atexit.register
def _release_at_exit():
    # Objects still held at exit let go of the callbacks Python gave them while Python still
    # runs; objects of other threads cannot be touched and stay as they are.
    from ._notices import open_connections
    me = threading.get_ident()
    for connection in list(open_connections):
        if connection._thread == me:
            connection.close()
    for obj in list(_alive):
        if obj._thread == me:
            obj._release()
