"""The thread's control loop carried on asyncio's event loop, so that a control's timer ticks
while coroutines run.

    async def main():
        ostrel.asyncio.attach()
        control.DelFolder()            # arms the timer
        await ostrel.asyncio.idle()    # ticks run while other tasks go on

asyncio's loop is told when the control loop's next timer is due and runs what is due then (a
foreign loop's entries of the forms library: its next deadline, and run what is due). A member
that pumps the control loop itself (such as DelFolder) still holds asyncio's loop until it
returns: asyncio's loop cannot be entered again from inside one of its own callbacks."""

import asyncio as _asyncio
import weakref

from . import _apartment, _runtime

IDLE_POLL = 0.05  # seconds between looks at a loop with nothing armed

_carriers: "weakref.WeakKeyDictionary[_asyncio.AbstractEventLoop, _Carrier]" = \
    weakref.WeakKeyDictionary()


class _Carrier:
    def __init__(self, loop):
        self.loop = loop
        self.handle = None
        self.closed = False
        self.waiters = []

    def schedule(self, delay):
        if self.handle is not None:
            self.handle.cancel()
        self.handle = self.loop.call_later(delay, self.run)

    def run(self):
        self.handle = None
        if self.closed:
            return
        forms = _runtime.forms()
        forms.OstrelLoopRunDue()
        try:
            _runtime.raise_held()
        finally:
            deadline = forms.OstrelLoopNextDeadline()
            if deadline < 0:
                self.wake_idle()
                self.schedule(IDLE_POLL)
            else:
                self.schedule(deadline / 1000)

    def wake_idle(self):
        waiters, self.waiters = self.waiters, []
        for waiter in waiters:
            if not waiter.done():
                waiter.set_result(True)

    def close(self):
        self.closed = True
        if self.handle is not None:
            self.handle.cancel()
            self.handle = None


def attach(loop: "_asyncio.AbstractEventLoop | None" = None) -> None:
    """Carries this thread's control loop on `loop` (the running loop by default), which must
    run on this thread. A second call does nothing."""
    loop = loop or _asyncio.get_running_loop()
    _apartment.enter()
    carrier = _carriers.get(loop)
    if carrier is None or carrier.closed:
        carrier = _carriers[loop] = _Carrier(loop)
        carrier.schedule(0)


def detach(loop: "_asyncio.AbstractEventLoop | None" = None) -> None:
    """Stops carrying the control loop on `loop`."""
    loop = loop or _asyncio.get_running_loop()
    carrier = _carriers.pop(loop, None)
    if carrier is not None:
        carrier.close()
        carrier.wake_idle()


async def idle() -> None:
    """Waits, without holding asyncio's loop, until no timer of this thread's control loop is
    armed and nothing is posted (attaching the control loop first if needed)."""
    loop = _asyncio.get_running_loop()
    attach(loop)
    carrier = _carriers[loop]
    while _runtime.forms().OstrelLoopIsBusy():
        waiter = loop.create_future()
        carrier.waiters.append(waiter)
        carrier.schedule(0)
        await waiter
        if carrier.closed:
            return
