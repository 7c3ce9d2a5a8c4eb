"""Finding and loading the component runtime and the container pieces, each thread's
apartment, and the work that must wait for the thread that owns an object."""

# The interpreter's own threads module: threading would bring functools and collections into
# every import of the package, for nothing the runtime needs.
import _thread as _threads
import ctypes
import os
import sys
import types
from ctypes import POINTER, c_char_p, c_int, c_int32, c_int64, c_uint16, c_uint32, c_void_p

from . import _abi

# By their versioned names (SONAMEs), which the runtime's package installs.
RUNTIME = "libostrel-com.so.10"
FORMS = "libostrel-forms.so.10"

_load_lock = _threads.allocate_lock()
_libraries = None


def _beside_package():
    """Where an installed package finds its libraries: the folder the install recorded, else
    the package's own folder (a package that carries them)."""
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        from . import _location
    except ImportError:
        return here
    return os.path.normpath(os.path.join(here, _location.LIBRARY_DIR))


def _places():
    yield "beside the package", _beside_package()
    for folder in os.environ.get("OSTREL_LIBRARY_PATH", "").split(os.pathsep):
        if folder:
            yield "OSTREL_LIBRARY_PATH", folder


def _open(path):
    # Global, so that the component libraries that link the runtime by its name find this copy.
    return ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_GLOBAL)


def _already_loaded():
    """The runtime of a host that embeds this interpreter: one runtime per process."""
    try:
        return (ctypes.CDLL(RUNTIME, mode=os.RTLD_NOLOAD | os.RTLD_GLOBAL),
                ctypes.CDLL(FORMS, mode=os.RTLD_NOLOAD | os.RTLD_GLOBAL))
    except OSError:
        return None


def _find():
    loaded = _already_loaded()
    if loaded:
        return loaded
    looked = []
    for origin, folder in _places():
        path = os.path.join(folder, RUNTIME)
        looked.append(f"{path} ({origin})")
        if os.path.exists(path):
            return _open(path), _open(os.path.join(folder, FORMS))
    try:
        return _open(RUNTIME), _open(FORMS)
    except OSError as error:
        looked.append(f"the loader's path ({error})")
    raise OSError("cannot find the Ostrel runtime " + RUNTIME + "; looked in " +
                  "; ".join(looked) + ". Set OSTREL_LIBRARY_PATH to the folder that holds it.")


def _declare(com, forms):
    def declare(library, name, restype, *argtypes):
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes

    guid = POINTER(_abi.GUID)
    variant = POINTER(_abi.VARIANT)
    declare(com, "SysAllocStringLen", c_void_p, c_char_p, c_uint32)
    declare(com, "SysFreeString", None, c_void_p)
    declare(com, "SysStringLen", c_uint32, c_void_p)
    declare(com, "VariantInit", None, variant)
    declare(com, "VariantClear", c_int32, variant)
    declare(com, "VariantChangeType", c_int32, variant, variant, c_uint16, c_uint16)
    declare(com, "SetErrorInfo", c_int32, c_uint32, c_void_p)
    declare(com, "GetErrorInfo", c_int32, c_uint32, POINTER(c_void_p))
    declare(com, "CoInitializeEx", c_int32, c_void_p, c_uint32)
    declare(com, "CoCreateInstance", c_int32, guid, c_void_p, c_uint32, guid, POINTER(c_void_p))
    declare(com, "CLSIDFromProgID", c_int32, c_char_p, guid)
    declare(com, "CLSIDFromString", c_int32, c_char_p, guid)
    declare(com, "OstrelDescribeStatus", c_void_p, c_int32)
    declare(forms, "OstrelLoopRunFor", None, c_int64)
    declare(forms, "OstrelLoopRunUntilIdle", c_int, c_int64)
    declare(forms, "OstrelLoopNextDeadline", c_int64)
    declare(forms, "OstrelLoopRunDue", None)
    declare(forms, "OstrelLoopIsBusy", c_int)
    # Calls too short to be worth handing the interpreter lock over for.
    global free_string, clear_variant, clear_variant_at, loop_is_busy
    global invoke_kept, invoke_released
    loop_is_busy = ctypes.PYFUNCTYPE(c_int)(("OstrelLoopIsBusy", forms))
    free_string = ctypes.PYFUNCTYPE(None, c_void_p)(("SysFreeString", com))
    clear_variant = ctypes.PYFUNCTYPE(c_int32, c_void_p)(("VariantClear", com))
    # VariantClear without a declared argument, given a ready byref() of a variant: the
    # conversion of a declared argument costs as much as the clear itself.
    clear_variant_at = ctypes.PYFUNCTYPE(c_int32)(("VariantClear", com))
    # A call without arguments whose short text result comes back in a buffer of the caller's:
    # keeping the interpreter lock (property gets) or letting other threads run (methods).
    invoke_kept = ctypes.PYFUNCTYPE(c_int32)(("OstrelInvokeWithoutArguments", com))
    invoke_released = ctypes.CFUNCTYPE(c_int32)(("OstrelInvokeWithoutArguments", com))


free_string = clear_variant = clear_variant_at = loop_is_busy = None
invoke_kept = invoke_released = None


def libraries():
    """The runtime and the container pieces, loaded on first use: (com, forms)."""
    global _libraries
    if _libraries is None:
        with _load_lock:
            if _libraries is None:
                com, forms = _find()
                _declare(com, forms)
                _libraries = (com, forms)
    return _libraries


def com():
    return (_libraries or libraries())[0]


def forms():
    return (_libraries or libraries())[1]


# Apartments, thread tokens, deferred releases and exceptions that callbacks could not raise.

class ThreadToken:
    """Names one thread for as long as anything holds it. Thread numbers are reused once a
    thread ends; a token never is, and it knows when its thread has ended."""

    __slots__ = ("name", "ended", "__weakref__")

    def __init__(self, name):
        self.name = name
        self.ended = False

    def __repr__(self):
        return f"<thread {self.name}{' (ended)' if self.ended else ''}>"


class _ThreadEnd:
    """Kept in the thread's own storage, which Python empties when the thread ends: marks the
    token ended and leaves behind, with a warning, what other threads deferred to it."""

    __slots__ = ("token",)

    def __init__(self, token):
        self.token = token

    def __del__(self):
        self.token.ended = True
        with _deferred_lock:
            work = _deferred.pop(self.token, [])
        for _, label in work:
            _leave_behind(label, self.token)


def _leave_behind(label, token):
    import warnings
    warnings.warn(f"{label} belonged to {token.name}, which has ended: its references are left "
                  "behind", ResourceWarning, stacklevel=2)


_thread = _threads._local()
_deferred = {}  # ThreadToken -> [(callable, label)]
_deferred_lock = _threads.allocate_lock()


def _thread_name():
    # Threads started the usual way have their names in threading, loaded by then; a caller
    # that never loaded it has no thread of it (or only threads of _thread's own).
    threading = sys.modules.get("threading")
    if threading is not None:
        return threading.current_thread().name
    return f"thread {_threads.get_ident()}"


def token():
    """The calling thread's token."""
    try:
        return _thread.token
    except AttributeError:
        mine = _thread.token = ThreadToken(_thread_name())
        _thread.end = _ThreadEnd(mine)
        return mine


def entered():
    """Whether the calling thread has entered its apartment (ostrel._apartment enters it)."""
    return getattr(_thread, "entered", False)


def note_entered():
    """Records that the calling thread has entered its apartment."""
    _thread.entered = True
    _thread.pending = []
    token()


def defer(owner, work, label):
    """Leaves `work` for the thread of token `owner`, which runs it when it next uses the
    runtime; when that thread has ended, the work is never run and a warning names `label`."""
    with _deferred_lock:
        if not owner.ended:
            _deferred.setdefault(owner, []).append((work, label))
            return
    _leave_behind(label, owner)


def anything_deferred():
    """Whether any thread has work left for it (read without the lock: a quick look)."""
    return bool(_deferred)


def run_deferred():
    mine = getattr(_thread, "token", None)
    if mine is None:
        return
    with _deferred_lock:
        work = _deferred.pop(mine, [])
    for item, _ in work:
        item()


held = []  # the token of each thread that holds an interrupt: a quick look after each call


def hold_exception(error):
    """Keeps an interrupt (KeyboardInterrupt, SystemExit) raised inside a callback, to raise it
    once the call into the runtime has returned."""
    pending = _thread.pending
    if not pending:
        held.append(_thread.token)
    pending.append(error)


def raise_held():
    pending = getattr(_thread, "pending", None)
    if pending:
        error = pending.pop(0)
        pending.clear()
        held.remove(_thread.token)
        raise error


def report_unraisable(message, obj):
    """Reports the exception being handled the way Python reports one it cannot raise."""
    kind, value, traceback = sys.exc_info()
    sys.unraisablehook(types.SimpleNamespace(exc_type=kind, exc_value=value,
                                             exc_traceback=traceback, err_msg=message,
                                             object=obj))
