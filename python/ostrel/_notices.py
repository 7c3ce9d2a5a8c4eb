"""Change notices: a sink connected to an object's IPropertyNotifySink connection point."""

import ctypes
from _weakrefset import WeakSet  # weakref's own, without the rest: slow to import
from ctypes import POINTER, c_uint32, c_void_p

from . import _abi, _runtime
from ._errors import ComError, check
from ._objects import ChangeSink

open_connections = WeakSet()


class Connection:
    """A connection of `callback(property_name)` to an object's change notices; `close()` (or
    leaving a `with` block) disconnects. It holds its own references, so it may be closed
    before or after the object is released."""

    def __init__(self, obj, callback):
        obj._usable()
        if not callable(callback):
            raise TypeError(f"the change callback is called as callback(property_name): a "
                            f"{type(callback).__name__} cannot be called")
        self._token = _runtime.token()
        self._point = None
        container = _abi.query_interface(obj._pointer, _abi.IID_IConnectionPointContainer)
        if container is None:
            raise ComError(_abi.E_NOINTERFACE, f"{obj._label} gives no change notices")
        point = c_void_p()
        try:
            _runtime.com().SetErrorInfo(0, None)
            check(_abi.method(container, _abi.CONTAINER_FIND_CONNECTION_POINT,
                              POINTER(_abi.GUID), POINTER(c_void_p))(
                container, _abi.IID_IPropertyNotifySink, ctypes.byref(point)))
        finally:
            _abi.release(container)
        self._point = point.value
        self._sink = ChangeSink(callback, obj._members.property_name)
        cookie = c_uint32()
        _runtime.com().SetErrorInfo(0, None)
        status = _abi.method(self._point, _abi.POINT_ADVISE, c_void_p, POINTER(c_uint32))(
            self._point, self._sink.address, ctypes.byref(cookie))
        if status < 0:
            self._drop()
            check(status)
        self._cookie = cookie.value
        open_connections.add(self)

    def close(self):
        """Disconnects; a second call does nothing."""
        if self._point is None:
            return
        if not self._on_owner_thread():
            raise ComError(_abi.RPC_E_WRONG_THREAD,
                           "a connection is closed on the thread that made it")
        point = self._point
        _abi.method(point, _abi.POINT_UNADVISE, c_uint32)(point, self._cookie)
        self._drop()

    def _on_owner_thread(self):
        return getattr(_runtime._thread, "token", None) is self._token

    def _drop(self):
        _abi.release(self._point)
        self._point = None
        self._sink.release()
        open_connections.discard(self)

    def __reduce_ex__(self, protocol):
        raise TypeError("a connection cannot be copied or pickled")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_point", None) is None:
            return
        if self._on_owner_thread():
            self.close()
        else:
            _runtime.defer(self._token, self.close, "a change-notice connection")
