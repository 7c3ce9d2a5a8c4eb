"""The client against the built libraries, registered into a registry of the session's own."""

import contextlib
import os
import pathlib
import sys

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("OSTREL_BUILD_DIR", SOURCE_DIR / "build" / "default"))
LIBRARY_DIR = BUILD_DIR / "lib"
SCRIPTING = LIBRARY_DIR / "ostrel-scripting.so"
CONTROL = LIBRARY_DIR / "Quorvane.ocx"
SAMPLE = LIBRARY_DIR / "python_sample.so"

sys.path.insert(0, str(SOURCE_DIR / "python"))
import ostrel  # noqa: E402


@pytest.fixture(scope="session", autouse=True)
def registry(tmp_path_factory):
    """Both libraries registered into a fresh registry; texts in the C locale, no drive table."""
    saved = dict(os.environ)
    path = tmp_path_factory.mktemp("registry") / "registry.reg"
    os.environ.update(OSTREL_REGISTRY=str(path), OSTREL_LIBRARY_PATH=str(LIBRARY_DIR), LC_ALL="C")
    os.environ.pop("OSTREL_DRIVES", None)
    ostrel.register(SCRIPTING)
    ostrel.register(CONTROL)
    ostrel.register(SAMPLE)
    yield path
    os.environ.clear()
    os.environ.update(saved)


class MessageBoxes(list):
    def __call__(self, caption, prompt):
        self.append((caption, prompt))


@pytest.fixture
def boxes():
    return MessageBoxes()


@pytest.fixture
def control(boxes):
    with ostrel.Dispatch("Ostrel.Quorvane", message_box=boxes) as obj:
        yield obj


@pytest.fixture
def sample():
    """The tests' own object: a collection of "a", "b" and "c" with members of every argument
    form."""
    with ostrel.Dispatch("Ostrel.PythonSample") as obj:
        yield obj


@contextlib.contextmanager
def reported_unraisable():
    """What callbacks raised and the client reported instead (pytest sets its own hook for
    each test, so this one is set inside the test)."""
    reported, saved = [], sys.unraisablehook
    sys.unraisablehook = reported.append
    try:
        yield reported
    finally:
        sys.unraisablehook = saved
