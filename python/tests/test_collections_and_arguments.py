"""Collections, parameterised properties, optional, named and by-reference arguments, object
results, constants and help strings, against the tests' own object."""

import inspect

import pytest

import ostrel


def test_a_collection_iterates_counts_and_indexes(sample):
    assert list(sample) == ["a", "b", "c"]
    assert [item for item in sample] == ["a", "b", "c"]  # each loop takes a new enumerator
    assert len(sample) == 3
    assert sample.Item("x") == sample("x") == sample["x"] == "item x"
    assert sample.item(5) == "item 5"  # a property with a parameter is called like a method
    sample["k"] = "v"
    assert sample.Text == "k=v"
    sample.Text = 2**53 + 1
    assert sample.text == "9007199254740993"
    assert bool(sample) is True


@pytest.mark.parametrize("call, text", [
    (lambda s: s.Open("n"), "n|1|False|none"),                 # optional ones left out
    (lambda s: s.Open("n", 2), "n|2|False|none"),
    (lambda s: s.Open("n", Tag="t"), "n|1|False|t"),           # a later one by name
    (lambda s: s.Open(tag="t", name="n", CREATE=True), "n|1|True|t"),  # names without case
    (lambda s: s.Describe(), "missing"),
    (lambda s: s.Describe(What=2**40), "1099511627776"),
])
def test_optional_and_named_arguments(sample, call, text):
    assert call(sample) == text


@pytest.mark.parametrize("call, message", [
    (lambda s: s.Open("n", Nope=1), "unexpected keyword argument 'Nope'"),
    (lambda s: s.Open("n", name="m"), "multiple values for argument 'name'"),
    (lambda s: s.Open("n", **{"Ta\0g": 1}), "NUL"),
])
def test_bad_keywords_are_refused_before_the_call(sample, call, message):
    with pytest.raises((TypeError, ValueError), match=message):
        call(sample)


def test_by_reference_arguments_come_back_after_the_result(sample):
    assert sample.Swap(7, "four") == (None, 4, "7")
    assert sample.Swap(Text="ab", Number=1) == (None, 2, "1")


def test_an_object_without_automation_is_held_as_unknown(sample):
    result = sample.Unknown()
    assert isinstance(result, ostrel.Unknown)
    result._release()
    assert "released" in repr(result)


def test_the_members_errors_carry_their_record(sample):
    with pytest.raises(ostrel.com_error) as raised:
        sample.Fail(70)
    error = raised.value
    assert error.hresult == 0x800A0046 and error.code == 70
    assert error.excepinfo == (70, "Ostrel.PythonSample", "Failed on purpose", "sample.hlp", 7,
                               -0x7FF5FFBA)


def test_signatures_defaults_and_help_strings_come_from_the_type_information(sample):
    signature = inspect.signature(sample.Open)
    assert str(signature) == "(Name, Mode=1, Create=False, Tag='none')"
    assert str(inspect.signature(sample.Describe)) == "(What=None)"
    assert sample.Open.__doc__ == "Opens a sample by name"
    assert sample.Swap.__doc__ == "Swap(Number, Text)"  # no help string: the signature
    listing = type(sample).__doc__
    assert "Open(Name, Mode=1, Create=False, Tag='none')  (method)\n    Opens a sample by name" \
        in listing
    assert "Text  (property)" in listing and "Count  (read-only property)" in listing
    assert "_NewEnum" not in listing and "_NewEnum" not in dir(sample)  # restricted


def test_constants_come_from_the_libraries_of_the_objects_made(sample):
    assert ostrel.constants.ModeWrite == 2 and ostrel.constants.modeappend == 8
    mine = ostrel.constants_of(sample)
    assert sorted(mine) == ["ModeAppend", "ModeRead", "ModeWrite"]
    with pytest.raises(AttributeError):
        ostrel.constants.NoSuchConstant
    with pytest.raises(AttributeError):
        ostrel.constants.ModeRead = 5


def test_an_earlier_library_keeps_its_names():
    first, later = ostrel.Constants(), ostrel.Constants()
    first._add("ForReading", 1)
    later._add("ForReading", 99)
    merged = ostrel.Constants()
    for library in (first, later):
        for name in library:
            merged._add(name, getattr(library, name))
    assert merged.ForReading == 1
