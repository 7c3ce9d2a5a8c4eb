"""Late-bound objects: a control created by its ProgID or class identifier through the
registry, given a site and initialised as a container does; its properties are attributes
and its methods bound callables, with positional, keyword and by-reference arguments as its
type information describes them."""

import atexit
import codecs
import ctypes
import warnings
from _weakrefset import WeakSet  # weakref's own, without the rest: slow to import
from ctypes import POINTER, c_int32, c_uint16, c_uint32, c_void_p

from . import _abi, _apartment, _runtime, _values
from ._errors import ComError, check, error_from_invoke, error_from_status
from ._members import Member, MemberTable, members_of
from ._names import nearest_names
from ._notices import Connection, open_connections
from ._objects import PropertyBag, Site
from ._strings import olestr

TYPE_CHECKING = False  # true for type checkers only: collections is slow to import
if TYPE_CHECKING:
    from collections.abc import Callable, Mapping

_NEUTRAL_LOCALE = 0
_INVOKE_ARGS = (c_int32, POINTER(_abi.GUID), c_uint32, c_uint16, POINTER(_abi.DISPPARAMS),
                POINTER(_abi.VARIANT), POINTER(_abi.EXCEPINFO), POINTER(c_uint32))
_GET_IDS_ARGS = (POINTER(_abi.GUID), POINTER(c_void_p), c_uint32, c_uint32, POINTER(c_int32))
_NO_PARAMS = _abi.DISPPARAMS()
_NO_PARAMS_REF = ctypes.byref(_NO_PARAMS)
_NULL_IID_REF = ctypes.byref(_abi.IID_NULL)
_PUT_NAMED = (c_int32 * 1)(_abi.DISPID_PROPERTYPUT)
_GET = _abi.DISPATCH_PROPERTYGET
_PUT = _abi.DISPATCH_PROPERTYPUT
_METHOD = _abi.DISPATCH_METHOD
_MISSING = object()
IID_IEnumVARIANT = _abi.iid("{00020404-0000-0000-C000-000000000046}")
_ENUM_BATCH = 64

_alive = WeakSet()
_THREAD = _runtime._thread
_DEFERRED = _runtime._deferred
_HELD = _runtime.held
_PLAIN_READERS = _values.PLAIN_READERS
_utf16_decode = codecs.utf_16_le_decode
# Bytes of a text result that a call without arguments takes back in the object's own buffer
# (longer texts come back as strings, freed after reading).
_TEXT_CAPACITY = 512


def _check_name(name, what):
    if not isinstance(name, str):
        raise TypeError(f"{what} is a str, not {type(name).__name__}")
    if "\0" in name:
        raise ValueError(f"{what} holds a NUL character: {name!r}")


def _clsid_of(name):
    _check_name(name, "a ProgID or class identifier")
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


class _Owned:
    """A reference to an object of the runtime, kept by the thread that made it: used and
    released there only. A thread is known by its token, which no other thread ever has."""

    _label = "object"

    def _own(self, pointer, label):
        set_ = object.__setattr__
        set_(self, "_pointer", pointer)
        set_(self, "_label", label)
        set_(self, "_token", _runtime.token())
        # The token while the reference is held, None once released: a call checks both in one
        # compare with the calling thread's token.
        set_(self, "_live", self._token)

    def _usable(self):
        if getattr(_runtime._thread, "token", None) is not self._token:
            raise ComError(_abi.RPC_E_WRONG_THREAD,
                           f"{self!r} belongs to another thread: use it on the thread that made it")
        if self._pointer is None:
            raise ComError(_abi.RPC_E_DISCONNECTED, f"{self._label} has been released")
        if _runtime._deferred:
            _runtime.run_deferred()

    def _on_owner_thread(self):
        return getattr(_runtime._thread, "token", None) is self._token

    def __del__(self):
        if getattr(self, "_pointer", None) is None:
            return
        if self._on_owner_thread():
            self._release()
        else:
            _runtime.defer(self._token, self._release, repr(self))

    def __reduce_ex__(self, protocol):
        # A copy would release the one reference twice.
        raise TypeError(f"a {type(self).__name__} object cannot be copied or pickled")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._release()

    def _release(self):
        if self._pointer is None:
            return
        if not self._on_owner_thread():
            self._usable()  # raises: references are dropped only on the owning thread
        pointer = self._pointer
        object.__setattr__(self, "_pointer", None)
        object.__setattr__(self, "_live", None)
        _abi.release(pointer)


class Unknown(_Owned):
    """An object result that offers no automation interface: it can only be held, passed back
    and released."""

    def __init__(self, pointer):
        self._own(pointer, "object")

    def __repr__(self):
        state = "released" if self._pointer is None else f"at 0x{self._pointer:x}"
        return f"<ostrel.Unknown {state}>"

    def _unknown_pointer(self):
        self._usable()
        return self._pointer


class Dispatch(_Owned):
    """Creates the object `name` names (a ProgID such as "Ostrel.Quorvane", or a class
    identifier "{...}") and initialises it as a container does: it gets a site whose message
    boxes go to `message_box(caption, prompt)` (standard error without one), and then InitNew,
    or Load from `bag`, a dict of the property bag's keys and values. Given an object of this
    package instead of a name, it makes another wrapper holding its own reference to it.

    Properties are attributes; methods are bound callables taking positional and keyword
    arguments. Names are case-insensitive. A collection iterates (`for item in coll`), has a
    `len()`, and its default member is `coll(key)` and `coll[key]`. The object is used only on
    the thread that made it; `_release()` (or leaving a `with` block) lets it go."""

    def __init__(self, name: "str | Dispatch",
                 message_box: "Callable[[str, str], object] | None" = None,
                 bag: "Mapping[str, object] | None" = None) -> None:
        if isinstance(name, Dispatch):
            if message_box is not None or bag is not None:
                raise TypeError("message_box and bag apply to an object being created")
            name._usable()
            _abi.add_ref(name._pointer)
            self._setup(name._pointer, name._label)
            return
        _check_name(name, "a ProgID or class identifier")
        if message_box is not None and not callable(message_box):
            raise TypeError(f"message_box is called as message_box(caption, prompt): "
                            f"a {type(message_box).__name__} cannot be called")
        if bag is not None and not hasattr(bag, "keys"):
            raise TypeError(f"bag is a dict of keys and values, not {type(bag).__name__}")
        _apartment.enter()
        self._setup(_create(_clsid_of(name), name), name)
        try:
            object.__setattr__(self, "_persistence",
                               _abi.query_interface(self._pointer, _abi.IID_IPersistPropertyBag))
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
        self._own(pointer, label)
        kind = _kind_of(pointer)
        set_(self, "_invoke_function", kind.invoke_function)
        set_(self, "_invoke_fast", kind.invoke_fast)
        set_(self, "_invoke_released", kind.invoke_released)
        set_(self, "_bare_kept", _runtime.invoke_kept)
        set_(self, "_bare_released", _runtime.invoke_released)
        set_(self, "_pointer_arg", c_void_p(pointer))
        set_(self, "_persistence", None)
        set_(self, "_control_side", None)
        set_(self, "_site", None)
        set_(self, "_members", kind.members)
        if label == "object" and kind.members.type_name:
            set_(self, "_label", kind.members.type_name)
        set_(self, "__class__", kind.cls)
        # A result, an exception record, an argument index and a text buffer, made at the
        # first call and reused by each call that is not nested inside another call on it.
        set_(self, "_free", [])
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
        if member.is_property and not member.takes_arguments:
            return self._call(member.dispid, _GET)
        return BoundMember(self, member)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            raise AttributeError(f"cannot set {name} on a Dispatch object")
        self._usable()
        self._call(self._member(name).dispid, _PUT, (value,))

    def __delattr__(self, name):
        raise AttributeError(f"cannot delete {name} from a Dispatch object")

    def __dir__(self):
        return self._members.names() + ["_release", "_save_bag"]

    def __repr__(self):
        state = "released" if self._pointer is None else f"at 0x{self._pointer:x}"
        return f"<ostrel.Dispatch {self._label} {state}>"

    def __bool__(self):
        # An object is there whether or not it holds anything: `if folder.Files:` lists nothing.
        return True

    def __len__(self):
        self._usable()
        count = self._call(self._member("Count").dispid, _GET)
        if not isinstance(count, int):
            raise TypeError(f"{self._label}.Count is not a whole number: {count!r}")
        return count

    def __iter__(self):
        self._usable()
        enumerator = self._enumerator()
        try:
            yield from _enumerate(enumerator)
        finally:
            _abi.release(enumerator)

    def __call__(self, *arguments, **named):
        self._usable()
        return self._invoke_member(self._default_member(), _METHOD | _GET, arguments, named)

    def __getitem__(self, key):
        self._usable()
        keys = key if isinstance(key, tuple) else (key,)
        return self._invoke_member(self._default_member(), _GET, keys, {})

    def __setitem__(self, key, value):
        self._usable()
        keys = key if isinstance(key, tuple) else (key,)
        self._call(_abi.DISPID_VALUE, _PUT, keys + (value,))

    def _default_member(self):
        return self._members.by_dispid.get(_abi.DISPID_VALUE) or Member("", _abi.DISPID_VALUE)

    def _enumerator(self):
        """The object's IEnumVARIANT, through its _NewEnum member (a reference to release)."""
        result = _abi.VARIANT()
        excepinfo = _abi.EXCEPINFO()
        status = self._invoke_function(self._pointer, _abi.DISPID_NEWENUM, _abi.IID_NULL,
                                       _NEUTRAL_LOCALE, _METHOD | _GET, _NO_PARAMS, result,
                                       excepinfo, None)
        if status < 0:
            if _abi.unsigned(status) == _abi.DISP_E_MEMBERNOTFOUND:
                error_from_invoke(status, excepinfo)  # frees what the record holds
                raise TypeError(f"{self._label} is not a collection: it has no _NewEnum")
            error = error_from_invoke(status, excepinfo)
            _runtime.raise_held()
            raise error
        try:
            if result.vt not in (_abi.VT_UNKNOWN, _abi.VT_DISPATCH) or not result.punkVal:
                raise TypeError(f"{self._label}._NewEnum gave no enumerator")
            enumerator = _abi.query_interface(result.punkVal, IID_IEnumVARIANT)
            if enumerator is None:
                raise TypeError(f"{self._label}._NewEnum gave no IEnumVARIANT")
            return enumerator
        finally:
            _values.clear(result)

    # The members.

    def _member(self, name):
        member = self._members.find(name)
        if member is not None:
            return member
        _check_name(name, "a member name")
        dispid = c_int32()
        names = (c_void_p * 1)(ctypes.cast(ctypes.c_char_p(olestr(name)), c_void_p))
        status = _abi.method(self._pointer, _abi.DISPATCH_GET_IDS_OF_NAMES, *_GET_IDS_ARGS)(
            self._pointer, _NULL_IID_REF, names, 1, _NEUTRAL_LOCALE, ctypes.byref(dispid))
        if _abi.unsigned(status) == _abi.DISP_E_UNKNOWNNAME:
            message = f"{self._label} has no member {name!r}"
            nearest = nearest_names(name, self._members.names())
            if nearest:
                message += " (did you mean " + _alternatives(nearest) + "?)"
            raise AttributeError(message)
        check(status)
        return self._members.add(Member(name, dispid.value))

    def _named_ids(self, member, names):
        """The dispatch identifiers of the keyword `names` of `member`, as the object's
        GetIDsOfNames gives them (the member's name first, then the parameters')."""
        key = tuple(name.lower() for name in names)
        ids = member._names.get(key)
        if ids is not None:
            return ids
        for name in names:
            _check_name(name, "an argument name")
        if member.params:
            known = {param.name.lower() for param in member.params}
            unknown = [name for name in names if name.lower() not in known]
            if unknown:
                raise TypeError(f"{member.name}() got an unexpected keyword argument "
                                f"{unknown[0]!r}")
        texts = [ctypes.c_char_p(olestr(name)) for name in (member.name, *names)]
        array = (c_void_p * len(texts))(*[ctypes.cast(text, c_void_p) for text in texts])
        found = (c_int32 * len(texts))()
        status = _abi.method(self._pointer, _abi.DISPATCH_GET_IDS_OF_NAMES, *_GET_IDS_ARGS)(
            self._pointer, _NULL_IID_REF, array, len(texts), _NEUTRAL_LOCALE, found)
        if status < 0:
            if _abi.unsigned(status) == _abi.DISP_E_UNKNOWNNAME:
                unknown = [name for name, dispid in zip(names, found[1:]) if dispid == -1]
                raise TypeError(f"{member.name}() got an unexpected keyword argument "
                                f"{(unknown or names)[0]!r}")
            check(status)
        ids = member._names[key] = tuple(found[1:])
        return ids

    def _invoke_member(self, member, flags, arguments, named):
        """Calls `member` with positional `arguments` and keyword `named`; by-reference
        parameters come back after the result, as a tuple."""
        params = member.params
        references = [index for index, param in enumerate(params) if param.by_reference]
        if not named and not references:
            return self._call(member.dispid, flags, arguments)
        names = list(named)
        ids = self._named_ids(member, names) if names else ()
        by_position = {param.name.lower(): index for index, param in enumerate(params)}
        for name, dispid in zip(names, ids):
            index = by_position.get(name.lower(), dispid)
            if 0 <= index < len(arguments):
                raise TypeError(f"{member.name}() got multiple values for argument {name!r}")
        if not references:
            return self._call(member.dispid, flags, arguments, (ids, [named[n] for n in names]))
        return self._call_by_reference(member, flags, arguments, names, ids, named, references)

    def _call_by_reference(self, member, flags, arguments, names, ids, named, references):
        params = member.params
        values = list(arguments)
        named_values = [named[name] for name in names]
        holders = {}
        for index in references:
            if index < len(values):
                holders[index] = values[index] = _ByReference(values[index])
            elif index in ids:
                position = ids.index(index)
                holders[index] = named_values[position] = _ByReference(named_values[position])
            elif index == len(values) and not params[index].optional:
                # A required [out] parameter left out still gets a place to write to.
                holders[index] = _ByReference(None)
                values.append(holders[index])
        result = self._call(member.dispid, flags, values, (ids, named_values) if ids else None)
        return (result, *(holders[index].value for index in sorted(holders)))

    def _get(self, dispid):
        """A property get without arguments: the most frequent call, kept short."""
        try:
            if _THREAD.token is not self._live or _DEFERRED:
                raise AttributeError
        except AttributeError:
            self._usable()
        return self._call_bare(dispid, _GET, self._bare_kept)

    def _call_bare(self, dispid, flags, invoke):
        """A call without arguments, on a usable object, through `invoke`: the runtime's call
        without arguments, keeping the interpreter lock or letting other threads run."""
        free = self._free
        if not free:
            return self._call(dispid, flags)
        buffers = free.pop()
        try:
            size = invoke(buffers[8], dispid, flags)
            if size > 0:
                return _utf16_decode(buffers[7][:size - 1], "surrogatepass")[0]
            if size == 0:
                result = buffers[0]
                read = _PLAIN_READERS.get(result.vt)
                if read is not None:
                    value = read(result)
                    result.vt = 0
                    return value
            return _bare_result(size, buffers)
        finally:
            free.append(buffers)
            if _HELD:
                _runtime.raise_held()

    def _invoke(self, dispid, flags, arguments=()):
        self._usable()
        return self._call(dispid, flags, arguments)

    def _call(self, dispid, flags, arguments=(), named=None):
        free = self._free
        buffers = free.pop() if free else _buffers(self._pointer)
        try:
            return self._call_with(buffers, dispid, flags, arguments, named)
        finally:
            free.append(buffers)

    def _call_with(self, buffers, dispid, flags, arguments, named):
        result, excepinfo, argerr, result_ref, excepinfo_ref, argerr_ref = buffers[:6]
        is_put = flags & _PUT
        if arguments or named:
            count = len(arguments) + (len(named[0]) if named else 0)
            values = (_abi.VARIANT * count)()
            slots = iter(values)
            dispids = None
            if named:
                dispids = (c_int32 * (len(named[0]) + bool(is_put)))()
                for position, (dispid_, value) in enumerate(zip(*named)):
                    dispids[position] = dispid_
                    _fill(value, next(slots))
            if is_put:
                # The value put is the one named argument of a put, and comes first.
                values_order = list(arguments)
                for slot, argument in zip(slots, reversed(values_order)):
                    _fill(argument, slot)
                params = _abi.DISPPARAMS(values, _PUT_NAMED, count, 1)
            else:
                for slot, argument in zip(slots, reversed(arguments)):
                    _fill(argument, slot)
                params = _abi.DISPPARAMS(values, dispids, count, len(named[0]) if named else 0)
            params_ref = ctypes.byref(params)
        else:
            values = None
            params_ref = _NO_PARAMS_REF
        # Property calls keep the interpreter lock; a method may run long (a copy of a tree, a
        # clear that pumps), and lets other threads run meanwhile.
        invoke = self._invoke_fast if flags & (_GET | _PUT) and not flags & _METHOD \
            else self._invoke_released
        try:
            status = invoke(self._pointer_arg, dispid, _NULL_IID_REF, _NEUTRAL_LOCALE, flags,
                            params_ref, None if is_put else result_ref, excepinfo_ref, argerr_ref)
        finally:
            if values is not None:
                for slot in values:
                    if slot.vt:
                            _values.clear(slot)
        if status < 0:
            error = error_from_invoke(status, excepinfo, argerr.value, values is not None)
            _runtime.raise_held()
            raise error
        try:
            return _values.from_variant(result)
        finally:
            if result.vt:
                _runtime.clear_variant(result_ref)
            _runtime.raise_held()

    def _dispatch_pointer(self):
        self._usable()
        return self._pointer

    # Beyond the members.

    def _save_bag(self) -> "dict[str, object]":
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

    def _release(self) -> None:
        """Lets the object go: detaches its site and drops every reference this wrapper holds.
        A second call does nothing."""
        if self._pointer is None:
            return
        if not self._on_owner_thread():
            self._usable()  # raises: references are dropped only on the owning thread
        # A control's timer lives on the thread's loop; releasing the control while a timer is
        # armed drops what the tick would still have done.
        if self._control_side is not None and _runtime.loop_is_busy():
            warnings.warn(f"{self!r} is released while this thread's loop has a timer armed or "
                          "a task posted: what the timer would still do may not happen",
                          ResourceWarning, stacklevel=2)
        side, persistence, pointer = self._control_side, self._persistence, self._pointer
        for name in ("_control_side", "_persistence", "_pointer", "_live"):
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


class _MethodAttribute:
    # A method (or a property that takes arguments) of the type: gives the bound member.

    __slots__ = ("member", "__doc__")

    def __init__(self, member):
        self.member = member
        self.__doc__ = member.describe()

    def __get__(self, obj, owner=None):
        if obj is None:
            return self
        return BoundMember(obj, self.member)


def _buffers(pointer):
    """One call's result, exception record, argument index and text buffer, with their
    addresses, a view of the text, and the record of a call without arguments on the object
    at `pointer` that points at them: each object keeps one set for calls that are not nested
    in another call on it."""
    result, excepinfo, argerr = _abi.VARIANT(), _abi.EXCEPINFO(), c_uint32()
    text = (ctypes.c_char * _TEXT_CAPACITY)()
    address = ctypes.addressof
    record = _abi.CallRecord(pointer, _NEUTRAL_LOCALE, _TEXT_CAPACITY, address(result),
                             address(excepinfo), address(text))
    return (result, excepinfo, argerr, ctypes.byref(result), ctypes.byref(excepinfo),
            ctypes.byref(argerr), text, memoryview(text), ctypes.byref(record))


def _bare_result(size, buffers):
    """The outcome of a call without arguments whose result is not a short text: `size` is
    the call's failure status (< 0), or 0 with the result in the set's variant."""
    if size < 0:
        error = error_from_invoke(size, buffers[1])
        _runtime.raise_held()
        raise error
    result = buffers[0]
    read = _PLAIN_READERS.get(result.vt)
    if read is not None:
        value = read(result)
        result.vt = 0
        return value
    try:
        return _values.from_variant(result)
    finally:
        if result.vt:
            _runtime.clear_variant_at(buffers[3])


_classes = {}  # id of a member table -> (table, its class)


class _Kind:
    """What every object of one implementation shares: the functions that call its Invoke,
    its member table and its class."""

    __slots__ = ("invoke_function", "invoke_fast", "invoke_released", "members", "cls")

    def __init__(self, pointer, invoke):
        self.invoke_function = _abi.prototype(*_INVOKE_ARGS)(invoke)
        # The same call without declared arguments, each passed as a ready ctypes value: the
        # conversions of declared arguments cost more than the call itself.
        self.invoke_fast = ctypes.PYFUNCTYPE(c_int32)(invoke)
        self.invoke_released = ctypes.CFUNCTYPE(c_int32)(invoke)
        try:
            self.members = members_of(pointer)
        except ComError:
            self.members = MemberTable()
        self.cls = _class_for(self.members)


_kinds = {}  # address of a function table -> _Kind


def _kind_of(pointer):
    """The kind of the object at `pointer`, known by its function table: objects that share
    one are of one implementation, with one type information. An object without type
    information gets a kind of its own, since such an object may answer names as it likes."""
    table = ctypes.c_void_p.from_address(pointer).value
    kind = _kinds.get(table)
    if kind is None:
        invoke = ctypes.c_void_p.from_address(table + _abi.DISPATCH_INVOKE * 8).value
        kind = _Kind(pointer, invoke)
        if kind.members.type_name:
            _kinds[table] = kind
    return kind


def _class_for(members):
    """The class of the objects of one type: Dispatch with the type's members described in its
    help text, and its properties that take no arguments as attributes of the class, found
    before any lookup by name."""
    known = _classes.get(id(members))
    if known is not None and known[0] is members:
        return known[1]
    listing = "\n".join(member.describe() for member in members.listed())
    title = members.type_name or "an object without type information"
    body = {"__doc__": f"{title}: an automation object, late-bound.\n\nMembers:\n{listing}"
            if listing else f"{title}: an automation object, late-bound.",
            "__module__": "ostrel", "__slots__": ()}
    for member in members.by_dispid.values():
        if not member.name.isidentifier() or member.name.startswith("_") or \
                hasattr(Dispatch, member.name):
            continue
        if member.is_property and not member.takes_arguments:
            body[member.name] = _property_attribute(member)
        else:
            body[member.name] = _MethodAttribute(member)
    cls = type(f"Dispatch[{title}]" if members.type_name else "Dispatch", (Dispatch,), body)
    _classes[id(members)] = (members, cls)
    return cls


def _property_attribute(member):
    """A property that takes no arguments, as a property of the class: the interpreter calls
    its getter directly, with no descriptor method of ours in between."""
    dispid = member.dispid
    invoke = _runtime.invoke_kept  # classes are made once the runtime is loaded

    def get(obj):
        # Dispatch._get written out, one call less on the most frequent call of all.
        try:
            if _THREAD.token is not obj._live or _DEFERRED:
                raise AttributeError
        except AttributeError:
            obj._usable()
        return obj._call_bare(dispid, _GET, invoke)

    def put(obj, value):
        obj._usable()
        obj._call(dispid, _PUT, (value,))

    return property(get, put, doc=member.describe())


def _fill(value, slot):
    if isinstance(value, _ByReference):
        value.fill(slot)
    else:
        _values.to_variant(value, slot)


class _ByReference:
    """A by-reference argument: a variant of its own that the member may write, pointed at by
    the argument the member receives."""

    def __init__(self, value):
        self.holder = _abi.VARIANT()
        if value is not None:
            _values.to_variant(value, self.holder)

    def fill(self, slot):
        slot.vt = _abi.VT_BYREF | _abi.VT_VARIANT
        slot.byref = ctypes.addressof(self.holder)

    @property
    def value(self):
        try:
            return _values.from_variant(self.holder)
        finally:
            _values.clear(self.holder)


def _alternatives(names):
    if len(names) == 1:
        return names[0]
    return ", ".join(names[:-1]) + " or " + names[-1]


def _enumerate(enumerator):
    batch = (_abi.VARIANT * _ENUM_BATCH)()
    fetched = c_uint32()
    step = _abi.method(enumerator, _abi.ENUM_VARIANT_NEXT, c_uint32, POINTER(_abi.VARIANT),
                       POINTER(c_uint32))
    while True:
        fetched.value = 0
        status = step(enumerator, _ENUM_BATCH, batch, ctypes.byref(fetched))
        if status < 0:
            raise error_from_status(status)
        got = fetched.value
        items = []
        try:
            for index in range(got):
                item = batch[index]
                if item.vt == _abi.VT_DISPATCH and item.pdispVal:
                    # The enumerator's reference passes to the wrapper as it is.
                    pointer = item.pdispVal
                    item.vt = _abi.VT_EMPTY
                    items.append(Dispatch._wrap(pointer))
                else:
                    items.append(_values.from_variant(item))
        finally:
            for index in range(got):
                if batch[index].vt:
                    _values.clear(batch[index])
        yield from items
        if status == _abi.S_FALSE or got < _ENUM_BATCH:
            return


class BoundMember:
    """A method of an object, or a property that takes arguments, bound to it; calling it runs
    the member."""

    __slots__ = ("_owner", "_member", "__weakref__")

    def __init__(self, owner, member):
        self._owner, self._member = owner, member

    def __call__(self, *arguments, **named):
        member = self._member
        flags, plain = member._call_plan or member.call_plan()
        owner = self._owner
        try:
            if _THREAD.token is not owner._live or _DEFERRED:
                raise AttributeError
        except AttributeError:
            owner._usable()
        if named or not plain:
            return owner._invoke_member(member, flags, arguments, named)
        if arguments:
            return owner._call(member.dispid, flags, arguments)
        if flags == _GET:
            return owner._call_bare(member.dispid, flags, owner._bare_kept)
        # Dispatch._call_bare for a method, written out: the most frequent call after a get.
        free = owner._free
        if not free:
            return owner._call(member.dispid, flags)
        buffers = free.pop()
        try:
            size = owner._bare_released(buffers[8], member.dispid, flags)
            if size > 0:
                return _utf16_decode(buffers[7][:size - 1], "surrogatepass")[0]
            if size == 0:
                result = buffers[0]
                read = _PLAIN_READERS.get(result.vt)
                if read is not None:
                    value = read(result)
                    result.vt = 0
                    return value
            return _bare_result(size, buffers)
        finally:
            free.append(buffers)
            if _HELD:
                _runtime.raise_held()

    @property
    def __signature__(self):
        return self._member.signature()

    @property
    def __doc__(self):
        member = self._member
        return member.doc or f"{member.name}{member.signature_text()}"

    @property
    def __name__(self):
        return self._member.name

    def __repr__(self):
        return f"<bound member {self._member.name} of {self._owner!r}>"


def on_change(obj: Dispatch, callback: "Callable[[str], object]") -> Connection:
    """Calls `callback(property_name)` on every change notice of `obj`; returns the
    connection."""
    return Connection(obj, callback)


@atexit.register
def _release_at_exit():
    # Objects still held at exit let go of the callbacks Python gave them while Python still
    # runs; objects of other threads cannot be touched and stay as they are.
    for connection in list(open_connections):
        if connection._on_owner_thread():
            connection.close()
    for obj in list(_alive):
        if obj._on_owner_thread():
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", ResourceWarning)
                obj._release()



# Objects met in values come back as these classes.
_values.wrap_objects_with(Dispatch._wrap, Unknown)
