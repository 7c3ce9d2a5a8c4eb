"""Registering component libraries: each library's own registration entries, called as the
ostrel host's register command calls them."""

import ctypes
import os

from . import _apartment, _runtime
from ._errors import error_from_status

_loaded = []  # the runtime may still hold what a library described: libraries stay loaded


def _absolute(path):
    # As the host does it: against the working directory, "." and empty components dropped,
    # links and ".." left for the system to resolve, so the registry names what was given.
    path = os.fspath(path)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    if not path.startswith("/"):
        path = os.getcwd() + "/" + path
    return "/" + "/".join(part for part in path.split("/") if part not in ("", "."))


def _call_entry(path, entry_name):
    library_path = _absolute(path)
    if not os.path.exists(library_path):
        raise FileNotFoundError(2, "No such file or directory", library_path)
    _apartment.enter()
    library = ctypes.CDLL(library_path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
    _loaded.append(library)
    try:
        entry = getattr(library, entry_name)
    except AttributeError:
        raise OSError(f"{library_path} has no {entry_name} entry point") from None
    entry.restype, entry.argtypes = ctypes.c_int32, ()
    _runtime.com().SetErrorInfo(0, None)
    status = entry()
    if status < 0:
        raise error_from_status(status)
    return library_path


def register(path: "str | bytes | os.PathLike[str]") -> str:
    """Registers the component library at `path` (its DllRegisterServer); returns its
    absolute path, which the registry records."""
    return _call_entry(path, "DllRegisterServer")


def unregister(path: "str | bytes | os.PathLike[str]") -> str:
    """Removes what the library at `path` registered (its DllUnregisterServer)."""
    return _call_entry(path, "DllUnregisterServer")
