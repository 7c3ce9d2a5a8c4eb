"""Entering the calling thread's apartment, the first thing every call into the runtime does."""

from . import _abi, _runtime
from ._errors import error_from_status


def enter():
    """Enters the calling thread's apartment the first time the thread uses the runtime, and
    runs what other threads left for it."""
    if not _runtime.entered():
        status = _runtime.com().CoInitializeEx(None, _abi.COINIT_APARTMENTTHREADED)
        if status < 0:
            raise error_from_status(status)
        _runtime.note_entered()
    if _runtime.anything_deferred():
        _runtime.run_deferred()
