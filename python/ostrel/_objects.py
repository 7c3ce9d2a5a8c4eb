"""Objects that Python hands to the control: its site, change-notice sinks, property bags.

Each class builds one function table for all its instances; a method receives the interface
pointer and finds its object in `_live`, which holds every object the runtime still counts
references to. The tables live as long as the process, so a Release that drops the last
reference never frees the code it is running in. No exception crosses into the runtime: an
error becomes a failing status, and what a user's callback raises is reported as Python
reports an exception it cannot raise (interrupts are kept and raised once the call returns)."""

import ctypes
import sys
from ctypes import POINTER, c_float, c_int32, c_uint32, c_void_p

from . import _abi, _runtime, _values
from ._errors import ComError
from ._strings import read_bstr, read_olestr

_live = {}  # address of an object's table pointer -> the object


def _unknown_methods():
    def query_interface(self, riid, out):
        if not riid or not out:
            return _abi.signed(_abi.E_POINTER)
        wanted = bytes(_abi.GUID.from_address(riid))
        if wanted == bytes(_abi.IID_IUnknown) or wanted in self._interface_ids:
            out[0] = self.address
            self._count += 1
            return _abi.S_OK
        out[0] = None
        return _abi.E_NOINTERFACE

    def add_ref(self):
        self._count += 1
        return self._count

    def release(self):
        self._count -= 1
        if self._count == 0:
            del _live[self.address]
        return self._count

    return [((c_void_p, POINTER(c_void_p)), c_int32, query_interface),
            ((), c_uint32, add_ref), ((), c_uint32, release)]


def _thunk(argtypes, restype, body, failure):
    def call(this, *args):
        obj = _live.get(this)
        if obj is None:
            return failure
        try:
            result = body(obj, *args)
        except Exception:
            _runtime.report_unraisable("Exception ignored in a call from the Ostrel runtime", obj)
            return failure
        except BaseException as error:
            _runtime.hold_exception(error)
            return failure
        return _abi.S_OK if result is None else result

    return ctypes.CFUNCTYPE(restype, c_void_p, *argtypes)(call)


class PythonObject:
    """An object with one interface besides IUnknown, counted by the runtime. It starts with one
    reference, owned by whoever created it, who calls `release()` when done."""

    _interface_ids = ()
    _methods = ()  # (argtypes, body) of the interface's own methods, in table order

    @classmethod
    def _table(cls):
        if "_vtable" not in cls.__dict__:
            entries = _unknown_methods() + [(args, c_int32, body) for args, body in cls._methods]
            cls._thunks = [_thunk(args, restype, body,
                                  0 if restype is c_uint32 else _abi.signed(_abi.E_UNEXPECTED))
                           for args, restype, body in entries]
            cls._vtable = (c_void_p * len(cls._thunks))(
                *[ctypes.cast(thunk, c_void_p) for thunk in cls._thunks])
        return cls._vtable

    def __init__(self):
        self._count = 1
        self._shape = (c_void_p * 1)(ctypes.addressof(self._table()))
        self.address = ctypes.addressof(self._shape)
        _live[self.address] = self

    def release(self):
        if self.address in _live:
            self._count -= 1
            if self._count == 0:
                del _live[self.address]


class Site(PythonObject):
    """The control's site: its message boxes and the extent it asks for."""

    _interface_ids = (bytes(_abi.IID_IOstrelSite),)

    def __init__(self, message_box):
        super().__init__()
        self.message_box = message_box
        self.width = self.height = 0.0

    def show_message(self, caption, prompt):
        caption, prompt = read_bstr(caption), read_bstr(prompt)
        if self.message_box is not None:
            try:
                self.message_box(caption, prompt)
            except Exception:
                # The box is closed all the same; the member goes on.
                _runtime.report_unraisable("Exception ignored in the message box callback",
                                           self.message_box)
            return
        sys.stderr.write(f"[{caption}] {prompt}\n")
        sys.stderr.flush()

    def set_height(self, twips):
        self.height = twips

    def set_width(self, twips):
        self.width = twips

    _methods = (((c_void_p, c_void_p), show_message), ((c_float,), set_height),
                ((c_float,), set_width))


class ChangeSink(PythonObject):
    """Receives the control's change notices and hands each property's name to `callback`."""

    _interface_ids = (bytes(_abi.IID_IPropertyNotifySink),)

    def __init__(self, callback, name_of):
        super().__init__()
        self.callback = callback
        self.name_of = name_of

    def on_changed(self, dispid):
        try:
            self.callback(self.name_of(dispid))
        except Exception:
            # A failing sink would fail the put that raised the notice; the put has happened.
            _runtime.report_unraisable("Exception ignored in the change callback", self.callback)

    def on_request_edit(self, dispid):
        return _abi.S_OK

    _methods = (((c_int32,), on_changed), ((c_int32,), on_request_edit))


class PropertyBag(PythonObject):
    """A property bag over a dict of Python values, read when the control loads and written
    when it saves."""

    _interface_ids = (bytes(_abi.IID_IPropertyBag),)

    def __init__(self, values):
        super().__init__()
        self.values = values

    def read(self, name, out, log):
        if not name or not out:
            return _abi.signed(_abi.E_POINTER)
        key = read_olestr(name)
        if key not in self.values:
            return _abi.signed(_abi.E_INVALIDARG)
        target = _abi.VARIANT.from_address(out)
        value = _abi.VARIANT()
        try:
            _values.to_variant(self.values[key], value)
        except (TypeError, ComError):
            return _abi.signed(_abi.DISP_E_BADVARTYPE)
        wanted = target.vt
        if wanted in (_abi.VT_EMPTY, value.vt):
            ctypes.memmove(out, ctypes.addressof(value), ctypes.sizeof(value))
            return _abi.S_OK
        target.vt = _abi.VT_EMPTY  # it only named the kind wanted; it holds nothing to free
        try:
            return _runtime.com().VariantChangeType(ctypes.byref(target), ctypes.byref(value), 0,
                                                    wanted)
        finally:
            _values.clear(value)

    def write(self, name, value):
        if not name or not value:
            return _abi.signed(_abi.E_POINTER)
        try:
            self.values[read_olestr(name)] = _values.from_variant(_abi.VARIANT.from_address(value))
        except ComError as error:  # a kind the bag cannot keep: the save fails with it
            return _abi.signed(error.hresult)

    _methods = (((c_void_p, c_void_p, c_void_p), read), ((c_void_p, c_void_p), write))


# The tables are made once, at import, before any thread can race to make its own.
for _class in (Site, ChangeSink, PropertyBag):
    _class._table()
