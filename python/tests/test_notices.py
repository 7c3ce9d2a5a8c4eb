import re

import ostrel

from conftest import reported_unraisable

PROPERTIES = ["FolderName", "FileName", "FileCopyReceiver", "FolderCopyReceiver",
              "FileMoveReceiver", "FolderMoveReceiver"]


def test_each_put_gives_one_notice_with_the_property_name(control):
    seen = []
    with ostrel.on_change(control, seen.append):
        for name in PROPERTIES:
            setattr(control, name, "x")
        control.FileName  # a get changes nothing
    control.FileName = "after the connection closed"
    assert seen == PROPERTIES


def test_a_callback_that_raises_is_reported_and_the_put_completes(control):
    def fails(name):
        raise RuntimeError(f"no thanks: {name}")

    with ostrel.on_change(control, fails), reported_unraisable() as unraisable:
        control.FolderName = "/srv"
    assert control.FolderName == "/srv"
    assert len(unraisable) == 1
    assert isinstance(unraisable[0].exc_value, RuntimeError)
    assert str(unraisable[0].exc_value) == "no thanks: FolderName"


def test_two_connections_both_hear(control):
    first, second = [], []
    with ostrel.on_change(control, first.append), ostrel.on_change(control, second.append):
        control.FileName = "a"
    assert first == second == ["FileName"]


def test_the_class_identifier_creates_the_same_control(registry):
    clsid = re.search(r'\\Ostrel\.Quorvane\\CLSID\]\s*@="(\{[0-9A-F-]+\})"',
                      registry.read_text(), re.IGNORECASE).group(1)
    with ostrel.Dispatch(clsid) as control:
        control.FolderName = "/tmp"
        assert control.FolderName == "/tmp"
