import gc
import os
import threading

import pytest

import ostrel

RPC_E_WRONG_THREAD = 0x8001010E
RPC_E_DISCONNECTED = 0x80010108


def test_a_name_that_is_not_utf8_reaches_the_file_system_byte_for_byte(control, tmp_path):
    raw = os.fsencode(tmp_path) + b"/caf\xe9 \xff.txt"
    with open(raw, "wb") as file:
        file.write(b"abc")
    (tmp_path / "copies").mkdir()
    control.FileName = os.fsdecode(raw)
    control.FileCopyReceiver = str(tmp_path / "copies")
    assert control.FileExist() is True
    assert control.FName() == "caf\udce9 \udcff.txt"
    assert control.FileName == os.fsdecode(raw)
    control.FileCopy()
    assert os.listdir(os.fsencode(tmp_path / "copies")) == [b"caf\xe9 \xff.txt"]


def test_objects_and_connections_go_in_any_order():
    first, second = ostrel.Dispatch("Ostrel.Quorvane"), ostrel.Dispatch("Ostrel.Quorvane")
    heard = []
    first_notices = ostrel.on_change(first, heard.append)
    second_notices = ostrel.on_change(second, heard.append)
    first._release()  # before its connection
    first._release()
    first_notices.close()
    first_notices.close()
    second.FileName = "b"
    second_notices.close()  # before its object
    second.FileName = "c"
    second._release()
    assert heard == ["FileName"]
    with pytest.raises(ostrel.ComError) as caught:
        first.FileName
    assert caught.value.hresult == RPC_E_DISCONNECTED
    assert "released" in repr(first)


def test_objects_dropped_unreleased_let_go_of_their_callbacks():
    from ostrel import _objects
    before = len(_objects._live)
    control = ostrel.Dispatch("Ostrel.Quorvane", message_box=print)
    ostrel.on_change(control, print)  # the connection is dropped at once, the object later
    control.FileName = "x"
    del control
    gc.collect()
    assert len(_objects._live) == before


def in_thread(work):
    outcome = {}

    def run():
        try:
            outcome["value"] = work()
        except BaseException as error:
            outcome["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    return outcome


def test_an_object_is_used_only_on_its_own_thread(control):
    control.FileName = "mine"
    for use in (lambda: control.FileName, lambda: setattr(control, "FileName", "x"),
                lambda: control.FName(), control._release,
                lambda: ostrel.on_change(control, print)):
        error = in_thread(use)["error"]
        assert isinstance(error, ostrel.ComError) and error.hresult == RPC_E_WRONG_THREAD
    assert control.FileName == "mine"


def test_another_thread_makes_and_uses_its_own(tmp_path):
    (tmp_path / "gone").mkdir()

    def work():
        with ostrel.Dispatch("Ostrel.Quorvane") as control:
            control.FolderName = str(tmp_path / "gone")
            control.DelFolder()
            return ostrel.run_until_idle()

    assert in_thread(work) == {"value": True}
    assert not (tmp_path / "gone").exists()


def test_an_object_dropped_on_another_thread_is_released_by_its_own():
    from ostrel import _objects
    before = len(_objects._live)
    holder = [ostrel.Dispatch("Ostrel.Quorvane", message_box=print)]
    in_thread(lambda: holder.clear())
    gc.collect()
    assert len(_objects._live) == before + 1  # the site is still held by the control
    ostrel.pump()
    assert len(_objects._live) == before


def test_a_script_may_end_holding_objects_and_connections():
    import subprocess
    import sys
    from conftest import SOURCE_DIR
    script = (f"import sys; sys.path.insert(0, {str(SOURCE_DIR / 'python')!r}); import ostrel\n"
              "control = ostrel.Dispatch('Ostrel.Quorvane')\n"
              "notices = ostrel.on_change(control, print)\n"
              "control.FileName = 'x'\n")
    ran = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert (ran.returncode, ran.stdout, ran.stderr) == (0, "FileName\n", "")
