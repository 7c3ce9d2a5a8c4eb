"""Which thread an object belongs to, waits on the thread's loop, and the loop on asyncio."""

import asyncio
import gc
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import ostrel

from conftest import SOURCE_DIR


def _on_new_thread(work):
    out = []
    thread = threading.Thread(target=lambda: out.append(work()))
    thread.start()
    thread.join()
    return out[0], thread.ident


def test_a_reused_thread_number_does_not_make_the_object_usable(tmp_path):
    (tmp_path / "tree").mkdir()
    made, ident = _on_new_thread(lambda: ostrel.Dispatch("Ostrel.Quorvane"))

    def attempt():
        if threading.get_ident() != ident:
            return None
        try:
            made.FolderName = str(tmp_path / "tree")
            made.DelFolder()
        except ostrel.ComError as error:
            return error.hresult
        return "used"
    for _ in range(5000):  # numbers come back once their thread has ended
        outcome, again = _on_new_thread(attempt)
        if again == ident:
            break
    else:
        pytest.skip("the thread number never came back")
    assert outcome == 0x8001010E
    with pytest.warns(ResourceWarning, match="has ended"):
        del made
        gc.collect()
    assert (tmp_path / "tree").exists()


def test_an_object_of_an_ended_thread_is_left_behind_with_a_warning():
    made, _ = _on_new_thread(lambda: ostrel.Dispatch("Ostrel.Quorvane"))
    with pytest.raises(ostrel.ComError) as raised:
        made.FileName
    assert raised.value.hresult == 0x8001010E
    del raised  # its traceback holds the object
    with pytest.warns(ResourceWarning, match="Ostrel.Quorvane"):
        del made
        gc.collect()


@pytest.mark.parametrize("wait", [ostrel.pump, ostrel.run_until_idle])
@pytest.mark.parametrize("value, error", [(-1, ValueError), (float("nan"), ValueError),
                                          ("1", TypeError), (b"", TypeError)])
def test_waits_refuse_what_is_not_a_time(wait, value, error):
    with pytest.raises(error):
        wait(value)


@pytest.mark.parametrize("value", [None, float("inf"), sys.maxsize])
def test_a_wait_without_limit_ends_when_the_loop_is_idle(value):
    started = time.monotonic()
    assert ostrel.run_until_idle(value) is True
    assert time.monotonic() - started < 1


def test_pump_waits_as_long_as_asked():
    started = time.monotonic()
    ostrel.pump(0.2)
    assert 0.2 <= time.monotonic() - started < 1


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(),
                    reason="signals reach the main thread")
@pytest.mark.parametrize("wait", [lambda: ostrel.pump(5), lambda: ostrel.pump(None)])
def test_ctrl_c_interrupts_a_pump_at_once(wait):
    signal.setitimer(signal.ITIMER_REAL, 0.1)
    saved = signal.signal(signal.SIGALRM, signal.default_int_handler)
    started = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            wait()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, saved)
    assert time.monotonic() - started < 0.1 + 0.2


def test_releasing_with_a_timer_armed_warns(control, tmp_path):
    (tmp_path / "tree").mkdir()
    control.FolderName = str(tmp_path / "tree")
    control.DelFolder()
    with pytest.warns(ResourceWarning, match="Ostrel.Quorvane.*timer armed"):
        control._release()
    ostrel.run_until_idle()


def test_the_control_loop_ticks_on_asyncio_while_other_tasks_run(control, tmp_path):
    tree = tmp_path / "tree"
    (tree / "sub").mkdir(parents=True)
    (tree / "sub" / "a.txt").write_text("a")
    control.FolderName = str(tree)
    counted = []

    async def count():
        while True:
            counted.append(tree.exists())
            await asyncio.sleep(0.01)

    async def main():
        counter = asyncio.ensure_future(count())
        control.DelFolder()  # empties the tree now; the tick removes it
        await asyncio.wait_for(ostrel.asyncio.idle(), 10)
        counter.cancel()
        ostrel.asyncio.detach()

    asyncio.run(main())
    assert not tree.exists()
    assert counted.count(True) >= 2  # the counter ran while the timer was armed


def test_eight_threads_with_an_object_each():
    results = []

    def work():
        with ostrel.Dispatch("Ostrel.Quorvane") as mine:
            mine.FileName = threading.current_thread().name
            results.append(all(mine.FileName == threading.current_thread().name
                               for _ in range(200)))
    threads = [threading.Thread(target=work) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [True] * 8
