"""A late-bound client of the Ostrel component runtime: create an object by its ProgID
through the registry and drive it through its automation interface.

    import ostrel
    with ostrel.Dispatch("Ostrel.Quorvane") as control:
        control.FileName = "/etc/hostname"
        print(control.FName(), control.FileBt())
"""

from ._constants import Constants, constants
from ._dispatch import BoundMember, Dispatch, Unknown, on_change
from ._errors import ComError
from ._loop import pump, run_until_idle
from ._notices import Connection
from ._registration import register, unregister

com_error = ComError  # the name pywin32 code catches


def constants_of(obj: Dispatch) -> Constants:
    """The constants of the type library that `obj`'s type comes from (empty without one)."""
    if not isinstance(obj, Dispatch):
        raise TypeError(f"constants_of takes an ostrel.Dispatch, not {type(obj).__name__}")
    obj._usable()
    return obj._members.library or Constants()


for _public in (Dispatch, ComError, Unknown, Constants, BoundMember, Connection):
    _public.__module__ = __name__  # shown as ostrel.ComError, not by its private module

__all__ = ["Dispatch", "ComError", "com_error", "Unknown", "constants", "constants_of",
           "on_change", "pump", "run_until_idle", "register", "unregister"]
__version__ = "10.0.0"


def __getattr__(name):
    # ostrel.asyncio is imported on first use: asyncio itself takes long to import.
    if name == "asyncio":
        import importlib
        return importlib.import_module(".asyncio", __name__)
    raise AttributeError(f"module 'ostrel' has no attribute {name!r}")
