import ctypes.util
import os
import subprocess
import sys

import pytest

import ostrel

from conftest import SOURCE_DIR


def test_a_failing_member_raises_the_services_code_and_description(control, tmp_path):
    # A link can store no attribute flags, so setting one fails in the service.
    os.symlink("elsewhere", tmp_path / "link")
    control.FileName = str(tmp_path / "link")
    with pytest.raises(ostrel.ComError) as caught:
        control.InstallAttributesHidden()
    error = caught.value
    assert (error.hresult, error.code, error.description) == (0x800A0046, 70, "Permission denied")
    assert error.source
    assert str(error) == f"0x800A0046 Permission denied (code 70, source {error.source!r})"


def test_unknown_names_are_attribute_errors(control):
    with pytest.raises(AttributeError):
        control.Nope
    with pytest.raises(AttributeError):
        control.Nope = "x"
    assert not hasattr(control, "FileNam")
    assert "FileName" in dir(control) and "DriveFile" in dir(control)


def test_names_are_case_insensitive_and_methods_are_bound_not_run(control, tmp_path):
    control.filename = str(tmp_path)
    assert control.FILENAME == str(tmp_path)
    member = control.fileexist
    assert callable(member) and "FileExist" in repr(member)
    assert member() is False  # a folder is no file


def test_a_put_on_a_method_fails_in_dispatch(control):
    with pytest.raises(ostrel.ComError) as caught:
        control.FileExist = "yes"
    assert (caught.value.hresult, caught.value.code) == (0x80020003, None)
    assert caught.value.description == "Member not found"


def test_an_unregistered_name_fails_creation():
    with pytest.raises(ostrel.ComError) as caught:
        ostrel.Dispatch("Ostrel.Nothing")
    assert caught.value.hresult == 0x800401F3
    assert "Ostrel.Nothing" in caught.value.description


@pytest.mark.skipif(ctypes.util.find_library("ostrel-com") is not None,
                    reason="a runtime is installed on the loader's path")
def test_a_missing_runtime_names_where_it_was_looked_for(tmp_path):
    script = (f"import sys; sys.path.insert(0, {str(SOURCE_DIR / 'python')!r}); "
              "import ostrel; ostrel.pump()")
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    env["OSTREL_LIBRARY_PATH"] = str(tmp_path)
    ran = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True)
    assert ran.returncode != 0
    assert "OSError: cannot find the Ostrel runtime libostrel-com.so" in ran.stderr
    assert f"{tmp_path}/libostrel-com.so.10 (OSTREL_LIBRARY_PATH)" in ran.stderr
    assert "(beside the package)" in ran.stderr and "the loader's path" in ran.stderr


def test_unregistering_removes_the_class(tmp_path, monkeypatch):
    from conftest import CONTROL
    monkeypatch.setenv("OSTREL_REGISTRY", str(tmp_path / "registry.reg"))
    ostrel.register(CONTROL)
    ostrel.Dispatch("Ostrel.Quorvane")._release()
    ostrel.unregister(CONTROL)
    with pytest.raises(ostrel.ComError) as caught:
        ostrel.Dispatch("Ostrel.Quorvane")
    assert caught.value.hresult == 0x800401F3
    with pytest.raises(FileNotFoundError):
        ostrel.register(tmp_path / "missing.so")
