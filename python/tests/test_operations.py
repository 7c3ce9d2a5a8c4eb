import os

import pytest

import ostrel

from conftest import CONTROL, reported_unraisable

NO_FOLDER = "Вы не задали каталог FolderName"


def make_tree(root):
    (root / "sub" / "deeper").mkdir(parents=True)
    for name in ("a.txt", "sub/b.txt", "sub/deeper/c.txt"):
        (root / name).write_text(name)
    os.chmod(root / "a.txt", 0o444)  # protected: the clear takes its flags off first


def test_a_folder_is_copied_and_cleared_and_its_tick_removes_it(control, tmp_path):
    tree, copies = tmp_path / "tree", tmp_path / "copies"
    make_tree(tree)
    copies.mkdir()
    notices = []
    with ostrel.on_change(control, notices.append):
        control.FolderName = str(tree)
        control.FolderCopyReceiver = str(copies)
    assert control.FolderBt() == 5 + 9 + 16 and control.ShowSizeFolder() == "30"
    assert control.FolderType() == "folder"  # the MIME comment of inode/directory
    control.FolderCopy()
    assert (copies / "tree" / "sub" / "deeper" / "c.txt").read_text() == "sub/deeper/c.txt"

    assert control.DelFolder() is None
    assert tree.is_dir() and not any(tree.iterdir())  # emptied now, removed by the tick
    assert ostrel.run_until_idle() is True
    assert not tree.exists()
    assert notices == ["FolderName", "FolderCopyReceiver"]


def test_pump_runs_the_tick_once_its_time_has_come(control, tmp_path):
    (tmp_path / "gone").mkdir()
    control.FolderName = str(tmp_path / "gone")
    control.DelFolder()
    ostrel.pump(0)
    assert (tmp_path / "gone").exists()
    ostrel.pump(1.2)
    assert not (tmp_path / "gone").exists()
    assert ostrel.run_until_idle(0.1) is True  # nothing armed any more
    with pytest.raises(ValueError):
        ostrel.pump(-1)


@pytest.fixture
def no_service(tmp_path, monkeypatch):
    """A registry that knows the control but not the file-system service."""
    monkeypatch.setenv("OSTREL_REGISTRY", str(tmp_path / "control-only.reg"))
    ostrel.register(CONTROL)


def test_a_message_box_reaches_the_callback(no_service, boxes):
    with ostrel.Dispatch("Ostrel.Quorvane", message_box=boxes) as control:
        # Without a service the test fails in skip mode and the open meets an empty path.
        assert control.ShowSizeFolder() is None
    assert boxes == [("Ostrel", NO_FOLDER)]


def test_without_a_callback_the_box_goes_to_standard_error(no_service, capsys):
    with ostrel.Dispatch("Ostrel.Quorvane") as control:
        control.FolderBt()
    assert capsys.readouterr().err == f"[Ostrel] {NO_FOLDER}\n"


def test_a_message_box_callback_that_raises_is_reported(no_service):
    def fails(caption, prompt):
        raise KeyError(prompt)

    with ostrel.Dispatch("Ostrel.Quorvane", message_box=fails) as control, \
            reported_unraisable() as unraisable:
        assert control.ShowSizeFolder() is None
    assert [type(report.exc_value) for report in unraisable] == [KeyError]


def test_an_interrupt_in_a_callback_is_raised_once_the_member_returns(control):
    def interrupts(name):
        raise KeyboardInterrupt

    with ostrel.on_change(control, interrupts):
        with pytest.raises(KeyboardInterrupt):
            control.FileName = "x"
    assert control.FileName == "x"


def test_an_interrupt_in_a_callback_of_a_call_without_arguments_is_raised_once(no_service):
    def interrupts(caption, prompt):
        raise KeyboardInterrupt

    with ostrel.Dispatch("Ostrel.Quorvane", message_box=interrupts) as control:
        with pytest.raises(KeyboardInterrupt):
            control.ShowSizeFolder()
        with pytest.raises(KeyboardInterrupt):
            control.FolderBt()
        assert control.FileName == ""  # nothing held any more


def test_the_bag_saves_and_loads(control):
    control.FileName = "/etc/hostname"
    control.FolderName = "C:\\work"
    bag = control._save_bag()
    assert bag == {"m_FileName": "/etc/hostname", "m_FolderName": "C:\\work",
                   "m_FileCopyReceiver": "", "m_FolderCopyReceiver": "",
                   "m_FileMoveReceiver": "", "m_FolderMoveReceiver": ""}
    with ostrel.Dispatch("Ostrel.Quorvane", bag={"m_FolderName": "/srv", "m_FileName": 7}) as other:
        assert (other.FolderName, other.FileName, other.FileCopyReceiver) == ("/srv", "7", "")
