"""The calling thread's event loop, on which the control's timer lives.

Waits run in slices of at most 50 ms and come back to Python between them, so a signal handler
(Ctrl-C's KeyboardInterrupt) runs within a slice, and no length of wait overflows the
runtime's millisecond count."""

import math
import time

from . import _apartment, _runtime

SLICE_MS = 50


def _deadline(seconds, what) -> "float | None":
    """The monotonic time at which a wait of `seconds` ends, or None for a wait without limit."""
    if seconds is None:
        return None
    if isinstance(seconds, (str, bytes, bytearray, complex)) or not hasattr(seconds, "__float__"):
        raise TypeError(f"{what} is a number of seconds or None, not {type(seconds).__name__}")
    seconds = float(seconds)
    if math.isnan(seconds):
        raise ValueError(f"{what} is not a number")
    if seconds < 0:
        raise ValueError(f"{what} cannot be negative")
    if math.isinf(seconds):
        return None
    return time.monotonic() + seconds


def _slice(deadline):
    if deadline is None:
        return SLICE_MS
    left = deadline - time.monotonic()
    return max(0, min(SLICE_MS, math.ceil(left * 1000)))


def pump(seconds: "float | None" = 0.0) -> None:
    """Runs the thread's event loop for `seconds` (None or inf: without end), sleeping while
    nothing is due; 0 runs what is due now and returns."""
    deadline = _deadline(seconds, "the time to pump")
    _apartment.enter()
    run_for = _runtime.forms().OstrelLoopRunFor
    while True:
        step = _slice(deadline)
        run_for(step)
        _runtime.raise_held()
        if step == 0 or (deadline is not None and time.monotonic() >= deadline):
            return


def run_until_idle(timeout: "float | None" = 10.0) -> bool:
    """Runs the thread's event loop until no timer is armed and nothing is posted: True, or
    False when `timeout` seconds (None or inf: no limit) have passed first."""
    deadline = _deadline(timeout, "the timeout")
    _apartment.enter()
    run = _runtime.forms().OstrelLoopRunUntilIdle
    while True:
        step = _slice(deadline)
        idle = run(step)
        _runtime.raise_held()
        if idle:
            return True
        if deadline is not None and time.monotonic() >= deadline:
            return False


def busy() -> bool:
    """Whether the thread's loop has a timer armed or a task posted."""
    return bool(_runtime.forms().OstrelLoopIsBusy())
