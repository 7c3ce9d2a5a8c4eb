"""The example C host, and the package as installed by cmake --install and by pip."""

import os
import subprocess
import sys
import textwrap

from conftest import BUILD_DIR, SOURCE_DIR


def clean_environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("OSTREL_LIBRARY_PATH", "PYTHONPATH", "LD_LIBRARY_PATH")}
    env.update(extra)
    return env


def test_the_c_host_drives_the_control(tmp_path):
    raw = os.fsencode(tmp_path) + b"/caf\xe9.txt"
    with open(raw, "wb") as file:
        file.write(b"x" * 1234)
    ran = subprocess.run([BUILD_DIR / "bin" / "embed_quorvane_c", raw], capture_output=True)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.decode("utf-8", "surrogateescape").splitlines() == [
        "changed 0x68030004", "FileExist: True", "FName: caf\udce9.txt",
        "ShowSizeFile: 1,234", "FileBt: 1234", "idle: 1"]


SCRIPT = textwrap.dedent("""
    import sys, ostrel
    lib = sys.argv[1]
    ostrel.register(lib + "/ostrel-scripting.so")
    ostrel.register(lib + "/Quorvane.ocx")
    with ostrel.Dispatch("Ostrel.Quorvane") as control:
        control.FileName = sys.argv[2]
        print(ostrel.__file__, control.FName(), control.FileBt())
""")


def run_script(tmp_path, lib, **environment):
    (tmp_path / "a.txt").write_text("abc")
    env = clean_environment(OSTREL_REGISTRY=str(tmp_path / "registry.reg"), **environment)
    return subprocess.run(["/usr/bin/python3", "-c", SCRIPT, str(lib), str(tmp_path / "a.txt")],
                          env=env, cwd=tmp_path, capture_output=True, text=True)


def test_cmake_install_puts_the_package_beside_the_runtime(tmp_path):
    prefix = tmp_path / "prefix"
    cmake = os.environ.get("OSTREL_CMAKE", "cmake")
    subprocess.run([cmake, "--install", BUILD_DIR, "--prefix", prefix], check=True,
                   capture_output=True)
    version = "%d.%d" % sys.version_info[:2]
    packages = prefix / "lib" / f"python{version}" / "dist-packages"
    libdir = next(p.parent for p in prefix.glob("lib*/**/libostrel-com.so"))
    # No OSTREL_LIBRARY_PATH and no loader path: the runtime is found beside the package.
    ran = run_script(tmp_path, libdir, PYTHONPATH=str(packages))
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.split() == [str(packages / "ostrel" / "__init__.py"), "a.txt", "3"]

    # The installed C headers are enough for a strict C11 host.
    host = tmp_path / "embed_quorvane_c"
    subprocess.run(["cc", "-std=c11", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                    SOURCE_DIR / "examples" / "embed_quorvane.c", "-o", host,
                    f"-I{prefix}/include", f"-L{libdir}", f"-Wl,-rpath,{libdir}",
                    "-lostrel-com", "-lostrel-forms"], check=True)
    ran = subprocess.run([host, tmp_path / "a.txt"], capture_output=True, text=True,
                         env=clean_environment(OSTREL_REGISTRY=str(tmp_path / "registry.reg")))
    assert ran.returncode == 0, ran.stderr
    assert "FName: a.txt" in ran.stdout.splitlines()


def test_pip_installs_offline(tmp_path):
    target = tmp_path / "site"
    subprocess.run(["/usr/bin/python3", "-m", "pip", "install", "--no-index", "--quiet",
                    "--no-cache-dir", "--disable-pip-version-check", "--target", target, SOURCE_DIR / "python"], check=True, capture_output=True)
    lib = BUILD_DIR / "lib"  # the built runtime, found through OSTREL_LIBRARY_PATH
    ran = run_script(tmp_path, lib, OSTREL_LIBRARY_PATH=str(lib), PYTHONPATH=str(target))
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.split() == [str(target / "ostrel" / "__init__.py"), "a.txt", "3"]


def test_the_example_script_copies_and_clears_a_folder(tmp_path):
    (tmp_path / "data" / "sub").mkdir(parents=True)
    (tmp_path / "data" / "a.txt").write_text("hello\n")
    (tmp_path / "data" / "sub" / "b.txt").write_text("world\n")
    (tmp_path / "copies").mkdir()
    ran = subprocess.run(["/usr/bin/python3", SOURCE_DIR / "examples" / "copy_and_clear.py",
                          "data", "copies"], cwd=tmp_path, capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": str(SOURCE_DIR / "python")})
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.splitlines() == [
        "changed FolderName", "changed FolderCopyReceiver", "size 12 type folder",
        "cleared; removed by the tick: True"]
    assert (tmp_path / "copies" / "data" / "sub" / "b.txt").read_text() == "world\n"
    assert not (tmp_path / "data").exists()
