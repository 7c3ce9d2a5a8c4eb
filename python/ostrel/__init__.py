"""A late-bound client of the Ostrel component runtime: create a control by its ProgID
through the registry and drive it through its automation interface.

    import ostrel
    with ostrel.Dispatch("Ostrel.Quorvane") as control:
        control.FileName = "/etc/hostname"
        print(control.FName(), control.FileBt())
"""

from ._dispatch import Dispatch
from ._errors import ComError
from ._loop import pump, run_until_idle
from ._notices import on_change
from ._registration import register, unregister

for _public in (Dispatch, ComError):
    _public.__module__ = __name__  # shown as ostrel.ComError, not by its private module

__all__ = ["Dispatch", "ComError", "on_change", "pump", "run_until_idle", "register",
           "unregister"]
__version__ = "10.0.0"
