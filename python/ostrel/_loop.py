"""The calling thread's event loop, on which the control's timer lives."""

from . import _runtime


def _milliseconds(seconds):
    if seconds < 0:
        raise ValueError("a time to run the loop cannot be negative")
    return round(seconds * 1000)


def pump(seconds=0.0):
    """Runs the thread's event loop for `seconds`, sleeping while nothing is due (0: runs what
    is due now and returns)."""
    _runtime.enter()
    _runtime.forms().OstrelLoopRunFor(_milliseconds(seconds))
    _runtime.raise_held()


def run_until_idle(timeout=10.0):
    """Runs the thread's event loop until no timer is armed and nothing is posted: True, or
    False when `timeout` seconds have passed first."""
    _runtime.enter()
    idle = bool(_runtime.forms().OstrelLoopRunUntilIdle(_milliseconds(timeout)))
    _runtime.raise_held()
    return idle
