"""The file-system service's objects through the client, as a script that has used the
platform's would drive them."""

import pytest

import ostrel


@pytest.fixture
def fso():
    with ostrel.Dispatch("Scripting.FileSystemObject") as obj:
        yield obj


def test_a_folders_files_iterate_count_and_index_by_name(fso, tmp_path):
    for name, size in (("a.txt", 1), ("b.txt", 22), ("c d.txt", 333)):
        (tmp_path / name).write_bytes(b"x" * size)
    (tmp_path / "sub").mkdir()
    folder = fso.GetFolder(str(tmp_path))
    files = folder.Files
    assert sorted((f.Name, f.Size) for f in files) == [("a.txt", 1), ("b.txt", 22),
                                                        ("c d.txt", 333)]
    assert len(files) == 3 and len(folder.SubFolders) == 1
    assert files.Item("b.txt").Size == files("b.txt").Size == files["b.txt"].Size == 22
    assert [sub.Name for sub in folder.SubFolders] == ["sub"]


def test_keywords_constants_and_a_long_text_read_in_place(fso, tmp_path):
    path = tmp_path / "text.txt"
    text = "строка\n" * 100000
    stream = fso.CreateTextFile(filename=str(path), Overwrite=True)
    stream.Write(text)
    stream.Close()
    stream = fso.OpenTextFile(str(path), ostrel.constants.ForReading)
    try:
        assert stream.ReadAll() == text
    finally:
        stream.Close()
    assert ostrel.constants_of(fso).ForAppending == 8
    assert fso.BuildPath(Name="b", path="/a") == fso.BuildPath("/a", "b")
