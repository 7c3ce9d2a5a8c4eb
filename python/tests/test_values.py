import datetime
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import ostrel
from ostrel import _abi, _values

from conftest import SOURCE_DIR


def test_member_results_arrive_as_python_values(control, tmp_path):
    path = tmp_path / "a.txt"
    path.write_bytes(b"x" * 1234)
    moment = datetime.datetime(2024, 3, 5, 6, 7, 8)
    os.utime(path, (moment.timestamp(), moment.timestamp()))

    assert control.FileName == ""  # never set: the empty String
    assert control.FileExist() is None  # an empty path: Empty, not False
    control.FileName = str(tmp_path / "missing.txt")
    assert control.FileExist() is False
    control.FileName = str(path)
    assert control.FileExist() is True
    assert control.FName() == "a.txt"
    size = control.FileBt()
    assert type(size) is int and size == 1234
    assert control.ShowSizeFile() == "1,234"
    assert control.DateLastModified() == moment
    assert control.FileCopy() is None  # a member without a result


def test_a_ten_gib_size_is_a_float(control, tmp_path):
    path = tmp_path / "big"
    with open(path, "wb") as big:
        big.truncate(10 * 2**30)  # sparse: no data blocks
    control.FileName = str(path)
    size = control.FileBt()
    assert type(size) is float and size == 10 * 2**30
    assert control.ShowSizeFile() == "10,737,418,240"


@pytest.mark.parametrize("value, text", [
    (True, "True"), (False, "False"), (5, "5"), (-2**31, "-2147483648"), (2.5, "2.5"),
    (None, ""), ("", ""), ("x\0y", "x\0y"), ("Вы\U0001F600", "Вы\U0001F600"),
    (datetime.datetime(2024, 3, 5, 6, 7, 8), "2024-03-05 06:07:08"),
    (pathlib.PurePosixPath("/srv/a b"), "/srv/a b"), (b"caf\xe9", "caf\udce9"),
    ("é\U0001F600\udce9" * 20000, "é\U0001F600\udce9" * 20000),  # long: read through a view
])
def test_puts_reach_the_control_as_their_automation_kind(control, value, text):
    # The property is a String: the runtime converts each kind to its text on the way in.
    control.FileName = value
    assert control.FileName == text


@pytest.mark.parametrize("value, kind", [
    (None, _abi.VT_EMPTY), (False, _abi.VT_BOOL), (True, _abi.VT_BOOL), (0, _abi.VT_I4),
    (2**31 - 1, _abi.VT_I4), (2**31, _abi.VT_I8), (2**53 + 1, _abi.VT_I8),
    (-2**63, _abi.VT_I8), (2**63 - 1, _abi.VT_I8), (10.0 * 2**30, _abi.VT_R8),
    ("", _abi.VT_BSTR), ("caf\udce9", _abi.VT_BSTR),
    (datetime.datetime(2024, 3, 5, 6, 7, 8), _abi.VT_DATE),
    (datetime.datetime(1899, 12, 29, 6, 0, 0), _abi.VT_DATE),  # before the epoch: -1.25
    (datetime.datetime(100, 1, 1), _abi.VT_DATE), (datetime.datetime(9999, 12, 31, 23, 59, 59),
                                                     _abi.VT_DATE),
])
def test_each_kind_survives_the_round_trip(value, kind):
    variant = _abi.VARIANT()
    _values.to_variant(value, variant)
    try:
        assert variant.vt == kind
        back = _values.from_variant(variant)
        assert back == value and type(back) is type(value if kind != _abi.VT_R8 else 1.0)
    finally:
        _values.clear(variant)


def test_dates_before_the_epoch_keep_their_time_of_day():
    assert _values.date_from_datetime(datetime.datetime(1899, 12, 29, 6)) == -1.25
    assert _values.datetime_from_date(-1.25) == datetime.datetime(1899, 12, 29, 6)
    assert _values.datetime_from_date(1.5) == datetime.datetime(1899, 12, 31, 12)


@pytest.mark.parametrize("zone, local", [("UTC0", "2023-11-14T22:13:20"),
                                         ("JST-9", "2023-11-15T07:13:20")])
def test_dates_are_local_time_of_the_process(tmp_path, zone, local):
    # The zone is the process's own, fixed at its start, so each zone gets a process.
    path = tmp_path / "a.txt"
    path.write_text("a")
    os.utime(path, (1700000000, 1700000000))
    script = textwrap.dedent(f"""
        import sys; sys.path.insert(0, {str(SOURCE_DIR / "python")!r})
        import ostrel
        with ostrel.Dispatch("Ostrel.Quorvane") as control:
            control.FileName = {str(path)!r}
            print(control.DateLastModified().isoformat())
    """)
    ran = subprocess.run([sys.executable, "-c", script], env={**os.environ, "TZ": zone},
                         capture_output=True, text=True, check=True)
    assert ran.stdout.strip() == local
