"""Argument and value forms of late binding against the control, and what the client checks
before anything reaches the runtime."""

import datetime
import inspect
import pathlib

import pytest

import ostrel
from ostrel import _names

from conftest import SOURCE_DIR


@pytest.mark.parametrize("value, text", [
    (2**31, "2147483648"), (2**53 + 1, "9007199254740993"), (-2**63, "-9223372036854775808"),
    (2**63 - 1, "9223372036854775807"),
])
def test_64_bit_integers_arrive_exactly(control, value, text):
    control.FileName = value
    assert control.FileName == text


# The client takes short text results back in a buffer of the object's own (256 UTF-16 units)
# and longer ones as strings: both arrive whole, whatever the units at the edge.
@pytest.mark.parametrize("text", [
    "", "\0", "a" * 255 + "\udc80", "a" * 257, "a" * 254 + "\U0001F600", "a" * 255 + "\U0001F600",
    "é\0\udcff" * 2000,
])
def test_text_results_arrive_whole_on_either_side_of_the_buffer(control, sample, text):
    control.FileName = sample.Text = text
    assert control.FileName == text
    assert sample.Text == text


@pytest.mark.parametrize("value, error", [
    (2**63, OverflowError), (-2**63 - 1, OverflowError),
    (datetime.datetime(99, 12, 31), ValueError), (datetime.date(1, 1, 1), ValueError),
    (object(), TypeError),
])
def test_values_without_an_automation_form_are_refused_before_the_call(control, value, error):
    control.FileName = "kept"
    with pytest.raises(error) as raised:
        control.FileName = value
    if error is ValueError:
        assert "100-01-01 to 9999-12-31" in str(raised.value)
    assert control.FileName == "kept"


@pytest.mark.parametrize("call, error", [
    (lambda: ostrel.Dispatch("Ostrel.Quorvane\0junk"), ValueError),
    (lambda: ostrel.Dispatch("{00000000-0000-0000-0000-000000000000}\0"), ValueError),
    (lambda: ostrel.Dispatch(b"Ostrel.Quorvane"), TypeError),
    (lambda: ostrel.Dispatch(None), TypeError),
    (lambda: ostrel.Dispatch("Ostrel.Quorvane", message_box=5), TypeError),
])
def test_bad_names_and_callbacks_fail_at_the_door(call, error):
    with pytest.raises(error):
        call()


def test_member_names_and_callbacks_are_checked(control):
    with pytest.raises(ValueError):
        getattr(control, "FName\0junk")
    with pytest.raises(TypeError):
        ostrel.on_change(control, 5)


def test_dispatch_of_an_object_holds_its_own_reference(control):
    control.FileName = "shared"
    other = ostrel.Dispatch(control)
    assert other._pointer == control._pointer
    other._release()
    assert control.FileName == "shared"  # the first wrapper's reference is untouched


def test_an_object_is_always_true_and_has_no_length_without_count(control):
    assert bool(control) is True
    with pytest.raises(AttributeError):
        len(control)
    with pytest.raises(TypeError, match="not a collection"):
        iter(control).__next__()


def test_keywords_the_member_does_not_take_are_a_type_error(control):
    with pytest.raises(TypeError, match="'Path'"):
        control.FName(Path="x")


def test_members_describe_themselves(control):
    assert str(inspect.signature(control.FName)) == "()"
    assert control.FName.__doc__ == "FName()"  # the control's library has no help strings
    listing = type(control).__doc__
    assert "FName()  (method)" in listing and "FileName  (property)" in listing
    assert "FileName" in dir(control)


def test_an_unknown_name_suggests_the_nearest_members(control):
    with pytest.raises(AttributeError, match=r"no member 'FNmae' \(did you mean FName\?\)"):
        control.FNmae
    with pytest.raises(AttributeError) as raised:
        control.Nope
    assert "did you mean" not in str(raised.value)


def _shared_cases():
    table = SOURCE_DIR / "tests" / "support" / "nearest_names_cases.txt"
    distances, offers = [], []
    for line in table.read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        kind, *fields = line.split("\t")
        if kind == "distance":
            distances.append((fields[0], fields[1], int(fields[2])))
        else:
            offers.append((fields[0], fields[1].split(",") if fields[1] else []))
    return distances, offers


def test_suggestions_follow_the_hosts_table():
    distances, offers = _shared_cases()
    assert distances and offers
    for a, b, distance in distances:
        assert _names.name_distance(a, b) == distance == _names.name_distance(b, a), (a, b)
    members = ["FileBt", "FolderBt", "FName", "FileName", "FolderName"]
    for name, nearest in offers:
        assert _names.nearest_names(name, members) == nearest, name


def test_errors_carry_pywin32s_fields(control, tmp_path):
    (tmp_path / "link").symlink_to("nowhere")
    control.FileName = str(tmp_path / "link")
    with pytest.raises(ostrel.com_error) as raised:
        control.InstallAttributesHidden()  # a link can store no attribute flags
    error = raised.value
    assert error.excepinfo is not None and len(error.excepinfo) == 6
    wcode, source, description, help_file, help_context, scode = error.excepinfo
    assert (source, description) == (error.source, error.description)
    assert scode & 0xFFFFFFFF == error.hresult
    assert error.argerror is None and isinstance(error.strerror, str)


@pytest.mark.parametrize("hresult, text", [
    (0x800A0036, "Bad file mode"), (0x800A0046, "Permission denied"),
    (0x8000FFFF, "Catastrophic failure"), (0x80040154, "Class not registered"),
    (0x800A0001, ""),
])
def test_errors_take_their_standard_text_from_the_runtime(hresult, text):
    error = ostrel.ComError(hresult)
    assert (error.description, error.strerror) == (text, text)
    # A member's own description is kept; the standard text stays in strerror.
    assert ostrel.ComError(hresult, "own words").strerror == (text or "own words")


def test_the_package_ships_its_type_hints():
    assert (pathlib.Path(ostrel.__file__).parent / "py.typed").exists()
